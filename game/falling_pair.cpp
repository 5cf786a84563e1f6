// Kumipaz falling pair: UpdatePlay runs one frame of play in a fixed order (pause and quit, input,
// pinch, fall, lock and resolve, motion, spawn timer, end check); LockPair writes a landed pair
// into the well. Depends on game_state.h, clearing.h, keys.h, scene_state.h, game_assets.h,
// replay_session.h (the score entered into the ranking, with the game's replay) and the engine's
// sound and random numbers.
#include "falling_pair.h"

#include <cmath>

#include "ViZav/Sound.h"
#include "clearing.h"
#include "game_assets.h"
#include "game_state.h"
#include "keys.h"
#include "replay_session.h"
#include "scene_state.h"

namespace {

// Lowest well y of a block: the top of row 11.
constexpr float kFloorY = 704.0f;
constexpr float kSoftDropStep = 10.0f;
constexpr float kMaxFallSpeed = 30.0f;
// Below this distance a sliding block is at its cell.
constexpr float kSettleDistance = 0.2f;
constexpr int kGameOverFrames = 300;

// Share of the remaining distance a sliding block covers per frame, by mode.
constexpr float kSlideFactor[kModeCount] = {0.2f, 0.3f, 0.4f};

int RowOf(float y) { return static_cast<int>(y) / kCellSize; }
int ColumnOf(float x) { return static_cast<int>(x) / kCellSize; }

bool Occupied(int row, int column) { return BoardValueAt(row, column) >= 1; }

// Both blocks can step one column by `step`: each lands on an empty cell in its own row and the
// row below.
bool CanShift(int step) {
  for (int i = 0; i < 2; ++i) {
    const int row = RowOf(gFallingPair.y[i]);
    const int column = ColumnOf(gFallingPair.x[i]) + step;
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
    if (step < 0 && gFallingPair.x[i] < 128.0f) inside = false;
    if (step > 0 && gFallingPair.x[i] >= 640.0f) inside = false;
  }
  if (inside && CanShift(step)) {
    gFallingPair.x[0] += static_cast<float>(kCellSize * step);
    gFallingPair.x[1] += static_cast<float>(kCellSize * step);
  }
  *repeat = 9;
}

// Moves both blocks down by `dy`; a block past the floor stops on it and the pair has landed.
void Descend(float dy) {
  for (int i = 0; i < 2; ++i) {
    gFallingPair.y[i] += dy;
    if (gFallingPair.y[i] > kFloorY) {
      gFallingPair.y[i] = kFloorY;
      gPlayState.phase = PhaseLanded;
    }
  }
}

void PlaceBlockOne() {
  gFallingPair.x[1] = gFallingPair.x[0];
  gFallingPair.y[1] = gFallingPair.y[0];
  switch (gFallingPair.orientation) {
    case 0: gFallingPair.x[1] += kCellSize; break;
    case 1: gFallingPair.y[1] += kCellSize; break;
    case 2: gFallingPair.x[1] -= kCellSize; break;
    default: gFallingPair.y[1] -= kCellSize; break;
  }
}

// A sideways turn blocked by a wall or a block flips the pair to the opposite vertical
// orientation of the one it came from.
void FlipVertical() {
  if (gFallingPair.previousOrientation == 1) {
    gFallingPair.orientation = 3;
  } else if (gFallingPair.previousOrientation == 3) {
    gFallingPair.orientation = 1;
  }
  PlaceBlockOne();
}

void Rotate() {
  gFallingPair.previousOrientation = gFallingPair.orientation;
  if (TakeKeyPress(kKeyZ)) --gFallingPair.orientation;
  if (TakeKeyPress(kKeyX)) ++gFallingPair.orientation;
  if (gFallingPair.orientation < 0) gFallingPair.orientation = 3;
  if (gFallingPair.orientation > 3) gFallingPair.orientation = 0;
  PlaceBlockOne();
  const int orientation = gFallingPair.orientation;
  if (orientation != 0 && orientation != 2) return;
  const bool pastWall = orientation == 0 ? gFallingPair.x[1] >= 704.0f : gFallingPair.x[1] < 64.0f;
  if (pastWall) FlipVertical();
  if (Occupied(RowOf(gFallingPair.y[1]), ColumnOf(gFallingPair.x[1]))) FlipVertical();
}

void HandleInput() {
  MoveSideways(kKeyLeft, &gFallingPair.leftRepeat, -1);
  MoveSideways(kKeyRight, &gFallingPair.rightRepeat, 1);
  if (IsKeyDown(kKeyDown)) Descend(kSoftDropStep);
  Rotate();
}

void UpdatePinch() {
  int pinch = 0;
  for (int r = 3; r <= 5; ++r) {
    if (Occupied(r, 5) || Occupied(r, 6)) pinch = 1;
  }
  gPlayState.pinch = pinch;
}

void Fall() {
  if (gPlayState.pinch == 0) {
    const float s = static_cast<float>(gPlayState.spoutCounter);
    float speed;
    switch (gPlayState.mode) {
      case ModeEasy: speed = s / 15.0f + 1.0f; break;
      case ModeNormal: speed = s / 12.5f + 2.0f; break;
      default: speed = s / 10.0f + 5.0f; break;
    }
    if (speed > kMaxFallSpeed) speed = kMaxFallSpeed;
    gPlayState.fallSpeed = speed;
    Descend(speed);
  } else {
    Descend(gPlayState.fallSpeed / 10.0f);
  }
  if (gPlayState.phase != PhaseLanded && gFallingPair.y[0] >= 0.0f && gFallingPair.y[1] >= 0.0f) {
    for (int i = 0; i < 2; ++i) {
      if (Occupied(RowOf(gFallingPair.y[i]) + 1, ColumnOf(gFallingPair.x[i]))) {
        gPlayState.phase = PhaseLanded;
      }
    }
  }
}

void GameOver() {
  if (ViZav::IsSoundPlaying(gGameAssets.gameMusic) == 1) {
    ViZav::StopSoundHandle(gGameAssets.gameMusic);
    ViZav::PlaySoundHandle(gGameAssets.gameOverEffect, ViZav::kPlayBack, 1);
  }
  gPlayState.phase = PhaseGameOver;
  gPlayState.pinch = 0;
  gPlayState.spawnTimer = kGameOverFrames;
}

// Snaps every field cell that is within reach of its target; true when all of them were.
bool SettleCells() {
  bool all = true;
  for (int r = kFieldTop; r <= kFieldBottom; ++r) {
    for (int c = kFieldLeft; c <= kFieldRight; ++c) {
      if (std::fabs(ShownY(r, c) - TargetY(r, c)) < kSettleDistance) {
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
  if (gPlayState.phase == PhaseLanded) {
    LockPair();
    ApplyGravity();
    gPlayState.phase = PhaseResolving;
  }
  if (gPlayState.phase == PhaseResolving && SettleCells()) {
    ResolveMatches();
    if (gPlayState.clearedCount > 0) ApplyGravity();
    if (Occupied(kFieldTop, 5) || Occupied(kFieldTop, 6)) GameOver();
  }
  if (gPlayState.phase == PhaseGameOver) {
    --gPlayState.spawnTimer;
    if (gPlayState.spawnTimer <= 0 && gFade.state == FadeIdle) {
      StartFadeToWhite();
      FinishRankedGame();
    }
  }
}

void MoveCells() {
  const int mode =
      gPlayState.mode >= 0 && gPlayState.mode < kModeCount ? gPlayState.mode : ModeEasy;
  const float k = kSlideFactor[mode];
  for (int r = kFieldTop; r <= kFieldBottom; ++r) {
    for (int c = kFieldLeft; c <= kFieldRight; ++c) {
      ShownX(r, c) += (TargetX(r, c) - ShownX(r, c)) * k;
      ShownY(r, c) += (TargetY(r, c) - ShownY(r, c)) * k;
      if (std::fabs(ShownY(r, c) - TargetY(r, c)) < kSettleDistance) {
        ShownX(r, c) = TargetX(r, c);
        ShownY(r, c) = TargetY(r, c);
      }
    }
  }
}

void CountDownSpawn() {
  if (gPlayState.spawnTimer <= 0) return;
  if (--gPlayState.spawnTimer != 0) return;
  DrawAnimalPair(3, &gNextPair.animal[0], &gNextPair.animal[1]);
  if (gPlayState.spoutCounter % 3 == 2) {
    DrawAnimalPair(7, &gNextPair.animal[0], &gNextPair.animal[1]);
  }
  gNextPair.shownX[0] = kNextPairHomeX0;
  gNextPair.shownX[1] = kNextPairHomeX1;
  gNextPair.shownY[0] = gNextPair.shownY[1] = kNextPairHomeY;
}

void CheckEnd() {
  if (gFade.alpha < 245 || gFade.state != FadeToWhite || gPlayState.phase < PhaseQuitting) return;
  if (gPlayState.phase == PhaseGameOver) {
    const int mode =
        gPlayState.mode >= 0 && gPlayState.mode < kModeCount ? gPlayState.mode : ModeEasy;
    gSceneState.page = PageRankingEasy + mode;
  } else {
    gSceneState.page = PageTitle;
    if (ViZav::IsSoundPlaying(gGameAssets.gameMusic) == 1) {
      ViZav::StopSoundHandle(gGameAssets.gameMusic);
    }
  }
  gSceneState.scene = SceneMenus;
}

}  // namespace

void UpdatePlay() {
  bool quitNow = false;
  if (gPlayState.phase <= PhaseQuitting && gPlayState.spawnTimer == 0) {
    if (TakeKeyPress(kKeyTab)) gPlayState.paused = gPlayState.paused == 0 ? 1 : 0;
    if (gPlayState.paused != 0 && TakeKeyPress(kKeyP)) {
      gPlayState.paused = 0;
      gPlayState.phase = PhaseQuitting;
      if (gFade.state == FadeIdle) StartFadeToWhite();
      quitNow = true;
    }
  }

  const bool running = gPlayState.paused == 0;
  if (!quitNow && running) {
    if ((gPlayState.phase == PhaseFalling || gPlayState.phase == PhaseLanded) &&
        gPlayState.spawnTimer == 0) {
      HandleInput();
    }
    if (gPlayState.phase == PhaseFalling && gPlayState.spawnTimer > 0) UpdatePinch();
    if (gPlayState.phase == PhaseFalling && gPlayState.spawnTimer == 0) Fall();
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
    const float y = gFallingPair.y[i];
    if (gFallingPair.animal[i] >= 1 && y >= 128.0f && y < 768.0f) {
      const int row = RowOf(y);
      const int column = ColumnOf(gFallingPair.x[i]);
      if (column >= kFieldLeft && column <= kFieldRight) {
        BoardCell(row, column) = gFallingPair.animal[i];
      }
    }
  }
  for (int r = kFieldTop; r <= kFieldBottom; ++r) {
    for (int c = kFieldLeft; c <= kFieldRight; ++c) {
      TargetX(r, c) = ShownX(r, c) = static_cast<float>(kCellSize * c);
      TargetY(r, c) = ShownY(r, c) = static_cast<float>(kCellSize * r);
    }
  }
}
