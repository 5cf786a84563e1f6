// Kumipaz spouts: the well rises by one row and a new bottom row comes up, with sweep animals,
// bonus animals and fixed blocks by mode and spout count. Depends on game_state.h and the engine's
// random numbers and sound.
#pragma once

void Spout();
