// Kumipaz end to end as an installed program: the game component of this build installed with
// "cmake --install" into a temporary prefix (bin/kumipaz, share/kumipaz/Data.bin and Animal/),
// started from a working directory without its data and with a temporary XDG_DATA_HOME. It
// reaches the title, plays a hard game to a score in the ranking and is ended; its own files are
// then in the per-user folder (save.dat with the score, the copied animal list), and nothing was
// written into the prefix or the working directory.
// Depends on e2e_fixture.h (the harness, the scene checks, save.dat) and the build's folder and
// cmake program (KUMIPAZ_E2E_BUILD_DIR, KUMIPAZ_E2E_CMAKE_COMMAND).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "e2e_fixture.h"

namespace kumipaz_e2e {
namespace {

namespace fs = std::filesystem;

using keys::kDown;
using keys::kReturn;

constexpr Milliseconds kGameTimeout{300000};

// The text in single quotes for the shell (no path of these tests holds a quote).
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Every entry below `root` with its size and time of last change: a write anywhere (a new,
// changed or removed file, a file made and removed again in a folder) changes it.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Snapshot(
    const fs::path& root) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> entries;
  entries[""] = {0, fs::last_write_time(root)};
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries[entry.path().lexically_relative(root).string()] = {
        entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
  }
  return entries;
}

class InstalledGame : public GameTest {};

TEST_F(InstalledGame, PlaysFromThePrefixAndKeepsItsFilesInThePerUserFolder) {
  std::string error;
  ASSERT_TRUE(game_->PrepareOutputFolder(&error)) << error;
  const fs::path prefix = folder() / "prefix";
  const fs::path work = folder() / "work";
  const fs::path dataHome = folder() / "xdg-data";  // made by the game, with its own folder
  fs::create_directories(work);

  const fs::path installLog = folder() / "install.txt";
  const std::string install = Quoted(KUMIPAZ_E2E_CMAKE_COMMAND) + " --install " +
                              Quoted(KUMIPAZ_E2E_BUILD_DIR) + " --prefix " + Quoted(prefix) +
                              " --component kumipaz > " + Quoted(installLog) + " 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << install << ":\n"
                                             << kumipaz_test::ReadFileBytes(installLog);
  const fs::path program = prefix / "bin/kumipaz";
  const fs::path data = prefix / "share/kumipaz";
  ASSERT_TRUE(fs::exists(program)) << kumipaz_test::ReadFileBytes(installLog);
  ASSERT_TRUE(fs::exists(data / "Data.bin")) << kumipaz_test::ReadFileBytes(installLog);
  ASSERT_TRUE(fs::exists(data / "Animal/list.txt")) << kumipaz_test::ReadFileBytes(installLog);
  const auto prefixBefore = Snapshot(prefix);

  ASSERT_TRUE(game_->StartProgram(program, work, {{"XDG_DATA_HOME", dataHome.string()}}, &error))
      << error;
  ASSERT_TRUE(game_->WaitForWindow(kStartTimeout, &error)) << error;
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  const fs::path own = dataHome / "kumipaz";
  EXPECT_EQ(kumipaz_test::ReadFileBytes(own / "Animal/list.txt"),
            kumipaz_test::ReadFileBytes(data / "Animal/list.txt"));

  // A hard game with Down held from the start: the same every run, and it scores before the
  // stack reaches the top (as in the play-through test). Its score is saved at the game's end.
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "main menu", MainMenu(0)));
  ASSERT_NO_FATAL_FAILURE(StartGameFromMainMenu(kHard));
  game_->KeyDown(kDown);
  ASSERT_NO_FATAL_FAILURE(
      ExpectScene("hard ranking after game over", RankingPage(kHard), kGameTimeout));
  game_->KeyUp(kDown);
  const auto scored = [&] {
    const std::optional<SaveFile> save = ReadSaveFile(own / "save.dat");
    return save.has_value() && save->scores[0][kHard] > 0;
  };
  EXPECT_TRUE(WaitUntil(scored, kSceneTimeout)) << "no score in " << own / "save.dat";

  // Esc ends the program.
  const std::optional<ExitStatus> status = QuitWithEsc();
  ASSERT_TRUE(status.has_value()) << "the program did not end on Esc";
  EXPECT_TRUE(status->exited && status->code == 0)
      << Describe(*status) << "; stderr: " << game_->Stderr();

  const std::optional<SaveFile> saved = ReadSaveFile(own / "save.dat");
  ASSERT_TRUE(saved.has_value()) << own / "save.dat"
                                 << " is missing or not a ranking";
  EXPECT_EQ(saved->magic, "SAVEKMZ0");
  EXPECT_GT(saved->scores[0][kHard], 0);
  EXPECT_EQ(kumipaz_test::ReadFileBytes(own / "Animal/list.txt"),
            kumipaz_test::ReadFileBytes(data / "Animal/list.txt"));
  EXPECT_TRUE(Snapshot(prefix) == prefixBefore) << "the game wrote into its prefix";
  EXPECT_TRUE(fs::is_empty(work)) << "the game wrote into its working directory";
}

}  // namespace
}  // namespace kumipaz_e2e
