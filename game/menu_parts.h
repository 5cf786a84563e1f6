// Kumipaz's menu parts that every menu page uses: the cursor's moves and limits, the choose key
// with its effect, page changes, the two text colours and centred text. Depends on
// scene_state.h, keys.h, game_assets.h, screen_size.h and the engine's graphics, text and sound.
#pragma once

#include <cstdint>

#include "ViZav/Handle.h"

// Plays a menu effect once from the start.
void PlayMenuEffect(ViZav::Handle effect);
// Up and Down presses move gSceneState.cursor, each with the select 1 effect; no clamping here.
void MoveMenuCursor();
// Keeps the cursor within 0..highest.
void ClampMenuCursor(int highest);
// The choose key (Enter), acted on: the select 2 effect plays.
bool TakeMenuConfirm();
void GoToPage(int page, int cursor);

std::uint32_t MenuWhite();
// The colour of the item under the cursor.
std::uint32_t MenuHighlight();
// Darkens a rectangle of the background (x0, y0 to x1, y1) so that text over it reads well.
void DrawMenuPanel(int x0, int y0, int x1, int y1);
// The length of a zero-ended text in UTF-16 units.
int TextUnits(const char16_t* text);
// Draws `text` centred on the screen at height y. The width is measured over the whole text in
// UTF-16 units, so names with characters beyond U+FFFF are centred on their full width.
void DrawCentred(const char16_t* text, int y, std::uint32_t color, ViZav::Handle font);
