// Allocation benchmark: one mixed workload (sizes from 8 bytes to 1 MB, mostly small, blocks
// released in random order) replayed through the tracked allocator and through the C library's
// malloc/free, from the same fixed seed. Reports, for both, the mean time of one release plus
// one allocation (over a whole replay) and the worst single such pair (each pair timed on its
// own with the monotonic clock).
// Depends on the engine's tracked allocator and Google Benchmark.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "ViZav/Memory.h"

namespace {

constexpr int kSlots = 4096;         // blocks alive at a time
constexpr int kSteps = 200000;       // timed release + allocation pairs per pass
constexpr unsigned kSeed = 0x5EED1234u;

struct Workload {
  std::vector<std::uint32_t> fillSizes;  // the first block of every slot
  std::vector<std::uint32_t> slots;      // per step: the slot whose block is replaced
  std::vector<std::uint32_t> sizes;      // per step: the new block's size
};

// Mostly small blocks: 70% up to 128 bytes, 20% up to 4 KB, 8% up to 64 KB, 2% up to 1 MB,
// each drawn log-uniformly within its band.
std::uint32_t DrawSize(std::mt19937& random) {
  auto logUniform = [&](double low, double high) {
    std::uniform_real_distribution<double> exponent(std::log2(low), std::log2(high));
    return static_cast<std::uint32_t>(std::exp2(exponent(random)));
  };
  unsigned band = random() % 100;
  if (band < 70) return logUniform(8, 128);
  if (band < 90) return logUniform(128, 4096);
  if (band < 98) return logUniform(4096, 65536);
  return logUniform(65536, 1 << 20);
}

const Workload& TheWorkload() {
  static const Workload workload = [] {
    Workload w;
    std::mt19937 random(kSeed);
    for (int i = 0; i < kSlots; ++i) w.fillSizes.push_back(DrawSize(random));
    for (int i = 0; i < kSteps; ++i) {
      w.slots.push_back(random() % kSlots);
      w.sizes.push_back(DrawSize(random));
    }
    return w;
  }();
  return workload;
}

struct TrackedAllocator {
  static void* Allocate(std::size_t size) { return ViZav::AllocMemory(size, __FILE__, __LINE__); }
  static void Release(void* memory) { ViZav::FreeMemory(memory); }
};

struct SystemAllocator {
  static void* Allocate(std::size_t size) { return std::malloc(size); }
  static void Release(void* memory) { std::free(memory); }
};

std::int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Involuntary context switches of the calling thread so far.
long PreemptionCount() {
  rusage usage;
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

// One replay of the steps, timed as a whole: nanoseconds per pair.
template <typename Allocator>
double MeanPass(const Workload& w, std::vector<void*>& live) {
  std::int64_t start = NowNs();
  for (int i = 0; i < kSteps; ++i) {
    std::uint32_t slot = w.slots[i];
    Allocator::Release(live[slot]);
    void* memory = Allocator::Allocate(w.sizes[i]);
    static_cast<char*>(memory)[0] = 1;
    live[slot] = memory;
  }
  double mean = static_cast<double>(NowNs() - start) / kSteps;
  benchmark::DoNotOptimize(live.data());
  return mean;
}

// One replay with every pair timed on its own; the pair times go into `pairNs`. A pair during
// which the thread was switched out measures the machine's load, not the allocator, and is
// left out.
template <typename Allocator>
void PairPass(const Workload& w, std::vector<void*>& live, std::vector<std::int64_t>& pairNs) {
  for (int i = 0; i < kSteps; ++i) {
    std::uint32_t slot = w.slots[i];
    long switches = PreemptionCount();
    std::int64_t start = NowNs();
    Allocator::Release(live[slot]);
    void* memory = Allocator::Allocate(w.sizes[i]);
    static_cast<char*>(memory)[0] = 1;
    std::int64_t elapsed = NowNs() - start;
    live[slot] = memory;
    if (PreemptionCount() == switches) pairNs.push_back(elapsed);
  }
  benchmark::DoNotOptimize(live.data());
}

// The slots are filled once, untimed; every iteration then replays the steps twice (once for
// the mean, once pair by pair), so both allocators run in their steady state with the same
// live set. The mean reported is the least-disturbed replay's; the worst pair and the 99.9th
// percentile are taken over all timed pairs.
template <typename Allocator>
void BM_MixedWorkload(benchmark::State& state) {
  const Workload& w = TheWorkload();
  std::vector<void*> live(kSlots, nullptr);
  for (int i = 0; i < kSlots; ++i) {
    live[i] = Allocator::Allocate(w.fillSizes[i]);
    static_cast<char*>(live[i])[0] = 1;
  }
  double bestMean = 1e300;
  std::vector<std::int64_t> pairNs;
  pairNs.reserve(static_cast<std::size_t>(kSteps) * 8);
  for (auto _ : state) {
    bestMean = std::min(bestMean, MeanPass<Allocator>(w, live));
    PairPass<Allocator>(w, live, pairNs);
  }
  for (void* memory : live) Allocator::Release(memory);
  std::sort(pairNs.begin(), pairNs.end());
  state.counters["mean_ns_per_pair"] = bestMean;
  state.counters["p999_ns_pair"] =
      static_cast<double>(pairNs[pairNs.size() * 999 / 1000]);
  state.counters["worst_ns_pair"] = static_cast<double>(pairNs.back());
}

BENCHMARK_TEMPLATE(BM_MixedWorkload, TrackedAllocator)->Name("Mixed/AllocMemory")->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MixedWorkload, SystemAllocator)->Name("Mixed/malloc")->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
