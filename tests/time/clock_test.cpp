// Tests of the clocks and the local date.
#include <gtest/gtest.h>

#include <ctime>

#include "ViZav/Time.h"
#include "time/time_internal.h"

namespace {

TEST(ClockTest, TickIsNonNegativeAndAdvances) {
  int first = ViZav::GetTickMs();
  ASSERT_GE(first, 0);
  int now = first;
  while (now == first) {
    now = ViZav::GetTickMs();
    ASSERT_GE(now, 0);
  }
  // Across the 31-bit wrap the difference is taken modulo 2^31.
  unsigned elapsed = (static_cast<unsigned>(now) - static_cast<unsigned>(first)) & 0x7FFFFFFFu;
  EXPECT_GE(elapsed, 1u);
}

TEST(ClockTest, MicroCounterIsMonotonicOnBothSources) {
  for (int inUse : {1, 0}) {
    SCOPED_TRACE(inUse);
    ViZav::SetPerformanceCounterInUse(inUse);
    std::uint64_t previous = ViZav::GetMicroCounter();
    std::uint64_t start = previous;
    while (previous - start < 3000) {
      std::uint64_t now = ViZav::GetMicroCounter();
      ASSERT_GE(now, previous);
      if (inUse == 0) {
        ASSERT_EQ(now % 1000, 0u);  // whole milliseconds from the timer
      }
      previous = now;
    }
  }
  ViZav::SetPerformanceCounterInUse(1);
}

TEST(ClockTest, MicroCounterAgreesWithTheTick) {
  // Both come from the same clock: a wait measured by one is at least as long on the other. The
  // tick is read first and last, so that its span holds the counter's whatever the thread is
  // made to wait between the readings.
  int tickStart = ViZav::GetTickMs();
  std::uint64_t microStart = ViZav::GetMicroCounter();
  while (ViZav::GetMicroCounter() - microStart < 20000) {
  }
  unsigned ticks = (static_cast<unsigned>(ViZav::GetTickMs()) - static_cast<unsigned>(tickStart)) & 0x7FFFFFFFu;
  EXPECT_GE(ticks, 19u);
}

bool SameDate(const ViZav::DateTime& date, const std::tm& local) {
  return date.year == local.tm_year + 1900 && date.month == local.tm_mon + 1 &&
         date.day == local.tm_mday && date.hour == local.tm_hour && date.minute == local.tm_min &&
         date.second == local.tm_sec;
}

TEST(ClockTest, LocalDateMatchesLocaltime) {
  std::time_t before = std::time(nullptr);
  ViZav::DateTime date{};
  ASSERT_EQ(ViZav::GetLocalDate(&date), 0);
  std::time_t after = std::time(nullptr);
  bool matched = false;
  for (std::time_t t = before; t <= after; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    matched = matched || SameDate(date, local);
  }
  EXPECT_TRUE(matched) << date.year << "-" << date.month << "-" << date.day << " " << date.hour
                       << ":" << date.minute << ":" << date.second;
  EXPECT_GE(date.year, 2020);
  EXPECT_GE(date.month, 1);
  EXPECT_LE(date.month, 12);
  EXPECT_GE(date.day, 1);
  EXPECT_LE(date.day, 31);
  EXPECT_EQ(ViZav::GetLocalDate(nullptr), -1);
}

}  // namespace
