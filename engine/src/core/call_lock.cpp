// The engine call lock: serialises EngineInit, EngineEnd and PumpWindowMessages between threads.
// Threads that find it taken queue up and get it in arrival order; the owner may take it again.
// Depends on the engine lock (its guard) and the platform's sleep and yield.
#include <condition_variable>
#include <thread>

#include "core/engine_lock.h"
#include "core/call_lock.h"
#include "platform/platform.h"

namespace ViZav {
namespace {

inline constexpr int kCallLockQueueSize = 4096;

// Lets a condition variable wait on the engine lock that guards the record.
struct GuardAdapter {
  EngineLock* engineLock;
  const char* unit;
  int line;
  void lock() { engineLock->Lock(unit, line); }
  void unlock() { engineLock->Unlock(); }
};

// Everything below is guarded by `guard`. The record lives as long as the process: threads may
// still be queued on it while the engine shuts down.
struct CallLockRecord {
  EngineLock guard;
  std::condition_variable_any turn;
  int locked = 0;
  std::thread::id owner;  // default id while free
  int recursion = 0;
  std::thread::id queue[kCallLockQueueSize];  // ring of waiting threads, oldest at `head`
  int head = 0;
  int waiting = 0;
  const char* unit = nullptr;  // where it was last taken
  int line = 0;
};

CallLockRecord& Record() {
  static CallLockRecord record;
  return record;
}

void Take(CallLockRecord& r, std::thread::id self, const char* unit, int line) {
  r.recursion += 1;
  r.locked = 1;
  r.owner = self;
  r.unit = unit;
  r.line = line;
}

}  // namespace

void LockEngineCall(const char* unit, int line) {
  CallLockRecord& r = Record();
  const std::thread::id self = std::this_thread::get_id();
  GuardAdapter adapter{&r.guard, unit, line};
  for (;;) {
    std::unique_lock<GuardAdapter> hold(adapter);
    if (r.locked && r.owner == self) {
      Take(r, self, unit, line);
      return;
    }
    if (!r.locked && r.waiting == 0) {
      Take(r, self, unit, line);
      return;
    }
    if (r.waiting >= kCallLockQueueSize) {
      hold.unlock();
      PlatformSleepMs(1);
      continue;
    }
    r.queue[(r.head + r.waiting) % kCallLockQueueSize] = self;
    r.waiting += 1;
    // Only the thread at the head of the queue may take the freed lock.
    r.turn.wait(hold, [&] { return !r.locked && r.queue[r.head] == self; });
    r.queue[r.head] = std::thread::id();
    r.head = (r.head + 1) % kCallLockQueueSize;
    r.waiting -= 1;
    Take(r, self, unit, line);
    return;
  }
}

void UnlockEngineCall() {
  CallLockRecord& r = Record();
  bool wake = false;
  {
    GuardAdapter adapter{&r.guard, __FILE__, __LINE__};
    std::unique_lock<GuardAdapter> hold(adapter);
    if (!r.locked || r.owner != std::this_thread::get_id()) return;
    r.recursion -= 1;
    if (r.recursion > 0) return;
    r.locked = 0;
    r.owner = std::thread::id();
    wake = r.waiting > 0;
  }
  if (wake) {
    r.turn.notify_all();
    PlatformYield();
  }
}

int EngineCallLockDepth() {
  CallLockRecord& r = Record();
  VZ_LOCK_SCOPE(r.guard);
  return (r.locked && r.owner == std::this_thread::get_id()) ? r.recursion : 0;
}

int EngineCallLockWaiting() {
  CallLockRecord& r = Record();
  VZ_LOCK_SCOPE(r.guard);
  return r.waiting;
}

}  // namespace ViZav
