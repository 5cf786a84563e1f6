// The engine's lock: a recursive critical section that records the unit, line and thread of its
// last acquisition, for diagnosis. Every engine lock is one of these.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace ViZav {

class EngineLock {
 public:
  void Lock(const char* unit, int line) {
    mutex_.lock();
    lastUnit_ = unit;
    lastLine_ = line;
    lastThread_ = std::this_thread::get_id();
  }
  bool TryLock(const char* unit, int line) {
    if (!mutex_.try_lock()) return false;
    lastUnit_ = unit;
    lastLine_ = line;
    lastThread_ = std::this_thread::get_id();
    return true;
  }
  void Unlock() { mutex_.unlock(); }

  // Where the lock was last taken. Read these only while holding the lock or for diagnosis.
  const char* lastUnit() const { return lastUnit_; }
  int lastLine() const { return lastLine_; }
  std::thread::id lastThread() const { return lastThread_; }

 private:
  std::recursive_mutex mutex_;
  const char* lastUnit_ = nullptr;
  int lastLine_ = 0;
  std::thread::id lastThread_;
};

// Holds an EngineLock for a scope.
class EngineLockGuard {
 public:
  EngineLockGuard(EngineLock& lock, const char* unit, int line) : lock_(lock) {
    lock_.Lock(unit, line);
  }
  ~EngineLockGuard() { lock_.Unlock(); }
  EngineLockGuard(const EngineLockGuard&) = delete;
  EngineLockGuard& operator=(const EngineLockGuard&) = delete;

 private:
  EngineLock& lock_;
};

}  // namespace ViZav

#define VZ_LOCK(lock) (lock).Lock(__FILE__, __LINE__)
#define VZ_UNLOCK(lock) (lock).Unlock()
#define VZ_LOCK_CONCAT_(a, b) a##b
#define VZ_LOCK_NAME_(line) VZ_LOCK_CONCAT_(vzLockGuard_, line)
#define VZ_LOCK_SCOPE(lock) ::ViZav::EngineLockGuard VZ_LOCK_NAME_(__LINE__)((lock), __FILE__, __LINE__)
