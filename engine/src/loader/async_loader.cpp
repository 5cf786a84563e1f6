// Asynchronous loading: the request table, the pool of 32 loader threads that runs the queued
// requests at the lowest priority (at most processors - 1 of them at a time), the main-thread
// queue through which a loader hands work back to the main thread, and the hold that keeps the
// threads still (across a fork).
//
// A loader thread "suspends" by waiting on its own wake signal and is "resumed" by setting it;
// the signal latches, so a resume that arrives before the thread waits is never lost. One pool
// lock guards the request table, the main-thread queue and the thread records; work functions
// and main-thread functions run without it. Depends on the tracked allocator, the engine lock,
// the log, the clocks, FatalError, the handle manager (its loader hooks) and the platform's
// thread priority.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "ViZav/AsyncLoad.h"
#include "ViZav/Engine.h"
#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "ViZav/Time.h"
#include "core/engine_lock.h"
#include "core/handle_manager.h"
#include "core/main_thread.h"
#include "loader/loader.h"
#include "platform/platform.h"
#include "platform/window.h"

namespace ViZav {
namespace {

// The longest HoldLoaderThreads waits for running work to end.
constexpr unsigned kHoldWaitMs = 5000;

// Room before the arguments area, kept a multiple of 16 so the arguments stay aligned.
inline constexpr int kRequestHeaderBytes =
    static_cast<int>((sizeof(AsyncLoadRequest) + 15) / 16 * 16);

// A latching wake-up: Set before Wait lets Wait return at once.
class WakeSignal {
 public:
  void Set() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      set_ = true;
    }
    cv_.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait(hold, [this] { return set_; });
    set_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// One loader thread (LoaderThread). Guarded by the pool lock, except `wake`.
struct LoaderThreadRecord {
  std::thread thread;
  std::thread::id id;
  int started;
  int exited;
  int busy;
  int waitingForMain;
  int suspended;
  int suspendedSince;
  AsyncLoadRequest* current;
  WakeSignal wake;
};

// The pool and its tables. Guarded by `lock`, except the atomics.
struct LoaderPool {
  EngineLock lock;
  LoaderThreadRecord threads[kLoaderThreadCount];
  int started = 0;
  int runningLimit = 1;
  int runningCount = 0;   // threads not suspended
  int working = 0;        // threads inside work, not waiting for the main thread
  int peakWorking = 0;
  int shuttingDown = 0;
  int processorCount = 1;
  int held = 0;           // holds not yet released: no thread starts or resumes work

  AsyncLoadRequest* slots[kAsyncRequestSlots] = {};
  std::atomic<int> count{0};  // requests queued or running
  int usedMark = 0;           // one above the highest slot in use

  MainThreadRequest* mainQueue[kMainThreadQueueSize] = {};
  int mainCount = 0;

  std::atomic<int> asyncFlag{0};
  std::atomic<int> hooksInstalled{0};
};

LoaderPool& Pool() {
  static LoaderPool pool;
  return pool;
}

// Tick comparison that survives the 31-bit wrap: true when `a` is earlier than `b`.
bool TickBefore(int a, int b) {
  int difference = static_cast<int>((static_cast<unsigned>(b) - static_cast<unsigned>(a)) &
                                    0x7FFFFFFFu);
  return difference != 0 && difference < 0x40000000;
}

int NowMs() { return GetTickMs(); }

void ServeHook() { ServeMainThreadRequests(); }

int CancelHook(int requestIndex, int handle) {
  return CancelHandleLoad(requestIndex, handle) == 0 ? 1 : 0;
}

void InstallHandleHooks() {
  LoaderPool& pool = Pool();
  if (pool.hooksInstalled.exchange(1) != 0) return;
  const HandleLoaderHooks hooks{.cancelRequest = &CancelHook,
                                .serveMainThreadRequests = &ServeHook};
  SetHandleLoaderHooks(&hooks);
}

// Resumes one suspended thread when fewer than `limit + extra` run: a thread whose main-thread
// request has been served, or else (unless `servedOnly`) the idle thread suspended longest.
// Pool lock held.
void WakeLoaderThreadLocked(int extra, bool servedOnly = false) {
  LoaderPool& pool = Pool();
  if ((pool.held > 0 && !pool.shuttingDown) || pool.runningCount >= pool.runningLimit + extra) {
    return;
  }
  int chosen = -1;
  // First choice: a thread whose main-thread request has been served, oldest request first.
  for (int i = 0; i < kLoaderThreadCount; ++i) {
    LoaderThreadRecord& t = pool.threads[i];
    if (!t.started || t.exited || !t.suspended || !t.busy || t.waitingForMain) continue;
    if (chosen < 0 || (t.current != nullptr && pool.threads[chosen].current != nullptr &&
                       TickBefore(t.current->enqueued, pool.threads[chosen].current->enqueued))) {
      chosen = i;
    }
  }
  if (chosen < 0 && !servedOnly) {
    for (int i = 0; i < kLoaderThreadCount; ++i) {
      LoaderThreadRecord& t = pool.threads[i];
      if (!t.started || t.exited || !t.suspended || t.waitingForMain) continue;
      if (chosen < 0 || TickBefore(t.suspendedSince, pool.threads[chosen].suspendedSince)) {
        chosen = i;
      }
    }
  }
  if (chosen < 0) return;
  LoaderThreadRecord& t = pool.threads[chosen];
  t.suspended = 0;
  pool.runningCount += 1;
  // A served thread goes back into its work.
  if (t.busy) {
    pool.working += 1;
    if (pool.working > pool.peakWorking) pool.peakWorking = pool.working;
  }
  t.wake.Set();
}

// Wakes threads while requests wait, up to running limit - 1 (at least 1) of them, and served
// threads first. Pool lock held.
void KeepLoadersBusyLocked() {
  LoaderPool& pool = Pool();
  int pending = pool.count.load();
  if (pending > 0 && pool.started) {
    int n = pool.runningLimit - 1 < 1 ? 1 : pool.runningLimit - 1;
    if (pending < n) n = pending;
    while (pool.runningCount < n) {
      int before = pool.runningCount;
      WakeLoaderThreadLocked(0);
      if (pool.runningCount == before) break;
    }
  }
}

// Removes a request from the table and frees it. Pool lock held; the slot must be in use.
void RemoveRequestLocked(int slot) {
  LoaderPool& pool = Pool();
  AsyncLoadRequest* request = pool.slots[slot];
  pool.slots[slot] = nullptr;
  pool.count.fetch_sub(1);
  if (slot == pool.usedMark - 1) {
    int mark = slot;
    while (mark > 0 && pool.slots[mark - 1] == nullptr) --mark;
    pool.usedMark = mark;
  }
  FreeMemory(request);
}

// Marks the calling loader suspended and waits for its wake signal. Pool lock held on entry,
// released on return.
void SuspendSelfLocked(LoaderThreadRecord& self) {
  LoaderPool& pool = Pool();
  self.suspended = 1;
  self.suspendedSince = NowMs();
  pool.runningCount -= 1;
  VZ_UNLOCK(pool.lock);
  self.wake.Wait();
}

int FindLoaderIndexLocked(std::thread::id id) {
  LoaderPool& pool = Pool();
  for (int i = 0; i < kLoaderThreadCount; ++i) {
    if (pool.threads[i].started && pool.threads[i].id == id) return i;
  }
  return -1;
}

void LoaderThreadBody(int index) {
  LoaderPool& pool = Pool();
  LoaderThreadRecord& self = pool.threads[index];
  PlatformLowerThreadPriority();
  // Each thread starts suspended and enters its loop once resumed.
  self.wake.Wait();
  for (;;) {
    VZ_LOCK(pool.lock);
    if (pool.shuttingDown) {
      VZ_UNLOCK(pool.lock);
      break;
    }
    AsyncLoadRequest* best = nullptr;
    if (pool.usedMark > 0 && pool.held == 0) {
      // Oldest first; among requests of the same millisecond the highest slot, the newest.
      for (int slot = 0; slot < pool.usedMark; ++slot) {
        AsyncLoadRequest* r = pool.slots[slot];
        if (r == nullptr || r->running) continue;
        if (best == nullptr || TickBefore(r->enqueued, best->enqueued) ||
            r->enqueued == best->enqueued) {
          best = r;
        }
      }
    }
    if (best != nullptr) {
      best->running = 1;
      self.busy = 1;
      self.current = best;
      pool.working += 1;
      if (pool.working > pool.peakWorking) pool.peakWorking = pool.working;
      VZ_UNLOCK(pool.lock);
      best->work(best);
      VZ_LOCK(pool.lock);
      pool.working -= 1;
      RemoveRequestLocked(best->slot);
      self.busy = 0;
      self.current = nullptr;
      VZ_UNLOCK(pool.lock);
      continue;
    }
    // Nothing to do: this thread stops running, so a served thread may take its place. Only a
    // served one: an idle thread woken here would find nothing either and wake the next, and
    // the pool would pass the wake-up round for ever instead of going to sleep.
    WakeLoaderThreadLocked(1, true);
    SuspendSelfLocked(self);
  }
  VZ_LOCK(pool.lock);
  self.exited = 1;
  pool.runningCount -= 1;
  VZ_UNLOCK(pool.lock);
}

// Frees whatever is left in the table once no thread can run it any more. Pool lock held.
void DropLeftoverRequestsLocked() {
  LoaderPool& pool = Pool();
  for (int slot = 0; slot < pool.usedMark; ++slot) {
    if (pool.slots[slot] != nullptr) {
      FreeMemory(pool.slots[slot]);
      pool.slots[slot] = nullptr;
    }
  }
  pool.usedMark = 0;
  pool.count.store(0);
}

}  // namespace

int SetAsyncLoadFlag(int flag) {
  Pool().asyncFlag.store(flag != 0 ? 1 : 0);
  return 0;
}

int GetAsyncLoadFlag() { return Pool().asyncFlag.load(); }

int GetAsyncLoadCount() { return Pool().count.load(); }

unsigned char* GetAsyncLoadArguments(AsyncLoadRequest* request) {
  if (request == nullptr) return nullptr;
  return reinterpret_cast<unsigned char*>(request) + kRequestHeaderBytes;
}

AsyncLoadRequest* CreateAsyncLoadRequest(AsyncLoadWork work, int argumentBytes) {
  if (argumentBytes < 0 || argumentBytes > 0x7FFFFFFF - kRequestHeaderBytes) {
    LogFormat(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました",
              argumentBytes);
    return nullptr;
  }
  int total = kRequestHeaderBytes + argumentBytes;
  void* block = AllocMemory(static_cast<std::size_t>(total), __FILE__, __LINE__);
  if (block == nullptr) {
    LogFormat(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", total);
    return nullptr;
  }
  AsyncLoadRequest* request = new (block) AsyncLoadRequest{};
  request->slot = -1;
  request->handle = -1;
  request->work = work;
  request->argumentBytes = argumentBytes;
  return request;
}

void FreeAsyncLoadRequest(AsyncLoadRequest* request) {
  if (request != nullptr) FreeMemory(request);
}

namespace {

// Puts a request into the table. A `held` request is marked running so that no loader takes it
// until ReleaseHeldRequest. Returns its slot.
int QueueRequest(AsyncLoadRequest* request, bool held) {
  InstallHandleHooks();
  LoaderPool& pool = Pool();
  VZ_LOCK(pool.lock);
  if (pool.count.load() >= kAsyncRequestSlots) {
    VZ_UNLOCK(pool.lock);
    FatalError(u"非同期読み込みデータの数が許容量を越えました終了します");
  }
  int slot = -1;
  if (pool.usedMark < kAsyncRequestSlots) {
    slot = pool.usedMark;
    pool.usedMark += 1;
  } else {
    for (int i = 0; i < kAsyncRequestSlots; ++i) {
      if (pool.slots[i] == nullptr) {
        slot = i;
        break;
      }
    }
  }
  request->slot = slot;
  request->running = held ? 1 : 0;
  request->enqueued = NowMs();
  pool.slots[slot] = request;
  pool.count.fetch_add(1);
  if (!held) WakeLoaderThreadLocked(0);
  VZ_UNLOCK(pool.lock);
  return slot;
}

void ReleaseHeldRequest(int slot, bool drop) {
  LoaderPool& pool = Pool();
  VZ_LOCK_SCOPE(pool.lock);
  if (drop) {
    RemoveRequestLocked(slot);
    return;
  }
  pool.slots[slot]->running = 0;
  WakeLoaderThreadLocked(0);
}

}  // namespace

int QueueAsyncLoad(AsyncLoadRequest* request) {
  if (request == nullptr || request->work == nullptr) return -1;
  QueueRequest(request, false);
  return 0;
}

int QueueAsyncLoadForHandle(AsyncLoadRequest* request, int handle) {
  if (request == nullptr) return -1;
  if (request->work == nullptr) {
    FreeAsyncLoadRequest(request);
    return -1;
  }
  request->handle = handle;
  // Held while the handle learns its slot: the handle lock is taken outside the pool lock.
  int slot = QueueRequest(request, true);
  bool failed = BeginHandleLoading(handle, slot) != 0;
  ReleaseHeldRequest(slot, failed);
  return failed ? -1 : 0;
}

namespace {

// Removes the queued request in `slot`, when there is one and it is a load of `*handle` (any
// request for null). A running request's block is in use by its work: it is removed by the
// thread running it, whatever the caller asked. 0, -1 or -2 as CancelAsyncLoad.
int CancelQueuedRequest(int slot, const int* handle) {
  LoaderPool& pool = Pool();
  if (slot < 0 || slot >= kAsyncRequestSlots) return -1;
  VZ_LOCK_SCOPE(pool.lock);
  AsyncLoadRequest* request = pool.slots[slot];
  if (request == nullptr) return -1;
  if (handle != nullptr && request->handle != *handle) return -1;
  if (request->running) return -2;
  RemoveRequestLocked(slot);
  return 0;
}

}  // namespace

int CancelAsyncLoad(int slot, int refuseIfRunning) {
  (void)refuseIfRunning;
  return CancelQueuedRequest(slot, nullptr);
}

int CancelHandleLoad(int slot, int handle) { return CancelQueuedRequest(slot, &handle); }

void WaitAllAsyncLoads() {
  LoaderPool& pool = Pool();
  while (pool.count.load() > 0) {
    {
      // Without loader threads nothing could ever finish what is queued.
      VZ_LOCK_SCOPE(pool.lock);
      if (!pool.started) return;
    }
    ServeMainThreadRequests();
    if (pool.processorCount > 1) {
      PlatformYield();
    } else {
      PlatformSleepMs(2);
    }
  }
}

int RunOnMainThread(MainThreadRequest* request) {
  LoaderPool& pool = Pool();
  VZ_LOCK(pool.lock);
  if (pool.mainCount >= kMainThreadQueueSize) {
    VZ_UNLOCK(pool.lock);
    FatalError(u"非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します");
  }
  int index = FindLoaderIndexLocked(std::this_thread::get_id());
  if (index < 0 || request == nullptr) {
    VZ_UNLOCK(pool.lock);
    FatalError(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
  }
  LoaderThreadRecord& self = pool.threads[index];
  request->result = 0;
  request->thread = index;
  pool.mainQueue[pool.mainCount] = request;
  pool.mainCount += 1;
  self.waitingForMain = 1;
  if (self.busy) pool.working -= 1;
  // This thread stops running now, so another may run.
  WakeLoaderThreadLocked(1);
  SuspendSelfLocked(self);
  return request->result;
}

namespace {

struct FailedLoadRequest : MainThreadRequest {
  int handle;
};

int FinishFailedLoad(MainThreadRequest* request) {
  const int handle = static_cast<FailedLoadRequest*>(request)->handle;
  EndHandleLoading(handle);
  DeleteHandle(handle);
  return 0;
}

}  // namespace

void FailHandleLoadOnMainThread(int handle) {
  FailedLoadRequest finish{};
  finish.function = FinishFailedLoad;
  finish.handle = handle;
  RunOnMainThread(&finish);
}

int ServeMainThreadRequests() {
  if (!IsEngineMainThread()) return -1;
  LoaderPool& pool = Pool();
  const int start = NowMs();
  // Each request is taken off the queue under the lock and run without it, so that the work
  // may take handle locks (which come before the pool lock) without a deadlock.
  for (;;) {
    VZ_LOCK(pool.lock);
    if (pool.mainCount == 0) {
      VZ_UNLOCK(pool.lock);
      break;
    }
    MainThreadRequest* request = pool.mainQueue[0];
    for (int i = 1; i < pool.mainCount; ++i) pool.mainQueue[i - 1] = pool.mainQueue[i];
    pool.mainCount -= 1;
    pool.mainQueue[pool.mainCount] = nullptr;
    VZ_UNLOCK(pool.lock);

    int result = request->function != nullptr ? request->function(request) : 0;

    VZ_LOCK(pool.lock);
    request->result = result;
    pool.threads[request->thread].waitingForMain = 0;
    WakeLoaderThreadLocked(0);
    VZ_UNLOCK(pool.lock);
    if (((static_cast<unsigned>(NowMs()) - static_cast<unsigned>(start)) & 0x7FFFFFFFu) > 2u) {
      break;
    }
  }
  VZ_LOCK_SCOPE(pool.lock);
  KeepLoadersBusyLocked();
  return 0;
}

void HoldLoaderThreads() {
  LoaderPool& pool = Pool();
  VZ_LOCK(pool.lock);
  pool.held += 1;
  // A loader thread that holds the others does not wait for its own work.
  const int index = FindLoaderIndexLocked(std::this_thread::get_id());
  const int own = index >= 0 && pool.threads[index].busy && !pool.threads[index].waitingForMain;
  const int start = NowMs();
  while (pool.started && pool.working > own &&
         ((static_cast<unsigned>(NowMs()) - static_cast<unsigned>(start)) & 0x7FFFFFFFu) <
             kHoldWaitMs) {
    VZ_UNLOCK(pool.lock);
    PlatformSleepMs(1);
    VZ_LOCK(pool.lock);
  }
  VZ_UNLOCK(pool.lock);
}

void ReleaseLoaderThreads() {
  LoaderPool& pool = Pool();
  VZ_LOCK_SCOPE(pool.lock);
  if (pool.held == 0) return;
  pool.held -= 1;
  if (pool.held == 0) KeepLoadersBusyLocked();
}

int IsLoaderThread() {
  LoaderPool& pool = Pool();
  VZ_LOCK_SCOPE(pool.lock);
  return FindLoaderIndexLocked(std::this_thread::get_id()) >= 0 ? 1 : 0;
}

int StartLoaderPool(int processorCount) {
  LoaderPool& pool = Pool();
  InstallHandleHooks();
  VZ_LOCK(pool.lock);
  if (pool.started) {
    VZ_UNLOCK(pool.lock);
    return 0;
  }
  pool.processorCount = processorCount < 1 ? 1 : processorCount;
  pool.runningLimit = pool.processorCount - 1 < 1 ? 1 : pool.processorCount - 1;
  pool.runningCount = 0;
  pool.working = 0;
  pool.peakWorking = 0;
  pool.shuttingDown = 0;
  pool.mainCount = 0;
  SetEngineMainThread();
  int failed = 0;
  for (int i = 0; i < kLoaderThreadCount; ++i) {
    LoaderThreadRecord& t = pool.threads[i];
    t.started = 0;
    t.exited = 0;
    t.busy = 0;
    t.waitingForMain = 0;
    t.suspended = 1;
    t.suspendedSince = NowMs();
    t.current = nullptr;
    try {
      t.thread = std::thread(LoaderThreadBody, i);
    } catch (...) {
      failed = 1;
      break;
    }
    t.id = t.thread.get_id();
    t.started = 1;
  }
  pool.started = 1;
  VZ_UNLOCK(pool.lock);
  if (failed) {
    StopLoaderPool();
    return -1;
  }
  return 0;
}

void StopLoaderPool() {
  LoaderPool& pool = Pool();
  VZ_LOCK(pool.lock);
  if (!pool.started) {
    VZ_UNLOCK(pool.lock);
    return;
  }
  pool.shuttingDown = 1;
  VZ_UNLOCK(pool.lock);
  for (int i = 0; i < kLoaderThreadCount; ++i) {
    LoaderThreadRecord& t = pool.threads[i];
    if (!t.started) continue;
    for (;;) {
      VZ_LOCK(pool.lock);
      int exited = t.exited;
      if (!exited) {
        // Wake every idle thread: each sees the shutdown and leaves its loop.
        for (int k = 0; k < kLoaderThreadCount; ++k) WakeLoaderThreadLocked(kLoaderThreadCount);
      }
      VZ_UNLOCK(pool.lock);
      if (exited) break;
      ServeMainThreadRequests();
      PlatformSleepMs(1);
    }
    t.thread.join();
    VZ_LOCK(pool.lock);
    t.started = 0;
    t.id = std::thread::id();
    VZ_UNLOCK(pool.lock);
  }
  VZ_LOCK(pool.lock);
  DropLeftoverRequestsLocked();
  pool.mainCount = 0;
  pool.runningCount = 0;
  pool.working = 0;
  pool.held = 0;
  pool.shuttingDown = 0;
  pool.started = 0;
  ClearEngineMainThread();
  VZ_UNLOCK(pool.lock);
}

int GetLoaderRunningCount() {
  LoaderPool& pool = Pool();
  VZ_LOCK_SCOPE(pool.lock);
  return pool.runningCount;
}

int GetLoaderRunningLimit() {
  LoaderPool& pool = Pool();
  VZ_LOCK_SCOPE(pool.lock);
  return pool.runningLimit;
}

int GetLoaderPeakRunning() {
  LoaderPool& pool = Pool();
  VZ_LOCK_SCOPE(pool.lock);
  return pool.peakWorking;
}

}  // namespace ViZav
