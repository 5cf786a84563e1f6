// PNG writer through libpng's simplified API: screenshots as 8-bit RGB files. A file that could
// not be written whole is removed by libpng, so a failed save leaves nothing behind.
#include <png.h>

#include <cstdint>
#include <vector>

#include "platform/image_codecs.h"

namespace ViZav {

int EncodePngFile(const char* platformPath, const std::uint32_t* pixels, int width, int height) {
  if (platformPath == nullptr || pixels == nullptr || width <= 0 || height <= 0) return -1;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<png_byte> rgb(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    rgb[i * 3] = static_cast<png_byte>(pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<png_byte>(pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<png_byte>(pixels[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // A file it opened but could not write whole is removed by libpng itself.
  if (png_image_write_to_file(&image, platformPath, 0, rgb.data(), 0, nullptr) != 0) return 0;
  png_image_free(&image);
  return -1;
}

}  // namespace ViZav
