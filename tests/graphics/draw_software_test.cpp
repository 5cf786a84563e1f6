// Drawing on the software rasteriser, checked pixel by pixel: the clip rectangle (ordering,
// clamping, an empty clip), picture rectangles cut out by the clip, centred and rotated pictures,
// blend modes 0, 1 and 11, brightness, colour codes, the transparent colour, clearing and
// rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "graphics_fixtures.h"

namespace {

using namespace graphics_fixtures;
using ViZav::DrawState;
using ViZav::GetDrawState;

// Fixture for the drawing tests: each test gets its own graphics system on backend 0, the software
// one, drawing to the back buffer, and ReadScreen hands back pixels without an alpha byte.
class SoftwareDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    // The target comes out 1280 x 720, and the clamping cases below depend on that size.
    graphics_ = std::make_unique<ScopedGraphics>(0);
    ASSERT_TRUE(graphics_->ok());
    // Drawing goes to the back buffer, the target that ReadScreen reads back.
    ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  }
  // Resetting here stops the graphics system inside the test, before the next SetUp starts another
  // one.
  void TearDown() override { graphics_.reset(); }

  std::unique_ptr<ScopedGraphics> graphics_;
};

// Every pixel outside `rect` is black and every pixel inside satisfies `inside`.
template <typename Inside>
void ExpectOnlyInside(const Picture& screen, int left, int top, int right, int bottom,
                      Inside inside) {
  // Mismatches are counted rather than asserted per pixel. A wrong draw on a 1280 x 720 target
  // then gives two failing counts instead of up to 921600 separate messages.
  int outsideWrong = 0, insideWrong = 0;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      // The rectangle is half-open: right and bottom are excluded. With left equal to right it is
      // empty, so the whole screen must then be black.
      const bool in = x >= left && x < right && y >= top && y < bottom;
      const std::uint32_t c = screen.at(x, y);
      if (in && !inside(x, y, c)) ++insideWrong;
      // Pixels outside must be exactly 0, so any spill past the rectangle shows up in this count.
      if (!in && c != 0) ++outsideWrong;
    }
  }
  EXPECT_EQ(0, insideWrong);
  EXPECT_EQ(0, outsideWrong);
}

TEST_F(SoftwareDraw, ClipRectIsOrderedAndClampedToTheTarget) {
  struct Case {
    int x1, y1, x2, y2;
    ViZav::ImageRect expected;
  };
  // Corners may come in any order; the clip is their ordered rectangle clamped to 0..1280 by
  // 0..720. In the last case both x values lie past 1280 and clamp to 1280, which leaves a
  // zero-width clip while top 10 and bottom 20 are kept.
  const Case cases[] = {
      {100, 50, 10, 5, {10, 5, 100, 50}},
      {-1, -1, 1280, 720, {0, 0, 1280, 720}},
      {2000, 900, -50, -60, {0, 0, 1280, 720}},
      {1300, 10, 1400, 20, {1280, 10, 1280, 20}},
  };
  for (const Case& c : cases) {
    // The call reports success even when clamping leaves nothing.
    ASSERT_EQ(0, ViZav::SetDrawClipRect(c.x1, c.y1, c.x2, c.y2));
    const DrawState& s = GetDrawState();
    // Each failure message names its case by the first x.
    EXPECT_EQ(c.expected.left, s.clip.left) << c.x1;
    EXPECT_EQ(c.expected.top, s.clip.top) << c.x1;
    EXPECT_EQ(c.expected.right, s.clip.right) << c.x1;
    EXPECT_EQ(c.expected.bottom, s.clip.bottom) << c.x1;
  }
  // A whole-screen rectangle lands only inside the clip.
  ViZav::SetDrawClipRect(100, 50, 10, 5);
  // Fill flag 1 draws a filled rectangle. The corners lie far off the target, so the clip
  // (10,5)-(100,50) cuts the fill down to a 90 x 45 white block.
  ASSERT_EQ(0, ViZav::DrawRect(-10, -10, 5000, 5000, ViZav::MakeColor(255, 255, 255), 1));
  ExpectOnlyInside(ReadScreen(), 10, 5, 100, 50,
                   [](int, int, std::uint32_t c) { return c == 0xFFFFFFu; });
}

TEST_F(SoftwareDraw, EmptyClipDrawsNothingUntilTheClipIsSetAgain) {
  const Handle graph = MakeGraph(MakePicture(16, 16, Pattern));
  ASSERT_GE(graph, 0);
  // Left and right are both 0, a zero width, so the clip is marked empty.
  ASSERT_EQ(0, ViZav::SetDrawClipRect(0, 0, 0, 720));
  EXPECT_EQ(1, GetDrawState().clipEmpty);
  // While the clip is empty, each draw call reports 0 but writes nothing: the rectangle, the whole
  // picture, the part picture and the rotated picture alike.
  EXPECT_EQ(0, ViZav::DrawRect(0, 0, 100, 100, ViZav::MakeColor(255, 0, 0), 1));
  EXPECT_EQ(0, ViZav::DrawImage(10, 10, graph, 0));
  EXPECT_EQ(0, ViZav::DrawImageRect(10, 10, 0, 0, 8, 8, graph, 0, 0));
  EXPECT_EQ(0, ViZav::DrawImageRotated(50, 50, 1.0, 0.5, graph, 0, 0));
  // Bad handles are still refused.
  EXPECT_EQ(-1, ViZav::DrawImage(10, 10, -1, 0));
  // After the empty-clip draws and the refused -1 handle, the whole screen is still black.
  ExpectOnlyInside(ReadScreen(), 0, 0, 0, 0, [](int, int, std::uint32_t) { return true; });

  // A non-empty clip clears the flag. The 16 x 16 picture then lands at (10,10)-(26,26), and each
  // pixel equals Pattern at its offset with the alpha stripped.
  ASSERT_EQ(0, ViZav::SetDrawClipRect(0, 0, 1280, 720));
  EXPECT_EQ(0, GetDrawState().clipEmpty);
  EXPECT_EQ(0, ViZav::DrawImage(10, 10, graph, 0));
  ExpectOnlyInside(ReadScreen(), 10, 10, 26, 26, [](int x, int y, std::uint32_t c) {
    return c == (Pattern(x - 10, y - 10) & 0xFFFFFFu);
  });
}

// A sheet of twelve 64 x 64 cells, each cell's pixels telling the cell and the position.
std::uint32_t SheetColor(int x, int y) {
  // Red is the cell index times 20 (0..220), green is the column within the cell times 4 (0..252)
  // and blue is the row times 4 (0..252), so every pixel of the sheet is distinct. For example,
  // (130, 10) lies in cell 2 at column 2 and gives 0xFF280828.
  return 0xFF000000u | (static_cast<std::uint32_t>(x / 64 * 20) << 16) |
         (static_cast<std::uint32_t>(x % 64 * 4) << 8) | static_cast<std::uint32_t>(y * 4);
}

TEST_F(SoftwareDraw, DrawImageRectShowsOneCellOfASheet) {
  // Twelve cells of 64 pixels make the width of 768.
  const Picture sheet = MakePicture(768, 64, SheetColor);
  const Handle graph = MakeGraph(sheet);
  ASSERT_GE(graph, 0);
  // Source (64,0) with size 64 x 64 is the second cell. Screen pixel (100+i, 100+j) must show
  // sheet pixel (64+i, j), and nothing else may change.
  ASSERT_EQ(0, ViZav::DrawImageRect(100, 100, 64, 0, 64, 64, graph, 1, 0));
  ExpectOnlyInside(ReadScreen(), 100, 100, 164, 164, [&](int x, int y, std::uint32_t c) {
    return c == (sheet.at(64 + x - 100, y - 100) & 0xFFFFFFu);
  });
  // The clip is back as it was: a full draw afterwards is not cut.
  EXPECT_EQ(0, GetDrawState().clip.left);
  // Only the left and right edges of the restored full-target clip are checked.
  EXPECT_EQ(1280, GetDrawState().clip.right);
}

TEST_F(SoftwareDraw, DrawImageRectTurnedMirrorsTheCell) {
  const Picture sheet = MakePicture(768, 64, SheetColor);
  const Handle graph = MakeGraph(sheet);
  ASSERT_GE(graph, 0);
  // The final argument 1 mirrors the cell left to right: screen column 300 shows sheet column 191
  // (128 + 63), and column 363 shows column 128.
  ASSERT_EQ(0, ViZav::DrawImageRect(300, 200, 128, 0, 64, 64, graph, 1, 1));
  ExpectOnlyInside(ReadScreen(), 300, 200, 364, 264, [&](int x, int y, std::uint32_t c) {
    return c == (sheet.at(128 + 63 - (x - 300), y - 200) & 0xFFFFFFu);
  });
}

TEST_F(SoftwareDraw, DrawImageRectRefusesEmptySizesAndKeepsTheClip) {
  const Handle graph = MakeGraph(MakePicture(768, 64, SheetColor));
  ASSERT_GE(graph, 0);
  // A width of 0 and a height of -3 are each refused with -1.
  EXPECT_EQ(-1, ViZav::DrawImageRect(100, 100, 64, 0, 0, 64, graph, 1, 0));
  EXPECT_EQ(-1, ViZav::DrawImageRect(100, 100, 64, 0, 64, -3, graph, 1, 0));
  ViZav::SetDrawClipRect(0, 0, 200, 200);
  // Wholly outside the clip: nothing drawn, the clip unchanged.
  EXPECT_EQ(0, ViZav::DrawImageRect(500, 500, 0, 0, 64, 64, graph, 1, 0));
  // The draw at (500,500) misses the 200 x 200 clip entirely yet returned 0. The clip must come
  // through it neither narrowed nor marked empty.
  const DrawState& s = GetDrawState();
  EXPECT_EQ(0, s.clip.left);
  EXPECT_EQ(200, s.clip.right);
  EXPECT_EQ(200, s.clip.bottom);
  EXPECT_EQ(0, s.clipEmpty);
  ExpectOnlyInside(ReadScreen(), 0, 0, 0, 0, [](int, int, std::uint32_t) { return true; });
}

TEST_F(SoftwareDraw, RotatedPictureAtAngleZeroCoversExactlyItsSquare) {
  const Picture picture = MakePicture(64, 64, Pattern);
  const Handle graph = MakeGraph(picture);
  ASSERT_GE(graph, 0);
  // At angle 0 and scale 1 the 64 x 64 picture is centred on (200,300). It covers 168..231 by
  // 268..331 and must match a plain copy.
  ASSERT_EQ(0, ViZav::DrawImageRotated(200, 300, 1.0, 0.0, graph, 0, 0));
  ExpectOnlyInside(ReadScreen(), 168, 268, 232, 332, [&](int x, int y, std::uint32_t c) {
    return c == (picture.at(x - 168, y - 268) & 0xFFFFFFu);
  });
}

// The left 32 columns are red and the right 32 blue, all opaque, so any turn or mirror shows in
// which colour sits at each corner.
std::uint32_t HalvesColor(int x, int) { return x < 32 ? 0xFFFF0000u : 0xFF0000FFu; }

TEST_F(SoftwareDraw, RotationTurnsClockwiseAndScaleAndTurnApply) {
  const Handle graph = MakeGraph(MakePicture(64, 32, HalvesColor));
  ASSERT_GE(graph, 0);
  struct Case {
    const char* name;
    double scale, angle;
    int turn;
    int left, top, right, bottom;  // covered pixels
    std::uint32_t topLeftColor, bottomRightColor;
  };
  const double quarter = 3.14159265358979323846 / 2.0;
  // In the quarter case the 64 x 32 picture stands 32 wide and 64 tall around (200,300), covering
  // 184..215 by 268..331. The mirrored case matches the half turn because each half is one solid
  // colour. At scale 2 the picture spans 128 x 64 starting from (136,268).
  const Case cases[] = {
      // A quarter turn clockwise: the left half ends on top.
      {"quarter", 1.0, quarter, 0, 184, 268, 216, 332, 0xFF0000u, 0x0000FFu},
      {"half", 1.0, 2 * quarter, 0, 168, 284, 232, 316, 0x0000FFu, 0xFF0000u},
      {"mirrored", 1.0, 0.0, 1, 168, 284, 232, 316, 0x0000FFu, 0xFF0000u},
      {"double", 2.0, 0.0, 0, 136, 268, 264, 332, 0xFF0000u, 0x0000FFu},
  };
  for (const Case& c : cases) {
    // Clearing the whole target between cases keeps one case's pixels from being read in the next.
    ViZav::ClearDrawTarget(nullptr);
    ASSERT_EQ(0, ViZav::DrawImageRotated(200, 300, c.scale, c.angle, graph, 0, c.turn)) << c.name;
    ExpectOnlyInside(ReadScreen(), c.left, c.top, c.right, c.bottom,
                     [](int, int, std::uint32_t color) {
                       // Inside the covered area every pixel must be pure red or pure blue, so any
                       // mixed colour fails.
                       return color == 0xFF0000u || color == 0x0000FFu;
                     });
    const Picture screen = ReadScreen();
    // The top-left pixel and the last pixel inside, at (right - 1, bottom - 1), show where each
    // half ended up.
    EXPECT_EQ(c.topLeftColor, screen.at(c.left, c.top)) << c.name;
    EXPECT_EQ(c.bottomRightColor, screen.at(c.right - 1, c.bottom - 1)) << c.name;
  }
}

TEST_F(SoftwareDraw, OddSidedPictureTurnedByAHairStillShowsEveryTexelOnce) {
  // One odd side and a turn far below a degree: the corners would sit on pixel centres, so they
  // are moved half a pixel aside and the picture comes out exactly as a plain copy.
  for (int width : {63, 64}) {
    // Width 63 pairs with height 64 and width 64 with height 65, so each run has exactly one odd
    // side.
    const Picture picture = MakePicture(width, 65 - (width & 1), Pattern);
    const Handle graph = MakeGraph(picture);
    ASSERT_GE(graph, 0);
    ViZav::ClearDrawTarget(nullptr);
    // 0.00001 radians is the tiny turn, with the picture centred on (400,300).
    ASSERT_EQ(0, ViZav::DrawImageRotated(400, 300, 1.0, 0.00001, graph, 0, 0));
    const Picture screen = ReadScreen();
    // The drawn position is found rather than assumed. Left and top start at the screen size and
    // shrink to the smallest x and y of any non-black pixel.
    int left = screen.width, top = screen.height;
    for (int y = 0; y < screen.height; ++y) {
      for (int x = 0; x < screen.width; ++x) {
        if (screen.at(x, y) != 0) {
          left = std::min(left, x);
          top = std::min(top, y);
        }
      }
    }
    // From that corner the picture must appear whole and unshifted, one screen pixel per texel,
    // with nothing drawn outside it.
    ExpectOnlyInside(screen, left, top, left + picture.width, top + picture.height,
                     [&](int x, int y, std::uint32_t c) {
                       return c == (picture.at(x - left, y - top) & 0xFFFFFFu);
                     });
    ViZav::DeleteGraph(graph);
  }
}

// One blend check: a 4 x 4 picture filled with texel is drawn over the background with mode and
// param, and transparent is passed as the draw's transparency flag.
struct BlendCase {
  const char* name;
  int mode, param, transparent;
  std::uint32_t texel;       // 0xAARRGGBB
  std::uint32_t background;  // 0x00RRGGBB
  std::uint32_t expected;
};

TEST_F(SoftwareDraw, BlendModesOnKnownPixels) {
  // Worked second case: alpha 0x80 is 128 of 255. Red comes to about 255 * 128 / 255 + 32 * 127 /
  // 255 = 128 + 16 = 144 (0x90); green to 64 + 32 = 96 and blue to 32 + 48 = 80. For multiply,
  // 0x80 times 0xFF, 0x40 and 0x20 over 255 gives 0x80, 0x20 and 0x10. Add clamps 0x80 + 0x90 to
  // 0xFF, and subtract takes 0x20 from each channel.
  const BlendCase cases[] = {
      {"opaque copy ignores alpha", 0, 0, 0, 0x80FF8040u, 0x204060u, 0xFF8040u},
      {"mode 0 honours alpha when transparent", 0, 0, 1, 0x80FF8040u, 0x204060u, 0x906050u},
      {"mode 0 skips alpha 0 texels", 0, 0, 1, 0x00FF8040u, 0x204060u, 0x204060u},
      {"alpha param on an opaque texel", 1, 128, 0, 0xFFFF0000u, 0x0000FFu, 0x80007Fu},
      {"alpha param and texel alpha multiply", 1, 128, 1, 0x80FFFFFFu, 0x000000u, 0x404040u},
      {"alpha param 0 draws nothing", 1, 0, 0, 0xFFFFFFFFu, 0x123456u, 0x123456u},
      {"multiply", 11, 255, 0, 0xFF808080u, 0xFF4020u, 0x802010u},
      {"multiply leaves transparent parts", 11, 255, 1, 0x00000000u, 0xFF4020u, 0xFF4020u},
      {"multiply half alpha goes halfway to white", 11, 255, 1, 0x80000000u, 0xFF4020u, 0x7F2010u},
      {"add", 2, 255, 0, 0xFF808080u, 0x9090A0u, 0xFFFFFFu},
      {"subtract", 3, 255, 0, 0xFF202020u, 0x9090A0u, 0x707080u},
  };
  for (const BlendCase& c : cases) {
    Picture one;
    one.width = one.height = 4;
    one.pixels.assign(16, c.texel);
    const Handle graph = MakeGraph(one);
    ASSERT_GE(graph, 0) << c.name;
    // Mode 0 is restored before the background fill, so the previous case's mode cannot blend the
    // fill itself.
    ViZav::SetBlendMode(0, 0);
    ViZav::ClearDrawTarget(nullptr);
    ViZav::DrawRect(0, 0, 16, 16, 0xFF000000u | c.background, 1);
    ASSERT_EQ(0, ViZav::SetBlendMode(c.mode, c.param)) << c.name;
    ASSERT_EQ(0, ViZav::DrawImage(4, 4, graph, c.transparent)) << c.name;
    const Picture screen = ReadScreen();
    // (5,5) lies inside the picture drawn at (4,4)-(8,8), while (3,3) lies just outside and must
    // keep the background.
    const std::uint32_t got = screen.at(5, 5);
    // Channels are compared one at a time with a tolerance of 1, which leaves room for rounding in
    // the blend arithmetic.
    for (int shift : {0, 8, 16}) {
      const int e = static_cast<int>((c.expected >> shift) & 0xFF);
      const int g = static_cast<int>((got >> shift) & 0xFF);
      EXPECT_NEAR(e, g, 1) << c.name << std::hex << " got " << got;
    }
    EXPECT_EQ(c.background, screen.at(3, 3)) << c.name;
    ViZav::DeleteGraph(graph);
  }
}

TEST_F(SoftwareDraw, BrightnessTintsPicturesAndRectangles) {
  Picture white;
  white.width = white.height = 8;
  white.pixels.assign(64, 0xFFFFFFFFu);
  const Handle graph = MakeGraph(white);
  ASSERT_GE(graph, 0);
  // The blue value 300 acts as 255, so the white picture comes out 0x8040FF: red 255 * 128 / 255 =
  // 128, green 64, blue 255.
  ASSERT_EQ(0, ViZav::SetDrawBright(128, 64, 300));
  ViZav::DrawImage(0, 0, graph, 0);
  ViZav::DrawRect(20, 0, 28, 8, ViZav::MakeColor(255, 255, 255), 1);
  // Rectangles get the tint too: 100 * 128 / 255 = 50 and 200 * 64 / 255 = 50, with blue 50 kept,
  // giving 0x323232.
  ViZav::DrawRect(40, 0, 48, 8, ViZav::MakeColor(100, 200, 50), 1);
  // Setting all three back to 255 removes the tint, so the picture drawn at x = 60 stays white.
  ViZav::SetDrawBright(255, 255, 255);
  ViZav::DrawImage(60, 0, graph, 0);
  const Picture screen = ReadScreen();
  EXPECT_EQ(0x8040FFu, screen.at(3, 3));
  EXPECT_EQ(0x8040FFu, screen.at(23, 3));
  // Each channel times the brightness, divided by 255 and rounded down.
  EXPECT_EQ((100u * 128 / 255) << 16 | (200u * 64 / 255) << 8 | 50u, screen.at(43, 3));
  EXPECT_EQ(0xFFFFFFu, screen.at(63, 3));
}

TEST_F(SoftwareDraw, FrameRectangleIsOnePixelWide) {
  // The corners (110,120) and (10,20) are ordered. Fill flag 0 draws a one-pixel frame along x =
  // 10, x = 109, y = 20 and y = 119, since right and bottom are excluded as they are for fills.
  ASSERT_EQ(0, ViZav::DrawRect(110, 120, 10, 20, ViZav::MakeColor(0, 255, 0), 0));
  ExpectOnlyInside(ReadScreen(), 10, 20, 110, 120, [](int x, int y, std::uint32_t c) {
    const bool edge = x == 10 || x == 109 || y == 20 || y == 119;
    return c == (edge ? 0x00FF00u : 0u);
  });
  // Blended frames do not double their corners.
  ViZav::ClearDrawTarget(nullptr);
  // Mode 1 with 128 draws at half alpha, so a corner pixel drawn twice would come out brighter
  // than the middle of an edge.
  ViZav::SetBlendMode(1, 128);
  ViZav::DrawRect(10, 20, 110, 120, ViZav::MakeColor(255, 255, 255), 0);
  const Picture screen = ReadScreen();
  // Corner (10,20) is matched against the middle of the top edge, and (109,119) against the middle
  // of the left edge.
  EXPECT_EQ(screen.at(10, 20), screen.at(50, 20));
  EXPECT_EQ(screen.at(109, 119), screen.at(10, 50));
}

TEST_F(SoftwareDraw, ClearIgnoresTheClipAndTakesARectangle) {
  ViZav::DrawRect(0, 0, 1280, 720, ViZav::MakeColor(255, 255, 255), 1);
  // The clip is made tiny to show that clearing is not cut by it.
  ViZav::SetDrawClipRect(0, 0, 10, 10);
  const ViZav::ImageRect part{100, 100, 200, 150};
  // Only x 100..199 by y 100..149 turns black.
  ASSERT_EQ(0, ViZav::ClearDrawTarget(&part));
  Picture screen = ReadScreen();
  EXPECT_EQ(0u, screen.at(150, 120));
  // x = 99 lies left of the cleared part and y = 150 lies just below it (bottom excluded), so both
  // stay white.
  EXPECT_EQ(0xFFFFFFu, screen.at(99, 120));
  EXPECT_EQ(0xFFFFFFu, screen.at(150, 150));
  const ViZav::ImageRect negative{-1, 0, 5, 5};
  ASSERT_EQ(0, ViZav::ClearDrawTarget(&negative));  // counts as the whole target
  screen = ReadScreen();
  // (1000,700) lies outside the given 5 x 5 rectangle yet is black.
  EXPECT_EQ(0u, screen.at(1000, 700));
}

TEST_F(SoftwareDraw, TransparentColorMakesKeyedPixelsInvisible) {
  // A picture without alpha: black and magenta pixels on a white picture.
  Picture p = MakePicture(8, 1, [](int x, int) -> std::uint32_t {
    // Black at x 0..1, magenta at x 2..3 and white at x 4..7, all opaque.
    return x < 2 ? 0xFF000000u : (x < 4 ? 0xFFFF00FFu : 0xFFFFFFFFu);
  });
  // The BMP goes into a fixed folder under the system temp directory, which is removed at the end.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vz_graphics_key";
  std::filesystem::create_directories(dir);
  WriteBmpFile(dir / "key.bmp", p);
  // Black is the default transparent colour.
  const Handle blackKey = ViZav::LoadImageFile(U16(dir / "key.bmp").c_str(), 0);
  ASSERT_GE(blackKey, 0);
  // The key in force when a file is loaded is the one that counts. blackKey, loaded before this
  // change, still hides black, while magentaKey hides magenta.
  ViZav::SetTransparentColor(255, 0, 255);
  const Handle magentaKey = ViZav::LoadImageFile(U16(dir / "key.bmp").c_str(), 0);
  ASSERT_GE(magentaKey, 0);
  // A blue strip under all three draws shows which pixels were hidden.
  ViZav::DrawRect(0, 0, 100, 10, ViZav::MakeColor(0, 0, 255), 1);
  ViZav::DrawImage(0, 0, blackKey, 1);
  ViZav::DrawImage(20, 0, magentaKey, 1);
  ViZav::DrawImage(40, 0, magentaKey, 0);  // not transparent: everything shows
  const Picture screen = ReadScreen();
  // (0,0) is black and hidden, so blue shows. (20,0) is black and shown. (22,0) is magenta and
  // hidden, showing blue. (42,0) is magenta drawn with transparency off.
  EXPECT_EQ(0x0000FFu, screen.at(0, 0));
  EXPECT_EQ(0xFF00FFu, screen.at(2, 0));
  EXPECT_EQ(0x000000u, screen.at(20, 0));
  EXPECT_EQ(0x0000FFu, screen.at(22, 0));
  EXPECT_EQ(0xFF00FFu, screen.at(42, 0));
  EXPECT_EQ(0xFFFFFFu, screen.at(45, 0));
  // Black is set back as the key so later loads in the process start from it.
  ViZav::SetTransparentColor(0, 0, 0);
  std::filesystem::remove_all(dir);
}

TEST_F(SoftwareDraw, SetterValuesAreClampedAndBadModesRefused) {
  ASSERT_EQ(0, ViZav::SetBlendMode(1, 300));
  // An out-of-range parameter is clamped into 0..255 instead of being refused.
  EXPECT_EQ(255, GetDrawState().blendParam);
  ASSERT_EQ(0, ViZav::SetBlendMode(1, -5));
  EXPECT_EQ(0, GetDrawState().blendParam);
  // Modes 23 and -1 are refused and leave mode 1 from the earlier calls in place.
  EXPECT_EQ(-1, ViZav::SetBlendMode(23, 0));
  EXPECT_EQ(-1, ViZav::SetBlendMode(-1, 0));
  EXPECT_EQ(1, GetDrawState().blendMode);
  EXPECT_EQ(-1, ViZav::SetSamplingMode(3));
  // Targets 0 and -6 are refused, while -2 through -5 are accepted.
  EXPECT_EQ(-1, ViZav::SelectDrawTarget(0));
  EXPECT_EQ(-1, ViZav::SelectDrawTarget(-6));
  for (int target : {-2, -3, -4, -5}) EXPECT_EQ(0, ViZav::SelectDrawTarget(target));
}

TEST(SoftwareColor, MakeColorPacksForTheScreen) {
  struct Case {
    int depth;
    int r, g, b;
    std::uint32_t expected;
  };
  // At depth 32 the code is 0xFF alpha over the R, G and B bytes. At depth 16 it is 5-6-5, where
  // each channel keeps its top bits, so (8,4,8) gives 1 << 11 | 1 << 5 | 1 = 0x0821.
  const Case cases[] = {
      {32, 255, 200, 0, 0xFFFFC800u},
      {32, 1, 2, 3, 0xFF010203u},
      {16, 255, 255, 255, 0xFFFFu},
      {16, 255, 0, 0, 0xF800u},
      {16, 0, 255, 0, 0x07E0u},
      {16, 8, 4, 8, 0x0821u},
  };
  for (const Case& c : cases) {
    // A fresh 64 x 64 system is made for each depth, since MakeColor packs for the screen that is
    // current.
    ScopedGraphics graphics(0, 64, 64, c.depth);
    ASSERT_TRUE(graphics.ok());
    EXPECT_EQ(c.expected, ViZav::MakeColor(c.r, c.g, c.b)) << c.depth << " " << c.r;
  }
}

TEST(SoftwareColor, SixteenBitScreenDrawsNarrowedColours) {
  ScopedGraphics graphics(0, 64, 64, 16);
  ASSERT_TRUE(graphics.ok());
  // (255,128,8) keeps 31, 32 and 1. Widening copies the top bits into the low ones: 31 becomes
  // 0xFF, 32 becomes 0x82 (128 + 2) and 1 becomes 0x08.
  ViZav::DrawRect(0, 0, 4, 4, ViZav::MakeColor(255, 128, 8), 1);
  const Picture screen = ReadScreen();
  // 5-6-5 keeps the top bits; reading widens them back.
  EXPECT_EQ(0xFF8208u, screen.at(1, 1));
}

}  // namespace
