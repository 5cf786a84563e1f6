// Kumipaz's music level bar. Depends on volume_bar.h, keys.h (A and S),
// program.h (the music volume), game_assets.h (the small font) and the engine's
// drawing and text.
#include "volume_bar.h"

#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "game_assets.h"
#include "keys.h"
#include "program.h"

// As a global it starts zeroed, so the bar is hidden until A or S is held.
VolumeBarRecord gVolumeBar;

namespace {

constexpr char16_t kLabel[] = u"BGM";
constexpr int kPanelAlpha = 176;
constexpr int kLabelLeft = kVolumeBarLeft + 10;
constexpr int kLabelTop = kVolumeBarTop + 6;
constexpr int kMaxVolume = 255;

}  // namespace

void UpdateVolumeBar() {
  // A held key resets the count on every frame, so the bar lasts while the key is down and for
  // kVolumeBarFrames frames after it is released.
  if (IsKeyDown(kKeyA) || IsKeyDown(kKeyS)) {
    gVolumeBar.framesLeft = kVolumeBarFrames;
  } else if (gVolumeBar.framesLeft > 0) {
    --gVolumeBar.framesLeft;
  }
}

void DrawVolumeBar() {
  if (gVolumeBar.framesLeft <= 0) return;
  // The volume is clamped so that an out-of-range value cannot draw the fill past the gauge's
  // right edge.
  const int volume = gMusicVolume < 0 ? 0 : (gMusicVolume > kMaxVolume ? kMaxVolume : gMusicVolume);
  ViZav::SetBlendMode(1, kPanelAlpha);
  ViZav::DrawRect(kVolumeBarLeft, kVolumeBarTop, kVolumeBarRight, kVolumeBarBottom,
                  ViZav::MakeColor(24, 16, 48), 1);
  // The label and the gauge are drawn opaque over the half-clear panel.
  ViZav::SetBlendMode(0, 0);
  ViZav::DrawTextToHandle(kLabelLeft, kLabelTop, kLabel, ViZav::MakeColor(255, 255, 255),
                          gGameAssets.smallFont, 0, 0);
  ViZav::DrawRect(kVolumeGaugeLeft, kVolumeGaugeTop, kVolumeGaugeRight, kVolumeGaugeBottom,
                  ViZav::MakeColor(72, 72, 88), 1);
  // The gauge is 1256 - 1124 = 132 pixels wide; volume 128 fills 132 * 128 / 255 = 66 of them, and
  // volume 0 draws no fill.
  const int filled = (kVolumeGaugeRight - kVolumeGaugeLeft) * volume / kMaxVolume;
  if (filled > 0) {
    ViZav::DrawRect(kVolumeGaugeLeft, kVolumeGaugeTop, kVolumeGaugeLeft + filled,
                    kVolumeGaugeBottom, ViZav::MakeColor(0, 255, 192), 1);
  }
}
