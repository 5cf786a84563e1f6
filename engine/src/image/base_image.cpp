// Base images: the size check that every image, decoded or made, passes (CheckImageSize),
// allocation and release, single-pixel access, colour-code reads, palette scans, clipped fills,
// clears and converting copies, mip-map halving and the 16-bit float conversions. Pixel blocks
// come from the tracked allocator (ViZav/Memory.h); copies rest on ConvertPixels and compressed
// images are decompressed through DecompressBaseImage first.
#include <algorithm>
#include <cstring>

#include "ViZav/Image.h"
#include "ViZav/Memory.h"
#include "image/image_internal.h"

namespace ViZav {
namespace {

// Reads channel `k` of a channel-form pixel as 0..255; -1 for an unsupported layout.
int ReadChannelValue(const ColorData& c, const std::uint8_t* p, int k) {
  // Channels past the layout's count read as 0, so a two-channel image reports blue and alpha as 0
  // without reading beyond the pixel.
  if (k >= c.channelCount) return 0;
  if (c.channelBits == 16) {
    const std::uint16_t raw = ReadLE16(p + k * 2);
    // Integer 16-bit channels keep their high byte, e.g. raw 0xABCD gives 0xAB; half floats go
    // through HalfToFloat and then FloatChannelTo8.
    return c.floatFlag ? FloatChannelTo8(HalfToFloat(raw)) : (raw >> 8);
  }
  if (c.channelBits == 32) {
    const std::uint32_t raw = ReadLE32(p + k * 4);
    // Integer 32-bit channels keep their top byte; float channels have their four bytes
    // reinterpreted as a float through memcpy.
    if (!c.floatFlag) return static_cast<int>(raw >> 24);
    float value;
    std::memcpy(&value, &raw, sizeof(value));
    return FloatChannelTo8(value);
  }
  // Only 16- and 32-bit channels are read; ReadBaseImagePixel turns the negative value into
  // failure.
  return -1;
}

// The bytes of one pixel of colour (red, green, blue, alpha) in the image's format. With
// `indexFromRed`, 1-byte formats take the red value as the palette index. Returns the byte
// count, or 0 for a layout that cannot be written.
int EncodePixel(const ColorData& c, int red, int green, int blue, int alpha, bool indexFromRed,
                std::uint8_t out[16]) {
  // A nonzero format cannot be encoded here, so the caller fails.
  if (c.format != 0) return 0;
  if (c.channelCount != 0) {
    // Each component is cut to its low byte first, so 256 behaves as 0.
    const int values[4] = {red & 0xFF, green & 0xFF, blue & 0xFF, alpha & 0xFF};
    for (int k = 0; k < c.channelCount; ++k) {
      if (c.channelBits == 16) {
        // Multiplying by 257 makes the integer range exact, e.g. 255 becomes 65535 and 0 stays 0;
        // float channels store value/255 as a half.
        const std::uint16_t raw = c.floatFlag ? FloatToHalf(static_cast<float>(values[k]) / 255.0f)
                                              : static_cast<std::uint16_t>(values[k] * 257);
        StorePixel(out + k * 2, 2, raw);
      } else if (c.channelBits == 32) {
        std::uint32_t raw;
        if (c.floatFlag) {
          const float value = static_cast<float>(values[k]) / 255.0f;
          std::memcpy(&raw, &value, sizeof(raw));
        } else {
          // Multiplying by 0x01010101 repeats the byte in all four positions, e.g. 0xFF gives
          // 0xFFFFFFFF, so 0..255 spans the whole 32-bit range.
          raw = static_cast<std::uint32_t>(values[k]) * 0x01010101u;
        }
        StorePixel(out + k * 4, 4, raw);
      } else {
        return 0;
      }
    }
    // The count is bytesPerPixel, which BuildColorData sets to channelCount times channelBits over
    // 8, matching the bytes just written.
    return c.bytesPerPixel;
  }
  // Mask layouts wider than 4 bytes do not fit the 32-bit colour code StorePixel writes.
  if (c.bytesPerPixel < 1 || c.bytesPerPixel > 4) return 0;
  std::uint32_t code;
  // Fills pass indexFromRed so a palette image takes red as the literal index; single-pixel writes
  // instead search the palette through PackColorCode.
  if (c.bytesPerPixel == 1 && indexFromRed) {
    code = static_cast<std::uint32_t>(red) & 0xFFu;
  } else {
    code = PackColorCode(&c, red, green, blue, alpha);
  }
  StorePixel(out, c.bytesPerPixel, code);
  return c.bytesPerPixel;
}

// Makes sure the image holds uncompressed pixels.
bool EnsureUncompressed(BaseImage* image) {
  if (image->pixels == nullptr) return false;
  // A compressed image is decompressed on first access; later calls then see format 0 and skip
  // this step.
  if (image->colorData.format != 0 && DecompressBaseImage(image, 1) != 0) return false;
  return true;
}

// Address of pixel (x, y), or nullptr when the image has no pixels, the layout has no pixel size
// or (x, y) lies outside it.
std::uint8_t* PixelAddress(const BaseImage* image, int x, int y) {
  if (image->pixels == nullptr || image->colorData.bytesPerPixel == 0) return nullptr;
  // The unsigned casts reject negative coordinates in the same test as too-large ones, e.g. x = -1
  // becomes a huge value.
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(image->height)) {
    return nullptr;
  }
  // Rows are pitch bytes apart, which can exceed width times bytesPerPixel because AllocBaseImage
  // pads rows.
  return static_cast<std::uint8_t*>(image->pixels) +
         static_cast<std::ptrdiff_t>(y) * image->pitch +
         static_cast<std::ptrdiff_t>(x) * image->colorData.bytesPerPixel;
}

// A channel of `width` bits moved so that its top bit lands on bit 7.
std::uint32_t TopAligned8(std::uint32_t value, int width) {
  if (width <= 0) return 0;
  // Narrow channels shift up, e.g. a 5-bit 31 becomes 248; channels wider than 8 bits drop their
  // low bits.
  if (width <= 8) return (value << (8 - width)) & 0xFFu;
  return (value >> (width - 8)) & 0xFFu;
}

// Clips the rectangle (x, y, w, h) to the image. False when the call must fail; otherwise the
// clipped bounds (possibly empty) are written.
bool ClipImageRect(const BaseImage* image, int x, int y, int w, int h, int* x0, int* y0, int* x1,
                   int* y1) {
  // Only a start past the right or bottom edge, or a nonpositive size, fails; a rectangle wholly
  // left or above clips to empty bounds and succeeds. The end is summed in 64 bits so x + w cannot
  // overflow, e.g. x = -5, w = 10 on an 8-wide image gives x0 = 0 and x1 = 5.
  if (x >= image->width || y >= image->height || w <= 0 || h <= 0) return false;
  *x0 = std::max(x, 0);
  *y0 = std::max(y, 0);
  *x1 = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(x) + w, image->width));
  *y1 = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(y) + h, image->height));
  return true;
}

// Writes `count` copies of the `bytes`-byte pattern to `row`.
void FillRowPattern(std::uint8_t* row, int count, const std::uint8_t* pattern, int bytes) {
  // One-byte pixels fill with memset.
  if (bytes == 1) {
    std::memset(row, pattern[0], static_cast<std::size_t>(count));
    return;
  }
  if (bytes == 2 || bytes == 4) {
    std::uint32_t word;
    // Four bytes are read even for 2-byte pixels; FillBaseImageRect passes a 16-byte zeroed
    // buffer, so the read stays inside it.
    std::memcpy(&word, pattern, 4);
    if (bytes == 2) {
      const std::uint16_t half = static_cast<std::uint16_t>(word);
      for (int i = 0; i < count; ++i) std::memcpy(row + i * 2, &half, 2);
    } else {
      for (int i = 0; i < count; ++i) std::memcpy(row + i * 4, &word, 4);
    }
    return;
  }
  // Three-byte pixels and channel-form pixels of 8 or 16 bytes copy the whole pattern once per
  // pixel.
  for (int i = 0; i < count; ++i) std::memcpy(row + static_cast<std::size_t>(i) * bytes, pattern, bytes);
}

}  // namespace

// Returns 0 when both sides are positive and the pixel count stays within kMaxImagePixels, else
// -1.
int CheckImageSize(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return -1;
  // Each side alone within the limit keeps the product far from overflowing.
  if (width > kMaxImagePixels || height > kMaxImagePixels) return -1;
  // The product is compared, not each side, so a long thin image passes only while its total pixel
  // count stays within the limit.
  return width * height > kMaxImagePixels ? -1 : 0;
}

// Byte size of a width by height block; 0 stands for every failed check, so callers treat 0 as the
// error value.
std::uint64_t CheckedImageBytes(std::int64_t width, std::int64_t height,
                                std::int64_t bytesPerPixel) {
  if (CheckImageSize(width, height) != 0 || bytesPerPixel <= 0) return 0;
  // Each side must also stay within kMaxImageDimension, a limit separate from the pixel count.
  if (width > kMaxImageDimension || height > kMaxImageDimension) return 0;
  const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                              static_cast<std::uint64_t>(bytesPerPixel);
  // A product past kMaxImageBytes also gives 0, so any nonzero result can go straight to
  // AllocPixelBlock.
  return bytes > kMaxImageBytes ? 0 : bytes;
}

std::uint64_t CheckedBlockBytes(std::uint64_t rowBytes, std::int64_t rows) {
  // Zero rows or row bytes give 0, the same value as an oversized block.
  if (rowBytes == 0 || rows <= 0 || rowBytes > kMaxImageBytes) return 0;
  const std::uint64_t bytes = rowBytes * static_cast<std::uint64_t>(rows);
  return bytes > kMaxImageBytes ? 0 : bytes;
}

void* AllocPixelBlock(std::uint64_t bytes) {
  // The SIZE_MAX test keeps the cast from truncating where size_t is narrower than 64 bits.
  if (bytes == 0 || bytes > kMaxImageBytes || bytes > SIZE_MAX) return nullptr;
  return VZ_ALLOC(static_cast<std::size_t>(bytes));
}

int AllocBaseImage(int width, int height, const ColorData* colorData, BaseImage* out) {
  // Every failure path returns before `out` is touched; it is written only once the block exists.
  if (out == nullptr || colorData == nullptr || CheckImageSize(width, height) != 0) return -1;
  const std::int64_t rowBytes = static_cast<std::int64_t>(width) * colorData->bytesPerPixel;
  // Rows are padded to a multiple of 4 bytes, e.g. width 3 at 3 bytes per pixel gives rowBytes 9
  // and pitch 12.
  const std::int64_t pitch = (rowBytes + 3) / 4 * 4;
  if (pitch <= 0 || pitch > INT32_MAX) return -1;
  const std::uint64_t bytes = static_cast<std::uint64_t>(pitch) * static_cast<std::uint64_t>(height);
  void* pixels = AllocPixelBlock(bytes);
  if (pixels == nullptr) return -1;
  // Clearing first leaves each field not set below at zero; the colour data, palette included, is
  // then copied whole.
  std::memset(out, 0, sizeof(*out));
  out->colorData = *colorData;
  out->width = width;
  out->height = height;
  out->pitch = static_cast<std::int32_t>(pitch);
  out->pixels = pixels;
  return 0;
}

int AllocArgb8BaseImage(int width, int height, BaseImage* out) {
  ColorData colorData;
  SetArgb8ColorData(&colorData);
  return AllocBaseImage(width, height, &colorData, out);
}

int FreeBaseImage(BaseImage* image) {
  if (image == nullptr) return 0;
  // Pixel blocks are returned through VZ_FREE, so they must have come from the tracked allocator,
  // as AllocPixelBlock's blocks do.
  if (image->pixels != nullptr) VZ_FREE(image->pixels);
  // Zeroing resets pixels to null, so a second call on the same image frees nothing.
  std::memset(image, 0, sizeof(*image));
  return 0;
}

int ReadBaseImagePixel(BaseImage* image, int x, int y, int* red, int* green, int* blue,
                       int* alpha) {
  // A compressed image is decompressed whole, even for this single read.
  if (image == nullptr || !EnsureUncompressed(image)) return -1;
  const std::uint8_t* p = PixelAddress(image, x, y);
  if (p == nullptr) return -1;
  const ColorData& c = image->colorData;
  int values[4];
  // In channel form all four slots are read; ReadChannelValue gives 0 for each channel the layout
  // lacks.
  if (c.channelCount != 0) {
    for (int k = 0; k < 4; ++k) {
      values[k] = ReadChannelValue(c, p, k);
      if (values[k] < 0) return -1;
    }
  } else if (c.bytesPerPixel == 1) {
    // A one-byte mask layout is a palette index; the stored byte picks one of the 256 palette
    // entries.
    const PaletteEntry& e = c.palette[p[0]];
    values[0] = e.red;
    values[1] = e.green;
    values[2] = e.blue;
    values[3] = e.alpha;
  } else {
    // Wider mask layouts unpack through the channel masks, scaled to 0..255 by UnpackColorCode.
    UnpackColorCode(&c, LoadPixel(p, c.bytesPerPixel), &values[0], &values[1], &values[2],
                    &values[3]);
  }
  // Any output pointer may be null to skip that component.
  if (red) *red = values[0];
  if (green) *green = values[1];
  if (blue) *blue = values[2];
  if (alpha) *alpha = values[3];
  return 0;
}

int WriteBaseImagePixel(BaseImage* image, int x, int y, int red, int green, int blue, int alpha) {
  if (image == nullptr || !EnsureUncompressed(image)) return -1;
  std::uint8_t* p = PixelAddress(image, x, y);
  if (p == nullptr) return -1;
  std::uint8_t bytes[16];
  // Without indexFromRed a palette image stores the entry nearest to the colour, not red as an
  // index.
  const int count = EncodePixel(image->colorData, red, green, blue, alpha, false, bytes);
  if (count == 0) return -1;
  std::memcpy(p, bytes, static_cast<std::size_t>(count));
  return 0;
}

// Returns 0xAARRGGBB with every channel top-aligned, or 0 on failure, which equals the code of a
// black pixel with alpha 0.
std::uint32_t ReadBaseImageColorCode(BaseImage* image, int x, int y) {
  if (image == nullptr || !EnsureUncompressed(image)) return 0;
  const std::uint8_t* p = PixelAddress(image, x, y);
  if (p == nullptr) return 0;
  const ColorData& c = image->colorData;
  // Channel form delegates to ReadBaseImagePixel, which repeats the decompression check and
  // address lookup.
  if (c.channelCount != 0) {
    int r, g, b, a;
    if (ReadBaseImagePixel(image, x, y, &r, &g, &b, &a) != 0) return 0;
    return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) |
           (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
  }
  std::uint32_t pixel;
  if (c.bytesPerPixel == 1) {
    // A palette index: the masks describe the entry as a 0x00RRGGBB word (alpha on top).
    const PaletteEntry& e = c.palette[p[0]];
    pixel = (static_cast<std::uint32_t>(e.alpha) << 24) | (static_cast<std::uint32_t>(e.red) << 16) |
            (static_cast<std::uint32_t>(e.green) << 8) | e.blue;
  } else {
    pixel = LoadPixel(p, c.bytesPerPixel);
  }
  // Each channel keeps its top bits, e.g. in a 5-6-5 pixel 0xF800 red is 31 and becomes 248, not
  // 255. A channel of width 0 gives 0, so SetPalette8ColorData's zero alpha mask makes palette
  // alpha read as 0.
  const std::uint32_t r = TopAligned8((pixel & c.redMask) >> c.redLocation, c.redWidth);
  const std::uint32_t g = TopAligned8((pixel & c.greenMask) >> c.greenLocation, c.greenWidth);
  const std::uint32_t b = TopAligned8((pixel & c.blueMask) >> c.blueLocation, c.blueWidth);
  const std::uint32_t a = TopAligned8((pixel & c.alphaMask) >> c.alphaLocation, c.alphaWidth);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Returns the highest index used, or -1 when the image is not a palette image or has no pixels;
// unlike the readers it does not decompress.
int MaxPaletteIndexUsed(const BaseImage* image) {
  if (image == nullptr || image->pixels == nullptr || !IsPaletteFormat(image->colorData)) return -1;
  int highest = -1;
  for (int y = 0; y < image->height; ++y) {
    const std::uint8_t* row =
        static_cast<const std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(y) * image->pitch;
    for (int x = 0; x < image->width; ++x) {
      // No byte exceeds 255, so the scan ends at the first one.
      if (row[x] == 255) return 255;
      highest = std::max(highest, static_cast<int>(row[x]));
    }
  }
  return highest;
}

int ClearBaseImageRect(BaseImage* image, int x, int y, int width, int height) {
  if (image == nullptr || !EnsureUncompressed(image)) return -1;
  int x0, y0, x1, y1;
  if (!ClipImageRect(image, x, y, width, height, &x0, &y0, &x1, &y1)) return -1;
  // A clip that leaves nothing returns success without writing.
  if (x1 <= x0 || y1 <= y0) return 0;
  const int bpp = image->colorData.bytesPerPixel;
  std::uint8_t* base = static_cast<std::uint8_t*>(image->pixels);
  // Zero bytes mean index 0 for palette images and every channel, spare bits included, cleared for
  // mask layouts.
  for (int row = y0; row < y1; ++row) {
    std::memset(base + static_cast<std::ptrdiff_t>(row) * image->pitch + static_cast<std::ptrdiff_t>(x0) * bpp, 0,
                static_cast<std::size_t>(x1 - x0) * bpp);
  }
  return 0;
}

int FillBaseImage(BaseImage* image, int red, int green, int blue, int alpha) {
  if (image == nullptr) return -1;
  return FillBaseImageRect(image, 0, 0, image->width, image->height, red, green, blue, alpha);
}

int FillBaseImageRect(BaseImage* image, int x, int y, int width, int height, int red, int green,
                      int blue, int alpha) {
  if (image == nullptr || !EnsureUncompressed(image)) return -1;
  int x0, y0, x1, y1;
  if (!ClipImageRect(image, x, y, width, height, &x0, &y0, &x1, &y1)) return -1;
  std::uint8_t pattern[16] = {};
  // The colour is encoded once for the whole rectangle; with indexFromRed a palette image takes
  // red as the index.
  const int bpp = EncodePixel(image->colorData, red, green, blue, alpha, true, pattern);
  // This check precedes the empty-clip test, so an unencodable layout fails even when nothing
  // would be written.
  if (bpp == 0) return -1;
  if (x1 <= x0 || y1 <= y0) return 0;
  std::uint8_t* base = static_cast<std::uint8_t*>(image->pixels);
  const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * bpp;
  std::uint8_t* first = base + static_cast<std::ptrdiff_t>(y0) * image->pitch + static_cast<std::ptrdiff_t>(x0) * bpp;
  // Only the first row is built pixel by pixel; each further row is a memcpy of it.
  FillRowPattern(first, x1 - x0, pattern, bpp);
  for (int row = y0 + 1; row < y1; ++row) {
    std::memcpy(base + static_cast<std::ptrdiff_t>(row) * image->pitch + static_cast<std::ptrdiff_t>(x0) * bpp, first,
                rowBytes);
  }
  return 0;
}

int CopyBaseImageRect(int sourceX, int sourceY, int width, int height, int destX, int destY,
                      BaseImage* source, BaseImage* dest) {
  if (source == nullptr || dest == nullptr) return -1;
  // The coordinates move to 64 bits so the adjustments below cannot overflow int.
  std::int64_t sx = sourceX, sy = sourceY, w = width, h = height, dx = destX, dy = destY;
  // A negative source origin shrinks the size and moves the destination by the same amount, e.g.
  // sourceX -2, width 10, destX 3 gives sx 0, w 8, dx 5.
  if (sx < 0) { w += sx; dx -= sx; sx = 0; }
  if (sy < 0) { h += sy; dy -= sy; sy = 0; }
  // A negative destination origin is handled the same way, moving the source start instead.
  if (dx < 0) { w += dx; sx -= dx; dx = 0; }
  if (dy < 0) { h += dy; sy -= dy; dy = 0; }
  // Width and height are then cut to whatever fits inside both images.
  if (dx + w > dest->width) w = dest->width - dx;
  if (sx + w > source->width) w = source->width - sx;
  if (dy + h > dest->height) h = dest->height - dy;
  if (sy + h > source->height) h = source->height - sy;
  // A fully clipped copy succeeds without decompressing either image.
  if (w <= 0 || h <= 0) return 0;
  if (!EnsureUncompressed(source) || !EnsureUncompressed(dest)) return -1;
  const ImageRect rect{static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sx + w),
                       static_cast<int>(sy + h)};
  // Of the flags only the last is set, so palette-to-palette copies remap to the nearest
  // destination entries when the palettes differ; no alpha image, key or transparency is used.
  return ConvertPixels(dest->pixels, dest->pitch, &dest->colorData, source->pixels, source->pitch,
                       &source->colorData, nullptr, 0, nullptr, static_cast<int>(dx),
                       static_cast<int>(dy), &rect, 0, 0, 0, 0, 0, 1);
}

int CopyBaseImage(int destX, int destY, BaseImage* source, BaseImage* dest) {
  if (source == nullptr) return -1;
  return CopyBaseImageRect(0, 0, source->width, source->height, destX, destY, source, dest);
}

int HalveBaseImage(const ColorData* colorData, const void* sourcePixels, int sourcePitch,
                   int width, int height, void* destPixels, int destPitch) {
  if (colorData == nullptr || sourcePixels == nullptr || destPixels == nullptr) return -1;
  const ColorData& c = *colorData;
  // Only uncompressed 16- or 32-bit mask layouts are halved.
  if (c.format != 0 || c.channelCount != 0) return -1;
  if (!((c.colorBitDepth == 16 && c.bytesPerPixel == 2) || (c.colorBitDepth == 32 && c.bytesPerPixel == 4))) {
    return -1;
  }
  if (width <= 0 || height <= 0) return -1;
  // Each side must be even or exactly 1; a side of 1 stays 1 and is not averaged along.
  if ((width != 1 && width % 2 != 0) || (height != 1 && height % 2 != 0)) return -1;
  const int bpp = c.bytesPerPixel;
  const int outWidth = width == 1 ? 1 : width / 2;
  const int outHeight = height == 1 ? 1 : height / 2;
  const int stepX = width == 1 ? 0 : 1;   // second sample's offset across
  const int stepY = height == 1 ? 0 : 1;  // and down
  // The number of samples averaged: 4 normally, 2 when one side is 1, 1 for a 1 by 1 image.
  const int count = (stepX + 1) * (stepY + 1);
  const std::uint32_t masks[4] = {c.redMask, c.greenMask, c.blueMask, c.alphaMask};
  const int locations[4] = {c.redLocation, c.greenLocation, c.blueLocation, c.alphaLocation};
  const std::uint8_t* source = static_cast<const std::uint8_t*>(sourcePixels);
  std::uint8_t* dest = static_cast<std::uint8_t*>(destPixels);
  for (int y = 0; y < outHeight; ++y) {
    // Output row y reads source rows 2y and 2y+1, or row y alone when the height is 1.
    const std::uint8_t* row0 = source + static_cast<std::ptrdiff_t>(y * (stepY + 1)) * sourcePitch;
    const std::uint8_t* row1 = row0 + static_cast<std::ptrdiff_t>(stepY) * sourcePitch;
    std::uint8_t* out = dest + static_cast<std::ptrdiff_t>(y) * destPitch;
    for (int x = 0; x < outWidth; ++x) {
      const int sx = x * (stepX + 1);
      std::uint32_t samples[4];
      int n = 0;
      samples[n++] = LoadPixel(row0 + sx * bpp, bpp);
      if (stepX) samples[n++] = LoadPixel(row0 + (sx + 1) * bpp, bpp);
      if (stepY) {
        samples[n++] = LoadPixel(row1 + sx * bpp, bpp);
        if (stepX) samples[n++] = LoadPixel(row1 + (sx + 1) * bpp, bpp);
      }
      std::uint32_t result = 0;
      for (int k = 0; k < 4; ++k) {
        if (masks[k] == 0) continue;
        std::uint64_t sum = 0;
        // Channels are summed after shifting down, in 64 bits; channels with mask 0 are skipped,
        // so spare bits come out 0.
        for (int i = 0; i < n; ++i) sum += (samples[i] & masks[k]) >> locations[k];
        // The division truncates, e.g. red samples 31, 30, 30 and 30 sum to 121 and average to 30.
        result |= (static_cast<std::uint32_t>(sum / static_cast<unsigned>(count)) << locations[k]) & masks[k];
      }
      StorePixel(out + x * bpp, bpp, result);
    }
  }
  return 0;
}

float HalfToFloat(std::uint16_t half) {
  // Zero returns at once, because the rebias below would otherwise turn it into a nonzero float.
  if (half == 0) return 0.0f;
  // The sign moves from bit 15 to bit 31; exponent and mantissa shift up 13 bits and 0x38000000
  // (112 << 23) adds the gap between the float bias 127 and the half bias 15, e.g. 0x3C00 gives
  // 0x07800000 + 0x38000000 = 0x3F800000, which is 1.0f.
  const std::uint32_t bits = (static_cast<std::uint32_t>(half & 0x8000u) << 16) |
                             ((static_cast<std::uint32_t>(half & 0x7FFFu) << 13) + 0x38000000u);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

std::uint16_t FloatToHalf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  const std::uint32_t exponent = (bits >> 23) & 0xFFu;
  // Float exponents of 111 or less, negative values included, return positive zero.
  if (bits == 0 || exponent <= 111) return 0;
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  // Exponents of 144 and above clamp to the half exponent field 31; others subtract 112, e.g. 1.0f
  // with exponent 127 gives 15.
  const std::uint32_t halfExponent = exponent >= 144 ? 31u : exponent - 112u;
  // The mantissa keeps its top 10 bits and the lower 13 are dropped, not rounded.
  const std::uint32_t mantissa = (bits >> 13) & 0x3FFu;
  return static_cast<std::uint16_t>(sign | (halfExponent << 10) | mantissa);
}

}  // namespace ViZav
