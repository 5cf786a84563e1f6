// Tests of the handle manager across threads: a load finished on another thread while the main
// thread waits in WaitHandleLoaded or DeleteHandle (serving the loader hook with the lock
// released), and several threads creating and deleting handles of one type at once.
// Depends on the handle manager and the tracked allocator.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "core/handle_manager.h"

namespace {

using namespace ViZav;

constexpr int kWaitType = 26;
constexpr int kBusyType = 27;

struct TestEntry {
  HandleEntry header;
  int owner;
  int serial;
};

// Hook state; the hooks are plain function pointers.
std::atomic<int> g_serveCalls{0};
std::atomic<int> g_serveCallsWithLockHeld{0};
std::atomic<bool> g_serveOnOtherThread{false};
std::thread::id g_waitingThread;
std::atomic<int> g_cancelCalls{0};
std::atomic<int> g_lastCancelled{-1};
std::atomic<int> g_cancelResult{0};

void CountingServe() {
  if (std::this_thread::get_id() != g_waitingThread) g_serveOnOtherThread = true;
  // The lock must be free for other threads while the waiter serves.
  if (g_serveCalls.load() < 3) {
    std::thread probe([] {
      EngineLock& lock = GetHandleManager(kWaitType)->lock;
      if (lock.TryLock(__FILE__, __LINE__)) {
        lock.Unlock();
      } else {
        g_serveCallsWithLockHeld.fetch_add(1);
      }
    });
    probe.join();
  }
  g_serveCalls.fetch_add(1);
}

int RecordingCancel(int requestIndex, Handle /*handle*/) {
  g_cancelCalls.fetch_add(1);
  g_lastCancelled = requestIndex;
  return g_cancelResult.load();
}

// Blocks until the waiter has served a few rounds; a bound keeps a broken waiter from hanging
// the suite (the serve count check then fails).
void AwaitServeRounds(int rounds) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_serveCalls.load() < rounds && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::yield();
  }
}

enum class Waiter { kWaitHandleLoaded, kDeleteHandle };
enum class Finish { kEnd, kEndAndDelete };

struct WaitCase {
  const char* name;
  Waiter waiter;
  bool fromLoader;       // made inside a loader's work: no request index is known
  int begins;            // BeginHandleLoading calls with request 17
  int cancelResult;      // what the cancel hook answers
  Finish finish;         // what the other thread does once the waiter is serving
  int expectedResult;
  bool validAfter;
  int expectedCancelCalls;
};

TEST(HandleThreadsTest, AnotherThreadEndsTheLoadWhileTheMainThreadWaits) {
  const std::vector<WaitCase> cases = {
      {"wait: request not known yet", Waiter::kWaitHandleLoaded, true, 0, 0, Finish::kEnd, 0,
       true, 0},
      {"wait: queued request", Waiter::kWaitHandleLoaded, false, 1, 1, Finish::kEnd, 0, true, 0},
      {"wait: the failed load deletes the handle", Waiter::kWaitHandleLoaded, true, 0, 0,
       Finish::kEndAndDelete, -1, false, 0},
      {"delete: request not known yet", Waiter::kDeleteHandle, true, 0, 1, Finish::kEnd, 0, false,
       0},
      {"delete: request already running", Waiter::kDeleteHandle, false, 1, 0, Finish::kEnd, 0,
       false, 1},
      {"delete: one request cancelled, the other waited for", Waiter::kDeleteHandle, false, 2, 1,
       Finish::kEnd, 0, false, 1},
      {"delete: the failed load deletes the handle first", Waiter::kDeleteHandle, true, 0, 0,
       Finish::kEndAndDelete, -1, false, 0},
  };
  const HandleLoaderHooks hooks = {RecordingCancel, CountingServe};
  SetHandleLoaderHooks(&hooks);
  g_waitingThread = std::this_thread::get_id();
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_serveCalls = 0;
    g_serveCallsWithLockHeld = 0;
    g_serveOnOtherThread = false;
    g_cancelCalls = 0;
    g_lastCancelled = -1;
    g_cancelResult = c.cancelResult;
    ASSERT_EQ(RegisterHandleType(kWaitType, sizeof(TestEntry), 8, nullptr, nullptr, "Wait"), 0);
    const Handle h = CreateHandle(kWaitType, c.fromLoader ? 1 : 0, -1);
    ASSERT_GE(h, 0);
    for (int i = 0; i < c.begins; ++i) ASSERT_EQ(BeginHandleLoading(h, 17), 0);

    std::atomic<int> loadingSeenByLoader{-2};
    std::thread loader([&] {
      AwaitServeRounds(3);
      loadingSeenByLoader = IsHandleLoading(h);
      HandleManager* manager = GetHandleManager(kWaitType);
      // End and delete as one step, as the waiter sees it.
      manager->lock.Lock(__FILE__, __LINE__);
      EndHandleLoading(h);
      if (c.finish == Finish::kEndAndDelete) DeleteHandle(h);
      manager->lock.Unlock();
    });
    const int result = c.waiter == Waiter::kWaitHandleLoaded ? WaitHandleLoaded(h) : DeleteHandle(h);
    loader.join();

    EXPECT_EQ(result, c.expectedResult);
    EXPECT_EQ(loadingSeenByLoader.load(), 1);
    EXPECT_GE(g_serveCalls.load(), 3);
    EXPECT_EQ(g_serveCallsWithLockHeld.load(), 0);
    EXPECT_FALSE(g_serveOnOtherThread.load());
    EXPECT_EQ(g_cancelCalls.load(), c.expectedCancelCalls);
    if (c.expectedCancelCalls > 0) {
      EXPECT_EQ(g_lastCancelled.load(), 17);
    }
    EXPECT_EQ(IsHandleLoading(h), c.validAfter ? 0 : -1);
    EXPECT_EQ(GetHandleManager(kWaitType)->count, c.validAfter ? 1 : 0);
    ASSERT_EQ(UnregisterHandleType(kWaitType), 0);
  }
  SetHandleLoaderHooks(nullptr);
}

TEST(HandleThreadsTest, ConcurrentCreateAndDeleteNeverLosesOrSharesASlot) {
  constexpr int kThreads = 4;
  constexpr int kLivePerThread = 32;
  constexpr int kMaximum = kThreads * kLivePerThread;  // full table reached, never exceeded
  constexpr int kRounds = 3000;
  ASSERT_EQ(RegisterHandleType(kBusyType, sizeof(TestEntry), kMaximum, nullptr, nullptr, "Busy"),
            0);
  std::array<std::atomic<int>, kMaximum> slotOwner{};
  std::atomic<int> failedCreates{0};
  std::atomic<int> sharedSlots{0};
  std::atomic<int> damagedEntries{0};
  std::atomic<int> failedDeletes{0};
  std::vector<std::vector<Handle>> everCreated(kThreads);

  auto work = [&](int thread) {
    std::mt19937 random(1234 + thread);
    std::vector<std::pair<Handle, int>> live;
    for (int round = 0; round < kRounds; ++round) {
      const bool create = live.empty() || (live.size() < kLivePerThread && random() % 2 == 0);
      if (create) {
        const Handle h = CreateHandle(kBusyType, 0, -1);
        if (h < 0) {
          failedCreates.fetch_add(1);
          continue;
        }
        int expected = 0;
        if (!slotOwner[h & 0xFFFF].compare_exchange_strong(expected, thread + 1)) {
          sharedSlots.fetch_add(1);
        }
        auto* entry = reinterpret_cast<TestEntry*>(LookupHandle(h));
        if (entry == nullptr || entry->owner != 0) {
          damagedEntries.fetch_add(1);
          continue;
        }
        entry->owner = thread + 1;
        entry->serial = round;
        live.emplace_back(h, round);
        everCreated[thread].push_back(h);
      } else {
        const size_t pick = random() % live.size();
        const auto [h, serial] = live[pick];
        live.erase(live.begin() + static_cast<long>(pick));
        auto* entry = reinterpret_cast<TestEntry*>(LookupHandle(h));
        if (entry == nullptr || entry->owner != thread + 1 || entry->serial != serial) {
          damagedEntries.fetch_add(1);
        }
        // Released before the delete: the slot may be taken again at once.
        slotOwner[h & 0xFFFF].store(0);
        if (DeleteHandle(h) != 0) failedDeletes.fetch_add(1);
      }
    }
    for (const auto& [h, serial] : live) {
      slotOwner[h & 0xFFFF].store(0);
      if (DeleteHandle(h) != 0) failedDeletes.fetch_add(1);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(failedCreates.load(), 0);
  EXPECT_EQ(sharedSlots.load(), 0);
  EXPECT_EQ(damagedEntries.load(), 0);
  EXPECT_EQ(failedDeletes.load(), 0);
  HandleManager* manager = GetHandleManager(kBusyType);
  EXPECT_EQ(manager->count, 0);
  EXPECT_EQ(manager->lowestIndex, 0);
  EXPECT_EQ(manager->highestIndex, 0);
  EXPECT_EQ(manager->list.head.next, &manager->list.tail);
  EXPECT_EQ(manager->list.tail.prev, &manager->list.head);
  for (int slot = 0; slot < kMaximum; ++slot) EXPECT_EQ(manager->entries[slot], nullptr);
  for (const auto& handles : everCreated) {
    for (Handle h : handles) ASSERT_EQ(IsHandleLoading(h), -1);
  }
  EXPECT_EQ(UnregisterHandleType(kBusyType), 0);
}

}  // namespace
