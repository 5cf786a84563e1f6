// Kumipaz falling pair: UpdatePlay, the play scene's per-frame update (pause and quit, moving and
// turning the pair, pinch, falling and landing, resolving the well, the blocks' sliding, the spawn
// timer and the end of the game), and LockPair, which writes a landed pair into the well.
// Depends on game_state.h, clearing.h, save_data.h, keys.h, scene_state.h and the engine's sound
// and random numbers.
#pragma once

void UpdatePlay();
void LockPair();
