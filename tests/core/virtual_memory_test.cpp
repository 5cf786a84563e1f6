// The heaps' virtual memory: a region given back is kept mapped and handed out again to a
// request that fits without wasting more than half of it, and a region handed out again is
// whole and writable (trimmed to the request when it was larger).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

namespace {

using namespace ViZav;

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(VirtualMemory, RegionGivenBackIsReusedForARequestThatFits) {
  void* first = PlatformReserveMemory(8 * kMiB);
  ASSERT_NE(first, nullptr);
  std::memset(first, 0x5A, 8 * kMiB);
  PlatformReleaseMemory(first, 8 * kMiB);

  // 5 MiB fits in the kept 8 MiB without wasting half of it: the same place, trimmed.
  void* again = PlatformReserveMemory(5 * kMiB + 100);
  EXPECT_EQ(again, first);
  std::memset(again, 0xA5, 5 * kMiB + 100);
  PlatformReleaseMemory(again, 5 * kMiB + 100);
}

TEST(VirtualMemory, SmallRequestDoesNotCutALargeKeptRegion) {
  void* large = PlatformReserveMemory(32 * kMiB);
  ASSERT_NE(large, nullptr);
  PlatformReleaseMemory(large, 32 * kMiB);
  void* small = PlatformReserveMemory(4 * kMiB);
  ASSERT_NE(small, nullptr);
  EXPECT_NE(small, large) << "a 4 MiB request must not take the kept 32 MiB region";
  // The large region is still there for a large request.
  void* largeAgain = PlatformReserveMemory(32 * kMiB);
  EXPECT_EQ(largeAgain, large);
  std::memset(largeAgain, 1, 32 * kMiB);
  std::memset(small, 2, 4 * kMiB);
  PlatformReleaseMemory(small, 4 * kMiB);
  PlatformReleaseMemory(largeAgain, 32 * kMiB);
}

}  // namespace
