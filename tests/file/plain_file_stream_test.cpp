// Tests of PlainFileStream in direct mode and in threaded mode (read cache, asynchronous reads,
// both): whole-item reads and the end flag, seek clamping and bad origins, byte-exact reads
// through random seeks and reads of every size (which walk the cache's paths), read-ahead after
// the thread has filled the cache, and failed opens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ViZav/Stream.h"
#include "file/file_internal.h"
#include "temp_dir.h"

namespace {

using kumipaz_test::ScopedTempDir;

// Binary mode keeps the bytes exact, since Pattern produces every byte value.
void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The fixed seed gives the same bytes on each run, so a failing step can be repeated.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// `cache` and `async` become the second and third arguments of PlainFileOpen; `name` names the
// test instance.
struct Mode {
  const char* name;
  int cache;
  int async;
};

class PlainFileModes : public ::testing::TestWithParam<Mode> {
 protected:
  void* Open(const char16_t* path) { return ViZav::PlainFileOpen(path, GetParam().cache, GetParam().async); }
  // Reads and, for an asynchronous stream, waits until the bytes have landed.
  std::size_t Read(void* buffer, std::size_t size, std::size_t count, void* stream) {
    // The item count comes back at once, before the bytes land. Callers look at the buffer only
    // after the wait below.
    const std::size_t items = ViZav::PlainFileRead(buffer, size, count, stream);
    while (ViZav::PlainFileIdleCheck(stream) == 0) std::this_thread::yield();
    return items;
  }
  ScopedTempDir dir_;
};

TEST_P(PlainFileModes, ReadsWholeItemsOnlyAndSetsTheEndFlag) {
  WriteFile("ten.bin", "0123456789");
  void* stream = Open(u"ten.bin");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ViZav::PlainFileSize(stream), 10u);
  char buffer[16] = {};
  // Twelve bytes are asked for and ten exist: two whole items, 8 bytes.
  EXPECT_EQ(Read(buffer, 4, 3, stream), 2u);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(ViZav::PlainFileTell(stream), 8u);
  EXPECT_EQ(ViZav::PlainFileAtEnd(stream), 0);
  // Two bytes are left: no whole item of 4.
  EXPECT_EQ(Read(buffer, 4, 3, stream), 0u);
  // The end flag reads as -1, not just as nonzero.
  EXPECT_EQ(ViZav::PlainFileAtEnd(stream), -1);
  EXPECT_EQ(ViZav::PlainFileTell(stream), 8u);
  // Size 0 yields 0 items and moves nothing. The read of 1 x 5 after it then returns the 2 bytes
  // left, fewer items than asked.
  EXPECT_EQ(Read(buffer, 0, 3, stream), 0u);
  EXPECT_EQ(Read(buffer, 1, 5, stream), 2u);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(ViZav::PlainFileClose(stream), 0);
}

TEST_P(PlainFileModes, SeeksClampAndRefuseUnknownOrigins) {
  WriteFile("ten.bin", "0123456789");
  void* stream = Open(u"ten.bin");
  ASSERT_NE(stream, nullptr);
  struct Case {
    std::int64_t offset;
    int origin;
    int result;
    std::uint64_t position;
  };
  // Each case starts where the one before left off. From 4, {-2, 1} gives 2, and from 9, {50, 0}
  // stops at 10. A refused origin (3 or -1) returns -1 and keeps the position at 5, unlike the
  // memory stream, which moves to the start.
  const Case cases[] = {{4, 0, 0, 4},           {-2, 1, 0, 2},         {-50, 1, 0, 0},
                        {3, 2, 0, 10},          {-1, 2, 0, 9},         {50, 0, 0, 10},
                        {INT64_MIN, 2, 0, 0},   {INT64_MAX, 1, 0, 10}, {5, 0, 0, 5},
                        {1, 3, -1, 5},          {1, -1, -1, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(ViZav::PlainFileSeek(stream, c.offset, c.origin), c.result)
        << c.offset << " from " << c.origin;
    EXPECT_EQ(ViZav::PlainFileTell(stream), c.position) << c.offset << " from " << c.origin;
  }
  // The data after a seek is read from the new position; a seek clears the end flag.
  char buffer[4] = {};
  ASSERT_EQ(Read(buffer, 1, 2, stream), 2u);
  EXPECT_EQ(std::string(buffer, 2), "56");
  // Seeking to the end and reading one byte finds nothing and sets the flag; the second seek to
  // the same place clears it.
  ViZav::PlainFileSeek(stream, 0, 2);
  Read(buffer, 1, 1, stream);
  EXPECT_EQ(ViZav::PlainFileAtEnd(stream), -1);
  ViZav::PlainFileSeek(stream, 0, 2);
  EXPECT_EQ(ViZav::PlainFileAtEnd(stream), 0);
  ViZav::PlainFileClose(stream);
}

TEST_P(PlainFileModes, RandomSeeksAndReadsGiveTheFileBytes) {
  // Bigger than the 128 KiB cache, so reads start inside, across and outside it.
  const std::string content = Pattern(300000);
  WriteFile("big.bin", content);
  void* stream = Open(u"big.bin");
  ASSERT_NE(stream, nullptr);
  std::mt19937 random(11);
  // Holds the largest read, 139999 bytes.
  std::vector<char> buffer(200000);
  std::uint64_t position = 0;
  for (int step = 0; step < 200; ++step) {
    // Choice 0 first seeks anywhere from 0 to the file size inclusive. Choice 3 asks for up to
    // 139999 bytes, more than the cache; the others ask for fewer than 3000.
    const int choice = static_cast<int>(random() % 4);
    if (choice == 0) {
      position = random() % (content.size() + 1);
      ViZav::PlainFileSeek(stream, static_cast<std::int64_t>(position), 0);
    }
    const std::size_t want = (choice == 3) ? random() % 140000 : random() % 3000;
    const std::size_t got = Read(buffer.data(), 1, want, stream);
    // Reads stop at the file end: from 299000, a want of 2000 expects 1000.
    const std::size_t expected = std::min<std::size_t>(want, content.size() - position);
    ASSERT_EQ(got, expected) << "step " << step;
    ASSERT_EQ(std::string(buffer.data(), got), content.substr(position, got)) << "step " << step;
    position += got;
    ASSERT_EQ(ViZav::PlainFileTell(stream), position);
  }
  ViZav::PlainFileClose(stream);
}

TEST_P(PlainFileModes, ReadsAfterTheThreadHadTimeToReadAhead) {
  const std::string content = Pattern(400000);
  WriteFile("ahead.bin", content);
  void* stream = Open(u"ahead.bin");
  ASSERT_NE(stream, nullptr);
  std::vector<char> buffer(150000);
  std::uint64_t position = 0;
  // The four reads total 191005 bytes, well inside the 400000-byte file, so each is served in
  // full.
  for (std::size_t want : {1000u, 50000u, 140000u, 5u}) {
    // Idle periods let a caching thread fill its cache from the current position.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    const std::size_t got = Read(buffer.data(), 1, want, stream);
    ASSERT_EQ(got, want);
    ASSERT_EQ(std::string(buffer.data(), got), content.substr(position, got));
    position += got;
  }
  ViZav::PlainFileClose(stream);
}

TEST_P(PlainFileModes, FailsForMissingFilesAndFolders) {
  // A folder and a null path both fail to open, as a missing file does.
  std::filesystem::create_directory("folder");
  EXPECT_EQ(Open(u"missing.bin"), nullptr);
  EXPECT_EQ(Open(u"folder"), nullptr);
  EXPECT_EQ(Open(nullptr), nullptr);
}

TEST_P(PlainFileModes, FindsAFileWithoutRegardToAsciiCase) {
  std::filesystem::create_directory("Sub");
  WriteFile("Sub/Mixed.Txt", "abc");
  // Upper case and backslashes still find `Sub/Mixed.Txt`.
  void* stream = Open(u"SUB\\MIXED.TXT");
  ASSERT_NE(stream, nullptr);
  char buffer[3];
  EXPECT_EQ(Read(buffer, 1, 3, stream), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  ViZav::PlainFileClose(stream);
}

// Instances are named after Mode::name, such as `.../CachedAsync`.
INSTANTIATE_TEST_SUITE_P(AllModes, PlainFileModes,
                         ::testing::Values(Mode{"Direct", 0, 0}, Mode{"Cached", 1, 0},
                                           Mode{"Async", 0, 1}, Mode{"CachedAsync", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlainFileStream, PathsLongerThanTheLimitAreRefused) {
  // kFilePathUnits units plus the terminator exceed the limit, in both direct and cached mode.
  std::u16string longPath(ViZav::kFilePathUnits, u'a');
  EXPECT_EQ(ViZav::PlainFileOpen(longPath.c_str(), 0, 0), nullptr);
  EXPECT_EQ(ViZav::PlainFileOpen(longPath.c_str(), 1, 0), nullptr);
}

}  // namespace
