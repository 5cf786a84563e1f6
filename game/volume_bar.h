// Kumipaz's music level bar: while A or S changes the music volume, a small bar
// labelled "BGM" in the screen's lower right corner (clear of the menus' texts
// and of the play screen's well and HUD) shows gMusicVolume from 0 to 255; it
// stays for about a second's worth of frames after the keys are let go. No
// dependencies.
#pragma once

// Frames the bar stays once A and S are up.
inline constexpr int kVolumeBarFrames = 60;

// Where the bar is drawn, on the 1280 x 720 screen: [left, right) x [top,
// bottom).
inline constexpr int kVolumeBarLeft = 1040;
inline constexpr int kVolumeBarTop = 668;
inline constexpr int kVolumeBarRight = 1268;
inline constexpr int kVolumeBarBottom = 708;
// Its gauge, right of the label: filled from the left in proportion to the
// volume.
inline constexpr int kVolumeGaugeLeft = kVolumeBarLeft + 84;
inline constexpr int kVolumeGaugeTop = kVolumeBarTop + 12;
inline constexpr int kVolumeGaugeRight = kVolumeBarRight - 12;
inline constexpr int kVolumeGaugeBottom = kVolumeBarBottom - 12;

struct VolumeBarRecord {
  int framesLeft;  // 0: hidden
};
extern VolumeBarRecord gVolumeBar;

// One frame, after the global keys: A or S held shows the bar for
// kVolumeBarFrames more frames; otherwise one frame of its time is used up.
void UpdateVolumeBar();
// Draws the bar at the current music volume while it is shown; the last drawing
// of the frame. Leaves the blend mode at none (0, 0), as every drawing of the
// game does.
void DrawVolumeBar();
