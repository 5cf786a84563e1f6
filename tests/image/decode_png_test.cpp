// PNG decoding through the loader chain, with files written by libpng: every colour type and
// bit depth, 16-bit stripping, sub-byte unpacking and grey expansion, transparency chunks (the
// palette chunk shorter than the palette), interlacing, damaged files, and files whose image
// data is far too short for their size (refused before the pixel block is made).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ViZav/Image.h"
#include "image_fixtures.h"

namespace {

using image_fixtures::Bytes;
using image_fixtures::EncodePng;
using image_fixtures::LoadBytes;
using image_fixtures::PatternColor;
using image_fixtures::PixelOf;
using image_fixtures::PngParams;
using image_fixtures::ScopedImage;

constexpr int kWidth = 7;
constexpr int kHeight = 5;

// Packs samples of `bits` bits into PNG row bytes (most significant first).
Bytes PackRow(const std::vector<int>& samples, int bits) {
  // The byte count rounds up to whole bytes, so 7 two-bit samples take (14 + 7) / 8 = 2 bytes; the
  // buffer starts at zero because the sub-byte branch ORs samples in instead of assigning them.
  Bytes row((samples.size() * bits + 7) / 8, 0);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t bit = i * bits;
    if (bits == 16) {
      // 16-bit samples go high byte first, as PNG stores them, so sample i fills bytes 2i and 2i +
      // 1.
      row[i * 2] = static_cast<std::uint8_t>(samples[i] >> 8);
      row[i * 2 + 1] = static_cast<std::uint8_t>(samples[i]);
    } else {
      // Sample i starts at bit i * bits counted from the top of the row, and the shift moves it
      // into place within its byte; e.g. 2-bit sample 1 has bit 2, so the shift is 8 - 2 - 2 = 4
      // and it fills bits 5 and 4 of byte 0; at 8 bits the shift is 0 and sample i is byte i.
      row[bit / 8] |= static_cast<std::uint8_t>(samples[i] << (8 - bits - bit % 8));
    }
  }
  return row;
}

// A PNG of the pattern with the given colour type and depth; each sample is derived from the
// pattern's 8-bit value (16-bit samples repeat it in both bytes plus a low-byte marker).
PngParams PatternPng(int colorType, int bitDepth, bool interlaced = false) {
  PngParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.colorType = colorType;
  params.bitDepth = bitDepth;
  params.interlaced = interlaced;
  for (int y = 0; y < kHeight; ++y) {
    std::vector<int> samples;
    for (int x = 0; x < kWidth; ++x) {
      const auto c = PatternColor(x, y);
      // At 16 bits the high byte is the 8-bit value and the low byte is 0xFF minus it (0x40
      // becomes 0x40BF), so keeping only the high byte gives back the pattern value; below 8 bits
      // only the top bitDepth bits are kept, e.g. 200 at 2 bits becomes 3.
      const auto sample = [&](int v8) { return bitDepth == 16 ? (v8 << 8) | (0xFF - v8) : v8 >> (8 - bitDepth); };
      switch (colorType) {
        case PNG_COLOR_TYPE_GRAY: samples.push_back(sample(c.g)); break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: samples.push_back(sample(c.g)); samples.push_back(sample(c.a)); break;
        case PNG_COLOR_TYPE_RGB: for (int v : {c.r, c.g, c.b}) samples.push_back(sample(v)); break;
        case PNG_COLOR_TYPE_RGB_ALPHA: for (int v : {c.r, c.g, c.b, c.a}) samples.push_back(sample(v)); break;
        // Palette images use (x + y) modulo the number of indices the depth allows, so 1-bit rows
        // alternate 0 and 1; the palette test recomputes the same index.
        default: samples.push_back((x + y) % (1 << bitDepth)); break;
      }
    }
    const Bytes row = PackRow(samples, bitDepth);
    // Rows are joined with no padding, which matches EncodePng because PackRow's length, (width *
    // channels * bits + 7) / 8, is exactly what PngRowBytes gives for every row.
    params.rows.insert(params.rows.end(), row.begin(), row.end());
  }
  return params;
}

// A sample of `bits` bits made from v8 and expanded back to 8 bits as libpng does.
int Expanded(int v8, int bits) {
  // At 16 bits the stripped high byte is the original 8-bit value, so no scaling is needed.
  if (bits >= 8) return v8;
  const int v = v8 >> (8 - bits);
  // The reduced sample is scaled so its top code maps to 255; e.g. at 2 bits 200 becomes 3 and
  // then 255, and 100 becomes 1 and then 85; at 1 bit only 0 and 255 occur, and at 4 bits each
  // step is 17.
  return v * 255 / ((1 << bits) - 1);
}

// One decoding layout: bytes is the expected bytes per pixel after loading, and pitch is the
// expected row stride in bytes.
struct TrueCase {
  const char* name;
  int colorType;
  int bitDepth;
  bool interlaced;
  int bytes;
  int pitch;
};

class PngTrueColorAndGrey : public ::testing::TestWithParam<TrueCase> {};

TEST_P(PngTrueColorAndGrey, DecodesThePatternInBlueGreenRedOrder) {
  const TrueCase& c = GetParam();
  const Bytes file = EncodePng(PatternPng(c.colorType, c.bitDepth, c.interlaced));
  ASSERT_FALSE(file.empty());
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(file, image.get()));
  EXPECT_EQ(kWidth, image->width);
  EXPECT_EQ(kHeight, image->height);
  // Grey alone stays 1 byte per pixel at every depth, including 16, while grey with alpha becomes
  // 4 bytes; 16-bit RGB is stripped to the same 3 bytes as 8-bit RGB.
  EXPECT_EQ(c.bytes, image->colorData.bytesPerPixel);
  // The expected pitch is width times bytes with no row padding, even where 7 * 3 = 21 is not a
  // multiple of 4.
  EXPECT_EQ(c.pitch, image->pitch);
  const bool grey = c.colorType == PNG_COLOR_TYPE_GRAY || c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
  const bool alpha = c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA || c.colorType == PNG_COLOR_TYPE_RGB_ALPHA;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto want = PatternColor(x, y);
      const auto got = PixelOf(image.get(), x, y);
      // Grey files are checked in all three channels against the value expanded from the file's
      // depth, not against the raw pattern byte.
      if (grey) {
        const int g = Expanded(want.g, c.bitDepth);
        EXPECT_EQ(g, got.r) << x << "," << y;
        EXPECT_EQ(g, got.g) << x << "," << y;
        EXPECT_EQ(g, got.b) << x << "," << y;
      } else {
        EXPECT_EQ(want.r, got.r) << x << "," << y;
        EXPECT_EQ(want.g, got.g) << x << "," << y;
        EXPECT_EQ(want.b, got.b) << x << "," << y;
      }
      if (alpha) {
        EXPECT_EQ(want.a, got.a) << x << "," << y;
      }
    }
  }
  // PixelOf hides the byte order, so the raw first row is read to check that blue comes first and
  // red third.
  if (c.bytes == 3) {
    // Stored blue, green, red.
    const auto first = PatternColor(0, 0);
    EXPECT_EQ(first.b, image.Row(0)[0]);
    EXPECT_EQ(first.r, image.Row(0)[2]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PngTrueColorAndGrey,
    ::testing::Values(TrueCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, 3, kWidth * 3},
                      TrueCase{"rgb16_stripped", PNG_COLOR_TYPE_RGB, 16, false, 3, kWidth * 3},
                      TrueCase{"rgb8_interlaced", PNG_COLOR_TYPE_RGB, 8, true, 3, kWidth * 3},
                      TrueCase{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 4, kWidth * 4},
                      TrueCase{"rgba16_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, 4, kWidth * 4},
                      TrueCase{"grey1", PNG_COLOR_TYPE_GRAY, 1, false, 1, kWidth},
                      TrueCase{"grey2", PNG_COLOR_TYPE_GRAY, 2, false, 1, kWidth},
                      TrueCase{"grey4_interlaced", PNG_COLOR_TYPE_GRAY, 4, true, 1, kWidth},
                      TrueCase{"grey8", PNG_COLOR_TYPE_GRAY, 8, false, 1, kWidth},
                      TrueCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, false, 1, kWidth},
                      TrueCase{"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 4, kWidth * 4},
                      TrueCase{"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 4, kWidth * 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The casts to png_byte wrap at 256; e.g. entry 15 is (255, 65, 214), since 15 * 31 + 5 = 470 and
// 470 - 256 = 214.
std::vector<png_color> TestPalette(int entries) {
  std::vector<png_color> palette;
  for (int i = 0; i < entries; ++i) {
    palette.push_back(png_color{static_cast<png_byte>(i * 17), static_cast<png_byte>(200 - i * 9),
                                static_cast<png_byte>(i * 31 + 5)});
  }
  return palette;
}

class PngPalette : public ::testing::TestWithParam<int> {};

TEST_P(PngPalette, KeepsIndicesOneBytePerPixel) {
  const int bits = GetParam();
  PngParams params = PatternPng(PNG_COLOR_TYPE_PALETTE, bits);
  // A full palette of 2^bits entries makes every index the pattern can produce valid.
  params.palette = TestPalette(1 << bits);
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodePng(params), image.get()));
  EXPECT_EQ(1, image->colorData.bytesPerPixel);
  EXPECT_EQ(0u, image->colorData.alphaMask);
  // Even 1-, 2- and 4-bit palette rows are unpacked to one index byte per pixel, so the pitch
  // equals the width.
  EXPECT_EQ(kWidth, image->pitch);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int index = (x + y) % (1 << bits);
      EXPECT_EQ(index, image.Row(y)[x]) << x << "," << y;
      const auto got = PixelOf(image.get(), x, y);
      EXPECT_EQ(params.palette[index].red, got.r);
      EXPECT_EQ(params.palette[index].green, got.g);
      EXPECT_EQ(params.palette[index].blue, got.b);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, PngPalette, ::testing::Values(1, 2, 4, 8));

TEST(Png, ShortTransparencyChunkLeavesLaterEntriesOpaque) {
  PngParams params = PatternPng(PNG_COLOR_TYPE_PALETTE, 8);
  params.palette = TestPalette(6);
  // Each 8-bit index is reduced modulo 6, so it stays inside the six-entry palette.
  for (std::size_t i = 0; i < params.rows.size(); ++i) params.rows[i] = static_cast<std::uint8_t>(params.rows[i] % 6);
  // Only three alphas are given for six entries, so entries 3 to 5 have none in the file.
  params.trnsAlpha = {0, 64, 128};
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodePng(params), image.get()));
  const ViZav::ColorData& d = image->colorData;
  EXPECT_EQ(0xFF000000u, d.alphaMask);
  EXPECT_EQ(24, d.alphaLocation);
  EXPECT_EQ(8, d.alphaWidth);
  const int alphas[6] = {0, 64, 128, 255, 255, 255};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(alphas[i], d.palette[i].alpha) << i;
    EXPECT_EQ(params.palette[i].red, d.palette[i].red) << i;
  }
  // Entry 200 lies past the file's six entries and is still expected to read as opaque.
  EXPECT_EQ(255, d.palette[200].alpha);
  // The entry alpha reaches converted pixels.
  ScopedImage argb;
  ASSERT_EQ(0, ViZav::AllocArgb8BaseImage(kWidth, kHeight, argb.get()));
  ASSERT_EQ(0, ViZav::CopyBaseImage(0, 0, image.get(), argb.get()));
  // Byte 3 of each 4-byte converted pixel holds alpha; pixel (0, 0) uses index 0 and pixel (1, 0)
  // uses index 1.
  EXPECT_EQ(0u, argb.Row(0)[3]);   // index 0
  EXPECT_EQ(64u, argb.Row(0)[7]);  // index 1
}

TEST(Png, GreyTransparencyBecomesAlpha) {
  PngParams params = PatternPng(PNG_COLOR_TYPE_GRAY, 8);
  // Rows of 8-bit grey hold one byte per pixel, so byte 3 is the grey of pixel (3, 0), which
  // becomes the transparent key.
  const int key = params.rows[3];
  params.grayTrns = true;
  params.grayTrnsValue = static_cast<std::uint16_t>(key);
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(EncodePng(params), image.get()));
  // The grey key adds an alpha channel, so each pixel is 4 bytes and not 1.
  EXPECT_EQ(4, image->colorData.bytesPerPixel);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int grey = params.rows[static_cast<std::size_t>(y) * kWidth + x];
      const auto got = PixelOf(image.get(), x, y);
      EXPECT_EQ(grey, got.r);
      EXPECT_EQ(grey, got.b);
      // Every pixel whose grey equals the key gets alpha 0, not only the pixel the key was taken
      // from.
      EXPECT_EQ(grey == key ? 0 : 255, got.a) << x << "," << y;
    }
  }
}

TEST(Png, DamagedFilesFailCleanly) {
  const Bytes good = EncodePng(PatternPng(PNG_COLOR_TYPE_RGB, 8));
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  // Twelve bytes hold the 8-byte signature and the length of the first chunk, but not the chunk's
  // type or its data.
  cases.push_back({"cut_after_signature", Bytes(good.begin(), good.begin() + 12)});
  // Removing 30 bytes drops the 12-byte end chunk and the tail of the data before it.
  cases.push_back({"cut_in_image_data", Bytes(good.begin(), good.end() - 30)});
  {
    Bytes crc = good;
    // The header chunk's data covers bytes 16 to 28 (signature 8, length 4, type 4, data 13), so
    // byte 29 is the first byte of its CRC.
    crc[29] ^= 0x01;  // header chunk CRC
    cases.push_back({"header_crc", crc});
  }
  {
    Bytes wide = good;
    // Byte 16 is the most significant byte of the big-endian width, so the width becomes
    // 0x7F000007 = 2130706439.
    wide[16] = 0x7F;  // width 2^31 - 1ish
    cases.push_back({"absurd_width", wide});
  }
  for (const Case& c : cases) {
    ScopedImage image;
    EXPECT_EQ(-1, LoadBytes(c.file, image.get())) << c.name;
    // After a failure the loader must leave no pixel block behind.
    EXPECT_EQ(nullptr, image->pixels) << c.name;
  }
}

TEST(Png, HeaderOnlyStopsBeforeThePixels) {
  const Bytes file = EncodePng(PatternPng(PNG_COLOR_TYPE_GRAY_ALPHA, 8));
  // Only the header is needed: the file may even be cut after it.
  const Bytes headerPart(file.begin(), file.begin() + 60);
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(headerPart, image.get(), 1));
  EXPECT_EQ(kWidth, image->width);
  EXPECT_EQ(kHeight, image->height);
  EXPECT_EQ(4, image->colorData.bytesPerPixel);
  // In header-only mode the size and pixel layout are filled in, but the pitch stays 0 and no
  // block is allocated.
  EXPECT_EQ(0, image->pitch);
  EXPECT_EQ(nullptr, image->pixels);
}

// A size within the limit whose compressed data cannot possibly hold it: no deflate stream
// expands one byte into more than 1032, so the file is refused before its block is allocated.
// A complete file of the same size (all zeros compress well) still loads.
TEST(Png, DataTooShortForTheDeclaredSizeIsRefusedBeforeTheBlockIsMade) {
  struct Case {
    const char* name;
    Bytes file;
    int result;
  };
  // The declared blocks are 16384 * 4096 * 4 = 256 MiB and 8192 * 8192 = 64 MiB, backed by 2 rows
  // and 1 row of data; the complete 4096 x 1024 grey file of 4 MiB has every row.
  const Case cases[] = {
      {"rgba_16384x4096_two_rows", image_fixtures::PngDeclaring(16384, 4096, 8, PNG_COLOR_TYPE_RGB_ALPHA, 2), -1},
      {"grey_8192x8192_one_row", image_fixtures::PngDeclaring(8192, 8192, 8, PNG_COLOR_TYPE_GRAY, 1), -1},
      {"grey_4096x1024_complete", image_fixtures::PngDeclaring(4096, 1024, 8, PNG_COLOR_TYPE_GRAY, 1024), 0},
  };
  for (const Case& c : cases) {
    // The work runs in a forked child; the image is freed there at the end of the lambda, and only
    // its return value and peak figures come back.
    const image_fixtures::PeakGrowth growth = image_fixtures::MeasurePeakGrowth([&c] {
      ScopedImage image;
      return LoadBytes(c.file, image.get());
    });
    // finished is false whenever the child crashed or failed to report, so the other fields cannot
    // be trusted.
    ASSERT_TRUE(growth.finished) << c.name;
    EXPECT_EQ(c.result, growth.result) << c.name;
    if (c.result != 0) {
      // Only refused files are held under 1 MiB of peak allocator growth; the complete file
      // allocates its 4 MiB block.
      EXPECT_LT(growth.tracked, 1 << 20) << c.name;
    }
  }
}

}  // namespace
