// TGA decoder: colour-mapped and true-colour images of 16, 24 and 32 bits, plain or run-length
// coded, in any of the four row orders. TGA has no magic number, so the header checks decide
// whether the data is taken. Reads through StreamOps; pixel blocks come from the tracked
// allocator.
#include <cstring>

#include "ViZav/Image.h"
#include "ViZav/Memory.h"
#include "image/image_internal.h"

namespace ViZav {
namespace {

constexpr int kMaxTgaDimension = 8192;

// Writes decoded pixels, in file order, into their place in the top-down, left-to-right image.
struct PixelSink {
  std::uint8_t* pixels;
  int width;
  int height;
  int bytes;
  bool bottomUp;
  bool rightToLeft;
  int row = 0;     // file order
  int column = 0;  // file order

  bool Full() const { return row >= height; }
  void Put(const std::uint8_t* value) {
    const int y = bottomUp ? height - 1 - row : row;
    const int x = rightToLeft ? width - 1 - column : column;
    std::memcpy(pixels + (static_cast<std::size_t>(y) * width + x) * bytes, value,
                static_cast<std::size_t>(bytes));
    if (++column == width) {
      column = 0;
      ++row;
    }
  }
};

}  // namespace

int DecodeTgaImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly) {
  const std::uint64_t streamSize = StreamSize(ops, stream);
  std::uint64_t dataEnd = streamSize;
  if (streamSize >= 18 + 26) {
    std::uint8_t footer[26];
    if (StreamSeekTo(ops, stream, streamSize - 26) && StreamReadExact(ops, stream, footer, 26) &&
        std::memcmp(footer + 8, "TRUEVISION-XFILE", 16) == 0 && ReadLE32(footer) == 0) {
      dataEnd = streamSize - 26;
    }
  }
  std::uint8_t header[18];
  if (!StreamSeekTo(ops, stream, 0) || !StreamReadExact(ops, stream, header, sizeof(header))) {
    return -1;
  }
  const int idLength = header[0];
  const int mapType = header[1];
  const int imageType = header[2];
  const int mapFirst = ReadLE16(header + 3);
  const int mapLength = ReadLE16(header + 5);
  const int mapEntryBits = header[7];
  const int width = ReadLE16(header + 12);
  const int height = ReadLE16(header + 14);
  const int pixelDepth = header[16];
  const int descriptor = header[17];

  const bool mapped = imageType == 1 || imageType == 9;
  const bool runLength = imageType == 9 || imageType == 10;
  if (imageType != 1 && imageType != 2 && imageType != 9 && imageType != 10) return -1;
  if (ReadLE16(header + 8) != 0 || ReadLE16(header + 10) != 0) return -1;
  if (width > kMaxTgaDimension || height > kMaxTgaDimension || CheckImageSize(width, height) != 0) {
    return -1;
  }
  // The colour map type is 0 or 1; colour-mapped images have a map and one index byte per pixel.
  if (mapType > 1 || (mapped && (mapType != 1 || pixelDepth != 8))) return -1;
  const int bits = mapped ? mapEntryBits : pixelDepth;
  if (bits != 16 && bits != 24 && bits != 32) return -1;
  const int bytes = bits / 8;

  ColorData colorData;
  if (bits == 16) {
    BuildColorData(&colorData, 16, 0x7C00, 0x03E0, 0x001F, 0);
  } else if (bits == 24) {
    SetRgb24ColorData(&colorData);
  } else {
    SetArgb8ColorData(&colorData);
  }
  out->colorData = colorData;
  out->width = width;
  out->height = height;
  if (headerOnly) return 0;

  std::uint64_t position = 18 + static_cast<std::uint64_t>(idLength);
  std::uint8_t map[256][4] = {};
  if (mapType == 1) {
    const int entryBytes = (mapEntryBits + 7) / 8;
    const std::uint64_t mapBytes = static_cast<std::uint64_t>(mapLength) * entryBytes;
    if (position + mapBytes > dataEnd) return -1;
    if (mapped) {
      if (!StreamSeekTo(ops, stream, position)) return -1;
      for (int i = 0; i < mapLength; ++i) {
        std::uint8_t entry[4] = {};
        if (!StreamReadExact(ops, stream, entry, static_cast<std::size_t>(entryBytes))) return -1;
        const int index = mapFirst + i;
        if (index < 256) std::memcpy(map[index], entry, 4);
      }
    }
    position += mapBytes;
  }
  if (position > dataEnd) return -1;

  // The pixel data, at most as much as the largest coding of the image can take.
  const int fileBytes = mapped ? 1 : bytes;
  const std::uint64_t plainBytes = static_cast<std::uint64_t>(width) * height * fileBytes;
  const std::uint64_t maxBytes = runLength ? plainBytes + static_cast<std::uint64_t>(width) * height : plainBytes;
  std::uint64_t available = dataEnd - position;
  if (available > maxBytes) available = maxBytes;
  if (!runLength && available < plainBytes) return -1;

  const std::uint64_t outBytes = CheckedImageBytes(width, height, bytes);
  if (outBytes == 0) return -1;
  std::uint8_t* pixels = static_cast<std::uint8_t*>(AllocPixelBlock(outBytes));
  if (pixels == nullptr) return -1;
  std::uint8_t* data = available > 0 ? static_cast<std::uint8_t*>(AllocPixelBlock(available)) : nullptr;
  if (available > 0 &&
      (data == nullptr || !StreamSeekTo(ops, stream, position) ||
       !StreamReadExact(ops, stream, data, static_cast<std::size_t>(available)))) {
    VZ_FREE(data);
    VZ_FREE(pixels);
    return -1;
  }
  if (runLength) std::memset(pixels, 0, static_cast<std::size_t>(outBytes));

  PixelSink sink{pixels, width, height, bytes, (descriptor & 0x20) == 0, (descriptor & 0x10) != 0};
  // A file pixel (index byte or colour) turned into an output pixel.
  const auto value = [&](const std::uint8_t* p) -> const std::uint8_t* { return mapped ? map[p[0]] : p; };
  std::size_t i = 0;
  const std::size_t size = static_cast<std::size_t>(available);
  if (!runLength) {
    while (!sink.Full()) {
      sink.Put(value(data + i));
      i += fileBytes;
    }
  } else {
    while (!sink.Full() && i < size) {
      const int packet = data[i++];
      const int count = (packet & 0x7F) + 1;
      if (packet & 0x80) {
        if (size - i < static_cast<std::size_t>(fileBytes)) break;
        const std::uint8_t* repeated = value(data + i);
        i += fileBytes;
        for (int k = 0; k < count && !sink.Full(); ++k) sink.Put(repeated);
      } else {
        for (int k = 0; k < count && !sink.Full(); ++k) {
          if (size - i < static_cast<std::size_t>(fileBytes)) break;
          sink.Put(value(data + i));
          i += fileBytes;
        }
      }
    }
  }
  VZ_FREE(data);
  out->pitch = width * bytes;
  out->pixels = pixels;
  return 0;
}

}  // namespace ViZav
