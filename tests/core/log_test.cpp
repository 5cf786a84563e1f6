// Tests of the log file (its exact bytes, stamps, indentation, line handling, output off, a new
// run, the formatted and Shift_JIS forms) and of the system report written into it.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ViZav/Log.h"
#include "ViZav/Time.h"
#include "ViZav/Version.h"
#include "core/log_internal.h"
#include "runtime/system_report.h"
#include "temp_dir.h"

namespace {

using kumipaz_test::ReadFileBytes;
using kumipaz_test::ScopedTempDir;

// The log switched on in a folder of its own, as in a fresh process.
class LogFileTest : public ::testing::Test {
 protected:
  // Reset comes before output is switched on, so each test starts with no open line and
  // indentation 0; most tests never call OpenLog and rely on their first LogAdd to create the
  // file.
  void SetUp() override {
    ViZav::ResetLogForTest();
    ViZav::SetLogOutputFlag(1);
  }
  // Switching off and resetting again keeps this test's open line, indentation and output flag
  // from reaching the next test.
  void TearDown() override {
    ViZav::SetLogOutputFlag(0);
    ViZav::ResetLogForTest();
  }

  std::filesystem::path LogPath() const { return dir_.path() / "Log.txt"; }

  // The file's units after the byte-order mark, which must be there.
  std::u16string ReadLogText() const {
    // ReadFileBytes returns the raw bytes; the checks below are non-fatal, so a malformed file
    // still decodes and the final comparison shows what was written.
    std::string bytes = ReadFileBytes(LogPath());
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
    EXPECT_EQ(bytes.size() % 2, 0u);
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
  }

  ScopedTempDir dir_;
};

// Replaces every time stamp (digits and a colon at the start of the file or after a line feed)
// with "T:" and collects the stamp values.
std::u16string MaskStamps(const std::u16string& text, std::vector<long>* stamps = nullptr) {
  std::u16string out;
  std::size_t i = 0;
  bool lineStart = true;
  while (i < text.size()) {
    // Only the first digits of a line are looked at; "n=42" later in a line is never masked
    // because lineStart is cleared below.
    if (lineStart) {
      std::size_t j = i;
      long value = 0;
      while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') value = value * 10 + (text[j++] - u'0');
      // A stamp needs at least one digit and then a colon; a line like "12 apples" keeps its
      // digits, since i is not moved. For example, "305:ab\n" becomes "T:ab\n" and 305 is
      // collected.
      if (j > i && j < text.size() && text[j] == u':') {
        out += u"T:";
        if (stamps != nullptr) stamps->push_back(value);
        i = j + 1;
      }
    }
    lineStart = false;
    out.push_back(text[i]);
    // Only LF opens a new line, so a stamp after CR LF is still found, while a lone CR does not
    // start one.
    if (text[i] == u'\n') lineStart = true;
    ++i;
  }
  return out;
}

enum class Op { kAdd, kIndent, kUnindent };
struct Step {
  // Text is nullptr for the indent steps, which take no argument.
  Op op;
  const char16_t* text;
};
struct LineCase {
  const char* name;
  std::vector<Step> steps;
  const char16_t* expected;  // stamps written as "T:"
};

TEST_F(LogFileTest, WritesLinesWithStampsTabsAndCrLf) {
  // The expected strings show the rules: a stamp and tabs begin only a line opened by a new LogAdd
  // call, LF becomes CR LF, and once a text holds its own CR LF the rest of that text is copied as
  // is.
  const LineCase cases[] = {
      {"one line", {{Op::kAdd, u"hello\n"}}, u"T:hello\r\n"},
      {"empty line", {{Op::kAdd, u"\n"}}, u"T:\r\n"},
      {"open line continues without a stamp",
       {{Op::kAdd, u"abc"}, {Op::kAdd, u"def"}, {Op::kAdd, u"\n"}, {Op::kAdd, u"g\n"}},
       u"T:abcdef\r\nT:g\r\n"},
      {"two lines in one text at indentation 2",
       {{Op::kIndent, nullptr}, {Op::kIndent, nullptr}, {Op::kAdd, u"a\nb"}, {Op::kAdd, u"c\n"}},
       u"T:\t\ta\r\nbc\r\n"},
      {"indentation rises and falls",
       {{Op::kIndent, nullptr}, {Op::kAdd, u"in\n"}, {Op::kUnindent, nullptr}, {Op::kAdd, u"out\n"}},
       u"T:\tin\r\nT:out\r\n"},
      {"unindent at 0 stays at 0",
       {{Op::kUnindent, nullptr}, {Op::kAdd, u"x\n"}, {Op::kIndent, nullptr}, {Op::kAdd, u"y\n"}},
       u"T:x\r\nT:\ty\r\n"},
      {"indent while a line is open applies to the next line",
       {{Op::kAdd, u"a"}, {Op::kIndent, nullptr}, {Op::kAdd, u"b\n"}, {Op::kAdd, u"c\n"}},
       u"T:ab\r\nT:\tc\r\n"},
      {"text after its own CR LF is copied unchanged",
       {{Op::kAdd, u"p\nq\r\nr\ns\n"}, {Op::kAdd, u"t\n"}}, u"T:p\r\nq\r\nr\ns\nT:t\r\n"},
      {"a lone CR is not a line break",
       {{Op::kAdd, u"a\rb\n"}, {Op::kAdd, u"c"}}, u"T:a\rb\r\nT:c"},
      {"an empty text opens a stamped line",
       {{Op::kAdd, u""}, {Op::kAdd, u"z\n"}}, u"T:z\r\n"},
      {"Japanese and a surrogate pair pass through",
       {{Op::kAdd, u"ＯＳ  日本語 \U0001F600\n"}}, u"T:ＯＳ  日本語 \U0001F600\r\n"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case resets and opens the log again, so the file holds only that case's steps; OpenLog
    // replaces the previous case's file.
    ViZav::ResetLogForTest();
    ViZav::OpenLog();
    for (const Step& step : c.steps) {
      switch (step.op) {
        case Op::kAdd: ViZav::LogAdd(step.text); break;
        // Both calls return 0 even when unindenting at 0, as the case "unindent at 0 stays at 0"
        // requires.
        case Op::kIndent: EXPECT_EQ(ViZav::LogIndent(), 0); break;
        case Op::kUnindent: EXPECT_EQ(ViZav::LogUnindent(), 0); break;
      }
    }
    EXPECT_EQ(MaskStamps(ReadLogText()), std::u16string(c.expected));
  }
}

TEST_F(LogFileTest, FirstStampIsTheMillisecondsSinceOpening) {
  ViZav::LogAdd(u"a\n");
  // Stamps are milliseconds since opening, so a 30 ms wait must put the second stamp at least 30
  // above the first.
  ViZav::WaitMs(30);
  ViZav::LogAdd(u"b\n");
  std::vector<long> stamps;
  EXPECT_EQ(MaskStamps(ReadLogText(), &stamps), u"T:a\r\nT:b\r\n");
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_GE(stamps[1], 30);
  EXPECT_GE(stamps[1], stamps[0] + 30);
}

TEST_F(LogFileTest, OpeningWritesOnlyTheByteOrderMarkAndReplacesAnOldFile) {
  std::ofstream(LogPath(), std::ios::binary) << "old contents";
  EXPECT_EQ(ViZav::OpenLog(), 0);
  // Opening writes only the mark FF FE; no stamp appears until the first text.
  EXPECT_EQ(ReadFileBytes(LogPath()), std::string("\xFF\xFE", 2));
  // A second opening in the same run changes nothing.
  ViZav::LogAdd(u"x\n");
  // A second OpenLog in the same run neither truncates nor adds a mark, so "x" survives.
  EXPECT_EQ(ViZav::OpenLog(), 0);
  EXPECT_EQ(MaskStamps(ReadLogText()), u"T:x\r\n");
}

TEST_F(LogFileTest, ExactBytesOfTheFile) {
  // This indent comes before the first LogAdd opens the log, and opening starts at 0, so it leaves
  // no tab.
  ViZav::LogIndent();  // forgotten: opening starts at indentation 0
  ViZav::LogAdd(u"A");
  ViZav::LogIndent();
  ViZav::LogAdd(u"\u3042\n");
  std::string bytes = ReadFileBytes(LogPath());
  ASSERT_GE(bytes.size(), 4u);
  std::size_t digits = 0;
  // Counts the stamp's digits (ASCII digit, zero high byte) since their number depends on timing.
  for (std::size_t i = 2; i + 1 < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && bytes[i + 1] == 0; i += 2) ++digits;
  ASSERT_GE(digits, 1u);
  std::string expected("\xFF\xFE", 2);
  expected += bytes.substr(2, digits * 2);
  // Colon, 'A', then U+3042 as 42 30, then CR LF; no tab appears because the second indent came
  // while the line "A" was open and would only affect the next line.
  expected += std::string(":\0A\0\x42\x30\r\0\n\0", 10);
  EXPECT_EQ(bytes, expected);
}

TEST_F(LogFileTest, SecondRunStartsAfresh) {
  ViZav::LogIndent();
  ViZav::LogAdd(u"first run\n");
  ViZav::LogAdd(u"left open");
  // Resetting mid-run drops the indentation and the open line; the next LogAdd opens a new file
  // that replaces the first run's text.
  ViZav::ResetLogForTest();
  ViZav::LogAdd(u"second run\n");
  EXPECT_EQ(MaskStamps(ReadLogText()), u"T:second run\r\n");
}

TEST_F(LogFileTest, LongTextsAreWrittenWhole) {
  // Lengths around the sizes where a writer would cut its buffers.
  for (std::size_t length : {1u, 255u, 256u, 511u, 512u, 513u, 1023u, 1024u, 1025u, 4096u, 100000u}) {
    SCOPED_TRACE(length);
    std::filesystem::remove(LogPath());
    ViZav::ResetLogForTest();
    std::u16string body(length, u'x');
    // A letter every 7 units makes a lost or repeated slice of the text show as a mismatch.
    for (std::size_t i = 0; i < length; i += 7) body[i] = static_cast<char16_t>(u'a' + i % 26);
    std::u16string text = body + u"\nmid" + body + u"\r\nraw\nend";
    ViZav::LogAdd(text.c_str());
    EXPECT_EQ(MaskStamps(ReadLogText()), u"T:" + body + u"\r\nmid" + body + u"\r\nraw\nend");
  }
}

TEST_F(LogFileTest, FollowsTheCurrentDirectoryAndRecreatesAMissingFile) {
  ViZav::LogAdd(u"here\n");
  std::filesystem::remove(LogPath());
  // The append recreates the deleted file without writing a new byte-order mark.
  ViZav::LogAdd(u"again\n");
  // The file is recreated by the append, without a new byte-order mark.
  std::string bytes = ReadFileBytes(LogPath());
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_NE(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
  std::filesystem::path first = LogPath();
  {
    // While this folder exists, the log goes to its Log.txt, as the next check shows; the first
    // file must stay exactly as it was.
    ScopedTempDir other;
    ViZav::LogAdd(u"there\n");
    EXPECT_TRUE(std::filesystem::exists(other.path() / "Log.txt"));
  }
  EXPECT_EQ(ReadFileBytes(first), bytes);
}

TEST(LogOffTest, CreatesDeletesAndTouchesNothing) {
  ScopedTempDir dir;
  ViZav::ResetLogForTest();
  ViZav::SetLogOutputFlag(0);
  // Runs once with no file and once with an existing one, which must keep its contents.
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing);
    std::filesystem::path path = dir.path() / "Log.txt";
    if (existing) std::ofstream(path, std::ios::binary) << "kept";
    // OpenLog still returns 0 with output off.
    EXPECT_EQ(ViZav::OpenLog(), 0);
    ViZav::LogIndent();
    ViZav::LogAdd(u"text\n");
    ViZav::LogAddNarrow("text\n");
    ViZav::LogFormat(u"%d\n", 1);
    ViZav::LogFormatNarrow("%d\n", 1);
    ViZav::LogUnindent();
    if (existing) {
      EXPECT_EQ(ReadFileBytes(path), "kept");
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
  ViZav::ResetLogForTest();
}

TEST_F(LogFileTest, SwitchingOffStopsWriting) {
  ViZav::LogAdd(u"before\n");
  // Text logged while off is dropped, not kept for later.
  ViZav::SetLogOutputFlag(0);
  ViZav::LogAdd(u"while off\n");
  ViZav::SetLogOutputFlag(1);
  ViZav::LogAdd(u"after\n");
  EXPECT_EQ(MaskStamps(ReadLogText()), u"T:before\r\nT:after\r\n");
}

TEST_F(LogFileTest, FormatAppendsALineFeed) {
  // Each format call ends its text with a line feed; the wide form takes a char16_t string for %s.
  ViZav::LogFormat(u"n=%d s=%s", 42, u"ok");
  ViZav::LogFormatNarrow("m=%d", -7);
  EXPECT_EQ(MaskStamps(ReadLogText()), u"T:n=42 s=ok\r\nT:m=-7\r\n");
}

TEST_F(LogFileTest, FormatsAreCutToTheirBuffers) {
  std::u16string wide(3000, u'w');
  std::string narrow(5000, 'n');
  ViZav::LogFormat(u"%s", wide.c_str());
  // The wide text is cut to 1023 units and the narrow one to 2047 bytes, each leaving room for its
  // terminator.
  ViZav::LogFormatNarrow("%s", narrow.c_str());
  // 1024 UTF-16 units and 2048 bytes, each with its terminator.
  EXPECT_EQ(MaskStamps(ReadLogText()),
            u"T:" + std::u16string(1023, u'w') + u"\r\nT:" + std::u16string(2047, u'n') + u"\r\n");
}

TEST_F(LogFileTest, NarrowTextIsShiftJis) {
  // "テスト" and a half-width katakana "ｱ" in Shift_JIS.
  ViZav::LogAddNarrow("\x83\x65\x83\x58\x83\x67 \xB1\n");
  // Longer than any stack buffer a conversion might use.
  std::string longText;
  for (int i = 0; i < 3000; ++i) longText += "\x82\xA0";  // "あ"
  longText += "\n";
  ViZav::LogAddNarrow(longText.c_str());
  EXPECT_EQ(MaskStamps(ReadLogText()),
            u"T:テスト ｱ\r\nT:" + std::u16string(3000, u'あ') + u"\r\n");
}

// --- The system report.

// Splits the log into its lines (CR LF separated), with stamps masked.
std::vector<std::u16string> SplitLines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // Splits on CR LF only, so a lone LF stays inside a line; "a\r\nb" gives {"a", "b"}.
  for (std::size_t at; (at = text.find(u"\r\n", start)) != std::u16string::npos; start = at + 2) {
    lines.push_back(text.substr(start, at - start));
  }
  // A trailing piece without CR LF is kept, but an empty one after a final CR LF is not, so
  // "a\r\n" gives {"a"}.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Copies one unit per byte, which is right only for ASCII such as the release name, vendor and
// brand.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST_F(LogFileTest, SystemReportDescribesThisMachine) {
  ASSERT_EQ(ViZav::SystemReport(), 0);
  std::vector<std::u16string> lines = SplitLines(MaskStamps(ReadLogText()));

  utsname name{};
  ASSERT_EQ(uname(&name), 0);
  // The report's processor count must match the online processors reported by sysconf.
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  std::vector<std::u16string> expected = {
      u"T:システムの情報を出力します",
      u"T:\tRAravav Ver3.16b",
      u"T:\tViZav " VIZAV_VERSION_STRING,
      u"T:\t論理プロセッサの数 : " + Widen(std::to_string(processors)),
      u"T:\tＯＳ  Linux " + Widen(name.release),
  };
  int mmx = 0, sse = 0, sse2 = 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 0 gives the vendor text in EBX, EDX and ECX, in that order.
  ASSERT_NE(__get_cpuid(0, &a, &b, &c, &d), 0);
  char vendor[13] = {};
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  ASSERT_NE(__get_cpuid(1, &a, &b, &c, &d), 0);
  // Leaf 1 EDX bits: 4 is TSC, 23 MMX, 25 SSE, 26 SSE2; SSE is expected only with MMX and SSE2
  // only with SSE.
  bool tsc = (d >> 4) & 1;
  mmx = (d >> 23) & 1;
  sse = mmx && ((d >> 25) & 1);
  sse2 = sse && ((d >> 26) & 1);
  // Where the speed line sits when TSC is present; it gets an empty placeholder here and is
  // checked by its form.
  std::size_t speedLine = expected.size();
  if (tsc) expected.push_back(u"");  // checked by its form below
  expected.push_back(mmx ? u"T:\tＭＭＸ命令を使用します" : u"T:\tＭＭＸは使えません");
  if (sse) expected.push_back(u"T:\tＳＳＥ命令が使用可能です");
  if (sse2) expected.push_back(u"T:\tＳＳＥ２命令が使用可能です");
  expected.push_back(u"T:\tＣＰＵベンダ：" + Widen(vendor));
  std::string brand;
  // Leaves 0x80000002 to 0x80000004 give 48 bytes of brand text, used only when the highest
  // extended leaf reaches them.
  if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000004u) {
    for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
      unsigned regs[4] = {};
      __get_cpuid(leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
      brand.append(reinterpret_cast<const char*>(regs), sizeof regs);
    }
    brand = brand.substr(0, brand.find('\0'));
    // Trims leading spaces, or empties the string when it is all spaces; the brand line is then
    // left out.
    brand.erase(0, brand.find_first_not_of(' ') == std::string::npos ? brand.size()
                                                                      : brand.find_first_not_of(' '));
    brand.erase(brand.find_last_not_of(' ') + 1);
  }
  if (!brand.empty()) expected.push_back(u"T:\tＣＰＵ名：" + Widen(brand));
  ASSERT_EQ(lines.size(), expected.size());
  if (tsc) {
    const std::u16string prefix = u"T:\t現時点のＣＰＵ動作速度：大体";
    std::u16string speed = lines[speedLine];
    ASSERT_EQ(speed.substr(0, prefix.size()), prefix);
    std::u16string number = speed.substr(prefix.size());
    // "d.ddGHz" is at least 7 units, and the dot six from the end means two decimals, as in
    // "3.40GHz".
    ASSERT_GE(number.size(), 7u);  // "d.ddGHz"
    EXPECT_EQ(number.substr(number.size() - 3), u"GHz");
    EXPECT_EQ(number[number.size() - 6], u'.');
    double ghz = std::atof(std::string(number.begin(), number.end() - 3).c_str());
    EXPECT_GT(ghz, 0.0);
    // Blanked so the whole-vector comparison below matches the placeholder.
    lines[speedLine] = u"";
  }
#endif
  EXPECT_EQ(lines, expected);

  EXPECT_EQ(ViZav::GetProcessorCount(), processors);
  EXPECT_EQ(ViZav::GetOsCode(), 268);
  EXPECT_EQ(ViZav::GetMmxFlag(), mmx);
  EXPECT_EQ(ViZav::GetSseFlag(), sse);
  EXPECT_EQ(ViZav::GetSse2Flag(), sse2);

  // The report leaves the indentation as it found it.
  ViZav::LogAdd(u"after\n");
  // The last line has no tab, so the report restored indentation 0.
  EXPECT_EQ(SplitLines(MaskStamps(ReadLogText())).back(), u"T:after");
}

}  // namespace
