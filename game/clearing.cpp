// Kumipaz clearing: ResolveMatches (one pass: animal groups, sweep animals, bonus groups, the
// chain and bonus scores, the end of a turn), FloodClear, ApplyGravity and UpdateScoreDisplay.
// Each step with clears is handed to the feedback on clears, which only draws and sounds.
// Depends on game_state.h, spout.h, save_data.h, game_assets.h, clear_effects.h and the engine's
// sound.
#include "clearing.h"

#include <cstdint>
#include <limits>

#include "ViZav/Sound.h"
#include "clear_effects.h"
#include "game_assets.h"
#include "game_state.h"
#include "save_data.h"
#include "spout.h"

namespace {

// Spawn timer of a new turn, by mode.
constexpr int kSpawnFrames[kModeCount] = {60, 30, 15};

bool TouchesValue(int row, int column, int value) {
  return BoardValueAt(row - 1, column) == value || BoardValueAt(row + 1, column) == value ||
         BoardValueAt(row, column - 1) == value || BoardValueAt(row, column + 1) == value;
}

// The product of the factors as the game's signed 32-bit arithmetic gives it: wrapped modulo
// 2^32 and read as signed, without overflowing on the way.
std::int32_t Product32(std::int64_t a, std::int64_t b, std::int64_t c = 1, std::int64_t d = 1,
                       std::int64_t e = 1) {
  std::uint32_t p = static_cast<std::uint32_t>(a);
  p *= static_cast<std::uint32_t>(b);
  p *= static_cast<std::uint32_t>(c);
  p *= static_cast<std::uint32_t>(d);
  p *= static_cast<std::uint32_t>(e);
  return static_cast<std::int32_t>(p);
}

void AddScore(std::int32_t points) {
  std::int64_t& score = gPlayState.score;
  if (points > 0 && score > std::numeric_limits<std::int64_t>::max() - points) {
    score = std::numeric_limits<std::int64_t>::max();
  } else if (points < 0 && score < std::numeric_limits<std::int64_t>::min() - points) {
    score = std::numeric_limits<std::int64_t>::min();
  } else {
    score += points;
  }
}

void ClearTouchingGroup(int row, int column, int value) {
  BoardCell(row, column) = 0;
  FloodClear(row - 1, column, value);
  FloodClear(row + 1, column, value);
  FloodClear(row, column - 1, value);
  FloodClear(row, column + 1, value);
  ++gPlayState.clearedCount;
}

void EndTurn() {
  gFallingPair.animal[0] = gNextPair.animal[0];
  gFallingPair.animal[1] = gNextPair.animal[1];
  gPlayState.chain = 0;
  gFallingPair.x[0] = kSpawnX0;
  gFallingPair.y[0] = kSpawnY;
  gFallingPair.x[1] = kSpawnX1;
  gFallingPair.y[1] = kSpawnY;
  gPlayState.phase = PhaseFalling;
  gFallingPair.orientation = 0;
  gPlayState.spawnTimer = kSpawnFrames[gPlayState.mode];

  ++gPlayState.turnCounter;
  int turnsPerSpout = gPlayState.mode == ModeEasy ? 3 : 2;
  if (gPlayState.pinch != 0) turnsPerSpout = 3;
  if (gPlayState.turnCounter >= turnsPerSpout) {
    gPlayState.turnCounter = 0;
    Spout();
  }
}

}  // namespace

void FloodClear(int row, int column, int value) {
  if (row < 1 || row > kFieldBottom || column < kFieldLeft || column > kFieldRight) return;
  if (BoardCell(row, column) == 0 || BoardCell(row, column) != value) return;
  ClearTouchingGroup(row, column, value);
}

void ResolveMatches() {
  if (gPlayState.mode < 0 || gPlayState.mode >= kModeCount) gPlayState.mode = ModeEasy;
  gPlayState.clearedCount = 0;
  const WellSnapshot before = TakeWellSnapshot();

  // Groups of two or more touching animals of one kind.
  for (int c = kFieldLeft; c <= kFieldRight; ++c) {
    for (int r = kFieldTop; r <= kFieldBottom; ++r) {
      int v = BoardCell(r, c);
      if (v >= 1 && v <= 4 && TouchesValue(r, c, v)) ClearTouchingGroup(r, c, v);
    }
  }

  // Two touching sweep animals clear every animal of their kind, sweep animals included.
  for (int c = kFieldLeft; c <= kFieldRight; ++c) {
    for (int r = kFieldTop; r <= kFieldBottom; ++r) {
      int v = BoardCell(r, c);
      if (v < kSweepAnimal || v > kSweepAnimal + 3 || !TouchesValue(r, c, v)) continue;
      for (int sr = kFieldTop; sr <= kFieldBottom; ++sr) {
        for (int sc = kFieldLeft; sc <= kFieldRight; ++sc) {
          int s = BoardCell(sr, sc);
          if (s == v || s == v - 4) {
            BoardCell(sr, sc) = 0;
            ++gPlayState.clearedCount;
          }
        }
      }
    }
  }

  ++gPlayState.chain;
  const int n = gPlayState.clearedCount;
  const int chain = gPlayState.chain;
  switch (gPlayState.mode) {
    case ModeEasy: AddScore(Product32(100, chain, n)); break;
    case ModeNormal: AddScore(Product32(1600, chain, chain, n)); break;
    default: AddScore(Product32(8100, chain, chain, chain, n)); break;
  }

  // Touching bonus animals: each group counts once for the bonus.
  gPlayState.bonusGroups = 0;
  for (int c = kFieldLeft; c <= kFieldRight; ++c) {
    for (int r = kFieldTop; r <= kFieldBottom; ++r) {
      if (BoardCell(r, c) == kBonusAnimal && TouchesValue(r, c, kBonusAnimal)) {
        ClearTouchingGroup(r, c, kBonusAnimal);
        ++gPlayState.bonusGroups;
      }
    }
  }
  const int g = gPlayState.bonusGroups;
  if (gPlayState.mode == ModeNormal) AddScore(Product32(g, g, 10000000));
  if (gPlayState.mode == ModeHard) AddScore(Product32(g, g, 40000000));

  if (gPlayState.clearedCount > 0) {
    ViZav::PlaySoundHandle(gGameAssets.getEffect, ViZav::kPlayBack, 1);
    NoteClearingStep(before);
  }
  if (gPlayState.clearedCount != 0) return;
  EndTurn();
}

void ApplyGravity() {
  for (int c = kFieldLeft; c <= kFieldRight; ++c) {
    for (int r = kFieldBottom; r >= kFieldTop; --r) {
      if (BoardCell(r, c) != 0) continue;
      int source = r - 1;
      while (source >= 1 && BoardCell(source, c) == 0) --source;
      if (source < 1) break;  // nothing above: the column is packed
      BoardCell(r, c) = BoardCell(source, c);
      BoardCell(source, c) = 0;
      ShownY(r, c) = static_cast<float>(kCellSize * source);
    }
  }
}

void UpdateScoreDisplay() {
  if (gPlayState.score > kScoreLimit) gPlayState.score = kScoreLimit;
  std::int64_t shown = gPlayState.shownHighScore;
  if (shown > kScoreLimit) shown = kScoreLimit;
  if (gPlayState.score >= shown) {
    gPlayState.shownHighScore = gPlayState.score;
  } else {
    gPlayState.shownHighScore = BestStoredScore(gPlayState.mode);
  }
  if (gPlayState.pinch == 0) {
    gPlayState.pinchBlink = 0;
  } else if (++gPlayState.pinchBlink > 60) {
    gPlayState.pinchBlink = 0;
  }
}
