// Kumipaz play screen drawing: the well (white ground, blocks at their shown positions, the halo
// multiplied over bonus animals, the falling pair) and the HUD (labels, high score and score,
// the next pair flying toward the spawn cells, the mode's frame picture, the pinch, game-over
// and pause messages). Depends on game_state.h, game_assets.h, game_text.h and the engine's
// graphics and text.
#include "play_drawing.h"

#include <cstdint>

#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "game_assets.h"
#include "game_state.h"
#include "game_text.h"

namespace {

using ViZav::Handle;

constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 720;
// Centre of the well on screen: messages over the well are centred on this x.
constexpr int WellCentreX = 352;

// Screen position of the spawn cells, where the next pair flies during the spawn wait.
constexpr float NextTargetX0 = 288.0f;
constexpr float NextTargetX1 = 352.0f;
constexpr float NextTargetY = 0.0f;
// Per frame, the next pair covers this share of its remaining way (x, y) by mode.
constexpr float NextSlideX[ModeCount] = {0.1666f, 0.2f, 0.4f};
constexpr float NextSlideY[ModeCount] = {0.2f, 0.25f, 0.4f};

// The halo is the tile after the bonus animal, drawn three times its size around the animal.
constexpr double HaloScale = 3.0;
constexpr int MultiplyBlend = 11;

int ValidMode() {
  return PlayState.mode >= 0 && PlayState.mode < ModeCount ? PlayState.mode : ModeEasy;
}

// A coordinate truncated to int. Values far off the screen (or not numbers at all) are pinned
// to a place where nothing shows, so the conversion is always defined.
int ToPixel(float value) {
  constexpr float Far = 100000.0f;
  if (!(value > -Far)) return -static_cast<int>(Far);
  if (value > Far) return static_cast<int>(Far);
  return static_cast<int>(value);
}

int ScreenX(float wellX) { return ToPixel(wellX + static_cast<float>(BoardDrawOffset.x)); }
int ScreenY(float wellY) { return ToPixel(wellY + static_cast<float>(BoardDrawOffset.y)); }

// Values that have a tile of their own (1 to 10); anything else in a cell is not drawn.
bool HasTile(int value) { return value >= 1 && value <= BonusAnimal; }

void DrawTile(int x, int y, int value) {
  ViZav::DrawImageRect(x, y, CellSize * value, 0, CellSize, CellSize, GameAssets.partsImage, 1, 0);
}

std::uint32_t White() { return ViZav::MakeColor(255, 255, 255); }

void DrawLabel(int id, int x, int y) {
  ViZav::DrawTextToHandle(x, y, GameText[id], White(), GameAssets.mediumFont, 0, 0);
}

// Draws a text centred on the well at height y.
void DrawOverWell(int id, int y, std::uint32_t color, Handle font) {
  const char16_t* text = GameText[id];
  const int width = ViZav::GetTextWidthToHandle(text, ViZav::CountChars(text), font, 0);
  ViZav::DrawTextToHandle(WellCentreX - width / 2, y, text, color, font, 0, 0);
}

void SlideNextPair() {
  const int mode = ValidMode();
  const float targetX[2] = {NextTargetX0, NextTargetX1};
  for (int i = 0; i < 2; ++i) {
    NextPair.shownX[i] += (targetX[i] - NextPair.shownX[i]) * NextSlideX[mode];
    NextPair.shownY[i] += (NextTargetY - NextPair.shownY[i]) * NextSlideY[mode];
  }
}

}  // namespace

void DrawBoard() {
  ViZav::DrawRect(0, 0, ScreenWidth, ScreenHeight, White(), 1);

  for (int c = FieldLeft; c <= FieldRight; ++c) {
    for (int r = FieldTop; r <= FieldBottom; ++r) {
      const int v = BoardCell(r, c);
      if (HasTile(v)) DrawTile(ScreenX(ShownX(r, c)), ScreenY(ShownY(r, c)), v);
    }
  }

  // The halo multiplies the screen by its colours over the animal and its neighbours.
  ViZav::SetBlendMode(MultiplyBlend, 255);
  for (int c = FieldLeft; c <= FieldRight; ++c) {
    for (int r = FieldTop; r <= FieldBottom; ++r) {
      if (BoardCell(r, c) != BonusAnimal) continue;
      const int x = ScreenX(ShownX(r, c)) + CellSize / 2;
      const int y = ScreenY(ShownY(r, c)) + CellSize / 2;
      ViZav::DrawImageRectRotated(x, y, CellSize * HaloTile, 0, CellSize, CellSize, HaloScale, 0.0,
                                  GameAssets.partsImage, 1, 0);
    }
  }
  ViZav::SetBlendMode(0, 0);

  const bool pairShown = PlayState.spawnTimer == 0 &&
                         (PlayState.phase == PhaseFalling || PlayState.phase == PhaseLanded);
  if (pairShown) {
    for (int i = 0; i < 2; ++i) {
      if (HasTile(FallingPair.animal[i])) {
        DrawTile(ScreenX(FallingPair.x[i]), ScreenY(FallingPair.y[i]), FallingPair.animal[i]);
      }
    }
  }
}

void DrawHud() {
  const Handle medium = GameAssets.mediumFont;
  const char16_t* number = GameText[TextScoreNumber];

  DrawLabel(TextHighScore, 876, 48);
  ViZav::DrawFormatTextToHandle(750, 96, White(), medium, number,
                                static_cast<long long>(PlayState.shownHighScore));
  DrawLabel(TextScore, 912, 188);
  ViZav::DrawFormatTextToHandle(750, 236, White(), medium, number,
                                static_cast<long long>(PlayState.score));
  DrawLabel(TextNext, 726, 350);

  if (PlayState.spawnTimer >= 1) SlideNextPair();
  if (PlayState.phase <= PhaseQuitting) {
    for (int i = 0; i < 2; ++i) {
      if (HasTile(NextPair.animal[i])) {
        DrawTile(ToPixel(NextPair.shownX[i]), ToPixel(NextPair.shownY[i]), NextPair.animal[i]);
      }
    }
  }

  const int mode = ValidMode();
  DrawLabel(TextLevel, 1000, 350);
  DrawLabel(TextModeEasy + mode, 1000, 400);

  ViZav::DrawImage(0, 0, GameAssets.frame[mode], 1);

  if (PlayState.paused == 0) {
    if (PlayState.pinch != 0 && PlayState.pinchBlink <= 30) {
      DrawOverWell(TextPinch, 360, ViZav::MakeColor(255, 200, 0), GameAssets.largeFont);
    }
    if (PlayState.phase == PhaseGameOver) {
      DrawOverWell(TextGameOver, 360, White(), GameAssets.largeFont);
    }
  } else {
    DrawOverWell(TextPaused, 360, White(), GameAssets.largeFont);
    DrawOverWell(TextTabToResume, 460, White(), medium);
    DrawOverWell(TextPToTitle, 510, White(), GameAssets.smallFont);
    DrawOverWell(TextNotSaved, 540, White(), GameAssets.smallFont);
  }
}
