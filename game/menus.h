// Kumipaz menus: the title, main menu, animal and mode choice, rules and ranking pages (update and
// drawing), the quit scene's way out, and the white fade drawn over every scene.
// Depends on scene_state.h, game_state.h, save_data.h, keys.h, game_assets.h, game_text.h,
// screen_size.h and the engine's graphics, text and sound.
#pragma once

// The menu pages' per-frame update; also runs the quit scene and starts a game at the fade's peak.
void UpdateMenus();
// Draws the current menu page.
void DrawMenus();
// Advances the white fade and draws it over everything; called once per frame in every scene.
void UpdateFade();
