// Virtual memory for the engine's heaps: anonymous private mappings. The last few regions given
// back (at most kKeptRegions, each at most kKeptRegionLimit bytes) stay mapped and are handed out
// again to a later request that fits, best fit first and never less than half used (the rest is
// unmapped): a heap that gives back an emptied chunk and fetches another at once, as loading and
// freeing a large picture again and again does, then neither maps fresh memory nor takes a page
// fault for every page of it again. Depends on POSIX (mmap, munmap, sysconf).
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>

#include "platform/platform.h"

namespace ViZav {
namespace {

constexpr std::size_t kKeptRegionLimit = std::size_t{256} << 20;
constexpr int kKeptRegions = 4;

struct Region {
  void* address;
  std::size_t bytes;
};

struct KeptRegions {
  std::mutex mutex;
  Region regions[kKeptRegions] = {};
  int next = 0;  // the slot the next region given back takes (round-robin)
};

KeptRegions& Kept() {
  static KeptRegions kept;
  return kept;
}

std::size_t RoundToPages(std::size_t bytes) {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

void* PlatformReserveMemory(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  const std::size_t wanted = RoundToPages(bytes);
  {
    KeptRegions& kept = Kept();
    std::lock_guard<std::mutex> hold(kept.mutex);
    int best = -1;
    for (int i = 0; i < kKeptRegions; ++i) {
      const Region& r = kept.regions[i];
      if (r.address == nullptr || r.bytes < wanted || r.bytes / 2 > wanted) continue;
      if (best < 0 || r.bytes < kept.regions[best].bytes) best = i;
    }
    if (best >= 0) {
      Region r = kept.regions[best];
      kept.regions[best] = Region{};
      if (r.bytes > wanted) munmap(static_cast<char*>(r.address) + wanted, r.bytes - wanted);
      return r.address;
    }
  }
  void* address = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return address == MAP_FAILED ? nullptr : address;
}

void PlatformReleaseMemory(void* address, std::size_t bytes) {
  if (address == nullptr || bytes == 0) return;
  Region unmap{address, RoundToPages(bytes)};
  if (unmap.bytes <= kKeptRegionLimit) {
    // Kept in place of the oldest region kept, which goes.
    KeptRegions& kept = Kept();
    std::lock_guard<std::mutex> hold(kept.mutex);
    int slot = -1;
    for (int i = 0; i < kKeptRegions && slot < 0; ++i) {
      if (kept.regions[i].address == nullptr) slot = i;
    }
    if (slot < 0) {
      slot = kept.next;
      kept.next = (kept.next + 1) % kKeptRegions;
    }
    const Region evicted = kept.regions[slot];
    kept.regions[slot] = unmap;
    unmap = evicted;
  }
  if (unmap.address != nullptr) munmap(unmap.address, unmap.bytes);
}

}  // namespace ViZav
