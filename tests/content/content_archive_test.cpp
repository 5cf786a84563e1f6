// Tests of the built "Data.bin": alone in a folder (no loose Data folder to fall back on), it
// opens through the engine's archive lookup under the game's extension and the build's key, and
// every picture and sound path the game loads reads back byte for byte as staged. Depends on
// the engine (ViZav/File.h), the test support (temp_dir.h) and the content build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ViZav/File.h"
#include "build_archive_key.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGame = KUMIPAZ_GAME_DIR;

// Every file the game loads from the archive.
const char* const kGamePaths[] = {
    "Texture/TitleLogo.dds", "Texture/TitleBackGround.dds", "Texture/Frame1.dds", "Texture/Frame2.dds",
    "Texture/Frame3.dds",    "Texture/Tobelin.dds",         "Texture/Wait.dds",   "Bgm/Title.mp3",
    "Bgm/GameMain.mp3",      "Se/Select1.mp3",              "Se/Select2.mp3",     "Se/Get.mp3",
    "Se/Spout.wav",          "Se/GameOver.mp3",             "Se/Chain2.mp3",      "Se/Chain3.mp3",
    "Se/Chain4.mp3",         "Se/Chain5.mp3",
};

std::u16string EnginePath(const std::string& path) {
  std::u16string out = u"Data\\";
  for (const char c : path) out += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return out;
}

std::string ReadWithEngine(const std::u16string& path) {
  const ViZav::Handle file = ViZav::FileOpenRead(path.c_str(), 0);
  if (file <= 0) return "(cannot be opened)";
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const std::int64_t got = ViZav::FileRead(buffer, sizeof(buffer), file);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ViZav::FileClose(file);
  return bytes;
}

TEST(ContentArchive, EveryGamePathReadsBackFromDataBinUnderTheBuildKey) {
  kumipaz_test::ScopedTempDir dir;
  fs::copy_file(kGame / "Data.bin", dir.path() / "Data.bin");
  ASSERT_FALSE(fs::exists(dir.path() / "Data"));
  ViZav::SetArchiveExtension(u"bin");
  ViZav::SetArchiveKeyString(kumipaz_test::BuildArchiveKey());
  for (const char* path : kGamePaths) {
    const std::string staged = kumipaz_test::ReadFileBytes(kGame / "Data" / path);
    ASSERT_FALSE(staged.empty()) << path << " is not staged";
    const std::string read = ReadWithEngine(EnginePath(path));
    EXPECT_EQ(read.size(), staged.size()) << path;
    EXPECT_TRUE(read == staged) << path << " differs from the staged file";
    EXPECT_EQ(ViZav::GetFileSizeByName(EnginePath(path).c_str()), static_cast<std::int64_t>(staged.size())) << path;
  }
  ViZav::SetArchiveKeyString(nullptr);
  ViZav::SetArchiveExtension(nullptr);
}

}  // namespace
