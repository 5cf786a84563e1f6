// Kumipaz falling pair: UpdatePlay runs one frame of play in a fixed order (pause and quit, input,
// pinch, fall, lock and resolve, motion, spawn timer, end check); LockPair writes a landed pair
// into the well. Depends on game_state.h, clearing.h, save_data.h, keys.h, scene_state.h,
// game_assets.h and the engine's sound and random numbers.
#include "falling_pair.h"

#include <cmath>

#include "ViZav/Sound.h"
#include "clearing.h"
#include "game_assets.h"
#include "game_state.h"
#include "keys.h"
#include "save_data.h"
#include "scene_state.h"

namespace {

// Lowest well y of a block: the top of row 11.
constexpr float FloorY = 704.0f;
constexpr float SoftDropStep = 10.0f;
constexpr float MaxFallSpeed = 30.0f;
// Below this distance a sliding block is at its cell.
constexpr float SettleDistance = 0.2f;
constexpr int GameOverFrames = 300;

// Share of the remaining distance a sliding block covers per frame, by mode.
constexpr float SlideFactor[ModeCount] = {0.2f, 0.3f, 0.4f};

int RowOf(float y) { return static_cast<int>(y) / CellSize; }
int ColumnOf(float x) { return static_cast<int>(x) / CellSize; }

bool Occupied(int row, int column) { return BoardValueAt(row, column) >= 1; }

// Both blocks can step one column by `step`: each lands on an empty cell in its own row and the
// row below.
bool CanShift(int step) {
  for (int i = 0; i < 2; ++i) {
    const int row = RowOf(FallingPair.y[i]);
    const int column = ColumnOf(FallingPair.x[i]) + step;
    if (Occupied(row, column) || Occupied(row + 1, column)) return false;
  }
  return true;
}

void MoveSideways(int key, int* repeat, int step) {
  if (!IsKeyDown(key)) {
    *repeat = 0;
    return;
  }
  if (*repeat > 0) {
    --*repeat;
    return;
  }
  bool inside = true;
  for (int i = 0; i < 2; ++i) {
    if (step < 0 && FallingPair.x[i] < 128.0f) inside = false;
    if (step > 0 && FallingPair.x[i] >= 640.0f) inside = false;
  }
  if (inside && CanShift(step)) {
    FallingPair.x[0] += static_cast<float>(CellSize * step);
    FallingPair.x[1] += static_cast<float>(CellSize * step);
  }
  *repeat = 9;
}

// Moves both blocks down by `dy`; a block past the floor stops on it and the pair has landed.
void Descend(float dy) {
  for (int i = 0; i < 2; ++i) {
    FallingPair.y[i] += dy;
    if (FallingPair.y[i] > FloorY) {
      FallingPair.y[i] = FloorY;
      PlayState.phase = PhaseLanded;
    }
  }
}

void PlaceBlockOne() {
  FallingPair.x[1] = FallingPair.x[0];
  FallingPair.y[1] = FallingPair.y[0];
  switch (FallingPair.orientation) {
    case 0: FallingPair.x[1] += CellSize; break;
    case 1: FallingPair.y[1] += CellSize; break;
    case 2: FallingPair.x[1] -= CellSize; break;
    default: FallingPair.y[1] -= CellSize; break;
  }
}

// A sideways turn blocked by a wall or a block flips the pair to the opposite vertical
// orientation of the one it came from.
void FlipVertical() {
  if (FallingPair.previousOrientation == 1) {
    FallingPair.orientation = 3;
  } else if (FallingPair.previousOrientation == 3) {
    FallingPair.orientation = 1;
  }
  PlaceBlockOne();
}

void Rotate() {
  FallingPair.previousOrientation = FallingPair.orientation;
  if (TakeKeyPress(KeyZ)) --FallingPair.orientation;
  if (TakeKeyPress(KeyX)) ++FallingPair.orientation;
  if (FallingPair.orientation < 0) FallingPair.orientation = 3;
  if (FallingPair.orientation > 3) FallingPair.orientation = 0;
  PlaceBlockOne();
  const int orientation = FallingPair.orientation;
  if (orientation != 0 && orientation != 2) return;
  const bool pastWall = orientation == 0 ? FallingPair.x[1] >= 704.0f : FallingPair.x[1] < 64.0f;
  if (pastWall) FlipVertical();
  if (Occupied(RowOf(FallingPair.y[1]), ColumnOf(FallingPair.x[1]))) FlipVertical();
}

void HandleInput() {
  MoveSideways(KeyLeft, &FallingPair.leftRepeat, -1);
  MoveSideways(KeyRight, &FallingPair.rightRepeat, 1);
  if (IsKeyDown(KeyDown)) Descend(SoftDropStep);
  Rotate();
}

void UpdatePinch() {
  int pinch = 0;
  for (int r = 3; r <= 5; ++r) {
    if (Occupied(r, 5) || Occupied(r, 6)) pinch = 1;
  }
  PlayState.pinch = pinch;
}

void Fall() {
  if (PlayState.pinch == 0) {
    const float s = static_cast<float>(PlayState.spoutCounter);
    float speed;
    switch (PlayState.mode) {
      case ModeEasy: speed = s / 15.0f + 1.0f; break;
      case ModeNormal: speed = s / 12.5f + 2.0f; break;
      default: speed = s / 10.0f + 5.0f; break;
    }
    if (speed > MaxFallSpeed) speed = MaxFallSpeed;
    PlayState.fallSpeed = speed;
    Descend(speed);
  } else {
    Descend(PlayState.fallSpeed / 10.0f);
  }
  if (PlayState.phase != PhaseLanded && FallingPair.y[0] >= 0.0f && FallingPair.y[1] >= 0.0f) {
    for (int i = 0; i < 2; ++i) {
      if (Occupied(RowOf(FallingPair.y[i]) + 1, ColumnOf(FallingPair.x[i]))) {
        PlayState.phase = PhaseLanded;
      }
    }
  }
}

void GameOver() {
  if (ViZav::IsSoundPlaying(GameAssets.gameMusic) == 1) {
    ViZav::StopSoundHandle(GameAssets.gameMusic);
    ViZav::PlaySoundHandle(GameAssets.gameOverEffect, ViZav::kPlayBack, 1);
  }
  PlayState.phase = PhaseGameOver;
  PlayState.pinch = 0;
  PlayState.spawnTimer = GameOverFrames;
}

// Snaps every field cell that is within reach of its target; true when all of them were.
bool SettleCells() {
  bool all = true;
  for (int r = FieldTop; r <= FieldBottom; ++r) {
    for (int c = FieldLeft; c <= FieldRight; ++c) {
      if (std::fabs(ShownY(r, c) - TargetY(r, c)) < SettleDistance) {
        ShownX(r, c) = TargetX(r, c);
        ShownY(r, c) = TargetY(r, c);
      } else {
        all = false;
      }
    }
  }
  return all;
}

void LockAndResolve() {
  if (PlayState.phase == PhaseLanded) {
    LockPair();
    ApplyGravity();
    PlayState.phase = PhaseResolving;
  }
  if (PlayState.phase == PhaseResolving && SettleCells()) {
    ResolveMatches();
    if (PlayState.clearedCount > 0) ApplyGravity();
    if (Occupied(FieldTop, 5) || Occupied(FieldTop, 6)) GameOver();
  }
  if (PlayState.phase == PhaseGameOver) {
    --PlayState.spawnTimer;
    if (PlayState.spawnTimer <= 0 && Fade.state == FadeIdle) {
      StartFadeToWhite();
      RegisterScore();
    }
  }
}

void MoveCells() {
  const int mode = PlayState.mode >= 0 && PlayState.mode < ModeCount ? PlayState.mode : ModeEasy;
  const float k = SlideFactor[mode];
  for (int r = FieldTop; r <= FieldBottom; ++r) {
    for (int c = FieldLeft; c <= FieldRight; ++c) {
      ShownX(r, c) += (TargetX(r, c) - ShownX(r, c)) * k;
      ShownY(r, c) += (TargetY(r, c) - ShownY(r, c)) * k;
      if (std::fabs(ShownY(r, c) - TargetY(r, c)) < SettleDistance) {
        ShownX(r, c) = TargetX(r, c);
        ShownY(r, c) = TargetY(r, c);
      }
    }
  }
}

void CountDownSpawn() {
  if (PlayState.spawnTimer <= 0) return;
  if (--PlayState.spawnTimer != 0) return;
  DrawAnimalPair(3, &NextPair.animal[0], &NextPair.animal[1]);
  if (PlayState.spoutCounter % 3 == 2) DrawAnimalPair(7, &NextPair.animal[0], &NextPair.animal[1]);
  NextPair.shownX[0] = NextPairHomeX0;
  NextPair.shownX[1] = NextPairHomeX1;
  NextPair.shownY[0] = NextPair.shownY[1] = NextPairHomeY;
}

void CheckEnd() {
  if (Fade.alpha < 245 || Fade.state != FadeToWhite || PlayState.phase < PhaseQuitting) return;
  if (PlayState.phase == PhaseGameOver) {
    const int mode = PlayState.mode >= 0 && PlayState.mode < ModeCount ? PlayState.mode : ModeEasy;
    SceneState.page = PageRankingEasy + mode;
  } else {
    SceneState.page = PageTitle;
    if (ViZav::IsSoundPlaying(GameAssets.gameMusic) == 1) {
      ViZav::StopSoundHandle(GameAssets.gameMusic);
    }
  }
  SceneState.scene = SceneMenus;
}

}  // namespace

void UpdatePlay() {
  bool quitNow = false;
  if (PlayState.phase <= PhaseQuitting && PlayState.spawnTimer == 0) {
    if (TakeKeyPress(KeyTab)) PlayState.paused = PlayState.paused == 0 ? 1 : 0;
    if (PlayState.paused != 0 && TakeKeyPress(KeyP)) {
      PlayState.paused = 0;
      PlayState.phase = PhaseQuitting;
      if (Fade.state == FadeIdle) StartFadeToWhite();
      quitNow = true;
    }
  }

  const bool running = PlayState.paused == 0;
  if (!quitNow && running) {
    if ((PlayState.phase == PhaseFalling || PlayState.phase == PhaseLanded) &&
        PlayState.spawnTimer == 0) {
      HandleInput();
    }
    if (PlayState.phase == PhaseFalling && PlayState.spawnTimer > 0) UpdatePinch();
    if (PlayState.phase == PhaseFalling && PlayState.spawnTimer == 0) Fall();
    LockAndResolve();
  }

  if (running) {
    MoveCells();
    CountDownSpawn();
  }
  CheckEnd();
}

void LockPair() {
  for (int i = 0; i < 2; ++i) {
    const float y = FallingPair.y[i];
    if (FallingPair.animal[i] >= 1 && y >= 128.0f && y < 768.0f) {
      const int row = RowOf(y);
      const int column = ColumnOf(FallingPair.x[i]);
      if (column >= FieldLeft && column <= FieldRight) {
        BoardCell(row, column) = FallingPair.animal[i];
      }
    }
  }
  for (int r = FieldTop; r <= FieldBottom; ++r) {
    for (int c = FieldLeft; c <= FieldRight; ++c) {
      TargetX(r, c) = ShownX(r, c) = static_cast<float>(CellSize * c);
      TargetY(r, c) = ShownY(r, c) = static_cast<float>(CellSize * r);
    }
  }
}
