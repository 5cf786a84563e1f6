// Engine-internal side of the time unit: the two clock sources behind GetTickMs and
// GetMicroCounter, the choice between them made at start-up, the precise wait under WaitMs, and
// the hook through which the window layer lets WaitMs pump messages. Depends on platform.h only.
#pragma once

#include <cstdint>

namespace ViZav {

// The timer's finest period in milliseconds (the resolution start-up raises the timer to).
inline constexpr int kTimerFinestPeriodMs = 1;
// The high-resolution counter's frequency in counts per second.
inline constexpr std::uint64_t kPerformanceFrequency = 1000000000u;

// The millisecond timer: 32 bits that wrap. Any thread.
std::uint32_t ReadMultimediaTimer();
// The high-resolution counter, kPerformanceFrequency counts per second. Any thread.
std::uint64_t ReadPerformanceCounter();

// Start-up: the high-resolution counter is used when its frequency is not 0 (always, here).
// Returns 0.
int ChoosePerformanceCounter();
// 1 while GetMicroCounter reads the high-resolution counter, 0 when it reads the millisecond
// timer. Set at start-up only (tests may flip it between their checks).
int GetPerformanceCounterInUse();
void SetPerformanceCounterInUse(int inUse);

// Raising the timer to its finest period and restoring it: the timer already runs at 1 ms
// here, so both only keep the places where start-up and shutdown do it. Return 0.
int RaiseTimerResolution();
int RestoreTimerResolution();

// Start-up's timer test: while the high-resolution counter is in use, counts how often each
// source changes over a short span, logs the result and falls back to the millisecond timer when
// the counter changed less often. Takes at most about one second. Main thread. Returns 0.
int CheckTimerPrecision();

// The last stretch of a precise wait, spent polling the clock instead of sleeping: a little
// more than the kernel's timer usually wakes a sleeper late on an idle machine (measured: 60 to
// 130 microseconds, with the default timer slack of 50).
inline constexpr std::uint64_t kWaitSpinNs = 300000;

// Returns once the platform's monotonic clock (PlatformMonotonicNs) reaches `deadlineNs`:
// sleeps until kWaitSpinNs before it, then polls the clock. Any thread.
void WaitUntilNs(std::uint64_t deadlineNs);

// Installs the message pump that WaitMs calls during its sleeping phase (nullptr removes it).
// A non-zero result from the pump ends that phase. Until one is installed WaitMs only sleeps.
// Main thread.
void SetWaitMsPump(int (*pump)());

}  // namespace ViZav
