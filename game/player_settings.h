// Kumipaz's player settings while the game runs: settings.ini (settings_file.h) read before the
// engine starts, so that the window opens at its size and mode, its volumes put in effect once
// the game has loaded, and
// the file written again whenever the window size, full screen or music volume has changed and
// settled (the A and S keys are up). A damaged entry or a failed write is logged in one line and
// never stops the game. Depends on settings_file.h.
#pragma once

#include <string>

#include "settings_file.h"

// The values the running game goes by and the last ones written (or read).
struct PlayerSettingsRecord {
  GameSettings current;
  GameSettings stored;
  bool writeFailed = false;  // the last write of `current` failed: no retry until it changes
  std::string readProblem;   // what was wrong with the file read, for the log; empty when nothing
};

extern PlayerSettingsRecord gPlayerSettings;

// Reads settings.ini from the game's folder (the working directory) into gPlayerSettings, the
// music volume (gMusicVolume, 128 without a file), the half-size window (gWindowScaleFlag) and
// full screen (gFullScreenFlag). Before the engine starts, which then opens its window as they
// say; logs nothing.
void ReadPlayerSettings();
// Once the game has loaded, before the frame loop: logs the file's problem, if it had one, in one
// line and sets the effects' volume.
void ApplyLoadedPlayerSettings();
// Once per frame after the global keys: takes the game's window size, full screen and music
// volume, and writes the file when they differ from what it holds and neither A nor S is held.
void KeepPlayerSettings();
