// BMP decoder: 1-, 4-, 8-, 24- and 32-bit uncompressed images, RLE8 and RLE4, and the 16-bit and
// bit-field variants, which are converted to 24-bit colour. Reads through StreamOps; pixel blocks
// come from the tracked allocator; the one failure message goes to the log.
#include <cstring>

#include "ViZav/Image.h"
#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "image/image_internal.h"

namespace ViZav {
namespace {

// BMP compression codes as read from the info header; any other value ends in rejection by
// DecodeBmpImage.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;

// Header fields gathered by DecodeBmpImage and passed by reference to the three decode paths; it
// is zeroed first, so the palette and masks stay zero when the file has none.
struct BmpInfo {
  // Absolute stream offset of the pixel data, taken from the 14-byte file header.
  std::uint64_t dataOffset;
  std::uint32_t infoSize;
  int width;
  // Holds the absolute value of the file's height; its sign lives in topDown.
  int height;  // positive
  bool topDown;
  int bits;
  std::uint32_t compression;
  std::uint32_t paletteEntries;
  // Holds paletteEntries entries, read only for images of 8 bits or fewer.
  PaletteEntry palette[256];
  // Red, green and blue masks, filled only for 16- or 32-bit bit-field images.
  std::uint32_t masks[3];
};

// Swaps row i with row height-1-i of a block, so bottom-up data reads top row first.
void FlipRows(std::uint8_t* pixels, std::size_t pitch, int height) {
  std::uint8_t chunk[256];
  // The rows meet in the middle, so an odd height leaves the centre row in place; e.g. height 5
  // swaps 0 with 4 and 1 with 3.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* a = pixels + pitch * top;
    std::uint8_t* b = pixels + pitch * bottom;
    // Rows are swapped through a 256-byte buffer in pieces, so a pitch of any length needs no
    // row-sized allocation.
    for (std::size_t done = 0; done < pitch; done += sizeof(chunk)) {
      const std::size_t n = pitch - done < sizeof(chunk) ? pitch - done : sizeof(chunk);
      std::memcpy(chunk, a + done, n);
      std::memcpy(a + done, b + done, n);
      std::memcpy(b + done, chunk, n);
    }
  }
}

// Reads the pixel data (data offset to the end of the stream), at most `limit` bytes, into a
// new block. Returns nullptr when there is less than `minimum`, none at all, or more than any
// image may be; nothing is allocated then.
std::uint8_t* ReadPixelData(const StreamOps* ops, void* stream, const BmpInfo& info,
                            std::uint64_t minimum, std::uint64_t limit, std::size_t* bytes) {
  const std::uint64_t size = StreamSize(ops, stream);
  if (info.dataOffset >= size) return nullptr;
  std::uint64_t available = size - info.dataOffset;
  // Bytes past `limit` are left unread; the uncompressed paths pass the exact image size as both
  // limit and minimum, so trailing data is ignored.
  if (available > limit) available = limit;
  if (available == 0 || available < minimum || available > kMaxImageBytes) return nullptr;
  if (!StreamSeekTo(ops, stream, info.dataOffset)) return nullptr;
  // The block is sized to what is read, not to the decoded image, and the caller frees it.
  std::uint8_t* data = static_cast<std::uint8_t*>(AllocPixelBlock(available));
  if (data == nullptr) return nullptr;
  if (!StreamReadExact(ops, stream, data, static_cast<std::size_t>(available))) {
    VZ_FREE(data);
    return nullptr;
  }
  *bytes = static_cast<std::size_t>(available);
  return data;
}

// Palette colour data with the file's first `count` entries.
void PaletteColorData(const BmpInfo& info, std::uint32_t count, ColorData* colorData) {
  SetPalette8ColorData(colorData);
  // Only as many entries as the file supplied are copied, so a 4-bit file with colorsUsed 6 copies
  // 6 of the 16.
  const std::uint32_t n = count < info.paletteEntries ? count : info.paletteEntries;
  std::memcpy(colorData->palette, info.palette, n * sizeof(PaletteEntry));
}

// Expands RLE8 or RLE4 data into one palette index per byte (rows top first, zero elsewhere).
void ExpandRle(const std::uint8_t* data, std::size_t size, bool rle4, const BmpInfo& info,
               std::uint8_t* out, std::size_t pitch) {
  const int width = info.width;
  const int height = info.height;
  std::int64_t x = 0;
  std::int64_t row = 0;  // in file order: bottom row first unless top-down
  // Each write advances x even when the pixel falls outside the image, so runs and deltas that
  // overshoot are clipped instead of written out of bounds.
  const auto put = [&](std::uint8_t value) {
    if (x >= 0 && x < width && row < height) {
      // Rows are counted in file order; a bottom-up file puts its first row at the last output
      // row.
      const std::int64_t y = info.topDown ? row : height - 1 - row;
      out[pitch * static_cast<std::size_t>(y) + static_cast<std::size_t>(x)] = value;
    }
    ++x;
  };
  std::size_t i = 0;
  // Every code is a byte pair, so a single byte left at the end is dropped.
  while (i + 1 < size && row < height) {
    const int count = data[i];
    const std::uint8_t value = data[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) {
        // In RLE4 the two nibbles of the value byte alternate, high first; a run of 3 over 0x12
        // gives 1, 2, 1.
        put(rle4 ? static_cast<std::uint8_t>((k & 1) ? (value & 15) : (value >> 4)) : value);
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of image
      break;
    } else if (value == 2) {  // move right and down
      // A delta needs two more bytes; without them the data ends here.
      if (i + 1 >= size) break;
      x += data[i];
      row += data[i + 1];
      i += 2;
    } else {  // literal run, padded to a 2-byte boundary
      const int n = value;
      const std::size_t bytes = rle4 ? static_cast<std::size_t>((n + 1) / 2) : static_cast<std::size_t>(n);
      // The literal is cut to the bytes actually left, so a truncated stream stops early instead
      // of reading past `size`.
      const std::size_t have = size - i < bytes ? size - i : bytes;
      for (int k = 0; k < n; ++k) {
        const std::size_t at = rle4 ? static_cast<std::size_t>(k / 2) : static_cast<std::size_t>(k);
        if (at >= have) break;
        put(rle4 ? static_cast<std::uint8_t>((k & 1) ? (data[i + at] & 15) : (data[i + at] >> 4))
                 : data[i + at]);
      }
      // Literal data is padded to an even length; an RLE4 literal of 5 pixels takes 3 bytes and
      // advances i by 4.
      i += (bytes + 1) & ~static_cast<std::size_t>(1);
    }
  }
}

// Channel value of `pixel` under `mask` as 0..255.
std::uint32_t MaskedTo8(std::uint32_t pixel, std::uint32_t mask, int location, int width) {
  if (width <= 0) return 0;
  const std::uint32_t value = (pixel & mask) >> location;
  // Channels of 8 bits or more keep their top 8 bits; narrower ones are widened by ResizeChannel,
  // e.g. a 5-bit field.
  return width >= 8 ? (value >> (width - 8)) & 0xFFu : ResizeChannel(value, width, 8);
}

// Turns 16- and 32-bit pixels, with the default 5-5-5 masks or the file's bit-fields, into 24-bit
// rows ordered blue, green, red.
int DecodeTo24(const StreamOps* ops, void* stream, const BmpInfo& info, BaseImage* out,
               int headerOnly) {
  ColorData masks;
  std::uint32_t red = 0x7C00, green = 0x03E0, blue = 0x001F;
  if (info.compression == kBiBitFields) {
    red = info.masks[0];
    green = info.masks[1];
    blue = info.masks[2];
  }
  // BuildColorData turns each mask into the mask, location and width used by MaskedTo8; a nonzero
  // result rejects the file.
  if (BuildColorData(&masks, info.bits, red, green, blue, 0) != 0) return -1;
  ColorData rgb;
  SetRgb24ColorData(&rgb);
  // Output rows hold 3 bytes per pixel rounded up to a multiple of 4; width 5 gives 15 bytes and a
  // pitch of 16.
  const std::uint64_t outPitch = (static_cast<std::uint64_t>(info.width) * 3 + 3) / 4 * 4;
  const std::uint64_t outBytes = CheckedBlockBytes(outPitch, info.height);
  if (outBytes == 0) return -1;
  out->colorData = rgb;
  out->width = info.width;
  out->height = info.height;
  // A header-only call returns here with the format and size set and nothing read.
  if (headerOnly) return 0;

  // File rows are padded to 32 bits; width 3 at 16 bits gives 48 bits, stored as 8 bytes.
  const std::uint64_t stride = (static_cast<std::uint64_t>(info.width) * info.bits + 31) / 32 * 4;
  std::size_t size = 0;
  std::uint8_t* data =
      ReadPixelData(ops, stream, info, stride * info.height, stride * info.height, &size);
  if (data == nullptr) return -1;
  std::uint8_t* pixels = static_cast<std::uint8_t*>(AllocPixelBlock(outBytes));
  if (pixels == nullptr) {
    VZ_FREE(data);
    LogAdd(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  // Either 2 or 4, since only 16- and 32-bit images reach this function.
  const int bytes = info.bits / 8;
  for (int row = 0; row < info.height; ++row) {
    const std::uint8_t* s = data + stride * row;
    const int y = info.topDown ? row : info.height - 1 - row;
    std::uint8_t* d = pixels + outPitch * y;
    for (int x = 0; x < info.width; ++x) {
      const std::uint32_t p = LoadPixel(s + x * bytes, bytes);
      d[x * 3 + 0] = static_cast<std::uint8_t>(MaskedTo8(p, masks.blueMask, masks.blueLocation, masks.blueWidth));
      d[x * 3 + 1] = static_cast<std::uint8_t>(MaskedTo8(p, masks.greenMask, masks.greenLocation, masks.greenWidth));
      d[x * 3 + 2] = static_cast<std::uint8_t>(MaskedTo8(p, masks.redMask, masks.redLocation, masks.redWidth));
    }
    // Padding bytes at the end of each output row are set to zero.
    std::memset(d + static_cast<std::size_t>(info.width) * 3, 0, outPitch - static_cast<std::size_t>(info.width) * 3);
  }
  VZ_FREE(data);
  out->pitch = static_cast<std::int32_t>(outPitch);
  out->pixels = pixels;
  return 0;
}

// Expands RLE8 or RLE4 data into one palette index per byte, with rows padded to 4 bytes.
int DecodeRle(const StreamOps* ops, void* stream, const BmpInfo& info, BaseImage* out,
              int headerOnly) {
  const bool rle4 = info.compression == kBiRle4;
  const std::uint64_t pitch = (static_cast<std::uint64_t>(info.width) + 3) / 4 * 4;
  const std::uint64_t outBytes = CheckedBlockBytes(pitch, info.height);
  if (outBytes == 0) return -1;
  PaletteColorData(info, rle4 ? 16 : 256, &out->colorData);
  out->width = info.width;
  out->height = info.height;
  if (headerOnly) return 0;
  std::size_t size = 0;
  // Compressed data has no known size, so everything from the data offset to the end of the stream
  // is read, as long as there is at least one byte.
  std::uint8_t* data = ReadPixelData(ops, stream, info, 1, kMaxImageBytes, &size);
  if (data == nullptr) return -1;
  std::uint8_t* pixels = static_cast<std::uint8_t*>(AllocPixelBlock(outBytes));
  if (pixels == nullptr) {
    VZ_FREE(data);
    return -1;
  }
  // Pixels that the codes never reach, through deltas or an early end, keep index 0.
  std::memset(pixels, 0, static_cast<std::size_t>(outBytes));
  ExpandRle(data, size, rle4, info, pixels, static_cast<std::size_t>(pitch));
  VZ_FREE(data);
  out->pitch = static_cast<std::int32_t>(pitch);
  out->pixels = pixels;
  return 0;
}

// Handles BI_RGB data of 1, 4, 8, 24 and 32 bits; 1- and 4-bit data is widened to one index per
// byte, and the others keep the file's layout.
int DecodeUncompressed(const StreamOps* ops, void* stream, const BmpInfo& info, BaseImage* out,
                       int headerOnly) {
  const std::uint64_t stride = (static_cast<std::uint64_t>(info.width) * info.bits + 31) / 32 * 4;
  const bool expand = info.bits < 8;
  // Widened rows are padded to 4 bytes; width 10 gives a pitch of 12.
  const std::uint64_t pitch = expand ? (static_cast<std::uint64_t>(info.width) + 3) / 4 * 4 : stride;
  const std::uint64_t outBytes = CheckedBlockBytes(pitch, info.height);
  if (outBytes == 0) return -1;
  switch (info.bits) {
    case 1:
    case 4: PaletteColorData(info, 16, &out->colorData); break;
    case 8: PaletteColorData(info, 256, &out->colorData); break;
    case 24: SetRgb24ColorData(&out->colorData); break;
    default: SetArgb8ColorData(&out->colorData); break;
  }
  out->width = info.width;
  out->height = info.height;
  if (headerOnly) return 0;

  std::size_t size = 0;
  std::uint8_t* data =
      ReadPixelData(ops, stream, info, stride * info.height, stride * info.height, &size);
  if (data == nullptr) return -1;
  if (!expand) {
    // The block read from the file becomes the output, reordered in place when the file stores its
    // rows bottom-up.
    if (!info.topDown) FlipRows(data, static_cast<std::size_t>(stride), info.height);
    out->pitch = static_cast<std::int32_t>(stride);
    out->pixels = data;
    return 0;
  }
  std::uint8_t* pixels = static_cast<std::uint8_t*>(AllocPixelBlock(outBytes));
  if (pixels == nullptr) {
    VZ_FREE(data);
    return -1;
  }
  for (int row = 0; row < info.height; ++row) {
    const std::uint8_t* s = data + stride * row;
    const int y = info.topDown ? row : info.height - 1 - row;
    std::uint8_t* d = pixels + pitch * y;
    for (int x = 0; x < info.width; ++x) {
      // 1-bit pixels are taken from the most significant bit first, and 4-bit pixels from the high
      // nibble first.
      d[x] = info.bits == 1 ? static_cast<std::uint8_t>((s[x >> 3] >> (7 - (x & 7))) & 1)
                            : static_cast<std::uint8_t>((x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4));
    }
    std::memset(d + info.width, 0, static_cast<std::size_t>(pitch) - info.width);
  }
  VZ_FREE(data);
  out->pitch = static_cast<std::int32_t>(pitch);
  out->pixels = pixels;
  return 0;
}

}  // namespace

// Reads the 14-byte file header and the first 44 bytes of the info header, then the palette or
// masks, and hands the image to the matching decoder; every failure returns -1.
int DecodeBmpImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly) {
  std::uint8_t fileHeader[14];
  if (!StreamReadExact(ops, stream, fileHeader, sizeof(fileHeader))) return -1;
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return -1;
  std::uint8_t header[44];
  if (!StreamReadExact(ops, stream, header, sizeof(header))) return -1;

  BmpInfo info;
  std::memset(&info, 0, sizeof(info));
  info.dataOffset = ReadLE32(fileHeader + 10);
  info.infoSize = ReadLE32(header);
  const std::int32_t width = static_cast<std::int32_t>(ReadLE32(header + 4));
  const std::int32_t height = static_cast<std::int32_t>(ReadLE32(header + 8));
  info.bits = ReadLE16(header + 14);
  info.compression = ReadLE32(header + 16);
  const std::uint32_t colorsUsed = ReadLE32(header + 32);
  // Only the Windows information headers (40 bytes and the longer versions) are understood.
  if (info.infoSize < 40 || info.infoSize > 0x10000) return -1;
  // A negative height marks a top-down file, so the height limit is checked in both directions.
  if (width <= 0 || width > kMaxImageDimension || height == 0 || height < -kMaxImageDimension ||
      height > kMaxImageDimension || CheckImageSize(width, height < 0 ? -height : height) != 0) {
    return -1;
  }
  info.width = width;
  info.topDown = height < 0;
  info.height = height < 0 ? -height : height;

  if (info.bits <= 8) {
    // Other depths of 8 bits or fewer, such as 2, are rejected here.
    if (info.bits != 1 && info.bits != 4 && info.bits != 8) return -1;
    const std::uint32_t full = 1u << info.bits;
    // A colorsUsed of zero, or one that is not below the full count, means the full palette; for 8
    // bits with colorsUsed 300, that is 256 entries.
    info.paletteEntries = (colorsUsed != 0 && colorsUsed < full) ? colorsUsed : full;
    // The palette starts right after the info header, whatever that header's length.
    if (!StreamSeekTo(ops, stream, 14 + static_cast<std::uint64_t>(info.infoSize))) return -1;
    if (!StreamReadExact(ops, stream, info.palette, info.paletteEntries * sizeof(PaletteEntry))) {
      return -1;
    }
  }
  if ((info.bits == 16 || info.bits == 32) && info.compression == kBiBitFields) {
    // The red mask is the 4 bytes after the 40-byte header; green and blue follow.
    std::uint8_t rest[8];
    if (!StreamSeekTo(ops, stream, 14 + 44) || !StreamReadExact(ops, stream, rest, sizeof(rest))) {
      return -1;
    }
    // The red mask lies in the header bytes already read; green and blue come from `rest`.
    info.masks[0] = ReadLE32(header + 40);
    info.masks[1] = ReadLE32(rest);
    info.masks[2] = ReadLE32(rest + 4);
  }

  if ((info.compression == kBiRle8 && info.bits == 8) || (info.compression == kBiRle4 && info.bits == 4)) {
    return DecodeRle(ops, stream, info, out, headerOnly);
  }
  // 16-bit BI_RGB is left for DecodeTo24 further down.
  if (info.compression == kBiRgb && info.bits != 16) {
    if (info.bits != 1 && info.bits != 4 && info.bits != 8 && info.bits != 24 && info.bits != 32) {
      return -1;
    }
    return DecodeUncompressed(ops, stream, info, out, headerOnly);
  }
  if ((info.compression == kBiRgb && info.bits == 16) ||
      (info.compression == kBiBitFields && (info.bits == 16 || info.bits == 32))) {
    return DecodeTo24(ops, stream, info, out, headerOnly);
  }
  // Any other pairing, such as RLE8 with 4 bits or an unknown compression code, is rejected.
  return -1;
}

}  // namespace ViZav
