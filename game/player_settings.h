// Kumipaz's player settings while the game runs: settings.ini (settings_file.h) read once the
// game has loaded, its music and effect volumes, window size and full screen put in effect, and
// the file written again whenever the window size, full screen or music volume has changed and
// settled (the A and S keys are up). A damaged entry or a failed write is logged in one line and
// never stops the game. Depends on settings_file.h.
#pragma once

#include "settings_file.h"

// The values the running game goes by and the last ones written (or read).
struct PlayerSettingsRecord {
  GameSettings current;
  GameSettings stored;
  bool writeFailed = false;  // the last write of `current` failed: no retry until it changes
};

extern PlayerSettingsRecord gPlayerSettings;

// Reads settings.ini from the game's folder and puts its values in effect: the music volume
// (gMusicVolume, 128 without a file), the effects' volume, the half-size window (gWindowScaleFlag)
// and full screen (gFullScreenFlag, switched by the first frame). After loading, before the
// frame loop.
void LoadPlayerSettings();
// Once per frame after the global keys: takes the game's window size, full screen and music
// volume, and writes the file when they differ from what it holds and neither A nor S is held.
void KeepPlayerSettings();
