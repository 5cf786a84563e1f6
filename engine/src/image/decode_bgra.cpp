// Decoder of the engine's raw "BGRA" format: a 16-byte header ("BGRA", channel widths, width,
// height) followed by rows of blue, green, red, alpha at 8 or 16 bits per channel. Reads through
// StreamOps; pixel blocks come from the tracked allocator.
#include <cstring>

#include "ViZav/Image.h"
#include "ViZav/Memory.h"
#include "image/image_internal.h"

namespace ViZav {

int DecodeBgraImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly) {
  std::uint8_t header[16];
  if (!StreamReadExact(ops, stream, header, sizeof(header))) return -1;
  if (std::memcmp(header, "BGRA", 4) != 0) return -1;
  const std::uint32_t widths = ReadLE32(header + 4);
  if (widths != 0x08080808u && widths != 0x10101010u) return -1;
  const bool wide = widths == 0x10101010u;
  const std::int32_t width = static_cast<std::int32_t>(ReadLE32(header + 8));
  const std::int32_t height = static_cast<std::int32_t>(ReadLE32(header + 12));
  const std::uint64_t outBytes = CheckedImageBytes(width, height, 4);
  if (outBytes == 0) return -1;
  SetArgb8ColorData(&out->colorData);
  out->width = width;
  out->height = height;
  if (headerOnly) return 0;

  const std::uint64_t fileBytes = wide ? outBytes * 2 : outBytes;
  if (StreamSize(ops, stream) < 16 + fileBytes) return -1;
  std::uint8_t* pixels = static_cast<std::uint8_t*>(AllocPixelBlock(outBytes));
  if (pixels == nullptr) return -1;
  if (!wide) {
    if (!StreamReadExact(ops, stream, pixels, static_cast<std::size_t>(outBytes))) {
      VZ_FREE(pixels);
      return -1;
    }
  } else {
    // 16-bit channels keep their high byte; one row at a time through a small buffer.
    std::uint8_t buffer[4096];
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 8;
    std::uint8_t* d = pixels;
    for (int y = 0; y < height; ++y) {
      for (std::size_t done = 0; done < rowBytes;) {
        const std::size_t n = rowBytes - done < sizeof(buffer) ? rowBytes - done : sizeof(buffer);
        if (!StreamReadExact(ops, stream, buffer, n)) {
          VZ_FREE(pixels);
          return -1;
        }
        for (std::size_t i = 1; i < n; i += 2) *d++ = buffer[i];
        done += n;
      }
    }
  }
  out->pitch = width * 4;
  out->pixels = pixels;
  return 0;
}

}  // namespace ViZav
