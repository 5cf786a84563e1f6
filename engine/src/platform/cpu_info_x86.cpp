// Processor identification through cpuid, and the time-stamp counter.
#include "platform/platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include <cstring>

namespace ViZav {

CpuInfo PlatformCpuInfo() {
  CpuInfo info;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 0 gives the highest standard leaf in a and the vendor text in b, d, c (in that order).
  // When cpuid is unavailable, the default CpuInfo is returned with hasCpuid unset.
  if (__get_cpuid(0, &a, &b, &c, &d) == 0) return info;
  info.hasCpuid = true;
  std::memcpy(info.vendor + 0, &b, 4);
  std::memcpy(info.vendor + 4, &d, 4);
  std::memcpy(info.vendor + 8, &c, 4);
  // Leaf 1 is read only when leaf 0 reports that it exists. Its d register holds the feature flags
  // tested below.
  if (a >= 1 && __get_cpuid(1, &a, &b, &c, &d) != 0) {
    info.hasTimeStampCounter = (d & (1u << 4)) != 0;
    info.hasMmx = (d & (1u << 23)) != 0;
    info.hasSse = (d & (1u << 25)) != 0;
    info.hasSse2 = (d & (1u << 26)) != 0;
  }
  unsigned highest = __get_cpuid_max(0x80000000u, nullptr);
  if (highest >= 0x80000004u) {
    // Three leaves of 16 bytes each make 48 characters, plus one zero so the strlen below always
    // stops.
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
      std::memcpy(brand + leaf * 16 + 0, &a, 4);
      std::memcpy(brand + leaf * 16 + 4, &b, 4);
      std::memcpy(brand + leaf * 16 + 8, &c, 4);
      std::memcpy(brand + leaf * 16 + 12, &d, 4);
    }
    // The brand is padded with spaces, at the front on some processors, at the end on others.
    const char* start = brand;
    while (*start == ' ') ++start;
    std::size_t length = std::strlen(start);
    while (length > 0 && start[length - 1] == ' ') --length;
    std::memcpy(info.brand, start, length);
    info.brand[length] = '\0';
  }
#endif
  return info;
}

std::uint64_t PlatformReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  // Non-x86 builds return 0 here, as they return a default CpuInfo above.
  return __rdtsc();
#else
  return 0;
#endif
}

}  // namespace ViZav
