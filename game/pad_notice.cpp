// Kumipaz's notice of game pads coming and going. Depends on pad_notice.h, save_notice.h,
// game_text.h and the engine's input and graphics.
#include "pad_notice.h"

#include "ViZav/Graphics.h"
#include "ViZav/Input.h"
#include "game_text.h"
#include "save_notice.h"
#include "screen_size.h"

PadNoticeRecord gPadNotice{-1, 0, kNoticeFrames, {}};

namespace {

std::u16string PadName(int pad) {
  char16_t name[128];
  if (ViZav::GetPadName(pad, name, static_cast<int>(std::size(name))) < 0) return u"?";
  return name;
}

}  // namespace

void UpdatePadNotice() {
  const int changes = ViZav::GetPadChangeCount();
  if (changes == gPadNotice.seenChanges) return;
  const int count = ViZav::GetPadCount();
  const bool first = gPadNotice.seenChanges < 0;
  gPadNotice.seenChanges = changes;
  const int before = gPadNotice.padCount;
  gPadNotice.padCount = count;
  if (count > before) {
    const std::u16string name[] = {PadName(count - 1)};
    gPadNotice.text = FormatText(gGameText[TextPadConnected], name);
  } else if (count < before || !first) {
    gPadNotice.text = gGameText[TextPadDisconnected];
  } else {
    return;  // no pad at start-up: nothing to say
  }
  gPadNotice.shownFrames = 0;
}

void DrawPadNotice() {
  if (gPadNotice.shownFrames >= kNoticeFrames) return;
  DrawNoticeBand(gPadNotice.text, gPadNotice.shownFrames++, kScreenHeight - kNoticeBandHeight,
                 ViZav::MakeColor(160, 230, 255));
}

void ResetPadNotice() { gPadNotice = PadNoticeRecord{-1, 0, kNoticeFrames, {}}; }
