// Tests of MemoryStream through MemoryStreamOps: reads of whole and partial items, the end flag,
// seeks with every origin and their clamping, and that Close leaves the caller's data alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ViZav/Stream.h"

namespace {

// Each test reaches the memory stream only through this table: the opaque stream pointer goes last
// to Read and first to Seek, Tell, AtEnd, IdleCheck and Close.
const ViZav::StreamOps* Ops() { return ViZav::GetMemoryStreamOps(); }

TEST(MemoryStream, ReadsItemsAndHandsOutATrailingPartialItem) {
  const char data[] = "0123456789";  // 10 bytes
  void* stream = ViZav::CreateMemoryStream(data, 10);
  ASSERT_NE(stream, nullptr);
  char buffer[16] = {};
  // Size 4 and count 2 copy 8 bytes and return the item count, 2, not the byte count.
  EXPECT_EQ(Ops()->Read(buffer, 4, 2, stream), 2u);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(Ops()->Tell(stream), 8u);
  // Two bytes remain: less than one item of 4, copied and counted as one.
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(Ops()->Read(buffer, 4, 1, stream), 1u);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(Ops()->Tell(stream), 10u);
  // Reading exactly up to the end leaves the end flag clear; only the next read, which finds no
  // byte, sets it.
  EXPECT_EQ(Ops()->AtEnd(stream), 0);
  EXPECT_EQ(Ops()->Read(buffer, 1, 1, stream), 0u);
  EXPECT_NE(Ops()->AtEnd(stream), 0);
  EXPECT_EQ(Ops()->IdleCheck(stream), 1);
  EXPECT_EQ(Ops()->Close(stream), 0);
  EXPECT_STREQ(data, "0123456789");
}

TEST(MemoryStream, CountsOnlyWholeItemsWhenSomeFit) {
  const char data[] = "abcdefghij";
  void* stream = ViZav::CreateMemoryStream(data, 10);
  char buffer[16] = {};
  // Three items of 4 would need 12 of the 10 bytes. Two whole items fit, so 8 bytes are copied and
  // 2 returned. The leftover 2 bytes are not handed out as a partial item here, unlike the read of
  // one item in the first test.
  EXPECT_EQ(Ops()->Read(buffer, 4, 3, stream), 2u);  // 8 of 10 bytes
  EXPECT_EQ(Ops()->Tell(stream), 8u);
  Ops()->Close(stream);
}

// The stream is first set to `start` from the beginning, then moved by `offset` from `origin`;
// `expected` is the position Tell must then give.
struct SeekCase {
  std::int64_t start;
  std::int64_t offset;
  int origin;
  std::uint64_t expected;
};

class MemorySeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(MemorySeek, ClampsToTheData) {
  const SeekCase& c = GetParam();
  const char data[] = "0123456789";
  void* stream = ViZav::CreateMemoryStream(data, 10);
  ASSERT_EQ(Ops()->Seek(stream, c.start, ViZav::kSeekSet), 0);
  char byte;
  // A read of zero items moves nothing, so the second seek still starts from `start`.
  Ops()->Read(&byte, 1, 0, stream);
  EXPECT_EQ(Ops()->Seek(stream, c.offset, c.origin), 0);
  EXPECT_EQ(Ops()->Tell(stream), c.expected);
  Ops()->Close(stream);
}

// Origins 0, 1 and 2 count from the start, the current position and the end. {3, 4, 1} gives 3 + 4
// = 7, and {0, -3, 2} gives 10 - 3 = 7. Offsets past either end, INT64_MIN and INT64_MAX included,
// stop at 0 or 10.
INSTANTIATE_TEST_SUITE_P(
    Origins, MemorySeek,
    ::testing::Values(SeekCase{0, 4, 0, 4}, SeekCase{3, 4, 1, 7}, SeekCase{3, -5, 1, 0},
                      SeekCase{0, -3, 2, 7}, SeekCase{0, 5, 2, 10}, SeekCase{0, 99, 0, 10},
                      SeekCase{5, -99, 0, 0}, SeekCase{6, INT64_MIN, 1, 0},
                      SeekCase{6, INT64_MAX, 1, 10},
                      // An unknown origin puts the position at the start.
                      SeekCase{6, 2, 7, 0}));

TEST(MemoryStream, SeekClearsTheEndFlag) {
  const char data[] = "xy";
  void* stream = ViZav::CreateMemoryStream(data, 2);
  char buffer[4];
  // Four items of 1 from 2 bytes return 2 without setting the end flag; the read on the next line
  // sets it.
  Ops()->Read(buffer, 1, 4, stream);
  Ops()->Read(buffer, 1, 1, stream);
  EXPECT_NE(Ops()->AtEnd(stream), 0);
  Ops()->Seek(stream, 0, ViZav::kSeekSet);
  EXPECT_EQ(Ops()->AtEnd(stream), 0);
  EXPECT_EQ(Ops()->Read(buffer, 2, 1, stream), 1u);
  EXPECT_EQ(std::string(buffer, 2), "xy");
  Ops()->Close(stream);
}

TEST(MemoryStream, EmptyDataIsAtItsEndAtOnce) {
  // A null pointer with size 0 still yields a stream, already at its end.
  void* stream = ViZav::CreateMemoryStream(nullptr, 0);
  ASSERT_NE(stream, nullptr);
  char byte;
  EXPECT_EQ(Ops()->Read(&byte, 1, 1, stream), 0u);
  EXPECT_NE(Ops()->AtEnd(stream), 0);
  Ops()->Close(stream);
}

}  // namespace
