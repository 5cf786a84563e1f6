// Kumipaz play state: storage of the play records and StartGame. Depends on game_state.h,
// save_data.h (best stored score), game_assets.h, animal_catalogue.h, scene_state.h and the
// engine's random numbers, graphics and sound.
#include "game_state.h"

#include "ViZav/Graphics.h"
#include "ViZav/Sound.h"
#include "ViZav/Time.h"
#include "animal_catalogue.h"
#include "game_assets.h"
#include "save_data.h"
#include "scene_state.h"

std::int8_t Board[BoardRows * BoardColumns];
CellMotionRecord CellMotion;
FallingPairRecord FallingPair;
NextPairRecord NextPair;
PlayStateRecord PlayState;
BoardDrawOffsetRecord BoardDrawOffset;

namespace {

// The starting rows, columns 1 to 10: rows 11 and 10 in every mode, row 9 in hard mode too.
constexpr std::int8_t StartRow11[10] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2};
constexpr std::int8_t StartRow10[10] = {2, 3, 4, 1, 2, 3, 4, 1, 2, 3};
constexpr std::int8_t StartRow9[10] = {3, 4, 1, 2, 3, 4, 1, 2, 3, 4};

// Random seeds by mode: every game of a mode draws the same sequence for the same play.
constexpr int ModeSeeds[ModeCount] = {0, 2048, 32768};

int ValidMode(int mode) { return mode >= 0 && mode < ModeCount ? mode : ModeEasy; }

void LayRow(int row, const std::int8_t* values) {
  for (int c = FieldLeft; c <= FieldRight; ++c) BoardCell(row, c) = values[c - FieldLeft];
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
  PlayState.mode = ValidMode(PlayState.mode);

  for (int r = FieldTop; r <= FieldBottom; ++r) {
    for (int c = FieldLeft; c <= FieldRight; ++c) BoardCell(r, c) = 0;
  }
  ViZav::SeedRandom(ModeSeeds[PlayState.mode]);
  LayRow(11, StartRow11);
  LayRow(10, StartRow10);
  if (PlayState.mode == ModeHard) LayRow(9, StartRow9);

  // Every cell rests at its corner; empty ones too, so nothing of the last game still animates.
  for (int r = FieldTop; r <= FieldBottom; ++r) {
    for (int c = FieldLeft; c <= FieldRight; ++c) {
      TargetX(r, c) = ShownX(r, c) = static_cast<float>(CellSize * c);
      TargetY(r, c) = ShownY(r, c) = static_cast<float>(CellSize * r);
    }
  }

  FallingPair.x[0] = SpawnX0;
  FallingPair.y[0] = SpawnY;
  FallingPair.x[1] = SpawnX1;
  FallingPair.y[1] = SpawnY;
  FallingPair.orientation = 0;
  // A key still held from the last game must not hold back the first move of this one.
  FallingPair.previousOrientation = 0;
  FallingPair.leftRepeat = 0;
  FallingPair.rightRepeat = 0;
  NextPair.shownX[0] = NextPairHomeX0;
  NextPair.shownX[1] = NextPairHomeX1;
  NextPair.shownY[0] = NextPair.shownY[1] = NextPairHomeY;

  DrawAnimalPair(3, &FallingPair.animal[0], &FallingPair.animal[1]);
  NextPair.animal[0] = FallingPair.animal[0];
  NextPair.animal[1] = FallingPair.animal[1];

  PlayState.phase = PhaseFalling;
  PlayState.paused = 0;
  PlayState.shownHighScore = BestStoredScore(PlayState.mode);
  PlayState.chain = 0;
  PlayState.spawnTimer = 60;
  PlayState.spoutCounter = 0;
  PlayState.turnCounter = 0;
  PlayState.score = 0;
  BoardDrawOffset.x = -32;
  BoardDrawOffset.y = -88;

  int set = SceneState.chosenAnimalSet;
  if (set < 0 || set >= AnimalSetCapacity) set = 0;
  GameAssets.partsImage = ViZav::LoadImageFile(AnimalCatalogue.sets[set].partsPath, 0);
  if (GameAssets.partsImage == -1) {
    AnimalDataError = 5;
    FailAnimalData();
  }
  int width = 0;
  int height = 0;
  if (ViZav::GetImageSize(GameAssets.partsImage, &width, &height) != 0 || width != 768 ||
      height != 64) {
    AnimalDataError = 6;
    FailAnimalData();
  }

  if (ViZav::IsSoundPlaying(GameAssets.titleMusic) == 1) {
    ViZav::StopSoundHandle(GameAssets.titleMusic);
  }
  if (ViZav::IsSoundPlaying(GameAssets.gameMusic) == 0) {
    ViZav::PlaySoundHandle(GameAssets.gameMusic, ViZav::kPlayLoop, 1);
  }
}
