// The pixel functions of a glyph cell against plain per-pixel statements of their rules, on the
// kinds of input the cache meets: bodies shaped like glyphs (solid strokes with partly covered
// rims, counted from a finer raster), scattered pixels and dense noise, for every level count
// and edge sizes 0 to 6, widths on both sides of the 16- and 64-pixel steps the fast code
// works in, and planes whose rows are longer than the image: what lies past the image's width
// holds stale levels that must not count, and must stay as it is. Also the edge cleared under
// fully covered body pixels in the same pass, coverage written into rows narrower or wider
// than the bitmap's blocks, and the cache pixels of every level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "edge_rule.h"
#include "font/font_internal.h"

namespace {

constexpr std::uint8_t kStale = 0xEE;

// A plane of `width` x `height` levels in rows of `pitch` bytes, with one spare row below.
struct Plane {
  int width;
  int height;
  int pitch;
  std::vector<std::uint8_t> bytes;
  Plane(int w, int h, int p, std::uint8_t fill)
      : width(w), height(h), pitch(p), bytes(static_cast<std::size_t>(p) * (h + 1), fill) {}
  std::uint8_t& at(int x, int y) { return bytes[static_cast<std::size_t>(y) * pitch + x]; }
  std::uint8_t at(int x, int y) const { return bytes[static_cast<std::size_t>(y) * pitch + x]; }
};

// Body levels of one kind of input. Outside the image the plane holds random stale bytes.
Plane MakeBody(int kind, int width, int height, int levels, std::mt19937& random) {
  Plane body(width, height, width + 19, 0);
  for (std::uint8_t& b : body.bytes) b = static_cast<std::uint8_t>(random());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) body.at(x, y) = 0;
  }
  const auto level = [&](int coverage16) {  // coverage 0-16 in the cache's levels
    if (levels == 1) return coverage16 >= 8 ? 1 : 0;
    return levels == 64 ? coverage16 * 4 : coverage16;
  };
  if (kind == 0) {
    // Strokes: rectangles and discs on a raster 4 times finer, each pixel counting its 4 x 4
    // block, so that solid insides get partly covered rims as rasterised glyphs do.
    const int fineWidth = 4 * width, fineHeight = 4 * height;
    std::vector<std::uint8_t> fine(static_cast<std::size_t>(fineWidth) * fineHeight, 0);
    for (int shape = 0; shape < 4; ++shape) {
      const int cx = static_cast<int>(random() % fineWidth);
      const int cy = static_cast<int>(random() % fineHeight);
      const int rx = 3 + static_cast<int>(random() % 24), ry = 3 + static_cast<int>(random() % 24);
      const bool disc = random() % 2 == 0;
      for (int y = std::max(0, cy - ry); y < std::min(fineHeight, cy + ry); ++y) {
        for (int x = std::max(0, cx - rx); x < std::min(fineWidth, cx + rx); ++x) {
          const double u = double(x - cx) / rx, v = double(y - cy) / ry;
          if (!disc || u * u + v * v <= 1.0) fine[static_cast<std::size_t>(y) * fineWidth + x] = 1;
        }
      }
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int count = 0;
        for (int sy = 4 * y; sy < 4 * y + 4; ++sy) {
          for (int sx = 4 * x; sx < 4 * x + 4; ++sx)
            count += fine[static_cast<std::size_t>(sy) * fineWidth + sx];
        }
        body.at(x, y) = static_cast<std::uint8_t>(level(count));
      }
    }
    return body;
  }
  // Scattered (a few pixels, mostly partly covered) or dense noise.
  const int inked = kind == 1 ? 6 : 35, full = kind == 1 ? 2 : 12;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int r = static_cast<int>(random() % 100);
      if (r < full) {
        body.at(x, y) = static_cast<std::uint8_t>(levels);
      } else if (r < inked) {
        body.at(x, y) = static_cast<std::uint8_t>(levels == 1 ? 1 : 1 + random() % levels);
      }
    }
  }
  return body;
}

TEST(GlyphPixels, EdgeMatchesTheSpreadingRuleForEveryShapeWidthAndLevelCount) {
  std::mt19937 random(23);
  const int widths[] = {1, 5, 15, 16, 17, 40, 63, 64, 65, 100, 127, 128, 129, 190};
  for (int levels : {1, 16, 64}) {
    for (int edgeSize = 0; edgeSize <= 6; ++edgeSize) {
      for (int width : widths) {
        for (int kind = 0; kind < 3; ++kind) {
          const int height = 1 + static_cast<int>(random() % 20);
          const Plane body = MakeBody(kind, width, height, levels, random);
          for (int clear = 0; clear <= 1; ++clear) {
            Plane edge(width, height, body.pitch, kStale);
            std::vector<std::uint64_t> scratch(
                static_cast<std::size_t>(ViZav::GrowEdgeScratchWords(width, height)));
            ViZav::GrowEdge(body.bytes.data(), edge.bytes.data(), body.pitch, width, height,
                            edgeSize, levels, scratch.data(), clear);
            SCOPED_TRACE(std::to_string(levels) + " levels, edge " + std::to_string(edgeSize) +
                         ", " + std::to_string(width) + " x " + std::to_string(height) + ", kind " +
                         std::to_string(kind) + ", clear " + std::to_string(clear));
            std::vector<std::uint8_t> grown, outside;
            for (int y = 0; y <= height; ++y) {
              for (int x = 0; x < edge.pitch; ++x) {
                (y < height && x < width ? grown : outside).push_back(edge.at(x, y));
              }
            }
            EXPECT_EQ(font_test::EdgeByRule(body.bytes.data(), body.pitch, width, height, edgeSize,
                                            levels, clear != 0),
                      grown);
            EXPECT_EQ(std::vector<std::uint8_t>(outside.size(), kStale), outside);
          }
        }
      }
    }
  }
}

TEST(GlyphPixels, CachePixelsAreWhiteWithTheAlphaOfEachLevel) {
  for (int levels : {1, 16, 64}) {
    for (int count = 1; count <= 40; ++count) {
      std::vector<std::uint8_t> level(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i)
        level[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7) % (levels + 1));
      std::vector<std::uint32_t> pixels(static_cast<std::size_t>(count) + 3, 0xDEADBEEFu);
      ViZav::LevelsToPixels(level.data(), count, levels, pixels.data());
      std::vector<std::uint32_t> expected(pixels.size(), 0xDEADBEEFu);
      for (int i = 0; i < count; ++i) {
        expected[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(ViZav::LevelToAlpha(
                                                    level[static_cast<std::size_t>(i)], levels))
                                                    << 24 |
                                                0x00FFFFFFu;
      }
      EXPECT_EQ(expected, pixels) << count << " pixels of " << levels << " levels";
    }
  }
}

TEST(GlyphPixels, CoverageFillsClippedAndWiderRowsAndNothingBeyond) {
  std::mt19937 random(31);
  struct Scale {
    int t, multiply, divide;
  };
  const Scale scales[] = {{4, 1, 1}, {4, 4, 1}, {8, 1, 1}, {8, 1, 4}, {4, 3, 2}};
  for (int round = 0; round < 120; ++round) {
    const Scale& scale = scales[round % 5];
    const int t = scale.t;
    const int bitsWidth = 1 + static_cast<int>(random() % 400);
    const int bitsHeight = 1 + static_cast<int>(random() % 30);
    const int pitch = (bitsWidth + 7) / 8 + static_cast<int>(random() % 5);
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(pitch) * bitsHeight);
    for (std::uint8_t& b : bits) b = static_cast<std::uint8_t>(random());
    const int rowOffset = static_cast<int>(random() % t);
    const int blocks = (bitsWidth + t - 1) / t;
    const int rows = (bitsHeight + rowOffset + t - 1) / t;
    // Clipped to fewer pixels than the blocks, or wider; a row or two more or fewer.
    const int width = std::max(1, blocks + static_cast<int>(random() % 9) - 5);
    const int height = std::max(1, rows + static_cast<int>(random() % 4) - 2);
    Plane out(width, height, width + 13, kStale);
    ViZav::CountCoverage(bits.data(), pitch, bitsWidth, bitsHeight, t, rowOffset, scale.multiply,
                         scale.divide, out.bytes.data(), out.pitch, width, height);
    Plane expected(width, height, width + 13, kStale);
    for (int oy = 0; oy < height; ++oy) {
      for (int ox = 0; ox < width; ++ox) {
        int count = 0;
        for (int sy = oy * t - rowOffset; sy < oy * t - rowOffset + t; ++sy) {
          for (int sx = ox * t; sx < ox * t + t; ++sx) {
            if (sy >= 0 && sy < bitsHeight && sx < bitsWidth &&
                ((bits[static_cast<std::size_t>(sy) * pitch + sx / 8] >> (7 - sx % 8)) & 1)) {
              ++count;
            }
          }
        }
        expected.at(ox, oy) = static_cast<std::uint8_t>(count * scale.multiply / scale.divide);
      }
    }
    SCOPED_TRACE(std::to_string(bitsWidth) + " x " + std::to_string(bitsHeight) + " bits, t " +
                 std::to_string(t) + ", into " + std::to_string(width) + " x " +
                 std::to_string(height));
    EXPECT_EQ(expected.bytes, out.bytes);
  }
}

}  // namespace
