// Clocks and sleeping over POSIX: CLOCK_MONOTONIC, nanosleep, clock_nanosleep, sched_yield,
// localtime_r.
#include <errno.h>
#include <sched.h>
#include <time.h>

#include "ViZav/Time.h"
#include "platform/platform.h"

namespace ViZav {

std::uint64_t PlatformMonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull +
         static_cast<std::uint64_t>(now.tv_nsec);
}

void PlatformSleepMs(int ms) {
  if (ms < 0) ms = 0;
  timespec span{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&span, &span) != 0) {
  }
}

void PlatformSleepUntilNs(std::uint64_t deadlineNs) {
  const timespec until{static_cast<time_t>(deadlineNs / 1000000000ull),
                       static_cast<long>(deadlineNs % 1000000000ull)};
  // Absolute: a signal that interrupts the sleep does not stretch it when it starts again.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void PlatformYield() { sched_yield(); }

void PlatformLocalTime(DateTime* date) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  date->year = local.tm_year + 1900;
  date->month = local.tm_mon + 1;
  date->day = local.tm_mday;
  date->hour = local.tm_hour;
  date->minute = local.tm_min;
  date->second = local.tm_sec;
}

}  // namespace ViZav
