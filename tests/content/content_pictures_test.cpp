// Tests of the built pictures, decoded by the engine's own image loaders: the list file's
// encoding, line ends and names (read back with the engine's text scan as the game reads it),
// the parts pictures (768 x 64, an empty tile 0, animals told apart by silhouette, sweep forms
// that differ from their animals, a solid fixed block, a warm halo that is clear at its edges),
// the textures' sizes, and the frames, which must leave the well, the score and level texts, the
// next pair and its flight path into the well visible in every mode. Depends on the engine
// (ViZav/File.h, ViZav/Image.h) and the content build (KUMIPAZ_GAME_DIR).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ViZav/File.h"
#include "ViZav/Image.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGame = KUMIPAZ_GAME_DIR;

std::vector<unsigned char> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An engine-decoded picture as straight RGBA bytes.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
  int Alpha(int x, int y) const { return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3]; }
  const unsigned char* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

Decoded DecodeWithEngine(const fs::path& file) {
  const std::vector<unsigned char> bytes = ReadAll(file);
  Decoded out;
  if (bytes.empty()) {
    ADD_FAILURE() << file << " is missing or empty";
    return out;
  }
  ViZav::ImageLoadOptions options;
  ViZav::InitImageLoadOptions(&options);
  ViZav::BaseImage image{};
  if (ViZav::LoadBaseImage(&options, bytes.data(), bytes.size(), &image) != 0) {
    ADD_FAILURE() << "the engine cannot decode " << file;
    return out;
  }
  if (image.colorData.format != 0) {
    EXPECT_EQ(ViZav::DecompressBaseImage(&image, 1), 0);
  }
  // One converting copy into 32-bit ARGB (pixels 0xAARRGGBB, little-endian).
  ViZav::BaseImage argb{};
  EXPECT_EQ(ViZav::AllocArgb8BaseImage(image.width, image.height, &argb), 0);
  EXPECT_EQ(ViZav::CopyBaseImage(0, 0, &image, &argb), 0);
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    const auto* row = static_cast<const unsigned char*>(argb.pixels) + static_cast<std::size_t>(y) * argb.pitch;
    for (int x = 0; x < image.width; ++x) {
      unsigned char* p = &out.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      p[0] = row[x * 4 + 2];
      p[1] = row[x * 4 + 1];
      p[2] = row[x * 4];
      p[3] = row[x * 4 + 3];
    }
  }
  ViZav::FreeBaseImage(&argb);
  ViZav::FreeBaseImage(&image);
  return out;
}

struct ListedSet {
  std::u16string folder;
  std::u16string name;
};

// The list file as the game reads it: the engine's "File" handles and its "%s,%s" scan.
std::vector<ListedSet> ReadListWithEngine() {
  const std::u16string path = (kGame / "Animal" / "list.txt").u16string();
  const ViZav::Handle file = ViZav::FileOpenRead(path.c_str(), 0);
  EXPECT_GT(file, 0);
  std::vector<ListedSet> sets;
  if (file <= 0) return sets;
  for (int i = 0; i < 3; ++i) {
    char16_t folder[256] = {}, name[256] = {};
    if (ViZav::FileScanFormat(file, u"%s,%s", folder, name) < 1) break;
    sets.push_back({folder, name});
  }
  ViZav::FileClose(file);
  return sets;
}

TEST(ContentList, IsUtf16WithItsMarkAndCrLfAfterEveryLine) {
  const std::vector<unsigned char> bytes = ReadAll(kGame / "Animal" / "list.txt");
  ASSERT_GE(bytes.size(), 4u);
  ASSERT_EQ(bytes.size() % 2, 0u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  std::vector<char16_t> units;
  for (std::size_t i = 2; i < bytes.size(); i += 2) units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  ASSERT_GE(units.size(), 2u);
  EXPECT_EQ(units[units.size() - 2], u'\r');
  EXPECT_EQ(units.back(), u'\n');
  int lineEnds = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    EXPECT_NE(units[i], u' ') << "names hold no spaces";
    if (units[i] == u'\r') {
      ASSERT_LT(i + 1, units.size());
      EXPECT_EQ(units[i + 1], u'\n') << "a CR without its LF at unit " << i;
      ++lineEnds;
    } else if (units[i] == u'\n') {
      EXPECT_TRUE(i > 0 && units[i - 1] == u'\r') << "an LF without its CR at unit " << i;
    }
  }
  EXPECT_EQ(lineEnds, 6) << "three sets of two lines";
}

TEST(ContentList, ReadsBackAsThreeSetsWhoseFoldersHoldTheirParts) {
  const std::vector<ListedSet> sets = ReadListWithEngine();
  ASSERT_EQ(sets.size(), 3u);
  for (const ListedSet& set : sets) {
    EXPECT_FALSE(set.folder.empty());
    EXPECT_FALSE(set.name.empty());
    // Display names are Japanese.
    EXPECT_TRUE(std::any_of(set.name.begin(), set.name.end(), [](char16_t c) { return c >= 0x3040; }));
    EXPECT_TRUE(fs::is_regular_file(kGame / "Animal" / fs::path(set.folder) / "Parts.png"));
  }
  EXPECT_NE(sets[0].folder, sets[1].folder);
  EXPECT_NE(sets[1].folder, sets[2].folder);
}

// The opaque pixels (alpha over half) of one tile.
std::vector<bool> Mask(const Decoded& parts, int tile) {
  std::vector<bool> mask(64 * 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) mask[static_cast<std::size_t>(y) * 64 + x] = parts.Alpha(tile * 64 + x, y) > 128;
  }
  return mask;
}

double Coverage(const std::vector<bool>& mask) {
  return static_cast<double>(std::count(mask.begin(), mask.end(), true)) / static_cast<double>(mask.size());
}

// Intersection over union of two masks: 1 for the same silhouette.
double Overlap(const std::vector<bool>& a, const std::vector<bool>& b) {
  int both = 0, either = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    both += a[i] && b[i];
    either += a[i] || b[i];
  }
  return either == 0 ? 1.0 : static_cast<double>(both) / either;
}

class PartsPicture : public ::testing::TestWithParam<std::string> {};

TEST_P(PartsPicture, HasTwelveTilesOfTheGameSize) {
  const Decoded parts = DecodeWithEngine(kGame / "Animal" / GetParam() / "Parts.png");
  ASSERT_EQ(parts.width, 768);
  ASSERT_EQ(parts.height, 64);
  EXPECT_EQ(Coverage(Mask(parts, 0)), 0.0) << "tile 0 is empty";
  for (int tile = 1; tile <= 10; ++tile) {
    EXPECT_GT(Coverage(Mask(parts, tile)), 0.30) << "tile " << tile << " is mostly empty";
  }
  EXPECT_GT(Coverage(Mask(parts, 9)), 0.85) << "the fixed block is a solid block";
}

TEST_P(PartsPicture, AnimalsDifferInSilhouetteAndSweepFormsCarryAMark) {
  const Decoded parts = DecodeWithEngine(kGame / "Animal" / GetParam() / "Parts.png");
  ASSERT_EQ(parts.width, 768);
  for (int a = 1; a <= 4; ++a) {
    for (int b = a + 1; b <= 4; ++b) {
      EXPECT_LT(Overlap(Mask(parts, a), Mask(parts, b)), 0.90) << "animals " << a << " and " << b;
    }
    EXPECT_LT(Overlap(Mask(parts, a), Mask(parts, a + 4)), 0.90) << "sweep form of animal " << a;
    EXPECT_LT(Overlap(Mask(parts, a), Mask(parts, 10)), 0.90) << "bonus and animal " << a;
  }
}

TEST_P(PartsPicture, HaloIsAWarmGlowClearAtItsEdges) {
  const Decoded parts = DecodeWithEngine(kGame / "Animal" / GetParam() / "Parts.png");
  ASSERT_EQ(parts.width, 768);
  const int x0 = 11 * 64;
  int maxAlpha = 0;
  for (int i = 0; i < 64; ++i) {
    // Enlarged three times over the well, a visible edge would draw a square.
    EXPECT_EQ(parts.Alpha(x0 + i, 0), 0);
    EXPECT_EQ(parts.Alpha(x0 + i, 63), 0);
    EXPECT_EQ(parts.Alpha(x0, i), 0);
    EXPECT_EQ(parts.Alpha(x0 + 63, i), 0);
  }
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const unsigned char* p = parts.At(x0 + x, y);
      if (p[3] < 16) continue;
      maxAlpha = std::max(maxAlpha, static_cast<int>(p[3]));
      EXPECT_TRUE(p[0] >= p[1] && p[1] >= p[2]) << "warm (red >= green >= blue) at " << x << "," << y;
    }
  }
  EXPECT_GT(maxAlpha, 64) << "the halo tints visibly";
  EXPECT_LT(parts.Alpha(x0 + 32, 32), maxAlpha) << "the bonus animal under the centre keeps its colours";
}

INSTANTIATE_TEST_SUITE_P(EverySet, PartsPicture, ::testing::Values("Land", "Sea", "Farm"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

struct TextureCase {
  const char* file;
  int width;
  int height;
  bool opaque;
};

class Texture : public ::testing::TestWithParam<TextureCase> {};

TEST_P(Texture, DecodesWithTheSizeTheGameCutsFrom) {
  const TextureCase& c = GetParam();
  const Decoded picture = DecodeWithEngine(kGame / "Data" / "Texture" / c.file);
  ASSERT_EQ(picture.width, c.width);
  ASSERT_EQ(picture.height, c.height);
  int transparent = 0;
  for (std::size_t i = 3; i < picture.rgba.size(); i += 4) transparent += picture.rgba[i] == 0;
  if (c.opaque) EXPECT_EQ(transparent, 0);
  else EXPECT_GT(transparent, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryTexture, Texture,
    ::testing::Values(TextureCase{"TitleLogo.dds", 960, 360, false},
                      TextureCase{"TitleBackGround.dds", 1280, 720, true},
                      TextureCase{"Frame1.dds", 1280, 720, false}, TextureCase{"Frame2.dds", 1280, 720, false},
                      TextureCase{"Frame3.dds", 1280, 720, false}, TextureCase{"Tobelin.dds", 240, 80, false},
                      TextureCase{"Wait.dds", 200, 120, false}),
    [](const ::testing::TestParamInfo<TextureCase>& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

TEST(RunnerSheet, EachOfTheSixCellsHoldsAPicture) {
  const Decoded runner = DecodeWithEngine(kGame / "Data" / "Texture" / "Tobelin.dds");
  ASSERT_EQ(runner.width, 240);
  std::vector<std::vector<bool>> cells;
  for (int cell = 0; cell < 6; ++cell) {
    std::vector<bool> mask(40 * 80);
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 40; ++x) mask[static_cast<std::size_t>(y) * 40 + x] = runner.Alpha(cell * 40 + x, y) > 128;
    }
    EXPECT_GT(Coverage(mask), 0.12) << "cell " << cell;
    cells.push_back(mask);
  }
  // An animation: neighbouring pictures differ.
  for (int cell = 0; cell < 6; ++cell) EXPECT_LT(Overlap(cells[cell], cells[(cell + 1) % 6]), 0.99) << cell;
}

struct Box {
  int left, top, right, bottom;  // right and bottom exclusive
};

// Where the play screen draws what the frame must not cover. Texts are the medium font (36
// pixels, 3-pixel edge): boxes are one full-width character per kana and 0.6 em per digit,
// plus the edge all round.
const Box kVisible[] = {
    {32, 40, 672, 680},     // the well
    {873, 45, 1059, 99},    // "ハイスコア"
    {747, 93, 1102, 147},   // the high score, 16 digits
    {909, 185, 1023, 239},  // "スコア"
    {747, 233, 1102, 287},  // the score
    {723, 347, 873, 401},   // "ネクスト"
    {997, 347, 1111, 401},  // "レベル"
    {997, 397, 1183, 451},  // the longest mode name, "むずかしい"
};

struct FrameCase {
  const char* file;
  float kx, ky;  // the next pair's slide factors of the mode
};

class Frame : public ::testing::TestWithParam<FrameCase> {};

void ExpectClear(const Decoded& frame, const Box& box, const std::string& what) {
  int covered = 0;
  int firstX = -1, firstY = -1;
  for (int y = std::max(0, box.top); y < std::min(frame.height, box.bottom); ++y) {
    for (int x = std::max(0, box.left); x < std::min(frame.width, box.right); ++x) {
      if (frame.Alpha(x, y) != 0) {
        if (covered++ == 0) {
          firstX = x;
          firstY = y;
        }
      }
    }
  }
  EXPECT_EQ(covered, 0) << what << ": " << covered << " covered pixels, the first at " << firstX << "," << firstY;
}

TEST_P(Frame, LeavesTheWellTheTextsAndTheNextPairVisible) {
  const FrameCase& c = GetParam();
  const Decoded frame = DecodeWithEngine(kGame / "Data" / "Texture" / c.file);
  ASSERT_EQ(frame.width, 1280);
  ASSERT_EQ(frame.height, 720);
  for (const Box& box : kVisible) {
    ExpectClear(frame, box, "box " + std::to_string(box.left) + "," + std::to_string(box.top));
  }
  // The next pair slides from its home to the spawn cells as the game moves it, one step per
  // frame, drawn at the truncated position.
  float x[2] = {758, 822}, y[2] = {400, 400};
  const float tx[2] = {288, 352};
  for (int step = 0; step <= 90; ++step) {
    for (int b = 0; b < 2; ++b) {
      const int px = static_cast<int>(x[b]), py = static_cast<int>(y[b]);
      ExpectClear(frame, {px, py, px + 64, py + 64},
                  "block " + std::to_string(b) + " at step " + std::to_string(step));
      x[b] += (tx[b] - x[b]) * c.kx;
      y[b] += (0 - y[b]) * c.ky;
    }
    if (HasFailure()) break;
  }
  // And it is a frame: most of the rest is covered.
  int opaque = 0;
  for (std::size_t i = 3; i < frame.rgba.size(); i += 4) opaque += frame.rgba[i] == 255;
  EXPECT_GT(opaque, 1280 * 720 / 4);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, Frame,
                         ::testing::Values(FrameCase{"Frame1.dds", 0.1666f, 0.2f},
                                           FrameCase{"Frame2.dds", 0.2f, 0.25f},
                                           FrameCase{"Frame3.dds", 0.4f, 0.4f}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
