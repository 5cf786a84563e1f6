// Kumipaz's notice of game pads coming and going: a band across the bottom of the screen, drawn
// over every scene for a few seconds, naming a pad when it is plugged in (or found at start-up)
// and saying when one is pulled out. Depends on save_notice.h (the band), game_text.h and the
// engine's input (the pads' count, names and changes).
#pragma once

#include <string>

struct PadNoticeRecord {
  int seenChanges = -1;  // the engine's pad change count last looked at; -1 before the first look
  int padCount = 0;      // pads connected then
  int shownFrames;       // frames the notice has shown; kNoticeFrames when there is none
  std::u16string text;
};
extern PadNoticeRecord gPadNotice;

// Looks at the pads once a frame: a change since the last look starts a notice (a pad more: its
// name; a pad fewer: that one went).
void UpdatePadNotice();
// Draws the notice while there is one, and counts its frames. After the scene and the fade.
void DrawPadNotice();
// No notice and nothing seen (a new run of the game).
void ResetPadNotice();
