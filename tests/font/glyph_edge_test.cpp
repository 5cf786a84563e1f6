// The pixel work of a glyph cell on small synthetic bodies: the edge shape of every edge size,
// the coverage combination of overlapping grey pixels, the edge cleared under fully covered
// body pixels, the coverage counted over supersampled blocks aligned to the glyph's origin, and
// the alpha of each level. The word-at-a-time code is also checked against plain per-pixel
// versions of the same rules on random bodies and bitmaps wider than one 64-bit word.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "edge_rule.h"
#include "font/font_internal.h"

namespace {

// A square plane of levels with a pitch of its own width.
struct Plane {
  int width;
  int height;
  std::vector<std::uint8_t> level;
  Plane(int w, int h) : width(w), height(h), level(static_cast<std::size_t>(w) * h, 0) {}
  std::uint8_t& at(int x, int y) { return level[static_cast<std::size_t>(y) * width + x]; }
  std::uint8_t at(int x, int y) const { return level[static_cast<std::size_t>(y) * width + x]; }
};

Plane Grow(const Plane& body, int edgeSize, int levels, int clearUnderFull = 0) {
  Plane edge(body.width, body.height);
  std::vector<std::uint64_t> scratch(
      static_cast<std::size_t>(ViZav::GrowEdgeScratchWords(body.width, body.height)));
  ViZav::GrowEdge(body.level.data(), edge.level.data(), body.width, body.width, body.height,
                  edgeSize, levels, scratch.data(), clearUnderFull);
  return edge;
}

// The rule as written (edge_rule.h), on a plane of this file.
Plane GrowByHand(const Plane& body, int edgeSize, int levels) {
  Plane edge(body.width, body.height);
  edge.level = font_test::EdgeByRule(body.level.data(), body.width, body.width, body.height,
                                     edgeSize, levels, false);
  return edge;
}

std::string Picture(const Plane& p) {
  std::string s;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) s += p.at(x, y) != 0 ? '#' : '.';
    s += '/';
  }
  return s;
}

TEST(GlyphEdge, ShapeOfEachEdgeSizeAroundOnePixel) {
  struct Case {
    int size;
    const char* rows;  // the edge grown from one pixel in the middle of the plane
  };
  const Case cases[] = {
      {1, "###/###/###/"},
      {2, ".###./#####/#####/#####/.###./"},
      {3, "...#.../.#####./.#####./#######/.#####./.#####./...#.../"},
      {4,
       "..#####../.#######./#########/#########/#########/#########/#########/.#######./"
       "..#####../"},
      {5,
       "###########/###########/###########/###########/###########/###########/"
       "###########/###########/###########/###########/###########/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const int side = 2 * c.size + 1;
    for (int levels : {1, 64}) {
      Plane body(side, side);
      body.at(c.size, c.size) = levels == 1 ? 1 : 20;
      const Plane edge = Grow(body, c.size, levels);
      EXPECT_EQ(c.rows, Picture(edge));
      // A grey pixel alone gives its own level to every pixel of its shape.
      if (levels == 64) {
        EXPECT_EQ(20, edge.at(c.size, 0));
      }
    }
  }
}

TEST(GlyphEdge, OverlappingGreyCoverageCombinesLikeIndependentOpacities) {
  struct Case {
    int levels;
    std::vector<int> pixels;  // body levels in a row, one pixel apart
    int combined;             // the edge pixel that every one of them reaches
  };
  const Case cases[] = {
      {64, {32, 32}, 48},  {16, {8, 8}, 12},
      {16, {5, 7}, 9},                       // (256 - 11 x 9) / 16 = 9.8, rounded down
      {16, {8, 8, 8}, 14}, {64, {1, 1}, 1},  // (4096 - 63 x 63) / 64 = 1.98, rounded down
      {64, {63, 63}, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    // Edge size 2, body pixels from x = 2 of the middle row: the pixel at x = 4 is under the
    // shape of each of them, the one at x = 0 under the first one's only.
    Plane body(9, 5);
    for (std::size_t i = 0; i < c.pixels.size(); ++i) {
      body.at(2 + static_cast<int>(i), 2) = static_cast<std::uint8_t>(c.pixels[i]);
    }
    const Plane edge = Grow(body, 2, c.levels);
    EXPECT_EQ(c.combined, edge.at(4, 2));
    EXPECT_EQ(c.pixels[0], edge.at(0, 2));
  }
}

TEST(GlyphEdge, FullBodyPixelClearsTheEdgeUnderItAndFillsItsShape) {
  Plane body(8, 7);
  body.at(3, 3) = 64;  // fully covered
  body.at(4, 3) = 40;  // partly covered, next to it
  EXPECT_EQ(64, Grow(body, 1, 64).at(3, 3));  // grown without the clear
  const Plane edge = Grow(body, 1, 64, 1);
  EXPECT_EQ(0, edge.at(3, 3));   // no edge under the full pixel
  EXPECT_EQ(64, body.at(3, 3));  // the body stays full
  EXPECT_EQ(64, edge.at(4, 3));  // the partial pixel lies in the full pixel's shape
  EXPECT_EQ(64, edge.at(2, 2));
  EXPECT_EQ(40, edge.at(5, 3));  // reached by the partial pixel only
  EXPECT_EQ(255, ViZav::LevelToAlpha(body.at(3, 3), 64));
  EXPECT_EQ(0, ViZav::LevelToAlpha(edge.at(3, 3), 64));
}

TEST(GlyphEdge, WordAtATimeEdgeMatchesThePixelRule) {
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    const int levels = round % 3 == 0 ? 1 : (round % 3 == 1 ? 16 : 64);
    const int edgeSize = 1 + round % 6;
    const int width = 40 + static_cast<int>(random() % 110);  // across 64-bit word boundaries
    const int height = 10 + static_cast<int>(random() % 30);
    Plane body(width, height);
    // Blobs of full coverage with grey rims, and scattered grey pixels.
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int r = static_cast<int>(random() % 100);
        int level = 0;
        if (r < 12)
          level = levels;
        else if (r < 30)
          level = 1 + static_cast<int>(random() % levels);
        if (levels == 1) level = level != 0 ? 1 : 0;
        body.at(x, y) = static_cast<std::uint8_t>(level);
      }
    }
    SCOPED_TRACE(std::to_string(levels) + " levels, edge " + std::to_string(edgeSize) + ", " +
                 std::to_string(width) + " x " + std::to_string(height));
    EXPECT_EQ(GrowByHand(body, edgeSize, levels).level, Grow(body, edgeSize, levels).level);
  }
}

// --- Coverage of supersampled 1-bit glyphs.

// A 1-bit bitmap, rows of `pitch` bytes, most significant bit first.
struct Bits {
  int width;
  int height;
  int pitch;
  std::vector<std::uint8_t> bytes;
  Bits(int w, int h, std::uint8_t fill = 0)
      : width(w),
        height(h),
        pitch((w + 7) / 8),
        bytes(static_cast<std::size_t>((w + 7) / 8) * h, fill) {}
  bool bit(int x, int y) const {
    return (bytes[static_cast<std::size_t>(y) * pitch + x / 8] >> (7 - x % 8)) & 1;
  }
};

Plane Count(const Bits& b, int t, int rowOffset, int multiply, int divide) {
  Plane out((b.width + t - 1) / t, (b.height + rowOffset + t - 1) / t);
  ViZav::CountCoverage(b.bytes.data(), b.pitch, b.width, b.height, t, rowOffset, multiply, divide,
                       out.level.data(), out.width, out.width, out.height);
  return out;
}

TEST(GlyphEdge, CoverageCountsBlocksAlignedToTheGlyphOrigin) {
  struct Case {
    const char* name;
    Bits bits;
    int t, rowOffset, multiply, divide;
    std::vector<int> expected;  // output row after row
  };
  Bits pair(8, 4);
  for (int y = 0; y < 4; ++y) pair.bytes[static_cast<std::size_t>(y)] = 0xC0;
  Bits some(8, 8);
  for (int i = 0; i < 37; ++i)
    some.bytes[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  const Case cases[] = {
      // Two empty rows above the glyph inside its first band: 2, 4 and 2 rows of 4 bits.
      {"band offset", Bits(8, 8, 0xFF), 4, 2, 4, 1, {32, 32, 64, 64, 32, 32}},
      {"left columns", pair, 4, 0, 1, 1, {8, 0}},
      {"8 x 8 to 17 levels", Bits(8, 8, 0xFF), 8, 0, 1, 4, {16}},
      {"8 x 8 rounded down", some, 8, 0, 1, 4, {9}},
      {"8 x 8 to 65 levels", some, 8, 0, 1, 1, {37}},
      // Padding bits past the width are set in the bytes but never counted.
      {"padding", Bits(5, 4, 0xFF), 4, 0, 1, 1, {16, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Plane out = Count(c.bits, c.t, c.rowOffset, c.multiply, c.divide);
    EXPECT_EQ(c.expected, std::vector<int>(out.level.begin(), out.level.end()));
  }
}

TEST(GlyphEdge, WordAtATimeCoverageMatchesCountingBitByBit) {
  std::mt19937 random(11);
  for (int round = 0; round < 80; ++round) {
    const int t = round % 2 == 0 ? 4 : 8;
    Bits b(1 + static_cast<int>(random() % 300), 1 + static_cast<int>(random() % 40));
    for (std::uint8_t& byte : b.bytes) byte = static_cast<std::uint8_t>(random());
    const int rowOffset = static_cast<int>(random() % t);
    const int multiply = t == 4 ? 4 : 1, divide = t == 8 && round % 4 == 1 ? 4 : 1;
    const Plane out = Count(b, t, rowOffset, multiply, divide);
    Plane expected(out.width, out.height);
    for (int oy = 0; oy < out.height; ++oy) {
      for (int ox = 0; ox < out.width; ++ox) {
        int count = 0;
        for (int sy = oy * t - rowOffset; sy < oy * t - rowOffset + t; ++sy) {
          for (int sx = ox * t; sx < ox * t + t; ++sx) {
            if (sy >= 0 && sy < b.height && sx < b.width && b.bit(sx, sy)) ++count;
          }
        }
        expected.at(ox, oy) = static_cast<std::uint8_t>(count * multiply / divide);
      }
    }
    SCOPED_TRACE(std::to_string(b.width) + " x " + std::to_string(b.height) + ", t " +
                 std::to_string(t) + ", offset " + std::to_string(rowOffset));
    EXPECT_EQ(expected.level, out.level);
  }
}

TEST(GlyphEdge, LevelsMapToAlpha) {
  struct Case {
    int level, levels, alpha;
  };
  const Case cases[] = {{0, 64, 0},  {1, 64, 3},   {63, 64, 251}, {64, 64, 255}, {0, 16, 0},
                        {1, 16, 15}, {8, 16, 127}, {16, 16, 255}, {0, 1, 0},     {1, 1, 255}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.alpha, ViZav::LevelToAlpha(c.level, c.levels)) << c.level << " of " << c.levels;
  }
}

}  // namespace
