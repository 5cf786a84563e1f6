// Kumipaz clearing: ResolveMatches (one pass: animal groups, sweep animals, bonus groups, the
// chain and bonus scores, the end of a turn), FloodClear, ApplyGravity and UpdateScoreDisplay.
// Depends on game_state.h, spout.h, save_data.h, game_assets.h and the engine's sound.
#include "clearing.h"

#include <cstdint>
#include <limits>

#include "ViZav/Sound.h"
#include "game_assets.h"
#include "game_state.h"
#include "save_data.h"
#include "spout.h"

namespace {

// Spawn timer of a new turn, by mode.
constexpr int SpawnFrames[ModeCount] = {60, 30, 15};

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
  std::int64_t& score = PlayState.score;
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
  ++PlayState.clearedCount;
}

void EndTurn() {
  FallingPair.animal[0] = NextPair.animal[0];
  FallingPair.animal[1] = NextPair.animal[1];
  PlayState.chain = 0;
  FallingPair.x[0] = SpawnX0;
  FallingPair.y[0] = SpawnY;
  FallingPair.x[1] = SpawnX1;
  FallingPair.y[1] = SpawnY;
  PlayState.phase = PhaseFalling;
  FallingPair.orientation = 0;
  PlayState.spawnTimer = SpawnFrames[PlayState.mode];

  ++PlayState.turnCounter;
  int turnsPerSpout = PlayState.mode == ModeEasy ? 3 : 2;
  if (PlayState.pinch != 0) turnsPerSpout = 3;
  if (PlayState.turnCounter >= turnsPerSpout) {
    PlayState.turnCounter = 0;
    Spout();
  }
}

}  // namespace

void FloodClear(int row, int column, int value) {
  if (row < 1 || row > FieldBottom || column < FieldLeft || column > FieldRight) return;
  if (BoardCell(row, column) == 0 || BoardCell(row, column) != value) return;
  ClearTouchingGroup(row, column, value);
}

void ResolveMatches() {
  if (PlayState.mode < 0 || PlayState.mode >= ModeCount) PlayState.mode = ModeEasy;
  PlayState.clearedCount = 0;

  // Groups of two or more touching animals of one kind.
  for (int c = FieldLeft; c <= FieldRight; ++c) {
    for (int r = FieldTop; r <= FieldBottom; ++r) {
      int v = BoardCell(r, c);
      if (v >= 1 && v <= 4 && TouchesValue(r, c, v)) ClearTouchingGroup(r, c, v);
    }
  }

  // Two touching sweep animals clear every animal of their kind, sweep animals included.
  for (int c = FieldLeft; c <= FieldRight; ++c) {
    for (int r = FieldTop; r <= FieldBottom; ++r) {
      int v = BoardCell(r, c);
      if (v < SweepAnimal || v > SweepAnimal + 3 || !TouchesValue(r, c, v)) continue;
      for (int sr = FieldTop; sr <= FieldBottom; ++sr) {
        for (int sc = FieldLeft; sc <= FieldRight; ++sc) {
          int s = BoardCell(sr, sc);
          if (s == v || s == v - 4) {
            BoardCell(sr, sc) = 0;
            ++PlayState.clearedCount;
          }
        }
      }
    }
  }

  ++PlayState.chain;
  const int n = PlayState.clearedCount;
  const int chain = PlayState.chain;
  switch (PlayState.mode) {
    case ModeEasy: AddScore(Product32(100, chain, n)); break;
    case ModeNormal: AddScore(Product32(1600, chain, chain, n)); break;
    default: AddScore(Product32(8100, chain, chain, chain, n)); break;
  }

  // Touching bonus animals: each group counts once for the bonus.
  PlayState.bonusGroups = 0;
  for (int c = FieldLeft; c <= FieldRight; ++c) {
    for (int r = FieldTop; r <= FieldBottom; ++r) {
      if (BoardCell(r, c) == BonusAnimal && TouchesValue(r, c, BonusAnimal)) {
        ClearTouchingGroup(r, c, BonusAnimal);
        ++PlayState.bonusGroups;
      }
    }
  }
  const int g = PlayState.bonusGroups;
  if (PlayState.mode == ModeNormal) AddScore(Product32(g, g, 10000000));
  if (PlayState.mode == ModeHard) AddScore(Product32(g, g, 40000000));

  if (PlayState.clearedCount > 0) ViZav::PlaySoundHandle(GameAssets.getEffect, ViZav::kPlayBack, 1);
  if (PlayState.clearedCount != 0) return;
  EndTurn();
}

void ApplyGravity() {
  for (int c = FieldLeft; c <= FieldRight; ++c) {
    for (int r = FieldBottom; r >= FieldTop; --r) {
      if (BoardCell(r, c) != 0) continue;
      int source = r - 1;
      while (source >= 1 && BoardCell(source, c) == 0) --source;
      if (source < 1) break;  // nothing above: the column is packed
      BoardCell(r, c) = BoardCell(source, c);
      BoardCell(source, c) = 0;
      ShownY(r, c) = static_cast<float>(CellSize * source);
    }
  }
}

void UpdateScoreDisplay() {
  if (PlayState.score > ScoreLimit) PlayState.score = ScoreLimit;
  std::int64_t shown = PlayState.shownHighScore;
  if (shown > ScoreLimit) shown = ScoreLimit;
  if (PlayState.score >= shown) {
    PlayState.shownHighScore = PlayState.score;
  } else {
    PlayState.shownHighScore = BestStoredScore(PlayState.mode);
  }
  if (PlayState.pinch == 0) {
    PlayState.pinchBlink = 0;
  } else if (++PlayState.pinchBlink > 60) {
    PlayState.pinchBlink = 0;
  }
}
