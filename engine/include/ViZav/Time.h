// ViZav time, waits and random numbers: a 31-bit millisecond clock, a microsecond counter, the
// frame wait, the local date and the MT19937 generator with its 1998 seeding routine.
#pragma once

#include <cstdint>

namespace ViZav {

struct DateTime {
  int year;
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;
  int second;
};

// Milliseconds with bit 31 cleared (wraps to 0 after 0x7FFFFFFF); -1 when no clock is available.
// Compare differences of two readings only. Any thread.
int GetTickMs();
// Monotonic microseconds. Any thread.
std::uint64_t GetMicroCounter();
// Waits `ms` milliseconds: sleeps in 1 ms steps pumping window messages until 4 ms are left,
// then spins. Main thread. Returns 0.
int WaitMs(int ms);
int GetLocalDate(DateTime* date);

// An int in 0..n for n >= 0 (0 for n = -1). Not locked: main thread.
int GetRandom(int n);
// Restarts the sequence; the seed is taken as unsigned 32 bits. Returns 0.
int SeedRandom(int seed);

}  // namespace ViZav
