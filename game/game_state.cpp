// Kumipaz play state: storage of the play records and StartGame (which also clears the feedback
// on clears of the game before). Depends on game_state.h, save_data.h (best stored score),
// game_assets.h, animal_catalogue.h, scene_state.h, clear_effects.h and the engine's random
// numbers, graphics and sound.
#include "game_state.h"

#include "ViZav/Graphics.h"
#include "ViZav/Sound.h"
#include "ViZav/Time.h"
#include "animal_catalogue.h"
#include "clear_effects.h"
#include "game_assets.h"
#include "save_data.h"
#include "scene_state.h"

std::int8_t gBoard[kBoardRows * kBoardColumns];
CellMotionRecord gCellMotion;
FallingPairRecord gFallingPair;
NextPairRecord gNextPair;
PlayStateRecord gPlayState;
BoardDrawOffsetRecord gBoardDrawOffset;

namespace {

// The starting rows, columns 1 to 10: rows 11 and 10 in every mode, row 9 in hard mode too.
constexpr std::int8_t kStartRow11[10] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2};
constexpr std::int8_t kStartRow10[10] = {2, 3, 4, 1, 2, 3, 4, 1, 2, 3};
constexpr std::int8_t kStartRow9[10] = {3, 4, 1, 2, 3, 4, 1, 2, 3, 4};

// Random seeds by mode: every game of a mode draws the same sequence for the same play.
constexpr int kModeSeeds[kModeCount] = {0, 2048, 32768};

int ValidMode(int mode) { return mode >= 0 && mode < kModeCount ? mode : ModeEasy; }

void LayRow(int row, const std::int8_t* values) {
  for (int c = kFieldLeft; c <= kFieldRight; ++c) BoardCell(row, c) = values[c - kFieldLeft];
}

}  // namespace

void DrawAnimalPair(int randomMax, std::int8_t* first, std::int8_t* second) {
  int a;
  int b;
  do {
    a = 1 + ViZav::GetRandom(randomMax);
    b = 1 + ViZav::GetRandom(randomMax);
  } while (a == b);
  *first = static_cast<std::int8_t>(a);
  *second = static_cast<std::int8_t>(b);
}

void StartGame() {
  // A mode value from outside the menus is read as easy rather than indexing past the tables.
  gPlayState.mode = ValidMode(gPlayState.mode);
  ResetClearEffects();

  for (int r = kFieldTop; r <= kFieldBottom; ++r) {
    for (int c = kFieldLeft; c <= kFieldRight; ++c) BoardCell(r, c) = 0;
  }
  ViZav::SeedRandom(kModeSeeds[gPlayState.mode]);
  LayRow(11, kStartRow11);
  LayRow(10, kStartRow10);
  if (gPlayState.mode == ModeHard) LayRow(9, kStartRow9);

  // Every cell rests at its corner; empty ones too, so nothing of the last game still animates.
  for (int r = kFieldTop; r <= kFieldBottom; ++r) {
    for (int c = kFieldLeft; c <= kFieldRight; ++c) {
      TargetX(r, c) = ShownX(r, c) = static_cast<float>(kCellSize * c);
      TargetY(r, c) = ShownY(r, c) = static_cast<float>(kCellSize * r);
    }
  }

  gFallingPair.x[0] = kSpawnX0;
  gFallingPair.y[0] = kSpawnY;
  gFallingPair.x[1] = kSpawnX1;
  gFallingPair.y[1] = kSpawnY;
  gFallingPair.orientation = 0;
  // A key still held from the last game must not hold back the first move of this one.
  gFallingPair.previousOrientation = 0;
  gFallingPair.leftRepeat = 0;
  gFallingPair.rightRepeat = 0;
  gNextPair.shownX[0] = kNextPairHomeX0;
  gNextPair.shownX[1] = kNextPairHomeX1;
  gNextPair.shownY[0] = gNextPair.shownY[1] = kNextPairHomeY;

  DrawAnimalPair(3, &gFallingPair.animal[0], &gFallingPair.animal[1]);
  gNextPair.animal[0] = gFallingPair.animal[0];
  gNextPair.animal[1] = gFallingPair.animal[1];

  gPlayState.phase = PhaseFalling;
  gPlayState.paused = 0;
  gPlayState.shownHighScore = BestStoredScore(gPlayState.mode);
  gPlayState.chain = 0;
  gPlayState.spawnTimer = 60;
  gPlayState.spoutCounter = 0;
  gPlayState.turnCounter = 0;
  gPlayState.score = 0;
  gBoardDrawOffset.x = -32;
  gBoardDrawOffset.y = -88;

  int set = gSceneState.chosenAnimalSet;
  if (set < 0 || set >= kAnimalSetCapacity) set = 0;
  gGameAssets.partsImage = ViZav::LoadImageFile(gAnimalCatalogue.sets[set].partsPath, 0);
  if (gGameAssets.partsImage == -1) {
    gAnimalDataError = 5;
    FailAnimalData();
  }
  int width = 0;
  int height = 0;
  if (ViZav::GetImageSize(gGameAssets.partsImage, &width, &height) != 0 || width != 768 ||
      height != 64) {
    gAnimalDataError = 6;
    FailAnimalData();
  }

  if (ViZav::IsSoundPlaying(gGameAssets.titleMusic) == 1) {
    ViZav::StopSoundHandle(gGameAssets.titleMusic);
  }
  if (ViZav::IsSoundPlaying(gGameAssets.gameMusic) == 0) {
    ViZav::PlaySoundHandle(gGameAssets.gameMusic, ViZav::kPlayLoop, 1);
  }
}
