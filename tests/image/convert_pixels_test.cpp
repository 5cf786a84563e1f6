// ConvertPixels: widening by scaling and the direct conversions that shift, alpha from the
// source, an alpha image, the red channel or the transparent colour, the colour-key, colour-off
// and palette options, rectangles and refused format pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ViZav/Image.h"

namespace {

using ViZav::ColorData;
using ViZav::ImageRect;

// Builds a ColorData from masks without checking BuildColorData's result. Every layout used below
// is a valid whole-byte depth.
ColorData Masks(int depth, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  ColorData d;
  ViZav::BuildColorData(&d, depth, r, g, b, a);
  return d;
}

// Built during static initialisation and shared by every test in this file. kAbgr swaps red and
// blue relative to kArgb. kX1R5G5B5 keeps bit 15 as a spare bit, while kA1R5G5B5 turns it into
// alpha.
const ColorData kArgb = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
const ColorData kXrgb = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorData kRgb24 = Masks(24, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorData kAbgr = Masks(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u);
const ColorData kR5G6B5 = Masks(16, 0xF800, 0x07E0, 0x001F, 0);
const ColorData kX1R5G5B5 = Masks(16, 0x7C00, 0x03E0, 0x001F, 0);
const ColorData kA1R5G5B5 = Masks(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
const ColorData kA4R4G4B4 = Masks(16, 0x0F00, 0x00F0, 0x000F, 0xF000);

// Reads the first `bytes` bytes little-endian; for example, 0x03, 0x02, 0x01 loads as 0x010203.
std::uint32_t Load(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

// Converts one pixel; the destination starts as 0xA5 bytes.
std::uint32_t ConvertOne(const ColorData& from, std::uint32_t pixel, const ColorData& to, int transparentFlag = 0,
                         std::uint32_t transparentColor = 0, int colorOff = 0, int alphaFromRed = 0,
                         int keySkip = 0) {
  std::uint8_t source[4];
  // The source is always four little-endian bytes, even when the format reads fewer.
  for (int i = 0; i < 4; ++i) source[i] = static_cast<std::uint8_t>(pixel >> (8 * i));
  std::uint8_t dest[4];
  // The 0xA5 filler shows which destination bytes the conversion did not write.
  std::memset(dest, 0xA5, sizeof(dest));
  const ImageRect rect{0, 0, 1, 1};
  // The arguments are passed as: destination, pitch and format; source, pitch and format; no alpha
  // image; destination x, y; a one-pixel rectangle with exclusive right and bottom; then
  // transparent flag and colour, colour-off, alpha-from-red, key skip and palette remap.
  EXPECT_EQ(0, ViZav::ConvertPixels(dest, 4, &to, source, 4, &from, nullptr, 0, nullptr, 0, 0, &rect,
                                    transparentFlag, transparentColor, colorOff, alphaFromRed, keySkip, 0));
  return Load(dest, to.bytesPerPixel);
}

struct OneCase {
  const char* name;
  const ColorData* from;
  std::uint32_t pixel;
  const ColorData* to;
  int transparentFlag;
  std::uint32_t transparentColor;
  std::uint32_t expected;
};

class ConvertOnePixel : public ::testing::TestWithParam<OneCase> {};

TEST_P(ConvertOnePixel, GivesTheExpectedPixel) {
  const OneCase& c = GetParam();
  EXPECT_EQ(c.expected, ConvertOne(*c.from, c.pixel, *c.to, c.transparentFlag, c.transparentColor));
}

// Widening scales a value as v×255/max. For example, 16 of 31 becomes 131 (0x83), and a 4-bit 15
// or a 1-bit 1 becomes 255. Narrowing 0x12, 0x34, 0x56 into 5/6/5 bits gives 2, 13 and 10, which
// is 0x11AA. A source without alpha gets full alpha. A transparent key that matches clears alpha,
// unless the source carries its own alpha. The key is first reduced to the source's field widths,
// so 0xF9FAFB matches an all-ones 5-bit pixel.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ConvertOnePixel,
    ::testing::Values(
        // General path: widening scales so full channels stay full.
        OneCase{"widen_4bit_15_to_255", &kA4R4G4B4, 0xF0F0, &kArgb, 0, 0, 0xFF00FF00u},
        OneCase{"widen_1bit_alpha_to_255", &kA1R5G5B5, 0x8000, &kArgb, 0, 0, 0xFF000000u},
        OneCase{"widen_5bit_16", &kX1R5G5B5, 0x4210, &kArgb, 0, 0, 0xFF838383u},
        OneCase{"r5g6b5_to_argb_general", &kR5G6B5, 0xFFFF, &kArgb, 0, 0, 0xFFFFFFFFu},
        OneCase{"narrow_argb_to_r5g6b5", &kArgb, 0xFF123456u, &kR5G6B5, 0, 0, 0x11AAu},
        OneCase{"narrow_alpha_to_1bit", &kArgb, 0x7FFFFFFFu, &kA1R5G5B5, 0, 0, 0x7FFFu},
        OneCase{"rgb24_to_argb_alpha_full", &kRgb24, 0x102030, &kArgb, 0, 0, 0xFF102030u},
        OneCase{"argb_to_abgr_swaps", &kArgb, 0x80112233u, &kAbgr, 0, 0, 0x80332211u},
        OneCase{"xrgb_spare_written_zero", &kRgb24, 0x010203, &kXrgb, 0, 0, 0x00010203u},
        OneCase{"transparent_key_matches", &kRgb24, 0x102030, &kArgb, 1, 0x102030, 0x00102030u},
        OneCase{"transparent_key_differs", &kRgb24, 0x102031, &kArgb, 1, 0x102030, 0xFF102031u},
        OneCase{"transparent_ignored_with_source_alpha", &kArgb, 0x40102030u, &kArgb, 1, 0x102030, 0x40102030u},
        OneCase{"transparent_key_reduced_to_5bit", &kX1R5G5B5, 0x7FFF, &kArgb, 1, 0xF9FAFB, 0x00FFFFFFu},
        // The direct conversions widen by shifting.
        OneCase{"r5g6b5_to_xrgb_direct", &kR5G6B5, 0xFFFF, &kXrgb, 0, 0, 0x00F8FCF8u},
        OneCase{"r5g6b5_to_rgb24_direct", &kR5G6B5, 0xFFFF, &kRgb24, 0, 0, 0xF8FCF8u},
        OneCase{"r5g6b5_to_argb_transparent_direct_hit", &kR5G6B5, 0xFFFF, &kArgb, 1, 0xFFFFFF, 0x00F8FCF8u},
        OneCase{"r5g6b5_to_argb_transparent_direct_miss", &kR5G6B5, 0x001F, &kArgb, 1, 0xFFFFFF, 0xFF0000F8u},
        OneCase{"a1r5g5b5_to_abgr_direct", &kA1R5G5B5, 0xFC00, &kAbgr, 0, 0, 0xFF0000F8u},
        OneCase{"a1r5g5b5_to_abgr_alpha_clear", &kA1R5G5B5, 0x001F, &kAbgr, 0, 0, 0x00F80000u},
        OneCase{"x1r5g5b5_to_r5g6b5_direct", &kX1R5G5B5, 0x7FFF, &kR5G6B5, 0, 0, 0xFFDFu},
        OneCase{"r5g6b5_to_a1r5g5b5_key_ignores_low_green", &kR5G6B5, 0x07E0, &kA1R5G5B5, 1, 0x00FF00, 0x03E0u},
        OneCase{"r5g6b5_to_a1r5g5b5_key_low_green_clear", &kR5G6B5, 0x07C0, &kA1R5G5B5, 1, 0x00FF00, 0x03E0u},
        OneCase{"r5g6b5_to_a1r5g5b5_no_key", &kR5G6B5, 0x001F, &kA1R5G5B5, 1, 0x00FF00, 0x801Fu},
        OneCase{"identical_layout_copies", &kA4R4G4B4, 0x1234, &kA4R4G4B4, 0, 0, 0x1234u}),
    [](const auto& info) { return std::string(info.param.name); });

// With colour-off, the colour channels are cleared but alpha is kept. With alpha-from-red, the red
// value (0x10) becomes alpha; in the third call, this overrides the source's own 0x80 alpha.
TEST(ConvertPixels, OptionsColourOffAlphaFromRedAndKeySkip) {
  EXPECT_EQ(0xFF000000u, ConvertOne(kRgb24, 0x102030, kArgb, 0, 0, 1, 0, 0));
  EXPECT_EQ(0x10102030u, ConvertOne(kRgb24, 0x102030, kArgb, 0, 0, 0, 1, 0));
  EXPECT_EQ(0x10000000u, ConvertOne(kArgb, 0x80102030u, kArgb, 0, 0, 1, 1, 0));
  // Colour-key skip leaves the destination pixel as it was.
  EXPECT_EQ(0xA5A5A5A5u, ConvertOne(kRgb24, 0x102030, kArgb, 0, 0x102030, 0, 0, 1));
  // A pixel that misses the key is converted as usual, with full alpha.
  EXPECT_EQ(0xFF102031u, ConvertOne(kRgb24, 0x102031, kArgb, 0, 0x102030, 0, 0, 1));
}

// Converts a 1-pixel source with an alpha image.
std::uint32_t WithAlphaImage(const ColorData& from, std::uint32_t pixel, const ColorData& alphaFormat,
                             std::uint32_t alphaPixel, const ColorData& to) {
  // The destination starts at zero here, unlike ConvertOne's 0xA5 filler.
  std::uint8_t source[4], alpha[4], dest[4] = {};
  for (int i = 0; i < 4; ++i) {
    source[i] = static_cast<std::uint8_t>(pixel >> (8 * i));
    alpha[i] = static_cast<std::uint8_t>(alphaPixel >> (8 * i));
  }
  const ImageRect rect{0, 0, 1, 1};
  EXPECT_EQ(0, ViZav::ConvertPixels(dest, 4, &to, source, 4, &from, alpha, 4, &alphaFormat, 0, 0, &rect, 0, 0, 0,
                                    0, 0, 0));
  return Load(dest, to.bytesPerPixel);
}

// The alpha image's red channel supplies alpha only when the source format has no alpha of its
// own. Otherwise, the source alpha 0x40 is kept.
TEST(ConvertPixels, AlphaImageRedBecomesAlphaOnlyWithoutSourceAlpha) {
  EXPECT_EQ(0x80102030u, WithAlphaImage(kRgb24, 0x102030, kRgb24, 0x800000, kArgb));
  EXPECT_EQ(0x40102030u, WithAlphaImage(kArgb, 0x40102030u, kRgb24, 0x800000, kArgb));
  // The alpha image's red is scaled to the destination's alpha width.
  EXPECT_EQ(0x88102030u, WithAlphaImage(kRgb24, 0x102030, kA4R4G4B4, 0x0800, kArgb));
  // A red of 0xFF narrows to the 4-bit alpha 0xF, and 0x10, 0x20 and 0x30 narrow to 1, 2 and 3,
  // which gives 0xF123.
  EXPECT_EQ(0xF123u, WithAlphaImage(kRgb24, 0x102030, kRgb24, 0xFF0000, kA4R4G4B4));
  ColorData palette;
  ViZav::SetPalette8ColorData(&palette);
  palette.palette[5] = ViZav::PaletteEntry{0, 0, 128, 0};
  // A palette alpha image is looked up by index: entry 5 has red 128, which becomes alpha 0x80.
  EXPECT_EQ(0x80102030u, WithAlphaImage(kRgb24, 0x102030, palette, 5, kArgb));
}

// Every entry is set to red 255; entries 0 and 1 differ only in red. The third initialiser is red,
// as the 0xFF0A0000 result below shows.
ColorData TwoColourPalette(std::uint8_t red0, std::uint8_t red1) {
  ColorData d;
  ViZav::SetPalette8ColorData(&d);
  for (auto& e : d.palette) e = ViZav::PaletteEntry{0, 0, 255, 0};
  d.palette[0] = ViZav::PaletteEntry{0, 0, red0, 0};
  d.palette[1] = ViZav::PaletteEntry{0, 0, red1, 0};
  return d;
}

// The last argument requests remapping. Without it, the indices are copied as they are. With it,
// each colour is matched to the nearest entry in the destination palette, so red 10 moves from
// index 0 to index 1. When the two palettes are identical, the indices stay the same.
TEST(ConvertPixels, PaletteToPaletteKeepsOrRemapsIndices) {
  const ColorData source = TwoColourPalette(10, 200);
  const ColorData dest = TwoColourPalette(200, 10);  // the same colours, swapped
  const std::uint8_t pixels[2] = {0, 1};
  const ImageRect rect{0, 0, 2, 1};
  struct Case {
    const char* name;
    const ColorData* destPalette;
    int remap;
    std::uint8_t expected[2];
  };
  const Case cases[] = {
      {"kept_without_remap", &dest, 0, {0, 1}},
      {"remapped_when_different", &dest, 1, {1, 0}},
      {"kept_when_identical", &source, 1, {0, 1}},
  };
  for (const Case& c : cases) {
    std::uint8_t out[2] = {9, 9};
    ASSERT_EQ(0, ViZav::ConvertPixels(out, 2, c.destPalette, pixels, 2, &source, nullptr, 0, nullptr, 0, 0, &rect, 0,
                                      0, 0, 0, 0, c.remap))
        << c.name;
    EXPECT_EQ(c.expected[0], out[0]) << c.name;
    EXPECT_EQ(c.expected[1], out[1]) << c.name;
  }
}

TEST(ConvertPixels, PaletteSourcesAndDestinations) {
  ColorData palette = TwoColourPalette(10, 200);
  palette.palette[1].alpha = 77;
  // The palette format has no alpha mask, so alpha comes out full and red 10 lands as 0x0A.
  EXPECT_EQ(0xFF0A0000u, ConvertOne(palette, 0, kArgb));
  // A palette whose colour data carries alpha passes each entry's alpha on.
  ColorData withAlpha = palette;
  withAlpha.alphaMask = 0xFF000000u;
  withAlpha.alphaLocation = 24;
  withAlpha.alphaWidth = 8;
  // Entry 1's alpha of 77 is 0x4D, and its red of 200 is 0xC8.
  EXPECT_EQ(0x4DC80000u, ConvertOne(withAlpha, 1, kArgb));
  // Palette destinations get the nearest entry.
  EXPECT_EQ(1u, ConvertOne(kArgb, 0xFFC00000u, palette));
  // The 5-bit red value of 1 widens to about 8, which is nearest entry 0's red of 10.
  EXPECT_EQ(0u, ConvertOne(kR5G6B5, 0x0800, palette));
}

// Each float is multiplied by 255 and truncated: 0.5 gives 127 (0x7F) and 0.25 gives 63 (0x3F).
// The float source's pitch is 16 bytes, one pixel of four 32-bit floats.
TEST(ConvertPixels, FloatChannelSourcesReadAsValueTimes255) {
  ColorData floats;
  ViZav::BuildColorData(&floats, 0, 0, 0, 0, 0, 4, 32, 1);
  const float pixel[4] = {1.0f, 0.5f, 0.0f, 0.25f};
  std::uint32_t out = 0;
  const ImageRect rect{0, 0, 1, 1};
  ASSERT_EQ(0, ViZav::ConvertPixels(&out, 4, &kArgb, pixel, 16, &floats, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0,
                                    0, 0, 0));
  EXPECT_EQ(0x3FFF7F00u, out);
  ColorData halves;
  ViZav::BuildColorData(&halves, 0, 0, 0, 0, 0, 1, 16, 1);
  const std::uint16_t half = 0x3C00;  // 1.0; green and blue absent, alpha full
  ASSERT_EQ(0, ViZav::ConvertPixels(&out, 4, &kArgb, &half, 2, &halves, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0,
                                    0, 0));
  EXPECT_EQ(0xFFFF0000u, out);
}

// Each source pixel has full alpha and a low byte of y×16+x. The rectangle covers source x 1 to 2
// and y 1 to 2, and is placed at destination (2, 1). So destination (x, y) holds source (x−1, y).
// With kXrgb, the alpha byte is written as zero, which is why keep masks it out. Pixels outside
// the rectangle stay zero.
TEST(ConvertPixels, CopiesTheRectangleToTheDestinationPosition) {
  std::uint32_t source[3][4];
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) source[y][x] = 0xFF000000u | static_cast<std::uint32_t>(y * 16 + x);
  }
  for (const ColorData* to : {&kArgb, &kXrgb}) {  // copied rows and converted rows
    std::uint32_t dest[4][5] = {};
    const ImageRect rect{1, 1, 3, 3};
    ASSERT_EQ(0, ViZav::ConvertPixels(dest, 20, to, source, 16, &kArgb, nullptr, 0, nullptr, 2, 1, &rect, 0, 0, 0, 0,
                                      0, 0));
    const std::uint32_t keep = to->alphaMask;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
        const std::uint32_t expected = inside ? ((0xFF000000u | static_cast<std::uint32_t>(y * 16 + (x - 1))) &
                                                 (keep | 0x00FFFFFFu))
                                              : 0u;
        EXPECT_EQ(expected, dest[y][x]) << x << "," << y;
      }
    }
  }
}

// The rectangle is refused when left equals right or when top is greater than bottom. A nonzero
// format value is refused on either side, and so is a float-channel destination. After all four
// refusals, out is still 0.
TEST(ConvertPixels, RefusesEmptyRectanglesAndUnsupportedPairs) {
  std::uint32_t pixel = 0, out = 0;
  const ImageRect empty{1, 0, 1, 1};
  EXPECT_EQ(-1, ViZav::ConvertPixels(&out, 4, &kArgb, &pixel, 4, &kArgb, nullptr, 0, nullptr, 0, 0, &empty, 0, 0, 0,
                                     0, 0, 0));
  const ImageRect inverted{0, 1, 1, 0};
  EXPECT_EQ(-1, ViZav::ConvertPixels(&out, 4, &kArgb, &pixel, 4, &kArgb, nullptr, 0, nullptr, 0, 0, &inverted, 0, 0,
                                     0, 0, 0, 0));
  const ImageRect one{0, 0, 1, 1};
  ColorData dxt1 = kArgb;
  dxt1.format = 1;
  EXPECT_EQ(-1, ViZav::ConvertPixels(&out, 4, &dxt1, &pixel, 4, &kArgb, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0,
                                     0, 0));
  EXPECT_EQ(-1, ViZav::ConvertPixels(&out, 4, &kArgb, &pixel, 4, &dxt1, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0,
                                     0, 0));
  ColorData floats;
  ViZav::BuildColorData(&floats, 0, 0, 0, 0, 0, 1, 32, 1);
  EXPECT_EQ(-1, ViZav::ConvertPixels(&out, 4, &floats, &pixel, 4, &kArgb, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0,
                                     0, 0, 0));
  EXPECT_EQ(0u, out);
}

}  // namespace
