// libFuzzer target: DecompressBaseImage over block-compressed images of any DXT format, size
// (1 to 256 pixels each way), mip-map count and face count, with block data from the input.
// The first five bytes choose the image; the rest fills the block data (repeated, or zeros
// when there is none).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ViZav/Image.h"
#include "ViZav/Memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const int format = data[0] % 5 + 1;
  const int width = data[1] + 1;
  const int height = data[2] + 1;
  const int mipMapCount = data[3] % 12;
  const int faces = (data[4] & 1) ? 6 : 1;
  const std::uint8_t* blocks = data + 5;
  const std::size_t blockBytes = size - 5;

  const std::size_t bytesPerBlock = format == 1 ? 8 : 16;
  std::size_t faceBytes = 0;
  for (int level = 0, w = width, h = height; level < (mipMapCount > 1 ? mipMapCount : 1); ++level) {
    faceBytes += static_cast<std::size_t>((w + 3) / 4) * ((h + 3) / 4) * bytesPerBlock;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  const std::size_t total = faceBytes * faces;

  ViZav::BaseImage image{};
  ViZav::SetArgb8ColorData(&image.colorData);
  image.colorData.format = static_cast<std::uint8_t>(format);
  image.colorData.colorBitDepth = format == 1 ? 4 : 8;
  image.width = width;
  image.height = height;
  image.mipMapCount = mipMapCount;
  image.faceCount = faces == 6 ? 6 : 0;
  std::uint8_t* pixels = static_cast<std::uint8_t*>(VZ_ALLOC(total));
  if (pixels == nullptr) return 0;
  for (std::size_t i = 0; i < total; ++i) pixels[i] = blockBytes ? blocks[i % blockBytes] : 0;
  image.pixels = pixels;
  if (ViZav::DecompressBaseImage(&image, 1) == 0) {
    ViZav::ReadBaseImageColorCode(&image, width - 1, height - 1);
  }
  ViZav::FreeBaseImage(&image);
  return 0;
}
