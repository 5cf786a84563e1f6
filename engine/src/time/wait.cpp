// WaitMs: the frame wait. Sleeps in 1 ms steps, pumping window messages through the hook the
// window layer installs, until 4 ms are left, then spins on the microsecond counter for accuracy.
// Depends on GetMicroCounter and the platform's sleep. Main thread.
#include "ViZav/Time.h"
#include "platform/platform.h"
#include "time/time_internal.h"

namespace ViZav {
namespace {

// The last part of every wait, in microseconds, is spent spinning rather than sleeping.
constexpr std::int64_t kSpinMicros = 4000;

int (*gWaitPump)() = nullptr;

}  // namespace

void SetWaitMsPump(int (*pump)()) { gWaitPump = pump; }

int WaitMs(int ms) {
  std::uint64_t start = GetMicroCounter();
  // 64 bits: the product must not overflow for long waits.
  std::int64_t span = static_cast<std::int64_t>(ms) * 1000;
  if (span <= 0) return 0;
  if (span > kSpinMicros) {
    std::uint64_t coarseEnd = start + static_cast<std::uint64_t>(span - kSpinMicros);
    for (;;) {
      if (gWaitPump != nullptr && gWaitPump() != 0) break;
      if (GetMicroCounter() >= coarseEnd) break;
      PlatformSleepMs(1);
    }
  }
  std::uint64_t end = start + static_cast<std::uint64_t>(span);
  while (GetMicroCounter() < end) {
  }
  return 0;
}

}  // namespace ViZav
