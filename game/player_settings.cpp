// Kumipaz's player settings while the game runs: reading and applying settings.ini after loading,
// and writing it again once a changed value has settled. Depends on player_settings.h,
// settings_file.h, utf_text.h, program.h (the music volume, window size and full screen records),
// keys.h, game_assets.h (the effects) and the engine's log and sound.
#include "player_settings.h"

#include <string>
#include <utility>

#include "ViZav/Log.h"
#include "ViZav/Sound.h"
#include "game_assets.h"
#include "keys.h"
#include "program.h"
#include "utf_text.h"

PlayerSettingsRecord gPlayerSettings{DefaultGameSettings(), DefaultGameSettings(), false, {}};

namespace {

// A sound plays at full volume until it is told otherwise.
constexpr int kFullVolume = 255;

void LogSettingsLine(const std::string& line) {
  const std::u16string text = Utf8ToUtf16(line);
  ViZav::LogFormat(u"%s", text.c_str());
}

void ApplyEffectVolume(int volume) {
  if (volume == kFullVolume) return;
  for (const ViZav::Handle effect :
       {gGameAssets.select1Effect, gGameAssets.select2Effect, gGameAssets.getEffect,
        gGameAssets.spoutEffect, gGameAssets.gameOverEffect}) {
    ViZav::SetSoundVolume(volume, effect);
  }
  for (const ViZav::Handle effect : gGameAssets.chainEffect) ViZav::SetSoundVolume(volume, effect);
}

}  // namespace

void ReadPlayerSettings() {
  SettingsReadResult read = ReadSettingsFile();
  gPlayerSettings =
      PlayerSettingsRecord{read.settings, read.settings, false, std::move(read.problem)};
  const GameSettings& s = gPlayerSettings.current;
  gMusicVolume = s.musicVolume;
  gWindowScaleFlag = s.halfSize;
  gFullScreenFlag = s.fullScreen;
}

void ApplyLoadedPlayerSettings() {
  if (!gPlayerSettings.readProblem.empty()) LogSettingsLine(gPlayerSettings.readProblem);
  ApplyEffectVolume(gPlayerSettings.current.effectVolume);
}

void KeepPlayerSettings() {
  GameSettings& current = gPlayerSettings.current;
  const GameSettings before = current;
  current.musicVolume = gMusicVolume;
  current.halfSize = gWindowScaleFlag;
  current.fullScreen = gFullScreenFlag;
  if (!(current == before)) gPlayerSettings.writeFailed = false;
  if (current == gPlayerSettings.stored || gPlayerSettings.writeFailed) return;
  if (IsKeyDown(kKeyA) || IsKeyDown(kKeyS)) return;
  const SettingsWriteResult written = WriteSettingsFile(current);
  if (written.fault == ViZav::kFileFaultNone) {
    gPlayerSettings.stored = current;
  } else {
    gPlayerSettings.writeFailed = true;
    LogSettingsLine(written.problem);
  }
}
