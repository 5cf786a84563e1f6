// JPEG and TIFF decoding through the loader chain, with files written by libjpeg-turbo and
// libtiff: colour, grey, Adobe CMYK and progressive JPEG checked against plain libjpeg output
// and the source picture; RGB and RGBA TIFF strips in both byte orders and with compression;
// damaged files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ViZav/Image.h"
#include "image_fixtures.h"

namespace {

using image_fixtures::Bytes;
using image_fixtures::LoadBytes;
using image_fixtures::ScopedImage;

constexpr int kWidth = 19;  // not a multiple of the 8- or 16-pixel blocks
// With 13 rows also off the block grid, blocks are partial at both the right and the bottom edge.
constexpr int kHeight = 13;

// A smooth picture, so that a good JPEG stays close to it.
Bytes SmoothSamples(int components) {
  // Values stay in byte range: over x 0..18 and y 0..12 the first runs 40..184, the second
  // 60..180, the third 92..200 and the fourth 30..120, so the cast never wraps.
  Bytes samples;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int values[4] = {40 + x * 8, 60 + y * 10, 200 - x * 4 - y * 3, 30 + (x + y) * 3};
      for (int k = 0; k < components; ++k) samples.push_back(static_cast<std::uint8_t>(values[k]));
    }
  }
  return samples;
}

// space is the colour space handed to the encoder, and progressive selects progressive encoding.
struct JpegCase {
  const char* name;
  int components;
  J_COLOR_SPACE space;
  bool progressive;
};

class JpegImages : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegImages, MatchPlainLibjpegAndStayNearTheSource) {
  const JpegCase& c = GetParam();
  const Bytes source = SmoothSamples(c.components);
  // Quality 95 keeps the decoded picture within the tolerances checked below.
  const Bytes file = image_fixtures::EncodeJpeg(kWidth, kHeight, c.components, c.space, source, 95, c.progressive);
  ASSERT_FALSE(file.empty());
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(file, image.get()));
  EXPECT_EQ(kWidth, image->width);
  EXPECT_EQ(kHeight, image->height);
  // Grey loads as 1 byte per pixel; colour and CMYK both load as 3, so the fourth CMYK component
  // is folded into the colour.
  const int bytes = c.components == 1 ? 1 : 3;
  EXPECT_EQ(bytes, image->colorData.bytesPerPixel);
  EXPECT_EQ(kWidth * bytes, image->pitch);  // no row padding

  // The reference: the same file through plain libjpeg calls.
  int w = 0, h = 0, n = 0;
  // The reference decodes in the file's own space; n is its component count and serves as the
  // pixel stride.
  const J_COLOR_SPACE outSpace = c.components == 1 ? JCS_GRAYSCALE : c.components == 3 ? JCS_RGB : JCS_CMYK;
  const Bytes plain = image_fixtures::DecodeJpegPlain(file, outSpace, &w, &h, &n);
  ASSERT_EQ(kWidth, w);
  ASSERT_EQ(kHeight, h);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = plain.data() + (static_cast<std::size_t>(y) * kWidth + x) * n;
      const std::uint8_t* got = image.Row(y) + x * bytes;
      if (c.components == 1) {
        EXPECT_EQ(p[0], got[0]) << x << "," << y;
      } else if (c.components == 3) {
        EXPECT_EQ(p[2], got[0]) << x << "," << y;  // blue first
        EXPECT_EQ(p[1], got[1]) << x << "," << y;
        EXPECT_EQ(p[0], got[2]) << x << "," << y;
      } else {
        // For CMYK each output channel is a reference component times the fourth over 255, in the
        // same reversed order as RGB, e.g. 50 and 128 give 50 * 128 / 255 = 25 for blue.
        EXPECT_EQ(p[2] * p[3] / 255, got[0]) << x << "," << y;
        EXPECT_EQ(p[1] * p[3] / 255, got[1]) << x << "," << y;
        EXPECT_EQ(p[0] * p[3] / 255, got[2]) << x << "," << y;
      }
      // And close to the picture the file was made from.
      const std::uint8_t* s = source.data() + (static_cast<std::size_t>(y) * kWidth + x) * c.components;
      if (c.components == 1) {
        // Grey may differ from the source by 6, colour channels by 10.
        EXPECT_NEAR(s[0], got[0], 6) << x << "," << y;
      } else if (c.components == 3) {
        EXPECT_NEAR(s[0], got[2], 10) << x << "," << y;
        EXPECT_NEAR(s[1], got[1], 10) << x << "," << y;
        EXPECT_NEAR(s[2], got[0], 10) << x << "," << y;
      } else {
        // For CMYK only two channels are compared with the source, scaled the same way.
        EXPECT_NEAR(s[2] * s[3] / 255, got[0], 10) << x << "," << y;
        EXPECT_NEAR(s[0] * s[3] / 255, got[2], 10) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegImages,
                         ::testing::Values(JpegCase{"colour", 3, JCS_RGB, false},
                                           JpegCase{"colour_progressive", 3, JCS_RGB, true},
                                           JpegCase{"grey", 1, JCS_GRAYSCALE, false},
                                           JpegCase{"grey_progressive", 1, JCS_GRAYSCALE, true},
                                           JpegCase{"adobe_cmyk", 4, JCS_CMYK, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Jpeg, TruncatedDataStillGivesAWholeImage) {
  const Bytes file = image_fixtures::EncodeJpeg(kWidth, kHeight, 3, JCS_RGB, SmoothSamples(3), 90);
  // Cut points: the last 2 bytes removed, half the file, and 400 bytes; a point not below the file
  // size is skipped. A cut file may fail, but when it loads it must give full width and pixels.
  for (std::size_t keep : {file.size() - 2, file.size() / 2, std::size_t{400}}) {
    if (keep >= file.size()) continue;
    ScopedImage image;
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
    const int result = LoadBytes(cut, image.get());
    if (result == 0) {
      EXPECT_EQ(kWidth, image->width) << keep;
      EXPECT_NE(nullptr, image->pixels) << keep;
    }
  }
}

TEST(Jpeg, DamagedFilesFailCleanly) {
  const Bytes file = image_fixtures::EncodeJpeg(kWidth, kHeight, 3, JCS_RGB, SmoothSamples(3), 90);
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  cases.push_back({"marker_only", Bytes{0xFF, 0xD8}});
  cases.push_back({"not_a_start_marker", Bytes{0xFF, 0x00, 0x12, 0x34, 0x56}});
  // The first 100 bytes only, ending before the image data.
  cases.push_back({"cut_in_the_header", Bytes(file.begin(), file.begin() + 100)});
  {
    // A start-of-frame with 0 lines.
    Bytes zero = file;
    // Finds the first FF C0 start-of-frame marker; a 2-byte length and a 1-byte precision follow
    // it, so bytes i + 5 and i + 6 hold the line count. The bound i + 8 keeps those writes inside
    // the file.
    for (std::size_t i = 0; i + 8 < zero.size(); ++i) {
      if (zero[i] == 0xFF && zero[i + 1] == 0xC0) {
        zero[i + 5] = 0;
        zero[i + 6] = 0;
        break;
      }
    }
    cases.push_back({"zero_height_frame", zero});
  }
  for (const Case& c : cases) {
    ScopedImage image;
    EXPECT_EQ(-1, LoadBytes(c.file, image.get())) << c.name;
    // A failed load must also leave pixels null.
    EXPECT_EQ(nullptr, image->pixels) << c.name;
  }
}

TEST(Jpeg, HeaderOnly) {
  const Bytes file = image_fixtures::EncodeJpeg(kWidth, kHeight, 1, JCS_GRAYSCALE, SmoothSamples(1), 90);
  ScopedImage image;
  // In header-only mode size and bytes per pixel are known, while pitch stays 0 and no pixels are
  // made.
  ASSERT_EQ(0, LoadBytes(file, image.get(), 1));
  EXPECT_EQ(kWidth, image->width);
  EXPECT_EQ(kHeight, image->height);
  EXPECT_EQ(1, image->colorData.bytesPerPixel);
  EXPECT_EQ(0, image->pitch);
  EXPECT_EQ(nullptr, image->pixels);
}

struct TiffCase {
  const char* name;
  int samplesPerPixel;
  int rowsPerStrip;
  std::uint16_t compression;
  bool bigEndian;
};

class TiffImages : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffImages, ReadStripsTopRowFirstAsArgb) {
  const TiffCase& c = GetParam();
  Bytes samples;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto p = image_fixtures::PatternColor(x, y);
      // Associated alpha: colour never exceeds alpha.
      const std::uint8_t a = c.samplesPerPixel == 4 ? p.a : 255;
      // Each colour is scaled by alpha, e.g. red 200 with alpha 128 stores 100; with 3 samples a
      // is 255 and values pass unchanged.
      samples.push_back(static_cast<std::uint8_t>(p.r * a / 255));
      samples.push_back(static_cast<std::uint8_t>(p.g * a / 255));
      samples.push_back(static_cast<std::uint8_t>(p.b * a / 255));
      if (c.samplesPerPixel == 4) samples.push_back(a);
    }
  }
  const Bytes file =
      image_fixtures::EncodeTiff(kWidth, kHeight, c.samplesPerPixel, samples, c.rowsPerStrip, c.compression, c.bigEndian);
  ASSERT_FALSE(file.empty());
  // The first header byte gives the byte order, 'M' for big-endian and 'I' for little-endian.
  EXPECT_EQ(c.bigEndian ? 'M' : 'I', file[0]);
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(file, image.get()));
  EXPECT_EQ(kWidth, image->width);
  EXPECT_EQ(kHeight, image->height);
  // Output is 4 bytes per pixel even for 3-sample files, stored blue, green, red, alpha, with
  // alpha 255 when the file has none.
  EXPECT_EQ(kWidth * 4, image->pitch);
  EXPECT_EQ(0xFF000000u, image->colorData.alphaMask);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* s = samples.data() + (static_cast<std::size_t>(y) * kWidth + x) * c.samplesPerPixel;
      const std::uint8_t* got = image.Row(y) + x * 4;
      EXPECT_EQ(s[2], got[0]) << x << "," << y;
      EXPECT_EQ(s[1], got[1]) << x << "," << y;
      EXPECT_EQ(s[0], got[2]) << x << "," << y;
      EXPECT_EQ(c.samplesPerPixel == 4 ? s[3] : 255, got[3]) << x << "," << y;
    }
  }
}

// 13 rows in strips of 4 leave a last strip of 1; strips of 5 give 5, 5, 3, and strips of 3 give
// four of 3 and one of 1.
INSTANTIATE_TEST_SUITE_P(Layouts, TiffImages,
                         ::testing::Values(TiffCase{"rgb_one_strip", 3, kHeight, COMPRESSION_NONE, false},
                                           TiffCase{"rgb_partial_last_strip", 3, 4, COMPRESSION_NONE, false},
                                           TiffCase{"rgba_rows_of_one", 4, 1, COMPRESSION_NONE, false},
                                           TiffCase{"rgba_big_endian_lzw", 4, 5, COMPRESSION_LZW, true},
                                           TiffCase{"rgb_deflate", 3, 3, COMPRESSION_ADOBE_DEFLATE, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tiff, DamagedFilesFailCleanly) {
  const Bytes file = image_fixtures::EncodeTiff(kWidth, kHeight, 3, SmoothSamples(3), 4);
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  // The TIFF header starts with II or MM; one of each is refused.
  cases.push_back({"mixed_byte_order", Bytes{'I', 'M', 42, 0, 8, 0, 0, 0}});
  cases.push_back({"header_only", Bytes(file.begin(), file.begin() + 8)});
  cases.push_back({"cut_strips", Bytes(file.begin(), file.begin() + 40)});
  {
    // Bytes 4 to 7 hold the first directory offset; overwriting bytes 4 and 5 makes it at least
    // 0xFFF0 = 65520 in either byte order.
    Bytes bad = file;
    bad[4] = 0xF0;  // first directory far past the end
    bad[5] = 0xFF;
    cases.push_back({"directory_past_end", bad});
  }
  for (const Case& c : cases) {
    ScopedImage image;
    EXPECT_EQ(-1, LoadBytes(c.file, image.get())) << c.name;
    EXPECT_EQ(nullptr, image->pixels) << c.name;
  }
}

}  // namespace
