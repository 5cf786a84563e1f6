// Kumipaz's notice that the ranking cannot be saved. Depends on save_notice.h, save_data.h,
// save_file.h, game_assets.h, screen_size.h and the engine's drawing and text.
#include "save_notice.h"

#include <string>

#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "game_assets.h"
#include "save_data.h"
#include "save_file.h"
#include "screen_size.h"

namespace {

constexpr int kTextTop = 9;
constexpr int kBandAlpha = 176;

}  // namespace

void DrawNoticeBand(const std::u16string& text, int shownFrames, int top, std::uint32_t colour) {
  const int left = kNoticeFrames - shownFrames;
  const int alpha = left >= kNoticeFadeFrames ? 255 : 255 * left / kNoticeFadeFrames;
  const int width = ViZav::GetTextWidthToHandle(text.c_str(), static_cast<int>(text.size()),
                                                gGameAssets.smallFont, 0);
  // Over the whole screen, whatever clip the scene left (as the fade does).
  ViZav::SetDrawClipRect(-1, -1, kScreenWidth, kScreenHeight);
  ViZav::SetBlendMode(1, kBandAlpha * alpha / 255);
  ViZav::DrawRect(0, top, kScreenWidth, top + kNoticeBandHeight, ViZav::MakeColor(24, 16, 48), 1);
  ViZav::SetBlendMode(1, alpha);
  ViZav::DrawTextToHandle(kScreenWidth / 2 - width / 2, top + kTextTop, text.c_str(), colour,
                          gGameAssets.smallFont, 0, 0);
  ViZav::SetBlendMode(0, 0);
}

void DrawSaveNotice() {
  if (gSaveProblem.fault == SaveFaultNone || gSaveProblem.noticeFrames >= kNoticeFrames) return;
  DrawNoticeBand(SaveNoticeText(), gSaveProblem.noticeFrames++, 0, ViZav::MakeColor(255, 214, 96));
}
