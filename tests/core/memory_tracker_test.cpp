// Tests of the tracked allocator: the choice of heap, failing sizes and the dump they write,
// live totals, reallocation through the tracker, the allocation dump in Log.txt, the per-frame
// time stamp, the tracker stop, and the stops for a double release, a broken guard and a wrong
// pointer (death tests: the process must end with exit code -1 and the message on stderr).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "ViZav/Time.h"
#include "core/tlsf_heap.h"
#include "temp_dir.h"

namespace {

using ViZav::AllocMemory;
using ViZav::FreeMemory;
using ViZav::ReallocMemory;

// Log.txt of the current directory as UTF-16 text.
std::u16string ReadLog(const kumipaz_test::ScopedTempDir& temp) {
  // Log.txt is read as raw bytes and rebuilt as UTF-16 below.
  std::string bytes = kumipaz_test::ReadFileBytes(temp.path() / "Log.txt");
  // One char16_t per two bytes, so an odd trailing byte is dropped; memcpy keeps the units in this
  // machine's byte order.
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

// Each char becomes one UTF-16 unit unchanged, which gives the right text only for ASCII, such as
// the labels and decimal numbers built in the dump test.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(MemoryTrackerTest, BlocksUpTo65536BytesComeFromTheSmallHeap) {
  struct Case {
    std::size_t size;
    int heap;
  };
  // The cases sit on both sides of the limit: 65536 is the largest size expected from heap 0 and
  // 65537 the smallest from heap 1; 1 << 20 is 1048576 bytes.
  const Case kCases[] = {{1, 0}, {4096, 0}, {65536, 0}, {65537, 1}, {1 << 20, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    void* memory = AllocMemory(c.size, __FILE__, __LINE__);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 16, 0u);
    EXPECT_EQ(ViZav::GetMemoryHeapIndex(memory), c.heap);
    // Writing every requested byte shows the whole size is usable, and the release that follows
    // must not report a broken guard.
    std::memset(memory, 0x3C, c.size);
    FreeMemory(memory);
  }
  int local = 0;
  // An address that no heap handed out, here a stack variable, gives -1.
  EXPECT_EQ(ViZav::GetMemoryHeapIndex(&local), -1);
}

TEST(MemoryTrackerTest, FailingSizesReturnNothingAfterWritingTheDump) {
  // Zero and three sizes too large to serve: SIZE_MAX, 4294967295 and 2^40 bytes.
  const std::size_t kSizes[] = {0, SIZE_MAX, 0xFFFFFFFFu, std::size_t{1} << 40};
  for (std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    // A fresh temporary directory for each size, so the Log.txt read below holds only the dump
    // written for that size.
    kumipaz_test::ScopedTempDir temp;
    // Logging is on only around the two failing calls and off again before the totals are checked.
    ViZav::SetLogOutputFlag(1);
    int blocks = ViZav::GetLiveBlockCount();
    std::int64_t bytes = ViZav::GetLiveByteTotal();
    EXPECT_EQ(AllocMemory(size, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(ViZav::AllocMemoryZeroed(size, __FILE__, __LINE__), nullptr);
    ViZav::SetLogOutputFlag(0);
    EXPECT_EQ(ViZav::GetLiveBlockCount(), blocks);
    EXPECT_EQ(ViZav::GetLiveByteTotal(), bytes);
    // Only the presence of the dump header is checked, not how many dumps the two failures wrote.
    EXPECT_NE(ReadLog(temp).find(u"Alloc memory dump\r\n"), std::u16string::npos);
  }
}

TEST(MemoryTrackerTest, LiveTotalsFollowAllocationReallocationAndRelease) {
  int blocks = ViZav::GetLiveBlockCount();
  std::int64_t bytes = ViZav::GetLiveByteTotal();
  void* small = AllocMemory(100, __FILE__, __LINE__);
  void* large = AllocMemory(70000, __FILE__, __LINE__);
  EXPECT_EQ(ViZav::GetLiveBlockCount(), blocks + 2);
  // The byte total counts requested sizes: 100 + 70000 = 70100.
  EXPECT_EQ(ViZav::GetLiveByteTotal(), bytes + 70100);
  small = ReallocMemory(small, 40, __FILE__, __LINE__);
  // Shrinking the small block from 100 to 40 lowers the total by 60, to 70040.
  EXPECT_EQ(ViZav::GetLiveByteTotal(), bytes + 70040);
  large = ReallocMemory(large, 200000, __FILE__, __LINE__);
  // 40 + 200000 = 200040; the block count stays at two because reallocation replaces a block
  // rather than adding one.
  EXPECT_EQ(ViZav::GetLiveByteTotal(), bytes + 200040);
  EXPECT_EQ(ViZav::GetLiveBlockCount(), blocks + 2);
  FreeMemory(small);
  FreeMemory(large);
  // Releasing null must leave both totals unchanged.
  FreeMemory(nullptr);
  EXPECT_EQ(ViZav::GetLiveBlockCount(), blocks);
  EXPECT_EQ(ViZav::GetLiveByteTotal(), bytes);
}

TEST(MemoryTrackerTest, ReallocationKeepsContentsAndItsHeap) {
  // A null pointer allocates.
  auto* memory = static_cast<std::uint8_t*>(ReallocMemory(nullptr, 1000, __FILE__, __LINE__));
  ASSERT_NE(memory, nullptr);
  // i * 7 wraps modulo 256, for example i = 40 gives 280, stored as 24.
  for (int i = 0; i < 1000; ++i) memory[i] = static_cast<std::uint8_t>(i * 7);

  // A failed reallocation leaves the block as it was.
  EXPECT_EQ(ReallocMemory(memory, SIZE_MAX, __FILE__, __LINE__), nullptr);
  // A zero size fails like SIZE_MAX, and both failures leave the 1000 bytes untouched.
  EXPECT_EQ(ReallocMemory(memory, 0, __FILE__, __LINE__), nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(memory[i], static_cast<std::uint8_t>(i * 7));

  // Growing past the small heap's limit keeps the block in its heap.
  memory = static_cast<std::uint8_t*>(ReallocMemory(memory, 100000, __FILE__, __LINE__));
  ASSERT_NE(memory, nullptr);
  // The block began in heap 0, and 100000 bytes, though above 65536, still report heap 0.
  EXPECT_EQ(ViZav::GetMemoryHeapIndex(memory), 0);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(memory[i], static_cast<std::uint8_t>(i * 7));
  std::memset(memory, 1, 100000);
  // The whole new size is written first, so CheckHeaps also sees whether the grown block's guard
  // survived.
  EXPECT_EQ(ViZav::CheckHeaps(), 0);
  FreeMemory(memory);
}

TEST(MemoryTrackerTest, ZeroedAllocationClearsReusedMemory) {
  // 48 and 4000 bytes come from heap 0 and 100000 from heap 1, so both heaps are covered.
  for (std::size_t size : {std::size_t{48}, std::size_t{4000}, std::size_t{100000}}) {
    void* dirty = AllocMemory(size, __FILE__, __LINE__);
    // The block is filled with 0xFF before release, so if the zeroed allocation reuses this
    // memory, any byte it failed to clear shows up.
    std::memset(dirty, 0xFF, size);
    FreeMemory(dirty);
    auto* clean = static_cast<std::uint8_t*>(ViZav::AllocMemoryZeroed(size, __FILE__, __LINE__));
    ASSERT_NE(clean, nullptr);
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(clean[i], 0) << "size " << size << " at " << i;
    FreeMemory(clean);
  }
}

TEST(MemoryTrackerTest, DumpListsLiveBlocksAndTotals) {
  kumipaz_test::ScopedTempDir temp;
  ViZav::SetLogOutputFlag(1);
  // The file name and line passed here are what the dump should print for this block.
  auto* memory = static_cast<std::uint8_t*>(AllocMemory(24, "tests/core/dumped_unit.cpp", 4242));
  ASSERT_NE(memory, nullptr);
  // This block is already released when the dump runs, so its file name must not appear after the
  // dump header.
  FreeMemory(AllocMemory(24, "tests/core/released_unit.cpp", 4243));
  // Bytes run 0xF0 to 0xFF for i = 0..15, then wrap to 0x00..0x07 for i = 16..23.
  for (int i = 0; i < 24; ++i) memory[i] = static_cast<std::uint8_t>(0xF0 + i);
  // Totals are taken just before the dump so they match what it prints.
  std::int64_t total = ViZav::GetLiveByteTotal();
  int count = ViZav::GetLiveBlockCount();
  ViZav::DumpAllocations();
  ViZav::SetLogOutputFlag(0);

  char16_t line[ViZav::kTagLineUnits];
  // The expected line comes from the block's own tag through the same formatter, so the test does
  // not restate its layout.
  ViZav::FormatMemoryTagLine(ViZav::MemoryTagOfUser(memory), line, ViZav::kTagLineUnits);
  std::u16string expectedLine = std::u16string(line) + u"\r\n";
  FreeMemory(memory);

  std::u16string log = ReadLog(temp);
  // The search starts after the first line of the log, so the dump is looked for after the log
  // header.
  std::size_t header = log.find(u"\r\n");
  ASSERT_NE(header, std::u16string::npos);
  std::size_t dump = log.find(u"Alloc memory dump\r\n", header);
  ASSERT_NE(dump, std::u16string::npos) << "no dump header";
  std::size_t blockLine = log.find(expectedLine, dump);
  ASSERT_NE(blockLine, std::u16string::npos) << "no line for the block";
  // Only the last 17 characters of "tests/core/dumped_unit.cpp" follow "file:", and a space ends
  // the name.
  EXPECT_NE(log.find(u"file:e/dumped_unit.cpp ", dump), std::u16string::npos);
  EXPECT_EQ(log.find(u"released_unit.cpp", dump), std::u16string::npos) << "a free block was listed";
  // Only the first 16 bytes are shown, in lower-case hex: f0 to ff.
  EXPECT_NE(log.find(u"data:[f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff]\r\n", dump),
            std::u16string::npos);
  std::u16string totals =
      Widen("\tTotal size:" + std::to_string(total) + "(");
  // The totals line is looked for after the block's line, so it follows the block list.
  std::size_t totalLine = log.find(totals, blockLine);
  ASSERT_NE(totalLine, std::u16string::npos) << "no totals line";
  std::u16string countText = Widen("kb)  Alloc num:" + std::to_string(count) + "\r\n");
  // The count text must end the totals line: its start plus its length less the CRLF lands on the
  // first CRLF after the totals.
  EXPECT_EQ(log.find(countText, totalLine), log.find(u"\r\n", totalLine) - (countText.size() - 2));
}

TEST(MemoryTrackerTest, ServiceStampsNewBlocksWithTheCurrentSecond) {
  // Seconds are taken before and after the service call, so a second boundary crossed during it
  // still passes.
  int before = ViZav::GetTickMs() / 1000;
  EXPECT_EQ(ViZav::MemoryService(), 0);
  int after = ViZav::GetTickMs() / 1000;
  void* memory = AllocMemory(32, __FILE__, __LINE__);
  std::uint16_t time = ViZav::MemoryTagOfUser(memory)->time;
  // The tag keeps the second in 16 bits, so both sides are cut to std::uint16_t before comparing.
  EXPECT_TRUE(time == static_cast<std::uint16_t>(before) || time == static_cast<std::uint16_t>(after))
      << time << " not in " << before << ".." << after;
  FreeMemory(memory);
}

// The stop gives back every chunk; a new allocation sets the tracker up again. Run in a child
// process, since blocks held by other units would not survive it.
TEST(MemoryTrackerDeathTest, StopReleasesEverythingAndAllocationStartsAgain) {
  // _Exit ends the child at once with 0 or 1, and only 0 passes.
  EXPECT_EXIT(
      {
        void* memory = AllocMemory(64, __FILE__, __LINE__);
        void* large = AllocMemory(100000, __FILE__, __LINE__);
        bool ok = memory != nullptr && large != nullptr && ViZav::GetMemoryHeapIndex(memory) == 0;
        ViZav::StopMemoryTracker();
        ok = ok && ViZav::GetMemoryHeapIndex(memory) == -1 && ViZav::GetLiveBlockCount() == 0 &&
             ViZav::GetLiveByteTotal() == 0;
        void* again = AllocMemory(64, __FILE__, __LINE__);
        ok = ok && again != nullptr && ViZav::GetLiveBlockCount() == 1;
        FreeMemory(again);
        ok = ok && ViZav::CheckHeaps() == 0;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MemoryTrackerDeathTest, DoubleReleaseStops) {
  // Three blocks side by side; the middle one is released twice, alone or after its neighbour
  // has been released (so that it was merged into the free neighbour).
  for (bool neighbourFirst : {false, true}) {
    // Each run of EXPECT_EXIT forks a child, so the first stop does not end the loop.
    SCOPED_TRACE(neighbourFirst ? "merged" : "alone");
    // An exit code of -1 is seen by the parent as 255, the low eight bits of the status.
    EXPECT_EXIT(
        {
          void* before = AllocMemory(64, __FILE__, __LINE__);
          void* middle = AllocMemory(64, __FILE__, __LINE__);
          void* after = AllocMemory(64, __FILE__, __LINE__);
          (void)after;
          if (neighbourFirst) FreeMemory(before);
          FreeMemory(middle);
          FreeMemory(middle);
        },
        ::testing::ExitedWithCode(255),
        "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
  }
}

TEST(MemoryTrackerDeathTest, WritingOneBytePastTheEndIsReportedOnRelease) {
  // 16 and 20 test sizes that are and are not multiples of 16; 65536 and 65537 put one case in
  // each heap.
  const std::size_t kSizes[] = {16, 20, 1000, 65536, 65537};
  for (std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    EXPECT_EXIT(
        {
          auto* memory = static_cast<std::uint8_t*>(AllocMemory(size, "overrun.cpp", 77));
          memory[size] = 0;
          FreeMemory(memory);
        },
        ::testing::ExitedWithCode(255),
        "FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したこ"
        "とが考えられます\n\tsize:.*file:overrun.cpp .*line:77 ");
  }
}

TEST(MemoryTrackerDeathTest, WrongPointersStop) {
  enum Kind { kStack, kInside, kMisaligned, kSystemHeap };
  for (Kind kind : {kStack, kInside, kMisaligned, kSystemHeap}) {
    SCOPED_TRACE(kind);
    // Every kind runs in its own child, and each must stop with the same magic-ID message.
    EXPECT_EXIT(
        {
          auto* memory = static_cast<std::uint8_t*>(AllocMemory(256, __FILE__, __LINE__));
          std::memset(memory, 0, 256);
          int local = 0;
          void* wrong = kind == kStack      ? static_cast<void*>(&local)
                        : kind == kInside   ? static_cast<void*>(memory + 32)
                        : kind == kMisaligned ? static_cast<void*>(memory + 1)
                                            : std::malloc(64);
          FreeMemory(wrong);
        },
        ::testing::ExitedWithCode(255),
        "FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、"
        "メモリが破壊されています");
  }
}

TEST(MemoryTrackerDeathTest, ReallocationChecksTheBlockToo) {
  // The block is released first, so reallocating it must stop like a second release, with
  // ReallocMemory named in the message.
  EXPECT_EXIT(
      {
        void* keep = AllocMemory(64, __FILE__, __LINE__);
        void* memory = AllocMemory(64, __FILE__, __LINE__);
        (void)keep;
        FreeMemory(memory);
        ReallocMemory(memory, 128, __FILE__, __LINE__);
      },
      ::testing::ExitedWithCode(255),
      "ReallocMemory Error : 解放済みのメモリに対して再度解放しようとしました");
  // A stack address given to ReallocMemory must stop with the magic-ID message.
  EXPECT_EXIT(
      {
        int local = 0;
        ReallocMemory(&local, 128, __FILE__, __LINE__);
      },
      ::testing::ExitedWithCode(255), "ReallocMemory Error : メモリタグの MagicID が不正です");
}

TEST(MemoryTrackerDeathTest, CheckHeapsFindsABrokenGuardBeforeTheRelease) {
  // Byte 45 of a 40-byte block is past its end; CheckHeaps must stop on it while the block is
  // still held, naming the file given at allocation.
  EXPECT_EXIT(
      {
        auto* memory = static_cast<std::uint8_t*>(AllocMemory(40, "checked.cpp", 5));
        memory[45] = 0x55;
        ViZav::CheckHeaps();
      },
      ::testing::ExitedWithCode(255),
      "HeapErrorCheck Error : デバッグ領域の破壊を確認しました.*file:checked.cpp ");
}

}  // namespace
