// Drawing straight into the window's back buffer while the window shows the screen 1:1 (the
// OpenGL backend's direct path, taken from the first 1:1 present on; a present at another scale
// leaves it): a scene of clip
// rectangles, blend modes, pictures with alpha, a turned picture, cleared rectangles and text
// with edges reads back pixel for pixel as the off-screen screen target drew it, whole or in
// parts; the window shows it; a screenshot comes back the right way up; and a window that stops
// showing the screen 1:1 goes back to the off-screen target with the frame drawn so far. Skipped
// without a display, without OpenGL 3.3, or where the window's back buffer does not keep its
// pixels through a swap (the backend then never takes the direct path).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "../font/font_fixtures.h"
#include "ViZav/Font.h"
#include "graphics_fixtures.h"
#include "runtime/runtime.h"
#include "temp_dir.h"

namespace {

using namespace graphics_fixtures;

// Opaque on the left, fading to clear on the right, with a colour per pixel.
std::uint32_t Fading(int x, int y) {
  const std::uint32_t alpha = static_cast<std::uint32_t>(255 - x * 255 / 159);
  return (alpha << 24) | (Pattern(x, y) & 0xFFFFFFu);
}

// Pixels of two pictures of the same size whose colours differ.
int CountDifferences(const Picture& a, const Picture& b) {
  int differing = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    differing += (a.pixels[i] & 0xFFFFFFu) != (b.pixels[i] & 0xFFFFFFu);
  }
  return differing;
}

class DirectPresent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    fonts_ = std::make_unique<font_fixtures::ScopedFonts>(1);
    if (!fonts_->hardware()) GTEST_SKIP() << "no OpenGL 3.3 device";
    ASSERT_TRUE(fonts_->ok());
    picture_ = MakeGraph(MakePicture(160, 120, Fading));
    ASSERT_GE(picture_, 0);
    font_ = ViZav::CreateFontToHandle(nullptr, 24, 6, 3, -1, 2);
    ASSERT_GE(font_, 0);
  }
  void TearDown() override {
    fonts_.reset();
    ViZav::EngineSettings& s = ViZav::GetEngineSettings();
    s.windowed = 0;
    s.windowScaleX = s.windowScaleY = 0.0;
  }

  static int DrawsIntoWindow() { return ViZav::Gfx().backend->drawsIntoWindow(); }

  // Presents a 1:1 frame, after which drawing goes into the window; skips the test where the
  // device never does that.
  void EnterDirectPath() {
    ASSERT_EQ(0, ViZav::PresentScreen());
    if (DrawsIntoWindow() == 0) {
      GTEST_SKIP() << "the window's back buffer does not keep its pixels through a swap";
    }
  }

  // A scene that uses every part of the drawing state, with a red band along the top rows.
  void DrawScene() const {
    ViZav::SetDrawClipRect(0, 0, 1280, 720);
    ViZav::SetBlendMode(0, 255);
    ViZav::ClearDrawTarget(nullptr);
    ViZav::DrawRect(0, 0, 1280, 6, ViZav::MakeColor(255, 0, 0), 1);
    ViZav::DrawRect(60, 40, 420, 300, ViZav::MakeColor(40, 90, 200), 1);
    ViZav::DrawRect(50, 30, 430, 310, ViZav::MakeColor(255, 255, 0), 0);
    ViZav::DrawImage(100, 80, picture_, 1);
    ViZav::DrawImageRotated(900, 220, 1.5, 0.4, picture_, 1, 0);
    for (int mode = 1; mode <= 8; ++mode) {
      ViZav::SetBlendMode(mode, 100 + mode * 15);
      ViZav::DrawImage(40 + mode * 130, 400, picture_, 1);
      ViZav::DrawRect(60 + mode * 130, 430, 140 + mode * 130, 470,
                      ViZav::MakeColor(mode * 30, 200, 255 - mode * 20), 1);
    }
    ViZav::SetBlendMode(0, 255);
    // Clipped to a band, and one clip rectangle at the very bottom.
    ViZav::SetDrawClipRect(300, 330, 700, 380);
    ViZav::DrawImage(250, 300, picture_, 1);
    ViZav::SetDrawClipRect(0, 700, 1280, 720);
    ViZav::DrawRect(0, 690, 1280, 720, ViZav::MakeColor(0, 255, 128), 1);
    ViZav::SetDrawClipRect(0, 0, 1280, 720);
    const ViZav::ImageRect hole{120, 150, 200, 190};
    ViZav::ClearDrawTarget(&hole);
    ViZav::DrawTextToHandle(40, 560, u"Kumipaz 組みパズ 0123", ViZav::MakeColor(255, 255, 255),
                            font_, ViZav::MakeColor(200, 0, 60));
    ViZav::SetBlendMode(1, 128);
    ViZav::DrawTextToHandle(1180, 60, u"縦書きの字", ViZav::MakeColor(255, 220, 0), font_,
                            ViZav::MakeColor(0, 0, 0), 1);
    ViZav::SetBlendMode(0, 255);
  }

  std::unique_ptr<font_fixtures::ScopedFonts> fonts_;
  Handle picture_ = -1;
  Handle font_ = -1;
};

TEST_F(DirectPresent, FrameDrawnIntoTheWindowEqualsTheOffScreenFrame) {
  // A frame presented at half the size sends drawing into the off-screen target.
  ViZav::EngineSettings& s = ViZav::GetEngineSettings();
  s.windowed = 1;
  s.windowScaleX = s.windowScaleY = 0.5;
  ASSERT_EQ(0, ViZav::PresentScreen());
  EXPECT_EQ(0, DrawsIntoWindow());
  DrawScene();
  const Picture offScreen = ReadScreen();
  EXPECT_EQ(0xFF0000u, offScreen.at(640, 0));
  s.windowed = 0;
  s.windowScaleX = s.windowScaleY = 0.0;
  EnterDirectPath();
  // The window shows the frame, and drawing now goes into it.
  EXPECT_EQ(0, CountDifferences(offScreen, ReadWindow(1280, 720)));
  DrawScene();
  ViZav::FlushBatch();
  EXPECT_EQ(1, DrawsIntoWindow());
  EXPECT_EQ(0, CountDifferences(offScreen, ReadScreen()));
  // Parts read back from their own place, the right way up.
  const struct {
    int x, y, width, height;
  } parts[] = {{0, 0, 1280, 1}, {0, 719, 1280, 1}, {50, 30, 381, 281}, {1100, 20, 180, 300},
               {0, 690, 7, 30}};
  for (const auto& p : parts) {
    const Picture part = ReadScreenRect(p.x, p.y, p.width, p.height);
    int differing = 0;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        differing += part.at(x, y) != (offScreen.at(p.x + x, p.y + y) & 0xFFFFFFu);
      }
    }
    EXPECT_EQ(0, differing) << "part at " << p.x << ", " << p.y;
  }
  // Presenting it again, and the same frame once more, keep the picture.
  ASSERT_EQ(0, ViZav::PresentScreen());
  ASSERT_EQ(0, ViZav::PresentFrame(1));
  EXPECT_EQ(0, CountDifferences(offScreen, ReadScreen()));
  EXPECT_EQ(0, CountDifferences(offScreen, ReadWindow(1280, 720)));
}

TEST_F(DirectPresent, ScreenshotOfAFrameDrawnIntoTheWindowComesBackTheRightWayUp) {
  kumipaz_test::ScopedTempDir dir;
  EnterDirectPath();
  DrawScene();
  const Picture shown = ReadScreen();
  EXPECT_EQ(0xFF0000u, shown.at(640, 0));
  EXPECT_EQ(0x00FF80u, shown.at(640, 719));
  ASSERT_EQ(0, ViZav::SaveScreenToPng(u"direct.png"));
  ViZav::ClearDrawTarget(nullptr);
  const Handle saved = ViZav::LoadImageFile(u"direct.png", 0);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(0, ViZav::DrawImage(0, 0, saved, 0));
  EXPECT_EQ(1, DrawsIntoWindow());
  EXPECT_EQ(0, CountDifferences(shown, ReadScreen()));
  ViZav::DeleteGraph(saved);
}

// The frame drawn so far goes with the drawing into the off-screen target when the window is
// made half as large (as a window scale of 0.5 does), and the direct path comes back with the
// window's own size.
TEST_F(DirectPresent, ScaledWindowGoesBackToTheOffScreenTargetWithTheFrame) {
  EnterDirectPath();
  DrawFourQuadrants();
  ViZav::FlushBatch();
  ViZav::EngineSettings& s = ViZav::GetEngineSettings();
  s.windowed = 1;
  s.windowScaleX = s.windowScaleY = 0.5;
  ViZav::PlatformSetWindowClient(fonts_->window(), 0, 0, 640, 360);
  ASSERT_EQ(0, ViZav::PresentScreen());
  EXPECT_EQ(0, DrawsIntoWindow());
  const Picture half = ReadWindow(640, 360);
  EXPECT_EQ(0xFF0000u, half.at(10, 10));
  EXPECT_EQ(0x00FF00u, half.at(629, 10));
  EXPECT_EQ(0x0000FFu, half.at(10, 349));
  EXPECT_EQ(0xFFFFFFu, half.at(629, 349));
  const Picture screen = ReadScreen();
  EXPECT_EQ(0xFF0000u, screen.at(0, 0));
  EXPECT_EQ(0x00FF00u, screen.at(1279, 0));
  EXPECT_EQ(0x0000FFu, screen.at(0, 719));
  EXPECT_EQ(0xFFFFFFu, screen.at(1279, 719));

  s.windowed = 0;
  s.windowScaleX = s.windowScaleY = 0.0;
  ViZav::PlatformSetWindowClient(fonts_->window(), 0, 0, 1280, 720);
  ASSERT_EQ(0, ViZav::PresentScreen());
  EXPECT_EQ(1, DrawsIntoWindow());
  const Picture whole = ReadWindow(1280, 720);
  EXPECT_EQ(0xFF0000u, whole.at(0, 0));
  EXPECT_EQ(0x00FF00u, whole.at(1279, 0));
  EXPECT_EQ(0x0000FFu, whole.at(0, 719));
  EXPECT_EQ(0xFFFFFFu, whole.at(1279, 719));
  EXPECT_EQ(0, CountDifferences(screen, ReadScreen()));
}

}  // namespace
