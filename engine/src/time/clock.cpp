// Clocks: the 31-bit millisecond tick, the microsecond counter and the local date, over the
// platform's monotonic nanosecond clock and local time (platform.h). Any thread.
//
// The "multimedia timer" is the monotonic clock in whole milliseconds, cut to 32 bits; the
// "performance counter" is the same clock in nanoseconds. Both are always available here.
#include <atomic>

#include "ViZav/Time.h"
#include "platform/platform.h"
#include "time/time_internal.h"

namespace ViZav {
namespace {

std::atomic<int> gPerformanceCounterInUse{1};

}  // namespace

std::uint32_t ReadMultimediaTimer() {
  return static_cast<std::uint32_t>(PlatformMonotonicNs() / 1000000u);
}

std::uint64_t ReadPerformanceCounter() { return PlatformMonotonicNs(); }

int ChoosePerformanceCounter() {
  SetPerformanceCounterInUse(kPerformanceFrequency != 0 ? 1 : 0);
  return 0;
}

int GetPerformanceCounterInUse() { return gPerformanceCounterInUse.load(std::memory_order_relaxed); }

void SetPerformanceCounterInUse(int inUse) {
  gPerformanceCounterInUse.store(inUse != 0 ? 1 : 0, std::memory_order_relaxed);
}

int RaiseTimerResolution() { return 0; }
int RestoreTimerResolution() { return 0; }

int GetTickMs() { return static_cast<int>(ReadMultimediaTimer() & 0x7FFFFFFFu); }

std::uint64_t GetMicroCounter() {
  if (GetPerformanceCounterInUse() != 0) {
    // 128 bits so that count x 1,000,000 cannot overflow whatever the counter's value.
    unsigned __int128 product = static_cast<unsigned __int128>(ReadPerformanceCounter()) * 1000000u;
    return static_cast<std::uint64_t>(product / kPerformanceFrequency);
  }
  return static_cast<std::uint64_t>(ReadMultimediaTimer()) * 1000u;
}

int GetLocalDate(DateTime* date) {
  if (date == nullptr) return -1;
  PlatformLocalTime(date);
  return 0;
}

}  // namespace ViZav
