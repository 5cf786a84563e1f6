// Tests of the queued forms of FileOpenRead, FileRead and FileSeek: with the asynchronous-load
// flag on they return at once and run on the loader threads, in the order they were made (also
// when a later request is queued in the same millisecond and more than one loader runs), a
// failed open deletes its handle, and a handle closed with requests pending frees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ViZav/AsyncLoad.h"
#include "ViZav/File.h"
#include "ViZav/Handle.h"
#include "ViZav/Stream.h"
#include "file/file_internal.h"
#include "loader/loader.h"
#include "temp_dir.h"

namespace {

using namespace ViZav;
namespace fs = std::filesystem;

class QueuedFileTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::ofstream out("data.bin", std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>(i * 7));
    out.close();
    ASSERT_EQ(StartFileHandles(), 0);
    ASSERT_EQ(StartLoaderPool(GetParam()), 0);
  }
  void TearDown() override {
    SetAsyncLoadFlag(0);
    WaitAllAsyncLoads();
    StopLoaderPool();
    StopFileHandles();
  }
  static unsigned char Expected(int position) { return static_cast<unsigned char>(position * 7); }

  kumipaz_test::ScopedTempDir dir_;
};

TEST_P(QueuedFileTest, RequestsRunInTheOrderTheyWereMade) {
  unsigned char first[16] = {};
  unsigned char second[8] = {};
  SetAsyncLoadFlag(1);
  const Handle file = FileOpenRead(u"data.bin", 0);
  ASSERT_GT(file, 0);
  // All queued within the same millisecond, where the loader takes the newest first.
  EXPECT_EQ(FileSeek(file, 100, kSeekSet), 0);
  EXPECT_EQ(FileRead(first, sizeof first, file), 0);
  EXPECT_EQ(FileSeek(file, 2000, kSeekSet), 0);
  EXPECT_EQ(FileRead(second, sizeof second, file), 0);
  SetAsyncLoadFlag(0);
  WaitAllAsyncLoads();
  EXPECT_EQ(IsHandleLoading(file), 0);
  EXPECT_EQ(FileAtEnd(file), 0);
  EXPECT_EQ(GetFileHandleResult(file), 8);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(first[i], Expected(100 + i)) << i;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(second[i], Expected(2000 + i)) << i;
  EXPECT_EQ(FileClose(file), 0);
}

TEST_P(QueuedFileTest, FailedOpenDeletesTheHandleAndLaterRequestsComeToNothing) {
  unsigned char buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), 0xAB);
  SetAsyncLoadFlag(1);
  const Handle file = FileOpenRead(u"missing.bin", 0);
  ASSERT_GT(file, 0) << "the handle comes back before the open is tried";
  // Queued (0), or refused (-1) when the failed open has already deleted the handle.
  const std::int64_t queued = FileRead(buffer, sizeof buffer, file);
  EXPECT_TRUE(queued == 0 || queued == -1) << queued;
  SetAsyncLoadFlag(0);
  WaitAllAsyncLoads();
  EXPECT_EQ(FileClose(file), -1) << "the failed open deleted the handle";
  for (unsigned char b : buffer) EXPECT_EQ(b, 0xAB);
}

TEST_P(QueuedFileTest, ClosingWithRequestsPendingWaitsOrCancelsThem) {
  unsigned char buffer[64] = {};
  SetAsyncLoadFlag(1);
  const Handle file = FileOpenRead(u"data.bin", 0);
  ASSERT_GT(file, 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(FileRead(buffer, sizeof buffer, file), 0);
  SetAsyncLoadFlag(0);
  // Requests not yet run are freed with the handle (the leak checker watches this).
  EXPECT_EQ(FileClose(file), 0);
  WaitAllAsyncLoads();
  EXPECT_EQ(FileClose(file), -1);
}

// 2 processors let one loader run at a time; 4 let three run together.
INSTANTIATE_TEST_SUITE_P(Loaders, QueuedFileTest, ::testing::Values(2, 4));

}  // namespace
