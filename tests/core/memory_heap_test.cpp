// Tests of the TLSF heap on its own: mixed workloads with content checks and structure walks,
// the split rule, chunks fetched by growing and given back, the reallocation paths, clean
// failures, the exact dump line of a tag, and the stops for damaged tags. Each test uses a heap
// of its own over real virtual memory, counting what it fetches and gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ViZav/Log.h"
#include "core/tlsf_heap.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace {

using ViZav::MemoryTag;
using ViZav::MemoryTagOfUser;
using ViZav::TlsfHeap;

// Real virtual memory, with counts of what the heap asked for and gave back.
struct CountingPlatform {
  int fetches = 0;
  int givenBack = 0;
  std::size_t lastFetchBytes = 0;
  std::size_t bytesHeld = 0;
  bool refuse = false;
  bool dirty = false;  // hand out memory full of old bytes, as a reused region may be

  static void* Fetch(std::size_t bytes, std::size_t* obtained, void* context) {
    auto* self = static_cast<CountingPlatform*>(context);
    if (self->refuse) return nullptr;
    void* address = ViZav::PlatformReserveMemory(bytes);
    if (address == nullptr) return nullptr;
    if (self->dirty) std::memset(address, 0x5C, bytes);
    ++self->fetches;
    self->lastFetchBytes = bytes;
    self->bytesHeld += bytes;
    *obtained = bytes;
    return address;
  }
  static void GiveBack(void* address, std::size_t bytes, void* context) {
    auto* self = static_cast<CountingPlatform*>(context);
    ++self->givenBack;
    self->bytesHeld -= bytes;
    ViZav::PlatformReleaseMemory(address, bytes);
  }
  ViZav::HeapPlatform Table() { return ViZav::HeapPlatform{&Fetch, &GiveBack, this}; }
};

// A heap set up over a counting platform and shut down at the end of the test.
class HeapFixture {
 public:
  explicit HeapFixture(std::uint32_t growSize, std::uint32_t alignment = 16) {
    heap.Setup(growSize, alignment, platform.Table());
  }
  ~HeapFixture() { heap.Shutdown(); }
  CountingPlatform platform;
  TlsfHeap heap;
};

// The byte a block holds at `offset` when filled for `key`.
std::uint8_t PatternByte(std::uint32_t key, std::size_t offset) {
  return static_cast<std::uint8_t>((key * 2654435761u + offset * 40503u) >> 11);
}

void Fill(void* memory, std::size_t size, std::uint32_t key) {
  auto* bytes = static_cast<std::uint8_t*>(memory);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = PatternByte(key, i);
}

// Index of the first byte that differs from the pattern, or -1.
long long FirstMismatch(const void* memory, std::size_t size, std::uint32_t key) {
  const auto* bytes = static_cast<const std::uint8_t*>(memory);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != PatternByte(key, i)) return static_cast<long long>(i);
  }
  return -1;
}

struct LiveBlock {
  void* memory;
  std::size_t size;
  std::size_t alignment;
  std::uint32_t key;
};

std::size_t DrawSize(std::mt19937& random) {
  // Mostly small blocks, some medium, a few of several megabytes.
  int bucket = static_cast<int>(random() % 100);
  auto between = [&](std::size_t low, std::size_t high) {
    return low + random() % (high - low + 1);
  };
  if (bucket < 50) return between(8, 256);
  if (bucket < 80) return between(257, 8192);
  if (bucket < 98) return between(8193, 262144);
  return between(262145, 5u << 20);
}

TEST(TlsfHeapTest, MixedWorkloadKeepsContentsAndStructure) {
  HeapFixture f(0x400000);
  std::mt19937 random(20240611u);
  const std::size_t kAlignments[] = {16, 16, 16, 32, 64, 256, 4096};
  std::vector<LiveBlock> live;
  std::uint32_t nextKey = 1;

  auto allocateSome = [&](int count) {
    for (int i = 0; i < count; ++i) {
      std::size_t size = DrawSize(random);
      std::size_t alignment = kAlignments[random() % std::size(kAlignments)];
      void* memory = f.heap.Allocate(size, alignment, "mixed.cpp", i);
      ASSERT_NE(memory, nullptr) << "size " << size << " alignment " << alignment;
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(memory) % alignment, 0u);
      Fill(memory, size, nextKey);
      live.push_back({memory, size, alignment, nextKey++});
    }
  };
  auto verifyAll = [&] {
    for (const LiveBlock& block : live) {
      ASSERT_EQ(FirstMismatch(block.memory, block.size, block.key), -1) << "size " << block.size;
    }
  };
  auto releaseRandomly = [&](std::size_t count) {
    std::shuffle(live.begin(), live.end(), random);
    for (std::size_t i = 0; i < count && !live.empty(); ++i) {
      LiveBlock block = live.back();
      live.pop_back();
      ASSERT_EQ(FirstMismatch(block.memory, block.size, block.key), -1);
      std::uint32_t userSize = 0;
      ASSERT_TRUE(f.heap.Release(block.memory, u"FreeMemory", &userSize));
      ASSERT_EQ(userSize, block.size);
    }
  };

  allocateSome(400);
  f.heap.Check();
  verifyAll();

  releaseRandomly(200);
  f.heap.Check();
  verifyAll();

  // Reallocate default-aligned blocks to random sizes; the common prefix must survive.
  for (LiveBlock& block : live) {
    if (block.alignment != 16 || random() % 3 != 0) continue;
    std::size_t size = DrawSize(random);
    void* result = nullptr;
    std::uint32_t oldSize = 0, newSize = 0;
    ASSERT_TRUE(f.heap.Reallocate(block.memory, size, "realloc.cpp", 7, u"ReallocMemory",
                                  &result, &oldSize, &newSize));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(oldSize, block.size);
    EXPECT_EQ(newSize, size);
    ASSERT_EQ(FirstMismatch(result, std::min(size, block.size), block.key), -1);
    Fill(result, size, nextKey);
    block = {result, size, 16, nextKey++};
  }
  f.heap.Check();
  verifyAll();

  allocateSome(300);
  f.heap.Check();
  verifyAll();

  releaseRandomly(live.size());
  f.heap.Check();
  EXPECT_EQ(f.heap.UsedCount(), 0);
  EXPECT_EQ(f.heap.ChunkCount(), 0);
  EXPECT_EQ(f.heap.TagCount(), 0);
  EXPECT_EQ(f.heap.FreeBytes(), 0u);
  EXPECT_EQ(f.platform.fetches, f.platform.givenBack);
  EXPECT_EQ(f.platform.bytesHeld, 0u);
}

// The rest of a block is split off as a free block only when it has at least 144 bytes.
TEST(TlsfHeapTest, SplitsOnlyRemaindersOfAtLeast144Bytes) {
  struct Case {
    std::uint32_t growSize;
    std::size_t request;
    std::size_t alignment;
    std::uint32_t blockSize;
    int tags;
  };
  const Case kCases[] = {
      {0, 16, 16, 160, 1},     // chunk holds exactly the block
      {0, 1, 16, 160, 1},      // rounded up to the alignment
      {0, 17, 16, 176, 1},
      {128, 16, 16, 288, 1},   // 128 bytes left over stay with the block
      {144, 16, 16, 160, 2},   // 144 bytes become a free block
      {160, 16, 16, 160, 2},
      {0, 16, 64, 256, 1},     // room for the alignment padding; size rounded to 64
      {0, 4000, 16, 4144, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("grow " + std::to_string(c.growSize) + " request " + std::to_string(c.request) +
                 " alignment " + std::to_string(c.alignment));
    HeapFixture f(c.growSize);
    void* memory = f.heap.Allocate(c.request, c.alignment, "split.cpp", 1);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % c.alignment, 0u);
    EXPECT_EQ(MemoryTagOfUser(memory)->size, c.blockSize);
    EXPECT_EQ(f.heap.TagCount(), c.tags);
    f.heap.Check();
    std::memset(memory, 0x5C, c.request);
    std::uint32_t userSize = 0;
    ASSERT_TRUE(f.heap.Release(memory, u"FreeMemory", &userSize));
    EXPECT_EQ(f.heap.ChunkCount(), 0);
  }
}

// Platform memory may hold old bytes. Every byte from the end of the data to the end of the
// block (the padding to the alignment, a rest kept because it is too small to split off, the
// rear guard) is written as a guard byte.
TEST(TlsfHeapTest, GuardBytesCoverPaddingAndKeptRestOnDirtyMemory) {
  for (std::uint32_t grow : {0u, 128u}) {  // 128: the block keeps a rest of 128 bytes
    for (std::size_t size = 1; size <= 48; ++size) {
      SCOPED_TRACE("grow " + std::to_string(grow) + " size " + std::to_string(size));
      HeapFixture f(grow);
      f.platform.dirty = true;
      auto* memory = static_cast<std::uint8_t*>(f.heap.Allocate(size, 0, "dirty.cpp", 1));
      ASSERT_NE(memory, nullptr);
      const MemoryTag* tag = MemoryTagOfUser(memory);
      std::size_t rounded = (size + 15) / 16 * 16;
      ASSERT_EQ(tag->size, ViZav::kTagAreaBytes + rounded + 16 + grow);
      const auto* end = reinterpret_cast<const std::uint8_t*>(tag) + tag->size;
      for (const std::uint8_t* at = memory + size; at < end; ++at) {
        ASSERT_EQ(*at, ViZav::kMemoryGuardByte) << "offset " << (at - memory);
      }
      std::memset(memory, 0x11, size);
      f.heap.Check();
      std::uint32_t userSize = 0;
      ASSERT_TRUE(f.heap.Release(memory, u"FreeMemory", &userSize));
    }
  }
}

// Damage to any byte between the end of the data and the end of the block (padding, the kept
// rest, the rear guard) is found, by Check and by the release.
TEST(TlsfHeapDeathTest, DamageAnywhereAfterTheDataIsFound) {
  // Data of 20 bytes: padding to 32, the 16 bytes that would be the rear guard of a block
  // without a rest, 112 more bytes of the kept rest, then the block's 16-byte rear guard.
  const std::size_t kOffsets[] = {20, 31, 40, 100, 159, 175};
  for (std::size_t offset : kOffsets) {
    SCOPED_TRACE(offset);
    for (bool release : {false, true}) {
      EXPECT_EXIT(
          {
            HeapFixture f(128);
            auto* memory = static_cast<std::uint8_t*>(f.heap.Allocate(20, 0, "rest.cpp", 9));
            if (memory == nullptr || MemoryTagOfUser(memory)->size != 304) std::_Exit(3);
            memory[offset] = 0x55;
            if (release) {
              std::uint32_t userSize = 0;
              f.heap.Release(memory, u"FreeMemory", &userSize);
            } else {
              f.heap.Check();
            }
            std::_Exit(0);
          },
          ::testing::ExitedWithCode(255),
          release ? "FreeMemory Error : デバッグ領域の破壊を確認しました.*file:rest.cpp "
                  : "HeapErrorCheck Error : デバッグ領域の破壊を確認しました.*file:rest.cpp ");
    }
  }
}

// The neighbour flags of every tag (a block before, a block after, the block before is free)
// match the address-order links after allocations, splits and merges in random order.
TEST(TlsfHeapTest, NeighbourFlagsFollowTheLinksThroughSplitsAndMerges) {
  HeapFixture f(0x10000);
  std::mt19937 random(777u);
  std::vector<void*> live;
  std::uint32_t userSize = 0;
  for (int round = 0; round < 2000; ++round) {
    if (live.empty() || random() % 5 < 3) {
      void* memory = f.heap.Allocate(1 + random() % 3000, 0, "flags.cpp", round);
      ASSERT_NE(memory, nullptr);
      live.push_back(memory);
    } else {
      std::size_t index = random() % live.size();
      ASSERT_TRUE(f.heap.Release(live[index], u"FreeMemory", &userSize));
      live[index] = live.back();
      live.pop_back();
    }
  }
  ASSERT_FALSE(live.empty());
  int walked = 0;
  for (void* memory : live) {
    const MemoryTag* tag = MemoryTagOfUser(memory);
    while (tag->prev != nullptr) tag = tag->prev;
    for (; tag != nullptr; tag = tag->next) {
      bool prevFree = tag->prev != nullptr && (tag->prev->flags & ViZav::kTagInUse) == 0;
      ASSERT_EQ((tag->flags & ViZav::kTagHasPrev) != 0, tag->prev != nullptr);
      ASSERT_EQ((tag->flags & ViZav::kTagHasNext) != 0, tag->next != nullptr);
      ASSERT_EQ((tag->flags & ViZav::kTagPrevFree) != 0, prevFree);
      if (tag->next != nullptr) {
        ASSERT_EQ(tag->next->prev, tag);
      }
      ++walked;
    }
  }
  EXPECT_GT(walked, static_cast<int>(live.size()));
  f.heap.Check();
  for (void* memory : live) ASSERT_TRUE(f.heap.Release(memory, u"FreeMemory", &userSize));
}

TEST(TlsfHeapTest, ChunkObtainedByGrowingIsReturnedWhenEmptyAndFetchedAgain) {
  const std::uint32_t kGrow = 0x10000;
  HeapFixture f(kGrow);
  std::uint32_t userSize = 0;

  void* first = f.heap.Allocate(100, 0, "chunk.cpp", 1);
  void* second = f.heap.Allocate(200, 0, "chunk.cpp", 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(f.platform.fetches, 1);
  EXPECT_GE(f.platform.lastFetchBytes, 100u + kGrow);

  // A block too big for the rest of the chunk makes a second chunk; emptying it returns only it.
  void* big = f.heap.Allocate(kGrow * 2, 0, "chunk.cpp", 3);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(f.platform.fetches, 2);
  EXPECT_EQ(f.heap.ChunkCount(), 2);
  ASSERT_TRUE(f.heap.Release(big, u"FreeMemory", &userSize));
  EXPECT_EQ(f.platform.givenBack, 1);
  EXPECT_EQ(f.heap.ChunkCount(), 1);

  ASSERT_TRUE(f.heap.Release(first, u"FreeMemory", &userSize));
  EXPECT_EQ(f.platform.givenBack, 1);
  ASSERT_TRUE(f.heap.Release(second, u"FreeMemory", &userSize));
  EXPECT_EQ(f.platform.givenBack, 2);
  EXPECT_EQ(f.heap.ChunkCount(), 0);
  EXPECT_FALSE(f.heap.Owns(first));

  void* again = f.heap.Allocate(100, 0, "chunk.cpp", 4);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(f.platform.fetches, 3);
  f.heap.Check();
  ASSERT_TRUE(f.heap.Release(again, u"FreeMemory", &userSize));
  EXPECT_EQ(f.platform.bytesHeld, 0u);
}

TEST(TlsfHeapTest, RequestsOutOfRangeFailWithoutFetching) {
  struct Case {
    std::size_t size;
    std::size_t alignment;
  };
  const Case kCases[] = {
      {0, 16},
      {SIZE_MAX, 16},
      {SIZE_MAX - 15, 16},
      {0xFFFFFFFFu, 16},
      {0x80000000u, 16},
      {ViZav::kMaxBlockBytes, 16},
      {std::size_t{1} << 40, 16},
      {64, 24},                    // not a power of two
      {64, std::size_t{1} << 20},  // beyond the largest alignment
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " alignment " + std::to_string(c.alignment));
    HeapFixture f(0x400000);
    EXPECT_EQ(f.heap.Allocate(c.size, c.alignment, "range.cpp", 1), nullptr);
    EXPECT_EQ(f.platform.fetches, 0);
    f.heap.Check();
  }
}

TEST(TlsfHeapTest, FailedFetchFailsTheAllocationAndIsLogged) {
  kumipaz_test::ScopedTempDir temp;
  ViZav::SetLogOutputFlag(1);
  {
    HeapFixture f(0x400000);
    f.platform.refuse = true;
    EXPECT_EQ(f.heap.Allocate(64, 0, "fetch.cpp", 1), nullptr);
    f.platform.refuse = false;
    void* memory = f.heap.Allocate(64, 0, "fetch.cpp", 2);
    EXPECT_NE(memory, nullptr);
    std::uint32_t userSize = 0;
    EXPECT_TRUE(f.heap.Release(memory, u"FreeMemory", &userSize));
  }
  ViZav::SetLogOutputFlag(0);
  std::string log = kumipaz_test::ReadFileBytes(temp.path() / "Log.txt");
  std::u16string text(log.size() / 2, u'\0');
  std::memcpy(text.data(), log.data(), text.size() * 2);
  EXPECT_NE(text.find(u"ヒープ用メモリの確保に失敗しました\r\n"), std::u16string::npos);
}

TEST(TlsfHeapTest, PointersOutsideTheHeapAreNotClaimed) {
  HeapFixture f(0x400000);
  void* memory = f.heap.Allocate(64, 0, "owner.cpp", 1);
  ASSERT_NE(memory, nullptr);
  int local = 0;
  std::vector<char> outside(64);
  std::uint32_t userSize = 0;
  void* result = &local;
  std::uint32_t oldSize = 0, newSize = 0;
  EXPECT_FALSE(f.heap.Release(&local, u"FreeMemory", &userSize));
  EXPECT_FALSE(f.heap.Release(outside.data(), u"FreeMemory", &userSize));
  EXPECT_FALSE(f.heap.Reallocate(outside.data(), 10, "x", 1, u"ReallocMemory", &result,
                                 &oldSize, &newSize));
  EXPECT_EQ(f.heap.UsedCount(), 1);
  EXPECT_TRUE(f.heap.Release(memory, u"FreeMemory", &userSize));
}

// Layout: blocks A, B and C side by side at the start of a fresh chunk, then the free rest.
// A is resized; B is freed first in some cases.
TEST(TlsfHeapTest, ReallocationResizesInPlaceWhenItCanAndMovesOtherwise) {
  struct Case {
    const char* name;
    std::size_t sizeA;
    bool freeB;
    std::size_t newSize;
    bool samePlace;
  };
  const Case kCases[] = {
      {"same size re-labels", 64, false, 64, true},
      {"shrink splits the rest off", 1000, false, 16, true},
      {"grow within the rounding", 20, false, 30, true},
      {"grow into the free follower", 64, true, 200, true},
      {"grow past the used follower", 64, false, 200, false},
      {"grow past the free follower", 64, true, 5000, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HeapFixture f(0x400000);
    void* a = f.heap.Allocate(c.sizeA, 0, "first.cpp", 10);
    void* b = f.heap.Allocate(64, 0, "second.cpp", 20);
    void* cBlock = f.heap.Allocate(64, 0, "third.cpp", 30);
    ASSERT_TRUE(a && b && cBlock);
    Fill(a, c.sizeA, 1);
    Fill(cBlock, 64, 3);
    std::uint32_t userSize = 0;
    if (c.freeB) {
      ASSERT_TRUE(f.heap.Release(b, u"FreeMemory", &userSize));
    }
    std::uint16_t oldId = MemoryTagOfUser(a)->id;

    void* result = nullptr;
    std::uint32_t oldSize = 0, newSize = 0;
    ASSERT_TRUE(f.heap.Reallocate(a, c.newSize, "resize.cpp", 99, u"ReallocMemory", &result,
                                  &oldSize, &newSize));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result == a, c.samePlace);
    EXPECT_EQ(oldSize, c.sizeA);
    EXPECT_EQ(newSize, c.newSize);
    EXPECT_EQ(FirstMismatch(result, std::min(c.sizeA, c.newSize), 1), -1);
    EXPECT_EQ(FirstMismatch(cBlock, 64, 3), -1);
    const MemoryTag* tag = MemoryTagOfUser(result);
    EXPECT_STREQ(tag->name, "resize.cpp");
    EXPECT_EQ(tag->line, 99);
    EXPECT_NE(tag->id, oldId);
    EXPECT_EQ(tag->userSize, c.newSize);
    // The whole new size is usable: writing all of it leaves the guards intact.
    std::memset(result, 0x11, c.newSize);
    f.heap.Check();

    ASSERT_TRUE(f.heap.Release(result, u"FreeMemory", &userSize));
    if (!c.freeB) {
      ASSERT_TRUE(f.heap.Release(b, u"FreeMemory", &userSize));
    }
    ASSERT_TRUE(f.heap.Release(cBlock, u"FreeMemory", &userSize));
    EXPECT_EQ(f.heap.ChunkCount(), 0);
  }
}

TEST(TlsfHeapTest, ReallocationFailureLeavesTheBlockUnchanged) {
  HeapFixture f(0x400000);
  void* memory = f.heap.Allocate(300, 0, "keep.cpp", 5);
  ASSERT_NE(memory, nullptr);
  Fill(memory, 300, 9);
  for (std::size_t size : {std::size_t{0}, SIZE_MAX, std::size_t{0x80000000u}}) {
    void* result = memory;
    std::uint32_t oldSize = 0, newSize = 0;
    ASSERT_TRUE(f.heap.Reallocate(memory, size, "keep.cpp", 6, u"ReallocMemory", &result,
                                  &oldSize, &newSize));
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(newSize, 300u);
  }
  EXPECT_EQ(FirstMismatch(memory, 300, 9), -1);
  EXPECT_EQ(MemoryTagOfUser(memory)->line, 5);
  f.heap.Check();
  std::uint32_t userSize = 0;
  ASSERT_TRUE(f.heap.Release(memory, u"FreeMemory", &userSize));
}

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(TlsfHeapTest, DumpLineOfATagIsExact) {
  struct Case {
    const char* unit;
    int line;
    std::size_t size;
    const char* expectedHead;  // up to the address
    const char* expectedData;
  };
  const Case kCases[] = {
      {"/work/main/engine/src/core/abcdefgh.cpp", 70000, 20,
       "\tsize:       176(     0.172kb)  user size:        20(     0.020kb)  time:01234  "
       "file:core/abcdefgh.cpp           line:70000   ID:0      addr:",
       "  data:[00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f]"},
      {nullptr, 12, 3,
       "\tsize:       160(     0.156kb)  user size:         3(     0.003kb)  time:01234  "
       "file:NoName                      line:12      ID:0      addr:",
       "  data:[00 01 02]"},
      {"short.c", -5, 5000,
       "\tsize:      5152(     5.031kb)  user size:      5000(     4.883kb)  time:01234  "
       "file:short.c                     line:0       ID:0      addr:",
       "  data:[00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f]"},
      {"eighteen_chars.cpp", 65535, 16,
       "\tsize:       160(     0.156kb)  user size:        16(     0.016kb)  time:01234  "
       "file:ighteen_chars.cpp           line:65535   ID:0      addr:",
       "  data:[00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expectedHead);
    HeapFixture f(0x400000);
    f.heap.SetCurrentTime(1234);
    auto* memory = static_cast<std::uint8_t*>(f.heap.Allocate(c.size, 0, c.unit, c.line));
    ASSERT_NE(memory, nullptr);
    for (std::size_t i = 0; i < c.size; ++i) memory[i] = static_cast<std::uint8_t>(i);
    char address[16];
    std::snprintf(address, sizeof address, "%08x",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(memory)));
    std::u16string expected = Widen(std::string(c.expectedHead) + address + c.expectedData);

    char16_t line[ViZav::kTagLineUnits];
    ViZav::FormatMemoryTagLine(MemoryTagOfUser(memory), line, ViZav::kTagLineUnits);
    EXPECT_EQ(std::u16string(line), expected);
    std::uint32_t userSize = 0;
    ASSERT_TRUE(f.heap.Release(memory, u"FreeMemory", &userSize));
  }
}

TEST(TlsfHeapTest, IdsCountUpPerAllocation) {
  HeapFixture f(0x400000);
  void* blocks[3];
  for (int i = 0; i < 3; ++i) blocks[i] = f.heap.Allocate(32, 0, "ids.cpp", i);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MemoryTagOfUser(blocks[i])->id, i);
  std::uint32_t userSize = 0;
  for (void* block : blocks) ASSERT_TRUE(f.heap.Release(block, u"FreeMemory", &userSize));
}

// Damage Check must find, each with its message. The middle of three blocks is damaged.
TEST(TlsfHeapDeathTest, CheckStopsOnDamagedTags) {
  struct Case {
    const char* name;
    void (*damage)(MemoryTag* tag);
    const char* message;
  };
  const Case kCases[] = {
      {"magic", [](MemoryTag* tag) { tag->magic = 0; },
       "HeapErrorCheck Error : メモリタグの MagicID が不正です"},
      {"size", [](MemoryTag* tag) { tag->size += 16; },
       "HeapErrorCheck Error : メモリタグのサイズか前後のつながりが不正です"},
      {"neighbour flag", [](MemoryTag* tag) { tag->flags ^= ViZav::kTagPrevFree; },
       "HeapErrorCheck Error : メモリタグのサイズか前後のつながりが不正です"},
      {"owner", [](MemoryTag* tag) { tag->heap = nullptr; },
       "HeapErrorCheck Error : メモリタグの所属情報が不正です"},
      {"front guard", [](MemoryTag* tag) { tag->frontGuard[3] = 0; },
       "HeapErrorCheck Error : デバッグ領域の破壊を確認しました"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          HeapFixture f(0x400000);
          f.heap.Allocate(64, 0, "a.cpp", 1);
          void* middle = f.heap.Allocate(64, 0, "b.cpp", 2);
          f.heap.Allocate(64, 0, "c.cpp", 3);
          c.damage(MemoryTagOfUser(middle));
          f.heap.Check();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(255), c.message);
  }
}

// A free block filed in a class whose promise its size does not keep stops the allocation.
TEST(TlsfHeapDeathTest, BlockSmallerThanItsClassStopsTheAllocation) {
  EXPECT_EXIT(
      {
        HeapFixture f(0x400000);
        void* big = f.heap.Allocate(1000, 0, "big.cpp", 1);
        f.heap.Allocate(64, 0, "keep.cpp", 2);
        std::uint32_t userSize = 0;
        MemoryTag* tag = MemoryTagOfUser(big);
        f.heap.Release(big, u"FreeMemory", &userSize);
        tag->size = 160;  // filed for about 1150 bytes
        f.heap.Allocate(200, 0, "next.cpp", 3);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(255), "TLSF カテゴリ構造エラー 2  MemTag->Size 160");
}

}  // namespace
