// The loader chain and its entry points: raw BGRA files, the order in which decoders are tried
// (a non-JPEG file starting with 0xFF reaches the later decoders), header-only loads of every
// format, loads from files through the engine's file layer, the "_a" alpha-mask companion from
// files and from memory, and small files of every format that declare more pixels than any
// image may have (refused from their header, at little memory cost) or exactly as many.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ViZav/File.h"
#include "ViZav/Image.h"
#include "image_fixtures.h"
#include "temp_dir.h"

namespace {

using image_fixtures::Bytes;
using image_fixtures::LoadBytes;
using image_fixtures::ScopedImage;

// Tests build image files in memory with the image_fixtures encoders, load them through LoadBytes
// or the ViZav entry points into ScopedImage records, and compare width, height, pitch, colorData
// and pixel bytes. OneOfEach supplies one small file per format, so header-only, file-layer and
// memory loads can be checked against each other. The FileLoads and DeclaredSizes fixtures reset
// the file access ops to nullptr in SetUp and hold a ScopedTempDir for each test, during which
// WriteFile writes files by relative name. The pixel-limit tests pair sizes just over and exactly
// at the limit, and MeasurePeakGrowth measures the memory that over-limit refusals take.
Bytes BgraPixels(int width, int height, bool wide) {
  Bytes b;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto c = image_fixtures::PatternColor(x, y);
      // Channels go out in B, G, R, A order; in wide mode each channel takes two bytes, the XORed
      // one first, so a 3x2 image is 24 bytes narrow and 48 bytes wide.
      for (std::uint8_t v : {c.b, c.g, c.r, c.a}) {
        if (wide) b.push_back(static_cast<std::uint8_t>(v ^ 0x5A));  // low byte: dropped
        b.push_back(v);
      }
    }
  }
  return b;
}

// Both layouts must load into the same 8-bit image: 3 pixels times 4 bytes gives pitch 12, and the
// 24 compared bytes are the narrow pattern, so a 16-bit file keeps only each channel's second
// byte.
TEST(RawBgra, EightAndSixteenBitChannels) {
  for (bool wide : {false, true}) {
    const Bytes file = image_fixtures::EncodeBgra(3, 2, wide ? 0x10101010u : 0x08080808u, BgraPixels(3, 2, wide));
    ScopedImage image;
    ASSERT_EQ(0, LoadBytes(file, image.get())) << wide;
    EXPECT_EQ(3, image->width);
    EXPECT_EQ(2, image->height);
    EXPECT_EQ(12, image->pitch);
    // Alpha sits in the top byte of each 32-bit pixel.
    EXPECT_EQ(0xFF000000u, image->colorData.alphaMask);
    EXPECT_EQ(0, std::memcmp(image->pixels, BgraPixels(3, 2, false).data(), 24)) << wide;
  }
}

// Each case must fail with -1 and leave pixels null: channel words that mix 8 and 16, data one
// byte short, a negative width, and 0x7FFFFFFF sides whose product far exceeds the 64 bytes
// supplied.
TEST(RawBgra, RefusesOtherWidthsAndShortData) {
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"mixed_8_and_16", image_fixtures::EncodeBgra(3, 2, 0x08081010u, BgraPixels(3, 2, true))},
      {"mixed_16_and_8", image_fixtures::EncodeBgra(3, 2, 0x10100808u, BgraPixels(3, 2, true))},
      {"short_by_one", [] {
         Bytes f = image_fixtures::EncodeBgra(3, 2, 0x08080808u, BgraPixels(3, 2, false));
         // Leaves 23 bytes of data for a 3x2 image that needs 3*2*4 = 24.
         f.pop_back();
         return f;
       }()},
      {"negative_width", image_fixtures::EncodeBgra(-3, 2, 0x08080808u, BgraPixels(3, 2, false))},
      {"absurd_size", image_fixtures::EncodeBgra(0x7FFFFFFF, 0x7FFFFFFF, 0x08080808u, Bytes(64, 1))},
  };
  for (const Case& c : cases) {
    ScopedImage image;
    EXPECT_EQ(-1, LoadBytes(c.file, image.get())) << c.name;
    EXPECT_EQ(nullptr, image->pixels) << c.name;
  }
}

// The first byte is 0xFF, so the loader must not settle on the JPEG decoder from that byte alone.
TEST(LoaderChain, NonJpegStartingWithFFReachesTheLaterDecoders) {
  // A TGA whose identification field is 255 bytes long begins with 0xFF.
  image_fixtures::TgaParams params;
  params.idLength = 255;
  params.width = 2;
  params.height = 1;
  params.pixelDepth = 24;
  Bytes file = image_fixtures::EncodeTgaHeader(params);
  for (std::uint8_t v : {1, 2, 3, 4, 5, 6}) file.push_back(v);
  ASSERT_EQ(0xFF, file[0]);
  ScopedImage image;
  ASSERT_EQ(0, LoadBytes(file, image.get()));
  EXPECT_EQ(2, image->width);
  EXPECT_EQ(3, image->colorData.bytesPerPixel);
  // The six pixel bytes at the end of the file must come through unchanged, 3 bytes per pixel.
  EXPECT_EQ(0, std::memcmp(image->pixels, file.data() + file.size() - 6, 6));
}

// The record is first filled with 0xCD, so the memcmp against a value-initialised BaseImage proves
// a failed load resets every byte, not just the pixel pointer; the inputs are empty, truncated at
// or after a signature, or unrecognised.
TEST(LoaderChain, FailedLoadsLeaveTheRecordZeroed) {
  const Bytes inputs[] = {Bytes{}, Bytes{0xFF}, Bytes{'B', 'M'}, Bytes{0x89, 'P', 'N', 'G'}, Bytes{'D', 'D', 'S', ' '},
                          Bytes{'I', 'I', 42, 0}, Bytes{'B', 'G', 'R', 'A'}, Bytes(100, 0), Bytes(100, 0xFF)};
  for (const Bytes& input : inputs) {
    ViZav::BaseImage image;
    std::memset(&image, 0xCD, sizeof(image));
    EXPECT_EQ(-1, ViZav::LoadBaseImage(nullptr, input.data(), input.size(), &image)) << input.size();
    ViZav::BaseImage zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &image, sizeof(image)));
  }
}

// One small file of every format.
std::vector<std::pair<const char*, Bytes>> OneOfEach() {
  std::vector<std::pair<const char*, Bytes>> files;
  image_fixtures::BmpParams bmp;
  bmp.width = 2;
  bmp.height = 2;
  files.push_back({"bmp", image_fixtures::EncodeBmp(bmp, Bytes(16, 7))});
  Bytes grey(6);
  // One grey channel at 3x2 needs 6 samples; 90 is the quality.
  files.push_back({"jpeg", image_fixtures::EncodeJpeg(3, 2, 1, JCS_GRAYSCALE, grey, 90)});
  image_fixtures::PngParams png;
  png.width = 3;
  png.height = 2;
  png.rows = Bytes(18, 9);
  files.push_back({"png", image_fixtures::EncodePng(png)});
  image_fixtures::TgaParams tga;
  tga.width = 3;
  tga.height = 2;
  Bytes tgaFile = image_fixtures::EncodeTgaHeader(tga);
  // Appends 18 bytes of value 3 after the header: 3x2 pixels at 3 bytes each.
  tgaFile.resize(tgaFile.size() + 18, 3);
  files.push_back({"tga", tgaFile});
  image_fixtures::DdsParams dds;
  dds.width = 3;
  dds.height = 2;
  dds.pixelFlags = 4;
  dds.fourCC = image_fixtures::FourCC("DXT1");
  // One DXT1 block of 8 bytes covers a 4x4 area, which is enough for 3x2.
  files.push_back({"dds", image_fixtures::EncodeDds(dds, Bytes(8, 0))});
  files.push_back({"tiff", image_fixtures::EncodeTiff(3, 2, 3, Bytes(18, 4), 2)});
  // 24 bytes is 3*2 pixels at 4 channels.
  files.push_back({"bgra", image_fixtures::EncodeBgra(3, 2, 0x08080808u, Bytes(24, 5))});
  return files;
}

// A header-only load, last argument 1, must match a full load in width, height and every colorData
// byte while leaving pixels null and pitch 0.
TEST(LoaderChain, HeaderOnlyFillsSizeAndFormatWithoutPixels) {
  for (const auto& [name, file] : OneOfEach()) {
    ScopedImage full;
    ASSERT_EQ(0, LoadBytes(file, full.get())) << name;
    ScopedImage header;
    ASSERT_EQ(0, LoadBytes(file, header.get(), 1)) << name;
    EXPECT_EQ(full->width, header->width) << name;
    EXPECT_EQ(full->height, header->height) << name;
    EXPECT_EQ(0, std::memcmp(&full->colorData, &header->colorData, sizeof(ViZav::ColorData))) << name;
    EXPECT_EQ(nullptr, header->pixels) << name;
    EXPECT_EQ(0, header->pitch) << name;
  }
}

// The suffix goes before the last dot only when that dot lies in the final path component, for
// both separators; otherwise it goes at the end. Capacity counts the terminator: Parts_a.png is 11
// characters, so 11 fails and 12 succeeds.
TEST(AlphaMaskFileName, InsertsBeforeTheExtension) {
  struct Case {
    const char16_t* name;
    const char16_t* mask;
  };
  const Case cases[] = {
      {u"Parts.png", u"Parts_a.png"},
      {u"Mask", u"Mask_a"},
      {u"Data\\Texture\\Logo.dds", u"Data\\Texture\\Logo_a.dds"},
      {u"a.b.c", u"a.b_a.c"},
      {u"Set.v2\\Parts", u"Set.v2\\Parts_a"},
      {u"Set.v2/Parts", u"Set.v2/Parts_a"},
      {u".png", u"_a.png"},
  };
  for (const Case& c : cases) {
    char16_t buffer[64];
    ASSERT_EQ(0, ViZav::MakeAlphaMaskFileName(c.name, buffer, 64));
    EXPECT_EQ(std::u16string(c.mask), std::u16string(buffer));
  }
  char16_t exact[12];
  EXPECT_EQ(-1, ViZav::MakeAlphaMaskFileName(u"Parts.png", exact, 11));
  EXPECT_EQ(0, ViZav::MakeAlphaMaskFileName(u"Parts.png", exact, 12));
  EXPECT_EQ(std::u16string(u"Parts_a.png"), std::u16string(exact));
}

// The stream is closed when out goes out of scope, so the data is flushed before any loader opens
// the file.
void WriteFile(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every byte of the 2x2 image equals value, so byte 0 of row 0 and byte 7, the last of the 8-byte
// row 1, both read value.
Bytes SolidBgra(std::uint8_t value) {
  return image_fixtures::EncodeBgra(2, 2, 0x08080808u, Bytes(16, value));
}

class FileLoads : public ::testing::Test {
 protected:
  // Resets the file access ops to nullptr so that ops set by an earlier test do not carry over.
  void SetUp() override { ViZav::SetFileAccessOps(nullptr); }
  kumipaz_test::ScopedTempDir dir_;
};

TEST_F(FileLoads, LoadsThroughTheFileLayer) {
  const auto files = OneOfEach();
  for (const auto& [name, bytes] : files) {
    const std::string fileName = std::string("picture.") + name;
    WriteFile(fileName, bytes);
    // Widens the ASCII name char by char into the char16_t path that the file entry point takes.
    const std::u16string path(fileName.begin(), fileName.end());
    ScopedImage fromFile;
    // The file load must agree with the memory load of the same bytes in width, pitch and
    // colorData.
    ASSERT_EQ(0, ViZav::LoadBaseImage(nullptr, path.c_str(), fromFile.get())) << name;
    ScopedImage fromMemory;
    ASSERT_EQ(0, LoadBytes(bytes, fromMemory.get())) << name;
    EXPECT_EQ(fromMemory->width, fromFile->width) << name;
    EXPECT_EQ(fromMemory->pitch, fromFile->pitch) << name;
    EXPECT_EQ(0, std::memcmp(&fromMemory->colorData, &fromFile->colorData, sizeof(ViZav::ColorData))) << name;
  }
  ScopedImage missing;
  // A file that does not exist fails with -1.
  EXPECT_EQ(-1, ViZav::LoadBaseImage(nullptr, u"absent.png", missing.get()));
}

// Result 0 means both images loaded; 1 means the main image loaded but its companion was absent or
// undecodable, leaving mask pixels null; -1 means the main image failed. Every file is raw BGRA
// whatever its extension, so decoding depends on contents, not names.
TEST_F(FileLoads, AlphaMaskCompanions) {
  WriteFile("Parts.png", SolidBgra(10));
  WriteFile("Parts_a.png", SolidBgra(200));
  WriteFile("Mask", SolidBgra(11));
  WriteFile("Mask_a", SolidBgra(201));
  WriteFile("Lonely.bmp", SolidBgra(12));
  WriteFile("Broken.tga", SolidBgra(13));
  WriteFile("Broken_a.tga", Bytes{1, 2, 3});
  struct Case {
    const char16_t* name;
    int result;
    int mainValue;
    int maskValue;
  };
  const Case cases[] = {
      {u"Parts.png", 0, 10, 200},
      {u"Mask", 0, 11, 201},
      {u"Lonely.bmp", 1, 12, -1},
      {u"Broken.tga", 1, 13, -1},
      {u"Absent.png", -1, -1, -1},
  };
  for (const Case& c : cases) {
    ScopedImage image;
    ScopedImage mask;
    ASSERT_EQ(c.result, ViZav::LoadBaseImageWithAlphaMask(nullptr, c.name, image.get(), mask.get()));
    if (c.mainValue >= 0) {
      EXPECT_EQ(c.mainValue, image.Row(0)[0]);
    }
    if (c.maskValue >= 0) {
      EXPECT_EQ(c.maskValue, mask.Row(1)[7]);
    } else {
      EXPECT_EQ(nullptr, mask->pixels);
    }
  }
}

// From memory the results match the file case: a null mask block with size 0, or one that does not
// decode, gives 1 with empty alpha, while a main block that does not decode gives -1 even beside a
// valid mask.
TEST(MemoryLoads, AlphaMaskFromASecondBlock) {
  const Bytes main = SolidBgra(30);
  const Bytes mask = SolidBgra(40);
  const Bytes junk{9, 9, 9};
  struct Case {
    const Bytes* main;
    const Bytes* mask;
    int result;
  };
  const Case cases[] = {{&main, &mask, 0}, {&main, nullptr, 1}, {&main, &junk, 1}, {&junk, &mask, -1}};
  for (const Case& c : cases) {
    ScopedImage image;
    ScopedImage alpha;
    EXPECT_EQ(c.result, ViZav::LoadBaseImageWithAlphaMask(nullptr, c.main->data(), c.main->size(),
                                                          c.mask ? c.mask->data() : nullptr, c.mask ? c.mask->size() : 0,
                                                          image.get(), alpha.get()));
    if (c.result == 0) {
      // The alpha record holds the mask's bytes, 40, not the main image's 30.
      EXPECT_EQ(40, alpha.Row(0)[0]);
    }
    if (c.result == 1) {
      EXPECT_EQ(nullptr, alpha->pixels);
    }
  }
}

// --- Declared sizes against the pixel limit ---------------------------------------------------

struct Size {
  int width, height;
};
// Over kMaxImagePixels: both sides at the largest texture side, one of them, and one pixel row
// more than the square limit.
constexpr Size kOverTheLimit[] = {{16384, 16384}, {16384, 8192}, {8192, 8193}};
// 64 << 20 bytes is 64 MiB, far below the 1 GiB that 16384x16384 pixels would take at 4 bytes
// each.
constexpr std::int64_t kPeakAllowance = 64ll << 20;

// Labels failures with format and size, for example "png 16384x8192".
std::string SizeName(const char* format, Size size) {
  return std::string(format) + " " + std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The limit is on width*height: 8192*8192 = 67,108,864 passes, as do 16384x4096 and 65536x1024
// with the same product, while 8192x8193 and 16384x4097 exceed it by one row. Zero and negative
// sides fail, as do sides of 2^40 and a 2^32 square whose product would overflow 64 bits.
TEST(PixelLimit, CheckImageSizeCountsPixelsNotSides) {
  struct Case {
    std::int64_t width, height;
    int result;
  };
  const Case cases[] = {
      {1, 1, 0},          {8192, 8192, 0},     {16384, 4096, 0},  {4096, 16384, 0},
      {65536, 1024, 0},   {8192, 8193, -1},    {16384, 4097, -1}, {16384, 16384, -1},
      {0, 5, -1},         {5, 0, -1},          {-1, 5, -1},       {5, -1, -1},
      {1ll << 40, 1, -1}, {1, 1ll << 40, -1},  {1ll << 32, 1ll << 32, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, ViZav::CheckImageSize(c.width, c.height)) << c.width << "x" << c.height;
  }
}

class DeclaredSizes : public ::testing::Test {
 protected:
  void SetUp() override { ViZav::SetFileAccessOps(nullptr); }
  kumipaz_test::ScopedTempDir dir_;
};

// Every declared format at each over-limit size must fail in both full and header-only loads with
// width 0 and pixels null, and the same bytes must fail when loaded from a file.
TEST_F(DeclaredSizes, OverTheLimitAreRefusedFromMemoryAndFromFiles) {
  for (const image_fixtures::DeclaredFile& format : image_fixtures::kDeclaredFiles) {
    for (const Size size : kOverTheLimit) {
      const std::string name = SizeName(format.name, size);
      const Bytes bytes = format.make(size.width, size.height);
      for (int headerOnly : {0, 1}) {
        ScopedImage image;
        EXPECT_EQ(-1, LoadBytes(bytes, image.get(), headerOnly)) << name << " header only " << headerOnly;
        EXPECT_EQ(nullptr, image->pixels) << name;
        EXPECT_EQ(0, image->width) << name;
      }
      WriteFile("declared.bin", bytes);
      ScopedImage fromFile;
      EXPECT_EQ(-1, ViZav::LoadBaseImage(nullptr, u"declared.bin", fromFile.get())) << name;
      EXPECT_EQ(nullptr, fromFile->pixels) << name;
    }
  }
}

// The refusal costs no more than reading the header: neither the engine's allocator nor the
// process (the libraries' own allocations included) grows by anything near the declared size.
TEST_F(DeclaredSizes, OverTheLimitCostLittleMemoryToRefuse) {
  for (const image_fixtures::DeclaredFile& format : image_fixtures::kDeclaredFiles) {
    // Only the two largest sizes are measured, where a buffer of the declared size would be 1 GiB
    // and 512 MiB at 4 bytes per pixel.
    for (const Size size : {kOverTheLimit[0], kOverTheLimit[1]}) {
      const std::string name = SizeName(format.name, size);
      const Bytes bytes = format.make(size.width, size.height);
      WriteFile("declared.bin", bytes);
      // MeasurePeakGrowth reports whether the load finished, its return value, and the peak growth
      // of the engine allocator and of the resident set.
      const image_fixtures::PeakGrowth fromMemory = image_fixtures::MeasurePeakGrowth([&bytes] {
        ScopedImage image;
        return LoadBytes(bytes, image.get());
      });
      const image_fixtures::PeakGrowth fromFile = image_fixtures::MeasurePeakGrowth([] {
        ScopedImage image;
        return ViZav::LoadBaseImage(nullptr, u"declared.bin", image.get());
      });
      for (const auto& [how, growth] : {std::pair{"memory", fromMemory}, std::pair{"file", fromFile}}) {
        // Without a report the other fields carry no result, so the rest of the test is skipped.
        ASSERT_TRUE(growth.finished) << name << " from " << how << ": the measuring child did not report";
        EXPECT_EQ(-1, growth.result) << name << " from " << how;
        EXPECT_LT(growth.tracked, kPeakAllowance) << name << " from " << how << ": engine allocator peak";
        EXPECT_LT(growth.resident, kPeakAllowance) << name << " from " << how << ": resident set peak";
      }
    }
  }
}

// Exactly at the limit (long strips at the largest texture side included) the size check lets
// the header through; the data of these files is too short for a full load, which may fail.
TEST(DeclaredSizesAtTheLimit, PassTheSizeCheck) {
  for (const image_fixtures::DeclaredFile& format : image_fixtures::kDeclaredFiles) {
    // rfind from position 0 is true only for names that start with "tga".
    const bool tga = std::string(format.name).rfind("tga", 0) == 0;
    // TGA's own limit is 8192 a side.
    const Size sizes[] = {tga ? Size{8192, 8192} : Size{16384, 4096}, {8192, 8192}};
    for (const Size size : sizes) {
      const std::string name = SizeName(format.name, size);
      ScopedImage image;
      // The header-only load must report the declared sides unchanged.
      ASSERT_EQ(0, LoadBytes(format.make(size.width, size.height), image.get(), 1)) << name;
      EXPECT_EQ(size.width, image->width) << name;
      EXPECT_EQ(size.height, image->height) << name;
    }
  }
}

}  // namespace
