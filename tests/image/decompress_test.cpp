// DecompressBaseImage: DXT1 colour modes (the transparent fourth colour), DXT2/DXT3 explicit
// alpha, DXT4/DXT5 interpolated alpha in both modes, undoing premultiplied colour, edge blocks
// of sizes that are not multiples of 4, cube maps with mip-maps, refused input, and records
// claiming more pixels than any image may have (refused before the output block is made).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ViZav/Image.h"
#include "ViZav/Memory.h"
#include "image_fixtures.h"

namespace {

using image_fixtures::Bytes;
using image_fixtures::Put16;
using image_fixtures::Put32;

// A colour block: endpoints and the sixteen 2-bit indices (row-major).
Bytes ColorBlock(std::uint16_t c0, std::uint16_t c1, const int (&indices)[16]) {
  // The block is 8 bytes: two little-endian 5-6-5 endpoints, then one index byte per row.
  Bytes b;
  Put16(b, c0);
  Put16(b, c1);
  for (int row = 0; row < 4; ++row) {
    int byte = 0;
    // Pixel x of a row fills bits 2x and 2x + 1, so the row {0, 1, 2, 3} packs to 0xE4.
    for (int x = 0; x < 4; ++x) byte |= (indices[row * 4 + x] & 3) << (2 * x);
    b.push_back(static_cast<std::uint8_t>(byte));
  }
  return b;
}

Bytes ExplicitAlphaBlock(const int (&alphas)[16]) {
  Bytes b;
  // Two pixels share each of the 8 bytes, the even one in the low nibble; alphas 0 and 1 give
  // 0x10.
  for (int i = 0; i < 16; i += 2) b.push_back(static_cast<std::uint8_t>((alphas[i] & 15) | ((alphas[i + 1] & 15) << 4)));
  return b;
}

Bytes InterpolatedAlphaBlock(int a0, int a1, const int (&indices)[16]) {
  Bytes b{static_cast<std::uint8_t>(a0), static_cast<std::uint8_t>(a1)};
  std::uint64_t bits = 0;
  // Sixteen 3-bit indices fill 48 bits, pixel i at bit 3i, and are written as 6 little-endian
  // bytes after the two endpoint bytes.
  for (int i = 0; i < 16; ++i) bits |= static_cast<std::uint64_t>(indices[i] & 7) << (3 * i);
  for (int i = 0; i < 6; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return b;
}

// A compressed BaseImage owning a copy of `data`.
struct CompressedImage {
  ViZav::BaseImage image{};
  CompressedImage(int format, int width, int height, const Bytes& data, int mipMapCount = 0, int faceCount = 0) {
    ViZav::SetArgb8ColorData(&image.colorData);
    image.colorData.format = static_cast<std::uint8_t>(format);
    // Format 1, used as DXT1 in these tests, is given a colour depth of 4 and every other format
    // 8.
    image.colorData.colorBitDepth = format == 1 ? 4 : 8;
    image.width = width;
    image.height = height;
    image.mipMapCount = mipMapCount;
    image.faceCount = faceCount;
    // The data is taken from the engine allocator, so FreeBaseImage in the destructor can release
    // the block.
    image.pixels = ViZav::AllocMemory(data.size(), __FILE__, __LINE__);
    std::memcpy(image.pixels, data.data(), data.size());
  }
  ~CompressedImage() { ViZav::FreeBaseImage(&image); }
  std::uint32_t At(int x, int y, int face = 0) const {
    std::uint32_t v;
    // Reads a 4-byte output pixel at pitch * (y + face * height) + x * 4: the faces of a cube map
    // lie one below another, height rows each.
    std::memcpy(&v, static_cast<const std::uint8_t*>(image.pixels) + static_cast<std::size_t>(image.pitch) * (y + face * image.height) + x * 4, 4);
    return v;
  }
};

// Every row holds indices 0 to 3, so column i shows colour i in all four rows.
constexpr int kSequence[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

struct ColorCase {
  const char* name;
  int format;
  std::uint16_t c0, c1;
  std::uint32_t colors[4];  // A8R8G8B8 for indices 0 to 3
};

class DxtColorModes : public ::testing::TestWithParam<ColorCase> {};

TEST_P(DxtColorModes, DecodeTheFourColours) {
  const ColorCase& c = GetParam();
  Bytes data;
  // Only formats other than 1 carry a 16-byte explicit alpha block before the colours; all 15s
  // mean fully opaque.
  if (c.format != 1) {
    const int opaque[16] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
    data = ExplicitAlphaBlock(opaque);
  }
  const Bytes colors = ColorBlock(c.c0, c.c1, kSequence);
  data.insert(data.end(), colors.begin(), colors.end());
  CompressedImage image(c.format, 4, 4, data);
  ASSERT_EQ(0, ViZav::DecompressBaseImage(&image.image, 1));
  EXPECT_EQ(0, image.image.colorData.format);
  // The output is 4 bytes per pixel, so a 4-pixel row has a pitch of 16.
  EXPECT_EQ(16, image.image.pitch);
  EXPECT_EQ(0xFF000000u, image.image.colorData.alphaMask);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.colors[i], image.At(i, 0)) << "index " << i;
    EXPECT_EQ(c.colors[i], image.At(i, 3)) << "index " << i;
  }
}

// In DXT1, c0 <= c1 selects three colours: index 2 is the average and index 3 has alpha 0 with
// that same colour (0x007F007F). c0 > c1 gives thirds, e.g. red 255 * 2 / 3 = 170. 0x0841 holds 1,
// 2, 1, and both 1 of 31 and 2 of 63 become 8, so index 2 is 16 / 3 = 5. DXT3 always uses thirds.
INSTANTIATE_TEST_SUITE_P(
    Blocks, DxtColorModes,
    ::testing::Values(
        ColorCase{"dxt1_equal_endpoints_index3_transparent", 1, 0x001F, 0x001F,
                  {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0x000000FFu}},
        ColorCase{"dxt1_four_colours", 1, 0xF800, 0x001F, {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu}},
        ColorCase{"dxt1_three_colours", 1, 0x001F, 0xF800, {0xFF0000FFu, 0xFFFF0000u, 0xFF7F007Fu, 0x007F007Fu}},
        ColorCase{"dxt1_endpoint_expansion", 1, 0x0841, 0x0000, {0xFF080808u, 0xFF000000u, 0xFF050505u, 0xFF020202u}},
        ColorCase{"dxt3_always_four_colours", 3, 0x001F, 0xF800, {0xFF0000FFu, 0xFFFF0000u, 0xFF5500AAu, 0xFFAA0055u}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecompressBaseImage, ExplicitAlphaIsTimesSeventeen) {
  int alphas[16];
  for (int i = 0; i < 16; ++i) alphas[i] = i;
  Bytes data = ExplicitAlphaBlock(alphas);
  const int zero[16] = {};
  const Bytes colors = ColorBlock(0xFFFF, 0xFFFF, zero);
  data.insert(data.end(), colors.begin(), colors.end());
  CompressedImage image(3, 4, 4, data);
  ASSERT_EQ(0, ViZav::DecompressBaseImage(&image.image, 1));
  // Pixel i has 4-bit alpha i, which becomes i * 17 (15 becomes 255); equal white endpoints give
  // 0xFFFFFF.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<std::uint32_t>(i * 17) << 24 | 0xFFFFFFu, image.At(i % 4, i / 4));
}

TEST(DecompressBaseImage, InterpolatedAlphaInBothModes) {
  struct Case {
    int a0, a1;
    int values[8];
  };
  // With a0 > a1, codes 2 to 7 are truncated weighted sums over 7, e.g. (6 * 200 + 100) / 7 = 185.
  // With a0 <= a1, even when equal, codes 2 to 5 use fifths, e.g. (4 * 50 + 100) / 5 = 60, code 6
  // is 0 and code 7 is 255.
  const Case cases[] = {
      {200, 100, {200, 100, 185, 171, 157, 142, 128, 114}},
      {50, 100, {50, 100, 60, 70, 80, 90, 0, 255}},
      {7, 7, {7, 7, 7, 7, 7, 7, 0, 255}},
  };
  for (const Case& c : cases) {
    int indices[16];
    // Each of the eight codes appears twice and is read back through values[i % 8].
    for (int i = 0; i < 16; ++i) indices[i] = i % 8;
    Bytes data = InterpolatedAlphaBlock(c.a0, c.a1, indices);
    const int zero[16] = {};
    const Bytes colors = ColorBlock(0xFFFF, 0xFFFF, zero);
    data.insert(data.end(), colors.begin(), colors.end());
    CompressedImage image(5, 4, 4, data);
    ASSERT_EQ(0, ViZav::DecompressBaseImage(&image.image, 1));
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(static_cast<std::uint32_t>(c.values[i % 8]), image.At(i % 4, i / 4) >> 24) << c.a0 << "/" << c.a1 << " " << i;
    }
  }
}

TEST(DecompressBaseImage, PremultipliedFormatsDivideByAlpha) {
  // Red 16 of 31 expands to 131; blue 31 to 255, which exceeds alpha 136 and is clamped.
  int alphas[16] = {8, 0};
  Bytes dxt2 = ExplicitAlphaBlock(alphas);
  const int zero[16] = {};
  Bytes colors = ColorBlock((16 << 11) | 31, (16 << 11) | 31, zero);
  dxt2.insert(dxt2.end(), colors.begin(), colors.end());
  CompressedImage two(2, 4, 4, dxt2);
  ASSERT_EQ(0, ViZav::DecompressBaseImage(&two.image, 1));
  EXPECT_EQ(0x88F500FFu, two.At(0, 0));  // 131 * 255 / 136 = 245
  EXPECT_EQ(0x00000000u, two.At(1, 0));  // alpha 0: no colour to recover

  int indices[16] = {0, 1};
  // Codes 0 and 1 give alphas 136 and 0, the same as the DXT2 block, and the colours are shared,
  // so the results match.
  Bytes dxt4 = InterpolatedAlphaBlock(136, 0, indices);
  dxt4.insert(dxt4.end(), colors.begin(), colors.end());
  CompressedImage four(4, 4, 4, dxt4);
  ASSERT_EQ(0, ViZav::DecompressBaseImage(&four.image, 1));
  EXPECT_EQ(0x88F500FFu, four.At(0, 0));
  EXPECT_EQ(0x00000000u, four.At(1, 0));
}

TEST(DecompressBaseImage, EdgeBlocksOfOddSizesAreCut) {
  // 5 x 3: two blocks across, one down; the second block is pure green.
  const int zero[16] = {};
  Bytes data = ColorBlock(0xF800, 0xF800, zero);
  const Bytes green = ColorBlock(0x07E0, 0x07E0, zero);
  data.insert(data.end(), green.begin(), green.end());
  CompressedImage image(1, 5, 3, data);
  ASSERT_EQ(0, ViZav::DecompressBaseImage(&image.image, 1));
  // The pitch is 5 * 4 = 20: the width is cut to the image, not padded to the 8 pixels of two
  // blocks.
  EXPECT_EQ(20, image.image.pitch);
  // Pixel (3, 2) is the last column of the red first block, and (4, 2) is the first column of the
  // green second block.
  EXPECT_EQ(0xFFFF0000u, image.At(3, 2));
  EXPECT_EQ(0xFF00FF00u, image.At(4, 2));
}

TEST(DecompressBaseImage, CubeMapFacesSkipTheirMipLevels) {
  // 4 x 4 DXT1 with two levels: each face holds a level-0 block and a level-1 block.
  const int zero[16] = {};
  const std::uint16_t faceColors[6] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0841, 0xFFE0};
  Bytes data;
  for (std::uint16_t color : faceColors) {
    const Bytes top = ColorBlock(color, color, zero);
    // The 2 x 2 second level still takes one whole 8-byte block, so each face holds 16 bytes.
    const Bytes next = ColorBlock(0, 0, zero);
    data.insert(data.end(), top.begin(), top.end());
    data.insert(data.end(), next.begin(), next.end());
  }
  CompressedImage image(1, 4, 4, data, 2, 6);
  ASSERT_EQ(0, ViZav::DecompressBaseImage(&image.image, 1));
  EXPECT_EQ(0, image.image.mipMapCount);
  EXPECT_EQ(6, image.image.faceCount);
  const std::uint32_t expected[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF080808u, 0xFFFFFF00u};
  // Any face read from the wrong offset would show the black level-1 block instead of its own
  // colour; 0x0841 expands to 0x080808, as in the colour cases.
  for (int face = 0; face < 6; ++face) EXPECT_EQ(expected[face], image.At(3, 3, face)) << "face " << face;
}

TEST(DecompressBaseImage, KeepsTheOldBlockWhenAsked) {
  const int zero[16] = {};
  const Bytes data = ColorBlock(0xF800, 0xF800, zero);
  CompressedImage image(1, 4, 4, data);
  void* old = image.image.pixels;
  // With 0 a new block is made and the old one is left for the caller.
  ASSERT_EQ(0, ViZav::DecompressBaseImage(&image.image, 0));
  EXPECT_NE(old, image.image.pixels);
  EXPECT_EQ(0, std::memcmp(old, data.data(), data.size()));  // still ours to free
  ViZav::FreeMemory(old);
}

TEST(DecompressBaseImage, LeavesUncompressedImagesAndRefusesBadRecords) {
  image_fixtures::ScopedImage plain;
  ASSERT_EQ(0, ViZav::AllocArgb8BaseImage(2, 2, plain.get()));
  void* pixels = plain->pixels;
  // An uncompressed ARGB8 image succeeds without a new block.
  EXPECT_EQ(0, ViZav::DecompressBaseImage(plain.get(), 1));
  EXPECT_EQ(pixels, plain->pixels);

  const Bytes block(8, 0);
  struct Case {
    const char* name;
    int format, width, height;
  };
  const Case cases[] = {{"format_6", 6, 4, 4}, {"zero_width", 1, 0, 4}, {"negative_height", 1, 4, -4},
                        {"too_wide", 1, ViZav::kMaxImageDimension + 1, 4}};
  for (const Case& c : cases) {
    CompressedImage image(c.format, c.width, c.height, block);
    EXPECT_EQ(-1, ViZav::DecompressBaseImage(&image.image, 1)) << c.name;
    // A refused record keeps its compressed format.
    EXPECT_EQ(c.format, image.image.colorData.format) << c.name;
  }
  ViZav::BaseImage empty{};
  empty.colorData.format = 1;
  empty.width = empty.height = 4;
  // A record with no pixel data is refused.
  EXPECT_EQ(-1, ViZav::DecompressBaseImage(&empty, 1));
}

// The record's size alone decides: a DXT1 block of 8 bytes stands for far more pixels than it
// holds, and nothing of the declared size is allocated (or read) before the refusal. All faces
// of a cube map count.
TEST(DecompressBaseImage, RefusesMorePixelsThanAnyImageMayHave) {
  struct Case {
    const char* name;
    int width, height, faces;
  };
  // 8192 x 8193 is one row past 8192 x 8192; the cube's faces total 6 * 4096 * 4096 = 100,663,296
  // pixels, although one face alone has 16,777,216.
  const Case cases[] = {{"16384x8192", 16384, 8192, 0},
                        {"8192x8193", 8192, 8193, 0},
                        {"cube_of_4096", 4096, 4096, 6}};
  for (const Case& c : cases) {
    const image_fixtures::PeakGrowth growth = image_fixtures::MeasurePeakGrowth([&c] {
      // The record is built inside the child, so its 8-byte block is counted in the tracked peak
      // and freed there.
      CompressedImage image(1, c.width, c.height, Bytes(8, 0), 0, c.faces);
      return ViZav::DecompressBaseImage(&image.image, 1);
    });
    ASSERT_TRUE(growth.finished) << c.name;
    EXPECT_EQ(-1, growth.result) << c.name;
    // Less than 1 MiB of growth is allowed, while 4-byte output for 16384 x 8192 would take 512
    // MiB.
    EXPECT_LT(growth.tracked, 1 << 20) << c.name;
  }
}

}  // namespace
