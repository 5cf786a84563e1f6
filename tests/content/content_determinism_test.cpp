// Tests that the content is reproducible: running the generators again from the same sources
// (and packing again with the archive writer) gives the build's files byte for byte, and no
// more or fewer of them. Depends on the generator and archive tools (run as programs), the
// test support (temp_dir.h) and the content build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGame = KUMIPAZ_GAME_DIR;

std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).generic_string());
  }
  return files;
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(ContentDeterminism, BuildingAgainGivesIdenticalBytes) {
  kumipaz_test::ScopedTempDir dir;
  const fs::path again = dir.path() / "game";
  const std::string build = Quote(KUMIPAZ_CONTENT_TOOL) + " build " + Quote(KUMIPAZ_CONTENT_DIR) + " " +
                            Quote(again) + " > " + Quote(dir.path() / "build.log") + " 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << kumipaz_test::ReadFileBytes(dir.path() / "build.log");
  const std::string pack = Quote(KUMIPAZ_CONTENT_ARCHIVE_TOOL) + " pack " + Quote(again / "Data") + " " +
                           Quote(again / "Data.bin") + " --key " + KUMIPAZ_CONTENT_ARCHIVE_KEY;
  ASSERT_EQ(std::system(pack.c_str()), 0);

  const std::set<std::string> made = FilesUnder(again);
  std::set<std::string> built = FilesUnder(kGame / "Data");
  std::set<std::string> expected;
  for (const std::string& file : built) expected.insert("Data/" + file);
  for (const std::string& file : made) {
    if (file.rfind("Animal/", 0) == 0) expected.insert(file);
  }
  expected.insert("Data.bin");
  EXPECT_EQ(made, expected) << "the Data folder holds other files than a fresh build makes";
  EXPECT_GE(made.count("Animal/list.txt"), 1u);
  for (const std::string& file : made) {
    const std::string a = kumipaz_test::ReadFileBytes(again / file);
    const std::string b = kumipaz_test::ReadFileBytes(kGame / file);
    EXPECT_FALSE(a.empty()) << file;
    EXPECT_TRUE(a == b) << file << " differs between two builds";
  }
}

}  // namespace
