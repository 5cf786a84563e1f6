// Kumipaz's notice that the ranking cannot be saved: a band across the top of the screen, drawn
// over every scene for a few seconds from the moment the problem is met. Depends on save_data.h
// (gSaveProblem, the text), game_assets.h (the small font), screen_size.h and the engine's
// drawing.
#pragma once

#include <cstdint>
#include <string>

// Frames for which the notice shows; it fades out over the last kNoticeFadeFrames of them.
inline constexpr int kNoticeFrames = 300;
inline constexpr int kNoticeFadeFrames = 30;

// Draws the notice while there is one to show, and counts its frames. Called once a frame,
// after the scene and the fade.
void DrawSaveNotice();

// A notice's band: `text` centred in `colour` on a dark band across the screen from y `top`,
// faded by how many of its kNoticeFrames it has shown (0 to kNoticeFrames - 1). Over the whole
// screen, whatever clip the scene left.
void DrawNoticeBand(const std::u16string& text, int shownFrames, int top, std::uint32_t colour);
// The band's height.
inline constexpr int kNoticeBandHeight = 44;
