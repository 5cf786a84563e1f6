// The engine call lock with real threads: the owner may take it again, and threads that find it
// taken get it in the order they arrived.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/call_lock.h"

namespace {

using namespace ViZav;

// Waits until `n` threads are queued, failing instead of hanging.
bool WaitForWaiting(int n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (EngineCallLockWaiting() != n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(EngineCallLockTest, TheOwnerTakesItAgain) {
  EXPECT_EQ(EngineCallLockDepth(), 0);
  LockEngineCall(__FILE__, __LINE__);
  LockEngineCall(__FILE__, __LINE__);
  EXPECT_EQ(EngineCallLockDepth(), 2);
  int otherDepth = -1;
  std::thread other([&] { otherDepth = EngineCallLockDepth(); });
  other.join();
  EXPECT_EQ(otherDepth, 0);
  UnlockEngineCall();
  EXPECT_EQ(EngineCallLockDepth(), 1);
  UnlockEngineCall();
  EXPECT_EQ(EngineCallLockDepth(), 0);
  // A release by a thread that does not hold it changes nothing.
  UnlockEngineCall();
  EXPECT_EQ(EngineCallLockDepth(), 0);
}

TEST(EngineCallLockTest, WaitingThreadsGetItInArrivalOrder) {
  constexpr int kThreads = 6;
  std::mutex orderMutex;
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<int> overlap{0};
  LockEngineCall(__FILE__, __LINE__);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      LockEngineCall(__FILE__, __LINE__);
      if (inside.fetch_add(1) != 0) overlap.fetch_add(1);
      {
        std::lock_guard<std::mutex> hold(orderMutex);
        order.push_back(i);
      }
      inside.fetch_sub(1);
      UnlockEngineCall();
    });
    // Each thread is queued before the next one starts, so the arrival order is 0, 1, 2, ...
    ASSERT_TRUE(WaitForWaiting(i + 1));
  }
  UnlockEngineCall();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(overlap.load(), 0);
  EXPECT_EQ(EngineCallLockWaiting(), 0);
}

TEST(EngineCallLockTest, ContendedUseStaysExclusive) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  int counter = 0;  // guarded by the call lock alone
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        LockEngineCall(__FILE__, __LINE__);
        LockEngineCall(__FILE__, __LINE__);
        counter += 1;
        UnlockEngineCall();
        UnlockEngineCall();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
}

}  // namespace
