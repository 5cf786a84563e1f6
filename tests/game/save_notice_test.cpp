// Tests of the notice that the ranking cannot be saved, drawn with the game's real fonts on the
// OpenGL device: a band with the text across the top of the screen, nothing below it, shown for
// a fixed number of frames from the problem on, and nothing at all while saving works.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ViZav/Engine.h"
#include "ViZav/Graphics.h"
#include "ViZav/Sound.h"
#include "graphics/graphics_internal.h"
#include "save_data.h"
#include "save_file.h"
#include "save_notice.h"
#include "screen_engine.h"
#include "temp_dir.h"

namespace {

constexpr int kGrey = 100;

class SaveNoticeTest : public testing::Test {
 protected:
  void SetUp() override {
    screen_test::StartScreenEngine(dir_.path(), "KumipazNotice", &started_);
    if (HasFatalFailure() || IsSkipped()) return;
    gSaveProblem = SaveProblemRecord{};
  }
  void TearDown() override {
    gSaveProblem = SaveProblemRecord{};
    if (started_) ViZav::EngineEnd();
    ViZav::SetSoundOutputKind(ViZav::kSoundOutputDevice);
    ViZav::SetGraphicsBackend(3);
  }

  // One frame of the notice over a grey screen; the top 60 rows as 0x00RRGGBB.
  std::vector<std::uint32_t> Frame() {
    ViZav::SetDrawClipRect(0, 0, 1280, 720);
    ViZav::DrawRect(0, 0, 1280, 720, ViZav::MakeColor(kGrey, kGrey, kGrey), 1);
    ViZav::SetDrawClipRect(600, 600, 700, 700);  // a narrow clip left by the scene
    DrawSaveNotice();
    ViZav::FlushBatch();
    std::vector<std::uint32_t> pixels(1280 * 60);
    EXPECT_EQ(0, ViZav::Gfx().backend->readScreen(0, 0, 1280, 60, pixels.data()));
    return pixels;
  }

  static bool IsGrey(std::uint32_t p) { return (p & 0xFFFFFF) == 0x646464; }

  kumipaz_test::ScopedTempDir dir_;
  bool started_ = false;
};

TEST_F(SaveNoticeTest, ABandWithTheTextShowsForItsFramesThenGoes) {
  EXPECT_TRUE(IsGrey(Frame()[640 + 20 * 1280])) << "drawn while saving works";

  gSaveProblem.fault = SaveFaultReadOnly;
  const std::vector<std::uint32_t> shown = Frame();
  int bright = 0;  // the text's fill, warmer and lighter than the grey under the band
  for (int y = 0; y < 44; ++y) {
    for (int x = 0; x < 1280; ++x) {
      const std::uint32_t p = shown[y * 1280 + x];
      bright += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 160;
    }
  }
  EXPECT_GT(bright, 200) << "no text in the band";
  const std::uint32_t corner = shown[2 * 1280 + 2];
  EXPECT_LT(static_cast<int>((corner >> 16) & 0xFF), kGrey) << "the band does not darken";
  for (int x : {0, 640, 1279}) EXPECT_TRUE(IsGrey(shown[50 * 1280 + x])) << "below the band at " << x;
  EXPECT_EQ(gSaveProblem.noticeFrames, 1);

  // Full strength until its fade-out begins, then gone once its frames are over.
  while (gSaveProblem.noticeFrames < kNoticeFrames - kNoticeFadeFrames) DrawSaveNotice();
  EXPECT_EQ(Frame()[2 * 1280 + 2], corner);
  while (gSaveProblem.noticeFrames < kNoticeFrames) DrawSaveNotice();
  EXPECT_TRUE(IsGrey(Frame()[2 * 1280 + 2])) << "still shown after its frames";
}

}  // namespace
