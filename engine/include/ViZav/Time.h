/// \file
/// ViZav time, waits and random numbers: a 31-bit millisecond clock, a microsecond counter, the
/// frame wait, the local date and the MT19937 generator with its 1998 seeding routine.
#pragma once

#include <cstdint>

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

/// A date and time of day.
struct DateTime {
  int year;    ///< The full year, such as 2024.
  int month;   ///< 1-12.
  int day;     ///< 1-31.
  int hour;    ///< 0-23.
  int minute;  ///< 0-59.
  int second;  ///< 0-59 (60 at a leap second).
};

/// Milliseconds with bit 31 cleared (wraps to 0 after 0x7FFFFFFF); -1 when no clock is available.
/// Compare differences of two readings only. Any thread.
int GetTickMs();
/// Monotonic microseconds. Any thread.
std::uint64_t GetMicroCounter();
/// Waits `ms` milliseconds: sleeps in 1 ms steps pumping window messages until 4 ms are left,
/// then spins. 0 or less returns at once. Main thread.
/// \return 0.
int WaitMs(int ms);
/// Fills `date` with the local date and time.
/// \return 0; -1 for a null `date`.
int GetLocalDate(DateTime* date);

/// An int in 0..n for n >= 0, floor(r x (n + 1) / 2^32) of the next 32-bit output r; 0 for any
/// n < 0 (an output is drawn all the same). Not locked: main thread.
int GetRandom(int n);
/// Restarts the sequence; the seed is taken as unsigned 32 bits.
/// \return 0.
int SeedRandom(int seed);

}  // namespace ViZav
VIZAV_API_END
