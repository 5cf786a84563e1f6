// Asynchronous loading with real loader threads: loads that return at once and finish in the
// background, the order in which requests are taken, cancelling, main-thread requests while the
// main thread waits for a load, the running limit, pool shutdown, and the fatal misuses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ViZav/AsyncLoad.h"
#include "ViZav/Handle.h"
#include "ViZav/Time.h"
#include "core/handle_manager.h"
#include "core/main_thread.h"
#include "loader/loader.h"
#include "process_threads.h"

namespace {

using namespace ViZav;

constexpr int kTestType = 29;

// Blocks work functions until the test opens it.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait(hold, [this] { return open_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Waits until `done` holds, failing the test instead of hanging when it never does.
template <typename Done>
bool WaitUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ServeMainThreadRequests();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What the test work functions share with the test body.
struct Shared {
  Gate gate;
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<int> maxInside{0};
  std::atomic<int> ran{0};
  std::atomic<int> mainRuns{0};
  std::atomic<int> wrongResults{0};
  std::atomic<int> offMain{0};
};
Shared* gShared = nullptr;

// A load in the shape every handle type uses: handle and file name packed, the handle's loading
// count up until the work is done, the handle deleted when the load fails.
AsyncLoadRequest* MakeLoad(AsyncLoadWork work, Handle handle, const char16_t* name, int tag) {
  AsyncArgPacker measure{nullptr, 0, 0, 0};
  PackInt(&measure, handle);
  PackText(&measure, name);
  PackInt(&measure, tag);
  AsyncLoadRequest* request = CreateAsyncLoadRequest(work, measure.offset);
  if (request == nullptr) return nullptr;
  AsyncArgPacker pack{GetAsyncLoadArguments(request), request->argumentBytes, 0, 0};
  PackInt(&pack, handle);
  PackText(&pack, name);
  PackInt(&pack, tag);
  EXPECT_EQ(pack.failed, 0);
  return request;
}

struct Unpacked {
  Handle handle;
  std::u16string name;
  int tag;
};

Unpacked Unpack(AsyncLoadRequest* request) {
  AsyncArgReader reader = MakeAsyncArgReader(request);
  Unpacked u;
  u.handle = UnpackInt(&reader);
  const char16_t* name = UnpackText(&reader);
  u.name = name != nullptr ? name : u"";
  u.tag = UnpackInt(&reader);
  EXPECT_EQ(reader.failed, 0);
  return u;
}

void GatedLoadWork(AsyncLoadRequest* request) {
  Unpacked u = Unpack(request);
  gShared->inside.fetch_add(1);
  gShared->gate.Wait();
  gShared->inside.fetch_sub(1);
  gShared->ran.fetch_add(1);
  // A name starting with "missing" stands for a file that is not there.
  if (u.name.rfind(u"missing", 0) == 0) {
    EndHandleLoading(u.handle);
    DeleteHandle(u.handle);
    return;
  }
  EndHandleLoading(u.handle);
}

void RecordOrderWork(AsyncLoadRequest* request) {
  std::lock_guard<std::mutex> hold(gShared->mutex);
  gShared->order.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(request->userData)));
}

void CountingWork(AsyncLoadRequest*) {
  int now = gShared->inside.fetch_add(1) + 1;
  int seen = gShared->maxInside.load();
  while (now > seen && !gShared->maxInside.compare_exchange_weak(seen, now)) {
  }
  gShared->gate.Wait();
  gShared->inside.fetch_sub(1);
  gShared->ran.fetch_add(1);
}

struct AddRequest : MainThreadRequest {
  int a;
  int b;
};

int AddOnMain(MainThreadRequest* base) {
  if (!IsEngineMainThread()) gShared->offMain.fetch_add(1);
  gShared->mainRuns.fetch_add(1);
  auto* request = static_cast<AddRequest*>(base);
  return request->a + request->b;
}

// Each load asks the main thread three times for work, as a texture upload would.
void MainThreadAskingWork(AsyncLoadRequest* request) {
  Unpacked u = Unpack(request);
  for (int i = 0; i < 3; ++i) {
    AddRequest ask;
    ask.function = &AddOnMain;
    ask.a = u.tag;
    ask.b = i;
    if (RunOnMainThread(&ask) != u.tag + i) gShared->wrongResults.fetch_add(1);
  }
  gShared->ran.fetch_add(1);
  EndHandleLoading(u.handle);
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gShared = &shared_;
    ASSERT_EQ(RegisterHandleType(kTestType, sizeof(HandleEntry), 256, nullptr, nullptr, "Test"), 0);
  }
  void TearDown() override {
    shared_.gate.Open();
    StopLoaderPool();
    UnregisterHandleType(kTestType);
    gShared = nullptr;
  }
  Shared shared_;
};

TEST_F(LoaderTest, LoadReturnsAtOnceAndFinishesInTheBackground) {
  ASSERT_EQ(StartLoaderPool(2), 0);
  Handle good = CreateHandle(kTestType, 0, -1);
  Handle missing = CreateHandle(kTestType, 0, -1);
  ASSERT_GE(good, 0);
  ASSERT_GE(missing, 0);
  ASSERT_EQ(QueueAsyncLoadForHandle(MakeLoad(&GatedLoadWork, good, u"Data\\a.png", 0), good), 0);
  ASSERT_EQ(QueueAsyncLoadForHandle(MakeLoad(&GatedLoadWork, missing, u"missing.png", 0), missing),
            0);
  // The work cannot finish before the gate opens, so the calls above did not wait for it.
  EXPECT_EQ(IsHandleLoading(good), 1);
  EXPECT_EQ(IsHandleLoading(missing), 1);
  ASSERT_TRUE(WaitUntil([] { return gShared->inside.load() == 1; }));
  // Taken but not finished: still counted.
  EXPECT_EQ(GetAsyncLoadCount(), 2);
  shared_.gate.Open();
  EXPECT_EQ(WaitHandleLoaded(good), 0);
  WaitAllAsyncLoads();
  EXPECT_EQ(GetAsyncLoadCount(), 0);
  EXPECT_EQ(IsHandleLoading(good), 0);
  EXPECT_EQ(IsHandleLoading(missing), -1);
  EXPECT_EQ(shared_.ran.load(), 2);
}

struct OrderCase {
  const char* name;
  std::vector<int> ticks;          // the queue time given to each request, in queue order
  std::vector<int> expectedOrder;  // queue positions in the order the loader runs them
};

class LoaderOrderTest : public LoaderTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(LoaderOrderTest, TakesOldestMillisecondFirstAndNewestWithinOne) {
  const OrderCase& c = GetParam();
  // Queued before the pool runs, so the times can be set before any thread looks.
  std::vector<AsyncLoadRequest*> requests;
  for (std::size_t i = 0; i < c.ticks.size(); ++i) {
    AsyncLoadRequest* r = CreateAsyncLoadRequest(&RecordOrderWork, 0);
    ASSERT_NE(r, nullptr);
    r->userData = reinterpret_cast<void*>(static_cast<std::intptr_t>(i));
    ASSERT_EQ(QueueAsyncLoad(r), 0);
    requests.push_back(r);
  }
  for (std::size_t i = 0; i < c.ticks.size(); ++i) requests[i]->enqueued = c.ticks[i];
  ASSERT_EQ(StartLoaderPool(1), 0);  // one runs at a time
  WaitAllAsyncLoads();
  EXPECT_EQ(shared_.order, c.expectedOrder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderOrderTest,
    ::testing::Values(
        OrderCase{"SameMillisecond", {100, 100, 100}, {2, 1, 0}},
        OrderCase{"DifferentMilliseconds", {100, 101, 102}, {0, 1, 2}},
        OrderCase{"Mixed", {105, 100, 100, 103}, {2, 1, 3, 0}},
        OrderCase{"AcrossTheWrap", {0x7FFFFFFE, 1, 0x7FFFFFFF}, {0, 2, 1}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, RequestsOfDifferentMillisecondsRunInQueueOrder) {
  for (int i = 0; i < 3; ++i) {
    int tick = GetTickMs();
    while (GetTickMs() == tick) std::this_thread::yield();
    AsyncLoadRequest* r = CreateAsyncLoadRequest(&RecordOrderWork, 0);
    ASSERT_NE(r, nullptr);
    r->userData = reinterpret_cast<void*>(static_cast<std::intptr_t>(i));
    ASSERT_EQ(QueueAsyncLoad(r), 0);
  }
  ASSERT_EQ(StartLoaderPool(1), 0);
  WaitAllAsyncLoads();
  EXPECT_EQ(shared_.order, (std::vector<int>{0, 1, 2}));
}

TEST_F(LoaderTest, CancellingAQueuedRequestDropsTheCountAtOnce) {
  ASSERT_EQ(StartLoaderPool(1), 0);
  // The only running loader is held inside the first load; the second stays queued.
  Handle busy = CreateHandle(kTestType, 0, -1);
  Handle queued = CreateHandle(kTestType, 0, -1);
  Handle dropped = CreateHandle(kTestType, 0, -1);
  AsyncLoadRequest* busyRequest = MakeLoad(&GatedLoadWork, busy, u"a", 0);
  ASSERT_EQ(QueueAsyncLoadForHandle(busyRequest, busy), 0);
  ASSERT_TRUE(WaitUntil([] { return gShared->inside.load() == 1; }));
  AsyncLoadRequest* queuedRequest = MakeLoad(&GatedLoadWork, queued, u"b", 0);
  ASSERT_EQ(QueueAsyncLoadForHandle(queuedRequest, queued), 0);
  ASSERT_EQ(QueueAsyncLoadForHandle(MakeLoad(&GatedLoadWork, dropped, u"c", 0), dropped), 0);
  ASSERT_EQ(GetAsyncLoadCount(), 3);

  EXPECT_EQ(CancelAsyncLoad(busyRequest->slot, 1), -2);  // running
  EXPECT_EQ(CancelAsyncLoad(busyRequest->slot, 0), -2);  // its block is in use: never freed
  const int queuedSlot = queuedRequest->slot;
  EXPECT_EQ(CancelAsyncLoad(queuedSlot, 1), 0);
  EXPECT_EQ(GetAsyncLoadCount(), 2);
  EXPECT_EQ(CancelAsyncLoad(queuedSlot, 1), -1);  // gone
  EXPECT_EQ(CancelAsyncLoad(-1, 0), -1);
  EXPECT_EQ(CancelAsyncLoad(kAsyncRequestSlots, 0), -1);
  // Deleting a handle whose request is still queued cancels it.
  EXPECT_EQ(DeleteHandle(dropped), 0);
  EXPECT_EQ(GetAsyncLoadCount(), 1);
  EXPECT_EQ(IsHandleLoading(dropped), -1);

  shared_.gate.Open();
  WaitAllAsyncLoads();
  EXPECT_EQ(shared_.ran.load(), 1);
  EXPECT_EQ(IsHandleLoading(busy), 0);
  // Its request was cancelled behind the handle's back, so nothing will end its load.
  EXPECT_EQ(EndHandleLoading(queued), 0);
}

TEST_F(LoaderTest, DeletingAHandleNeverCancelsAnotherHandlesLoad) {
  ASSERT_EQ(StartLoaderPool(1), 0);
  // The only running loader is held inside the first load; the other handle's stays queued.
  Handle busy = CreateHandle(kTestType, 0, -1);
  Handle other = CreateHandle(kTestType, 0, -1);
  Handle stale = CreateHandle(kTestType, 0, -1);
  ASSERT_EQ(QueueAsyncLoadForHandle(MakeLoad(&GatedLoadWork, busy, u"a", 0), busy), 0);
  ASSERT_TRUE(WaitUntil([] { return gShared->inside.load() == 1; }));
  AsyncLoadRequest* otherRequest = MakeLoad(&GatedLoadWork, other, u"b", 0);
  ASSERT_EQ(QueueAsyncLoadForHandle(otherRequest, other), 0);
  const int slot = otherRequest->slot;
  // A handle still loading that records a slot which now holds another handle's load, as a file
  // handle does when its newest queued read finished before an older one.
  ASSERT_EQ(BeginHandleLoading(stale, slot), 0);
  EXPECT_EQ(CancelHandleLoad(slot, stale), -1);
  EXPECT_EQ(CancelHandleLoad(slot, busy), -1);

  // The deletion waits for the handle's own load to end instead of taking the other one.
  std::thread ender([stale] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(EndHandleLoading(stale), 0);
  });
  EXPECT_EQ(DeleteHandle(stale), 0);
  ender.join();
  EXPECT_EQ(GetAsyncLoadCount(), 2);
  EXPECT_EQ(IsHandleLoading(other), 1);

  shared_.gate.Open();
  WaitAllAsyncLoads();
  EXPECT_EQ(shared_.ran.load(), 2);
  EXPECT_EQ(IsHandleLoading(other), 0);
  // A load cancelled behind its handle's back would keep the teardown's deletion waiting.
  if (IsHandleLoading(other) == 1) EndHandleLoading(other);
}

TEST_F(LoaderTest, LoadersAskingTheMainThreadWhileItWaitsDoNotDeadlock) {
  ASSERT_EQ(StartLoaderPool(4), 0);
  std::vector<Handle> handles;
  for (int i = 0; i < 8; ++i) {
    Handle h = CreateHandle(kTestType, 0, -1);
    ASSERT_GE(h, 0);
    ASSERT_EQ(QueueAsyncLoadForHandle(MakeLoad(&MainThreadAskingWork, h, u"t", i * 10), h), 0);
    handles.push_back(h);
  }
  // The main thread waits for each load; the waits serve the loaders' requests.
  for (Handle h : handles) EXPECT_EQ(WaitHandleLoaded(h), 0);
  WaitAllAsyncLoads();
  EXPECT_EQ(shared_.ran.load(), 8);
  EXPECT_EQ(shared_.mainRuns.load(), 24);
  EXPECT_EQ(shared_.wrongResults.load(), 0);
  EXPECT_EQ(shared_.offMain.load(), 0);
}

TEST_F(LoaderTest, ServingOffTheMainThreadIsRefused) {
  ASSERT_EQ(StartLoaderPool(2), 0);
  EXPECT_EQ(IsEngineMainThread(), 1);
  int served = 0;
  int isMain = 1;
  std::thread other([&] {
    served = ServeMainThreadRequests();
    isMain = IsEngineMainThread();
  });
  other.join();
  EXPECT_EQ(served, -1);
  EXPECT_EQ(isMain, 0);
  EXPECT_EQ(ServeMainThreadRequests(), 0);
}

struct LimitCase {
  int processors;
  int limit;
};

class LoaderLimitTest : public LoaderTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LoaderLimitTest, NeverRunsMoreThanTheLimit) {
  const LimitCase& c = GetParam();
  ASSERT_EQ(StartLoaderPool(c.processors), 0);
  EXPECT_EQ(GetLoaderRunningLimit(), c.limit);
  const int total = c.limit + 3;
  for (int i = 0; i < total; ++i) {
    ASSERT_EQ(QueueAsyncLoad(CreateAsyncLoadRequest(&CountingWork, 0)), 0);
  }
  ASSERT_TRUE(WaitUntil([&] { return gShared->inside.load() == c.limit; }));
  // Give the pool every chance to start one more than it may.
  for (int i = 0; i < 20; ++i) {
    ServeMainThreadRequests();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(shared_.inside.load(), c.limit);
  shared_.gate.Open();
  WaitAllAsyncLoads();
  EXPECT_EQ(shared_.ran.load(), total);
  EXPECT_EQ(shared_.maxInside.load(), c.limit);
  EXPECT_EQ(GetLoaderPeakRunning(), c.limit);
}

INSTANTIATE_TEST_SUITE_P(Processors, LoaderLimitTest,
                         ::testing::Values(LimitCase{1, 1}, LimitCase{2, 1}, LimitCase{4, 3},
                                           LimitCase{8, 7}, LimitCase{0, 1}));

// Holding the loaders (as a fork does): the hold returns once running work has ended, nothing
// starts while it lasts, and the release runs what was queued meanwhile.
TEST_F(LoaderTest, HoldWaitsForRunningWorkAndReleaseRunsWhatWaited) {
  ASSERT_EQ(StartLoaderPool(3), 0);
  Handle first = CreateHandle(kTestType, 0, -1);
  Handle second = CreateHandle(kTestType, 0, -1);
  ASSERT_EQ(QueueAsyncLoadForHandle(MakeLoad(&GatedLoadWork, first, u"a", 0), first), 0);
  ASSERT_TRUE(WaitUntil([] { return gShared->inside.load() == 1; }));

  std::atomic<int> insideAtHold{-1};
  std::atomic<int> ranAtHold{-1};
  std::thread holder([&] {
    HoldLoaderThreads();
    insideAtHold = gShared->inside.load();
    ranAtHold = gShared->ran.load();
  });
  shared_.gate.Open();
  holder.join();
  EXPECT_EQ(insideAtHold.load(), 0);
  EXPECT_EQ(ranAtHold.load(), 1);

  // Queued while held: it waits for the release (the gate is open, so once started it ends).
  ASSERT_EQ(QueueAsyncLoadForHandle(MakeLoad(&GatedLoadWork, second, u"b", 0), second), 0);
  for (int i = 0; i < 20; ++i) ServeMainThreadRequests();
  EXPECT_EQ(shared_.ran.load(), 1);
  EXPECT_EQ(IsHandleLoading(second), 1);
  ReleaseLoaderThreads();
  EXPECT_EQ(WaitHandleLoaded(second), 0);
  EXPECT_EQ(shared_.ran.load(), 2);
}

// With nothing left to load every loader thread suspends itself and stays suspended: idle
// threads must not keep waking one another.
TEST_F(LoaderTest, IdlePoolGoesToSleep) {
  ASSERT_EQ(StartLoaderPool(4), 0);
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(QueueAsyncLoad(CreateAsyncLoadRequest(&RecordOrderWork, 0)), 0);
  }
  WaitAllAsyncLoads();
  ASSERT_TRUE(WaitUntil([] { return GetLoaderRunningCount() == 0; }))
      << GetLoaderRunningCount() << " loader threads still run with nothing to load";
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(GetLoaderRunningCount(), 0) << "an idle loader thread woke up";
  }
  // Work queued later is still picked up.
  ASSERT_EQ(QueueAsyncLoad(CreateAsyncLoadRequest(&RecordOrderWork, 0)), 0);
  WaitAllAsyncLoads();
  EXPECT_EQ(shared_.order.size(), 9u);
}

TEST_F(LoaderTest, StopLeavesNoThreadAndThePoolStartsAgain) {
  // The thread sanitizer's runtime starts a helper thread of its own with the first thread the
  // process makes; one throwaway thread makes it exist before the threads are listed.
  std::thread([] {}).join();
  const std::set<long> before = kumipaz_test::ThreadIds();
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(StartLoaderPool(2), 0);
    int started = 0;
    for (long id : kumipaz_test::ThreadIds()) started += before.count(id) == 0 ? 1 : 0;
    EXPECT_EQ(started, kLoaderThreadCount);
    ASSERT_EQ(QueueAsyncLoad(CreateAsyncLoadRequest(&RecordOrderWork, 0)), 0);
    WaitAllAsyncLoads();
    StopLoaderPool();
    EXPECT_TRUE(kumipaz_test::WaitUntilOnlyThreads(before)) << "a loader thread outlived the stop";
    EXPECT_EQ(IsEngineMainThread(), 0);
  }
  EXPECT_EQ(shared_.order.size(), 2u);
}

TEST_F(LoaderTest, StopDropsRequestsNoThreadRan) {
  ASSERT_EQ(QueueAsyncLoad(CreateAsyncLoadRequest(&RecordOrderWork, 0)), 0);
  ASSERT_EQ(StartLoaderPool(2), 0);
  StopLoaderPool();
  EXPECT_EQ(GetAsyncLoadCount(), 0);
  // Without threads there is nothing to wait for.
  ASSERT_EQ(QueueAsyncLoad(CreateAsyncLoadRequest(&RecordOrderWork, 0)), 0);
  WaitAllAsyncLoads();
  EXPECT_EQ(GetAsyncLoadCount(), 1);
  ASSERT_EQ(StartLoaderPool(2), 0);
  WaitAllAsyncLoads();
  EXPECT_EQ(GetAsyncLoadCount(), 0);
}

using LoaderDeathTest = LoaderTest;

TEST_F(LoaderDeathTest, MainThreadRequestFromAnotherThreadIsFatal) {
  EXPECT_EXIT(
      {
        StartLoaderPool(2);
        std::thread other([] {
          AddRequest ask;
          ask.function = &AddOnMain;
          RunOnMainThread(&ask);
        });
        other.join();
      },
      ::testing::ExitedWithCode(255),
      "非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
}

TEST_F(LoaderDeathTest, AFullRequestTableIsFatal) {
  EXPECT_EXIT(
      {
        for (int i = 0; i <= kAsyncRequestSlots; ++i) {
          QueueAsyncLoad(CreateAsyncLoadRequest(&RecordOrderWork, 0));
        }
      },
      ::testing::ExitedWithCode(255), "非同期読み込みデータの数が許容量を越えました終了します");
}

}  // namespace
