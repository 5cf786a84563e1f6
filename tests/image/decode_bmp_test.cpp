// BMP decoding through the loader chain: 1-, 4-, 8-, 24- and 32-bit images in both row orders,
// RLE8 and RLE4 (runs, literals, moves, clipping, truncation), the 16-bit and bit-field variants
// converted to 24-bit colour, longer information headers and refused files.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ViZav/Image.h"
#include "image_fixtures.h"

namespace {

using image_fixtures::BmpParams;
using image_fixtures::Bytes;
using image_fixtures::EncodeBmp;
using image_fixtures::LoadBytes;
using image_fixtures::PatternColor;
using image_fixtures::PixelOf;
using image_fixtures::Put16;
using image_fixtures::Put32;
using image_fixtures::ScopedImage;

constexpr int kWidth = 5;
constexpr int kHeight = 3;

// The BMP row size is rounded up to whole 32-bit words. For example, a width of 5 at 24 bits is
// 120 bits, which rounds to 16 bytes; at 4 bits it is 20 bits, which rounds to 4 bytes.
std::size_t Stride(int width, int bits) { return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4; }

// Pixel rows of the pattern in file order (bottom-up unless topDown), padded to 4 bytes.
Bytes TrueColorRows(int bits, bool topDown) {
  Bytes data;
  for (int i = 0; i < kHeight; ++i) {
    // Bottom-up files store the last image row first.
    const int y = topDown ? i : kHeight - 1 - i;
    const std::size_t start = data.size();
    for (int x = 0; x < kWidth; ++x) {
      const auto c = PatternColor(x, y);
      // Each pixel is stored as blue, green, red, plus alpha at 32 bits.
      data.push_back(c.b);
      data.push_back(c.g);
      data.push_back(c.r);
      if (bits == 32) data.push_back(c.a);
    }
    data.resize(start + Stride(kWidth, bits), 0);
  }
  return data;
}

class TrueColorBmp : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(TrueColorBmp, LoadsTopRowFirstWithTheFilesPitch) {
  const auto [bits, topDown] = GetParam();
  BmpParams params;
  params.width = kWidth;
  // A negative height marks top-down row order.
  params.height = topDown ? -kHeight : kHeight;
  params.bits = bits;
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodeBmp(params, TrueColorRows(bits, topDown)), image.get()));
  EXPECT_EQ(kWidth, image->width);
  EXPECT_EQ(kHeight, image->height);
  // The loaded pitch stays at the file's padded stride: 16 bytes at 24 bits and 20 bytes at 32
  // bits.
  EXPECT_EQ(static_cast<int>(Stride(kWidth, bits)), image->pitch);
  EXPECT_EQ(bits / 8, image->colorData.bytesPerPixel);
  // Only the 32-bit layout reports an alpha mask.
  EXPECT_EQ(bits == 32 ? 0xFF000000u : 0u, image->colorData.alphaMask);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto want = PatternColor(x, y);
      const auto got = PixelOf(image.get(), x, y);
      EXPECT_EQ(want.r, got.r) << x << "," << y;
      EXPECT_EQ(want.g, got.g) << x << "," << y;
      EXPECT_EQ(want.b, got.b) << x << "," << y;
      if (bits == 32) {
        EXPECT_EQ(want.a, got.a) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TrueColorBmp,
                         ::testing::Combine(::testing::Values(24, 32), ::testing::Bool()));

// Index of pixel (x, y) in the palette tests.
int IndexAt(int x, int y, int bits) { return (x * 3 + y * 5) % (1 << bits); }

// Entry i is 0x102030 + i×0x010203, so nearby indices get distinct colours. Only the low three
// bytes are compared: red in bits 16 to 23, then green, then blue.
std::vector<std::uint32_t> TestPalette(int entries) {
  std::vector<std::uint32_t> palette;
  for (int i = 0; i < entries; ++i) palette.push_back(static_cast<std::uint32_t>(i * 0x010203 + 0x102030));
  return palette;
}

class PaletteBmp : public ::testing::TestWithParam<std::tuple<int, std::uint32_t>> {};

TEST_P(PaletteBmp, ExpandsIndicesToOneBytePerPixel) {
  const auto [bits, infoSize] = GetParam();
  const int entries = 1 << bits;
  BmpParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.bits = bits;
  params.infoSize = infoSize;
  params.palette = TestPalette(entries);
  Bytes data;
  for (int i = 0; i < kHeight; ++i) {
    const int y = kHeight - 1 - i;
    Bytes row(Stride(kWidth, bits), 0);
    for (int x = 0; x < kWidth; ++x) {
      const int index = IndexAt(x, y, bits);
      const int bit = x * bits;
      // Pixels are packed from the most significant bits of each byte. For example, at 4 bits, x =
      // 1 has shift 8 − 4 − 4 = 0 and lands in the low nibble; at 1 bit, x = 0 has shift 7.
      row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
    }
    data.insert(data.end(), row.begin(), row.end());
  }
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodeBmp(params, data), image.get()));
  EXPECT_EQ(1, image->colorData.bytesPerPixel);
  EXPECT_EQ(255, image->colorData.maxPaletteIndex);
  // Every depth expands to one byte per pixel, so five pixels are padded to 8 in every case. For 8
  // bits, that is also the file's own stride.
  EXPECT_EQ(bits == 8 ? static_cast<int>(Stride(kWidth, 8)) : 8, image->pitch);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int index = IndexAt(x, y, bits);
      EXPECT_EQ(index, image.Row(y)[x]) << x << "," << y;
      const std::uint32_t entry = params.palette[index];
      const auto got = PixelOf(image.get(), x, y);
      EXPECT_EQ((entry >> 16) & 0xFF, got.r);
      EXPECT_EQ((entry >> 8) & 0xFF, got.g);
      EXPECT_EQ(entry & 0xFF, got.b);
    }
  }
}

// 40-byte headers and the 124-byte fifth version, whose palette follows the longer header.
INSTANTIATE_TEST_SUITE_P(Depths, PaletteBmp,
                         ::testing::Combine(::testing::Values(1, 4, 8), ::testing::Values(40u, 124u)));

// Compression 1 is RLE8 and compression 2 is RLE4. data is the raw compressed stream, and expected
// is the grid of palette indices.
struct RleCase {
  const char* name;
  bool rle4;
  int width;
  int height;
  Bytes data;
  std::vector<std::vector<int>> expected;  // top row first
};

class RleBmp : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleBmp, ExpandsRunsLiteralsAndMoves) {
  const RleCase& c = GetParam();
  BmpParams params;
  params.width = c.width;
  params.height = c.height;
  params.bits = c.rle4 ? 4 : 8;
  params.compression = c.rle4 ? 2 : 1;
  params.palette = TestPalette(c.rle4 ? 16 : 256);
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodeBmp(params, c.data), image.get()));
  // The decoded rows are one byte per pixel, with the pitch rounded up to a multiple of 4.
  EXPECT_EQ((c.width + 3) / 4 * 4, image->pitch);
  EXPECT_EQ(1, image->colorData.bytesPerPixel);
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) EXPECT_EQ(c.expected[y][x], image.Row(y)[x]) << x << "," << y;
  }
  // The last palette entry's blue is checked to confirm that the full palette was read, not just
  // the entries the stream used.
  const std::uint32_t last = params.palette.back();
  EXPECT_EQ(last & 0xFF, image->colorData.palette[params.palette.size() - 1].blue);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RleBmp,
    ::testing::Values(
        RleCase{"rle8_runs_literal_delta",
                false, 6, 3,
                Bytes{3, 7, 0, 3, 1, 2, 3, 0, 0, 0,   // bottom row: run, padded literal, end of line
                      0, 2, 2, 1,                      // move right 2 and up 1 row (to the top row)
                      2, 9, 0, 1},                     // run of 9, end of image
                {{0, 0, 9, 9, 0, 0}, {0, 0, 0, 0, 0, 0}, {7, 7, 7, 1, 2, 3}}},
        RleCase{"rle8_runs_are_clipped_to_the_row", false, 4, 2, Bytes{10, 5, 0, 0, 1, 6, 0, 1},
                {{6, 0, 0, 0}, {5, 5, 5, 5}}},
        RleCase{"rle8_truncated_literal", false, 4, 1, Bytes{0, 5, 1, 2}, {{1, 2, 0, 0}}},
        RleCase{"rle8_move_past_the_image", false, 3, 2, Bytes{1, 4, 0, 2, 200, 200, 1, 8, 0, 1}, {{0, 0, 0}, {4, 0, 0}}},
        RleCase{"rle4_alternating_nibbles", true, 5, 2,
                Bytes{5, 0x12, 0, 0,            // bottom row: 1 2 1 2 1
                      0, 3, 0x34, 0x50,         // literal 3 4 5 (two bytes, already even)
                      2, 0x77, 0, 1},
                {{3, 4, 5, 7, 7}, {1, 2, 1, 2, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Converts an 8-bit channel into `width` bits and back by the widening rule.
int Widened(int value8, int width) {
  // For example, 0x80 at width 5 gives v = 16 and 128 + 16×7/31 = 131, which matches the widening
  // in the conversion tests.
  const int v = value8 >> (8 - width);
  return (v << (8 - width)) + v * ((1 << (8 - width)) - 1) / ((1 << width) - 1);
}

// Compression 0 uses the default 16-bit layout, and compression 3 reads the three masks from the
// file.
struct MaskedCase {
  const char* name;
  int bits;
  std::uint32_t compression;
  std::uint32_t masks[3];
  int widths[3];
};

class MaskedBmp : public ::testing::TestWithParam<MaskedCase> {};

TEST_P(MaskedBmp, ConvertsToTwentyFourBits) {
  const MaskedCase& c = GetParam();
  BmpParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.bits = c.bits;
  params.compression = c.compression;
  for (int k = 0; k < 3; ++k) params.masks[k] = c.masks[k];
  ViZav::ColorData layout;
  ViZav::BuildColorData(&layout, c.bits, c.masks[0], c.masks[1], c.masks[2], 0);
  Bytes data;
  for (int i = 0; i < kHeight; ++i) {
    const int y = kHeight - 1 - i;
    const std::size_t start = data.size();
    for (int x = 0; x < kWidth; ++x) {
      const auto p = PatternColor(x, y);
      // Each 8-bit channel is narrowed to its field width and shifted to the location that
      // BuildColorData derives from the same mask.
      const std::uint32_t pixel = (static_cast<std::uint32_t>(p.r >> (8 - c.widths[0])) << layout.redLocation) |
                                  (static_cast<std::uint32_t>(p.g >> (8 - c.widths[1])) << layout.greenLocation) |
                                  (static_cast<std::uint32_t>(p.b >> (8 - c.widths[2])) << layout.blueLocation);
      if (c.bits == 16) Put16(data, pixel); else Put32(data, pixel);
    }
    data.resize(start + Stride(kWidth, c.bits), 0);
  }
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodeBmp(params, data), image.get()));
  // Every variant is converted to 24-bit red/green/blue: 15 bytes per row, padded to a pitch of
  // 16.
  EXPECT_EQ(3, image->colorData.bytesPerPixel);
  EXPECT_EQ(0x00FF0000u, image->colorData.redMask);
  EXPECT_EQ((kWidth * 3 + 3) / 4 * 4, image->pitch);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto want = PatternColor(x, y);
      const auto got = PixelOf(image.get(), x, y);
      EXPECT_EQ(Widened(want.r, c.widths[0]), got.r) << c.name << " " << x << "," << y;
      EXPECT_EQ(Widened(want.g, c.widths[1]), got.g) << c.name << " " << x << "," << y;
      EXPECT_EQ(Widened(want.b, c.widths[2]), got.b) << c.name << " " << x << "," << y;
    }
  }
}

// The 32-bit case puts its masks in the top three bytes, so blue sits at bit 8 and the low byte is
// unused.
INSTANTIATE_TEST_SUITE_P(
    Variants, MaskedBmp,
    ::testing::Values(MaskedCase{"x1r5g5b5_default", 16, 0, {0x7C00, 0x03E0, 0x001F}, {5, 5, 5}},
                      MaskedCase{"r5g6b5_bitfields", 16, 3, {0xF800, 0x07E0, 0x001F}, {5, 6, 5}},
                      MaskedCase{"r4g4b4_bitfields", 16, 3, {0x0F00, 0x00F0, 0x000F}, {4, 4, 4}},
                      MaskedCase{"rgbx_bitfields_32", 32, 3, {0xFF000000u, 0x00FF0000u, 0x0000FF00u}, {8, 8, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bmp, RefusesDamagedOrUnsupportedFiles) {
  BmpParams good;
  good.width = kWidth;
  good.height = kHeight;
  const Bytes rows = TrueColorRows(24, false);
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  {
    Bytes cut = EncodeBmp(good, rows);
    // Only the last pixel byte is missing, which is still enough for the file to be refused.
    cut.resize(cut.size() - 1);
    cases.push_back({"pixel_data_short_by_one", cut});
  }
  {
    BmpParams s = good;
    s.compression = 4;  // embedded JPEG
    cases.push_back({"jpeg_compression", EncodeBmp(s, rows)});
  }
  {
    BmpParams s = good;
    s.bits = 2;
    cases.push_back({"two_bit", EncodeBmp(s, rows)});
  }
  {
    BmpParams s = good;
    s.width = 0;
    cases.push_back({"zero_width", EncodeBmp(s, rows)});
  }
  {
    BmpParams s = good;
    // The most negative height cannot be negated into a row count.
    s.height = INT32_MIN;
    cases.push_back({"most_negative_height", EncodeBmp(s, rows)});
  }
  {
    BmpParams s = good;
    s.width = 1 << 30;
    cases.push_back({"absurd_width", EncodeBmp(s, rows)});
  }
  {
    BmpParams s = good;
    s.infoSize = 12;  // OS/2 core header
    cases.push_back({"core_header", EncodeBmp(s, rows)});
  }
  {
    Bytes file = EncodeBmp(good, rows);
    // Bytes 10 to 12 belong to the BMP file header's pixel-data offset field.
    file[10] = 0xFF;  // data offset far past the end
    file[11] = 0xFF;
    file[12] = 0xFF;
    cases.push_back({"data_offset_past_end", file});
  }
  {
    Bytes file = EncodeBmp(good, rows);
    // A 30-byte file ends partway through the 40-byte information header that follows the 14-byte
    // file header.
    file.resize(30);
    cases.push_back({"header_cut", file});
  }
  for (const Case& c : cases) {
    ScopedImage image;
    EXPECT_EQ(-1, LoadBytes(c.file, image.get())) << c.name;
    // A refused load leaves no pixel buffer behind.
    EXPECT_EQ(nullptr, image->pixels) << c.name;
  }
}

TEST(Bmp, HeaderOnlyGivesSizeAndFormat) {
  BmpParams params;
  params.width = kWidth;
  params.height = -kHeight;
  params.bits = 16;
  ScopedImage image;
  // The trailing 1 asks for the header only. The size and the converted 24-bit format are
  // reported, but no pixels are allocated and the pitch stays 0.
  ASSERT_EQ(0, LoadBytes(EncodeBmp(params, Bytes(Stride(kWidth, 16) * kHeight, 0)), image.get(), 1));
  EXPECT_EQ(kWidth, image->width);
  EXPECT_EQ(kHeight, image->height);
  EXPECT_EQ(3, image->colorData.bytesPerPixel);
  EXPECT_EQ(0, image->pitch);
  EXPECT_EQ(nullptr, image->pixels);
}

}  // namespace
