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

constexpr int kBandHeight = 44;
constexpr int kTextTop = 9;
constexpr int kBandAlpha = 176;

}  // namespace

void DrawSaveNotice() {
  if (gSaveProblem.fault == SaveFaultNone || gSaveProblem.noticeFrames >= kNoticeFrames) return;
  const int left = kNoticeFrames - gSaveProblem.noticeFrames;
  ++gSaveProblem.noticeFrames;
  const int alpha = left >= kNoticeFadeFrames ? 255 : 255 * left / kNoticeFadeFrames;

  const std::u16string text = SaveNoticeText();
  const int width = ViZav::GetTextWidthToHandle(text.c_str(), static_cast<int>(text.size()),
                                                gGameAssets.smallFont, 0);
  // Over the whole screen, whatever clip the scene left (as the fade does).
  ViZav::SetDrawClipRect(-1, -1, kScreenWidth, kScreenHeight);
  ViZav::SetBlendMode(1, kBandAlpha * alpha / 255);
  ViZav::DrawRect(0, 0, kScreenWidth, kBandHeight, ViZav::MakeColor(24, 16, 48), 1);
  ViZav::SetBlendMode(1, alpha);
  ViZav::DrawTextToHandle(kScreenWidth / 2 - width / 2, kTextTop, text.c_str(),
                          ViZav::MakeColor(255, 214, 96), gGameAssets.smallFont, 0, 0);
  ViZav::SetBlendMode(0, 0);
}
