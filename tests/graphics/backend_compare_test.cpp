// The backends' main test: the same scenes drawn by the OpenGL backend (Mesa under Xvfb) and by
// the software rasteriser, read back and compared. Axis-aligned pictures with nearest sampling
// must agree exactly; blended, tinted, rotated, scaled and bilinear ones within the tolerance
// each scene states. Also the OpenGL-only behaviours: presenting at a window scale, black
// borders, tiles on a small power-of-two device, block-compressed textures and re-creating the
// device. Skipped when no display or no OpenGL 3.3 is available.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/runtime.h"
#include "graphics_fixtures.h"
#include "temp_dir.h"

namespace {

using namespace graphics_fixtures;

// How far two pictures may differ: every channel within `channel`, except for at most
// `outliers` pixels (edges of turned pictures may fall to the other side of a pixel centre).
struct Tolerance {
  // Compared against the largest difference among the three colour bytes of a pixel; the top byte
  // is never compared.
  int channel;
  // Checked against Difference::beyond with less-or-equal, so {2, 50} lets up to 50 pixels exceed
  // a channel difference of 2.
  int outliers;
};

// Summary produced by Compare; the first-pixel fields describe only the first pixel found beyond
// the tolerance.
struct Difference {
  int maxChannel = 0;
  int beyond = 0;  // pixels with a channel difference above the tolerance
  // Stay at -1 when no pixel exceeds the tolerance; the scan runs row by row, so this is the
  // topmost, then leftmost, such pixel.
  int firstX = -1, firstY = -1;
  // Named for the call order in the test, which passes the software picture as `a` and the OpenGL
  // picture as `b`.
  std::uint32_t software = 0, hardware = 0;
};

// Walks `a`'s width and height, so `b` must be at least as large. For each pixel it takes the
// worst of the blue, green and red byte differences. Example: 0x00102030 against 0x00122A30 gives
// 0, 10 and 2, so worst is 10, which with tolerance 3 counts toward `beyond`.
Difference Compare(const Picture& a, const Picture& b, int channelTolerance) {
  Difference d;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::uint32_t p = a.at(x, y), q = b.at(x, y);
      int worst = 0;
      for (int shift : {0, 8, 16}) {
        worst = std::max(worst, std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                         static_cast<int>((q >> shift) & 0xFF)));
      }
      d.maxChannel = std::max(d.maxChannel, worst);
      // Strictly greater, so a difference equal to the tolerance passes and a tolerance of 0
      // demands identical colours.
      if (worst > channelTolerance) {
        if (d.beyond == 0) {
          d.firstX = x;
          d.firstY = y;
          d.software = p;
          d.hardware = q;
        }
        ++d.beyond;
      }
    }
  }
  return d;
}

// Alpha comes from (7x + 3y) masked to a byte, so it wraps across a 64 x 64 picture; red is 4x,
// green 4y and blue is fixed. Example (10, 5): alpha 85, red 40, green 20, giving 0x55281480.
std::uint32_t AlphaRamp(int x, int y) {
  const std::uint32_t a = static_cast<std::uint32_t>((x * 7 + y * 3) & 0xFF);
  return a << 24 | static_cast<std::uint32_t>(x * 4 & 0xFF) << 16 |
         static_cast<std::uint32_t>(y * 4 & 0xFF) << 8 | 0x80u;
}

// Opaque or fully transparent texels only (a round sprite).
std::uint32_t Disc(int x, int y) {
  // Centred at (16, 16) with squared radius below 225, so the disc has radius 15; texels outside
  // it are white with zero alpha.
  const int dx = x - 16, dy = y - 16;
  return dx * dx + dy * dy < 225 ? Pattern(x * 3, y * 5) : 0x00FFFFFFu;
}

// Sixteen filled columns, each 80 wide, cover the whole 1280 x 720 screen with differing colours
// for blended draws to mix with. Example column 15: (240, 15, 555 & 0xFF = 43).
void Background() {
  for (int i = 0; i < 16; ++i) {
    ViZav::DrawRect(i * 80, 0, i * 80 + 80, 720, ViZav::MakeColor(i * 16, 255 - i * 16, (i * 37) & 0xFF), 1);
  }
}

// Filled and outlined rectangles, one reaching past the bottom-right screen corner, then drawing
// under a clip rectangle. Axis-aligned, so the scene's tolerance is exact.
void SceneRectangles() {
  Background();
  ViZav::DrawRect(10, 10, 300, 200, ViZav::MakeColor(255, 0, 0), 1);
  ViZav::DrawRect(400, 10, 700, 200, ViZav::MakeColor(0, 255, 0), 0);
  ViZav::DrawRect(1200, 650, 1400, 800, ViZav::MakeColor(0, 0, 255), 1);
  // The clip stays in force for every later draw in this scene; each Render call builds its own
  // ScopedGraphics for the next scene.
  ViZav::SetDrawClipRect(50, 300, 600, 500);
  // All four edges of this outline (x 0 and 1280, y 0 and 720) lie outside the clip rectangle
  // 50..600 x 300..500.
  ViZav::DrawRect(0, 0, 1280, 720, ViZav::MakeColor(10, 20, 30), 0);
  ViZav::DrawRect(60, 310, 200, 400, ViZav::MakeColor(200, 100, 50), 1);
}

void SceneSprites() {
  Background();
  const Picture sheet = MakePicture(768, 64, Pattern);
  const Handle graph = MakeGraph(sheet);
  const Handle small = MakeGraph(MakePicture(37, 23, Pattern));
  // Unclipped draws at the origin, at a negative x and near the bottom edge, where the 64-high
  // sheet runs past row 720.
  ViZav::DrawImage(0, 0, graph, 0);
  ViZav::DrawImage(-100, 100, graph, 0);
  ViZav::DrawImage(900, 690, graph, 0);
  ViZav::DrawImageRect(100, 200, 64, 0, 64, 64, graph, 1, 0);
  ViZav::DrawImageRect(200, 200, 128, 10, 50, 40, graph, 1, 1);
  for (int i = 0; i < 40; ++i) ViZav::DrawImage(30 * i, 300 + (i % 7) * 9, small, 0);
  ViZav::SetDrawClipRect(500, 400, 700, 600);
  ViZav::DrawImage(480, 390, graph, 0);
  // Rotation 0 at scale 1 must land on the same pixels as a plain draw, which is why this scene
  // still needs an exact match.
  ViZav::DrawImageRotated(640, 500, 1.0, 0.0, small, 0, 1);
  ViZav::DrawImageRotated(560, 560, 1.0, 0.0, graph, 0, 0);
}

void SceneAlphaCutout() {
  Background();
  const Handle disc = MakeGraph(MakePicture(32, 32, Disc));
  // Positions are scattered with multipliers modulo the screen size; the last argument set to 1
  // keeps the transparent corners out.
  for (int i = 0; i < 200; ++i) ViZav::DrawImage((i * 97) % 1260, (i * 53) % 700, disc, 1);
  // Drawn with 0, so the disc's transparent texels are written as well.
  ViZav::DrawImage(5, 5, disc, 0);
}

void SceneAlphaBlend() {
  Background();
  const Handle ramp = MakeGraph(MakePicture(64, 64, AlphaRamp));
  for (int i = 0; i < 60; ++i) ViZav::DrawImage((i * 131) % 1200, (i * 71) % 650, ramp, 1);
  // Mode and parameter persist, so every draw after this in the scene uses them, including the
  // white rectangle.
  ViZav::SetBlendMode(1, 128);
  // i % 2 alternates the last argument, covering both values under the same blend mode.
  for (int i = 0; i < 20; ++i) ViZav::DrawImage(i * 60, 600, ramp, i % 2);
  ViZav::DrawRect(100, 100, 500, 300, ViZav::MakeColor(255, 255, 255), 1);
}

void SceneBlendModes() {
  Background();
  const Handle ramp = MakeGraph(MakePicture(64, 64, AlphaRamp));
  const Handle solid = MakeGraph(MakePicture(40, 40, Pattern));
  // Modes 0 to 22 in columns 54 apart; the last column starts at x 1198 and the 64-wide ramp ends
  // at 1262, still on screen.
  for (int mode = 0; mode < 23; ++mode) {
    ViZav::SetBlendMode(mode, 200);
    ViZav::DrawImage(10 + mode * 54, 20, ramp, 1);
    ViZav::DrawImage(10 + mode * 54, 100, ramp, 0);
    ViZav::DrawImage(10 + mode * 54, 180, solid, 1);
    ViZav::DrawRect(10 + mode * 54, 240, 50 + mode * 54, 280, ViZav::MakeColor(90, 160, 230), 1);
  }
}

void SceneBrightness() {
  Background();
  const Handle graph = MakeGraph(MakePicture(200, 100, Pattern));
  const Handle ramp = MakeGraph(MakePicture(64, 64, AlphaRamp));
  // The brightness persists for every later draw, so blend modes 11 and 12 below are also tested
  // combined with it.
  ViZav::SetDrawBright(200, 100, 50);
  ViZav::DrawImage(10, 10, graph, 0);
  ViZav::DrawImage(300, 10, ramp, 1);
  ViZav::DrawRect(400, 10, 500, 100, ViZav::MakeColor(255, 128, 64), 1);
  ViZav::SetBlendMode(11, 255);
  ViZav::DrawImage(600, 10, ramp, 1);
  ViZav::SetBlendMode(12, 150);
  ViZav::DrawImage(700, 10, graph, 0);
}

void SceneRotated() {
  Background();
  const Handle graph = MakeGraph(MakePicture(64, 64, Pattern));
  const Handle odd = MakeGraph(MakePicture(63, 31, Pattern));
  const Handle disc = MakeGraph(MakePicture(32, 32, Disc));
  ViZav::DrawImageRotated(200, 300, 1.0, 0.0, graph, 0, 0);
  // Includes a right angle, a half turn and near-zero angles of both signs, where edge pixels sit
  // closest to pixel centres.
  const double angles[] = {0.3, 1.0, 1.5707963267948966, 2.5, 3.14159265358979, 4.0, 5.9, 0.01, -0.02};
  int i = 0;
  for (double angle : angles) {
    // i % 5 and i / 5 lay the nine angles out in two rows of up to five cells, 220 apart
    // horizontally and 250 apart vertically.
    ViZav::DrawImageRotated(100 + (i % 5) * 220, 120 + (i / 5) * 250, 1.0, angle, graph, 0, i % 2);
    // The odd 63 x 31 size puts the centre between pixels.
    ViZav::DrawImageRotated(150 + (i % 5) * 220, 200 + (i / 5) * 250, 1.0, angle, odd, 0, 0);
    ViZav::DrawImageRotated(60 + (i % 5) * 220, 230 + (i / 5) * 250, 1.0, angle, disc, 1, 0);
    ++i;
  }
  ViZav::DrawImageRectRotated(1100, 600, 10, 10, 30, 20, 1.0, 0.7, graph, 0, 0);
}

void SceneScaled() {
  Background();
  const Handle graph = MakeGraph(MakePicture(64, 64, Pattern));
  const Handle disc = MakeGraph(MakePicture(32, 32, Disc));
  ViZav::DrawImageRotated(200, 200, 2.0, 0.0, graph, 0, 0);
  ViZav::DrawImageRotated(500, 200, 3.0, 0.0, disc, 1, 1);
  ViZav::DrawImageRotated(800, 200, 1.5, 0.6, graph, 0, 0);
  ViZav::DrawImageRotated(1000, 500, 0.75, 0.0, graph, 0, 0);
}

void SceneBilinear() {
  Background();
  const Handle graph = MakeGraph(MakePicture(64, 64, Pattern));
  const Handle disc = MakeGraph(MakePicture(32, 32, Disc));
  // Sampling mode persists, so even the unscaled DrawImage below is drawn with it set.
  ViZav::SetSamplingMode(1);
  ViZav::DrawImage(10, 10, graph, 0);
  ViZav::DrawImageRotated(300, 300, 2.5, 0.0, graph, 0, 0);
  ViZav::DrawImageRotated(700, 300, 3.0, 0.4, disc, 1, 0);
  ViZav::DrawImageRotated(1000, 300, 1.7, 0.0, graph, 0, 1);
}

struct Scene {
  const char* name;
  void (*draw)();
  Tolerance tolerance;
};

// Scenes drawn only axis-aligned with nearest sampling get {0, 0}; the others allow channel
// rounding and, for turned or scaled pictures, up to 50 edge pixels.
const Scene kScenes[] = {
    {"rectangles", SceneRectangles, {0, 0}},
    {"sprites", SceneSprites, {0, 0}},
    {"alpha cut-out", SceneAlphaCutout, {0, 0}},
    {"alpha blending", SceneAlphaBlend, {3, 0}},
    {"blend modes", SceneBlendModes, {2, 0}},
    {"brightness", SceneBrightness, {1, 0}},
    {"rotated", SceneRotated, {2, 50}},
    {"scaled", SceneScaled, {2, 50}},
    {"bilinear", SceneBilinear, {3, 50}},
};

// `hardware` 0 selects the software rasteriser and 1 OpenGL. For OpenGL the run counts only when
// hardware() reports true, not merely ok(). Not running returns an empty Picture, which callers
// must not compare.
Picture Render(int hardware, const Scene& scene, bool* ran) {
  ScopedGraphics graphics(hardware);
  *ran = hardware ? graphics.hardware() : graphics.ok();
  if (!*ran) return Picture{};
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  // Both backends start each scene from the same cleared target.
  ViZav::ClearDrawTarget(nullptr);
  scene.draw();
  // Read back while `graphics` is still in scope, before it is destroyed on return.
  return ReadScreen();
}

// Only checks that DISPLAY is set, not that a server answers.
bool DisplayAvailable() { return std::getenv("DISPLAY") != nullptr; }

TEST(BackendCompare, OpenGLDrawsWhatTheSoftwareRasteriserDraws) {
  if (!DisplayAvailable()) GTEST_SKIP() << "no display";
  // The software picture is always drawn first, so its assertion fails even when OpenGL is
  // missing.
  for (const Scene& scene : kScenes) {
    bool ranSoftware = false, ranHardware = false;
    const Picture software = Render(0, scene, &ranSoftware);
    const Picture hardware = Render(1, scene, &ranHardware);
    ASSERT_TRUE(ranSoftware);
    // Skipping on the first scene ends the whole test; a device that ran once is expected for
    // every scene.
    if (!ranHardware) GTEST_SKIP() << "no OpenGL 3.3 device";
    const Difference d = Compare(software, hardware, scene.tolerance.channel);
    EXPECT_LE(d.beyond, scene.tolerance.outliers)
        << scene.name << ": largest channel difference " << d.maxChannel << ", first at ("
        << d.firstX << ", " << d.firstY << ") software " << std::hex << d.software
        << " OpenGL " << d.hardware;
    std::printf("[ scene ] %-16s max channel difference %3d, %6d pixels beyond %d\n", scene.name,
                d.maxChannel, d.beyond, scene.tolerance.channel);
  }
}

class OpenGLDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DisplayAvailable()) GTEST_SKIP() << "no display";
  }
  // Zero window sizes are passed through to ScopedGraphics as given. The screen is always 1280 x
  // 720 at 32 bits on the OpenGL backend.
  void Start(int windowWidth = 0, int windowHeight = 0) {
    graphics_ = std::make_unique<ScopedGraphics>(1, 1280, 720, 32, windowWidth, windowHeight);
    if (!graphics_->hardware()) GTEST_SKIP() << "no OpenGL 3.3 device";
    ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  }
  // Restores the window settings that tests change, after the device is gone, so the next test
  // starts windowed off and unscaled.
  void TearDown() override {
    graphics_.reset();
    ViZav::EngineSettings& s = ViZav::GetEngineSettings();
    s.windowed = 0;
    s.windowScaleX = s.windowScaleY = 0.0;
  }
  std::unique_ptr<ScopedGraphics> graphics_;
};

TEST_F(OpenGLDevice, ColourCodesCarryAFullTopByte) {
  Start();
  // 255, 200, 0 pack as FF, C8, 00 below a top byte of FF.
  EXPECT_EQ(0xFFFFC800u, ViZav::MakeColor(255, 200, 0));
  EXPECT_EQ(1, ViZav::IsHardwareActive());
}

TEST_F(OpenGLDevice, RotatedPictureCoversExactlyItsSquare) {
  Start();
  const Picture picture = MakePicture(64, 64, Pattern);
  const Handle graph = MakeGraph(picture);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(0, ViZav::DrawImageRotated(200, 300, 1.0, 0.0, graph, 0, 0));
  const Picture screen = ReadScreen();
  int wrong = 0;
  for (int y = 250; y < 350; ++y) {
    for (int x = 150; x < 250; ++x) {
      // A 64 x 64 picture centred at (200, 300) spans columns 168..231 and rows 268..331.
      // Everything else in the 100 x 100 window must remain black, and the expected value drops
      // the picture's top byte.
      const bool in = x >= 168 && x <= 231 && y >= 268 && y <= 331;
      wrong += screen.at(x, y) != (in ? picture.at(x - 168, y - 268) & 0xFFFFFFu : 0u);
    }
  }
  EXPECT_EQ(0, wrong);
}

TEST_F(OpenGLDevice, WidePictureOnASmallPowerOfTwoDeviceDrawsWithoutASeam) {
  Start();
  // With the limits lowered to 1024, a 1280 x 720 picture must be split, as the expected tiles
  // show: 1024 plus 256 wide, both 1024 high.
  ViZav::OverrideTextureLimits(1024, 1, 0);
  const Picture picture = MakePicture(1280, 720, Pattern);
  const Handle graph = MakeGraph(picture);
  ASSERT_GE(graph, 0);
  const ViZav::TextureSet* set = ViZav::GetReadyGraph(graph)->textureSet;
  ASSERT_EQ(2, set->tileCount);
  EXPECT_EQ(1024, set->tiles[0].textureWidth);
  EXPECT_EQ(1024, set->tiles[0].textureHeight);
  EXPECT_EQ(256, set->tiles[1].textureWidth);
  EXPECT_EQ(1024, set->tiles[1].textureHeight);
  // Bilinear sampling is included because it could blend across the tile seam at x 1024; both
  // modes must match the picture exactly.
  for (int sampling : {0, 1}) {
    ViZav::SetSamplingMode(sampling);
    ASSERT_EQ(0, ViZav::DrawImage(0, 0, graph, 0));
    const Picture screen = ReadScreen();
    int wrong = 0;
    for (int y = 0; y < 720; ++y) {
      for (int x = 0; x < 1280; ++x) wrong += screen.at(x, y) != (picture.at(x, y) & 0xFFFFFFu);
    }
    EXPECT_EQ(0, wrong) << "sampling " << sampling;
  }
}

TEST_F(OpenGLDevice, HalfWindowScaleShowsTheWholeFrameInAQuarterOfThePixels) {
  // The settings are changed before Start so the device is created with the half scale.
  ViZav::EngineSettings& s = ViZav::GetEngineSettings();
  s.windowed = 1;
  s.windowScaleX = s.windowScaleY = 0.5;
  Start(640, 360);
  int w = 0, h = 0;
  ViZav::Gfx().backend->windowSize(&w, &h);
  ASSERT_EQ(640, w);
  ASSERT_EQ(360, h);
  // Four quadrants of different colours.
  DrawFourQuadrants();
  ASSERT_EQ(0, ViZav::PresentScreen());
  const Picture window = ReadWindow(640, 360);
  // DrawFourQuadrants puts red top-left, green top-right, blue bottom-left and white bottom-right.
  // The last two checks sit just either side of the centre (320, 180).
  EXPECT_EQ(0xFF0000u, window.at(10, 10));
  EXPECT_EQ(0x00FF00u, window.at(629, 10));
  EXPECT_EQ(0x0000FFu, window.at(10, 349));
  EXPECT_EQ(0xFFFFFFu, window.at(629, 349));
  EXPECT_EQ(0xFF0000u, window.at(300, 170));
  EXPECT_EQ(0xFFFFFFu, window.at(340, 190));
}

TEST_F(OpenGLDevice, LargerWindowGetsBlackBorders) {
  // A 1280 x 720 frame centred in 1400 x 800 leaves 60 black columns at each side (60..1339 shown)
  // and 40 black rows above and below (40..759 shown).
  Start(1400, 800);
  ViZav::DrawRect(0, 0, 1280, 720, ViZav::MakeColor(255, 255, 255), 1);
  ASSERT_EQ(0, ViZav::PresentScreen());
  const Picture window = ReadWindow(1400, 800);
  EXPECT_EQ(0u, window.at(59, 400));
  EXPECT_EQ(0xFFFFFFu, window.at(60, 400));
  EXPECT_EQ(0xFFFFFFu, window.at(1339, 400));
  EXPECT_EQ(0u, window.at(1340, 400));
  EXPECT_EQ(0u, window.at(700, 39));
  EXPECT_EQ(0xFFFFFFu, window.at(700, 40));
  EXPECT_EQ(0xFFFFFFu, window.at(700, 759));
  EXPECT_EQ(0u, window.at(700, 760));
  // Presenting the last frame again shows the same.
  ViZav::DrawRect(0, 0, 1280, 720, ViZav::MakeColor(0, 0, 255), 1);
  // The blue rectangle is flushed so it is part of the frame that PresentFrame(1) shows again.
  ViZav::FlushBatch();
  ASSERT_EQ(0, ViZav::PresentFrame(1));
  EXPECT_EQ(0x0000FFu, ReadWindow(1400, 800).at(700, 400));
}

TEST(SoftwarePresent, HalfWindowScaleShowsTheFrameScaledWithBlackBorders) {
  if (!DisplayAvailable()) GTEST_SKIP() << "no display";
  ASSERT_EQ(0, ViZav::PlatformVideoStart());
  void* window = ViZav::PlatformCreateWindow("software present", 0, 0, 700, 400, 0);
  ASSERT_NE(nullptr, window);
  ViZav::PlatformShowWindow(window);
  ViZav::EngineSettings& s = ViZav::GetEngineSettings();
  s.windowed = 1;
  s.windowScaleX = s.windowScaleY = 0.5;
  // The graphics start inside a window created here by hand rather than through ScopedGraphics;
  // the window scale settings are set beforehand.
  ViZav::GraphicsConfig config{1280, 720, 32, 0, 0, window, &ViZav::WindowPresentScale, nullptr};
  ASSERT_EQ(0, ViZav::StartGraphicsSystem(config));
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  DrawFourQuadrants();
  ASSERT_EQ(0, ViZav::PresentScreen());
  const Picture shown = ReadWindow(700, 400);
  // 640 x 360 centred in 700 x 400: 30 pixels of border left and right, 20 above and below.
  EXPECT_EQ(0u, shown.at(29, 200));
  EXPECT_EQ(0xFF0000u, shown.at(30, 20));
  EXPECT_EQ(0x00FF00u, shown.at(669, 20));
  EXPECT_EQ(0u, shown.at(670, 200));
  EXPECT_EQ(0u, shown.at(350, 19));
  EXPECT_EQ(0x0000FFu, shown.at(30, 379));
  EXPECT_EQ(0xFFFFFFu, shown.at(669, 379));
  EXPECT_EQ(0u, shown.at(350, 380));
  // Graphics are stopped before the window they present into is destroyed, and the settings are
  // reset as in OpenGLDevice::TearDown.
  ViZav::StopGraphicsSystem();
  s.windowed = 0;
  s.windowScaleX = s.windowScaleY = 0.0;
  ViZav::PlatformDestroyWindow(window);
  ViZav::PlatformVideoStop();
}

// A DXT1 block of one colour (R5G6B5 `color` for both endpoints, all indices 0).
void PutDxt1Block(std::vector<std::uint8_t>& out, std::uint16_t color) {
  // The two endpoints are equal little-endian 16-bit values and all four index bytes are 0. Every
  // texel of the 4 x 4 block therefore takes the first endpoint.
  out.push_back(static_cast<std::uint8_t>(color));
  out.push_back(static_cast<std::uint8_t>(color >> 8));
  out.push_back(static_cast<std::uint8_t>(color));
  out.push_back(static_cast<std::uint8_t>(color >> 8));
  for (int i = 0; i < 4; ++i) out.push_back(0);
}

TEST_F(OpenGLDevice, BlockCompressedPicturesMatchTheirDecompressedPixels) {
  Start();
  // An 8 x 8 DXT1 picture of four single-colour blocks.
  std::vector<std::uint8_t> blocks;
  // In R5G6B5 these are full red, full green, full blue and white. Laid out row by row in an 8 x 8
  // picture, they fill the top-left, top-right, bottom-left and bottom-right 4 x 4 blocks.
  const std::uint16_t colors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  for (std::uint16_t c : colors) PutDxt1Block(blocks, c);
  ViZav::BaseImage image{};
  ViZav::SetArgb8ColorData(&image.colorData);
  image.colorData.format = 1;
  // 4 bits per texel: the four 8-byte blocks cover 64 texels.
  image.colorData.colorBitDepth = 4;
  image.width = 8;
  image.height = 8;
  image.pixels = blocks.data();
  // The handle is created first, then given a graph sized from the image, and only then filled
  // with its pixels.
  const Handle graph = ViZav::CreateHandle(ViZav::kHandleGraph, 0, -1);
  ASSERT_EQ(0, ViZav::CreateGraphFromBaseImage(&image, nullptr, graph));
  ASSERT_EQ(0, ViZav::TransferBaseImageToGraph(&image, nullptr, 0, 0, graph));
  const ViZav::TextureSet* set = ViZav::GetReadyGraph(graph)->textureSet;
  EXPECT_EQ(ViZav::Gfx().caps.blockCompression ? 12 : 10, set->formatIndex);
  ASSERT_EQ(0, ViZav::DrawImage(0, 0, graph, 0));
  const Picture screen = ReadScreen();
  // Each check samples the inside of one block, matching the colours listed above with 5- and
  // 6-bit values expanded to full bytes.
  EXPECT_EQ(0xFF0000u, screen.at(1, 1));
  EXPECT_EQ(0x00FF00u, screen.at(5, 1));
  EXPECT_EQ(0x0000FFu, screen.at(1, 5));
  EXPECT_EQ(0xFFFFFFu, screen.at(6, 6));
}

TEST_F(OpenGLDevice, RecreatedDeviceRestoresLoadedPictures) {
  Start();
  kumipaz_test::ScopedTempDir dir;
  const Picture picture = MakePicture(90, 70, Pattern);
  // Written and then loaded under the same relative name, so the picture comes from a file rather
  // than memory.
  WriteBgraFile("restore.bgra", picture);
  const Handle graph = ViZav::LoadImageFile(u"restore.bgra", 0);
  ASSERT_GE(graph, 0);
  // The handle obtained before recreation must still draw all 90 x 70 pixels unchanged afterwards.
  ASSERT_EQ(0, ViZav::RecreateGraphicsDevice());
  ASSERT_EQ(1, ViZav::IsHardwareActive());
  ASSERT_EQ(0, ViZav::DrawImage(10, 10, graph, 0));
  const Picture screen = ReadScreen();
  int wrong = 0;
  for (int y = 0; y < 70; ++y) {
    for (int x = 0; x < 90; ++x) wrong += screen.at(10 + x, 10 + y) != (picture.at(x, y) & 0xFFFFFFu);
  }
  EXPECT_EQ(0, wrong);
}

}  // namespace
