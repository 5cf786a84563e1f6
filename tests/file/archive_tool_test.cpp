// Tests of the archive writer program kumipaz_archive: pack, list and extract round trips with
// the build's key, byte-identical output for the same input, members stored when compression
// does not pay, archives the engine reads with the build's key, refusal of wrong keys, bad
// arguments and member names that would leave the extraction folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ViZav/File.h"
#include "build_archive_key.h"
#include "file/archive_format.h"
#include "file/archive_key.h"
#include "file/file_internal.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
  // A bare file name such as "junk.bin" has no parent folder to create.
  if (!path.parent_path().empty()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& path) { return kumipaz_test::ReadFileBytes(path); }

// Runs the tool; returns its exit code and puts its standard output into `output`.
int RunTool(const std::string& arguments, std::string* output = nullptr) {
  // KUMIPAZ_ARCHIVE_TOOL gives the tool's path, and standard error is discarded.
  const std::string command = std::string(KUMIPAZ_ARCHIVE_TOOL) + " " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
  const int status = pclose(pipe);
  if (output != nullptr) *output = text;
  // Returns -1 if popen failed or the tool did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Noise(std::size_t size) {
  std::mt19937 random(5);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class ArchiveTool : public ::testing::Test {
 protected:
  // The 5000-byte text compresses, the 3000 noise bytes do not, and Empty/.keep is an empty
  // member.
  void SetUp() override {
    std::string text;
    while (text.size() < 5000) text += "chains multiply the score; ";
    text.resize(5000);
    WriteFile("src/Texture/Title.txt", text);
    WriteFile("src/Se/Noise.bin", Noise(3000));
    WriteFile(fs::path(u8"src/動物/ウサギ.txt"), "usagi");
    WriteFile("src/Empty/.keep", "");
  }
  // The extension and key are file-layer settings that outlive a test, so they are reset along
  // with the file layer.
  void TearDown() override {
    ViZav::SetArchiveExtension(nullptr);
    ViZav::SetArchiveKeyString(nullptr);
    ViZav::StopFileLayer();
  }
  kumipaz_test::ScopedTempDir dir_;
};

TEST_F(ArchiveTool, PacksListsAndExtracts) {
  for (int version = 0; version <= 6; ++version) {
    SCOPED_TRACE(version);
    const std::string v = std::to_string(version);
    ASSERT_EQ(RunTool("pack src a" + v + ".bin --version " + v), 0);
    std::string listing;
    ASSERT_EQ(RunTool("list a" + v + ".bin", &listing), 0);
    // Listing lines read name, tab, size, tab, stored size; noise is stored as 3000 of 3000 in
    // every version.
    EXPECT_NE(listing.find("Se/Noise.bin\t3000\t3000\n"), std::string::npos) << listing;
    // From version 2 the title's stored size is left open; below version 2 it must be stored at
    // full size, 5000.
    EXPECT_NE(listing.find(version >= 2 ? "Texture/Title.txt\t5000\t" : "Texture/Title.txt\t5000\t5000\n"),
              std::string::npos);
    // A member whose stored size equals its size is never marked compressed.
    EXPECT_EQ(listing.find("Title.txt\t5000\t5000\tcompressed"), std::string::npos);
    EXPECT_NE(listing.find("動物/ウサギ.txt\t5\t5"), std::string::npos);
    if (version >= 2) {
      EXPECT_NE(listing.find("compressed"), std::string::npos);
    }
    ASSERT_EQ(RunTool("extract a" + v + ".bin out" + v), 0);
    for (const char* member : {"Texture/Title.txt", "Se/Noise.bin", "Empty/.keep"}) {
      EXPECT_EQ(ReadFile("out" + v + "/" + member), ReadFile(std::string("src/") + member)) << member;
    }
    EXPECT_EQ(ReadFile(fs::path("out" + v) / fs::path(u8"動物/ウサギ.txt")), "usagi");
  }
}

TEST_F(ArchiveTool, SameInputGivesTheSameBytes) {
  ASSERT_EQ(RunTool("pack src one.bin"), 0);
  ASSERT_EQ(RunTool("pack src two.bin"), 0);
  EXPECT_EQ(ReadFile("one.bin"), ReadFile("two.bin"));
  ASSERT_EQ(RunTool("pack src stored.bin --store --codepage 65001"), 0);
  std::string listing;
  ASSERT_EQ(RunTool("list stored.bin", &listing), 0);
  EXPECT_EQ(listing.find("compressed"), std::string::npos);
  // Stored members and code page 65001 change the bytes, so the two archives must differ.
  EXPECT_NE(ReadFile("one.bin"), ReadFile("stored.bin"));
}

TEST_F(ArchiveTool, TheEngineReadsTheBuildsArchiveWithTheBuildsKey) {
  fs::rename("src", "source");
  ASSERT_EQ(RunTool("pack source Data.bin"), 0);
  ViZav::SetArchiveExtension(u"bin");
  ViZav::SetArchiveKeyString(kumipaz_test::BuildArchiveKey());
  EXPECT_EQ(std::u16string(kumipaz_test::BuildArchiveKey()).size(), 7u);
  // "Data" names the archive Data.bin through the "bin" extension, and the rest of the path names
  // the member inside it.
  const ViZav::Handle file = ViZav::FileOpenRead(u"Data\\Texture\\Title.txt", 0);
  ASSERT_GT(file, 0);
  // The buffer is larger than the 5000-byte member and is then cut to the count FileRead returns.
  std::string content(6000, '\0');
  content.resize(static_cast<std::size_t>(ViZav::FileRead(content.data(), content.size(), file)));
  EXPECT_EQ(content, ReadFile("source/Texture/Title.txt"));
  ViZav::FileClose(file);
}

TEST_F(ArchiveTool, RefusesWrongKeysAndBadArguments) {
  ASSERT_EQ(RunTool("pack src keyed.bin --key Secret1"), 0);
  EXPECT_EQ(RunTool("list keyed.bin --key Secret1"), 0);
  EXPECT_EQ(RunTool("list keyed.bin --key Secret2"), 1);
  EXPECT_EQ(RunTool("list keyed.bin --no-key"), 1);
  ASSERT_EQ(RunTool("pack src plain.bin --no-key --fallback-key"), 0);
  EXPECT_EQ(RunTool("list plain.bin --key Anything"), 0);  // the fallback key opens under any key
  EXPECT_EQ(RunTool(""), 1);
  EXPECT_EQ(RunTool("pack src"), 1);
  // Version 7 is above the writer's range of 0 to 6.
  EXPECT_EQ(RunTool("pack src x.bin --version 7"), 1);
  // Code page 65001 is refused with version 2, since the code page field is only read from version
  // 4.
  EXPECT_EQ(RunTool("pack src x.bin --version 2 --codepage 65001"), 1);
  EXPECT_EQ(RunTool("pack src x.bin --codepage 1234"), 1);
  EXPECT_EQ(RunTool("pack nothing x.bin"), 1);
  EXPECT_EQ(RunTool("list nothing.bin"), 1);
  EXPECT_EQ(RunTool("frobnicate a b"), 1);
  WriteFile("junk.bin", "DX this is not an archive at all");
  EXPECT_EQ(RunTool("extract junk.bin junk"), 1);
}

TEST_F(ArchiveTool, ExtractionNeverLeavesItsFolder) {
  // A member named "xx", renamed ".." inside the archive (version 4: every byte sits at its
  // absolute key position, so the clear text is one XOR away).
  WriteFile("evil/xx", "escape");
  ASSERT_EQ(RunTool("pack evil evil.bin --version 4 --no-key"), 0);
  std::string archive = ReadFile("evil.bin");
  unsigned char key[12];
  // The key derived from no string, which this test uses to read the archive packed with --no-key.
  ViZav::DeriveArchiveKey(nullptr, 0, key);
  // Scrambling is an XOR over absolute positions starting at 0, so this pass yields the clear
  // text.
  ViZav::ScrambleArchiveBytes(archive.data(), archive.size(), 0, key);
  // The member name appears as an upper-case copy followed by the name as stored, each padded with
  // zeros to four bytes.
  const std::size_t name = archive.find("XX\0\0xx\0\0", 0);
  ASSERT_NE(name, std::string::npos);
  archive.replace(name, 8, std::string("..\0\0..\0\0", 8));
  // '.' + '.' is 46 + 46 = 92, stored as low byte 92 and high byte 0.
  archive[name - 2] = '.' + '.';  // the check sum of the upper-case copy
  archive[name - 1] = 0;
  // A second XOR pass puts the archive back into scrambled form before it is written out.
  ViZav::ScrambleArchiveBytes(archive.data(), archive.size(), 0, key);
  WriteFile("evil2.bin", archive);
  std::string listing;
  ASSERT_EQ(RunTool("list evil2.bin --no-key", &listing), 0);
  EXPECT_EQ(listing, "..\t6\t6\n");
  // Extraction must fail with exit code 1, because ".." would resolve to "inside" itself.
  EXPECT_EQ(RunTool("extract evil2.bin inside/out --no-key"), 1);
  // Nothing was written: the member would have landed on "inside" itself.
  EXPECT_FALSE(fs::is_regular_file("inside"));
  EXPECT_TRUE(!fs::exists("inside/out") || fs::is_empty("inside/out"));
}

}  // namespace
