// TGA decoding through the loader chain: true-colour and colour-mapped images of 16, 24 and 32
// bits, plain and run-length coded, all four row orders, the footer that ends the data early,
// truncated run-length data and the header checks that refuse other files.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ViZav/Image.h"
#include "image_fixtures.h"

namespace {

using image_fixtures::Bytes;
using image_fixtures::EncodeTgaHeader;
using image_fixtures::LoadBytes;
using image_fixtures::PixelOf;
using image_fixtures::ScopedImage;
using image_fixtures::TgaParams;

constexpr int kWidth = 6;
constexpr int kHeight = 4;

// Colour of (x, y): pairs of equal pixels so run-length packets repeat.
image_fixtures::Rgba ColorAt(int x, int y) { return image_fixtures::PatternColor(x / 2, y); }

// Palette index of (x, y) in the colour-mapped tests.
int IndexAt(int x, int y) { return 2 + (x / 2 + y) % 5; }

// The file bytes of one pixel in a `bits`-deep true-colour image.
Bytes PixelBytes(const image_fixtures::Rgba& c, int bits) {
  if (bits == 16) {
    Bytes b;
    image_fixtures::Put16(b, 0x8000u | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
    return b;
  }
  Bytes b{c.b, c.g, c.r};
  if (bits == 32) b.push_back(c.a);
  return b;
}

// Run-length codes a sequence of file pixels (each `size` bytes).
Bytes RunLengthCode(const std::vector<Bytes>& pixels) {
  Bytes out;
  std::size_t i = 0;
  while (i < pixels.size()) {
    std::size_t run = 1;
    while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
    if (run > 1) {
      out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), pixels[i].begin(), pixels[i].end());
      i += run;
      continue;
    }
    std::size_t raw = 1;
    while (i + raw < pixels.size() && raw < 128 &&
           !(i + raw + 1 < pixels.size() && pixels[i + raw] == pixels[i + raw + 1])) {
      ++raw;
    }
    out.push_back(static_cast<std::uint8_t>(raw - 1));
    for (std::size_t k = 0; k < raw; ++k) out.insert(out.end(), pixels[i + k].begin(), pixels[i + k].end());
    i += raw;
  }
  return out;
}

struct TgaCase {
  const char* name;
  int imageType;
  int bits;
  int descriptor;
  bool footer;
  int idLength;
};

// The expected colour of (x, y) after decoding, by way of the format's precision.
image_fixtures::Rgba Expected(int x, int y, int bits, bool mapped) {
  image_fixtures::Rgba c = mapped ? image_fixtures::PatternColor(IndexAt(x, y), 9) : ColorAt(x, y);
  if (bits == 16) {
    c.r = static_cast<std::uint8_t>((c.r >> 3) * 255 / 31);
    c.g = static_cast<std::uint8_t>((c.g >> 3) * 255 / 31);
    c.b = static_cast<std::uint8_t>((c.b >> 3) * 255 / 31);
  }
  return c;
}

Bytes MakeTga(const TgaCase& c, std::size_t* dataStart = nullptr) {
  const bool mapped = c.imageType == 1 || c.imageType == 9;
  TgaParams params;
  params.idLength = c.idLength;
  params.imageType = c.imageType;
  params.width = kWidth;
  params.height = kHeight;
  params.descriptor = c.descriptor;
  if (mapped) {
    params.mapType = 1;
    params.mapFirst = 2;
    params.mapLength = 5;
    params.mapEntryBits = c.bits;
    params.pixelDepth = 8;
  } else {
    params.pixelDepth = c.bits;
  }
  Bytes file = EncodeTgaHeader(params);
  if (mapped) {
    for (int i = 0; i < 5; ++i) {
      const Bytes entry = PixelBytes(image_fixtures::PatternColor(2 + i, 9), c.bits);
      file.insert(file.end(), entry.begin(), entry.end());
    }
  }
  if (dataStart) *dataStart = file.size();
  // Pixels in file order: bit 5 clear stores the bottom row first, bit 4 set right to left.
  std::vector<Bytes> pixels;
  for (int row = 0; row < kHeight; ++row) {
    const int y = (c.descriptor & 0x20) ? row : kHeight - 1 - row;
    for (int column = 0; column < kWidth; ++column) {
      const int x = (c.descriptor & 0x10) ? kWidth - 1 - column : column;
      pixels.push_back(mapped ? Bytes{static_cast<std::uint8_t>(IndexAt(x, y))} : PixelBytes(ColorAt(x, y), c.bits));
    }
  }
  if (c.imageType >= 9) {
    const Bytes coded = RunLengthCode(pixels);
    file.insert(file.end(), coded.begin(), coded.end());
  } else {
    for (const Bytes& p : pixels) file.insert(file.end(), p.begin(), p.end());
  }
  if (c.footer) image_fixtures::AppendTgaFooter(file);
  return file;
}

class TgaImages : public ::testing::TestWithParam<TgaCase> {};

TEST_P(TgaImages, DecodeLeftToRightTopRowFirst) {
  const TgaCase& c = GetParam();
  const bool mapped = c.imageType == 1 || c.imageType == 9;
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(MakeTga(c), image.get()));
  EXPECT_EQ(kWidth, image->width);
  EXPECT_EQ(kHeight, image->height);
  EXPECT_EQ(kWidth * c.bits / 8, image->pitch);
  EXPECT_EQ(c.bits / 8, image->colorData.bytesPerPixel);
  if (c.bits == 16) {
    EXPECT_EQ(0x8000u, image->colorData.spareMask);
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto want = Expected(x, y, c.bits, mapped);
      const auto got = PixelOf(image.get(), x, y);
      EXPECT_EQ(want.r, got.r) << x << "," << y;
      EXPECT_EQ(want.g, got.g) << x << "," << y;
      EXPECT_EQ(want.b, got.b) << x << "," << y;
      if (c.bits == 32) {
        EXPECT_EQ(want.a, got.a) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, TgaImages,
    ::testing::Values(TgaCase{"truecolor24_bottom_up", 2, 24, 0x00, false, 0},
                      TgaCase{"truecolor24_top_down", 2, 24, 0x20, false, 0},
                      TgaCase{"truecolor32_right_to_left_bottom_up", 2, 32, 0x18, false, 3},
                      TgaCase{"truecolor32_right_to_left_top_down", 2, 32, 0x38, true, 0},
                      TgaCase{"truecolor16", 2, 16, 0x20, false, 0},
                      TgaCase{"rle24_with_footer", 10, 24, 0x00, true, 0},
                      TgaCase{"rle32", 10, 32, 0x28, false, 7},
                      TgaCase{"rle16", 10, 16, 0x20, true, 0},
                      TgaCase{"mapped24", 1, 24, 0x20, false, 0},
                      TgaCase{"mapped16_bottom_up", 1, 16, 0x00, false, 0},
                      TgaCase{"rle_mapped32", 9, 32, 0x20, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tga, TruncatedRunLengthDataKeepsWhatWasDecoded) {
  const TgaCase c{"rle", 10, 24, 0x20, false, 0};
  std::size_t dataStart = 0;
  const Bytes whole = MakeTga(c, &dataStart);
  // Cut inside the packets: every prefix decodes without reading past the data.
  for (std::size_t keep = dataStart; keep < whole.size(); keep += 3) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
    ScopedImage image;
    ASSERT_EQ(0, LoadBytes(cut, image.get())) << keep;
    ScopedImage full;
    ASSERT_EQ(0, LoadBytes(whole, full.get()));
    // Decoded pixels form a prefix of the full image; the rest is zero.
    bool inPrefix = true;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::uint8_t* got = image.Row(y) + x * 3;
        const std::uint8_t* want = full.Row(y) + x * 3;
        const bool same = got[0] == want[0] && got[1] == want[1] && got[2] == want[2];
        const bool zero = got[0] == 0 && got[1] == 0 && got[2] == 0;
        if (!same) inPrefix = false;
        if (!inPrefix) {
          EXPECT_TRUE(zero) << keep << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Tga, HeaderChecksRefuseOtherFiles) {
  const TgaCase base{"base", 2, 24, 0x20, false, 0};
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"type_0", 2, 0},          {"type_3_grey", 2, 3},       {"type_4", 2, 4},     {"type_11", 2, 11},
      {"type_12", 2, 12},        {"x_origin", 8, 1},          {"y_origin", 11, 1},  {"bits_15", 16, 15},
      {"bits_8_truecolor", 16, 8}, {"map_type_2", 1, 2},      {"width_zero", 12, 0},
  };
  for (const Case& c : cases) {
    Bytes file = MakeTga(base);
    file[c.offset] = c.value;
    if (c.offset == 12) file[13] = 0;
    ScopedImage image;
    EXPECT_EQ(-1, LoadBytes(file, image.get())) << c.name;
  }
  Bytes wide = MakeTga(base);
  wide[12] = 0x01;  // 8193
  wide[13] = 0x20;
  ScopedImage image;
  EXPECT_EQ(-1, LoadBytes(wide, image.get()));
  Bytes cut = MakeTga(base);
  cut.pop_back();  // uncompressed data one byte short
  EXPECT_EQ(-1, LoadBytes(cut, image.get()));
}

TEST(Tga, FooterMarksTheEndOfTheData) {
  // A true-colour file whose last pixel bytes would come from the footer is refused.
  TgaCase c{"footer", 2, 24, 0x20, true, 0};
  Bytes file = MakeTga(c);
  file.erase(file.end() - 26 - 3, file.end() - 26);  // drop the last pixel, keep the footer
  ScopedImage image;
  EXPECT_EQ(-1, LoadBytes(file, image.get()));
}

}  // namespace
