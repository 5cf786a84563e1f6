// Kumipaz asset requests: every texture and sound effect of the game asked for from the archive
// "Data.bin" (the entry point requests the two tunes between them). Depends on game_assets.h
// and the engine's Graphics and Sound API.
#pragma once

// Requests the five textures into gGameAssets: title logo, title background, frames 1 to 3.
void LoadTextures();
// Requests the five sound effects into gGameAssets: select 1, select 2, get, spout, game over.
void LoadSoundEffects();
