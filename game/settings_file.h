// Kumipaz's settings and their file "settings.ini" beside save.dat: the music and effect volumes,
// the window's size and full screen, and up to two bindings (keys or pad inputs) per game action.
// The file is plain UTF-8 text in sections of "name = value" entries that a player may edit;
// reading never fails (what is missing or damaged takes its default, and the first problem is
// described in one line), and writing replaces the whole file durably while keeping what the
// game does not know (comments, other sections and entries) where it was. The caller logs or
// shows the problems; nothing here logs, throws or touches the engine's state.
// Depends on key_names.h and the engine's kept files (ViZav/KeptFile.h).
#pragma once

#include <array>
#include <string>

#include "ViZav/KeptFile.h"

// The settings file's name, relative to the game's folder (the working directory).
inline constexpr char kSettingsFileName[] = "settings.ini";
// The most of a settings file that is read; the rest of a larger file is ignored (and is not
// written back). The game's own file stays within it: of a file's comments and unknown lines,
// only the first 60 KB are kept.
inline constexpr std::size_t kSettingsFileReadLimit = 64 * 1024;

// The game's actions that bindings drive, in the file's order.
enum GameAction : int {
  kActionMoveLeft,
  kActionMoveRight,
  kActionSoftDrop,
  kActionRotateClockwise,
  kActionRotateAnticlockwise,
  kActionPause,
  kActionGiveUp,
  kActionHalfSize,
  kActionQuieter,
  kActionLouder,
  kActionQuit,
  kActionFullScreen,
  kActionMenuUp,
  kActionMenuDown,
  kActionMenuChoose,
  kActionMenuBack,
  kActionCount
};

// The action's name in the file ("move_left", ...); nullptr outside 0..kActionCount - 1.
const char* GameActionId(int action);

// One way to trigger an action: nothing, a keyboard key (an engine key code 1..255) or a pad
// input (a PadControl of key_names.h). The file names a key by its name (key_names.h), or as
// "key:<code>" when the code has none, and a pad input as "pad:<name>".
struct InputBinding {
  enum Kind : int { kNone, kKey, kPad };
  Kind kind = kNone;
  int code = 0;

  static InputBinding Key(int keyCode) { return {kKey, keyCode}; }
  static InputBinding Pad(int padControl) { return {kPad, padControl}; }
  bool operator==(const InputBinding&) const = default;
};

inline constexpr int kBindingsPerAction = 2;
using ActionBindings = std::array<InputBinding, kBindingsPerAction>;

// Everything the settings file keeps. The defaults are DefaultGameSettings().
struct GameSettings {
  int musicVolume;   // 0..255
  int effectVolume;  // 0..255
  int halfSize;      // 0 or 1: the window at half size (the Q key's toggle)
  int fullScreen;    // 0 or 1
  // By GameAction; unused places are kNone, and a used one comes first.
  std::array<ActionBindings, kActionCount> bindings;

  bool operator==(const GameSettings&) const = default;
};

// The settings of a game without a settings file: music 128 (the volume the game sets after
// loading), effects 255, a full-size window, the keys the game has always used (F11 for full
// screen) and the pad's: the d-pad moves, south and east turn the pair and choose and go back in
// the menus, Start pauses and Back gives up.
GameSettings DefaultGameSettings();

struct SettingsReadResult {
  GameSettings settings;
  // Empty when the file was missing or read without a problem; else one short line that
  // describes the first problem (and how many there were), for the log.
  std::string problem;
};

// Reads the settings file at `path` (UTF-8 file system path). Never fails: a missing file gives
// the defaults, and each entry that is missing or damaged keeps its default.
SettingsReadResult ReadSettingsFile(const char* path = kSettingsFileName);

struct SettingsWriteResult {
  ViZav::FileFault fault;  // kFileFaultNone when the file was written
  std::string problem;     // empty on success, else one short line for the log or a notice
};

// Writes `settings` into the file at `path`, through a temporary file that replaces it whole (a
// symbolic link is written through to its target). The present file's comments, unknown sections
// and unknown entries stay in place, known entries are updated in place, and missing ones are
// added to their section. A file that exists but cannot be read, or that is read-only, is not
// replaced.
SettingsWriteResult WriteSettingsFile(const GameSettings& settings,
                                      const char* path = kSettingsFileName);
