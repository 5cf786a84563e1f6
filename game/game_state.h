// Kumipaz play state: the well (gBoard) with its per-cell animation positions (gCellMotion), the
// falling pair, the next pair preview, the counters and the score (gPlayState), and StartGame,
// which sets them all up for a new game. Plain global records of the game thread.
// Depends on the ranking (save_data.h), the assets and animal catalogue, and the engine's
// random numbers, graphics and sound.
#pragma once

#include <cstdint>

// The well: rows 0 to 12 by columns 0 to 11; the playing field is rows 2 to 11, columns 1 to 10.
// The border rows and columns stay 0 and read as empty wherever a rule looks past the field.
inline constexpr int kBoardRows = 13;
inline constexpr int kBoardColumns = 12;
inline constexpr int kFieldTop = 2;
inline constexpr int kFieldBottom = 11;
inline constexpr int kFieldLeft = 1;
inline constexpr int kFieldRight = 10;
inline constexpr int kCellSize = 64;

// Cell values: 0 empty, 1 to 4 the animals, then the special blocks.
inline constexpr int kSweepAnimal = 5;   // 5 to 8: sweep animal of kind value - 4
inline constexpr int kFixedBlock = 9;    // never cleared
inline constexpr int kBonusAnimal = 10;  // rare high-value animal
inline constexpr int kHaloTile = 11;     // tile drawn over bonus animals

// Cell (r, c) at index 12 r + c.
extern std::int8_t gBoard[kBoardRows * kBoardColumns];

// The cell at (row, column); row and column must lie inside the board.
inline std::int8_t& BoardCell(int row, int column) { return gBoard[row * kBoardColumns + column]; }
// The cell's value, or 0 for a position outside the board.
inline int BoardValueAt(int row, int column) {
  if (row < 0 || row >= kBoardRows || column < 0 || column >= kBoardColumns) return 0;
  return gBoard[row * kBoardColumns + column];
}

// Where each field cell's block is drawn (shown) and where it is heading (target, always the
// cell's corner), in well pixels. Indexed [row - 2][column - 1].
struct CellMotionRecord {
  float targetX[10][10];
  float targetY[10][10];
  float shownX[10][10];
  float shownY[10][10];
};
extern CellMotionRecord gCellMotion;

inline float& TargetX(int row, int column) { return gCellMotion.targetX[row - 2][column - 1]; }
inline float& TargetY(int row, int column) { return gCellMotion.targetY[row - 2][column - 1]; }
inline float& ShownX(int row, int column) { return gCellMotion.shownX[row - 2][column - 1]; }
inline float& ShownY(int row, int column) { return gCellMotion.shownY[row - 2][column - 1]; }

// The pair under the player's control; block 0 is the pivot. Positions in well pixels.
struct FallingPairRecord {
  float x[2];
  float y[2];
  std::int8_t animal[2];
  int orientation;  // where block 1 sits: 0 right, 1 below, 2 left, 3 above
  int previousOrientation;
  int leftRepeat;
  int rightRepeat;
};
extern FallingPairRecord gFallingPair;

// The preview of the next pair; shown positions in screen pixels.
struct NextPairRecord {
  std::int8_t animal[2];
  float shownX[2];
  float shownY[2];
};
extern NextPairRecord gNextPair;

inline constexpr float kNextPairHomeX0 = 758.0f;
inline constexpr float kNextPairHomeX1 = 822.0f;
inline constexpr float kNextPairHomeY = 400.0f;

// Spawn position of the pair (row 1, columns 5 and 6).
inline constexpr float kSpawnX0 = 320.0f;
inline constexpr float kSpawnX1 = 384.0f;
inline constexpr float kSpawnY = 88.0f;

enum Phase : int {
  PhaseFalling = 0,
  PhaseLanded = 1,
  PhaseResolving = 2,
  PhaseQuitting = 3,
  PhaseGameOver = 4,
};

enum Mode : int {
  ModeEasy = 0,
  ModeNormal = 1,
  ModeHard = 2,
};
inline constexpr int kModeCount = 3;

struct PlayStateRecord {
  int phase;
  int spawnTimer;  // frames until the pair appears; also the game-over count-down
  float fallSpeed;  // pixels per frame of the last fall without pinch
  int pinch;        // a block lies in the spawn area
  int pinchBlink;   // 0 to 60
  int paused;
  int chain;        // clearing pass of the current turn
  int clearedCount; // blocks cleared by the last pass
  int bonusGroups;  // bonus groups cleared by the last pass
  int turnCounter;  // turns since the last spout
  int spoutCounter; // spouts so far in this game
  std::int64_t score;
  std::int64_t shownHighScore;
  int mode;
};
extern PlayStateRecord gPlayState;

// Screen position of well position (0, 0).
struct BoardDrawOffsetRecord {
  int x;
  int y;
};
extern BoardDrawOffsetRecord gBoardDrawOffset;

// The largest score kept and shown (16 digits).
inline constexpr std::int64_t kScoreLimit = 9999999999999999LL;

// Draws a pair of two different values 1 + GetRandom(randomMax), both again until they differ:
// randomMax 3 gives animals 1 to 4, 7 also sweep animals.
void DrawAnimalPair(int randomMax, std::int8_t* first, std::int8_t* second);

// Sets up a new game for the chosen mode and animal set. Ends the program (animal data error 5
// or 6) when the chosen set's parts picture cannot be loaded or has the wrong size.
void StartGame();
