// WaitMs, the frame wait, and WaitUntilNs, the precise wait under it. Both sleep on the kernel's
// high-resolution timer until shortly before the deadline and spin on the clock only for the
// last stretch, which a sleep could overrun; WaitMs pumps window messages through the hook the
// window layer installs, once a millisecond while it sleeps. Depends on the platform's clock
// and sleep. WaitMs: main thread; WaitUntilNs: any thread.
#include <algorithm>

#include "ViZav/Time.h"
#include "platform/platform.h"
#include "time/time_internal.h"

namespace ViZav {
namespace {

// How often the sleeping phase of WaitMs pumps messages.
constexpr std::uint64_t kPumpEveryNs = 1000000;

int (*gWaitPump)() = nullptr;

}  // namespace

void SetWaitMsPump(int (*pump)()) { gWaitPump = pump; }

void WaitUntilNs(std::uint64_t deadlineNs) {
  const std::uint64_t now = PlatformMonotonicNs();
  if (now >= deadlineNs) return;
  if (deadlineNs - now > kWaitSpinNs) PlatformSleepUntilNs(deadlineNs - kWaitSpinNs);
  while (PlatformMonotonicNs() < deadlineNs) {
  }
}

int WaitMs(int ms) {
  const std::uint64_t start = PlatformMonotonicNs();
  // 64 bits: the product must not overflow for long waits.
  const std::int64_t span = static_cast<std::int64_t>(ms) * 1000000;
  if (span <= 0) return 0;
  const std::uint64_t end = start + static_cast<std::uint64_t>(span);
  if (static_cast<std::uint64_t>(span) > kWaitSpinNs) {
    // Sleeping phase: pump, sleep up to a millisecond, again until the spin is due (without a
    // pump, one sleep). A quit from the pump ends the pumping, not the wait.
    const std::uint64_t sleepEnd = end - kWaitSpinNs;
    for (;;) {
      if (gWaitPump != nullptr && gWaitPump() != 0) break;
      const std::uint64_t now = PlatformMonotonicNs();
      if (now >= sleepEnd) break;
      const std::uint64_t pumpDue = gWaitPump != nullptr ? now + kPumpEveryNs : sleepEnd;
      PlatformSleepUntilNs(std::min(pumpDue, sleepEnd));
    }
  }
  WaitUntilNs(end);
  return 0;
}

}  // namespace ViZav
