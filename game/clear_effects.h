// Kumipaz's feedback on clears, drawn over the well and never read by the rules: each animal that
// a clearing step takes pops (its picture swells and fades while sparks fly out), the step's
// points rise from where it happened, a chain of two steps or more shows its count there
// ("2れんさ!"), and each chain step from the second on plays a sound of its own, a step higher
// each time. The effects run on the frames the rules give anyway and stand still while the game
// is paused. Depends on game_state.h, game_assets.h, game_text.h and the engine's graphics, text
// and sound.
#pragma once

#include <cstdint>

#include "game_state.h"

// How long a pop and a rising text last, in frames.
inline constexpr int kPopFrames = 18;
inline constexpr int kRisingTextFrames = 50;
inline constexpr int kMostPops = kBoardRows * kBoardColumns;

struct PopEffect {
  int x, y;   // the animal's top-left corner on the screen
  int value;  // its cell value (its picture)
  int age;    // frames since it was cleared
};

struct RisingText {
  int x, y;  // the centre of the cleared animals on the screen
  int chain;
  std::int32_t points;
  int age;  // frames since the step; kRisingTextFrames when over
};

struct ClearEffectsRecord {
  PopEffect pops[kMostPops];
  int popCount;
  RisingText text;
};
extern ClearEffectsRecord gClearEffects;

// The well's cells before a clearing step, as NoteClearingStep compares them.
struct WellSnapshot {
  std::int8_t cells[kBoardRows * kBoardColumns];
  std::int64_t score;
};
// Takes the well and the score before a clearing step.
WellSnapshot TakeWellSnapshot();
// After a clearing step: every field cell that held an animal before and is empty now pops, the
// step's points and chain count start rising from their middle, and from the second step of a
// chain on the chain's sound plays. Nothing when no cell was cleared.
void NoteClearingStep(const WellSnapshot& before);
// Draws the pops and the rising text over the well, then moves them on by a frame unless the
// game is paused. Called once per play frame after the well is drawn.
void DrawClearEffects();
// No effects left (a new game).
void ResetClearEffects();
