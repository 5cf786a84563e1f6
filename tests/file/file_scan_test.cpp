// Tests of FileScanFormat over UTF-16 files: the two-line "%s,%s" example, files with and
// without a byte-order mark, a file opened for asynchronous reading, an odd final byte, literal
// runs that stop matching without failing, every integer and floating conversion with their size
// letters, widths, "*", "%c", "%[" sets, "%S" into Shift_JIS, and the -1 of a scan that meets the
// end before storing anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "ViZav/File.h"
#include "temp_dir.h"

namespace {

std::string Utf16(const std::u16string& text, bool byteOrderMark) {
  std::string bytes;
  if (byteOrderMark) bytes += "\xFF\xFE";
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

class FileScan : public ::testing::Test {
 protected:
  ViZav::Handle Open(const std::string& bytes, int asyncRead = 0) {
    std::ofstream("scan.txt", std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const ViZav::Handle file = ViZav::FileOpenRead(u"scan.txt", asyncRead);
    EXPECT_GT(file, 0);
    return file;
  }
  void TearDown() override {
    if (file_ > 0) ViZav::FileClose(file_);
  }
  kumipaz_test::ScopedTempDir dir_;
  ViZav::Handle file_ = 0;
};

TEST_F(FileScan, TwoWordsJoinedByACommaAndASecondLine) {
  for (bool mark : {true, false}) {
    file_ = Open(Utf16(u"alpha,beta\r\ngamma\r\n", mark));
    char16_t first[64] = {};
    char16_t second[64] = {};
    EXPECT_EQ(ViZav::FileScanFormat(file_, u"%s,%s", first, second), 2);
    EXPECT_EQ(Narrow(first), "alpha,beta");
    EXPECT_EQ(Narrow(second), "gamma");
    // Only line breaks are left: the next scan meets the end before storing anything.
    EXPECT_EQ(ViZav::FileScanFormat(file_, u"%s", first), -1);
    ViZav::FileClose(file_);
    file_ = 0;
  }
}

// A file opened for asynchronous reading delivers each unit only once its stream is idle again:
// the scan waits for it instead of reading its buffer early.
TEST_F(FileScan, FileOpenedForAsynchronousReading) {
  file_ = Open(Utf16(u"12 alpha,beta\r\n-3.5 gamma\r\n", true), 1);
  std::int32_t number = 0;
  char16_t first[64] = {};
  double real = 0;
  char16_t second[64] = {};
  EXPECT_EQ(ViZav::FileScanFormat(file_, u"%d %s %lf %s", &number, first, &real, second), 4);
  EXPECT_EQ(number, 12);
  EXPECT_EQ(Narrow(first), "alpha,beta");
  EXPECT_EQ(real, -3.5);
  EXPECT_EQ(Narrow(second), "gamma");
  EXPECT_EQ(ViZav::FileScanFormat(file_, u"%s", first), -1);
}

TEST_F(FileScan, AnOddFinalByteEndsTheScan) {
  file_ = Open(Utf16(u"ab", true) + "c");
  char16_t text[8] = {};
  EXPECT_EQ(ViZav::FileScanFormat(file_, u"%s", text), 1);
  EXPECT_EQ(Narrow(text), "ab");
  EXPECT_EQ(ViZav::FileScanFormat(file_, u"%s", text), -1);
}

struct IntegerCase {
  const char16_t* content;
  const char16_t* format;
  int kind;  // 32: int, 16: short, 64: int64
  int result;
  std::int64_t value;
};

class FileScanIntegers : public FileScan, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(FileScanIntegers, StoresTheValue) {
  const IntegerCase& c = GetParam();
  file_ = Open(Utf16(c.content, true));
  std::int32_t i32 = -7;
  std::int16_t i16 = -7;
  std::int64_t i64 = -7;
  int result;
  if (c.kind == 16) {
    result = ViZav::FileScanFormat(file_, c.format, &i16);
  } else if (c.kind == 64) {
    result = ViZav::FileScanFormat(file_, c.format, &i64);
  } else {
    result = ViZav::FileScanFormat(file_, c.format, &i32);
  }
  EXPECT_EQ(result, c.result);
  const std::int64_t stored = c.kind == 16 ? i16 : c.kind == 64 ? i64 : i32;
  EXPECT_EQ(stored, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, FileScanIntegers,
    ::testing::Values(IntegerCase{u"  \r\n 42 ", u"%d", 32, 1, 42},
                      IntegerCase{u"-17x", u"%D", 32, 1, -17},
                      IntegerCase{u"4000000000", u"%u", 32, 1, static_cast<std::int32_t>(4000000000u)},
                      IntegerCase{u"0x1fZ", u"%i", 32, 1, 31},
                      IntegerCase{u"017", u"%i", 32, 1, 15},
                      IntegerCase{u"-0", u"%I", 32, 1, 0},
                      IntegerCase{u"-99", u"%i", 32, 1, -99},
                      IntegerCase{u"777", u"%o", 32, 1, 511},
                      IntegerCase{u"-fF", u"%x", 32, 1, -255},
                      IntegerCase{u"70000", u"%hd", 16, 1, static_cast<std::int16_t>(70000)},
                      IntegerCase{u"-300", u"%Ld", 16, 1, -300},
                      IntegerCase{u"123456789012", u"%I64d", 64, 1, 123456789012LL},
                      IntegerCase{u"123456", u"%3d", 32, 1, 123},
                      IntegerCase{u"12 34", u"%*d %d", 32, 1, 34},
                      IntegerCase{u"key=5", u"key=%d", 32, 1, 5},
                      // A literal that stops matching consumes the differing unit and goes on.
                      IntegerCase{u"kez5", u"key%d", 32, 1, 5},
                      // No digit: nothing is stored and the scan stops.
                      IntegerCase{u"abc", u"%d", 32, 0, -7},
                      IntegerCase{u"   ", u"%d", 32, -1, -7}));

TEST_F(FileScan, FloatingConversions) {
  file_ = Open(Utf16(u"3.25 -1.5e2 +7 .5e-1 x", true));
  float a = 0;
  double b = 0;
  double c = 0;
  float d = 0;
  EXPECT_EQ(ViZav::FileScanFormat(file_, u"%f %lg %Hf %G", &a, &b, &c, &d), 4);
  EXPECT_FLOAT_EQ(a, 3.25f);
  EXPECT_DOUBLE_EQ(b, -150.0);
  EXPECT_DOUBLE_EQ(c, 7.0);
  EXPECT_FLOAT_EQ(d, 0.05f);
  EXPECT_EQ(ViZav::FileScanFormat(file_, u"%f", &a), 0);  // "x" is no number
}

TEST_F(FileScan, CharactersSetsAndWidths) {
  file_ = Open(Utf16(u"abcdef 12ab-x:rest  tail", true));
  char16_t one[8] = {};
  char16_t three[8] = {};
  char16_t digits[8] = {};
  char16_t notColon[8] = {};
  char16_t word[8] = {};
  char16_t rest[8] = {};
  EXPECT_EQ(ViZav::FileScanFormat(file_, u"%c%3c%s %[0-9]%[^:]:%2s%s", one, three, word, digits,
                                  notColon, rest, rest + 3),
            7);
  EXPECT_EQ(Narrow(one), "a");
  EXPECT_EQ(Narrow(three), "bcd");
  EXPECT_EQ(Narrow(word), "ef");
  EXPECT_EQ(Narrow(digits), "12");
  EXPECT_EQ(Narrow(notColon), "ab-x");
  EXPECT_EQ(Narrow(rest), "re");
  EXPECT_EQ(Narrow(rest + 3), "st");
  // "%c" does not skip blanks.
  char16_t blank[4] = {};
  EXPECT_EQ(ViZav::FileScanFormat(file_, u"%c", blank), 1);
  EXPECT_EQ(blank[0], u' ');
}

TEST_F(FileScan, ShiftJisStringsAndSuppressedTokens) {
  file_ = Open(Utf16(u"skip 日本 tail", true));
  char narrow[16] = {};
  char16_t tail[8] = {};
  EXPECT_EQ(ViZav::FileScanFormat(file_, u"%*s %S %s", narrow, tail), 2);
  EXPECT_EQ(std::string(narrow), "\x93\xFA\x96\x7B");
  EXPECT_EQ(Narrow(tail), "tail");
}

TEST_F(FileScan, LongTokensAreCutAt1023Units) {
  std::u16string word(1500, u'w');
  file_ = Open(Utf16(word + u" z", true));
  std::u16string first(1100, u'\0');
  std::u16string second(1100, u'\0');
  EXPECT_EQ(ViZav::FileScanFormat(file_, u"%s%s", first.data(), second.data()), 2);
  EXPECT_EQ(std::u16string(first.c_str()).size(), 1023u);
  // The rest of the long word is the next token.
  EXPECT_EQ(std::u16string(second.c_str()).size(), 477u);
}

}  // namespace
