// Kumipaz folders: where the game finds its data ("Data.bin") and where it keeps its own files
// ("save.dat", the "Animal" folder, "Log.txt"), whether it runs from its build folder, from an
// unpacked folder started from elsewhere, or as an installed program; the per-user folder made
// and filled with the shipped animal sets on first start; the data paths handed to the engine.
// The choice is made before the engine starts, so this unit uses the standard library only
// (std::filesystem, std::getenv); the one deferred log line uses the engine's log.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// What the choice starts from. RunKumipaz passes the process's own (GameFolderInputsOfProcess);
// tests pass folders of their own.
struct GameFolderInputs {
  std::filesystem::path program;           // the running program's file; empty when unknown
  std::filesystem::path currentDirectory;  // absolute; empty when unknown
  std::optional<std::string> xdgDataHome;  // $XDG_DATA_HOME; nothing when unset
  std::optional<std::string> home;         // $HOME; nothing when unset
  std::filesystem::path installedData;     // an installed program's data folder, relative to
                                           // the program's folder
};

// Where "Data.bin" was found.
enum class GameLayout {
  kCurrentDirectory,  // the working directory holds it (the build folder, a run folder)
  kBesideProgram,     // the program's own folder holds it, started from elsewhere
  kInstalled,         // <program folder>/<installedData>
  kNotFound,          // nowhere: the current directory, where loading then fails as it always did
};

struct GameFoldersRecord {
  GameLayout layout = GameLayout::kNotFound;
  std::filesystem::path dataFolder;  // holds "Data.bin"
  std::filesystem::path ownFolder;   // "save.dat", "Animal", "Log.txt"; the working directory
  bool perUser = false;              // ownFolder is the per-user folder
  std::string problem;  // why the per-user folder could not be made or filled; empty when fine
};

// KUMIPAZ_INSTALLED_DATA_DIR of the build, for example "../share/kumipaz".
const char* InstalledDataRelativePath();

// The inputs of this process: /proc/self/exe, the working directory, the environment.
GameFolderInputs GameFolderInputsOfProcess();

// "$XDG_DATA_HOME/kumipaz", with XDG_DATA_HOME taken as "$HOME/.local/share" when it is unset,
// empty or relative; nothing when HOME is no absolute path either.
std::optional<std::filesystem::path> PerUserGameFolder(const GameFolderInputs& inputs);

// Whether files can be made in `folder`: a uniquely named probe file is created and removed.
bool IsWritableFolder(const std::filesystem::path& folder);

// Chooses the data folder and the own folder. The own folder is the data folder when that is the
// working directory or the program's folder and is writable; otherwise (and always for an
// installed program) the per-user folder, which is then made (with its parents) and, while it
// has no "Animal/list.txt", given a copy of the data folder's "Animal". When the per-user folder
// cannot be had, the own folder is the working directory, as in a run folder; any such failure
// is kept in `problem`, never fatal.
GameFoldersRecord ChooseGameFolders(const GameFolderInputs& inputs);

// Copies the folder `shipped` into `target` (normally "<own folder>/Animal") unless
// "target/list.txt" exists: first whole into a temporary folder beside `target` (".Animal.copy-"
// and a random part, for "Animal"; such folders left by a crash are removed), then renamed
// into place, or, when `target` exists already, moved in file by file without replacing any file
// there and with "list.txt" last. A copy cut short therefore never leaves a "list.txt", and the
// next start copies again. Empty on success, else the reason.
std::string CopyShippedAnimalSets(const std::filesystem::path& shipped,
                                  const std::filesystem::path& target);

// The folders of this run: chosen from `inputs` (RunKumipaz passes GameFolderInputsOfProcess),
// then the working directory is changed to the own folder and the data paths are set up.
// Called first thing in RunKumipaz, before the engine starts.
void EnterGameFolders(const GameFolderInputs& inputs);
// The record EnterGameFolders made; an empty one before it has run.
const GameFoldersRecord& CurrentGameFolders();
// Writes the kept problem, if any, as one log line; called right after the engine has started.
void LogGameFolderProblem();

// The path to hand to the engine for a data path such as u"Data\\Texture\\Wait.dds": unchanged
// while the data folder is the working directory, else prefixed with the data folder.
std::u16string GameDataPath(const char16_t* path);
