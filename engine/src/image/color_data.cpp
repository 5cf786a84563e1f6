// Pixel format records: building ColorData from masks or channels, the standard formats, and
// packing and unpacking colour codes. Plain computation; depends only on ViZav/Image.h.
#include <cstring>

#include "ViZav/Image.h"
#include "image/image_internal.h"

namespace ViZav {
namespace {

// Location (trailing zero bits) and width (one bits counted from the location) of a mask.
void MaskShape(std::uint32_t mask, std::uint8_t* location, std::uint8_t* width) {
  // A zero mask has no bits, so location and width both come back 0.
  if (mask == 0) {
    *location = 0;
    *width = 0;
    return;
  }
  // The location is the index of the lowest set bit.
  int bit = 0;
  while (((mask >> bit) & 1u) == 0) ++bit;
  // Only the first run of ones counts, e.g. 0x07E0 gives location 5 and width 6; the bit + count <
  // 32 test keeps the shift below 32.
  int count = 0;
  while (bit + count < 32 && ((mask >> (bit + count)) & 1u) != 0) ++count;
  *location = static_cast<std::uint8_t>(bit);
  *width = static_cast<std::uint8_t>(count);
}

// The common masks of the 8-bit-per-channel formats.
void SetRgbMasks(ColorData* out) {
  // With alpha mask 0 at depth 32, BuildColorData makes the top byte the spare mask 0xFF000000.
  BuildColorData(out, 32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0);
}

// A channel value of `width` bits from an 8-bit one, by dropping low bits (or shifting up for
// channels wider than 8 bits).
std::uint32_t NarrowFrom8(int value, int width) {
  const std::uint32_t v = static_cast<std::uint32_t>(value) & 0xFFu;
  if (width <= 0) return 0;
  // Narrow channels keep their top bits, e.g. 255 gives 31 at width 5 and 63 at width 6.
  if (width <= 8) return v >> (8 - width);
  return v << (width - 8);
}

// A channel value of `width` bits scaled to 0..255.
int ScaleTo8(std::uint32_t value, int width) {
  if (width <= 0) return 0;
  // Dividing by the channel's full value maps its maximum to 255, e.g. at width 5, 31 gives 255
  // and 16 gives 131.
  const std::uint64_t full = (width >= 32) ? 0xFFFFFFFFull : ((1ull << width) - 1);
  return static_cast<int>(static_cast<std::uint64_t>(value) * 255 / full);
}

}  // namespace

// Channel form is chosen when channelCount and channelBits are both nonzero, and its masks stay 0;
// otherwise the masks describe a bitDepth-bit code.
int BuildColorData(ColorData* out, int bitDepth, std::uint32_t redMask, std::uint32_t greenMask,
                   std::uint32_t blueMask, std::uint32_t alphaMask, int channelCount,
                   int channelBits, int floatFlag) {
  if (out == nullptr) return -1;
  std::memset(out, 0, sizeof(*out));
  if (channelCount != 0 && channelBits != 0) {
    if (channelCount < 1 || channelCount > 4 || (channelBits != 16 && channelBits != 32)) return -1;
    out->channelCount = static_cast<std::uint8_t>(channelCount);
    out->channelBits = static_cast<std::uint8_t>(channelBits);
    out->floatFlag = floatFlag ? 1 : 0;
    // e.g. 4 channels of 16 bits give 8 bytes per pixel.
    out->bytesPerPixel = static_cast<std::uint8_t>(channelCount * channelBits / 8);
    return 0;
  }
  if (bitDepth != 8 && bitDepth != 16 && bitDepth != 24 && bitDepth != 32) return -1;
  out->colorBitDepth = static_cast<std::uint8_t>(bitDepth);
  out->bytesPerPixel = static_cast<std::uint8_t>(bitDepth / 8);
  out->redMask = redMask;
  out->greenMask = greenMask;
  out->blueMask = blueMask;
  out->alphaMask = alphaMask;
  MaskShape(redMask, &out->redLocation, &out->redWidth);
  MaskShape(greenMask, &out->greenLocation, &out->greenWidth);
  MaskShape(blueMask, &out->blueLocation, &out->blueWidth);
  MaskShape(alphaMask, &out->alphaLocation, &out->alphaWidth);
  // Bits within the depth that no channel claims become the spare mask, e.g. 16-bit masks 0x7C00,
  // 0x03E0 and 0x001F leave 0x8000; depth 32 is special-cased because a 32-bit shift is undefined.
  const std::uint32_t all = bitDepth == 32 ? 0xFFFFFFFFu : ((1u << bitDepth) - 1);
  out->spareMask = all & ~(redMask | greenMask | blueMask | alphaMask);
  MaskShape(out->spareMask, &out->spareLocation, &out->spareWidth);
  return 0;
}

int SetArgb8ColorData(ColorData* out) {
  return BuildColorData(out, 32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u);
}

int SetXrgb8ColorData(ColorData* out) {
  // BuildColorData's result is dropped; with these fixed, valid arguments it returns 0.
  SetRgbMasks(out);
  return 0;
}

int SetRgb24ColorData(ColorData* out) {
  return BuildColorData(out, 24, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0);
}

int SetPalette8ColorData(ColorData* out) {
  // The masks describe the palette entries as 0x00RRGGBB words; the entry's top byte is spare.
  SetRgbMasks(out);
  // The layout becomes one byte per pixel while keeping the 32-bit masks used for palette entries.
  out->bytesPerPixel = 1;
  out->colorBitDepth = 8;
  out->spareLocation = 0;
  out->spareWidth = 0;
  out->maxPaletteIndex = 255;
  return 0;
}

int SetGray8ColorData(ColorData* out) {
  SetPalette8ColorData(out);
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t level = static_cast<std::uint8_t>(i);
    // Every grey entry has alpha 0.
    out->palette[i] = PaletteEntry{level, level, level, 0};
  }
  return 0;
}

std::uint32_t PackColorCode(const ColorData* colorData, int red, int green, int blue, int alpha) {
  red &= 0xFF;
  green &= 0xFF;
  blue &= 0xFF;
  alpha &= 0xFF;
  // Palette layouts return the nearest palette index rather than a packed code; alpha plays no
  // part.
  if (colorData->bytesPerPixel == 1 && colorData->channelCount == 0) {
    return static_cast<std::uint32_t>(NearestPaletteIndex(colorData, red, green, blue));
  }
  // Spare bits are set to ones, so XRGB8 red 255 gives 0xFFFF0000; the channel masks do not
  // overlap, so + works as |.
  std::uint32_t code = (NarrowFrom8(blue, colorData->blueWidth) << colorData->blueLocation) +
                       (NarrowFrom8(green, colorData->greenWidth) << colorData->greenLocation) +
                       (NarrowFrom8(red, colorData->redWidth) << colorData->redLocation) +
                       colorData->spareMask;
  if (colorData->alphaWidth != 0) {
    code += NarrowFrom8(alpha, colorData->alphaWidth) << colorData->alphaLocation;
  }
  return code;
}

int UnpackColorCode(const ColorData* colorData, std::uint32_t code, int* red, int* green,
                    int* blue, int* alpha) {
  const ColorData& c = *colorData;
  const std::uint32_t r = (code & c.redMask) >> c.redLocation;
  const std::uint32_t g = (code & c.greenMask) >> c.greenLocation;
  const std::uint32_t b = (code & c.blueMask) >> c.blueLocation;
  const std::uint32_t a = (code & c.alphaMask) >> c.alphaLocation;
  // When all three colour channels are 8 bits wide their values come back unscaled.
  if (c.redWidth == 8 && c.greenWidth == 8 && c.blueWidth == 8) {
    if (red) *red = static_cast<int>(r);
    if (green) *green = static_cast<int>(g);
    if (blue) *blue = static_cast<int>(b);
    // A layout without alpha reports alpha 0.
    if (alpha) *alpha = c.alphaWidth == 0 ? 0 : ScaleTo8(a, c.alphaWidth);
    return 0;
  }
  if (red) *red = ScaleTo8(r, c.redWidth);
  if (green) *green = ScaleTo8(g, c.greenWidth);
  if (blue) *blue = ScaleTo8(b, c.blueWidth);
  if (alpha) *alpha = ScaleTo8(a, c.alphaWidth);
  return 0;
}

int NearestPaletteIndex(const ColorData* colorData, int red, int green, int blue) {
  int best = 0;
  int bestDistance = 0x7FFFFFFF;
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& e = colorData->palette[i];
    const int db = e.blue - blue;
    const int dg = e.green - green;
    const int dr = e.red - red;
    const int distance = db * db + dg * dg + dr * dr;
    // Squared RGB distance without alpha; strict less-than keeps the lowest index among ties, and
    // an exact match ends the search.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
      if (distance == 0) break;
    }
  }
  return best;
}

}  // namespace ViZav
