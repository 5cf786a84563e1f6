// Kumipaz's feedback on clears. Depends on clear_effects.h, game_state.h, game_assets.h,
// game_text.h and the engine's graphics, text and sound.
#include "clear_effects.h"

#include <cstring>

#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Sound.h"
#include "game_assets.h"
#include "game_text.h"

ClearEffectsRecord gClearEffects;

namespace {

// A pop swells its animal by this much of its size while it fades out.
constexpr double kPopGrowth = 0.7;
// Sparks: eight small squares flying out from the animal's middle this far over a pop.
constexpr int kSparkReach = 56;
constexpr int kSparkSize = 6;
// The eight points of a compass, in 1/64ths of the reach.
constexpr int kSparkDirections[][2] = {{64, 0},  {45, 45},   {0, 64},  {-45, 45},
                                       {-64, 0}, {-45, -45}, {0, -64}, {45, -45}};
// The rising text climbs this far over its life and fades over its last third; the points sit
// this far under the chain's count.
constexpr int kRise = 60;
constexpr int kPointsBelow = 40;

int FadingAlpha(int age, int frames) {
  const int left = frames - age;
  return left <= 0 ? 0 : 255 * left / frames;
}

void DrawPop(const PopEffect& pop) {
  const int alpha = FadingAlpha(pop.age, kPopFrames);
  if (alpha == 0) return;
  const int cx = pop.x + kCellSize / 2;
  const int cy = pop.y + kCellSize / 2;
  const double scale = 1.0 + kPopGrowth * pop.age / kPopFrames;
  ViZav::SetBlendMode(1, alpha);
  if (pop.value >= 1 && pop.value <= kBonusAnimal) {
    ViZav::DrawImageRectRotated(cx, cy, kCellSize * pop.value, 0, kCellSize, kCellSize, scale, 0.0,
                                gGameAssets.partsImage, 1, 0);
  }
  const int reach = kSparkReach * (pop.age + 1) / kPopFrames;
  for (const auto& d : kSparkDirections) {
    const int sx = cx + d[0] * reach / 64;
    const int sy = cy + d[1] * reach / 64;
    ViZav::DrawRect(sx - kSparkSize / 2, sy - kSparkSize / 2, sx + kSparkSize / 2,
                    sy + kSparkSize / 2, ViZav::MakeColor(255, 200, 40), 1);
  }
  ViZav::SetBlendMode(0, 0);
}

template <class Value>
void DrawFormattedCentred(int cx, int y, std::uint32_t colour, ViZav::Handle font,
                          const char16_t* format, Value value) {
  const int width = ViZav::GetFormatTextWidthToHandle(font, format, value);
  ViZav::DrawFormatTextToHandle(cx - width / 2, y, colour, font, format, value);
}

void DrawRisingText(const RisingText& text) {
  if (text.age >= kRisingTextFrames) return;
  const int fadeFrom = kRisingTextFrames * 2 / 3;
  const int alpha =
      text.age < fadeFrom ? 255 : FadingAlpha(text.age - fadeFrom, kRisingTextFrames - fadeFrom);
  const int y = text.y - kRise * text.age / kRisingTextFrames;
  ViZav::SetBlendMode(1, alpha);
  if (text.chain >= 2) {
    DrawFormattedCentred(text.x, y - kPointsBelow, ViZav::MakeColor(255, 220, 64),
                         gGameAssets.mediumFont, gGameText[TextChainCount], text.chain);
  }
  if (text.points > 0) {
    DrawFormattedCentred(text.x, y, ViZav::MakeColor(255, 255, 255), gGameAssets.smallFont,
                         gGameText[TextStepPoints], static_cast<long long>(text.points));
  }
  ViZav::SetBlendMode(0, 0);
}

// The chain's sound for step `chain` (2 and up; the last sound serves every longer chain).
void PlayChainSound(int chain) {
  if (chain < 2) return;
  const int index = chain - 2 < kChainEffects ? chain - 2 : kChainEffects - 1;
  ViZav::PlaySoundHandle(gGameAssets.chainEffect[index], ViZav::kPlayBack, 1);
}

int ScreenOf(float wellPosition, int offset) {
  // Cells rest on whole pixels; anything else is kept off the screen.
  if (!(wellPosition > -10000.0f && wellPosition < 10000.0f)) return -100000;
  return static_cast<int>(wellPosition) + offset;
}

}  // namespace

WellSnapshot TakeWellSnapshot() {
  WellSnapshot snapshot;
  std::memcpy(snapshot.cells, gBoard, sizeof snapshot.cells);
  snapshot.score = gPlayState.score;
  return snapshot;
}

void NoteClearingStep(const WellSnapshot& before) {
  // Pops of an earlier step that are over make room.
  int kept = 0;
  for (int i = 0; i < gClearEffects.popCount; ++i) {
    if (gClearEffects.pops[i].age < kPopFrames) gClearEffects.pops[kept++] = gClearEffects.pops[i];
  }
  gClearEffects.popCount = kept;
  int count = 0;
  long long sumX = 0;
  long long sumY = 0;
  for (int r = kFieldTop; r <= kFieldBottom; ++r) {
    for (int c = kFieldLeft; c <= kFieldRight; ++c) {
      const int was = before.cells[r * kBoardColumns + c];
      if (was == 0 || BoardCell(r, c) != 0 || gClearEffects.popCount == kMostPops) continue;
      PopEffect& pop = gClearEffects.pops[gClearEffects.popCount++];
      pop = {ScreenOf(ShownX(r, c), gBoardDrawOffset.x), ScreenOf(ShownY(r, c), gBoardDrawOffset.y),
             was, 0};
      sumX += pop.x + kCellSize / 2;
      sumY += pop.y + kCellSize / 2;
      ++count;
    }
  }
  if (count == 0) return;
  const std::int64_t gained = gPlayState.score - before.score;
  gClearEffects.text = {static_cast<int>(sumX / count), static_cast<int>(sumY / count),
                        gPlayState.chain,
                        static_cast<std::int32_t>(gained > 0x7FFFFFFF ? 0x7FFFFFFF : gained), 0};
  PlayChainSound(gPlayState.chain);
}

void DrawClearEffects() {
  for (int i = 0; i < gClearEffects.popCount; ++i) DrawPop(gClearEffects.pops[i]);
  DrawRisingText(gClearEffects.text);
  if (gPlayState.paused != 0) return;
  for (int i = 0; i < gClearEffects.popCount; ++i) {
    if (gClearEffects.pops[i].age < kPopFrames) ++gClearEffects.pops[i].age;
  }
  if (gClearEffects.text.age < kRisingTextFrames) ++gClearEffects.text.age;
}

void ResetClearEffects() {
  gClearEffects.popCount = 0;
  gClearEffects.text = RisingText{};
  gClearEffects.text.age = kRisingTextFrames;
}
