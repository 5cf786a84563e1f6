// Kumipaz play screen drawing: the well with its blocks, the halo over bonus animals and the
// falling pair (DrawBoard), and the texts, numbers, next pair, frame picture and messages
// (DrawHud). Depends on game_state.h, scene_state.h, game_assets.h, game_text.h, screen_size.h
// and the engine's graphics and text.
#pragma once

// The size of the font for messages over the well that the large font (96) would draw wider than
// the well: "ゲームオーバー" fits at this size with room on both sides.
inline constexpr int kWellFontSize = 80;
// The high score and the score are centred on their cards' middle, clear of both edges.
inline constexpr int kScoreCardCentreX = 956;

// Paints the well: white screen, blocks at their shown positions, halos, the falling pair.
void DrawBoard();
// Paints the texts and numbers, slides and draws the next pair, lays the mode's frame over the
// screen and adds the pinch, game-over and pause messages.
void DrawHud();
