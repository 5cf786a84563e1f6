// Tests of "File" handles over loose files: opening (a missing file gives 0), reading, seeking
// (with the loose file's refusal of unknown origins), the end test on empty and read files,
// sizes by name, closing, and the refusal of stale and foreign handles.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ViZav/File.h"
#include "ViZav/Handle.h"
#include "temp_dir.h"

namespace {

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class FileHandles : public ::testing::Test {
 protected:
  kumipaz_test::ScopedTempDir dir_;
};

TEST_F(FileHandles, OpenReadSeekAndClose) {
  WriteFile("list.txt", "abcdefghij");
  const ViZav::Handle file = ViZav::FileOpenRead(u"list.txt", 0);
  ASSERT_GT(file, 0);
  EXPECT_EQ((file >> 26) & 31, ViZav::kHandleFile);
  char buffer[16] = {};
  EXPECT_EQ(ViZav::FileRead(buffer, 4, file), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(ViZav::FileAtEnd(file), 0);
  EXPECT_EQ(ViZav::FileSeek(file, -2, 2), 0);
  EXPECT_EQ(ViZav::FileRead(buffer, 16, file), 2);
  EXPECT_EQ(std::string(buffer, 2), "ij");
  EXPECT_EQ(ViZav::FileAtEnd(file), 1);
  // The end test puts the position back where it was.
  EXPECT_EQ(ViZav::FileSeek(file, 3, 0), 0);
  EXPECT_EQ(ViZav::FileAtEnd(file), 0);
  EXPECT_EQ(ViZav::FileRead(buffer, 1, file), 1);
  EXPECT_EQ(buffer[0], 'd');
  // A loose file refuses an unknown origin.
  EXPECT_EQ(ViZav::FileSeek(file, 0, 3), -1);
  EXPECT_EQ(ViZav::FileClose(file), 0);
  // The handle is gone for good.
  EXPECT_EQ(ViZav::FileRead(buffer, 1, file), -1);
  EXPECT_EQ(ViZav::FileSeek(file, 0, 0), -1);
  EXPECT_EQ(ViZav::FileAtEnd(file), -1);
  EXPECT_EQ(ViZav::FileClose(file), -1);
}

TEST_F(FileHandles, MissingFileGivesZeroAndEmptyFileIsAtItsEnd) {
  EXPECT_EQ(ViZav::FileOpenRead(u"missing.txt", 0), 0);
  EXPECT_EQ(ViZav::FileOpenRead(nullptr, 0), 0);
  WriteFile("empty.txt", "");
  for (int async : {0, 1}) {
    const ViZav::Handle file = ViZav::FileOpenRead(u"empty.txt", async);
    ASSERT_GT(file, 0);
    EXPECT_EQ(ViZav::FileAtEnd(file), 1);
    ViZav::FileClose(file);
  }
}

TEST_F(FileHandles, SizesByName) {
  WriteFile("seven.bin", "1234567");
  EXPECT_EQ(ViZav::GetFileSizeByName(u"seven.bin"), 7);
  EXPECT_EQ(ViZav::GetFileSizeByName(u"nothing.bin"), -1);
  EXPECT_EQ(ViZav::GetFileSizeByName(nullptr), -1);
}

TEST_F(FileHandles, RefusesInvalidHandles) {
  char buffer[4];
  for (ViZav::Handle bad : {-1, 0, 0x44010000, 0x7FFFFFFF}) {
    EXPECT_EQ(ViZav::FileRead(buffer, 1, bad), -1) << bad;
    EXPECT_EQ(ViZav::FileSeek(bad, 0, 0), -1) << bad;
    EXPECT_EQ(ViZav::FileAtEnd(bad), -1) << bad;
    EXPECT_EQ(ViZav::FileScanFormat(bad, u"%s", buffer), -1) << bad;
  }
}

}  // namespace
