// The tracked allocator: routes every engine allocation to the small heap (blocks of up to
// 65536 bytes) or the large heap, keeps the live totals and their peak, writes the allocation
// dump and runs the heap checks. Depends on the TLSF heaps (which take their chunks from the
// platform's virtual memory, never from here), the log, the clock and the engine lock.
// Locks are taken in this order: the tracker lock, then a heap's lock.
#include <cstring>
#include <new>

#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "ViZav/Time.h"
#include "core/engine_lock.h"
#include "core/tlsf_heap.h"

namespace ViZav {
namespace {

constexpr std::size_t kSmallHeapLimit = 65536;
constexpr std::uint32_t kSmallHeapGrowSize = 0x400000;
constexpr std::uint32_t kLargeHeapGrowSize = 0x2000000;
constexpr std::uint32_t kDefaultAlignment = 16;

// The tracker's state. Everything is guarded by `lock`.
struct MemoryTracker {
  EngineLock lock;
  bool initialised = false;
  std::int64_t liveBytes = 0;
  std::int64_t peakBytes = 0;  // most live bytes since set-up or the last reset
  int liveBlocks = 0;
  std::uint16_t currentTime = 0;
  TlsfHeap smallHeap;
  TlsfHeap largeHeap;
};

// Built on first use in static storage and never destroyed, so that allocations made by other
// units' static constructors and destructors always find it.
MemoryTracker& Tracker() {
  alignas(MemoryTracker) static unsigned char storage[sizeof(MemoryTracker)];
  static MemoryTracker* tracker = new (storage) MemoryTracker();
  return *tracker;
}

void SetUpLocked(MemoryTracker& tracker) {
  if (tracker.initialised) return;
  HeapPlatform platform = VirtualMemoryHeapPlatform();
  tracker.smallHeap.Setup(kSmallHeapGrowSize, kDefaultAlignment, platform);
  tracker.largeHeap.Setup(kLargeHeapGrowSize, kDefaultAlignment, platform);
  tracker.smallHeap.SetCurrentTime(tracker.currentTime);
  tracker.largeHeap.SetCurrentTime(tracker.currentTime);
  tracker.liveBytes = 0;
  tracker.peakBytes = 0;
  tracker.liveBlocks = 0;
  tracker.initialised = true;
}

}  // namespace

void* AllocMemory(std::size_t size, const char* unit, int line) {
  MemoryTracker& tracker = Tracker();
  VZ_LOCK_SCOPE(tracker.lock);
  SetUpLocked(tracker);
  TlsfHeap& heap = size > kSmallHeapLimit ? tracker.largeHeap : tracker.smallHeap;
  void* memory = heap.Allocate(size, kDefaultAlignment, unit, line);
  if (memory != nullptr) {
    tracker.liveBytes += static_cast<std::int64_t>(size);
    if (tracker.liveBytes > tracker.peakBytes) tracker.peakBytes = tracker.liveBytes;
    ++tracker.liveBlocks;
    return memory;
  }
  DumpAllocations();
  CheckHeaps();
  return nullptr;
}

void* AllocMemoryZeroed(std::size_t size, const char* unit, int line) {
  void* memory = AllocMemory(size, unit, line);
  if (memory != nullptr) std::memset(memory, 0, size);
  return memory;
}

void* ReallocMemory(void* memory, std::size_t size, const char* unit, int line) {
  if (memory == nullptr) return AllocMemory(size, unit, line);
  MemoryTracker& tracker = Tracker();
  VZ_LOCK_SCOPE(tracker.lock);
  void* result = nullptr;
  std::uint32_t oldSize = 0;
  std::uint32_t newSize = 0;
  if (!tracker.initialised ||
      (!tracker.smallHeap.Reallocate(memory, size, unit, line, u"ReallocMemory", &result,
                                     &oldSize, &newSize) &&
       !tracker.largeHeap.Reallocate(memory, size, unit, line, u"ReallocMemory", &result,
                                     &oldSize, &newSize))) {
    StopForWrongPointer(u"ReallocMemory");
  }
  if (result == nullptr) {
    DumpAllocations();
    return nullptr;
  }
  tracker.liveBytes += static_cast<std::int64_t>(newSize) - static_cast<std::int64_t>(oldSize);
  if (tracker.liveBytes > tracker.peakBytes) tracker.peakBytes = tracker.liveBytes;
  return result;
}

void FreeMemory(void* memory) {
  if (memory == nullptr) return;
  // Start loading the block's tag (the 128 bytes before the data) while the locks are taken.
  // A prefetch never faults, so this is harmless for a wrong pointer too.
  const char* bytes = static_cast<const char*>(memory);
  __builtin_prefetch(bytes - 128);
  __builtin_prefetch(bytes - 64);
  __builtin_prefetch(bytes - 4);
  MemoryTracker& tracker = Tracker();
  VZ_LOCK_SCOPE(tracker.lock);
  std::uint32_t userSize = 0;
  if (!tracker.initialised || (!tracker.smallHeap.Release(memory, u"FreeMemory", &userSize) &&
                               !tracker.largeHeap.Release(memory, u"FreeMemory", &userSize))) {
    StopForWrongPointer(u"FreeMemory");
  }
  tracker.liveBytes -= userSize;
  --tracker.liveBlocks;
}

void DumpAllocations() {
  MemoryTracker& tracker = Tracker();
  VZ_LOCK_SCOPE(tracker.lock);
  LogAdd(u"\n");
  LogAdd(u"Alloc memory dump\n");
  if (tracker.initialised) {
    tracker.smallHeap.DumpUsed();
    tracker.largeHeap.DumpUsed();
  }
  // The total is 64-bit here: a sum of block sizes may pass what an int holds.
  LogFormat(u"\tTotal size:%lld(%.3fkb)  Alloc num:%d", static_cast<long long>(tracker.liveBytes),
            static_cast<double>(tracker.liveBytes) / 1024.0, tracker.liveBlocks);
  LogAdd(u"\n");
}

int CheckHeaps() {
  MemoryTracker& tracker = Tracker();
  VZ_LOCK_SCOPE(tracker.lock);
  if (tracker.initialised) {
    tracker.smallHeap.Check();
    tracker.largeHeap.Check();
  }
  return 0;
}

int GetLiveBlockCount() {
  MemoryTracker& tracker = Tracker();
  VZ_LOCK_SCOPE(tracker.lock);
  return tracker.liveBlocks;
}

std::int64_t GetLiveByteTotal() {
  MemoryTracker& tracker = Tracker();
  VZ_LOCK_SCOPE(tracker.lock);
  return tracker.liveBytes;
}

std::int64_t GetPeakLiveByteTotal() {
  MemoryTracker& tracker = Tracker();
  VZ_LOCK_SCOPE(tracker.lock);
  return tracker.peakBytes;
}

void ResetPeakLiveByteTotal() {
  MemoryTracker& tracker = Tracker();
  VZ_LOCK_SCOPE(tracker.lock);
  tracker.peakBytes = tracker.liveBytes;
}

int GetMemoryHeapIndex(const void* memory) {
  MemoryTracker& tracker = Tracker();
  VZ_LOCK_SCOPE(tracker.lock);
  if (!tracker.initialised || memory == nullptr) return -1;
  if (tracker.smallHeap.Owns(memory)) return 0;
  if (tracker.largeHeap.Owns(memory)) return 1;
  return -1;
}

int MemoryService() {
  MemoryTracker& tracker = Tracker();
  VZ_LOCK_SCOPE(tracker.lock);
  int ticks = GetTickMs();
  tracker.currentTime = static_cast<std::uint16_t>((ticks < 0 ? 0 : ticks / 1000) & 0xFFFF);
  if (tracker.initialised) {
    tracker.smallHeap.SetCurrentTime(tracker.currentTime);
    tracker.largeHeap.SetCurrentTime(tracker.currentTime);
  }
  return 0;
}

int StopMemoryTracker() {
  MemoryTracker& tracker = Tracker();
  VZ_LOCK_SCOPE(tracker.lock);
  if (tracker.initialised) {
    tracker.smallHeap.Shutdown();
    tracker.largeHeap.Shutdown();
    tracker.initialised = false;
  }
  tracker.liveBytes = 0;
  tracker.peakBytes = 0;
  tracker.liveBlocks = 0;
  return 0;
}

}  // namespace ViZav
