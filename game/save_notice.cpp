// Kumipaz's notice that the ranking cannot be saved. Depends on save_notice.h, save_data.h,
// save_file.h, game_assets.h and the engine's drawing and text.
#include "save_notice.h"

#include <string>

#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "game_assets.h"
#include "save_data.h"
#include "save_file.h"

namespace {

constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 720;
constexpr int BandHeight = 44;
constexpr int TextTop = 9;
constexpr int BandAlpha = 176;

}  // namespace

void DrawSaveNotice() {
  if (SaveProblem.fault == SaveFaultNone || SaveProblem.noticeFrames >= NoticeFrames) return;
  const int left = NoticeFrames - SaveProblem.noticeFrames;
  ++SaveProblem.noticeFrames;
  const int alpha = left >= NoticeFadeFrames ? 255 : 255 * left / NoticeFadeFrames;

  const std::u16string text = SaveNoticeText();
  const int width = ViZav::GetTextWidthToHandle(text.c_str(), static_cast<int>(text.size()),
                                                GameAssets.smallFont, 0);
  // Over the whole screen, whatever clip the scene left (as the fade does).
  ViZav::SetDrawClipRect(-1, -1, ScreenWidth, ScreenHeight);
  ViZav::SetBlendMode(1, BandAlpha * alpha / 255);
  ViZav::DrawRect(0, 0, ScreenWidth, BandHeight, ViZav::MakeColor(24, 16, 48), 1);
  ViZav::SetBlendMode(1, alpha);
  ViZav::DrawTextToHandle(ScreenWidth / 2 - width / 2, TextTop, text.c_str(),
                          ViZav::MakeColor(255, 214, 96), GameAssets.smallFont, 0, 0);
  ViZav::SetBlendMode(0, 0);
}
