// Presenting into a full-screen window: the screen is scaled as large as the window allows with
// its aspect ratio kept, and centred between black bars. The layout's arithmetic, then the real
// pixels of a window of another shape on both backends (OpenGL under Xvfb, and the software
// path). Skipped where there is no display; the OpenGL case also without an OpenGL 3.3 device.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics_fixtures.h"

namespace {

using namespace graphics_fixtures;

TEST(PresentFit, ScreenFillsTheLimitingSideAndIsCentred) {
  struct Case {
    int screenWidth, screenHeight;
    int windowWidth, windowHeight;
    ViZav::ImageRect dest;
  };
  const Case cases[] = {
      {1280, 720, 1280, 720, {0, 0, 1280, 720}},      // the screen's own size
      {1280, 720, 1920, 1080, {0, 0, 1920, 1080}},    // the same shape, larger
      {1280, 720, 1600, 1200, {0, 150, 1600, 1050}},  // 4:3: bars above and below
      {1280, 720, 1366, 768, {0, 0, 1365, 768}},      // not quite 16:9: every row, whole pixels
      {1280, 720, 2560, 1080, {320, 0, 2240, 1080}},  // wide: bars left and right
      {1280, 720, 1000, 400, {144, 0, 855, 400}},     // smaller than the screen: scaled down
      {801, 601, 1000, 1000, {0, 125, 1000, 875}},    // odd sizes: whole pixels, centred
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.windowWidth) + " x " + std::to_string(c.windowHeight));
    // The window scale plays no part.
    for (const double scale : {0.0, 0.5, 1.0}) {
      const ViZav::PresentLayout l = ViZav::ComputePresentLayout(
          c.screenWidth, c.screenHeight, scale, scale, c.windowWidth, c.windowHeight, 1);
      EXPECT_EQ(c.windowWidth, l.windowWidth);
      EXPECT_EQ(c.windowHeight, l.windowHeight);
      EXPECT_EQ(c.dest.left, l.dest.left);
      EXPECT_EQ(c.dest.top, l.dest.top);
      EXPECT_EQ(c.dest.right, l.dest.right);
      EXPECT_EQ(c.dest.bottom, l.dest.bottom);
    }
  }
}

// Four quadrants of different colours, presented with the fit into a 1000 x 750 window: the
// picture becomes 1000 x 562 from row 94, with black above and below.
TEST(PresentFit, BothBackendsShowTheFittedScreenBetweenBlackBars) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  constexpr int kWindowWidth = 1000, kWindowHeight = 750;
  constexpr int kTop = 94, kBottom = 656;  // 750 - 562 = 188 rows of bars, half above
  for (const int hardware : {1, 0}) {
    SCOPED_TRACE(hardware ? "OpenGL" : "software");
    ASSERT_EQ(0, ViZav::PlatformVideoStart());
    void* window =
        ViZav::PlatformCreateWindow("fitted present", 0, 0, kWindowWidth, kWindowHeight, 1);
    ASSERT_NE(nullptr, window);
    ViZav::PlatformShowWindow(window);
    const ViZav::GraphicsConfig config = {.screenWidth = 1280,
                                          .screenHeight = 720,
                                          .colorDepth = 32,
                                          .hardware = hardware,
                                          .waitVSync = 0,
                                          .window = window,
                                          .presentScale = &ViZav::WindowPresentScale,
                                          .endRequested = nullptr};
    ASSERT_EQ(0, ViZav::StartGraphicsSystem(config));
    if (hardware && !ViZav::Gfx().hardwareActive) {
      ViZav::StopGraphicsSystem();
      ViZav::PlatformDestroyWindow(window);
      ViZav::PlatformVideoStop();
      std::printf("note: no OpenGL 3.3 device; the OpenGL case is left out\n");
      continue;
    }
    ViZav::SetPresentFitsWindow(1);
    ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
    DrawFourQuadrants();
    ASSERT_EQ(0, ViZav::PresentScreen());
    const Picture shown = ReadWindow(kWindowWidth, kWindowHeight);
    const struct {
      int x, y;
      std::uint32_t colour;
    } samples[] = {
        {500, 0, 0u},           {500, kTop - 1, 0u},          {0, kTop, 0xFF0000u},
        {999, kTop, 0x00FF00u}, {0, kBottom - 1, 0x0000FFu},  {999, kBottom - 1, 0xFFFFFFu},
        {500, kBottom, 0u},     {500, kWindowHeight - 1, 0u}, {250, 200, 0xFF0000u},
        {750, 550, 0xFFFFFFu},
    };
    for (const auto& s : samples) {
      EXPECT_EQ(s.colour, shown.at(s.x, s.y) & 0xFFFFFFu) << "at " << s.x << ", " << s.y;
    }
    ViZav::SetPresentFitsWindow(0);
    ViZav::StopGraphicsSystem();
    ViZav::PlatformDestroyWindow(window);
    ViZav::PlatformVideoStop();
  }
}

}  // namespace
