// ConvertPixels: the general pixel format converter under image copies and texture upload.
// Channels are extracted by mask and location (palette sources through their palette, channel
// form sources as 0..255), narrowed by dropping low bits or widened by scaling, and packed into
// the destination layout; alpha comes from the source, an alpha image, the source's red channel
// or the transparent colour. A handful of common 16-bit conversions shift instead of scaling.
// Depends on ViZav/Image.h and the area's helpers.
#include <cstring>

#include "ViZav/Image.h"
#include "image/image_internal.h"

namespace ViZav {
namespace {

// kMask reads a packed code, kPalette reads the palette entry, kChannel reads separate 16- or
// 32-bit channels.
enum class SourceKind { kMask, kPalette, kChannel };

// How to pull red, green, blue and alpha (index 0 to 3) out of a pixel; width 0 = no channel.
struct SourceLayout {
  SourceKind kind;
  int bytesPerPixel;
  std::uint32_t mask[4];
  int location[4];
  int width[4];
  int channelBits;
  bool floats;
  // Kept only for palette lookups, so the ColorData must outlive the layout.
  const ColorData* colorData;
};

// Returns false for a nonzero format, an unsupported channel form, or a mask layout outside 2 to 4
// bytes; ConvertPixels turns that into -1.
bool DescribeSource(const ColorData& c, SourceLayout* s) {
  // Zeroing leaves width 0 for each channel the layout lacks.
  std::memset(s, 0, sizeof(*s));
  s->colorData = &c;
  s->bytesPerPixel = c.bytesPerPixel;
  if (c.format != 0) return false;
  if (c.channelCount != 0) {
    if (c.channelCount > 4 || (c.channelBits != 16 && c.channelBits != 32)) return false;
    s->kind = SourceKind::kChannel;
    s->channelBits = c.channelBits;
    s->floats = c.floatFlag != 0;
    // Float channels report width 8 because ReadSource turns them into 0..255; integer channels
    // report their full 16 or 32 bits.
    for (int k = 0; k < c.channelCount; ++k) s->width[k] = s->floats ? 8 : c.channelBits;
    return true;
  }
  if (c.bytesPerPixel == 1) {
    s->kind = SourceKind::kPalette;
    s->width[0] = s->width[1] = s->width[2] = 8;
    // Palette entries give 8-bit channels; alpha counts only when the layout has an alpha mask.
    s->width[3] = c.alphaWidth != 0 ? 8 : 0;
    return true;
  }
  if (c.bytesPerPixel < 2 || c.bytesPerPixel > 4) return false;
  s->kind = SourceKind::kMask;
  const std::uint32_t masks[4] = {c.redMask, c.greenMask, c.blueMask, c.alphaMask};
  const int locations[4] = {c.redLocation, c.greenLocation, c.blueLocation, c.alphaLocation};
  const int widths[4] = {c.redWidth, c.greenWidth, c.blueWidth, c.alphaWidth};
  for (int k = 0; k < 4; ++k) {
    // The & 31 keeps every later shift below 32.
    s->location[k] = locations[k] & 31;
    s->width[k] = masks[k] == 0 ? 0 : widths[k];
    // Only the channel's contiguous bits count, so values never exceed its width.
    const std::uint64_t span = s->width[k] >= 32 ? 0xFFFFFFFFull : ((1ull << s->width[k]) - 1);
    // Each mask is trimmed to the contiguous run MaskShape measured, e.g. 0x0F0F with location 0
    // and width 4 becomes 0x000F.
    s->mask[k] = masks[k] & static_cast<std::uint32_t>(span << s->location[k]);
  }
  return true;
}

// The raw channel values of the pixel at `p`.
inline void ReadSource(const SourceLayout& s, const std::uint8_t* p, std::uint32_t v[4]) {
  switch (s.kind) {
    case SourceKind::kPalette: {
      const PaletteEntry& e = s.colorData->palette[p[0]];
      v[0] = e.red;
      v[1] = e.green;
      v[2] = e.blue;
      v[3] = e.alpha;
      return;
    }
    case SourceKind::kMask: {
      const std::uint32_t pixel = LoadPixel(p, s.bytesPerPixel);
      for (int k = 0; k < 4; ++k) v[k] = (pixel & s.mask[k]) >> s.location[k];
      return;
    }
    case SourceKind::kChannel:
      break;
  }
  for (int k = 0; k < 4; ++k) {
    v[k] = 0;
    // Channels past channelCount have width 0, so they stay 0 without reading past the pixel.
    if (s.width[k] == 0) continue;
    if (s.channelBits == 16) {
      const std::uint16_t raw = ReadLE16(p + k * 2);
      // Half floats become 0..255; integer 16-bit values pass through raw.
      v[k] = s.floats ? static_cast<std::uint32_t>(FloatChannelTo8(HalfToFloat(raw))) : raw;
    } else {
      const std::uint32_t raw = ReadLE32(p + k * 4);
      if (s.floats) {
        float value;
        std::memcpy(&value, &raw, sizeof(value));
        v[k] = static_cast<std::uint32_t>(FloatChannelTo8(value));
      } else {
        v[k] = raw;
      }
    }
  }
}

// One destination channel: a source value of `from` bits put into place. Source widths up to 8
// bits go through a table built once per call.
struct ChannelMap {
  int from;
  int to;
  int location;
  std::uint32_t mask;
  // One entry per possible source value when the source is at most 8 bits wide; wider sources call
  // Compute for each pixel.
  std::uint32_t table[256];

  // Each map is used only after Init; in ConvertPixels maps[3] is initialised, and called, only
  // when an alpha source needs it.
  void Init(int fromBits, int toBits, int toLocation, std::uint32_t toMask) {
    from = fromBits;
    to = toBits;
    location = toLocation & 31;
    mask = toMask;
    if (from <= 8) {
      // A source of width 0 fills a single entry; width 5 fills 32.
      const int entries = from <= 0 ? 1 : (1 << from);
      for (int v = 0; v < entries; ++v) table[v] = Compute(static_cast<std::uint32_t>(v));
    }
  }
  std::uint32_t Compute(std::uint32_t value) const {
    if (to <= 0) return 0;
    // A destination width of 0 gives 0, and the mask trims whatever the shift pushes outside the
    // channel.
    return (ResizeChannel(value, from, to) << location) & mask;
  }
  std::uint32_t operator()(std::uint32_t value) const {
    // A source without this channel always maps to 0.
    if (from <= 0) return 0;
    return from <= 8 ? table[value & 0xFFu] : Compute(value);
  }
};

// kNone is used when the destination has no alpha bits or is a palette; kFull sets every alpha
// bit.
enum class AlphaSource { kNone, kFull, kSource, kFromRed, kAlphaImage, kTransparent };

// The common 16- and 32-bit layouts that have conversions of their own.
enum class Layout { kOther, kR5G6B5, kR8G8B8, kX8R8G8B8, kA8R8G8B8, kA1R5G5B5, kX1R5G5B5, kA8B8G8R8 };

// Only exact size and mask matches classify; every other layout, channel form or nonzero format
// included, is kOther, which ConvertDirect never handles.
Layout Classify(const ColorData& c) {
  if (c.format != 0 || c.channelCount != 0) return Layout::kOther;
  const auto is = [&](int bytes, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return c.bytesPerPixel == bytes && c.redMask == r && c.greenMask == g && c.blueMask == b &&
           c.alphaMask == a;
  };
  if (is(2, 0xF800, 0x07E0, 0x001F, 0)) return Layout::kR5G6B5;
  if (is(3, 0xFF0000, 0xFF00, 0xFF, 0)) return Layout::kR8G8B8;
  if (is(4, 0xFF0000, 0xFF00, 0xFF, 0)) return Layout::kX8R8G8B8;
  if (is(4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u)) return Layout::kA8R8G8B8;
  if (is(2, 0x7C00, 0x03E0, 0x001F, 0x8000)) return Layout::kA1R5G5B5;
  if (is(2, 0x7C00, 0x03E0, 0x001F, 0)) return Layout::kX1R5G5B5;
  if (is(4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u)) return Layout::kA8B8G8R8;
  return Layout::kOther;
}

// An identical layout lets rows be copied byte for byte; layouts with no pixel size never match.
bool SameLayout(const ColorData& a, const ColorData& b) {
  return a.format == 0 && b.format == 0 && a.bytesPerPixel == b.bytesPerPixel &&
         a.channelCount == b.channelCount && a.channelBits == b.channelBits &&
         a.floatFlag == b.floatFlag && a.redMask == b.redMask && a.greenMask == b.greenMask &&
         a.blueMask == b.blueMask && a.alphaMask == b.alphaMask && a.bytesPerPixel != 0;
}

// The clipped area's first rows and pitches; ptrdiff_t pitches keep y times pitch in a wide type.
struct Rows {
  std::uint8_t* dest;
  std::ptrdiff_t destPitch;
  const std::uint8_t* source;
  std::ptrdiff_t sourcePitch;
  int width;
  int height;
};

// The conversions from 16-bit layouts that widen by shifting (new low bits 0). True when one
// applied.
bool ConvertDirect(Layout from, Layout to, const Rows& rows, int transparentFlag,
                   std::uint32_t transparentColor) {
  // transparentColor is read as 0x00RRGGBB.
  const std::uint32_t keyR = (transparentColor >> 16) & 0xFF;
  const std::uint32_t keyG = (transparentColor >> 8) & 0xFF;
  const std::uint32_t keyB = transparentColor & 0xFF;
  for (int y = 0; y < rows.height; ++y) {
    const std::uint8_t* s = rows.source + y * rows.sourcePitch;
    std::uint8_t* d = rows.dest + y * rows.destPitch;
    // A8R8G8B8 takes this path only with transparentFlag set; without it the function returns
    // false and the general path sets full alpha.
    if (from == Layout::kR5G6B5 &&
        (to == Layout::kR8G8B8 || to == Layout::kX8R8G8B8 ||
         (to == Layout::kA8R8G8B8 && transparentFlag))) {
      // The key is narrowed to 5-6-5 by dropping low bits, e.g. 0xFF00FF gives 0xF81F, and is
      // matched against the whole 16-bit pixel.
      const std::uint16_t key = static_cast<std::uint16_t>(((keyR >> 3) << 11) | ((keyG >> 2) << 5) | (keyB >> 3));
      const int bytes = to == Layout::kR8G8B8 ? 3 : 4;
      for (int x = 0; x < rows.width; ++x) {
        const std::uint16_t p = ReadLE16(s + x * 2);
        // Each channel lands at the top of its byte with zeros below, e.g. 0xFFFF gives 0xF8FCF8.
        std::uint32_t out = (static_cast<std::uint32_t>(p & 0xF800) << 8) |
                            (static_cast<std::uint32_t>(p & 0x07E0) << 5) |
                            (static_cast<std::uint32_t>(p & 0x001F) << 3);
        // Only an A8R8G8B8 pixel matching the key keeps alpha 0; R8G8B8 and X8R8G8B8 output never
        // gets the top byte set.
        if (to == Layout::kA8R8G8B8 && p != key) out |= 0xFF000000u;
        StorePixel(d + x * bytes, bytes, out);
      }
    } else if (from == Layout::kR5G6B5 && to == Layout::kA1R5G5B5) {
      // The key is compared at 5-5-5 precision: the lowest green bit plays no part.
      const std::uint32_t key = ((keyR >> 3) << 10) | ((keyG >> 3) << 5) | (keyB >> 3);
      for (int x = 0; x < rows.width; ++x) {
        const std::uint16_t p = ReadLE16(s + x * 2);
        // Green's lowest bit (0x0020) is dropped to fit 5 bits.
        std::uint32_t out = ((p & 0xF800u) >> 1) | ((p & 0x07C0u) >> 1) | (p & 0x001Fu);
        // The alpha bit is set unless transparency is on and the pixel matches the key.
        if (!transparentFlag || out != key) out |= 0x8000u;
        StorePixel(d + x * 2, 2, out);
      }
    } else if (from == Layout::kA1R5G5B5 && to == Layout::kA8B8G8R8) {
      for (int x = 0; x < rows.width; ++x) {
        const std::uint16_t p = ReadLE16(s + x * 2);
        // Red moves to bits 3-7, green to 11-15 and blue to 19-23, reversing the channel order;
        // the single alpha bit becomes 0xFF or 0.
        const std::uint32_t out = ((p & 0x7C00u) >> 7) | ((p & 0x03E0u) << 6) |
                                  ((p & 0x001Fu) << 19) | ((p & 0x8000u) ? 0xFF000000u : 0u);
        StorePixel(d + x * 4, 4, out);
      }
    } else if (from == Layout::kX1R5G5B5 && to == Layout::kR5G6B5) {
      for (int x = 0; x < rows.width; ++x) {
        const std::uint16_t p = ReadLE16(s + x * 2);
        // Green gains a zero low bit, giving the 6 bits of the destination.
        const std::uint32_t out = ((p & 0x7C00u) << 1) | ((p & 0x03E0u) << 1) | (p & 0x001Fu);
        StorePixel(d + x * 2, 2, out);
      }
    } else {
      // The layouts are the same for every row, so false can only come on the first row, before
      // anything is written.
      return false;
    }
  }
  return true;
}

// 8-bit palette to 8-bit palette: indices are kept, or remapped to the nearest destination
// entries when asked and the palettes differ.
void ConvertPaletteToPalette(const ColorData& dest, const ColorData& source, const Rows& rows,
                             bool remap, bool keySkip, std::uint32_t transparentColor) {
  std::uint8_t map[256];
  // Indices are remapped only when asked and the palettes differ in any byte; identical palettes
  // keep them as they are.
  const bool differ = std::memcmp(dest.palette, source.palette, sizeof(dest.palette)) != 0;
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& e = source.palette[i];
    // The map covers all 256 indices once, so each pixel costs one lookup.
    map[i] = static_cast<std::uint8_t>(remap && differ ? NearestPaletteIndex(&dest, e.red, e.green, e.blue) : i);
  }
  const int keyR = (transparentColor >> 16) & 0xFF, keyG = (transparentColor >> 8) & 0xFF,
            keyB = transparentColor & 0xFF;
  for (int y = 0; y < rows.height; ++y) {
    const std::uint8_t* s = rows.source + y * rows.sourcePitch;
    std::uint8_t* d = rows.dest + y * rows.destPitch;
    for (int x = 0; x < rows.width; ++x) {
      if (keySkip) {
        const PaletteEntry& e = source.palette[s[x]];
        // The key is compared with the source entry's colour; matching pixels leave the
        // destination byte untouched.
        if (e.red == keyR && e.green == keyG && e.blue == keyB) continue;
      }
      d[x] = map[s[x]];
    }
  }
}

}  // namespace

int ConvertPixels(void* destPixels, int destPitch, const ColorData* destColorData,
                  const void* sourcePixels, int sourcePitch, const ColorData* sourceColorData,
                  const void* alphaPixels, int alphaPitch, const ColorData* alphaColorData,
                  int destX, int destY, const ImageRect* sourceRect, int transparentFlag,
                  std::uint32_t transparentColor, int colorOffFlag, int alphaFromRedFlag,
                  int colorKeySkipFlag, int paletteRemapFlag) {
  if (destPixels == nullptr || destColorData == nullptr || sourcePixels == nullptr ||
      sourceColorData == nullptr || sourceRect == nullptr) {
    return -1;
  }
  // Only the rectangle's size is checked, not its position against either image; CopyBaseImageRect
  // clips before calling.
  if (CheckImageSize(static_cast<std::int64_t>(sourceRect->right) - sourceRect->left,
                     static_cast<std::int64_t>(sourceRect->bottom) - sourceRect->top) != 0) {
    return -1;
  }
  const ColorData& dc = *destColorData;
  const ColorData& sc = *sourceColorData;
  SourceLayout source;
  if (!DescribeSource(sc, &source)) return -1;
  // An alpha image counts only when both its pixels and its layout are given.
  const bool hasAlphaImage = alphaPixels != nullptr && alphaColorData != nullptr;
  SourceLayout alphaLayout;
  if (hasAlphaImage && !DescribeSource(*alphaColorData, &alphaLayout)) return -1;

  const int dbpp = dc.bytesPerPixel;
  const int sbpp = sc.bytesPerPixel;
  // The destination and source starts are offset in ptrdiff_t, so large offsets are not computed
  // in int.
  Rows rows;
  rows.dest = static_cast<std::uint8_t*>(destPixels) + static_cast<std::ptrdiff_t>(destY) * destPitch +
              static_cast<std::ptrdiff_t>(destX) * dbpp;
  rows.destPitch = destPitch;
  rows.source = static_cast<const std::uint8_t*>(sourcePixels) +
                static_cast<std::ptrdiff_t>(sourceRect->top) * sourcePitch +
                static_cast<std::ptrdiff_t>(sourceRect->left) * sbpp;
  rows.sourcePitch = sourcePitch;
  rows.width = sourceRect->right - sourceRect->left;
  rows.height = sourceRect->bottom - sourceRect->top;

  const bool destIsPalette = IsPaletteFormat(dc);
  // Palette to palette returns before the destination checks and ignores the alpha image, colorOff
  // and alphaFromRed.
  if (destIsPalette && source.kind == SourceKind::kPalette) {
    ConvertPaletteToPalette(dc, sc, rows, paletteRemapFlag != 0, colorKeySkipFlag != 0,
                            transparentColor);
    return 0;
  }
  if (dc.format != 0 || dc.channelCount != 0 || dbpp < 1 || dbpp > 4) {
    // Channel form destinations only take an identical layout.
    if (!(SameLayout(dc, sc) && !hasAlphaImage && !colorOffFlag && !alphaFromRedFlag && !colorKeySkipFlag)) {
      return -1;
    }
  }

  // transparentFlag is not part of this test, so the byte copy and ConvertDirect can run with it
  // set.
  const bool plain = !hasAlphaImage && !colorOffFlag && !alphaFromRedFlag && !colorKeySkipFlag;
  if (plain && SameLayout(dc, sc)) {
    const std::size_t bytes = static_cast<std::size_t>(rows.width) * sbpp;
    for (int y = 0; y < rows.height; ++y) {
      std::memcpy(rows.dest + y * rows.destPitch, rows.source + y * rows.sourcePitch, bytes);
    }
    return 0;
  }
  // Classify runs only for plain conversions; when ConvertDirect declines, the general path below
  // runs.
  if (plain && ConvertDirect(Classify(sc), Classify(dc), rows, transparentFlag, transparentColor)) {
    return 0;
  }

  // General path.
  const int destWidths[4] = {dc.redWidth, dc.greenWidth, dc.blueWidth, dc.alphaWidth};
  const int destLocations[4] = {dc.redLocation, dc.greenLocation, dc.blueLocation, dc.alphaLocation};
  const std::uint32_t destMasks[4] = {dc.redMask, dc.greenMask, dc.blueMask, dc.alphaMask};
  // Palette destinations never receive alpha.
  const bool destHasAlpha = !destIsPalette && dc.alphaMask != 0;

  ChannelMap maps[4];
  if (destIsPalette) {
    // For palette destinations the colour maps give 8-bit values at location 0, ready to compare
    // with palette entries.
    for (int k = 0; k < 3; ++k) maps[k].Init(source.width[k], 8, 0, 0xFFu);
  } else {
    for (int k = 0; k < 3; ++k) maps[k].Init(source.width[k], destWidths[k], destLocations[k], destMasks[k]);
  }

  AlphaSource alphaSource = AlphaSource::kNone;
  if (destHasAlpha) {
    // Alpha is chosen in this order: source red, source alpha, the alpha image, the transparent
    // key, then full alpha.
    if (alphaFromRedFlag) {
      alphaSource = AlphaSource::kFromRed;
      maps[3].Init(source.width[0], destWidths[3], destLocations[3], destMasks[3]);
    } else if (source.width[3] != 0) {
      alphaSource = AlphaSource::kSource;
      maps[3].Init(source.width[3], destWidths[3], destLocations[3], destMasks[3]);
    } else if (hasAlphaImage) {
      alphaSource = AlphaSource::kAlphaImage;
      // Only the first channel of the alpha image supplies alpha.
      maps[3].Init(alphaLayout.width[0], destWidths[3], destLocations[3], destMasks[3]);
    } else {
      alphaSource = transparentFlag ? AlphaSource::kTransparent : AlphaSource::kFull;
    }
  }
  // Setting every alpha bit gives full opacity at any alpha width.
  const std::uint32_t fullAlpha = dc.alphaMask;

  // The transparent colour reduced to the source's channel widths.
  const std::uint32_t key8[3] = {(transparentColor >> 16) & 0xFF, (transparentColor >> 8) & 0xFF,
                                 transparentColor & 0xFF};
  std::uint32_t key[3];
  // The key is resized to the source's channel widths so it can be compared with raw source values
  // without converting each pixel.
  for (int k = 0; k < 3; ++k) key[k] = ResizeChannel(key8[k], 8, source.width[k]);
  const bool needKey = colorKeySkipFlag || alphaSource == AlphaSource::kTransparent;

  const std::uint8_t* alphaRows = nullptr;
  if (alphaSource == AlphaSource::kAlphaImage) {
    // The alpha image is addressed with the source rectangle's coordinates, so it is read as if
    // laid over the source.
    alphaRows = static_cast<const std::uint8_t*>(alphaPixels) +
                static_cast<std::ptrdiff_t>(sourceRect->top) * alphaPitch +
                static_cast<std::ptrdiff_t>(sourceRect->left) * alphaLayout.bytesPerPixel;
  }

  // Consecutive pixels of one colour reuse the last index instead of searching all 256 entries
  // again.
  int lastR = -1, lastG = -1, lastB = -1, lastIndex = 0;  // nearest-entry cache for palettes
  for (int y = 0; y < rows.height; ++y) {
    const std::uint8_t* s = rows.source + y * rows.sourcePitch;
    std::uint8_t* d = rows.dest + y * rows.destPitch;
    const std::uint8_t* a = alphaRows ? alphaRows + static_cast<std::ptrdiff_t>(y) * alphaPitch : nullptr;
    for (int x = 0; x < rows.width; ++x, s += sbpp, d += dbpp) {
      std::uint32_t v[4];
      ReadSource(source, s, v);
      bool keyed = false;
      if (needKey) keyed = v[0] == key[0] && v[1] == key[1] && v[2] == key[2];
      // Skipped pixels leave the destination untouched; s and d still advance in the loop header.
      if (keyed && colorKeySkipFlag) continue;
      if (destIsPalette) {
        // With colorOff every palette pixel becomes the entry nearest to black.
        const int r = colorOffFlag ? 0 : static_cast<int>(maps[0](v[0]));
        const int g = colorOffFlag ? 0 : static_cast<int>(maps[1](v[1]));
        const int b = colorOffFlag ? 0 : static_cast<int>(maps[2](v[2]));
        if (r != lastR || g != lastG || b != lastB) {
          lastIndex = NearestPaletteIndex(&dc, r, g, b);
          lastR = r;
          lastG = g;
          lastB = b;
        }
        d[0] = static_cast<std::uint8_t>(lastIndex);
        continue;
      }
      // colorOff clears only the colour channels; alpha is still added below.
      std::uint32_t out = colorOffFlag ? 0 : (maps[0](v[0]) | maps[1](v[1]) | maps[2](v[2]));
      switch (alphaSource) {
        case AlphaSource::kNone: break;
        case AlphaSource::kFull: out |= fullAlpha; break;
        case AlphaSource::kSource: out |= maps[3](v[3]); break;
        case AlphaSource::kFromRed: out |= maps[3](v[0]); break;
        case AlphaSource::kTransparent: if (!keyed) out |= fullAlpha; break;
        case AlphaSource::kAlphaImage: {
          std::uint32_t av[4];
          // The alpha image's pixel at column x of the current row, read through its own layout.
          ReadSource(alphaLayout, a + static_cast<std::ptrdiff_t>(x) * alphaLayout.bytesPerPixel, av);
          out |= maps[3](av[0]);
          break;
        }
      }
      StorePixel(d, dbpp, out);
    }
  }
  return 0;
}

}  // namespace ViZav
