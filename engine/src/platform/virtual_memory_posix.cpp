// Virtual memory for the engine's heaps: anonymous private mappings.
#include <sys/mman.h>

#include "platform/platform.h"

namespace ViZav {

void* PlatformReserveMemory(std::size_t bytes) {
  void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return address == MAP_FAILED ? nullptr : address;
}

void PlatformReleaseMemory(void* address, std::size_t bytes) {
  if (address != nullptr) munmap(address, bytes);
}

}  // namespace ViZav
