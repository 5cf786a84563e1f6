// Kumipaz clearing: one clearing pass over the well (animals, sweep animals, bonus animals) with
// its chain and bonus scores and the end of a turn, gravity, and the score display's limits.
// Depends on game_state.h, spout.h, save_data.h and the engine's sound.
#pragma once

void ResolveMatches();
// Clears the group of `value` that touches (row, column), counting each cleared block.
void FloodClear(int row, int column, int value);
void ApplyGravity();
void UpdateScoreDisplay();
