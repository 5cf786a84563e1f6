// DDS decoding through the loader chain: every Direct3D format number, mask formats, DXT1 to
// DXT5 with their level sizes, mip-map chains (and files cut inside one), cube maps, stated
// pitches, header sizes and refused headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ViZav/Image.h"
#include "image_fixtures.h"

namespace {

using image_fixtures::Bytes;
using image_fixtures::DdsParams;
using image_fixtures::EncodeDds;
using image_fixtures::FourCC;
using image_fixtures::LoadBytes;
using image_fixtures::PixelOf;
using image_fixtures::ScopedImage;

// Header flag that must be set together with both bits of kMipCaps before the loader records a
// mip-map count, as MipCountNeedsAllItsFlags checks.
constexpr std::uint32_t kMipFlags = 0x20000;
// Two capability bits; leaving out either one makes the loader report mipMapCount 0 even when a
// count is stated.
constexpr std::uint32_t kMipCaps = 0x400000 | 0x8;
// Cube-map bit plus six face bits (0xFC00 is bits 10 to 15); UncompressedCubeMapHoldsSixFaces
// shows that a subset of the faces loads as a plain image.
constexpr std::uint32_t kCube = 0x200 | 0xFC00;

// Fills count bytes with i * 7 + seed truncated to 8 bits, so neighbouring bytes differ and any
// shifted offset shows up in memcmp; with seed 0, byte 37 is 259 mod 256 = 3. The seed gives each
// test its own pattern.
Bytes Sequence(std::size_t count, int seed) {
  Bytes b(count);
  for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return b;
}

// One row of the format table: the expected bytes per pixel, and either the channel form
// (channels, bits per channel, float flag) or, when channels is 0, the four colour masks.
struct NumberCase {
  std::uint32_t number;
  int bytes;
  int channels;  // channel form when nonzero
  int channelBits;
  // Expected floatFlag, 1 for the float formats; checked only in channel form.
  int floats;
  std::uint32_t masks[4];
};

class DdsFormatNumbers : public ::testing::TestWithParam<NumberCase> {};

// Loads a 3x2 image for each number and checks that the loader fills the colour data from the
// table while keeping the pixel bytes exactly as stored.
TEST_P(DdsFormatNumbers, SetTheTablesColourDataAndKeepTheBytes) {
  const NumberCase& c = GetParam();
  DdsParams params;
  params.width = 3;
  params.height = 2;
  params.pixelFlags = 4;
  params.fourCC = c.number;
  // Six pixels of c.bytes each; seeding with the number gives each case different bytes, e.g.
  // number 21 gives 24 bytes starting 21, 28, 35.
  const Bytes data = Sequence(static_cast<std::size_t>(c.bytes) * 6, static_cast<int>(c.number));
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodeDds(params, data), image.get()));
  const ViZav::ColorData& d = image->colorData;
  EXPECT_EQ(0, d.format);
  EXPECT_EQ(c.bytes, d.bytesPerPixel);
  EXPECT_EQ(c.channels, d.channelCount);
  // The two forms exclude each other: a channel format must leave all masks zero, and a mask
  // format is checked mask by mask. One-byte formats such as 27 take neither branch, so their
  // masks are not checked here.
  if (c.channels != 0) {
    EXPECT_EQ(c.channelBits, d.channelBits);
    EXPECT_EQ(c.floats, d.floatFlag);
    EXPECT_EQ(0u, d.redMask | d.greenMask | d.blueMask | d.alphaMask);
  } else if (c.bytes > 1) {
    EXPECT_EQ(c.masks[0], d.redMask);
    EXPECT_EQ(c.masks[1], d.greenMask);
    EXPECT_EQ(c.masks[2], d.blueMask);
    EXPECT_EQ(c.masks[3], d.alphaMask);
  }
  // Rows are packed, 3 pixels times c.bytes, e.g. 12 for a 4-byte format, and a file without mip
  // or cube flags reports no levels or faces.
  EXPECT_EQ(3 * c.bytes, image->pitch);
  EXPECT_EQ(0, image->mipMapCount);
  EXPECT_EQ(0, image->faceCount);
  ASSERT_NE(nullptr, image->pixels);
  EXPECT_EQ(0, std::memcmp(image->pixels, data.data(), data.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DdsFormatNumbers,
    ::testing::Values(NumberCase{20, 3, 0, 0, 0, {0xFF0000, 0xFF00, 0xFF, 0}},
                      NumberCase{21, 4, 0, 0, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}},
                      NumberCase{22, 4, 0, 0, 0, {0xFF0000, 0xFF00, 0xFF, 0}},
                      NumberCase{23, 2, 0, 0, 0, {0xF800, 0x07E0, 0x001F, 0}},
                      NumberCase{24, 2, 0, 0, 0, {0x7C00, 0x03E0, 0x001F, 0}},
                      NumberCase{25, 2, 0, 0, 0, {0x7C00, 0x03E0, 0x001F, 0x8000}},
                      NumberCase{26, 2, 0, 0, 0, {0x0F00, 0x00F0, 0x000F, 0xF000}},
                      NumberCase{27, 1, 0, 0, 0, {0, 0, 0, 0}},
                      NumberCase{29, 2, 0, 0, 0, {0xE0, 0x1C, 0x03, 0xFF00}},
                      NumberCase{30, 2, 0, 0, 0, {0x0F00, 0x00F0, 0x000F, 0}},
                      NumberCase{31, 4, 0, 0, 0, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u}},
                      NumberCase{32, 4, 0, 0, 0, {0xFF, 0xFF00, 0xFF0000, 0xFF000000u}},
                      NumberCase{33, 4, 0, 0, 0, {0xFF, 0xFF00, 0xFF0000, 0}},
                      NumberCase{34, 4, 2, 16, 0, {}},
                      NumberCase{35, 4, 0, 0, 0, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u}},
                      NumberCase{36, 8, 4, 16, 0, {}},
                      NumberCase{81, 2, 1, 16, 0, {}},
                      NumberCase{111, 2, 1, 16, 1, {}},
                      NumberCase{112, 4, 2, 16, 1, {}},
                      NumberCase{113, 8, 4, 16, 1, {}},
                      NumberCase{114, 4, 1, 32, 1, {}},
                      NumberCase{115, 8, 2, 32, 1, {}},
                      NumberCase{116, 16, 4, 32, 1, {}}),
    [](const auto& info) { return "d3d" + std::to_string(info.param.number); });

TEST(Dds, EightBitMaskFormatsReadTheirColours) {
  // R3G3B2 pixels: one byte each, read through a palette that spells out the masks.
  DdsParams params;
  params.width = 4;
  params.height = 1;
  params.pixelFlags = 4;
  params.fourCC = 27;
  ScopedImage image;
  // Each byte splits into 3 red, 3 green and 2 blue bits: 0xE0 is 111 000 00, so only red is full,
  // while 0x1C and 0x03 fill only green and only blue.
  ASSERT_EQ(0, LoadBytes(EncodeDds(params, Bytes{0xE0, 0x1C, 0x03, 0x49}), image.get()));
  const auto red = PixelOf(image.get(), 0, 0);
  const auto green = PixelOf(image.get(), 1, 0);
  const auto blue = PixelOf(image.get(), 2, 0);
  const auto mixed = PixelOf(image.get(), 3, 0);  // 010 010 01
  EXPECT_EQ(255, red.r);
  EXPECT_EQ(0, red.g + red.b);
  EXPECT_EQ(255, green.g);
  EXPECT_EQ(0, green.r + green.b);
  EXPECT_EQ(255, blue.b);
  EXPECT_EQ(0, blue.r + blue.g);
  // The mixed byte 0x49 has red and green field 2 of 7 and blue field 1 of 3, so with integer
  // division the expected values are 2 * 255 / 7 = 72 and 255 / 3 = 85.
  EXPECT_EQ(2 * 255 / 7, mixed.r);
  EXPECT_EQ(2 * 255 / 7, mixed.g);
  EXPECT_EQ(255 / 3, mixed.b);
}

TEST(Dds, FloatAndMaskPixelsReadBack) {
  DdsParams half;
  half.width = 1;
  half.height = 1;
  half.pixelFlags = 4;
  half.fourCC = 113;
  Bytes pixel;
  // Number 113 is four 16-bit floats per pixel; in IEEE half precision 0x3C00 is 1.0 and 0x3800 is
  // 0.5, and the expected 127 for 0.5 * 255 = 127.5 shows the conversion truncates.
  for (std::uint16_t v : {0x3C00, 0x3800, 0x0000, 0x3C00}) image_fixtures::Put16(pixel, v);
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodeDds(half, pixel), image.get()));
  const auto p = PixelOf(image.get(), 0, 0);
  EXPECT_EQ(255, p.r);
  EXPECT_EQ(127, p.g);
  EXPECT_EQ(0, p.b);
  EXPECT_EQ(255, p.a);

  DdsParams rgb;
  rgb.width = 1;
  rgb.height = 1;
  // Mask form with 32-bit pixels: the bytes 11 22 33 44 form the little-endian word 0x44332211, so
  // the 0xFF mask picks red 0x11 and the top mask picks alpha 0x44.
  rgb.pixelFlags = 0x40 | 0x1;
  rgb.rgbBits = 32;
  rgb.masks[0] = 0xFF;
  rgb.masks[1] = 0xFF00;
  rgb.masks[2] = 0xFF0000;
  rgb.masks[3] = 0xFF000000u;
  ScopedImage masked;
  ASSERT_EQ(0, LoadBytes(EncodeDds(rgb, Bytes{0x11, 0x22, 0x33, 0x44}), masked.get()));
  const auto q = PixelOf(masked.get(), 0, 0);
  EXPECT_EQ(0x11, q.r);
  EXPECT_EQ(0x22, q.g);
  EXPECT_EQ(0x33, q.b);
  EXPECT_EQ(0x44, q.a);
}

// One compressed case; bytes must equal the block data of every level and face, each level counted
// in 4x4 blocks rounded up, and depth is the expected colorBitDepth.
struct DxtCase {
  const char* name;
  const char* fourCC;
  int width, height;
  std::uint32_t mipMapCount;
  bool cube;
  std::size_t bytes;  // of all levels and faces
  int depth;
};

class DdsCompressed : public ::testing::TestWithParam<DxtCase> {};

TEST_P(DdsCompressed, ReadsEveryLevelAndFaceUnchanged) {
  const DxtCase& c = GetParam();
  DdsParams params;
  params.width = c.width;
  params.height = c.height;
  params.pixelFlags = 4;
  params.fourCC = FourCC(c.fourCC);
  if (c.mipMapCount) {
    params.flags |= kMipFlags;
    params.caps |= kMipCaps;
    params.mipMapCount = c.mipMapCount;
  }
  if (c.cube) params.caps2 = kCube;
  const Bytes data = Sequence(c.bytes, 3);
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodeDds(params, data), image.get()));
  // The format is the digit ending the four-character code, so "DXT3" gives 3; compressed data
  // reports 4 bytes per pixel, no channels and pitch 0, and the blocks are kept as stored.
  EXPECT_EQ(c.fourCC[3] - '0', image->colorData.format);
  EXPECT_EQ(4, image->colorData.bytesPerPixel);
  EXPECT_EQ(c.depth, image->colorData.colorBitDepth);
  EXPECT_EQ(0, image->colorData.channelCount);
  EXPECT_EQ(0, image->pitch);
  EXPECT_EQ(static_cast<int>(c.mipMapCount), image->mipMapCount);
  EXPECT_EQ(c.cube ? 6 : 0, image->faceCount);
  EXPECT_EQ(0, std::memcmp(image->pixels, data.data(), data.size()));

  // One byte less is a failed load.
  const Bytes shorter(data.begin(), data.end() - 1);
  // Even when only the last level or face is short, the load fails, unlike the uncompressed chains
  // in UncompressedMipLevelsAndFilesCutInsideThem, which keep their complete levels.
  ScopedImage cut;
  EXPECT_EQ(-1, LoadBytes(EncodeDds(params, shorter), cut.get()));
}

// DXT1 blocks take 8 bytes, the others 16. 6x6 rounds up to 2x2 blocks and 5x9 to 2x3; DXT4 at 8x4
// has levels 8x4, 4x2, 2x1 and 1x1, i.e. 2, 1, 1, 1 blocks; a 4x4 cube with 3 levels has one block
// per level on each face, 3 * 8 * 6 = 144 bytes.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DdsCompressed,
    ::testing::Values(DxtCase{"dxt1_6x6_is_2x2_blocks", "DXT1", 6, 6, 0, false, 2 * 2 * 8, 4},
                      DxtCase{"dxt2_single_block", "DXT2", 4, 4, 0, false, 16, 8},
                      DxtCase{"dxt3_5x9", "DXT3", 5, 9, 0, false, 2 * 3 * 16, 8},
                      DxtCase{"dxt4_mips", "DXT4", 8, 4, 4, false, (2 + 1 + 1 + 1) * 16, 8},
                      DxtCase{"dxt5_mips_8x8", "DXT5", 8, 8, 3, false, (4 + 1 + 1) * 16, 8},
                      DxtCase{"dxt1_cube_with_mips", "DXT1", 4, 4, 3, true, 3 * 8 * 6, 4},
                      DxtCase{"dxt1_cube", "DXT1", 8, 8, 0, true, 4 * 8 * 6, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A 4x4 image of format 21 (4 bytes per pixel) with every mip flag set and levels as the stated
// count; its chain holds 64, 16 and 4 bytes.
DdsParams ArgbMipParams(std::uint32_t levels) {
  DdsParams params;
  params.width = 4;
  params.height = 4;
  params.pixelFlags = 4;
  params.fourCC = 21;
  params.flags |= kMipFlags;
  params.caps |= kMipCaps;
  params.mipMapCount = levels;
  return params;
}

TEST(Dds, UncompressedMipLevelsAndFilesCutInsideThem) {
  struct Case {
    const char* name;
    std::uint32_t levels;
    std::size_t dataBytes;
    int result;
    int mipMapCount;
    std::size_t keptBytes;
  };
  // The full chain 4x4, 2x2, 1x1 is 84 bytes, and a stated count of 1000 is cut to those 3 levels.
  // Data ending inside a level keeps only the complete levels before it: 82 bytes keep 2 levels
  // (80 bytes), 79 keep 1 (64 bytes), and mipMapCount counts the kept levels including the base.
  // Only a short first level fails.
  const Case cases[] = {
      {"three_levels", 3, 64 + 16 + 4, 0, 3, 84},
      {"count_beyond_the_chain", 1000, 64 + 16 + 4, 0, 3, 84},
      {"cut_in_the_third_level", 3, 64 + 16 + 2, 0, 2, 80},
      {"cut_in_the_second_level", 3, 64 + 15, 0, 1, 64},
      {"cut_in_the_first_level", 3, 63, -1, 0, 0},
  };
  for (const Case& c : cases) {
    const Bytes data = Sequence(c.dataBytes, 1);
    ScopedImage image;
    ASSERT_EQ(c.result, LoadBytes(EncodeDds(ArgbMipParams(c.levels), data), image.get())) << c.name;
    if (c.result != 0) continue;
    EXPECT_EQ(c.mipMapCount, image->mipMapCount) << c.name;
    // Pitch stays that of the base level, 4 pixels times 4 bytes, however many levels are kept.
    EXPECT_EQ(16, image->pitch) << c.name;
    EXPECT_EQ(0, std::memcmp(image->pixels, data.data(), c.keptBytes)) << c.name;
  }
}

TEST(Dds, MipCountNeedsAllItsFlags) {
  // Each caps value lacks one of the two kMipCaps bits; with either missing, the stated count of 3
  // is ignored and 64 bytes load as a single image with count 0.
  for (std::uint32_t caps : {0x1000u | 0x400000u, 0x1000u | 0x8u}) {
    DdsParams params = ArgbMipParams(3);
    params.caps = caps;
    ScopedImage image;
    ASSERT_EQ(0, LoadBytes(EncodeDds(params, Sequence(64, 0)), image.get()));
    EXPECT_EQ(0, image->mipMapCount);
  }
  // Both caps bits present, but kMipFlags cleared from the header flags, which also leaves the
  // count at 0.
  DdsParams noFlag = ArgbMipParams(3);
  noFlag.flags &= ~kMipFlags;
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodeDds(noFlag, Sequence(64, 0)), image.get()));
  EXPECT_EQ(0, image->mipMapCount);
}

TEST(Dds, UncompressedCubeMapHoldsSixFaces) {
  DdsParams params;
  params.width = 2;
  params.height = 2;
  params.pixelFlags = 4;
  params.fourCC = 23;
  params.caps2 = kCube;
  // 2x2 pixels of 2 bytes (number 23) make 8 bytes per face, 48 for six, kept as one block in file
  // order.
  const Bytes data = Sequence(2 * 2 * 2 * 6, 5);
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodeDds(params, data), image.get()));
  EXPECT_EQ(6, image->faceCount);
  EXPECT_EQ(0, std::memcmp(image->pixels, data.data(), data.size()));
  // Without all six face bits it is a plain image.
  params.caps2 = 0x200 | 0x0400;
  ScopedImage plain;
  ASSERT_EQ(0, LoadBytes(EncodeDds(params, data), plain.get()));
  EXPECT_EQ(0, plain->faceCount);
}

TEST(Dds, StatedPitchIsUsedWhenItHoldsARow) {
  DdsParams params;
  params.width = 2;
  params.height = 2;
  params.pixelFlags = 4;
  params.fourCC = 21;
  // Flag 0x8 with pitch 12 states a 12-byte row stride; a 2x2 image of 4-byte pixels has 8-byte
  // rows, so 4 bytes follow each row and the file holds 24 bytes.
  params.flags |= 0x8;
  params.pitch = 12;
  const Bytes data = Sequence(24, 9);
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodeDds(params, data), image.get()));
  EXPECT_EQ(12, image->pitch);
  EXPECT_EQ(0, std::memcmp(image->pixels, data.data(), data.size()));
  // A pitch shorter than a row is taken as packed rows.
  params.pitch = 3;
  ScopedImage packed;
  ASSERT_EQ(0, LoadBytes(EncodeDds(params, Sequence(16, 9)), packed.get()));
  // Pitch 3 cannot hold an 8-byte row, so the loader falls back to packed rows: pitch 8 and 16
  // bytes of data.
  EXPECT_EQ(8, packed->pitch);
}

TEST(Dds, LongerHeadersAreSkipped) {
  DdsParams params;
  params.width = 1;
  params.height = 1;
  params.pixelFlags = 4;
  params.fourCC = 21;
  // With a stated header size of 200 the pixel data starts after those 200 bytes; the check reads
  // the first pixel as a 32-bit host word, 0x04030201 for bytes 1, 2, 3, 4 on a little-endian
  // host.
  params.headerSize = 200;
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodeDds(params, Bytes{1, 2, 3, 4}), image.get()));
  EXPECT_EQ(0x04030201u, *static_cast<const std::uint32_t*>(image->pixels));
}

TEST(Dds, RefusesUnusableHeaders) {
  struct Case {
    const char* name;
    DdsParams params;
  };
  std::vector<Case> cases;
  // Each case changes one field of a 2x2 image of format 21 whose 16 bytes of data are complete,
  // so each refusal comes from the changed field.
  DdsParams base;
  base.width = 2;
  base.height = 2;
  base.pixelFlags = 4;
  base.fourCC = 21;
  {
    DdsParams s = base;
    s.headerSize = 100;
    cases.push_back({"short_header", s});
  }
  {
    DdsParams s = base;
    s.fourCC = FourCC("ATI2");
    cases.push_back({"unknown_fourcc", s});
  }
  {
    DdsParams s = base;
    s.fourCC = FourCC("DXT6");
    cases.push_back({"dxt6", s});
  }
  {
    DdsParams s = base;
    s.pixelFlags = 0x20000;  // luminance
    cases.push_back({"luminance", s});
  }
  {
    DdsParams s = base;
    s.pixelFlags = 0x40;
    // Mask form with 12 bits per pixel, a size the loader refuses.
    s.rgbBits = 12;
    cases.push_back({"rgb_12_bits", s});
  }
  {
    DdsParams s = base;
    s.width = 0;
    cases.push_back({"zero_width", s});
  }
  {
    DdsParams s = base;
    s.height = 0x7FFFFFFF;
    cases.push_back({"absurd_height", s});
  }
  {
    DdsParams s = base;
    s.width = 16384;
    s.height = 16384;
    // 16384 x 16384 at 4 bytes needs 1073741824 bytes of data while only 16 are given, so the load
    // must fail.
    cases.push_back({"large_but_no_data", s});
  }
  for (const Case& c : cases) {
    ScopedImage image;
    // Sequence(16, 0) is exactly the 2 x 2 x 4 bytes the base image needs.
    EXPECT_EQ(-1, LoadBytes(EncodeDds(c.params, Sequence(16, 0)), image.get())) << c.name;
  }
}

TEST(Dds, HeaderOnlyKeepsLevelsAndFaces) {
  DdsParams params;
  params.width = 8;
  params.height = 8;
  params.pixelFlags = 4;
  params.fourCC = FourCC("DXT5");
  params.flags |= kMipFlags;
  params.caps |= kMipCaps;
  params.mipMapCount = 2;
  params.caps2 = kCube;
  ScopedImage image;
  // The third argument 1 asks for the header only: no data follows and pixels stay null, yet
  // width, format, mip count and face count are filled in.
  ASSERT_EQ(0, LoadBytes(EncodeDds(params, Bytes()), image.get(), 1));
  EXPECT_EQ(8, image->width);
  EXPECT_EQ(5, image->colorData.format);
  EXPECT_EQ(2, image->mipMapCount);
  EXPECT_EQ(6, image->faceCount);
  EXPECT_EQ(nullptr, image->pixels);
}

}  // namespace
