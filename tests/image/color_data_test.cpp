// Pixel format records: building ColorData from masks and channels, the standard formats, and
// packing and unpacking colour codes (narrowing, scaling, nearest palette entry).
#include <gtest/gtest.h>

#include <cstdint>

#include "ViZav/Image.h"

namespace {

using ViZav::BuildColorData;
using ViZav::ColorData;

// One row per mask layout. It holds the red, green, blue and alpha masks, the width and lowest-bit
// location expected from each mask, and the expected spare mask, location and width for bits
// inside the depth that no mask covers.
struct MaskCase {
  const char* name;
  int depth;
  std::uint32_t masks[4];
  int widths[4];
  int locations[4];
  std::uint32_t spareMask;
  int spareLocation;
  int spareWidth;
};

class BuildColorDataMasks : public ::testing::TestWithParam<MaskCase> {};

// In the mask form, the byte size comes from depth / 8, and channelCount stays 0. A field located
// at 0, such as blue, is checked the same way as the others, so a zero location is a real
// expectation and not an unset value.
TEST_P(BuildColorDataMasks, DerivesWidthsLocationsAndSpareBits) {
  const MaskCase& c = GetParam();
  ColorData d;
  ASSERT_EQ(0, BuildColorData(&d, c.depth, c.masks[0], c.masks[1], c.masks[2], c.masks[3]));
  EXPECT_EQ(c.depth, d.colorBitDepth);
  EXPECT_EQ(c.depth / 8, d.bytesPerPixel);
  EXPECT_EQ(0, d.channelCount);
  const int widths[4] = {d.redWidth, d.greenWidth, d.blueWidth, d.alphaWidth};
  const int locations[4] = {d.redLocation, d.greenLocation, d.blueLocation, d.alphaLocation};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(c.widths[k], widths[k]) << "channel " << k;
    EXPECT_EQ(c.locations[k], locations[k]) << "channel " << k;
  }
  EXPECT_EQ(c.spareMask, d.spareMask);
  EXPECT_EQ(c.spareLocation, d.spareLocation);
  EXPECT_EQ(c.spareWidth, d.spareWidth);
}

// Location is the lowest set bit and width is the count of set bits; for example, 0x07E0 gives
// location 5 and width 6. Only X1R5G5B5 (bit 15 left over: mask 0x8000, location 15, width 1) and
// X8R8G8B8 (top byte: location 24, width 8) expect a spare field. The other layouts fill their
// depth, so their spare values are all zero.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BuildColorDataMasks,
    ::testing::Values(
        MaskCase{"X1R5G5B5", 16, {0x7C00, 0x03E0, 0x001F, 0}, {5, 5, 5, 0}, {10, 5, 0, 0}, 0x8000, 15, 1},
        MaskCase{"R5G6B5", 16, {0xF800, 0x07E0, 0x001F, 0}, {5, 6, 5, 0}, {11, 5, 0, 0}, 0, 0, 0},
        MaskCase{"A4R4G4B4", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, {4, 4, 4, 4}, {8, 4, 0, 12}, 0, 0, 0},
        MaskCase{"A8R8G8B8", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {8, 8, 8, 8}, {16, 8, 0, 24}, 0, 0, 0},
        MaskCase{"X8R8G8B8", 32, {0xFF0000, 0xFF00, 0xFF, 0}, {8, 8, 8, 0}, {16, 8, 0, 0}, 0xFF000000, 24, 8},
        MaskCase{"R8G8B8", 24, {0xFF0000, 0xFF00, 0xFF, 0}, {8, 8, 8, 0}, {16, 8, 0, 0}, 0, 0, 0},
        MaskCase{"A2B10G10R10", 32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, {10, 10, 10, 2}, {0, 10, 20, 30}, 0, 0, 0},
        MaskCase{"R3G3B2", 8, {0xE0, 0x1C, 0x03, 0}, {3, 3, 2, 0}, {5, 2, 0, 0}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A nonzero channel count switches to the channel form, which clears every mask passed in. Bytes
// per pixel then come from 4 channels × 16 bits / 8 = 8, and colorBitDepth is left at 0.
TEST(BuildColorData, ChannelFormIgnoresMasks) {
  ColorData d;
  ASSERT_EQ(0, BuildColorData(&d, 32, 0xFF, 0xFF00, 0xFF0000, 0, 4, 16, 1));
  EXPECT_EQ(0, d.format);
  EXPECT_EQ(4, d.channelCount);
  EXPECT_EQ(16, d.channelBits);
  EXPECT_EQ(1, d.floatFlag);
  EXPECT_EQ(8, d.bytesPerPixel);
  EXPECT_EQ(0, d.colorBitDepth);
  EXPECT_EQ(0u, d.redMask | d.greenMask | d.blueMask | d.alphaMask | d.spareMask);
}

// Each of these depths is refused with -1. That includes 0, even though it is a multiple of 8, and
// 33, which is past 32 bits.
TEST(BuildColorData, RefusesDepthsWithoutWholeBytes) {
  ColorData d;
  for (int depth : {0, 4, 15, 33}) {
    EXPECT_EQ(-1, BuildColorData(&d, depth, 0xF, 0, 0, 0)) << depth;
  }
}

// All five setters share the same red, green and blue masks, even the one-byte palette and gray
// formats. Those two also expose palette indices up to 255 and a top-byte spare mask.
TEST(StandardFormats, MatchTheirTables) {
  struct Row {
    const char* name;
    int (*set)(ColorData*);
    int bytes;
    int depth;
    std::uint32_t alphaMask;
    std::uint32_t spareMask;
    int maxPaletteIndex;
  };
  const Row rows[] = {
      {"argb8", ViZav::SetArgb8ColorData, 4, 32, 0xFF000000u, 0, 0},
      {"xrgb8", ViZav::SetXrgb8ColorData, 4, 32, 0, 0xFF000000u, 0},
      {"rgb24", ViZav::SetRgb24ColorData, 3, 24, 0, 0, 0},
      {"palette8", ViZav::SetPalette8ColorData, 1, 8, 0, 0xFF000000u, 255},
      {"gray8", ViZav::SetGray8ColorData, 1, 8, 0, 0xFF000000u, 255},
  };
  for (const Row& row : rows) {
    ColorData d;
    ASSERT_EQ(0, row.set(&d)) << row.name;
    EXPECT_EQ(row.bytes, d.bytesPerPixel) << row.name;
    EXPECT_EQ(row.depth, d.colorBitDepth) << row.name;
    EXPECT_EQ(0x00FF0000u, d.redMask) << row.name;
    EXPECT_EQ(0x0000FF00u, d.greenMask) << row.name;
    EXPECT_EQ(0x000000FFu, d.blueMask) << row.name;
    EXPECT_EQ(row.alphaMask, d.alphaMask) << row.name;
    EXPECT_EQ(row.spareMask, d.spareMask) << row.name;
    EXPECT_EQ(row.maxPaletteIndex, d.maxPaletteIndex) << row.name;
  }
  // The palette format sets a spare mask but leaves its spare location and width at zero. So a
  // maintainer cannot derive the one from the other.
  ColorData palette;
  ViZav::SetPalette8ColorData(&palette);
  EXPECT_EQ(0, palette.spareLocation);
  EXPECT_EQ(0, palette.spareWidth);
  ColorData gray;
  ViZav::SetGray8ColorData(&gray);
  // The gray palette is an identity ramp: entry i has red, green and blue equal to i and alpha 0.
  // It is sampled here at both ends and in the middle.
  for (int i : {0, 1, 128, 255}) {
    EXPECT_EQ(i, gray.palette[i].red);
    EXPECT_EQ(i, gray.palette[i].green);
    EXPECT_EQ(i, gray.palette[i].blue);
    EXPECT_EQ(0, gray.palette[i].alpha);
  }
}

// Packs rgba into a code for a mask-built layout; code is the exact expected result.
struct PackCase {
  const char* name;
  int depth;
  std::uint32_t masks[4];
  int rgba[4];
  std::uint32_t code;
};

class PackColorCode : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackColorCode, NarrowsByDroppingLowBitsAndSetsSpareBits) {
  const PackCase& c = GetParam();
  ColorData d;
  ASSERT_EQ(0, BuildColorData(&d, c.depth, c.masks[0], c.masks[1], c.masks[2], c.masks[3]));
  EXPECT_EQ(c.code, ViZav::PackColorCode(&d, c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]));
}

// The codes are narrowed by right-shifting each 8-bit value down to its field width. For example,
// in r5g6b5_drops_low_bits, 7>>3 = 0, 3>>2 = 0 and 255>>3 = 31, which gives 0x001F. In a4r4g4b4,
// 0x12, 0x34, 0x56 and 0x78 become 1, 3, 5 and 7, giving 0x7135. When a format has no alpha mask,
// alpha is ignored, and the spare bits are written as ones, even for black. The last case keeps
// only the low byte of each argument, so 0x1FF packs as 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Formats, PackColorCode,
    ::testing::Values(
        PackCase{"argb", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {255, 128, 0, 64}, 0x40FF8000u},
        PackCase{"xrgb_spare_set", 32, {0xFF0000, 0xFF00, 0xFF, 0}, {1, 2, 3, 99}, 0xFF010203u},
        PackCase{"r5g6b5_white", 16, {0xF800, 0x07E0, 0x1F, 0}, {255, 255, 255, 0}, 0xFFFFu},
        PackCase{"r5g6b5_drops_low_bits", 16, {0xF800, 0x07E0, 0x1F, 0}, {7, 3, 255, 0}, 0x001Fu},
        PackCase{"x1r5g5b5_spare_bit", 16, {0x7C00, 0x03E0, 0x1F, 0}, {0, 0, 0, 0}, 0x8000u},
        PackCase{"a1r5g5b5_alpha_top_bit", 16, {0x7C00, 0x03E0, 0x1F, 0x8000}, {8, 16, 24, 128}, 0x8000u | (1 << 10) | (2 << 5) | 3},
        PackCase{"a4r4g4b4", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0x12, 0x34, 0x56, 0x78}, 0x7135u},
        PackCase{"channels_take_low_8_bits", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0x1FF, 0x102, 0x203, 0x304}, 0x04FF0203u}),
    [](const auto& info) { return std::string(info.param.name); });

// Every entry starts as a far grey. Entries 3 and 7 are both exact matches for (10, 20, 30), and
// the lower index wins the tie.
TEST(PackColorCode, PaletteFormatsGiveTheFirstNearestEntry) {
  ColorData d;
  ViZav::SetPalette8ColorData(&d);
  for (int i = 0; i < 256; ++i) d.palette[i] = ViZav::PaletteEntry{200, 200, 200, 0};
  d.palette[3] = ViZav::PaletteEntry{30, 20, 10, 0};
  d.palette[7] = ViZav::PaletteEntry{30, 20, 10, 0};
  d.palette[9] = ViZav::PaletteEntry{40, 20, 10, 0};
  EXPECT_EQ(3u, ViZav::PackColorCode(&d, 10, 20, 30, 0));
  // Alpha plays no part; the nearest entry by squared distance wins.
  EXPECT_EQ(3u, ViZav::PackColorCode(&d, 10, 20, 33, 255));
  // A blue of 38 is 8 away from entry 3 (distance 64) but only 2 away from entry 9 (distance 4).
  EXPECT_EQ(9u, ViZav::PackColorCode(&d, 10, 20, 38, 0));
  // Every filler entry ties at 3 × 10² = 300, which is closer than entries 3, 7 and 9, so the
  // first filler, index 0, is returned.
  EXPECT_EQ(0u, ViZav::PackColorCode(&d, 190, 190, 190, 0));
}

struct UnpackCase {
  const char* name;
  int depth;
  std::uint32_t masks[4];
  std::uint32_t code;
  int rgba[4];
};

class UnpackColorCode : public ::testing::TestWithParam<UnpackCase> {};

// The outputs start at -1, so a channel that UnpackColorCode fails to write shows up as a
// mismatch.
TEST_P(UnpackColorCode, ScalesChannelsToFullRange) {
  const UnpackCase& c = GetParam();
  ColorData d;
  ASSERT_EQ(0, BuildColorData(&d, c.depth, c.masks[0], c.masks[1], c.masks[2], c.masks[3]));
  int r = -1, g = -1, b = -1, a = -1;
  ASSERT_EQ(0, ViZav::UnpackColorCode(&d, c.code, &r, &g, &b, &a));
  EXPECT_EQ(c.rgba[0], r);
  EXPECT_EQ(c.rgba[1], g);
  EXPECT_EQ(c.rgba[2], b);
  EXPECT_EQ(c.rgba[3], a);
}

// Each field is scaled as value × 255 / field maximum, truncated. In r5g6b5_mid, 16 of 31 gives
// 131, 32 of 63 gives 129 and 1 of 31 gives 8. A format without an alpha mask yields alpha 0. The
// 2-bit alpha of 2 out of 3 gives 170.
INSTANTIATE_TEST_SUITE_P(
    Formats, UnpackColorCode,
    ::testing::Values(
        UnpackCase{"r5g6b5_blue", 16, {0xF800, 0x07E0, 0x1F, 0}, 0x001F, {0, 0, 255, 0}},
        UnpackCase{"r5g6b5_mid", 16, {0xF800, 0x07E0, 0x1F, 0}, (16u << 11) | (32u << 5) | 1u, {16 * 255 / 31, 32 * 255 / 63, 255 / 31, 0}},
        UnpackCase{"a4r4g4b4", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0xF00Fu, {0, 0, 255, 255}},
        UnpackCase{"argb_exact", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0x80FF4001u, {255, 64, 1, 128}},
        UnpackCase{"xrgb8_with_2bit_alpha", 32, {0xFF0000, 0xFF00, 0xFF, 0x03000000}, 0x02102030u, {0x10, 0x20, 0x30, 170}},
        UnpackCase{"a1r5g5b5_alpha", 16, {0x7C00, 0x03E0, 0x1F, 0x8000}, 0x8000u, {0, 0, 0, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// Null output pointers are skipped. Green sits in bits 8 to 15 of 0x11223344, which gives 0x33.
TEST(UnpackColorCode, AcceptsAbsentOutputs) {
  ColorData d;
  ViZav::SetArgb8ColorData(&d);
  int g = -1;
  EXPECT_EQ(0, ViZav::UnpackColorCode(&d, 0x11223344u, nullptr, &g, nullptr, nullptr));
  EXPECT_EQ(0x33, g);
}

// With 8-bit fields the packing shift and the 255/255 scale are both exact, so every channel value
// must come back unchanged.
TEST(ColorCodes, PackThenUnpackRoundTripsEightBitChannels) {
  ColorData d;
  ViZav::SetArgb8ColorData(&d);
  for (int v : {0, 1, 127, 128, 254, 255}) {
    const std::uint32_t code = ViZav::PackColorCode(&d, v, 255 - v, v ^ 0x55, v / 2);
    int r, g, b, a;
    ViZav::UnpackColorCode(&d, code, &r, &g, &b, &a);
    EXPECT_EQ(v, r);
    EXPECT_EQ(255 - v, g);
    EXPECT_EQ(v ^ 0x55, b);
    EXPECT_EQ(v / 2, a);
  }
}

}  // namespace
