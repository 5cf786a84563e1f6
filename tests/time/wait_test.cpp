// Tests of the frame wait: its length (from below only), when it pumps messages and when not,
// and that it sleeps rather than spins.
#include <gtest/gtest.h>
#include <time.h>

#include <climits>

#include "ViZav/Time.h"
#include "platform/platform.h"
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
      {1, 0, 1, INT_MAX},     // every wait pumps before its first reading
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

// Processor time the calling thread has used, in microseconds.
std::uint64_t ThreadCpuMicros() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<std::uint64_t>(used.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(used.tv_nsec) / 1000u;
}

// A wait sleeps and polls the clock only at its very end: the thread uses a small part of the
// wait's length. Without a pump a wait is one sleep and a short poll, so even a few milliseconds
// of polling show; with one it also wakes every millisecond to pump, which costs more on a busy
// machine, so only a wait that spins most of the time is caught there. (A thread that spins
// cannot use more processor time than the machine gives it, so a busy machine can hide a spin
// but never fail a sleeping wait.)
TEST_F(WaitTest, SleepsMostOfTheWait) {
  struct Case {
    const char* what;
    bool pump;
    void (*wait)();
    std::uint64_t maxCpuMicros;
  };
  const Case cases[] = {
      {"WaitMs", false, [] { ViZav::WaitMs(50); }, 2000},
      {"WaitUntilNs", false,
       [] { ViZav::WaitUntilNs(ViZav::PlatformMonotonicNs() + 50000000u); }, 2000},
      {"WaitMs pumping", true, [] { ViZav::WaitMs(50); }, 25000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViZav::SetWaitMsPump(c.pump ? CountingPump : nullptr);
    const std::uint64_t cpuBefore = ThreadCpuMicros();
    const std::uint64_t start = ViZav::GetMicroCounter();
    c.wait();
    EXPECT_GE(ViZav::GetMicroCounter() - start, 50000u);
    EXPECT_LT(ThreadCpuMicros() - cpuBefore, c.maxCpuMicros);
  }
}

}  // namespace
