// Tests of the game's folders over real temporary folders: where the data is found (the working
// directory, beside the program, an installed layout, nowhere), when the game keeps its own files
// beside the data and when in the per-user folder (read-only folders, XDG_DATA_HOME set, unset,
// empty or relative, HOME missing), the first-start copy of the shipped animal sets, later starts
// that keep what the player changed, copies cut short by a crash, the one log line of a failure,
// and the data paths handed to the engine, opened from the built Data.bin of an installed layout.
// Depends on the game library, the engine's file layer and log, and the test support (temporary
// folders, the build's archive key).
#include "game_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ViZav/File.h"
#include "ViZav/Log.h"
#include "build_archive_key.h"
#include "core/log_internal.h"
#include "file/file_internal.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Every file below `root` with its content, by path relative to `root`.
std::map<std::string, std::string> TreeFiles(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) {
      files[it->path().lexically_relative(root).string()] = kumipaz_test::ReadFileBytes(it->path());
    }
  }
  return files;
}

// Names directly in `folder`.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A game's shipped data: the archive and two animal sets with their list.
void MakeGameData(const fs::path& folder, const std::string& archiveName = "Data.bin") {
  WriteText(folder / archiveName, "archive");
  WriteText(folder / "Animal/list.txt", "shipped list");
  WriteText(folder / "Animal/Land/Parts.png", "land parts");
  WriteText(folder / "Animal/Sea/Parts.png", "sea parts");
  WriteText(folder / "Animal/Sea/extra/notes.txt", "a file one folder deeper");
}

// Makes `folder` read-only (0555) and tells whether that keeps this process from writing in it:
// the superuser writes anyway.
bool MakeReadOnly(const fs::path& folder) {
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  const fs::path probe = folder / "probe-of-the-test";
  std::ofstream(probe) << "x";
  std::error_code error;
  if (!fs::exists(probe, error)) return true;
  fs::remove(probe, error);
  return false;
}

// --- The choice, case by case.

enum class Place { kRun, kUpperCaseRun, kElsewhere, kInstalledData, kXdgFolder, kHomeFolder };
enum class Program { kNone, kInRun, kInOther, kInstalled };

struct ChoiceCase {
  const char* what;
  Place current;
  Program program;
  const char* xdgDataHome;  // nullptr: unset; "@xdg": the case's folder; "@file": a plain file
  const char* home;         // nullptr: unset; "@home": the case's folder
  bool readOnlyRun;         // the run folder is made read-only
  GameLayout layout;
  Place data;
  Place own;
  bool perUser;
  bool problem;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.what; }

class GameFolderChoice : public ::testing::TestWithParam<ChoiceCase> {
 protected:
  // Folders: run/ (program and data), RUN/ (data as "DATA.BIN"), other/ (a program without
  // data), elsewhere/ (nothing), prefix/bin/ with the installed data folder, xdg/, home/.
  void SetUp() override {
    root_ = dir_.path();
    MakeGameData(root_ / "run");
    WriteText(root_ / "run/Kumipaz", "program");
    MakeGameData(root_ / "RUN", "DATA.BIN");
    WriteText(root_ / "other/Kumipaz", "program");
    fs::create_directories(root_ / "elsewhere");
    WriteText(root_ / "prefix/bin/kumipaz", "program");
    installedData_ = (root_ / "prefix/bin" / InstalledDataRelativePath()).lexically_normal();
    MakeGameData(installedData_);
    fs::create_directories(root_ / "xdg");
    fs::create_directories(root_ / "home");
    WriteText(root_ / "a-file", "not a folder");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::add, ignored);
  }

  fs::path PathOf(Place place) const {
    switch (place) {
      case Place::kRun:
        return root_ / "run";
      case Place::kUpperCaseRun:
        return root_ / "RUN";
      case Place::kElsewhere:
        return root_ / "elsewhere";
      case Place::kInstalledData:
        return installedData_;
      case Place::kXdgFolder:
        return root_ / "xdg/kumipaz";
      case Place::kHomeFolder:
        return root_ / "home/.local/share/kumipaz";
    }
    return {};
  }
  fs::path ProgramPath(Program program) const {
    switch (program) {
      case Program::kNone:
        return {};
      case Program::kInRun:
        return root_ / "run/Kumipaz";
      case Program::kInOther:
        return root_ / "other/Kumipaz";
      case Program::kInstalled:
        return root_ / "prefix/bin/kumipaz";
    }
    return {};
  }
  std::optional<std::string> Value(const char* value) const {
    if (value == nullptr) return std::nullopt;
    const std::string text = value;
    if (text == "@xdg") return (root_ / "xdg").string();
    if (text == "@home") return (root_ / "home").string();
    if (text == "@file") return (root_ / "a-file").string();
    return text;
  }

  kumipaz_test::ScopedTempDir dir_;
  fs::path root_;
  fs::path installedData_;
};

TEST_P(GameFolderChoice, FindsTheDataAndTheOwnFolder) {
  const ChoiceCase& c = GetParam();
  if (c.readOnlyRun && !MakeReadOnly(root_ / "run")) {
    GTEST_SKIP() << "this process writes into read-only folders (it runs as the superuser)";
  }
  GameFolderInputs inputs;
  inputs.program = ProgramPath(c.program);
  inputs.currentDirectory = PathOf(c.current);
  inputs.xdgDataHome = Value(c.xdgDataHome);
  inputs.home = Value(c.home);
  inputs.installedData = InstalledDataRelativePath();
  const std::map<std::string, std::string> dataBefore = TreeFiles(PathOf(c.data));
  const std::vector<std::string> dataEntriesBefore = Entries(PathOf(c.data));

  const GameFoldersRecord folders = ChooseGameFolders(inputs);

  EXPECT_EQ(folders.layout, c.layout);
  EXPECT_EQ(folders.dataFolder, PathOf(c.data));
  EXPECT_EQ(folders.ownFolder, PathOf(c.own));
  EXPECT_EQ(folders.perUser, c.perUser);
  EXPECT_EQ(!folders.problem.empty(), c.problem) << folders.problem;
  // The choice leaves the data folder as it was: no probe file stays behind.
  EXPECT_EQ(Entries(PathOf(c.data)), dataEntriesBefore);
  EXPECT_EQ(TreeFiles(PathOf(c.data)), dataBefore);
  if (c.perUser) {
    // The per-user folder holds a whole copy of the shipped sets and nothing else.
    EXPECT_EQ(TreeFiles(folders.ownFolder / "Animal"), TreeFiles(PathOf(c.data) / "Animal"));
    EXPECT_EQ(Entries(folders.ownFolder), std::vector<std::string>{"Animal"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, GameFolderChoice,
    ::testing::Values(
        ChoiceCase{"the working directory holds the data", Place::kRun, Program::kInOther, "@xdg",
                   "@home", false, GameLayout::kCurrentDirectory, Place::kRun, Place::kRun, false,
                   false},
        ChoiceCase{"the working directory comes before an installed layout", Place::kRun,
                   Program::kInstalled, "@xdg", "@home", false, GameLayout::kCurrentDirectory,
                   Place::kRun, Place::kRun, false, false},
        ChoiceCase{"the archive's name in another case counts, as it does for the engine",
                   Place::kUpperCaseRun, Program::kInOther, "@xdg", "@home", false,
                   GameLayout::kCurrentDirectory, Place::kUpperCaseRun, Place::kUpperCaseRun, false,
                   false},
        ChoiceCase{"an unpacked folder started from elsewhere", Place::kElsewhere, Program::kInRun,
                   "@xdg", "@home", false, GameLayout::kBesideProgram, Place::kRun, Place::kRun,
                   false, false},
        ChoiceCase{"installed: the per-user folder, though the prefix is writable",
                   Place::kElsewhere, Program::kInstalled, "@xdg", "@home", false,
                   GameLayout::kInstalled, Place::kInstalledData, Place::kXdgFolder, true, false},
        ChoiceCase{"installed, XDG_DATA_HOME unset", Place::kElsewhere, Program::kInstalled,
                   nullptr, "@home", false, GameLayout::kInstalled, Place::kInstalledData,
                   Place::kHomeFolder, true, false},
        ChoiceCase{"installed, XDG_DATA_HOME empty", Place::kElsewhere, Program::kInstalled, "",
                   "@home", false, GameLayout::kInstalled, Place::kInstalledData,
                   Place::kHomeFolder, true, false},
        ChoiceCase{"installed, XDG_DATA_HOME relative", Place::kElsewhere, Program::kInstalled,
                   "relative/share", "@home", false, GameLayout::kInstalled, Place::kInstalledData,
                   Place::kHomeFolder, true, false},
        ChoiceCase{"installed, HOME relative too: the working directory", Place::kElsewhere,
                   Program::kInstalled, nullptr, "relative-home", false, GameLayout::kInstalled,
                   Place::kInstalledData, Place::kElsewhere, false, true},
        ChoiceCase{"installed, HOME unset too: the working directory", Place::kElsewhere,
                   Program::kInstalled, "", nullptr, false, GameLayout::kInstalled,
                   Place::kInstalledData, Place::kElsewhere, false, true},
        ChoiceCase{"installed, XDG_DATA_HOME names a file: the working directory",
                   Place::kElsewhere, Program::kInstalled, "@file", "@home", false,
                   GameLayout::kInstalled, Place::kInstalledData, Place::kElsewhere, false, true},
        ChoiceCase{"no data anywhere: the working directory, as always", Place::kElsewhere,
                   Program::kInOther, "@xdg", "@home", false, GameLayout::kNotFound,
                   Place::kElsewhere, Place::kElsewhere, false, false},
        ChoiceCase{"no program path and no data here", Place::kElsewhere, Program::kNone, "@xdg",
                   "@home", false, GameLayout::kNotFound, Place::kElsewhere, Place::kElsewhere,
                   false, false},
        ChoiceCase{"a read-only working directory with the data", Place::kRun, Program::kInOther,
                   "@xdg", "@home", true, GameLayout::kCurrentDirectory, Place::kRun,
                   Place::kXdgFolder, true, false},
        ChoiceCase{"a read-only unpacked folder started from elsewhere", Place::kElsewhere,
                   Program::kInRun, nullptr, "@home", true, GameLayout::kBesideProgram, Place::kRun,
                   Place::kHomeFolder, true, false}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) {
      // "a read-only unpacked folder" becomes "AReadOnlyUnpackedFolder".
      std::string name;
      bool wordStart = true;
      for (const char* p = info.param.what; *p != 0; ++p) {
        const char c = *p;
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) {
          wordStart = true;
          continue;
        }
        name += wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        wordStart = false;
      }
      return name;
    });

// --- The per-user folder's copy of the shipped sets.

class GameFolderCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    WriteText(root_ / "prefix/bin/kumipaz", "program");
    installedData_ = (root_ / "prefix/bin" / InstalledDataRelativePath()).lexically_normal();
    MakeGameData(installedData_);
    fs::create_directories(root_ / "elsewhere");
    inputs_.program = root_ / "prefix/bin/kumipaz";
    inputs_.currentDirectory = root_ / "elsewhere";
    inputs_.xdgDataHome = (root_ / "xdg").string();
    inputs_.installedData = InstalledDataRelativePath();
    own_ = root_ / "xdg/kumipaz";
  }

  kumipaz_test::ScopedTempDir dir_;
  fs::path root_;
  fs::path installedData_;
  GameFolderInputs inputs_;
  fs::path own_;
};

TEST_F(GameFolderCopy, FirstStartCopiesTheShippedSetsAndLaterStartsKeepThePlayersChanges) {
  // A shipped list that is read-only (as in a read-only prefix) stays changeable in the copy.
  fs::permissions(installedData_ / "Animal/list.txt",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const GameFoldersRecord first = ChooseGameFolders(inputs_);
  ASSERT_EQ(first.ownFolder, own_);
  EXPECT_TRUE(first.problem.empty()) << first.problem;
  EXPECT_EQ(TreeFiles(own_ / "Animal"), TreeFiles(installedData_ / "Animal"));
  EXPECT_EQ(Entries(own_), std::vector<std::string>{"Animal"}) << "a temporary copy was left";
  EXPECT_NE(fs::status(own_ / "Animal/list.txt").permissions() & fs::perms::owner_write,
            fs::perms::none);

  // The player adds a set; a new version of the game ships another list.
  WriteText(own_ / "Animal/list.txt", "the player's list");
  WriteText(own_ / "Animal/Birds/Parts.png", "bird parts");
  fs::permissions(installedData_ / "Animal/list.txt", fs::perms::owner_write,
                  fs::perm_options::add);
  WriteText(installedData_ / "Animal/list.txt", "a newer shipped list");
  WriteText(installedData_ / "Animal/Sky/Parts.png", "sky parts");
  const std::map<std::string, std::string> players = TreeFiles(own_ / "Animal");

  const GameFoldersRecord second = ChooseGameFolders(inputs_);
  EXPECT_EQ(second.ownFolder, own_);
  EXPECT_TRUE(second.problem.empty()) << second.problem;
  EXPECT_EQ(TreeFiles(own_ / "Animal"), players);
}

struct CrashCase {
  const char* what;
  std::vector<std::string> folders;          // folders in the per-user folder after the crash
  std::map<std::string, std::string> files;  // files in it
  std::map<std::string, std::string> kept;   // files of the sets' folder that keep their content
};

TEST_F(GameFolderCopy, ACopyCutShortIsNeverTakenAsDone) {
  const CrashCase cases[] = {
      {"the temporary copy was half written, nothing in place yet",
       {},
       {{".Animal.copy-0123456789abcdef/Land/Parts.png", "land pa"}},
       {}},
      {"some files were moved in, the list was not",
       {},
       {{"Animal/Land/Parts.png", "land parts"}, {"Animal/Sea/Parts.png", "the player's sea"}},
       {{"Sea/Parts.png", "the player's sea"}}},
      {"the sets' folder was made and is empty", {"Animal/Land"}, {}, {}},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(own_);
    fs::create_directories(own_);
    for (const std::string& folder : c.folders) fs::create_directories(own_ / folder);
    for (const auto& [file, content] : c.files) WriteText(own_ / file, content);

    const GameFoldersRecord folders = ChooseGameFolders(inputs_);
    EXPECT_TRUE(folders.problem.empty()) << folders.problem;
    std::map<std::string, std::string> expected = TreeFiles(installedData_ / "Animal");
    for (const auto& [file, content] : c.kept) expected[file] = content;
    EXPECT_EQ(TreeFiles(own_ / "Animal"), expected);
    EXPECT_EQ(Entries(own_), std::vector<std::string>{"Animal"}) << "a temporary copy was left";
  }
}

TEST_F(GameFolderCopy, AFailedCopyIsReportedAndTheGameGoesOn) {
  fs::remove_all(installedData_ / "Animal");
  const GameFoldersRecord folders = ChooseGameFolders(inputs_);
  EXPECT_EQ(folders.layout, GameLayout::kInstalled);
  EXPECT_EQ(folders.ownFolder, own_);
  EXPECT_TRUE(folders.perUser);
  EXPECT_NE(folders.problem.find((installedData_ / "Animal").string()), std::string::npos)
      << folders.problem;
  EXPECT_TRUE(fs::is_directory(own_));
  EXPECT_FALSE(fs::exists(own_ / "Animal"));
}

// --- Entering the folders, and the paths the engine is given.

class GameDataPaths : public ::testing::Test {
 protected:
  void TearDown() override {
    // Back to the state of a game that has not chosen its folders: data paths unchanged.
    EnterGameFolders(GameFolderInputs{});
    ViZav::SetArchiveExtension(nullptr);
    ViZav::SetArchiveKeyString(nullptr);
    ViZav::StopFileLayer();
  }

  kumipaz_test::ScopedTempDir dir_;
};

TEST_F(GameDataPaths, ARunFolderKeepsItsPathsAndItsWorkingDirectory) {
  MakeGameData(dir_.path() / "run");
  GameFolderInputs inputs;
  inputs.program = dir_.path() / "run/Kumipaz";
  inputs.currentDirectory = dir_.path() / "run";
  inputs.home = (dir_.path() / "home").string();
  inputs.installedData = InstalledDataRelativePath();
  fs::current_path(inputs.currentDirectory);

  EnterGameFolders(inputs);
  EXPECT_EQ(fs::current_path(), inputs.currentDirectory);
  EXPECT_EQ(CurrentGameFolders().ownFolder, inputs.currentDirectory);
  EXPECT_EQ(GameDataPath(u"Data\\Texture\\Wait.dds"), u"Data\\Texture\\Wait.dds");
  EXPECT_FALSE(fs::exists(dir_.path() / "home"));
}

TEST_F(GameDataPaths, WithoutAPerUserFolderTheGameGoesOnAndLogsWhyInOneLine) {
  const fs::path root = dir_.path();
  const fs::path data = (root / "prefix/bin" / InstalledDataRelativePath()).lexically_normal();
  MakeGameData(data);
  WriteText(root / "a-file", "not a folder");
  fs::create_directories(root / "elsewhere");
  fs::current_path(root / "elsewhere");
  GameFolderInputs inputs;
  inputs.program = root / "prefix/bin/kumipaz";
  inputs.currentDirectory = root / "elsewhere";
  inputs.xdgDataHome = (root / "a-file").string();
  inputs.installedData = InstalledDataRelativePath();

  EnterGameFolders(inputs);
  EXPECT_EQ(fs::current_path(), root / "elsewhere");
  const std::string utf8 = data.string() + "/Data\\Se\\Get.mp3";
  EXPECT_EQ(GameDataPath(u"Data\\Se\\Get.mp3"), std::u16string(utf8.begin(), utf8.end()));

  ViZav::SetLogOutputFlag(1);
  ViZav::ResetLogForTest();
  LogGameFolderProblem();
  ViZav::ResetLogForTest();
  const std::string log = kumipaz_test::ReadFileBytes("Log.txt");
  std::string text;  // the log's UTF-16LE, ASCII here, after its byte-order mark
  for (std::size_t i = 2; i + 1 < log.size(); i += 2) text += log[i];
  const std::string expected =
      "Game folders: cannot make the folder " + (root / "a-file/kumipaz").string() + " (";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << text;
}

TEST_F(GameDataPaths, AnInstalledGameWorksInThePerUserFolderAndReadsTheInstalledArchive) {
  const fs::path built = KUMIPAZ_SCREENS_GAME_DIR;
  ASSERT_TRUE(fs::exists(built / "Data.bin")) << "content not built in " << built;
  const fs::path root = dir_.path();
  const fs::path data = (root / "prefix/bin" / InstalledDataRelativePath()).lexically_normal();
  fs::create_directories(data);
  fs::create_symlink(built / "Data.bin", data / "Data.bin");
  fs::copy(built / "Animal", data / "Animal", fs::copy_options::recursive);
  fs::create_directories(root / "elsewhere");
  GameFolderInputs inputs;
  inputs.program = root / "prefix/bin/kumipaz";
  inputs.currentDirectory = root / "elsewhere";
  inputs.xdgDataHome = (root / "xdg").string();
  inputs.installedData = InstalledDataRelativePath();

  EnterGameFolders(inputs);
  EXPECT_EQ(fs::current_path(), root / "xdg/kumipaz");
  EXPECT_TRUE(fs::exists("Animal/list.txt"));
  const std::u16string path = GameDataPath(u"Data\\Texture\\Wait.dds");
  const std::string utf8 = data.string() + "/Data\\Texture\\Wait.dds";
  EXPECT_EQ(path, std::u16string(utf8.begin(), utf8.end()));  // the temporary path is ASCII

  // The engine's archive layer serves the absolute path from the installed Data.bin; nothing of
  // the data is in the working directory.
  ViZav::SetFileAccessOps(nullptr);
  ViZav::SetArchiveExtension(u"bin");
  ViZav::SetArchiveKeyString(kumipaz_test::BuildArchiveKey());
  const ViZav::Handle file = ViZav::FileOpenRead(path.c_str(), 0);
  ASSERT_GT(file, 0);
  const std::string expected = kumipaz_test::ReadFileBytes(built / "Data/Texture/Wait.dds");
  ASSERT_FALSE(expected.empty());
  std::string content(expected.size() + 16, '\0');
  const std::int64_t got = ViZav::FileRead(content.data(), content.size(), file);
  ViZav::FileClose(file);
  content.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  EXPECT_EQ(content, expected);
}

}  // namespace
