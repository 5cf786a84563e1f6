// Kumipaz assets: the handles of the game's pictures, fonts, music and effects, filled at start-up
// and kept until the engine ends; the current animal set's parts picture is replaced at each game
// start. Depends on ViZav/Handle.h.
#pragma once

#include "ViZav/Handle.h"

inline constexpr int kChainEffects = 4;

struct GameAssetsRecord {
  ViZav::Handle titleLogo;
  ViZav::Handle titleBackground;
  ViZav::Handle frame[3];  // by mode: easy, normal, hard
  ViZav::Handle largeFont;
  ViZav::Handle mediumFont;
  ViZav::Handle smallFont;
  // The large font's face at the size a message over the well takes when the large one would not
  // fit in the well ("ゲームオーバー").
  ViZav::Handle wellFont;
  ViZav::Handle titleMusic;
  ViZav::Handle gameMusic;
  ViZav::Handle select1Effect;
  ViZav::Handle select2Effect;
  ViZav::Handle getEffect;
  ViZav::Handle spoutEffect;
  ViZav::Handle gameOverEffect;
  // The chain's sounds for steps 2, 3, 4 and 5 on; optional (a missing one does not play).
  ViZav::Handle chainEffect[kChainEffects];
  ViZav::Handle partsImage;
};
// Every handle starts as -1 (none).
extern GameAssetsRecord gGameAssets;
