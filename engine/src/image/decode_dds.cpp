// DDS decoder: uncompressed mask and channel formats (by Direct3D format number or by masks),
// DXT1 to DXT5 block compression, mip-map chains and cube maps. The pixel data is kept as it is
// stored; DecompressBaseImage or the texture upload take it from there. Reads through
// StreamOps; pixel blocks come from the tracked allocator.
#include <cstring>

#include "ViZav/Image.h"
#include "ViZav/Memory.h"
#include "image/image_internal.h"

namespace ViZav {
namespace {

constexpr std::uint32_t kHeaderSize = 124;
constexpr std::uint32_t kFlagPitch = 0x8;
constexpr std::uint32_t kFlagMipMapCount = 0x20000;
constexpr std::uint32_t kPixelFourCC = 0x4;
constexpr std::uint32_t kPixelRgb = 0x40;
constexpr std::uint32_t kCapsComplex = 0x8;
constexpr std::uint32_t kCapsMipMap = 0x400000;
constexpr std::uint32_t kCaps2CubeMap = 0x200;
constexpr std::uint32_t kCaps2AllFaces = 0xFC00;

struct FormatEntry {
  std::uint32_t number;
  int bits;
  std::uint32_t red, green, blue, alpha;
  int channels;  // channel form when nonzero
  int channelBits;
  int floats;
};

// Direct3D format numbers that may stand in the FourCC field.
constexpr FormatEntry kFormats[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {23, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
    {24, 16, 0x7C00, 0x03E0, 0x001F, 0, 0, 0, 0},
    {25, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
    {26, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
    {27, 8, 0xE0, 0x1C, 0x03, 0, 0, 0, 0},
    {29, 16, 0xE0, 0x1C, 0x03, 0xFF00, 0, 0, 0},
    {30, 16, 0x0F00, 0x00F0, 0x000F, 0, 0, 0, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u, 0, 0, 0},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0, 0, 0},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
    {34, 0, 0, 0, 0, 0, 2, 16, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u, 0, 0, 0},
    {36, 0, 0, 0, 0, 0, 4, 16, 0},
    {81, 0, 0, 0, 0, 0, 1, 16, 0},
    {111, 0, 0, 0, 0, 0, 1, 16, 1},
    {112, 0, 0, 0, 0, 0, 2, 16, 1},
    {113, 0, 0, 0, 0, 0, 4, 16, 1},
    {114, 0, 0, 0, 0, 0, 1, 32, 1},
    {115, 0, 0, 0, 0, 0, 2, 32, 1},
    {116, 0, 0, 0, 0, 0, 4, 32, 1},
};

// Number of levels of a full mip-map chain for the size.
int FullChainLength(int width, int height) {
  int levels = 1;
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    ++levels;
  }
  return levels;
}

// One-byte pixels are palette indices everywhere in the engine, so an 8-bit mask format (such as
// R3G3B2) becomes a palette whose entry i holds the colour that the masks give i.
void PaletteForMasks(ColorData* colorData) {
  const ColorData masks = *colorData;
  SetPalette8ColorData(colorData);
  if (masks.alphaMask != 0) {
    colorData->alphaMask = 0xFF000000u;
    colorData->alphaLocation = 24;
    colorData->alphaWidth = 8;
    colorData->spareMask = 0;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    const auto channel = [&](std::uint32_t mask, int location, int width) {
      return static_cast<std::uint8_t>(ResizeChannel((i & mask) >> location, width, 8));
    };
    PaletteEntry& e = colorData->palette[i];
    e.red = channel(masks.redMask, masks.redLocation, masks.redWidth);
    e.green = channel(masks.greenMask, masks.greenLocation, masks.greenWidth);
    e.blue = channel(masks.blueMask, masks.blueLocation, masks.blueWidth);
    e.alpha = masks.alphaMask != 0 ? channel(masks.alphaMask, masks.alphaLocation, masks.alphaWidth) : 0;
  }
}

}  // namespace

int DecodeDdsImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly) {
  std::uint8_t magic[4];
  if (!StreamReadExact(ops, stream, magic, sizeof(magic))) return -1;
  if (magic[0] != 'D' || magic[1] != 'D' || magic[2] != 'S') return -1;
  std::uint8_t header[kHeaderSize];
  if (!StreamReadExact(ops, stream, header, 4)) return -1;
  const std::uint32_t headerSize = ReadLE32(header);
  // A shorter header lacks fields that are used; a longer one is skipped past.
  if (headerSize < kHeaderSize) return -1;
  if (!StreamReadExact(ops, stream, header + 4, kHeaderSize - 4)) return -1;
  const std::uint64_t dataStart = 4 + static_cast<std::uint64_t>(headerSize);

  const std::uint32_t flags = ReadLE32(header + 4);
  const std::uint32_t height = ReadLE32(header + 8);
  const std::uint32_t width = ReadLE32(header + 12);
  const std::uint32_t headerPitch = ReadLE32(header + 16);
  const std::uint32_t headerMipCount = ReadLE32(header + 24);
  const std::uint32_t pixelFlags = ReadLE32(header + 76);
  const std::uint32_t fourCC = ReadLE32(header + 80);
  const std::uint32_t rgbBits = ReadLE32(header + 84);
  const std::uint32_t masks[4] = {ReadLE32(header + 88), ReadLE32(header + 92), ReadLE32(header + 96),
                                  ReadLE32(header + 100)};
  const std::uint32_t caps = ReadLE32(header + 104);
  const std::uint32_t caps2 = ReadLE32(header + 108);
  if (width == 0 || height == 0 || width > kMaxImageDimension || height > kMaxImageDimension) return -1;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);

  ColorData colorData;
  int compressed = 0;  // 1-5 for DXT1-DXT5
  bool known = false;
  if (pixelFlags == kPixelFourCC) {
    for (const FormatEntry& e : kFormats) {
      if (e.number != fourCC) continue;
      known = BuildColorData(&colorData, e.bits, e.red, e.green, e.blue, e.alpha, e.channels,
                             e.channelBits, e.floats) == 0;
      break;
    }
  }
  if (!known) {
    if ((pixelFlags & kPixelFourCC) != 0 && (fourCC & 0x00FFFFFFu) == 0x00545844u) {  // "DXT"
      const int digit = static_cast<int>(fourCC >> 24) - '0';
      if (digit >= 1 && digit <= 5) compressed = digit;
    }
    if (compressed != 0) {
      SetArgb8ColorData(&colorData);
      colorData.format = static_cast<std::uint8_t>(compressed);
      colorData.colorBitDepth = compressed == 1 ? 4 : 8;
      known = true;
    } else if ((pixelFlags & kPixelRgb) != 0 && rgbBits <= 32) {
      known = BuildColorData(&colorData, static_cast<int>(rgbBits), masks[0], masks[1], masks[2],
                             masks[3]) == 0;
    }
  }
  if (!known) return -1;
  if (colorData.format == 0 && colorData.channelCount == 0 && colorData.bytesPerPixel == 1) {
    PaletteForMasks(&colorData);
  }

  int levels = 0;
  if ((flags & kFlagMipMapCount) != 0 && (caps & kCapsMipMap) != 0 && (caps & kCapsComplex) != 0) {
    // A count beyond the full chain cannot describe real levels.
    const int full = FullChainLength(w, h);
    levels = headerMipCount > static_cast<std::uint32_t>(full) ? full : static_cast<int>(headerMipCount);
  }
  const int faces = ((caps2 & kCaps2CubeMap) != 0 && (caps2 & kCaps2AllFaces) == kCaps2AllFaces) ? 6 : 1;
  const int levelCount = levels < 1 ? 1 : levels;
  // Every face is held (and decompressed) in full, so all of them count.
  if (CheckImageSize(w, static_cast<std::int64_t>(h) * faces) != 0) return -1;

  out->colorData = colorData;
  out->width = w;
  out->height = h;
  out->mipMapCount = levels;
  out->faceCount = faces == 6 ? 6 : 0;
  if (headerOnly) return 0;
  if (!StreamSeekTo(ops, stream, dataStart)) return -1;

  if (compressed != 0) {
    const int blockBytes = compressed == 1 ? 8 : 16;
    std::uint64_t total = 0;
    for (int level = 0, lw = w, lh = h; level < levelCount; ++level) {
      total += static_cast<std::uint64_t>((lw + 3) / 4) * static_cast<std::uint64_t>((lh + 3) / 4) * blockBytes;
      lw = lw > 1 ? lw / 2 : 1;
      lh = lh > 1 ? lh / 2 : 1;
    }
    total *= faces;
    if (total > kMaxImageBytes || total > StreamSize(ops, stream)) return -1;
    void* pixels = AllocPixelBlock(total);
    if (pixels == nullptr) return -1;
    if (!StreamReadExact(ops, stream, pixels, static_cast<std::size_t>(total))) {
      VZ_FREE(pixels);
      return -1;
    }
    out->pitch = 0;
    out->pixels = pixels;
    return 0;
  }

  const std::uint64_t bytesPerPixel = colorData.bytesPerPixel;
  const std::uint64_t rowBytes = bytesPerPixel * width;
  const std::uint64_t available = StreamSize(ops, stream);
  if (levelCount < 2) {
    // A stated pitch shorter than a row cannot be right; rows are then taken as packed.
    std::uint64_t pitch = (flags & kFlagPitch) != 0 ? headerPitch : rowBytes;
    if (pitch < rowBytes) pitch = rowBytes;
    const std::uint64_t total = CheckedBlockBytes(pitch, static_cast<std::int64_t>(height) * faces);
    if (total == 0 || pitch > INT32_MAX || total > available) return -1;
    void* pixels = AllocPixelBlock(total);
    if (pixels == nullptr) return -1;
    if (!StreamReadExact(ops, stream, pixels, static_cast<std::size_t>(total))) {
      VZ_FREE(pixels);
      return -1;
    }
    out->pitch = static_cast<std::int32_t>(pitch);
    out->pixels = pixels;
    return 0;
  }

  // Several levels, each w x bytes x h x faces without row padding, read one by one; a file cut
  // short keeps the levels it holds completely.
  const std::uint64_t remaining = available > dataStart ? available - dataStart : 0;
  std::uint64_t total = 0;
  int fitting = 0;
  for (int level = 0, lw = w, lh = h; level < levelCount; ++level) {
    const std::uint64_t size = bytesPerPixel * static_cast<std::uint64_t>(lw) * static_cast<std::uint64_t>(lh) * faces;
    if (total + size > remaining) break;
    total += size;
    ++fitting;
    lw = lw > 1 ? lw / 2 : 1;
    lh = lh > 1 ? lh / 2 : 1;
  }
  if (fitting == 0 || total > kMaxImageBytes) return -1;
  std::uint8_t* pixels = static_cast<std::uint8_t*>(AllocPixelBlock(total));
  if (pixels == nullptr) return -1;
  std::uint64_t offset = 0;
  int levelsRead = 0;
  for (int level = 0, lw = w, lh = h; level < fitting; ++level) {
    const std::uint64_t size = bytesPerPixel * static_cast<std::uint64_t>(lw) * static_cast<std::uint64_t>(lh) * faces;
    if (!StreamReadExact(ops, stream, pixels + offset, static_cast<std::size_t>(size))) break;
    offset += size;
    ++levelsRead;
    lw = lw > 1 ? lw / 2 : 1;
    lh = lh > 1 ? lh / 2 : 1;
  }
  if (levelsRead == 0) {
    VZ_FREE(pixels);
    return -1;
  }
  out->mipMapCount = levelsRead;
  out->pitch = static_cast<std::int32_t>(rowBytes);
  out->pixels = pixels;
  return 0;
}

}  // namespace ViZav
