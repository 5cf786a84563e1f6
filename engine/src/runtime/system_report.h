// The system report that start-up writes to the log (processors, operating system, processor
// speed and features, vendor and brand), and the record of what it found; start-up hands the
// processor count on to the areas. Depends on the log, the clocks and the platform's machine
// facts (platform.h).
#pragma once

namespace ViZav {

// Operating-system codes that the window and input layers compare against.
inline constexpr int kOsCodeWindows10 = 268;

// Facts found by SystemReport. Written once at start-up on the main thread, before any other
// engine thread exists; read-only afterwards.
struct SystemInfo {
  int processorCount = 0;  // 0 until the report ran
  int osCode = kOsCodeWindows10;
  int mmx = 0;
  int sse = 0;
  int sse2 = 0;
};

// Starts measuring the time-stamp counter's rate, so that the time start-up spends before the
// report counts towards the measurement. Main thread.
void BeginSystemReport();
// Writes the report into the log (at one indentation level more than the caller's) and fills the
// record. When the processor has a time-stamp counter its rate is measured over at least 100 ms
// since BeginSystemReport (or since the call), waiting for what is left. Main thread. Returns 0.
int SystemReport();

const SystemInfo& GetSystemInfo();
// Logical processors: the reported count, or the machine's count when the report has not run.
int GetProcessorCount();
// Always kOsCodeWindows10 here, so the layers above take their modern paths.
int GetOsCode();
int GetMmxFlag();
int GetSseFlag();
int GetSse2Flag();

}  // namespace ViZav
