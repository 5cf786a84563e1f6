// Tests of the desktop's icons: the build writes one PNG per size of the hicolor theme, each of
// that size with the window icon's drawing scaled to it (the falling pair over a clear ground),
// the 48-pixel one being exactly the window icon the game registers; the window icon itself
// keeps its pixels (a checksum of them); writing the icons again gives the same files, byte for
// byte. Depends on the game's window icon (window_icon.h, from the game's library), the content
// tools' PNG reader (image_files.h), the generator run as a program, the test support
// (temp_dir.h) and the content build (KUMIPAZ_ICONS_DIR, KUMIPAZ_APP_ID).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "image_files.h"
#include "temp_dir.h"
#include "window_icon.h"

namespace {

namespace fs = std::filesystem;

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

fs::path IconFile(const fs::path& root, int side) {
  const std::string size = std::to_string(side) + "x" + std::to_string(side);
  return root / "hicolor" / size / "apps" / (std::string(KUMIPAZ_APP_ID) + ".png");
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// A PNG file decoded to 0xAARRGGBB pixels, the window icon's own layout.
struct ArgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

ArgbPicture ReadPng(const fs::path& file) {
  const std::string bytes = kumipaz_test::ReadFileBytes(file);
  ArgbPicture out;
  if (bytes.empty()) {
    ADD_FAILURE() << file << " is missing or empty";
    return out;
  }
  const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  const kumipaz_content::Picture picture = kumipaz_content::DecodePng(data, file.string());
  out.width = picture.width;
  out.height = picture.height;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.At(x, y);
      out.pixels.push_back(std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 |
                           std::uint32_t{p[1]} << 8 | p[2]);
    }
  }
  return out;
}

// FNV-1a (64-bit) over the pixels' bytes, lowest byte first.
std::uint64_t Checksum(const std::vector<std::uint32_t>& pixels) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::uint32_t pixel : pixels) {
    for (int k = 0; k < 4; ++k) {
      hash ^= (pixel >> (8 * k)) & 0xFF;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

TEST(ContentIcons, WindowIconKeepsItsPixels) {
  std::vector<std::uint32_t> icon(kWindowIconSide * kWindowIconSide);
  DrawWindowIcon(icon.data());
  ASSERT_EQ(kWindowIconSide, 48);
  EXPECT_EQ(Checksum(icon), 0xc00af3656d37b235ull) << "the window icon's pixels changed";
  std::vector<std::uint32_t> scaled(kWindowIconSide * kWindowIconSide);
  DrawKumipazIcon(kWindowIconSide, scaled.data());
  EXPECT_TRUE(scaled == icon) << "the scalable drawing differs from the window icon at 48 pixels";
}

TEST(ContentIcons, EverySizeIsTheIconDrawnAtThatSize) {
  const fs::path root = KUMIPAZ_ICONS_DIR;
  for (const int side : kIconSizes) {
    SCOPED_TRACE("size " + std::to_string(side));
    const ArgbPicture png = ReadPng(IconFile(root, side));
    ASSERT_EQ(png.width, side);
    ASSERT_EQ(png.height, side);
    std::vector<std::uint32_t> drawn(static_cast<std::size_t>(side) * side);
    DrawKumipazIcon(side, drawn.data());
    EXPECT_TRUE(png.pixels == drawn) << "the file is not the icon's drawing at its size";
    // The picture at every size: a clear ground, the pig-pink block above and the
    // chick-yellow one below, filled solid a little under their eyes (design units of 48).
    const auto at = [&](int designX, int designY) {
      return png.pixels[static_cast<std::size_t>(designY * side / 48) * side + designX * side / 48];
    };
    EXPECT_EQ(at(0, 0) >> 24, 0u) << "corner";
    EXPECT_EQ(at(47, 47) >> 24, 0u) << "corner";
    EXPECT_EQ(at(24, 16), 0xfff9a3b5u) << "upper block";
    EXPECT_EQ(at(24, 38), 0xffffe04au) << "lower block";
  }
  const ArgbPicture window = ReadPng(IconFile(root, kWindowIconSide));
  std::vector<std::uint32_t> icon(kWindowIconSide * kWindowIconSide);
  DrawWindowIcon(icon.data());
  EXPECT_TRUE(window.pixels == icon) << "the 48-pixel icon is not the window icon";
}

TEST(ContentIcons, WritingAgainGivesTheSameFiles) {
  kumipaz_test::ScopedTempDir dir;
  const fs::path again = dir.path() / "icons";
  const std::string command = Quote(KUMIPAZ_CONTENT_TOOL) + " icons " + Quote(again) + " " +
                              KUMIPAZ_APP_ID + " > " + Quote(dir.path() / "icons.log") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0)
      << kumipaz_test::ReadFileBytes(dir.path() / "icons.log");
  std::set<fs::path> expected;
  for (const int side : kIconSizes) expected.insert(IconFile(again, side));
  std::set<fs::path> written;
  for (const auto& entry : fs::recursive_directory_iterator(again)) {
    if (entry.is_regular_file()) written.insert(entry.path());
  }
  EXPECT_EQ(written, expected);
  for (const int side : kIconSizes) {
    const std::string a = kumipaz_test::ReadFileBytes(IconFile(again, side));
    EXPECT_FALSE(a.empty()) << side;
    EXPECT_TRUE(a == kumipaz_test::ReadFileBytes(IconFile(KUMIPAZ_ICONS_DIR, side)))
        << "the " << side << "-pixel icon differs between two runs";
  }
}

}  // namespace
