// Kumipaz folders: the choice of the data folder and the own folder before the engine starts,
// the per-user folder and its copy of the shipped animal sets, the change of the working
// directory, and the data paths handed to the engine. Depends on the standard library
// (std::filesystem, std::getenv, std::fopen's exclusive mode for the write probe), utf_text.h
// for the data paths and, for the deferred log line, on the engine's log. The installed data
// folder comes from the build (KUMIPAZ_INSTALLED_DATA_DIR).
#include "game_folders.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>
#include <vector>

#include "ViZav/Log.h"
#include "utf_text.h"

#ifndef KUMIPAZ_INSTALLED_DATA_DIR
#error "KUMIPAZ_INSTALLED_DATA_DIR must name the installed data folder relative to the program's"
#endif

namespace fs = std::filesystem;

namespace {

constexpr char kDataArchiveName[] = "Data.bin";
constexpr char kAnimalFolderName[] = "Animal";
constexpr char kAnimalListName[] = "list.txt";
constexpr char kPerUserFolderName[] = "kumipaz";

struct GameFoldersState {
  GameFoldersRecord folders;
  std::u16string dataPrefix;  // empty while the data folder is the working directory
};

GameFoldersState gFoldersState;

// A name part that no other start of the game picks at the same moment.
std::string UniqueSuffix() {
  static std::uint64_t counter = 0;
  std::uint64_t value =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    value ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No random device: the clock and the counter still tell the names of this process apart.
  }
  value += ++counter * 0x9E3779B97F4A7C15ULL;
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) text += kDigits[(value >> (4 * i)) & 0xF];
  return text;
}

// Whether `folder` holds the data archive. The engine matches a name that does not exist as
// spelled without regard to case, so "DATA.BIN" counts too.
bool HoldsDataArchive(const fs::path& folder) {
  if (folder.empty()) return false;
  std::error_code error;
  if (fs::is_regular_file(folder / kDataArchiveName, error)) return true;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() != sizeof kDataArchiveName - 1) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < name.size(); ++i) {
      const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      };
      same = lower(name[i]) == lower(kDataArchiveName[i]);
    }
    std::error_code ignored;
    if (same && fs::is_regular_file(it->path(), ignored)) return true;
  }
  return false;
}

bool SameFolder(const fs::path& a, const fs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}

// Lets the player change what was copied: read-only shipped files stay writable for the owner.
void MakeOwnerWritable(const fs::path& root) {
  std::error_code error;
  fs::permissions(root, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec,
                  fs::perm_options::add, error);
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code ignored;
    if (it->is_symlink(ignored)) continue;
    const fs::perms wanted =
        it->is_directory(ignored)
            ? fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec
            : fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(it->path(), wanted, fs::perm_options::add, ignored);
  }
}

// Copies that a crash cut short, left beside `target` under the temporary names.
void RemoveLeftoverCopies(const fs::path& parent, const std::string& prefix) {
  std::error_code error;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) leftovers.push_back(it->path());
  }
  for (const fs::path& leftover : leftovers) {
    std::error_code ignored;
    fs::remove_all(leftover, ignored);
  }
}

// Moves everything of `from` into the existing tree `target`, keeping every file that is there
// already; the top-level list goes last, so it only appears once everything else is in place.
std::string MoveInWithoutReplacing(const fs::path& from, const fs::path& target) {
  std::error_code error;
  fs::create_directories(target, error);
  if (!fs::is_directory(target, error)) return target.string() + " is not a folder";
  std::vector<fs::path> folders;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(from, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code ignored;
    const fs::path relative = it->path().lexically_relative(from);
    (it->is_directory(ignored) && !it->is_symlink(ignored) ? folders : files).push_back(relative);
  }
  if (error) return "cannot read " + from.string() + " (" + error.message() + ")";
  const fs::path list = kAnimalListName;
  std::erase(files, list);
  files.push_back(list);  // last
  for (const fs::path& folder : folders) {
    fs::create_directory(target / folder, error);
    if (!fs::is_directory(target / folder, error)) {
      return "cannot make " + (target / folder).string();
    }
  }
  for (const fs::path& file : files) {
    const fs::path destination = target / file;
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(destination, ignored))) continue;
    if (!fs::exists(fs::symlink_status(from / file, ignored))) continue;  // a set without a list
    fs::rename(from / file, destination, error);
    if (error) {
      return "cannot move " + destination.string() + " into place (" + error.message() + ")";
    }
  }
  return {};
}

}  // namespace

const char* InstalledDataRelativePath() { return KUMIPAZ_INSTALLED_DATA_DIR; }

GameFolderInputs GameFolderInputsOfProcess() {
  GameFolderInputs inputs;
  std::error_code error;
  inputs.program = fs::read_symlink("/proc/self/exe", error);
  if (error) inputs.program.clear();
  inputs.currentDirectory = fs::current_path(error);
  if (error) inputs.currentDirectory.clear();
  if (const char* value = std::getenv("XDG_DATA_HOME")) inputs.xdgDataHome = value;
  if (const char* value = std::getenv("HOME")) inputs.home = value;
  inputs.installedData = InstalledDataRelativePath();
  return inputs;
}

std::optional<fs::path> PerUserGameFolder(const GameFolderInputs& inputs) {
  if (inputs.xdgDataHome && !inputs.xdgDataHome->empty() &&
      fs::path(*inputs.xdgDataHome).is_absolute()) {
    return fs::path(*inputs.xdgDataHome) / kPerUserFolderName;
  }
  if (inputs.home && !inputs.home->empty() && fs::path(*inputs.home).is_absolute()) {
    return fs::path(*inputs.home) / ".local" / "share" / kPerUserFolderName;
  }
  return std::nullopt;
}

bool IsWritableFolder(const fs::path& folder) {
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error)) return false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path probe = folder / (".kumipaz-probe-" + UniqueSuffix());
    // "x": created here and now, never an existing file opened.
    if (std::FILE* file = std::fopen(probe.c_str(), "wx")) {
      std::fclose(file);
      fs::remove(probe, error);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

std::string CopyShippedAnimalSets(const fs::path& shipped, const fs::path& target) {
  std::error_code error;
  if (fs::exists(target / kAnimalListName, error)) return {};
  if (!fs::is_directory(shipped, error)) return "no folder " + shipped.string() + " to copy";
  const fs::path parent = target.parent_path();
  const std::string prefix = "." + target.filename().string() + ".copy-";
  RemoveLeftoverCopies(parent, prefix);

  const fs::path temporary = parent / (prefix + UniqueSuffix());
  fs::copy(shipped, temporary, fs::copy_options::recursive, error);
  if (error) {
    const std::string problem =
        "cannot copy " + shipped.string() + " to " + parent.string() + " (" + error.message() + ")";
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    return problem;
  }
  MakeOwnerWritable(temporary);
  std::error_code ignored;
  if (!fs::exists(fs::symlink_status(target, ignored))) {
    fs::rename(temporary, target, error);
    if (!error) return {};
  }
  const std::string problem = MoveInWithoutReplacing(temporary, target);
  fs::remove_all(temporary, ignored);
  return problem;
}

GameFoldersRecord ChooseGameFolders(const GameFolderInputs& inputs) {
  GameFoldersRecord result;
  const fs::path& current = inputs.currentDirectory;
  const fs::path programFolder = inputs.program.parent_path();
  if (HoldsDataArchive(current)) {
    result.layout = GameLayout::kCurrentDirectory;
    result.dataFolder = current;
  } else if (!programFolder.empty() && HoldsDataArchive(programFolder)) {
    result.layout = GameLayout::kBesideProgram;
    result.dataFolder = programFolder;
  } else if (!programFolder.empty() && !inputs.installedData.empty() &&
             HoldsDataArchive((programFolder / inputs.installedData).lexically_normal())) {
    result.layout = GameLayout::kInstalled;
    result.dataFolder = (programFolder / inputs.installedData).lexically_normal();
  } else {
    result.layout = GameLayout::kNotFound;
    result.dataFolder = current;
    result.ownFolder = current;
    return result;
  }
  if (result.layout != GameLayout::kInstalled && IsWritableFolder(result.dataFolder)) {
    result.ownFolder = result.dataFolder;
    return result;
  }

  // The per-user folder; without one the game keeps to its working directory.
  result.ownFolder = current;
  const std::optional<fs::path> perUser = PerUserGameFolder(inputs);
  if (!perUser) {
    result.problem = "no per-user folder: neither XDG_DATA_HOME nor HOME is an absolute path";
    return result;
  }
  std::error_code made;
  fs::create_directories(*perUser, made);
  std::error_code ignored;
  if (!fs::is_directory(*perUser, ignored)) {
    const std::error_code reason = made ? made : std::make_error_code(std::errc::not_a_directory);
    result.problem = "cannot make the folder " + perUser->string() + " (" + reason.message() + ")";
    return result;
  }
  result.ownFolder = *perUser;
  result.perUser = true;
  result.problem =
      CopyShippedAnimalSets(result.dataFolder / kAnimalFolderName, *perUser / kAnimalFolderName);
  return result;
}

void EnterGameFolders(const GameFolderInputs& inputs) {
  GameFoldersRecord folders = ChooseGameFolders(inputs);
  if (!folders.ownFolder.empty() && !SameFolder(folders.ownFolder, inputs.currentDirectory)) {
    std::error_code error;
    fs::current_path(folders.ownFolder, error);
    if (error) {
      folders.problem += (folders.problem.empty() ? "" : "; ") + std::string("cannot enter ") +
                         folders.ownFolder.string() + " (" + error.message() + ")";
      folders.ownFolder = inputs.currentDirectory;
      folders.perUser = false;
    }
  }
  gFoldersState.dataPrefix.clear();
  const std::string data = folders.dataFolder.string();
  if (!data.empty() && !SameFolder(folders.dataFolder, folders.ownFolder)) {
    // The root is the one folder whose name ends with the separator already.
    gFoldersState.dataPrefix = Utf8ToUtf16(data.back() == '/' ? data : data + '/');
  }
  gFoldersState.folders = std::move(folders);
}

const GameFoldersRecord& CurrentGameFolders() { return gFoldersState.folders; }

void LogGameFolderProblem() {
  if (gFoldersState.folders.problem.empty()) return;
  const std::u16string text = Utf8ToUtf16("Game folders: " + gFoldersState.folders.problem);
  ViZav::LogFormat(u"%s", text.c_str());
}

std::u16string GameDataPath(const char16_t* path) {
  return gFoldersState.dataPrefix.empty() ? std::u16string(path) : gFoldersState.dataPrefix + path;
}
