// Alpha cells of texture sets: a transfer sorts each 32 x 32 cell of a picture into all clear,
// all opaque or mixed, and only a cell it wrote whole; rewritten or unknown cells are mixed. On
// the OpenGL device a picture whose alpha is honoured goes out by its cells (clear ones left
// out, opaque ones unblended), and must show exactly the pixels of the same picture drawn whole
// with blending. Depends on the graphics fixtures (software rasteriser and OpenGL under Xvfb).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "graphics_fixtures.h"

namespace {

using namespace graphics_fixtures;

constexpr int kWidth = 200;   // 7 columns of cells, the last 8 pixels wide
constexpr int kHeight = 136;  // 5 rows of cells, the last 8 pixels high

// Opaque ground with a clear hole (x 60-159, y 32-95), a band of alpha 128 (y 100-109), one
// clear texel at (10, 10) and one of alpha 254 at (180, 40).
std::uint32_t Framed(int x, int y) {
  const std::uint32_t colour = Pattern(x * 3, y * 5) & 0x00FFFFFFu;
  if (x >= 60 && x < 160 && y >= 32 && y < 96) return colour;
  if (y >= 100 && y < 110) return 0x80000000u | colour;
  if (x == 10 && y == 10) return colour;
  if (x == 180 && y == 40) return 0xFE000000u | colour;
  return 0xFF000000u | colour;
}

std::uint8_t CellOf(Handle graph, int column, int row) {
  const ViZav::GraphRecord* record = ViZav::GetReadyGraph(graph);
  const ViZav::TextureSet* set = record->textureSet;
  return set->alphaCells[row * set->alphaCellColumns + column];
}

class AlphaCells : public ::testing::Test {
 protected:
  void SetUp() override {
    graphics_ = std::make_unique<ScopedGraphics>(0);
    ASSERT_TRUE(graphics_->ok());
  }
  std::unique_ptr<ScopedGraphics> graphics_;
};

TEST_F(AlphaCells, TransferSortsEveryCellItWritesWhole) {
  const Handle graph = MakeGraph(MakePicture(kWidth, kHeight, Framed));
  ASSERT_GE(graph, 0);
  const ViZav::TextureSet* set = ViZav::GetReadyGraph(graph)->textureSet;
  ASSERT_EQ(7, set->alphaCellColumns);
  ASSERT_EQ(5, set->alphaCellRows);
  struct Expected {
    int column, row;
    std::uint8_t cell;
    const char* why;
  };
  const Expected table[] = {
      {0, 0, ViZav::kAlphaCellMixed, "one clear texel"},
      {1, 0, ViZav::kAlphaCellOpaque, "opaque ground"},
      {2, 1, ViZav::kAlphaCellClear, "inside the hole"},
      {4, 2, ViZav::kAlphaCellClear, "inside the hole"},
      {1, 1, ViZav::kAlphaCellMixed, "hole edge"},
      {5, 1, ViZav::kAlphaCellMixed, "one texel of alpha 254"},
      {3, 3, ViZav::kAlphaCellMixed, "band of alpha 128"},
      {6, 0, ViZav::kAlphaCellOpaque, "short last column"},
      {6, 4, ViZav::kAlphaCellOpaque, "short corner cell"},
  };
  for (const Expected& e : table) {
    EXPECT_EQ(e.cell, CellOf(graph, e.column, e.row))
        << "cell (" << e.column << ", " << e.row << "): " << e.why;
  }
}

TEST_F(AlphaCells, PartialWritesNeverClaimMoreThanTheTexturesHold) {
  const Handle graph = MakeGraph(MakePicture(kWidth, kHeight, Framed));
  ASSERT_GE(graph, 0);
  // An opaque 48 x 48 patch at (64, 32): cell (2, 1) is written whole and becomes opaque; the
  // cells it touches in part keep clear texels beside the new ones and become mixed.
  const Picture patch = MakePicture(48, 48, Pattern);
  ViZav::BaseImage image = ToBaseImage(patch);
  ASSERT_EQ(0, ViZav::TransferBaseImageToGraph(&image, nullptr, 64, 32, graph));
  ViZav::FreeBaseImage(&image);
  EXPECT_EQ(ViZav::kAlphaCellOpaque, CellOf(graph, 2, 1));
  EXPECT_EQ(ViZav::kAlphaCellMixed, CellOf(graph, 3, 1));
  EXPECT_EQ(ViZav::kAlphaCellMixed, CellOf(graph, 2, 2));
  EXPECT_EQ(ViZav::kAlphaCellClear, CellOf(graph, 4, 2));

  // Pixels written for a glyph cache are not sorted: what they touch becomes mixed.
  const Picture clear = MakePicture(10, 10, [](int, int) { return 0u; });
  ASSERT_EQ(0, ViZav::WriteGraphPixels(graph, 130, 70, 10, 10, clear.pixels.data(), 40));
  EXPECT_EQ(ViZav::kAlphaCellMixed, CellOf(graph, 4, 2));
  EXPECT_EQ(ViZav::kAlphaCellOpaque, CellOf(graph, 1, 0));
}

// Every way the game and the tests put a picture 1:1 on the screen, honouring its alpha.
void DrawScene(Handle graph) {
  for (int i = 0; i < 16; ++i) {
    ViZav::DrawRect(i * 80, 0, i * 80 + 80, 720,
                    ViZav::MakeColor(i * 16, 255 - i * 16, (i * 37) & 0xFF), 1);
  }
  ViZav::DrawImage(20, 20, graph, 1);
  ViZav::DrawImage(-50, 640, graph, 1);
  ViZav::DrawImage(1180, 250, graph, 1);
  ViZav::DrawImageRect(300, 20, 30, 20, 150, 100, graph, 1, 0);
  ViZav::DrawImageRect(500, 20, 30, 20, 150, 100, graph, 1, 1);
  ViZav::SetDrawClipRect(700, 50, 900, 150);
  ViZav::DrawImage(690, 40, graph, 1);
  ViZav::SetDrawClipRect(0, 0, 1280, 720);
  ViZav::SetBlendMode(1, 128);
  ViZav::DrawImage(20, 300, graph, 1);
  ViZav::SetBlendMode(2, 200);
  ViZav::DrawImage(250, 300, graph, 1);
  ViZav::SetBlendMode(1, 255);
  ViZav::DrawImage(480, 300, graph, 1);
  ViZav::SetBlendMode(11, 255);
  ViZav::DrawImage(700, 300, graph, 1);
  ViZav::SetBlendMode(0, 0);
  ViZav::SetDrawBright(200, 120, 60);
  ViZav::DrawImage(950, 300, graph, 1);
  ViZav::SetDrawBright(255, 255, 255);
  ViZav::DrawImage(20, 500, graph, 0);
}

// The scene drawn in a second frame (after a present, as in the game) and read back.
Picture RenderTwice(Handle graph) {
  for (int frame = 0; frame < 2; ++frame) {
    ViZav::ClearDrawTarget(nullptr);
    DrawScene(graph);
    if (frame == 0) {
      EXPECT_EQ(0, ViZav::PresentFrame(0));
    }
  }
  return ReadScreen();
}

TEST(AlphaCellsOnDevice, PictureDrawnByCellsShowsWhatItShowsDrawnWhole) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  ScopedGraphics graphics(1);
  if (!graphics.hardware()) GTEST_SKIP() << "no OpenGL 3.3 device";
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  const Picture picture = MakePicture(kWidth, kHeight, Framed);
  const Handle sorted = MakeGraph(picture);
  const Handle whole = MakeGraph(picture);
  ASSERT_GE(sorted, 0);
  ASSERT_GE(whole, 0);
  // The same pixels written again as a glyph cache writes them: every cell mixed.
  ASSERT_EQ(0, ViZav::WriteGraphPixels(whole, 0, 0, kWidth, kHeight, picture.pixels.data(),
                                       kWidth * 4));
  ASSERT_EQ(ViZav::kAlphaCellMixed, CellOf(whole, 2, 1));
  ASSERT_EQ(ViZav::kAlphaCellClear, CellOf(sorted, 2, 1));
  ASSERT_EQ(ViZav::kAlphaCellOpaque, CellOf(sorted, 1, 0));

  const Picture bySorted = RenderTwice(sorted);
  const Picture byWhole = RenderTwice(whole);
  // The picture shows: its ground where opaque, the stripes through the hole.
  EXPECT_EQ(Framed(40, 10) & 0x00FFFFFFu, bySorted.at(60, 30));
  EXPECT_NE(Framed(100, 60) & 0x00FFFFFFu, bySorted.at(20 + 100, 20 + 60));
  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 1280; ++x) {
      if (bySorted.at(x, y) != byWhole.at(x, y)) {
        if (differing++ == 0) {
          firstX = x;
          firstY = y;
        }
      }
    }
  }
  EXPECT_EQ(0, differing) << "first at (" << firstX << ", " << firstY << ")";
}

}  // namespace
