// Facts about the machine and the process over POSIX: processors, kernel, memory, current folder.
#include <limits.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ViZav/CharCode.h"
#include "platform/platform.h"

namespace ViZav {

// The count of processors online now; when sysconf fails or reports none, 1 is returned, so a
// caller that sizes work by it always gets at least one.
int PlatformLogicalProcessorCount() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

void PlatformOperatingSystemName(char* buffer, std::size_t bytes) {
  utsname name{};
  if (uname(&name) != 0) {
    // When uname fails the name is plain "Linux"; either way snprintf cuts the text to `bytes`,
    // terminator included.
    std::snprintf(buffer, bytes, "Linux");
  } else {
    std::snprintf(buffer, bytes, "Linux %s", name.release);
  }
}

// Total pages times the page size; 0 when either value cannot be read.
std::uint64_t PlatformPhysicalMemoryBytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// As above, but with the pages the system reports as free right now.
std::uint64_t PlatformAvailableMemoryBytes() {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// Gives the folder in the engine's form: UTF-16 with backslashes and no trailing separator, so
// "/home/a/" becomes "\home\a". The return value is the units written, terminator excluded (7
// here); it is -1 when getcwd fails or `units` cannot hold the text and its terminator.
int PlatformCurrentDirectory(char16_t* buffer, int units) {
  char path[PATH_MAX];
  if (getcwd(path, sizeof path) == nullptr) return -1;
  std::size_t length = std::strlen(path);
  while (length > 0 && path[length - 1] == '/') path[--length] = '\0';
  for (std::size_t i = 0; i < length; ++i) {
    if (path[i] == '/') path[i] = '\\';
  }
  int needed = ConvertStringCharCode(path, kCodePageUtf8, nullptr, 0, kCodePageUtf16LE);
  // `needed` counts bytes, terminator included, so it is checked against `units` times two.
  if (needed <= 0 || units <= 0 || needed > units * static_cast<int>(sizeof(char16_t))) return -1;
  int written = ConvertStringCharCode(path, kCodePageUtf8, buffer, units * sizeof(char16_t),
                                      kCodePageUtf16LE);
  return written / static_cast<int>(sizeof(char16_t)) - 1;
}

// Turns an engine path from UTF-16 into UTF-8 and its backslashes into slashes. Returns the bytes
// written, terminator excluded; -1 when `bytes` is too small for the text and its terminator.
int PlatformPathFromEngine(const char16_t* enginePath, char* buffer, std::size_t bytes) {
  int needed = ConvertStringCharCode(enginePath, kCodePageUtf16LE, nullptr, 0, kCodePageUtf8);
  if (needed <= 0 || static_cast<std::size_t>(needed) > bytes) return -1;
  int written = ConvertStringCharCode(enginePath, kCodePageUtf16LE, buffer, bytes, kCodePageUtf8);
  for (int i = 0; i < written - 1; ++i) {
    if (buffer[i] == '\\') buffer[i] = '/';
  }
  return written - 1;
}

}  // namespace ViZav
