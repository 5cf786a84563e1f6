// Tests of the game's installation: "cmake --install" of this build's component "kumipaz" into a
// fresh prefix gives the program as bin/kumipaz (executable, the built program's bytes), the
// packed data and the shipped animal sets in share/kumipaz (and not the staged Data folder), the
// icons in the hicolor theme, the desktop entry and the metainfo named after the app id, and the
// manual page compressed without a name or time stamp; AppStream's check of the installed tree
// (metainfo, desktop entry and icon together) passes; nothing of the engine comes with it.
// Depends on the build (KUMIPAZ_BUILD_DIR, its built program, content and manual page), CMake,
// gzip and appstreamcli run as programs, and the test support (temp_dir.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGame = KUMIPAZ_GAME_DIR;
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).generic_string());
  }
  return files;
}

// The names of what a folder holds, files and folders alike.
std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The installed file holds the same bytes as the one it was installed from.
void ExpectSameFile(const fs::path& installed, const fs::path& source) {
  const std::string bytes = kumipaz_test::ReadFileBytes(installed);
  EXPECT_FALSE(bytes.empty()) << installed << " is missing or empty";
  EXPECT_TRUE(bytes == kumipaz_test::ReadFileBytes(source))
      << installed << " differs from " << source;
}

class GameInstall : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new kumipaz_test::ScopedTempDir;
    prefix_ = dir_->path() / "prefix";
    const fs::path log = dir_->path() / "install.log";
    const std::string command = "env -u DESTDIR " + Quote(KUMIPAZ_CMAKE_COMMAND) + " --install " +
                                Quote(KUMIPAZ_BUILD_DIR) + " --prefix " + Quote(prefix_) +
                                " --component kumipaz > " + Quote(log) + " 2>&1";
    installed_ = std::system(command.c_str()) == 0;
    installLog_ = kumipaz_test::ReadFileBytes(log);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed:\n" << installLog_; }

  static fs::path Data() { return prefix_ / KUMIPAZ_INSTALL_DATADIR; }

  static inline kumipaz_test::ScopedTempDir* dir_ = nullptr;
  static inline fs::path prefix_;
  static inline bool installed_ = false;
  static inline std::string installLog_;
};

TEST_F(GameInstall, ProgramIsBinKumipaz) {
  const fs::path program = prefix_ / KUMIPAZ_INSTALL_BINDIR / "kumipaz";
  ASSERT_TRUE(fs::is_regular_file(program)) << program;
  const fs::perms perms = fs::status(program).permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);
  ExpectSameFile(program, kGame / "Kumipaz");
  EXPECT_EQ(FilesUnder(prefix_ / KUMIPAZ_INSTALL_BINDIR), std::set<std::string>{"kumipaz"});
}

TEST_F(GameInstall, DataIsThePackedArchiveAndTheAnimalSets) {
  const fs::path share = Data() / "kumipaz";
  ExpectSameFile(share / "Data.bin", kGame / "Data.bin");
  ExpectSameFile(share / "Animal" / "list.txt", kGame / "Animal" / "list.txt");
  const std::set<std::string> animals = FilesUnder(share / "Animal");
  EXPECT_EQ(animals, FilesUnder(kGame / "Animal"));
  for (const std::string& file : animals) {
    ExpectSameFile(share / "Animal" / file, kGame / "Animal" / file);
  }
  EXPECT_EQ(NamesIn(share), (std::set<std::string>{"Animal", "Data.bin"}))
      << "only the packed data and the sets";
}

TEST_F(GameInstall, IconsDesktopEntryAndMetainfoAreNamedAfterTheAppId) {
  const std::string id = KUMIPAZ_APP_ID;
  for (const int side : kIconSizes) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const fs::path icon = fs::path("hicolor") / size / "apps" / (id + ".png");
    ExpectSameFile(Data() / "icons" / icon, fs::path(KUMIPAZ_ICONS_DIR) / icon);
  }
  EXPECT_EQ(FilesUnder(Data() / "icons").size(), std::size(kIconSizes));
  ExpectSameFile(Data() / "applications" / (id + ".desktop"),
                 fs::path(KUMIPAZ_DESKTOP_DIR) / (id + ".desktop"));
  ExpectSameFile(Data() / "metainfo" / (id + ".metainfo.xml"),
                 fs::path(KUMIPAZ_DESKTOP_DIR) / (id + ".metainfo.xml"));
}

TEST_F(GameInstall, ManualPageIsCompressedWithoutNameOrTime) {
  const fs::path page = prefix_ / KUMIPAZ_INSTALL_MANDIR / "man6" / "kumipaz.6.gz";
  const std::string gz = kumipaz_test::ReadFileBytes(page);
  ASSERT_GE(gz.size(), 10u) << page;
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
  EXPECT_EQ(gz[3] & 0x08, 0) << "the header names the file";
  EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << "the header holds a time";
  const fs::path unpacked = prefix_.parent_path() / "kumipaz.6";
  const std::string command = "gzip -dc " + Quote(page) + " > " + Quote(unpacked);
  ASSERT_EQ(std::system(command.c_str()), 0);
  ExpectSameFile(unpacked, fs::path(KUMIPAZ_DESKTOP_DIR) / "kumipaz.6");
}

TEST_F(GameInstall, AppStreamAcceptsTheInstalledTree) {
  const fs::path log = prefix_.parent_path() / "validate-tree.log";
  const std::string command = "appstreamcli validate-tree --no-net --pedantic " + Quote(prefix_) +
                              " > " + Quote(log) + " 2>&1";
  const int status = std::system(command.c_str());
  const std::string output = kumipaz_test::ReadFileBytes(log);
  EXPECT_EQ(status, 0) << output;
  // Errors and warnings fail; pedantic notes and infos may stay.
  for (const char* mark : {"E: ", "W: "}) {
    EXPECT_EQ(output.find(std::string("\n") + mark), std::string::npos) << output;
    EXPECT_EQ(output.find(std::string(" ") + mark), std::string::npos) << output;
  }
  EXPECT_NE(output.find(KUMIPAZ_APP_ID), std::string::npos)
      << "the metainfo was not found:\n" << output;
}

TEST_F(GameInstall, NothingOfTheEngineComesWithTheGame) {
  const std::set<std::string> expected = {fs::path(KUMIPAZ_INSTALL_BINDIR).begin()->string(),
                                          fs::path(KUMIPAZ_INSTALL_DATADIR).begin()->string()};
  EXPECT_EQ(NamesIn(prefix_), expected)
      << "the game's component installs more than its program and data";
}

}  // namespace
