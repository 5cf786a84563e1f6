// The platform services under the portable engine: clocks, local time and sleeping, thread
// priorities, virtual memory, facts about the machine and the process. Declared here without
// any platform header; implemented in this folder, one file per service (clock_posix.cpp,
// thread_priority_posix.cpp, virtual_memory_posix.cpp, system_info_posix.cpp,
// cpu_info_x86.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ViZav {

struct DateTime;

// --- clock_posix.cpp. Any thread.
// Monotonic nanoseconds since an arbitrary start.
std::uint64_t PlatformMonotonicNs();
void PlatformSleepMs(int ms);
// Sleeps until the monotonic clock (PlatformMonotonicNs) reaches `deadlineNs`, on the kernel's
// high-resolution timer; returns at once for a deadline already passed. The wake-up may come
// somewhat late, never early.
void PlatformSleepUntilNs(std::uint64_t deadlineNs);
// Gives up the rest of the thread's time slice (a zero-length sleep).
void PlatformYield();
// The local date and time now.
void PlatformLocalTime(DateTime* date);

// --- thread_priority_posix.cpp. Any thread.
// Lowers the calling thread's scheduling priority to the lowest normal level (loader and file
// threads).
void PlatformLowerThreadPriority();
// Gives the calling thread the highest priority the process may take (time-critical work such
// as the sound thread's); it stays as it is when the system refuses.
void PlatformRaiseThreadPriority();

// --- virtual_memory_posix.cpp. Any thread.
// Reserves and commits `bytes` of read-write memory; nullptr on failure.
void* PlatformReserveMemory(std::size_t bytes);
void PlatformReleaseMemory(void* address, std::size_t bytes);

// --- system_info_posix.cpp.
int PlatformLogicalProcessorCount();
// "Linux" and the kernel release, e.g. "Linux 6.1.0-18-amd64", into `buffer` (terminated, cut
// to fit).
void PlatformOperatingSystemName(char* buffer, std::size_t bytes);
// The process's current directory in engine form ("\" separators, UTF-16) without a final
// separator (empty for the root). Returns its length in units, or -1 when it does not fit.
int PlatformCurrentDirectory(char16_t* buffer, int units);
// An engine path (UTF-16, "\" separators) in the platform's form (UTF-8, "/" separators).
// Returns the length in bytes, or -1 when it does not fit.
int PlatformPathFromEngine(const char16_t* enginePath, char* buffer, std::size_t bytes);
// Physical memory in bytes, and the part not in use; 0 when unknown. Any thread.
std::uint64_t PlatformPhysicalMemoryBytes();
std::uint64_t PlatformAvailableMemoryBytes();

// --- cpu_info_x86.cpp.
struct CpuInfo {
  bool hasCpuid = false;
  bool hasTimeStampCounter = false;
  bool hasMmx = false;
  bool hasSse = false;
  bool hasSse2 = false;
  char vendor[13] = {};  // 12 characters when known
  char brand[49] = {};   // empty when the processor reports none
};
CpuInfo PlatformCpuInfo();
// The processor's time-stamp counter, 0 where there is none.
std::uint64_t PlatformReadTimeStampCounter();

}  // namespace ViZav
