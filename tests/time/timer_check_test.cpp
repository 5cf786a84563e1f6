// Tests of start-up's timer test: the lines it logs and the clock source it leaves in use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViZav/Log.h"
#include "ViZav/Time.h"
#include "core/log_internal.h"
#include "temp_dir.h"
#include "time/time_internal.h"

namespace {

// The log's lines without their stamps ("digits:" at each line start), split at CR LF.
std::vector<std::u16string> ReadLogLines(const std::filesystem::path& file) {
  // The first two bytes are skipped, and the rest is read as UTF-16 low byte first. An odd
  // trailing byte is ignored because the pair would be incomplete.
  std::string bytes = kumipaz_test::ReadFileBytes(file);
  EXPECT_GE(bytes.size(), 2u);
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // Each line must start with at least one digit and then ':', and both are stripped. A last line
  // without CR LF ends the loop at npos.
  while (start < text.size()) {
    std::size_t end = text.find(u"\r\n", start);
    std::u16string line = text.substr(start, end == std::u16string::npos ? end : end - start);
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= u'0' && line[digits] <= u'9') ++digits;
    EXPECT_GT(digits, 0u);
    EXPECT_EQ(line[digits], u':');
    lines.push_back(line.substr(digits + 1));
    if (end == std::u16string::npos) break;
    start = end + 2;
  }
  return lines;
}

class TimerCheckTest : public ::testing::Test {
 protected:
  // Clears the log state and turns output on, so LogAdd and the timer check write the Log.txt that
  // the tests read.
  void SetUp() override {
    ViZav::ResetLogForTest();
    ViZav::SetLogOutputFlag(1);
  }
  // Turns logging off and restores the performance counter as the clock source, so later tests
  // start from the default.
  void TearDown() override {
    ViZav::SetLogOutputFlag(0);
    ViZav::ResetLogForTest();
    ViZav::SetPerformanceCounterInUse(1);
  }
  // Temporary folder whose path the tests read Log.txt from.
  kumipaz_test::ScopedTempDir dir_;
};

// Exactly five lines are expected: the marker, the heading indented by LogIndent, the two update
// counts, the chosen source with its precision, and a lone "\t " that the trailing space left
// open.
TEST_F(TimerCheckTest, LogsTheCountsAndKeepsTheFinerCounter) {
  ViZav::LogAdd(u"start\n");
  ViZav::LogIndent();
  ASSERT_EQ(ViZav::ChoosePerformanceCounter(), 0);
  ASSERT_EQ(ViZav::CheckTimerPrecision(), 0);
  std::vector<std::u16string> lines = ReadLogLines(dir_.path() / "Log.txt");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], u"start");
  EXPECT_EQ(lines[1], u"\tタイマーの精度を検査します");
  const std::u16string prefix = u"\t精度結果 更新回数 マルチメディアタイマー：";
  const std::u16string middle = u"  パフォーマンスカウンター：";
  ASSERT_EQ(lines[2].substr(0, prefix.size()), prefix);
  std::size_t at = lines[2].find(middle);
  ASSERT_NE(at, std::u16string::npos);
  // The timer's count is the text between the prefix and the counter's label, and the counter's
  // count is everything after that label.
  std::u16string timerCount = lines[2].substr(prefix.size(), at - prefix.size());
  std::u16string counterCount = lines[2].substr(at + middle.size());
  // The nanosecond counter changes at (nearly) every reading, so it reaches 60 first.
  EXPECT_EQ(counterCount, u"60");
  ASSERT_FALSE(timerCount.empty());
  for (char16_t c : timerCount) EXPECT_TRUE(c >= u'0' && c <= u'9');
  // The timer's count must be all digits and below 60, since the counter reached 60 first.
  EXPECT_LT(std::stoi(std::string(timerCount.begin(), timerCount.end())), 60);
  EXPECT_EQ(lines[3], u"\t パフォーマンスカウンターを使用します タイマー精度 : 1000000.000000 KHz ");
  EXPECT_EQ(lines[4], u"\t ");  // the closing space leaves the line open
  EXPECT_EQ(ViZav::GetPerformanceCounterInUse(), 1);
}

// With the counter switched off, the check returns 0, adds nothing after "start" and leaves the
// source off.
TEST_F(TimerCheckTest, DoesNothingWithoutTheCounter) {
  ViZav::LogAdd(u"start\n");
  ViZav::SetPerformanceCounterInUse(0);
  ASSERT_EQ(ViZav::CheckTimerPrecision(), 0);
  EXPECT_EQ(ReadLogLines(dir_.path() / "Log.txt"), std::vector<std::u16string>{u"start"});
  EXPECT_EQ(ViZav::GetPerformanceCounterInUse(), 0);
}

}  // namespace
