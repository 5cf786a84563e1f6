// Base images: allocation, pixel reads and writes in every layout, colour-code reads, palette
// scans, clipped fills, clears and copies, mip-map halving and the 16-bit float conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ViZav/Image.h"
#include "ViZav/Memory.h"
#include "image_fixtures.h"

namespace {

using image_fixtures::ScopedImage;
using ViZav::BaseImage;
using ViZav::ColorData;

// Builds a mask layout of the given bit depth from its red, green, blue and alpha masks; 0 for
// alpha means the layout has no alpha.
ColorData Masks(int depth, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  ColorData d;
  ViZav::BuildColorData(&d, depth, r, g, b, a);
  return d;
}

ColorData Argb() {
  ColorData d;
  ViZav::SetArgb8ColorData(&d);
  return d;
}

// Each pitch is the row's bytes rounded up to a multiple of four: 5 x 3 = 15 gives 16, 3 x 2 = 6
// gives 8, 7 x 4 = 28 stays 28, and five one-byte palette pixels give 8.
TEST(AllocBaseImage, PadsRowsToFourBytes) {
  struct Case {
    int width;
    ColorData colorData;
    int pitch;
  };
  const Case cases[] = {
      {5, Masks(24, 0xFF0000, 0xFF00, 0xFF, 0), 16},
      {3, Masks(16, 0xF800, 0x7E0, 0x1F, 0), 8},
      {7, Argb(), 28},
      {[] { return 5; }(), [] { ColorData d; ViZav::SetPalette8ColorData(&d); return d; }(), 8},
  };
  for (const Case& c : cases) {
    ScopedImage image;
    ASSERT_EQ(0, ViZav::AllocBaseImage(c.width, 3, &c.colorData, image.get()));
    EXPECT_EQ(c.pitch, image->pitch);
    EXPECT_EQ(c.width, image->width);
    EXPECT_EQ(3, image->height);
    EXPECT_NE(nullptr, image->pixels);
    EXPECT_EQ(0, image->mipMapCount);
    EXPECT_EQ(0, image->faceCount);
  }
}

TEST(AllocBaseImage, RefusesEmptyAndNegativeSizes) {
  const ColorData d = Argb();
  // Each refused size leaves the record's pixel pointer null, so nothing is allocated on failure.
  for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 4}, std::pair{4, -8}}) {
    BaseImage image{};
    EXPECT_EQ(-1, ViZav::AllocBaseImage(w, h, &d, &image)) << w << "x" << h;
    EXPECT_EQ(nullptr, image.pixels);
  }
}

// More pixels than any image may have, whatever the pixel size; a long thin image within the
// count (such as a font cache column) is fine.
TEST(AllocBaseImage, RefusesMorePixelsThanTheLimit) {
  ColorData palette;
  ViZav::SetPalette8ColorData(&palette);
  for (const ColorData& d : {Argb(), palette}) {
    // 8192 x 8193 is a single row past 8192 x 8192, and 65536 x 1025 is only 1025 rows high, so
    // size alone does not decide; the 32 x 20480 column below is 655,360 pixels and is accepted.
    for (auto [w, h] : {std::pair{16384, 8192}, std::pair{8192, 8193}, std::pair{65536, 1025}}) {
      BaseImage image{};
      EXPECT_EQ(-1, ViZav::AllocBaseImage(w, h, &d, &image)) << w << "x" << h;
      EXPECT_EQ(nullptr, image.pixels);
    }
  }
  ScopedImage column;
  EXPECT_EQ(0, ViZav::AllocArgb8BaseImage(32, 20480, column.get()));
}

TEST(FreeBaseImage, ZeroesTheRecord) {
  BaseImage image{};
  ASSERT_EQ(0, ViZav::AllocArgb8BaseImage(2, 2, &image));
  EXPECT_EQ(0, ViZav::FreeBaseImage(&image));
  BaseImage zero{};
  // After freeing, every byte of the record matches a value-initialised one, which is why a second
  // free of the same record is accepted.
  EXPECT_EQ(0, std::memcmp(&zero, &image, sizeof(image)));
  EXPECT_EQ(0, ViZav::FreeBaseImage(&image));  // twice is harmless
}

// One layout's round trip: the red, green, blue and alpha written, and the values expected back
// after passing through the layout's storage.
struct PixelCase {
  const char* name;
  ColorData colorData;
  int written[4];
  int read[4];
};

class PixelRoundTrip : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PixelRoundTrip, WritesAndReadsBackThroughTheFormat) {
  const PixelCase& c = GetParam();
  ScopedImage image;
  ASSERT_EQ(0, ViZav::AllocBaseImage(3, 2, &c.colorData, image.get()));
  // The whole image is zeroed first, so the neighbour read below finds black unless the write at
  // (2, 1) spilled over into it.
  std::memset(image->pixels, 0, static_cast<std::size_t>(image->pitch) * 2);
  ASSERT_EQ(0, ViZav::WriteBaseImagePixel(image.get(), 2, 1, c.written[0], c.written[1], c.written[2], c.written[3]));
  int r = -1, g = -1, b = -1, a = -1;
  ASSERT_EQ(0, ViZav::ReadBaseImagePixel(image.get(), 2, 1, &r, &g, &b, &a));
  EXPECT_EQ(c.read[0], r);
  EXPECT_EQ(c.read[1], g);
  EXPECT_EQ(c.read[2], b);
  EXPECT_EQ(c.read[3], a);
  // Neighbours are untouched.
  ASSERT_EQ(0, ViZav::ReadBaseImagePixel(image.get(), 1, 1, &r, &g, &b, &a));
  // Only mask layouts wider than one byte are checked here; palette and per-channel float or
  // integer layouts are left out.
  if (c.colorData.channelCount == 0 && c.colorData.bytesPerPixel > 1) {
    EXPECT_EQ(0, r + g + b);
  }
}

// Builds a per-channel layout from a channel count, bits per channel and whether the channels are
// floats, with no masks.
ColorData Channels(int count, int bits, int floats) {
  ColorData d;
  ViZav::BuildColorData(&d, 0, 0, 0, 0, 0, count, bits, floats);
  return d;
}

// Entry 0 is all zeros, so a zeroed palette pixel reads as black.
ColorData PaletteRgb() {
  ColorData d;
  ViZav::SetPalette8ColorData(&d);
  d.palette[0] = {0, 0, 0, 0};
  d.palette[1] = {10, 20, 30, 40};
  d.palette[2] = {200, 100, 50, 7};
  return d;
}

// Each case notes what is lost: rgb24 has no alpha and reads 0; six-bit green cannot hold 128
// exactly and gives 129; the palette write {48, 102, 198} lands on the nearest entry, which reads
// back as 50, 100, 200 with that entry's alpha 7; half floats lose one step on 128 and 51; the two
// float channels keep red and green only.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PixelRoundTrip,
    ::testing::Values(
        PixelCase{"argb", Argb(), {1, 2, 3, 4}, {1, 2, 3, 4}},
        PixelCase{"rgb24", Masks(24, 0xFF0000, 0xFF00, 0xFF, 0), {9, 8, 7, 6}, {9, 8, 7, 0}},
        PixelCase{"r5g6b5", Masks(16, 0xF800, 0x7E0, 0x1F, 0), {255, 128, 8, 0}, {255, 129, 8, 0}},
        PixelCase{"a4r4g4b4", Masks(16, 0xF00, 0xF0, 0xF, 0xF000), {255, 0, 17, 136}, {255, 0, 17, 136}},
        PixelCase{"palette_nearest", PaletteRgb(), {48, 102, 198, 0}, {50, 100, 200, 7}},
        PixelCase{"half_floats", Channels(4, 16, 1), {255, 128, 0, 51}, {255, 127, 0, 50}},
        PixelCase{"single_floats", Channels(2, 32, 1), {255, 51, 9, 9}, {255, 51, 0, 0}},
        PixelCase{"int16_channels", Channels(4, 16, 0), {255, 1, 0, 200}, {255, 1, 0, 200}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadBaseImagePixel, RejectsCoordinatesOutsideAsUnsigned) {
  ScopedImage image;
  ASSERT_EQ(0, ViZav::AllocArgb8BaseImage(4, 3, image.get()));
  int r;
  // Negative coordinates are refused just like those at or past the width or height, down to
  // INT32_MIN, and writes are refused for the same points.
  for (auto [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{4, 0}, std::pair{0, 3}, std::pair{INT32_MIN, 0}}) {
    EXPECT_EQ(-1, ViZav::ReadBaseImagePixel(image.get(), x, y, &r, nullptr, nullptr, nullptr)) << x << "," << y;
    EXPECT_EQ(-1, ViZav::WriteBaseImagePixel(image.get(), x, y, 1, 2, 3, 4)) << x << "," << y;
  }
  BaseImage empty{};
  // A zero record with no pixels is refused as well.
  EXPECT_EQ(-1, ViZav::ReadBaseImagePixel(&empty, 0, 0, &r, nullptr, nullptr, nullptr));
}

TEST(ReadBaseImagePixel, FloatChannelsOutsideTheUnitRangeAreClamped) {
  ScopedImage image;
  const ColorData d = Channels(4, 32, 1);
  ASSERT_EQ(0, ViZav::AllocBaseImage(1, 1, &d, image.get()));
  const float values[4] = {2.5f, -1.0f, std::nanf(""), 0.5f};
  std::memcpy(image->pixels, values, sizeof(values));
  int r, g, b, a;
  // 2.5 reads as 255, -1 and NaN read as 0, and 0.5 reads as 127, so 0.5 x 255 = 127.5 is
  // truncated.
  ASSERT_EQ(0, ViZav::ReadBaseImagePixel(image.get(), 0, 0, &r, &g, &b, &a));
  EXPECT_EQ(255, r);
  EXPECT_EQ(0, g);
  EXPECT_EQ(0, b);
  EXPECT_EQ(127, a);
}

// Narrow channels are shifted up to eight bits without filling the low bits: 5-bit 31 becomes 0xF8
// and 6-bit 63 becomes 0xFC, and the a4r4g4b4 pixel 0x8421 spreads its nibbles 8, 4, 2, 1 into
// 0x80, 0x40, 0x20, 0x10.
TEST(ReadBaseImageColorCode, WidensByShifting) {
  struct Case {
    const char* name;
    ColorData colorData;
    std::uint32_t pixel;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"x1r5g5b5_all_set", Masks(16, 0x7C00, 0x3E0, 0x1F, 0), 0xFFFF, 0x00F8F8F8u},
      {"r5g6b5_all_set", Masks(16, 0xF800, 0x7E0, 0x1F, 0), 0xFFFF, 0x00F8FCF8u},
      {"a4r4g4b4", Masks(16, 0xF00, 0xF0, 0xF, 0xF000), 0x8421, 0x80402010u},
      {"argb", Argb(), 0x12345678u, 0x12345678u},
      {"xrgb_spare_ignored", Masks(32, 0xFF0000, 0xFF00, 0xFF, 0), 0xFF010203u, 0x00010203u},
      {"a2b10g10r10", Masks(32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u), 0xFFFFFFFFu, 0xC0FFFFFFu},
  };
  for (const Case& c : cases) {
    ScopedImage image;
    ASSERT_EQ(0, ViZav::AllocBaseImage(2, 2, &c.colorData, image.get())) << c.name;
    std::memset(image->pixels, 0, static_cast<std::size_t>(image->pitch) * 2);
    image_fixtures::Bytes bytes;
    image_fixtures::Put32(bytes, c.pixel);
    // The test pixel goes into (1, 1), one pitch down and one pixel across, taking only as many
    // bytes of the little-endian word as the layout uses.
    std::memcpy(static_cast<std::uint8_t*>(image->pixels) + image->pitch + c.colorData.bytesPerPixel, bytes.data(),
                c.colorData.bytesPerPixel);
    EXPECT_EQ(c.code, ViZav::ReadBaseImageColorCode(image.get(), 1, 1)) << c.name;
    // Only the colour bits of the zeroed pixel are checked, so whatever alpha a layout without
    // alpha reports is not tested.
    EXPECT_EQ(0u, ViZav::ReadBaseImageColorCode(image.get(), 0, 0) & 0x00FFFFFFu) << c.name;
    // Column 2 lies outside the 2-wide image, and a failed read gives 0, the same as a black
    // pixel.
    EXPECT_EQ(0u, ViZav::ReadBaseImageColorCode(image.get(), 2, 0)) << c.name;
  }
  BaseImage empty{};
  EXPECT_EQ(0u, ViZav::ReadBaseImageColorCode(&empty, 0, 0));
}

TEST(ReadBaseImageColorCode, PaletteImagesReadTheirEntry) {
  ScopedImage image;
  const ColorData d = PaletteRgb();
  ASSERT_EQ(0, ViZav::AllocBaseImage(1, 1, &d, image.get()));
  *static_cast<std::uint8_t*>(image->pixels) = 2;
  // Index 2 selects the entry {200, 100, 50, 7}; the code carries 200 in the low byte, 50 in the
  // high colour byte, and an alpha byte of 0.
  EXPECT_EQ(0x003264C8u, ViZav::ReadBaseImageColorCode(image.get(), 0, 0));
}

TEST(MaxPaletteIndexUsed, ScansOnlyPaletteImages) {
  ColorData palette;
  ViZav::SetPalette8ColorData(&palette);
  ScopedImage image;
  ASSERT_EQ(0, ViZav::AllocBaseImage(5, 3, &palette, image.get()));
  // Padding bytes hold 255 but lie outside the rows' pixels.
  std::memset(image->pixels, 255, static_cast<std::size_t>(image->pitch) * 3);
  for (int y = 0; y < 3; ++y) std::memset(static_cast<std::uint8_t*>(image->pixels) + y * image->pitch, 3, 5);
  static_cast<std::uint8_t*>(image->pixels)[image->pitch * 2 + 4] = 77;
  EXPECT_EQ(77, ViZav::MaxPaletteIndexUsed(image.get()));
  static_cast<std::uint8_t*>(image->pixels)[image->pitch + 1] = 255;
  // 255, the highest possible index, is reported as it stands, so the largest result is not
  // confused with a failure.
  EXPECT_EQ(255, ViZav::MaxPaletteIndexUsed(image.get()));

  ScopedImage argb;
  ASSERT_EQ(0, ViZav::AllocArgb8BaseImage(2, 2, argb.get()));
  // A non-palette image gives -1 instead of scanning.
  EXPECT_EQ(-1, ViZav::MaxPaletteIndexUsed(argb.get()));
}

// An A8R8G8B8 image of 6 x 4 filled with 0x01010101 pixels.
void MakeMarked(ScopedImage* image) {
  ASSERT_EQ(0, ViZav::AllocArgb8BaseImage(6, 4, image->get()));
  std::memset((*image)->pixels, 1, static_cast<std::size_t>((*image)->pitch) * 4);
}

// The pixel is copied out through memcpy, so the row address does not need to be 4-byte aligned.
std::uint32_t At(ScopedImage& image, int x, int y) {
  std::uint32_t v;
  std::memcpy(&v, image.Row(y) + x * 4, 4);
  return v;
}

TEST(FillBaseImageRect, ClipsToTheImage) {
  struct Case {
    const char* name;
    int x, y, w, h;
    int result;
    int x0, y0, x1, y1;  // filled region
  };
  // The fill value r 0x10, g 0x20, b 0x30, a 0x40 is stored as 0x40102030. A rectangle clipped
  // down to nothing still returns 0 when it starts left of the image, but one starting at or past
  // the width or height, or with a zero or negative size, returns -1. INT32_MAX as the width is
  // clipped to the image edge (2 to 6).
  const Case cases[] = {
      {"inside", 1, 1, 2, 2, 0, 1, 1, 3, 3},
      {"negative_x_wide", -10, 1, 100, 1, 0, 0, 1, 6, 2},
      {"negative_both", -1, -1, 3, 3, 0, 0, 0, 2, 2},
      {"past_bottom_right", 4, 2, 10, 10, 0, 4, 2, 6, 4},
      {"left_of_image_only", -5, 0, 5, 2, 0, 0, 0, 0, 0},
      {"x_at_width", 6, 0, 1, 1, -1, 0, 0, 0, 0},
      {"y_at_height", 0, 4, 1, 1, -1, 0, 0, 0, 0},
      {"zero_width", 0, 0, 0, 1, -1, 0, 0, 0, 0},
      {"negative_height", 0, 0, 1, -1, -1, 0, 0, 0, 0},
      {"huge_width_no_overflow", 2, 0, INT32_MAX, 1, 0, 2, 0, 6, 1},
  };
  for (const Case& c : cases) {
    ScopedImage image;
    MakeMarked(&image);
    EXPECT_EQ(c.result, ViZav::FillBaseImageRect(image.get(), c.x, c.y, c.w, c.h, 0x10, 0x20, 0x30, 0x40)) << c.name;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) {
        const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        EXPECT_EQ(inside ? 0x40102030u : 0x01010101u, At(image, x, y)) << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST(ClearBaseImageRect, ZeroesTheClippedRectangle) {
  ScopedImage image;
  MakeMarked(&image);
  // x 4 to 9 is clipped to 4 to 6 and y -2 to 2 is clipped to 0 to 2, so only the top-right 2 x 2
  // block is zeroed.
  ASSERT_EQ(0, ViZav::ClearBaseImageRect(image.get(), 4, -2, 5, 4));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ((x >= 4 && y < 2) ? 0u : 0x01010101u, At(image, x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(-1, ViZav::ClearBaseImageRect(image.get(), 0, 0, 0, 1));
}

TEST(FillBaseImage, PaletteImagesTakeRedAsTheIndex) {
  ColorData palette = PaletteRgb();
  ScopedImage image;
  ASSERT_EQ(0, ViZav::AllocBaseImage(3, 2, &palette, image.get()));
  // For a palette layout the red value 200 is stored as the index, and green, blue and alpha play
  // no part.
  ASSERT_EQ(0, ViZav::FillBaseImage(image.get(), 200, 100, 50, 0));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(200, image.Row(y)[x]);
  }
}

TEST(FillBaseImage, WritesEveryLayoutWholePixels) {
  // Full and zero channels are exact in each layout, so 255, 0, 255 must come back unchanged from
  // 16-bit, 24-bit, 32-bit and half-float storage alike.
  const ColorData layouts[] = {Masks(16, 0xF800, 0x7E0, 0x1F, 0), Masks(24, 0xFF0000, 0xFF00, 0xFF, 0), Argb(),
                               Channels(4, 16, 1)};
  for (const ColorData& d : layouts) {
    ScopedImage image;
    ASSERT_EQ(0, ViZav::AllocBaseImage(5, 3, &d, image.get()));
    ASSERT_EQ(0, ViZav::FillBaseImage(image.get(), 255, 0, 255, 255));
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        int r, g, b;
        ASSERT_EQ(0, ViZav::ReadBaseImagePixel(image.get(), x, y, &r, &g, &b, nullptr));
        EXPECT_EQ(255, r);
        EXPECT_EQ(0, g);
        EXPECT_EQ(255, b);
      }
    }
  }
}

TEST(CopyBaseImageRect, ClipsSourceAndDestination) {
  struct Case {
    const char* name;
    int sx, sy, w, h, dx, dy;
    // Destination pixel (x, y) holds source pixel (x + ox, y + oy) inside [x0,x1) x [y0,y1).
    int x0, y0, x1, y1, ox, oy;
  };
  // Clipping one side shifts the other by the same amount. For negative_source, the source from
  // (-1, -1) loses a row and a column and lands at (1, 1). For negative_dest, the part at x < 0
  // and y < 0 is dropped, so destination (0, 0) holds source (2, 1). Rectangles lying entirely
  // outside still return 0 and write nothing.
  const Case cases[] = {
      {"plain", 0, 0, 2, 2, 1, 1, 1, 1, 3, 3, -1, -1},
      {"negative_source", -1, -1, 3, 3, 0, 0, 1, 1, 3, 3, -1, -1},
      {"negative_dest", 0, 0, 3, 3, -2, -1, 0, 0, 1, 2, 2, 1},
      {"fits_destination", 0, 0, 10, 10, 4, 2, 4, 2, 6, 4, -4, -2},
      {"fits_source", 3, 2, 10, 10, 0, 0, 0, 0, 2, 2, 3, 2},
      {"dest_beyond_right", 0, 0, 2, 2, 6, 0, 0, 0, 0, 0, 0, 0},
      {"source_beyond_bottom", 0, 4, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ScopedImage source;
    ASSERT_EQ(0, ViZav::AllocArgb8BaseImage(5, 4, source.get()));
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        // Each source pixel holds y * 16 + x with full alpha, so the value found shows which pixel
        // was copied.
        const std::uint32_t v = 0xFF000000u | static_cast<std::uint32_t>(y * 16 + x);
        std::memcpy(static_cast<std::uint8_t*>(source->pixels) + y * source->pitch + x * 4, &v, 4);
      }
    }
    ScopedImage dest;
    MakeMarked(&dest);
    EXPECT_EQ(0, ViZav::CopyBaseImageRect(c.sx, c.sy, c.w, c.h, c.dx, c.dy, source.get(), dest.get())) << c.name;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) {
        const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        const std::uint32_t expected =
            inside ? 0xFF000000u | static_cast<std::uint32_t>((y + c.oy) * 16 + (x + c.ox)) : 0x01010101u;
        EXPECT_EQ(expected, At(dest, x, y)) << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST(CopyBaseImage, ConvertsBetweenFormats) {
  ColorData rgb565 = Masks(16, 0xF800, 0x7E0, 0x1F, 0);
  ScopedImage source;
  ASSERT_EQ(0, ViZav::AllocBaseImage(2, 1, &rgb565, source.get()));
  const std::uint16_t pixels[2] = {0xFFFF, 0x001F};
  std::memcpy(source->pixels, pixels, sizeof(pixels));
  ScopedImage dest;
  ASSERT_EQ(0, ViZav::AllocArgb8BaseImage(3, 1, dest.get()));
  std::memset(dest->pixels, 0, static_cast<std::size_t>(dest->pitch));
  // The 2 x 1 source is placed at (1, 0), so destination (0, 0) keeps its zero.
  ASSERT_EQ(0, ViZav::CopyBaseImage(1, 0, source.get(), dest.get()));
  EXPECT_EQ(0u, At(dest, 0, 0));
  EXPECT_EQ(0xFFFFFFFFu, At(dest, 1, 0));  // widened by scaling, alpha full
  EXPECT_EQ(0xFF0000FFu, At(dest, 2, 0));
}

TEST(CopyBaseImage, DecompressesCompressedSources) {
  // One DXT1 block of pure red (both endpoints 0xF800, all indices 0).
  BaseImage source{};
  ViZav::SetArgb8ColorData(&source.colorData);
  // The record is set up by hand as a compressed 4 x 4 source holding a single 8-byte block.
  source.colorData.format = 1;
  source.colorData.colorBitDepth = 4;
  source.width = 4;
  source.height = 4;
  const std::uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  source.pixels = ViZav::AllocMemory(8, __FILE__, __LINE__);
  std::memcpy(source.pixels, block, 8);
  ScopedImage dest;
  ASSERT_EQ(0, ViZav::AllocArgb8BaseImage(4, 4, dest.get()));
  ASSERT_EQ(0, ViZav::CopyBaseImage(0, 0, &source, dest.get()));
  // The copy rewrites the source record itself, which afterwards reads as uncompressed, so the
  // call changes its source and does not only read it.
  EXPECT_EQ(0, source.colorData.format);
  EXPECT_EQ(0xFFFF0000u, At(dest, 3, 3));
  ViZav::FreeBaseImage(&source);
}

TEST(HalveBaseImage, AveragesBlocksRoundingDown) {
  const ColorData d = Argb();
  const std::uint32_t source[2][4] = {{0x01000000u, 0x02030405u, 0xFF102030u, 0xFF000000u},
                                      {0x00000001u, 0x03070911u, 0xFF102030u, 0xFF000001u}};
  std::uint32_t out[2] = {0xDEADBEEFu, 0xDEADBEEFu};
  // The arguments are the layout, source, source pitch 16, width 4, height 2, output and output
  // pitch 8. Output pixel 1 averages 0xFF102030, 0xFF000000, 0xFF102030 and 0xFF000001, and blue
  // (0x30 + 0 + 0x30 + 1) / 4 = 97 / 4 gives 0x18.
  ASSERT_EQ(0, ViZav::HalveBaseImage(&d, source, 16, 4, 2, out, 8));
  EXPECT_EQ(0x01020305u, out[0]);  // (1+2+0+3)/4, (0+3+0+7)/4, (0+4+0+9)/4, (0+5+1+0x11)/4
  EXPECT_EQ(0xFF081018u, out[1]);
}

TEST(HalveBaseImage, PairsAlongTheOtherAxisWhenOneSideIsOne) {
  const ColorData d = Masks(16, 0xF800, 0x7E0, 0x1F, 0);
  const std::uint16_t column[4] = {0xF800, 0x0800, 0x001F, 0x001E};  // 1 wide, 4 high
  std::uint16_t out[2] = {};
  // With a width of 1, vertical pairs are averaged into a 1 x 2 result, and with a height of 1
  // below, horizontal pairs are; the 6-bit greens 63 and 1 give (63 + 1) / 2 = 32, and the blues 0
  // and 1 round down to 0.
  ASSERT_EQ(0, ViZav::HalveBaseImage(&d, column, 2, 1, 4, out, 2));
  EXPECT_EQ(static_cast<std::uint16_t>(16 << 11), out[0]);  // (31 + 1) / 2
  EXPECT_EQ(0x001E, out[1]);                                // (31 + 30) / 2
  const std::uint16_t row[4] = {0x07E0, 0x0020, 0x0000, 0x0001};
  ASSERT_EQ(0, ViZav::HalveBaseImage(&d, row, 8, 4, 1, out, 4));
  EXPECT_EQ(32 << 5, out[0]);
  EXPECT_EQ(0, out[1]);
}

TEST(HalveBaseImage, RefusesOddSizesAndOtherDepths) {
  const ColorData argb = Argb();
  std::uint32_t buffer[16] = {};
  std::uint32_t out[16] = {};
  EXPECT_EQ(-1, ViZav::HalveBaseImage(&argb, buffer, 12, 3, 2, out, 8));
  EXPECT_EQ(-1, ViZav::HalveBaseImage(&argb, buffer, 16, 4, 3, out, 8));
  const ColorData rgb = Masks(24, 0xFF0000, 0xFF00, 0xFF, 0);
  EXPECT_EQ(-1, ViZav::HalveBaseImage(&rgb, buffer, 12, 2, 2, out, 8));
  const ColorData floats = Channels(4, 16, 1);
  EXPECT_EQ(-1, ViZav::HalveBaseImage(&floats, buffer, 16, 2, 2, out, 8));
  // None of the refused calls wrote to the output.
  EXPECT_EQ(0u, out[0]);
}

TEST(HalfFloats, ConvertExactlyAsDefined) {
  struct Case {
    float value;
    std::uint16_t half;
  };
  // Tiny values of either sign become plain 0 rather than a signed zero, and 6.103515625e-05 =
  // 2^-14 becomes 0x0400; 1e6 lies beyond 65504 (0x7BFF) and still gives 0x7FA1.
  const Case toHalf[] = {
      {1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.5f, 0x3800}, {1e-6f, 0}, {-1e-6f, 0}, {0.0f, 0},
      {65504.0f, 0x7BFF}, {1e6f, 0x7FA1}, {6.103515625e-05f, 0x0400},
  };
  for (const Case& c : toHalf) EXPECT_EQ(c.half, ViZav::FloatToHalf(c.value)) << c.value;
  const Case toFloat[] = {{1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.0f, 0}, {0.75f, 0x3A00}, {65504.0f, 0x7BFF}};
  for (const Case& c : toFloat) EXPECT_EQ(c.value, ViZav::HalfToFloat(c.half)) << c.half;
  // No special cases: the sign-only half rebiases like any other.
  EXPECT_EQ(-std::ldexp(1.0f, -15), ViZav::HalfToFloat(0x8000));
}

}  // namespace
