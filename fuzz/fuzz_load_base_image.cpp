// libFuzzer target: arbitrary bytes through the whole image decoder chain (BMP, JPEG, PNG, TGA,
// DDS, TIFF, raw BGRA) from memory, header-only and full. A decoded image is then read back
// completely (decompressed when block-compressed, converted to A8R8G8B8), so that a pixel block
// smaller than its header claims shows up as an out-of-bounds read.
#include <cstddef>
#include <cstdint>

#include "ViZav/Image.h"

namespace {

// Images above this many pixels are only spot-checked, to keep each run short.
constexpr std::int64_t kFullCheckPixels = 1 << 20;

void Exercise(ViZav::BaseImage* image) {
  if (image->colorData.format != 0 && ViZav::DecompressBaseImage(image, 1) != 0) return;
  int r, g, b, a;
  ViZav::ReadBaseImagePixel(image, 0, 0, &r, &g, &b, &a);
  ViZav::ReadBaseImagePixel(image, image->width - 1, image->height - 1, &r, &g, &b, &a);
  ViZav::ReadBaseImageColorCode(image, image->width - 1, image->height - 1);
  if (static_cast<std::int64_t>(image->width) * image->height > kFullCheckPixels) return;
  ViZav::BaseImage argb{};
  if (ViZav::AllocArgb8BaseImage(image->width, image->height, &argb) != 0) return;
  ViZav::CopyBaseImage(0, 0, image, &argb);
  ViZav::FreeBaseImage(&argb);
  ViZav::MaxPaletteIndexUsed(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ViZav::ImageLoadOptions options;
  ViZav::InitImageLoadOptions(&options);
  ViZav::BaseImage image{};
  options.headerOnly = 1;
  if (ViZav::LoadBaseImage(&options, data, size, &image) == 0) ViZav::FreeBaseImage(&image);
  options.headerOnly = 0;
  if (ViZav::LoadBaseImage(&options, data, size, &image) == 0) {
    Exercise(&image);
    ViZav::FreeBaseImage(&image);
  }
  return 0;
}
