// DecompressBaseImage: turns DXT1 to DXT5 block-compressed images into A8R8G8B8, top level of
// every face, by the usual S3TC block rules. Depends on the tracked allocator.
#include <cstring>

#include "ViZav/Image.h"
#include "ViZav/Memory.h"
#include "image/image_internal.h"

namespace ViZav {
namespace {

struct Rgba {
  int r, g, b, a;
};

Rgba Expand565(std::uint16_t c) {
  return Rgba{((c >> 11) & 31) * 255 / 31, ((c >> 5) & 63) * 255 / 63, (c & 31) * 255 / 31, 255};
}

// The four colours of a colour block. DXT1 blocks whose first endpoint is not greater than the
// second use the three-colour mode with a transparent fourth entry.
void ColorPalette(const std::uint8_t* block, bool dxt1, Rgba colors[4]) {
  const std::uint16_t c0 = ReadLE16(block);
  const std::uint16_t c1 = ReadLE16(block + 2);
  colors[0] = Expand565(c0);
  colors[1] = Expand565(c1);
  const Rgba& a = colors[0];
  const Rgba& b = colors[1];
  if (!dxt1 || c0 > c1) {
    colors[2] = Rgba{(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255};
    colors[3] = Rgba{(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255};
  } else {
    colors[2] = Rgba{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255};
    colors[3] = colors[2];
    colors[3].a = 0;
  }
}

// The eight alpha values of an interpolated alpha block.
void AlphaPalette(const std::uint8_t* block, int alphas[8]) {
  const int a0 = block[0];
  const int a1 = block[1];
  alphas[0] = a0;
  alphas[1] = a1;
  if (a0 > a1) {
    for (int i = 1; i <= 6; ++i) alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (int i = 1; i <= 4; ++i) alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    alphas[6] = 0;
    alphas[7] = 255;
  }
}

// Decodes one 4x4 block into 16 pixels (row-major).
void DecodeBlock(const std::uint8_t* block, int format, Rgba out[16]) {
  const bool dxt1 = format == 1;
  const std::uint8_t* colorBlock = dxt1 ? block : block + 8;
  Rgba colors[4];
  ColorPalette(colorBlock, dxt1, colors);
  for (int i = 0; i < 16; ++i) {
    const int index = (colorBlock[4 + i / 4] >> ((i % 4) * 2)) & 3;
    out[i] = colors[index];
  }
  if (format == 2 || format == 3) {
    for (int i = 0; i < 16; ++i) {
      const int nibble = (block[i / 2] >> ((i % 2) * 4)) & 15;
      out[i].a = nibble * 17;
    }
  } else if (format == 4 || format == 5) {
    int alphas[8];
    AlphaPalette(block, alphas);
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i].a = alphas[(bits >> (3 * i)) & 7];
  }
  if (format == 2 || format == 4) {
    // Premultiplied colour: undo it. Alpha 0 leaves no colour to recover; it reads as black.
    for (int i = 0; i < 16; ++i) {
      Rgba& p = out[i];
      if (p.a == 0) {
        p.r = p.g = p.b = 0;
        continue;
      }
      p.r = p.r * 255 / p.a;
      p.g = p.g * 255 / p.a;
      p.b = p.b * 255 / p.a;
      if (p.r > 255) p.r = 255;
      if (p.g > 255) p.g = 255;
      if (p.b > 255) p.b = 255;
    }
  }
}

}  // namespace

int DecompressBaseImage(BaseImage* image, int freeOld) {
  if (image == nullptr) return -1;
  const int format = image->colorData.format;
  if (format == 0) return 0;
  if (format < 1 || format > 5 || image->pixels == nullptr) return -1;
  const int width = image->width;
  const int height = image->height;
  const int faces = image->faceCount == 6 ? 6 : 1;
  // The output holds the top level of every face.
  if (width > kMaxImageDimension || height > kMaxImageDimension ||
      CheckImageSize(width, static_cast<std::int64_t>(height) * faces) != 0) {
    return -1;
  }
  const int levels = image->mipMapCount > 1 ? image->mipMapCount : 1;
  if (levels > 32) return -1;
  const int blockBytes = format == 1 ? 8 : 16;

  // Bytes of one face: all its levels, one after another.
  std::uint64_t faceBytes = 0;
  for (int level = 0, w = width, h = height; level < levels; ++level) {
    faceBytes += static_cast<std::uint64_t>((w + 3) / 4) * static_cast<std::uint64_t>((h + 3) / 4) * blockBytes;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  const std::uint64_t pitch = static_cast<std::uint64_t>(width) * 4;
  const std::uint64_t outBytes = pitch * static_cast<std::uint64_t>(height) * faces;
  std::uint8_t* out = static_cast<std::uint8_t*>(AllocPixelBlock(outBytes));
  if (out == nullptr) return -1;

  const std::uint8_t* source = static_cast<const std::uint8_t*>(image->pixels);
  const int blocksAcross = (width + 3) / 4;
  const int blocksDown = (height + 3) / 4;
  for (int face = 0; face < faces; ++face) {
    const std::uint8_t* blocks = source + faceBytes * face;
    std::uint8_t* faceOut = out + pitch * static_cast<std::uint64_t>(height) * face;
    for (int by = 0; by < blocksDown; ++by) {
      for (int bx = 0; bx < blocksAcross; ++bx) {
        Rgba pixels[16];
        DecodeBlock(blocks + (static_cast<std::size_t>(by) * blocksAcross + bx) * blockBytes, format, pixels);
        for (int py = 0; py < 4; ++py) {
          const int y = by * 4 + py;
          if (y >= height) break;
          for (int px = 0; px < 4; ++px) {
            const int x = bx * 4 + px;
            if (x >= width) break;
            const Rgba& p = pixels[py * 4 + px];
            std::uint8_t* d = faceOut + pitch * y + static_cast<std::size_t>(x) * 4;
            d[0] = static_cast<std::uint8_t>(p.b);
            d[1] = static_cast<std::uint8_t>(p.g);
            d[2] = static_cast<std::uint8_t>(p.r);
            d[3] = static_cast<std::uint8_t>(p.a);
          }
        }
      }
    }
  }

  if (freeOld) VZ_FREE(image->pixels);
  image->pixels = out;
  SetArgb8ColorData(&image->colorData);
  image->pitch = static_cast<std::int32_t>(pitch);
  image->mipMapCount = 0;
  return 0;
}

}  // namespace ViZav
