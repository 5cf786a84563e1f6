// Kumipaz play screen drawing: the well (white ground, blocks at their shown positions, the halo
// multiplied over bonus animals, the falling pair) and the HUD (labels, high score and score,
// the next pair flying toward the spawn cells, the mode's frame picture, the pinch, game-over
// and pause messages, the pause's keys as bound). Depends on game_state.h, game_assets.h,
// game_text.h, binding_labels.h, screen_size.h and the engine's graphics and text.
#include "play_drawing.h"

#include <cstdint>

#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "binding_labels.h"
#include "clear_effects.h"
#include "game_assets.h"
#include "game_state.h"
#include "game_text.h"
#include "screen_size.h"

namespace {

using ViZav::Handle;

// Centre of the well on screen: messages over the well are centred on this x.
constexpr int kWellCentreX = 352;
// The well's white ground on the screen (open at the top), and the room kept clear at its sides.
constexpr int kWellLeft = 32;
constexpr int kWellTop = 0;
constexpr int kWellRight = 672;
constexpr int kWellBottom = 680;
constexpr int kWellMargin = 24;
// The pause dims the well and shows its lines on a panel from y 340 to 590.
constexpr int kPauseDimAlpha = 150;
constexpr int kPausePanelAlpha = 200;
constexpr int kPausePanelTop = 340;
constexpr int kPausePanelBottom = 590;

// Screen position of the spawn cells, where the next pair flies during the spawn wait.
constexpr float kNextTargetX0 = 288.0f;
constexpr float kNextTargetX1 = 352.0f;
constexpr float kNextTargetY = 0.0f;
// Per frame, the next pair covers this share of its remaining way (x, y) by mode.
constexpr float kNextSlideX[kModeCount] = {0.1666f, 0.2f, 0.4f};
constexpr float kNextSlideY[kModeCount] = {0.2f, 0.25f, 0.4f};

// The halo is the tile after the bonus animal, drawn three times its size around the animal.
constexpr double kHaloScale = 3.0;
constexpr int kMultiplyBlend = 11;

int ValidMode() {
  return gPlayState.mode >= 0 && gPlayState.mode < kModeCount ? gPlayState.mode : ModeEasy;
}

// A coordinate truncated to int. Values far off the screen (or not numbers at all) are pinned
// to a place where nothing shows, so the conversion is always defined.
int ToPixel(float value) {
  constexpr float kFar = 100000.0f;
  if (!(value > -kFar)) return -static_cast<int>(kFar);
  if (value > kFar) return static_cast<int>(kFar);
  return static_cast<int>(value);
}

int ScreenX(float wellX) { return ToPixel(wellX + static_cast<float>(gBoardDrawOffset.x)); }
int ScreenY(float wellY) { return ToPixel(wellY + static_cast<float>(gBoardDrawOffset.y)); }

// Values that have a tile of their own (1 to 10); anything else in a cell is not drawn.
bool HasTile(int value) { return value >= 1 && value <= kBonusAnimal; }

void DrawTile(int x, int y, int value) {
  ViZav::DrawImageRect(x, y, kCellSize * value, 0, kCellSize, kCellSize, gGameAssets.partsImage,
                       1, 0);
}

std::uint32_t White() { return ViZav::MakeColor(255, 255, 255); }

void DrawLabel(int id, int x, int y) {
  ViZav::DrawTextToHandle(x, y, gGameText[id], White(), gGameAssets.mediumFont, 0, 0);
}

// Draws a text centred on the well at height y.
void DrawTextOverWell(const char16_t* text, int y, std::uint32_t color, Handle font) {
  const int width = ViZav::GetTextWidthToHandle(text, ViZav::CountChars(text), font, 0);
  ViZav::DrawTextToHandle(kWellCentreX - width / 2, y, text, color, font, 0, 0);
}

// A large message over the well at y, kept inside the well: a text the large font draws wider
// than the well, less a margin on each side, is drawn in the well font, centred on the same line.
void DrawLargeOverWell(int id, int y, std::uint32_t color) {
  const char16_t* text = gGameText[id];
  Handle font = gGameAssets.largeFont;
  const int width = ViZav::GetTextWidthToHandle(text, ViZav::CountChars(text), font, 0);
  if (width > kWellRight - kWellLeft - 2 * kWellMargin && gGameAssets.wellFont >= 0) {
    const int largeHeight = ViZav::GetFontLineHeightToHandle(font);
    font = gGameAssets.wellFont;
    y += (largeHeight - ViZav::GetFontLineHeightToHandle(font)) / 2;
  }
  DrawTextOverWell(text, y, color, font);
}

// Dims the well and lays a panel over its middle, behind the pause's lines.
void DrawPausePanel() {
  ViZav::SetBlendMode(1, kPauseDimAlpha);
  ViZav::DrawRect(kWellLeft, kWellTop, kWellRight, kWellBottom, ViZav::MakeColor(0, 0, 0), 1);
  ViZav::SetBlendMode(1, kPausePanelAlpha);
  ViZav::DrawRect(kWellLeft + kWellMargin, kPausePanelTop, kWellRight - kWellMargin,
                  kPausePanelBottom, ViZav::MakeColor(24, 40, 96), 1);
  ViZav::SetBlendMode(0, 0);
  ViZav::DrawRect(kWellLeft + kWellMargin, kPausePanelTop, kWellRight - kWellMargin,
                  kPausePanelBottom, White(), 0);
}

void DrawOverWell(int id, int y, std::uint32_t color, Handle font) {
  DrawTextOverWell(gGameText[id], y, color, font);
}

void SlideNextPair() {
  const int mode = ValidMode();
  const float targetX[2] = {kNextTargetX0, kNextTargetX1};
  for (int i = 0; i < 2; ++i) {
    gNextPair.shownX[i] += (targetX[i] - gNextPair.shownX[i]) * kNextSlideX[mode];
    gNextPair.shownY[i] += (kNextTargetY - gNextPair.shownY[i]) * kNextSlideY[mode];
  }
}

}  // namespace

void DrawBoard() {
  ViZav::DrawRect(0, 0, kScreenWidth, kScreenHeight, White(), 1);

  for (int c = kFieldLeft; c <= kFieldRight; ++c) {
    for (int r = kFieldTop; r <= kFieldBottom; ++r) {
      const int v = BoardCell(r, c);
      if (HasTile(v)) DrawTile(ScreenX(ShownX(r, c)), ScreenY(ShownY(r, c)), v);
    }
  }

  // The halo multiplies the screen by its colours over the animal and its neighbours.
  ViZav::SetBlendMode(kMultiplyBlend, 255);
  for (int c = kFieldLeft; c <= kFieldRight; ++c) {
    for (int r = kFieldTop; r <= kFieldBottom; ++r) {
      if (BoardCell(r, c) != kBonusAnimal) continue;
      const int x = ScreenX(ShownX(r, c)) + kCellSize / 2;
      const int y = ScreenY(ShownY(r, c)) + kCellSize / 2;
      ViZav::DrawImageRectRotated(x, y, kCellSize * kHaloTile, 0, kCellSize, kCellSize, kHaloScale,
                                  0.0, gGameAssets.partsImage, 1, 0);
    }
  }
  ViZav::SetBlendMode(0, 0);

  const bool pairShown = gPlayState.spawnTimer == 0 &&
                         (gPlayState.phase == PhaseFalling || gPlayState.phase == PhaseLanded);
  if (pairShown) {
    for (int i = 0; i < 2; ++i) {
      if (HasTile(gFallingPair.animal[i])) {
        DrawTile(ScreenX(gFallingPair.x[i]), ScreenY(gFallingPair.y[i]), gFallingPair.animal[i]);
      }
    }
  }
  DrawClearEffects();
}

void DrawHud() {
  const Handle medium = gGameAssets.mediumFont;
  const char16_t* number = gGameText[TextScoreNumber];

  // Sixteen digits take most of a card: centred, they keep clear of both its edges.
  const int numberX =
      kScoreCardCentreX - ViZav::GetFormatTextWidthToHandle(medium, number, 0LL) / 2;
  DrawLabel(TextHighScore, 876, 48);
  ViZav::DrawFormatTextToHandle(numberX, 96, White(), medium, number,
                                static_cast<long long>(gPlayState.shownHighScore));
  DrawLabel(TextScore, 912, 188);
  ViZav::DrawFormatTextToHandle(numberX, 236, White(), medium, number,
                                static_cast<long long>(gPlayState.score));
  DrawLabel(TextNext, 726, 350);

  if (gPlayState.spawnTimer >= 1) SlideNextPair();
  if (gPlayState.phase <= PhaseQuitting) {
    for (int i = 0; i < 2; ++i) {
      if (HasTile(gNextPair.animal[i])) {
        DrawTile(ToPixel(gNextPair.shownX[i]), ToPixel(gNextPair.shownY[i]), gNextPair.animal[i]);
      }
    }
  }

  const int mode = ValidMode();
  DrawLabel(TextLevel, 1000, 350);
  DrawLabel(TextModeEasy + mode, 1000, 400);

  ViZav::DrawImage(0, 0, gGameAssets.frame[mode], 1);

  if (gPlayState.paused == 0) {
    if (gPlayState.pinch != 0 && gPlayState.pinchBlink <= 30) {
      DrawLargeOverWell(TextPinch, 360, ViZav::MakeColor(255, 200, 0));
    }
    if (gPlayState.phase == PhaseGameOver) {
      DrawLargeOverWell(TextGameOver, 360, White());
    }
  } else {
    DrawPausePanel();
    DrawLargeOverWell(TextPaused, 360, White());
    DrawTextOverWell(TextWithBoundKey(TextTabToResume, kActionPause, u"Tab").c_str(), 460,
                     White(), medium);
    DrawTextOverWell(TextWithBoundKey(TextPToTitle, kActionGiveUp, u"P").c_str(), 510, White(),
                     gGameAssets.smallFont);
    DrawOverWell(TextNotSaved, 540, White(), gGameAssets.smallFont);
  }
}
