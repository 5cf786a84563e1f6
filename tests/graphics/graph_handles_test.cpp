// Graphic handles on the software backend: dividing pictures into texture tiles within the
// device's limits (and drawing them without a seam), the edge extension of textures larger than
// their picture, size queries, loading files with their alpha-mask companion, the not-found
// message, independent loads of one file, sub-rectangle graphics, restoring after the device was
// re-created, batching, and bad input of every kind. On both backends: pictures declaring more
// pixels than any image may have are refused by every way of making a graphic, cheaply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../image/image_fixtures.h"
#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "runtime/runtime.h"
#include "graphics_fixtures.h"
#include "temp_dir.h"

namespace {

using namespace graphics_fixtures;

TEST(SplitTextureSize, DividesWithinTheLimit) {
  struct Case {
    int size, max, powerOfTwo;
    std::vector<int> tiles;
  };
  // In power-of-two mode, 1800 under a limit of 1024 becomes 1024, 512, 256 and 8, while 100
  // rounds up to 128 and 1280 under 8192 rounds up to 2048. Without that mode, 1000 under 512
  // becomes 512 + 512, covering 1024, and 1280 under 2048 stays one piece.
  const Case cases[] = {
      {1280, 1024, 1, {1024, 256}},
      {1280, 1024, 0, {1024, 256}},
      {1000, 512, 0, {512, 512}},
      {1280, 8192, 1, {2048}},
      {720, 1024, 1, {1024}},
      {100, 1024, 1, {128}},
      {64, 1024, 1, {64}},
      {60, 1024, 1, {64}},
      {1, 1024, 1, {1}},
      {1280, 2048, 0, {1280}},
      {5000, 1024, 0, {1024, 1024, 1024, 1024, 1024}},
      {1536, 1024, 1, {1024, 512}},
      {1800, 1024, 1, {1024, 512, 256, 8}},
  };
  for (const Case& c : cases) {
    // Sixteen output slots; no case needs more than five.
    int out[16] = {};
    // The fourth argument stays 0 throughout, and the result is the number of pieces written.
    const int n = ViZav::SplitTextureSize(c.size, c.max, c.powerOfTwo, 0, out, 16);
    ASSERT_EQ(static_cast<int>(c.tiles.size()), n) << c.size << " / " << c.max;
    int covered = 0;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(c.tiles[i], out[i]) << c.size << " tile " << i;
      EXPECT_LE(out[i], c.max);
      covered += out[i];
    }
    // The pieces may cover more than the size, but never less.
    EXPECT_GE(covered, c.size);
  }
  // Zero and negative sizes are refused with -1, even when no output array is given.
  EXPECT_EQ(-1, ViZav::SplitTextureSize(0, 1024, 1, 0, nullptr, 0));
  EXPECT_EQ(-1, ViZav::SplitTextureSize(-5, 1024, 1, 0, nullptr, 0));
}

// Same fresh software system per test as the drawing tests, plus access to a graphic's record and
// to its texels as the backend holds them.
class SoftwareGraphs : public ::testing::Test {
 protected:
  void SetUp() override {
    graphics_ = std::make_unique<ScopedGraphics>(0);
    ASSERT_TRUE(graphics_->ok());
    ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  }
  void TearDown() override { graphics_.reset(); }

  // Returns the record of a live graphic, through which its tiles and quads are inspected.
  static ViZav::GraphRecord* Record(Handle graph) { return ViZav::GetReadyGraph(graph); }
  static std::vector<std::uint32_t> TextureOf(const ViZav::Tile& tile) {
    // The buffer is sized for the whole texture, padding included, not only the used part.
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(tile.textureWidth) * tile.textureHeight);
    // The texture is read back from the backend so that padding beyond the picture can be checked.
    EXPECT_EQ(0, ViZav::Gfx().backend->readTexture(tile.texture, texels.data()));
    return texels;
  }

  std::unique_ptr<ScopedGraphics> graphics_;
};

TEST_F(SoftwareGraphs, WidePictureOnASmallPowerOfTwoDeviceBecomesTwoTilesWithoutASeam) {
  // A texture limit of 1024 with power-of-two sides, and no square-only rule.
  ViZav::OverrideTextureLimits(1024, 1, 0);
  const Picture picture = MakePicture(1280, 720, Pattern);
  const Handle graph = MakeGraph(picture);
  ASSERT_GE(graph, 0);
  const ViZav::TextureSet* set = Record(graph)->textureSet;
  ASSERT_EQ(2, set->tileCount);
  // Each tile lists x, texture width, texture height, used width and used height. 720 rows round
  // up to textures 1024 tall with 720 used, and the 256-wide remainder starts at x = 1024.
  const int expected[2][5] = {{0, 1024, 1024, 1024, 720}, {1024, 256, 1024, 256, 720}};
  for (int i = 0; i < 2; ++i) {
    const ViZav::Tile& t = set->tiles[i];
    EXPECT_EQ(expected[i][0], t.x);
    EXPECT_EQ(0, t.y);
    EXPECT_EQ(expected[i][1], t.textureWidth);
    EXPECT_EQ(expected[i][2], t.textureHeight);
    EXPECT_EQ(expected[i][3], t.usedWidth);
    EXPECT_EQ(expected[i][4], t.usedHeight);
  }
  // One quad for each tile.
  EXPECT_EQ(2, Record(graph)->quadCount);
  ASSERT_EQ(0, ViZav::DrawImage(0, 0, graph, 0));
  const Picture screen = ReadScreen();
  int wrong = 0;
  for (int y = 0; y < 720; ++y) {
    // Every pixel of the 1280 x 720 screen is compared, so a seam between columns 1023 and 1024
    // would be counted.
    for (int x = 0; x < 1280; ++x) wrong += screen.at(x, y) != (picture.at(x, y) & 0xFFFFFFu);
  }
  EXPECT_EQ(0, wrong);
}

TEST_F(SoftwareGraphs, TexturesLargerThanThePictureRepeatItsLastColumnAndRow) {
  // Power-of-two textures, not square-only.
  ViZav::OverrideTextureLimits(0, 1, 0);
  struct Case {
    int width, height, textureWidth, textureHeight;
  };
  // 100 x 60 pads to 128 x 64 and 3 x 5 to 4 x 8, while 64 x 64 needs no padding.
  for (const Case& c : {Case{100, 60, 128, 64}, Case{64, 64, 64, 64}, Case{3, 5, 4, 8}}) {
    const Picture picture = MakePicture(c.width, c.height, Pattern);
    const Handle graph = MakeGraph(picture);
    ASSERT_GE(graph, 0);
    const ViZav::TextureSet* set = Record(graph)->textureSet;
    ASSERT_EQ(1, set->tileCount);
    const ViZav::Tile& tile = set->tiles[0];
    EXPECT_EQ(c.textureWidth, tile.textureWidth);
    EXPECT_EQ(c.textureHeight, tile.textureHeight);
    const std::vector<std::uint32_t> texels = TextureOf(tile);
    // Row-major indexing, with the texture's own width as the row length.
    auto texel = [&](int x, int y) { return texels[static_cast<std::size_t>(y) * tile.textureWidth + x]; };
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(picture.at(x, y), texel(x, y)) << x << "," << y;
      // The column just past the picture must repeat the last picture column on every row.
      if (c.textureWidth > c.width) {
        EXPECT_EQ(texel(c.width - 1, y), texel(c.width, y)) << y;
      }
    }
    // The row just below the picture must repeat its last row.
    if (c.textureHeight > c.height) {
      for (int x = 0; x < c.width; ++x) {
        EXPECT_EQ(texel(x, c.height - 1), texel(x, c.height)) << x;
      }
    }
    ViZav::DeleteGraph(graph);
  }
}

TEST_F(SoftwareGraphs, SquareOnlyDevicesGetSquarePieces) {
  // Square-only: the 256 x 60 picture comes out as four 64 x 64 tiles side by side, its 60 rows
  // padded to 64.
  ViZav::OverrideTextureLimits(0, 1, 1);
  const Picture picture = MakePicture(256, 60, Pattern);
  const Handle graph = MakeGraph(picture);
  ASSERT_GE(graph, 0);
  const ViZav::TextureSet* set = Record(graph)->textureSet;
  ASSERT_EQ(4, set->tileCount);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(64, set->tiles[i].textureWidth);
    EXPECT_EQ(64, set->tiles[i].textureHeight);
    EXPECT_EQ(i * 64, set->tiles[i].x);
  }
  // More quads than the record holds inline: it was enlarged and still draws correctly.
  ASSERT_EQ(0, ViZav::DrawImage(10, 20, graph, 0));
  const Picture screen = ReadScreen();
  int wrong = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 256; ++x) wrong += screen.at(10 + x, 20 + y) != (picture.at(x, y) & 0xFFFFFFu);
  }
  EXPECT_EQ(0, wrong);
  // The pixels just right of and just below the picture stay black, so tile padding is not drawn.
  EXPECT_EQ(0u, screen.at(10 + 256, 20));
  EXPECT_EQ(0u, screen.at(10, 20 + 60));
}

TEST_F(SoftwareGraphs, ImageSizesOfScreensAndGraphics) {
  int w = 0, h = 0;
  // Targets -2 and -4 report the 1280 x 720 screen, and either output pointer may be null.
  ASSERT_EQ(0, ViZav::GetImageSize(-2, &w, &h));
  EXPECT_EQ(1280, w);
  EXPECT_EQ(720, h);
  ASSERT_EQ(0, ViZav::GetImageSize(-4, &w, nullptr));
  EXPECT_EQ(1280, w);
  const Handle graph = MakeGraph(MakePicture(37, 21, Pattern));
  ASSERT_EQ(0, ViZav::GetImageSize(graph, &w, &h));
  EXPECT_EQ(37, w);
  EXPECT_EQ(21, h);
  EXPECT_EQ(0, ViZav::GetImageSize(graph, nullptr, nullptr));
  ASSERT_EQ(0, ViZav::DeleteGraph(graph));
  // After deletion the size query fails, as it also does for -1 and 0x7FFFFFFF.
  EXPECT_EQ(-1, ViZav::GetImageSize(graph, &w, &h));
  EXPECT_EQ(-1, ViZav::GetImageSize(-1, &w, &h));
  EXPECT_EQ(-1, ViZav::GetImageSize(0x7FFFFFFF, &w, &h));
}

// Occurrences of `needle` in the UTF-16 log file of the current directory.
int CountInLog(const std::u16string& needle) {
  // Log.txt is read as raw bytes from the current directory.
  const std::string bytes = kumipaz_test::ReadFileBytes("Log.txt");
  // Each UTF-16 unit is two bytes in host byte order, and an odd trailing byte is dropped.
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  int count = 0;
  // Each search restarts one unit after the last hit, so overlapping occurrences are all counted.
  for (std::size_t at = text.find(needle); at != std::u16string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(SoftwareGraphs, MissingFileIsReportedOnceAndLeavesNoHandle) {
  kumipaz_test::ScopedTempDir dir;
  // Logging is on for both loads and switched off before the log is read.
  ViZav::SetLogOutputFlag(1);
  const int before = GraphCount();
  EXPECT_EQ(-1, ViZav::LoadImageFile(u"nothing_here.png", 0));
  // A failed load must not leave a handle behind: the graph count returns to what it was.
  EXPECT_EQ(before, GraphCount());
  // A file no decoder accepts is a load error of its own.
  { std::ofstream("garbage.png") << "not a picture at all"; }
  // The temporary stream writes and closes at the end of its statement, before this load reads the
  // file.
  EXPECT_EQ(-1, ViZav::LoadImageFile(u"garbage.png", 0));
  EXPECT_EQ(before, GraphCount());
  ViZav::SetLogOutputFlag(0);
  // Exactly one not-found line for the missing file, and exactly one load-error line for the
  // garbage file.
  EXPECT_EQ(1, CountInLog(u"nothing_here.png がありません"));
  EXPECT_EQ(1, CountInLog(u"Image File Load Error : garbage.png "));
}

TEST_F(SoftwareGraphs, LoadingAFileTwiceGivesIndependentTextures) {
  kumipaz_test::ScopedTempDir dir;
  const Picture picture = MakePicture(40, 30, Pattern);
  // Both loads below read this one raw BGRA file.
  WriteBgraFile("pic.bgra", picture);
  const Handle a = ViZav::LoadImageFile(u"pic.bgra", 0);
  const Handle b = ViZav::LoadImageFile(u"pic.bgra", 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // The two loads have distinct texture sets, so deleting one leaves the other's texture intact.
  EXPECT_NE(Record(a)->textureSet, Record(b)->textureSet);
  ASSERT_EQ(0, ViZav::DeleteGraph(a));
  ASSERT_EQ(0, ViZav::DrawImage(0, 0, b, 0));
  const Picture screen = ReadScreen();
  // The last pixel of the 40 x 30 picture still draws after the other graphic was deleted.
  EXPECT_EQ(picture.at(39, 29) & 0xFFFFFFu, screen.at(39, 29));
}

TEST_F(SoftwareGraphs, AlphaMaskCompanionSuppliesAlpha) {
  kumipaz_test::ScopedTempDir dir;
  const Picture colour = MakePicture(4, 1, [](int, int) -> std::uint32_t { return 0xFFFFFFFFu; });
  const Picture mask = MakePicture(4, 1, [](int x, int) -> std::uint32_t {
    // The mask greys run 0, 85, 170 and 255 across the four pixels.
    const std::uint32_t v = static_cast<std::uint32_t>(x * 85);
    return 0xFF000000u | v << 16 | v << 8 | v;
  });
  // The colour file is plain opaque white, so alpha can come only from sprite_a.bmp beside it.
  WriteBmpFile("sprite.bmp", colour);
  WriteBmpFile("sprite_a.bmp", mask);
  const Handle graph = ViZav::LoadImageFile(u"sprite.bmp", 0);
  ASSERT_GE(graph, 0);
  // Drawn with transparency over the black screen, white at alpha v gives v in each channel; x =
  // 2, for example, gives 170, or 0xAAAAAA.
  ASSERT_EQ(0, ViZav::DrawImage(0, 0, graph, 1));
  const Picture screen = ReadScreen();
  for (int x = 0; x < 4; ++x) {
    const std::uint32_t v = static_cast<std::uint32_t>(x * 85);
    EXPECT_EQ(v << 16 | v << 8 | v, screen.at(x, 0)) << x;
  }
}

TEST_F(SoftwareGraphs, RectRotatedUsesATemporaryHandleAndRefusesBadRectangles) {
  const Picture sheet = MakePicture(128, 64, Pattern);
  const Handle graph = MakeGraph(sheet);
  ASSERT_GE(graph, 0);
  // The count taken here shows that each temporary handle is released again.
  const int before = GraphCount();
  struct Case {
    int sx, sy, w, h;
  };
  // A start on or past the 128 x 64 edge, a negative start, zero width and negative height are
  // each refused.
  for (const Case& c : {Case{128, 0, 8, 8}, Case{0, 64, 8, 8}, Case{-1, 0, 8, 8}, Case{0, -1, 8, 8},
                        Case{0, 0, 0, 8}, Case{0, 0, 8, -1}}) {
    EXPECT_EQ(-1, ViZav::DrawImageRectRotated(100, 100, c.sx, c.sy, c.w, c.h, 1.0, 0.0, graph, 0, 0))
        << c.sx << "," << c.sy << " " << c.w << "x" << c.h;
    EXPECT_EQ(before, GraphCount());
  }
  // The 32 x 32 cell at (64, 16), centred at (300, 200); a size beyond the picture is cut to it.
  ASSERT_EQ(0, ViZav::DrawImageRectRotated(300, 200, 64, 16, 32, 32, 1.0, 0.0, graph, 0, 0));
  // The first draw covers 284..315 by 184..215. This one asks for 50 x 50 at (120,60), but only 8
  // x 4 remains; centred at (600,200), it covers 596..603 by 198..201.
  ASSERT_EQ(0, ViZav::DrawImageRectRotated(600, 200, 120, 60, 50, 50, 1.0, 0.0, graph, 0, 0));
  // Both good draws leave the count unchanged as well.
  EXPECT_EQ(before, GraphCount());
  const Picture screen = ReadScreen();
  int wrong = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) wrong += screen.at(284 + x, 184 + y) != (sheet.at(64 + x, 16 + y) & 0xFFFFFFu);
  }
  EXPECT_EQ(0, wrong);
  // The 8 x 4 rest of the picture, centred at (600, 200).
  EXPECT_EQ(sheet.at(120, 60) & 0xFFFFFFu, screen.at(596, 198));
  EXPECT_EQ(sheet.at(127, 63) & 0xFFFFFFu, screen.at(603, 201));
  // The pixel just right of the cut piece stays black.
  EXPECT_EQ(0u, screen.at(604, 201));
}

TEST_F(SoftwareGraphs, RestoringAfterDeviceRecreationReloadsFilePictures) {
  kumipaz_test::ScopedTempDir dir;
  const Picture picture = MakePicture(50, 40, Pattern);
  WriteBgraFile("restore.bgra", picture);
  const Handle loaded = ViZav::LoadImageFile(u"restore.bgra", 0);
  ASSERT_GE(loaded, 0);
  const Handle fromMemory = MakeGraph(MakePicture(8, 8, Pattern));
  ASSERT_GE(fromMemory, 0);
  // The device is re-created, and the graphic loaded from a file reloads its picture from that
  // file.
  ASSERT_EQ(0, ViZav::RecreateGraphicsDevice());
  ASSERT_EQ(0, ViZav::DrawImage(0, 0, loaded, 0));
  // A graphic without a source keeps its place and draws (its content is not restored).
  EXPECT_EQ(0, ViZav::DrawImage(100, 0, fromMemory, 0));
  const Picture screen = ReadScreen();
  int wrong = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 50; ++x) wrong += screen.at(x, y) != (picture.at(x, y) & 0xFFFFFFu);
  }
  // The 50 x 40 file picture is compared whole after re-creation.
  EXPECT_EQ(0, wrong);
}

TEST_F(SoftwareGraphs, PicturesOfOneTextureGoOutTogetherUntilTheBatchIsFull) {
  const Handle graph = MakeGraph(MakePicture(4, 4, Pattern));
  // A second graphic with its own texture, used at the end to force a flush.
  const Handle other = MakeGraph(MakePicture(4, 4, Pattern));
  ASSERT_GE(graph, 0);
  // Starting from an empty batch so that both counters below begin clean.
  ViZav::FlushBatch();
  const std::uint64_t start = ViZav::GetBatchFlushCount();
  for (int i = 0; i < 389; ++i) {
    ASSERT_EQ(0, ViZav::DrawImage(i % 100, i / 100, graph, 0));
    // Setters that change nothing, and a blend parameter change, do not break the batch.
    ViZav::SetDrawBright(255, 255, 255);
    ViZav::SetSamplingMode(0);
  }
  EXPECT_EQ(start, ViZav::GetBatchFlushCount());
  // Six vertices per picture: 389 pictures make 2334 without a flush.
  EXPECT_EQ(389 * 6, ViZav::GetBatchVertexCount());
  // The 390th picture does not fit, so there is one flush, after which the batch holds only its 6
  // vertices.
  ASSERT_EQ(0, ViZav::DrawImage(0, 10, graph, 0));
  EXPECT_EQ(start + 1, ViZav::GetBatchFlushCount());
  EXPECT_EQ(6, ViZav::GetBatchVertexCount());

  struct Change {
    const char* name;
    // apply runs between two draws of the same graphic, and flushes is how many flushes it must
    // cause.
    void (*apply)();
    int flushes;
  };
  // Order matters: each case starts from the state the previous one left. "same again" causes no
  // flush only because the case before it already set (1,100).
  const Change changes[] = {
      {"same blend mode, new parameter", [] { ViZav::SetBlendMode(1, 100); }, 1},
      {"same again", [] { ViZav::SetBlendMode(1, 100); }, 0},
      {"parameter only", [] { ViZav::SetBlendMode(1, 50); }, 0},
      {"new mode", [] { ViZav::SetBlendMode(2, 50); }, 1},
      {"brightness stays tinted", [] { ViZav::SetDrawBright(10, 10, 10); }, 1},
      {"another tint", [] { ViZav::SetDrawBright(20, 10, 10); }, 0},
      {"bilinear", [] { ViZav::SetSamplingMode(1); }, 1},
      {"clip", [] { ViZav::SetDrawClipRect(0, 0, 500, 500); }, 1},
      {"same clip", [] { ViZav::SetDrawClipRect(0, 0, 500, 500); }, 0},
  };
  for (const Change& c : changes) {
    ViZav::DrawImage(0, 0, graph, 0);
    const std::uint64_t before = ViZav::GetBatchFlushCount();
    c.apply();
    // The draw after the setter is where a flush, if any, is counted.
    ViZav::DrawImage(0, 0, graph, 0);
    EXPECT_EQ(before + static_cast<std::uint64_t>(c.flushes), ViZav::GetBatchFlushCount()) << c.name;
  }
  // Another texture flushes; presenting flushes.
  std::uint64_t before = ViZav::GetBatchFlushCount();
  // A draw with a different texture sends out what is queued.
  ViZav::DrawImage(0, 0, other, 0);
  EXPECT_EQ(before + 1, ViZav::GetBatchFlushCount());
  before = ViZav::GetBatchFlushCount();
  // Presenting sends out what is queued and leaves the batch empty.
  ASSERT_EQ(0, ViZav::PresentScreen());
  EXPECT_EQ(before + 1, ViZav::GetBatchFlushCount());
  EXPECT_EQ(0, ViZav::GetBatchVertexCount());
}

TEST_F(SoftwareGraphs, BadHandlesAndAbsurdArgumentsAreRefusedWithoutHarm) {
  const Handle graph = MakeGraph(MakePicture(16, 16, Pattern));
  const Handle deleted = MakeGraph(MakePicture(16, 16, Pattern));
  ASSERT_GE(graph, 0);
  ASSERT_EQ(0, ViZav::DeleteGraph(deleted));
  // A stale handle: the same slot reused by a new graphic.
  const Handle reused = MakeGraph(MakePicture(16, 16, Pattern));
  ASSERT_GE(reused, 0);
  // A value built from shifted fields that no graphic here was given.
  const Handle soundType = (3 << 26) | (1 << 16);
  // Each value is refused by every draw call and by delete: -1, screen target -2, the deleted
  // handle, the value above, graph with bit 16 flipped, graph plus 5000 and the int maximum.
  for (Handle bad : {-1, -2, deleted, soundType, graph ^ 0x10000, graph + 5000, 0x7FFFFFFF}) {
    EXPECT_EQ(-1, ViZav::DrawImage(0, 0, bad, 1)) << bad;
    EXPECT_EQ(-1, ViZav::DrawImageRect(0, 0, 0, 0, 4, 4, bad, 1, 0)) << bad;
    EXPECT_EQ(-1, ViZav::DrawImageRotated(0, 0, 1.0, 0.0, bad, 1, 0)) << bad;
    EXPECT_EQ(-1, ViZav::DrawImageRectRotated(0, 0, 0, 0, 4, 4, 1.0, 0.0, bad, 1, 0)) << bad;
    EXPECT_EQ(-1, ViZav::DeleteGraph(bad)) << bad;
  }
  // Coordinates and sizes at the int extremes must not overflow into a wrong draw; each call still
  // returns 0.
  const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
  EXPECT_EQ(0, ViZav::DrawImage(big, big, graph, 1));
  EXPECT_EQ(0, ViZav::DrawImage(small, small, graph, 1));
  EXPECT_EQ(0, ViZav::DrawImage(big - 4, 10, graph, 1));
  EXPECT_EQ(0, ViZav::DrawImageRect(big, small, big, small, big, big, graph, 1, 1));
  EXPECT_EQ(0, ViZav::DrawImageRect(small, 5, small, 0, big, 3, graph, 1, 0));
  EXPECT_EQ(0, ViZav::DrawRect(small, small, big, big, ViZav::MakeColor(1, 2, 3), 0));
  EXPECT_EQ(0, ViZav::DrawRect(big, big, small, small, ViZav::MakeColor(1, 2, 3), 1));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Rotated {
    double scale, angle;
    int result;
  };
  // Zero, NaN or infinite scale or angle fail with -1. Finite extremes such as 1e30, -1e30 and
  // 1e-30 for scale, or 1e9 for angle, are accepted.
  for (const Rotated& r : {Rotated{0.0, 0.0, -1}, Rotated{nan, 0.0, -1}, Rotated{1.0, nan, -1},
                           Rotated{inf, 0.0, -1}, Rotated{1.0, -inf, -1}, Rotated{1e30, 1.0, 0},
                           Rotated{-1e30, 0.0, 0}, Rotated{1e-30, 0.0, 0}, Rotated{-2.0, 1e9, 0},
                           Rotated{3.0e38, 3.0, 0}}) {
    EXPECT_EQ(r.result, ViZav::DrawImageRotated(640, 360, r.scale, r.angle, graph, 1, 0))
        << r.scale << " " << r.angle;
    EXPECT_EQ(r.result, ViZav::DrawImageRotated(big, small, r.scale, r.angle, graph, 1, 1));
    EXPECT_EQ(r.result,
              ViZav::DrawImageRectRotated(small, big, 2, 2, 8, 8, r.scale, r.angle, graph, 1, 0));
  }
  ViZav::FlushBatch();
  // Once ordered and clamped, these corners give the whole 1280 x 720 target, so the call
  // succeeds.
  EXPECT_EQ(0, ViZav::SetDrawClipRect(big, small, small, big));
  EXPECT_EQ(0, ViZav::DrawImage(0, 0, graph, 0));
  // Still alive and correct afterwards.
  ViZav::SetDrawClipRect(0, 0, 1280, 720);
  ViZav::ClearDrawTarget(nullptr);
  ASSERT_EQ(0, ViZav::DrawImage(3, 3, graph, 0));
  // (3,3) shows Pattern's first texel, proving the state is still correct after all the calls
  // above.
  EXPECT_EQ(Pattern(0, 0) & 0xFFFFFFu, ReadScreen().at(3, 3));
}

// --- Pictures over the pixel limit, on both backends ------------------------------------------

class OverThePixelLimit : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // The OpenGL run, parameter 1, is skipped when there is no DISPLAY variable or no hardware
    // device.
    if (GetParam() != 0 && std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    graphics_ = std::make_unique<ScopedGraphics>(GetParam());
    if (GetParam() != 0 && !graphics_->hardware()) GTEST_SKIP() << "no OpenGL 3.3 device";
    ASSERT_TRUE(graphics_->ok());
  }
  void TearDown() override { graphics_.reset(); }

  // Runs `work` and returns how far the engine allocator's live bytes rose above where they
  // were at its start.
  template <typename Work>
  static std::int64_t TrackedPeakGrowth(Work work) {
    // The peak restarts from the current total, so earlier allocations do not count.
    ViZav::ResetPeakLiveByteTotal();
    const std::int64_t before = ViZav::GetLiveByteTotal();
    work();
    // Peak minus start is the most extra memory alive at any moment while work ran.
    return ViZav::GetPeakLiveByteTotal() - before;
  }

  std::unique_ptr<ScopedGraphics> graphics_;
};

// 64 MiB, an eighth of the 512 MiB that a 16384 x 8192 picture at four bytes per pixel would take.
constexpr std::int64_t kPeakAllowance = 64ll << 20;

// Small files of every format declaring 16384 x 8192 (twice the limit; every side within the
// largest texture) load as nothing, leave no handle and cost little memory to refuse.
TEST_P(OverThePixelLimit, LoadImageFileRefusesDeclaredSizesCheaply) {
  kumipaz_test::ScopedTempDir dir;
  const int before = GraphCount();
  for (const image_fixtures::DeclaredFile& format : image_fixtures::kDeclaredFiles) {
    // Each format's maker writes a small file that declares the given size.
    const image_fixtures::Bytes bytes = format.make(16384, 8192);
    const std::string name = std::string(format.name) + ".pic";
    // A binary write, so the bytes are stored unchanged.
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::u16string path(name.begin(), name.end());
    Handle graph = 0;
    const std::int64_t growth = TrackedPeakGrowth([&] { graph = ViZav::LoadImageFile(path.c_str(), 0); });
    EXPECT_EQ(-1, graph) << format.name;
    EXPECT_EQ(before, GraphCount()) << format.name;
    // Staying under the allowance shows the refusal comes before anything of the declared size is
    // allocated.
    EXPECT_LT(growth, kPeakAllowance) << format.name;
  }
}

// A picture record of that size (its pixel block no larger than one row: nothing may read it),
// and empty graphics and textures of that size, are refused before anything of the size is made.
TEST_P(OverThePixelLimit, GraphicsAndTexturesOfThatSizeAreRefused) {
  // One row, 64 KiB, backs the record; the declared 16384 x 8192 would need 8192 times as much.
  std::vector<std::uint32_t> row(16384);
  ViZav::BaseImage image{};
  ViZav::SetArgb8ColorData(&image.colorData);
  image.width = 16384;
  image.height = 8192;
  // A pitch of four bytes per pixel across the full row.
  image.pitch = 16384 * 4;
  image.pixels = row.data();
  const int before = GraphCount();
  // An empty graph handle is made first, and creation fills it.
  const Handle graph = ViZav::CreateHandle(ViZav::kHandleGraph, 0, -1);
  ASSERT_GE(graph, 0);
  std::int64_t growth = TrackedPeakGrowth(
      [&] { EXPECT_EQ(-1, ViZav::CreateGraphFromBaseImage(&image, nullptr, graph)); });
  EXPECT_LT(growth, kPeakAllowance);
  // After the refusal the handle has no ready graphic, and deleting it brings the count back.
  EXPECT_EQ(nullptr, ViZav::GetReadyGraph(graph));
  ViZav::DeleteHandle(graph);
  EXPECT_EQ(before, GraphCount());

  const ViZav::RenderBackend* backend = ViZav::Gfx().backend;
  growth = TrackedPeakGrowth([&] {
    // The backend refuses a texture of the same size directly. It is released if made anyway, so
    // the test leaks nothing.
    ViZav::BackendTexture* texture = backend->createTexture(7, 16384, 8192, 1);
    EXPECT_EQ(nullptr, texture);
    if (texture != nullptr) backend->releaseTexture(texture);
  });
  EXPECT_LT(growth, kPeakAllowance);
  // The largest picture within the limit is still made.
  ViZav::BaseImage strip{};
  // 16384 x 4096, half the refused pixel count, is accepted.
  ASSERT_EQ(0, ViZav::AllocArgb8BaseImage(16384, 4096, &strip));
  const Handle made = ViZav::CreateHandle(ViZav::kHandleGraph, 0, -1);
  EXPECT_EQ(0, ViZav::CreateGraphFromBaseImage(&strip, nullptr, made));
  ViZav::DeleteHandle(made);
  ViZav::FreeBaseImage(&strip);
}

// Parameter 0 runs on the software backend and 1 on OpenGL, and the test names carry those labels.
INSTANTIATE_TEST_SUITE_P(Backends, OverThePixelLimit, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "Software" : "OpenGL");
                         });

TEST(ScreenModeChange, RestartsGraphicsAtTheNewSizeWithoutTheOldGraphics) {
  ScopedGraphics graphics(0);
  ASSERT_TRUE(graphics.ok());
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  const Handle graph = MakeGraph(MakePicture(8, 8, Pattern));
  ASSERT_GE(graph, 0);
  int fellBack = 0;
  // Unchanged: nothing happens.
  EXPECT_EQ(0, ViZav::ChangeGraphicsScreenMode(1280, 720, 32, &fellBack));
  // The unchanged mode returned 0 and kept the graphic alive.
  EXPECT_EQ(0, ViZav::DrawImage(0, 0, graph, 0));
  ASSERT_EQ(0, ViZav::ChangeGraphicsScreenMode(800, 600, 32, &fellBack));
  int w = 0, h = 0;
  ASSERT_EQ(0, ViZav::GetImageSize(-2, &w, &h));
  EXPECT_EQ(800, w);
  EXPECT_EQ(600, h);
  EXPECT_EQ(-2, ViZav::GetCurrentDrawTarget());
  // Graphics made before the change are gone.
  EXPECT_EQ(-1, ViZav::DrawImage(0, 0, graph, 0));
  // The clip follows the new 800 x 600 size.
  EXPECT_EQ(600, ViZav::GetDrawState().clip.bottom);
  // The rectangle runs past the edge, so only the 10 x 10 corner is drawn, and (799,599) turns
  // white.
  ASSERT_EQ(0, ViZav::DrawRect(790, 590, 900, 700, ViZav::MakeColor(255, 255, 255), 1));
  EXPECT_EQ(0xFFFFFFu, ReadScreen().at(799, 599));
}

TEST(BackendSelection, SoftwareTakesOverWhenOpenGLCannotStart) {
  // No window to make a context in: the device cannot start.
  ViZav::GraphicsConfig config{640, 480, 32, 1, 0, nullptr, nullptr, nullptr};
  ASSERT_EQ(0, ViZav::StartGraphicsSystem(config));
  // Startup falls back to the software backend and reports no hardware.
  EXPECT_EQ(ViZav::kBackendSoftware, ViZav::Gfx().backendKind);
  EXPECT_EQ(0, ViZav::IsHardwareActive());
  EXPECT_EQ(0, ViZav::DrawRect(0, 0, 10, 10, ViZav::MakeColor(1, 2, 3), 1));
  // MakeColor(1,2,3) reads back as 0x010203.
  EXPECT_EQ(0x010203u, ReadScreen().at(5, 5));
  ViZav::StopGraphicsSystem();
}

TEST(GraphicsNotStarted, EverythingRefusesBeforeStart) {
  EXPECT_EQ(-1, ViZav::DrawRect(0, 0, 10, 10, 0, 1));
  // A handle value is refused when no system is running.
  EXPECT_EQ(-1, ViZav::DrawImage(0, 0, 0x04010000, 0));
  EXPECT_EQ(-1, ViZav::SelectDrawTarget(-2));
  EXPECT_EQ(-1, ViZav::SetDrawClipRect(0, 0, 10, 10));
  EXPECT_EQ(-1, ViZav::ClearDrawTarget(nullptr));
  EXPECT_EQ(-1, ViZav::PresentScreen());
  EXPECT_EQ(-1, ViZav::LoadImageFile(u"x.png", 0));
  // Colour codes need no device.
  EXPECT_EQ(0xFFFFC800u, ViZav::MakeColor(255, 200, 0));
}

TEST(PresentLayout, ScreenIsScaledAndCentredInTheWindow) {
  struct Case {
    double scaleX, scaleY;
    int windowWidth, windowHeight;
    ViZav::ImageRect dest;
  };
  // The screen is scaled and centred in the window. At scale 1 in a 1400 x 800 window the offsets
  // are (1400 - 1280) / 2 = 60 and (800 - 720) / 2 = 40. Scale 0 acts as 1. A 0 x 0 window puts
  // the scaled 640 x 360 at the origin.
  const Case cases[] = {
      {0.5, 0.5, 640, 360, {0, 0, 640, 360}},
      {1.0, 1.0, 1280, 720, {0, 0, 1280, 720}},
      {0.0, 0.0, 1280, 720, {0, 0, 1280, 720}},
      {1.0, 1.0, 1400, 800, {60, 40, 1340, 760}},
      {0.5, 0.5, 800, 600, {80, 120, 720, 480}},
      {0.5, 0.5, 0, 0, {0, 0, 640, 360}},
  };
  for (const Case& c : cases) {
    const ViZav::PresentLayout l =
        ViZav::ComputePresentLayout(1280, 720, c.scaleX, c.scaleY, c.windowWidth, c.windowHeight);
    EXPECT_EQ(c.dest.left, l.dest.left) << c.windowWidth;
    EXPECT_EQ(c.dest.top, l.dest.top) << c.windowWidth;
    EXPECT_EQ(c.dest.right, l.dest.right) << c.windowWidth;
    EXPECT_EQ(c.dest.bottom, l.dest.bottom) << c.windowWidth;
  }
  // 801 x 601 at half size: truncated toward zero.
  const ViZav::PresentLayout odd = ViZav::ComputePresentLayout(801, 601, 0.5, 0.5, 400, 300);
  // 801 * 0.5 = 400.5 becomes 400, and 601 * 0.5 = 300.5 becomes 300.
  EXPECT_EQ(400, odd.dest.right);
  EXPECT_EQ(300, odd.dest.bottom);
}

}  // namespace
