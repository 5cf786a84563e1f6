// Kumipaz assets: the handles of the game's pictures, fonts, music and effects, filled at start-up
// and kept until the engine ends; the current animal set's parts picture is replaced at each game
// start. Depends on ViZav/Handle.h.
#pragma once

#include "ViZav/Handle.h"

struct GameAssetsRecord {
  ViZav::Handle titleLogo;
  ViZav::Handle titleBackground;
  ViZav::Handle frame[3];  // by mode: easy, normal, hard
  ViZav::Handle largeFont;
  ViZav::Handle mediumFont;
  ViZav::Handle smallFont;
  ViZav::Handle titleMusic;
  ViZav::Handle gameMusic;
  ViZav::Handle select1Effect;
  ViZav::Handle select2Effect;
  ViZav::Handle getEffect;
  ViZav::Handle spoutEffect;
  ViZav::Handle gameOverEffect;
  ViZav::Handle partsImage;
};
// Every handle starts as -1 (none).
extern GameAssetsRecord gGameAssets;
