// Tests of the frame wait: its length (from below only), when it pumps messages and when not.
#include <gtest/gtest.h>

#include <climits>

#include "ViZav/Time.h"
#include "time/time_internal.h"

namespace {

int gPumpCalls = 0;
int gPumpResult = 0;

int CountingPump() {
  ++gPumpCalls;
  return gPumpResult;
}

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gPumpCalls = 0;
    gPumpResult = 0;
    ViZav::SetWaitMsPump(CountingPump);
  }
  void TearDown() override { ViZav::SetWaitMsPump(nullptr); }
};

struct WaitCase {
  int ms;
  int pumpResult;
  int minPumpCalls;
  int maxPumpCalls;
};

TEST_F(WaitTest, LengthAndPumping) {
  const WaitCase cases[] = {
      {0, 0, 0, 0},           // returns at once
      {-1, 0, 0, 0},          // likewise
      {INT_MIN, 0, 0, 0},     // no overflow in the length
      {1, 0, 0, 0},           // short waits only spin
      {4, 0, 0, 0},
      {5, 0, 1, INT_MAX},     // longer ones pump before their first reading
      {16, 0, 1, INT_MAX},
      {40, 1, 1, 1},          // a quit ends the pumping but not the wait
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.ms);
    gPumpCalls = 0;
    gPumpResult = c.pumpResult;
    std::uint64_t start = ViZav::GetMicroCounter();
    EXPECT_EQ(ViZav::WaitMs(c.ms), 0);
    std::uint64_t elapsed = ViZav::GetMicroCounter() - start;
    if (c.ms > 0) {
      EXPECT_GE(elapsed, static_cast<std::uint64_t>(c.ms) * 1000);
    }
    EXPECT_GE(gPumpCalls, c.minPumpCalls);
    EXPECT_LE(gPumpCalls, c.maxPumpCalls);
  }
}

TEST_F(WaitTest, WithoutAPumpOnlySleeps) {
  ViZav::SetWaitMsPump(nullptr);
  std::uint64_t start = ViZav::GetMicroCounter();
  EXPECT_EQ(ViZav::WaitMs(16), 0);
  EXPECT_GE(ViZav::GetMicroCounter() - start, 16000u);
  EXPECT_EQ(gPumpCalls, 0);
}

}  // namespace
