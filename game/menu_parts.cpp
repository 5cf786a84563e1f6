// Kumipaz's menu parts. Depends on menu_parts.h, scene_state.h, keys.h, game_assets.h,
// screen_size.h and the engine's graphics, text and sound.
#include "menu_parts.h"

#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Sound.h"
#include "game_assets.h"
#include "keys.h"
#include "scene_state.h"
#include "screen_size.h"

void PlayMenuEffect(ViZav::Handle effect) { ViZav::PlaySoundHandle(effect, ViZav::kPlayBack, 1); }

// TakeKeyPress marks each press as taken, so later code in the same frame cannot use it again; Up
// and Down pressed in one frame cancel out, but both effects play.
void MoveMenuCursor() {
  if (TakeKeyPress(kKeyUp)) {
    PlayMenuEffect(gGameAssets.select1Effect);
    --gSceneState.cursor;
  }
  if (TakeKeyPress(kKeyDown)) {
    PlayMenuEffect(gGameAssets.select1Effect);
    ++gSceneState.cursor;
  }
}

// The upper limit is applied first, so when highest is below 0 the cursor ends at 0: with highest
// -1 it becomes -1, then 0.
void ClampMenuCursor(int highest) {
  if (gSceneState.cursor > highest) gSceneState.cursor = highest;
  if (gSceneState.cursor < 0) gSceneState.cursor = 0;
}

// Only Enter is taken here, so a failed check leaves every other key free for the page.
bool TakeMenuConfirm() {
  if (!TakeKeyPress(kKeyEnter)) return false;
  PlayMenuEffect(gGameAssets.select2Effect);
  return true;
}

void GoToPage(int page, int cursor) {
  gSceneState.page = page;
  gSceneState.cursor = cursor;
}

std::uint32_t MenuWhite() { return ViZav::MakeColor(255, 255, 255); }
std::uint32_t MenuHighlight() { return ViZav::MakeColor(80, 200, 255); }

void DrawMenuPanel(int x0, int y0, int x1, int y1) {
  ViZav::SetBlendMode(1, 96);
  ViZav::DrawRect(x0, y0, x1, y1, ViZav::MakeColor(0, 0, 0), 1);
  ViZav::SetBlendMode(0, 0);
}

// Counts UTF-16 units up to the zero, so a character beyond U+FFFF counts as 2.
int TextUnits(const char16_t* text) {
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// A null text draws nothing; x is half the screen width minus half the measured width, each halved
// with integer division.
void DrawCentred(const char16_t* text, int y, std::uint32_t color, ViZav::Handle font) {
  if (text == nullptr) return;
  const int width = ViZav::GetTextWidthToHandle(text, TextUnits(text), font, 0);
  ViZav::DrawTextToHandle(kScreenWidth / 2 - width / 2, y, text, color, font, 0, 0);
}
