// The pixel work that turns a rendered glyph into the levels of one cache cell: counting the
// coverage of supersampled 1-bit glyphs over blocks aligned to the glyph's origin, growing the
// edge ("outline") plane from the body with the shapes of each edge size, combining grey
// coverage like independent opacities, clearing the edge under fully covered body pixels, and
// the alpha each level takes. Pure functions over buffers; the inner loops work on 64 bits at a
// time (eight pixels, or sixteen 4 x 4 blocks), because a cache miss must not cost much more
// than the rasteriser's own rendering. Depends on nothing but font_internal.h.
#include <algorithm>
#include <bit>
#include <cstring>

#include "font/font_internal.h"

namespace ViZav {

namespace {

// Half-widths of the disc rows for edge sizes 2, 3 and 4, top row first.
constexpr int kShape2[5] = {1, 2, 2, 2, 1};
constexpr int kShape3[7] = {0, 2, 2, 3, 2, 2, 0};
constexpr int kShape4[9] = {2, 3, 4, 4, 4, 4, 4, 3, 2};
constexpr int kMaxReach = 64;

constexpr std::uint64_t kBytes01 = 0x0101010101010101ull;
constexpr std::uint64_t kBytes0F = 0x0F0F0F0F0F0F0F0Full;
constexpr std::uint64_t kBytes7F = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kBytes80 = 0x8080808080808080ull;

// Reach of the shape above and below the centre.
int ShapeReach(int edgeSize) { return edgeSize < 1 ? 0 : edgeSize; }

// Eight bytes as a little-endian word (byte i in bits 8i..8i+7); `count` (0-8) bytes are read,
// the rest are 0.
std::uint64_t LoadBytes(const std::uint8_t* p, int count) {
  std::uint64_t v = 0;
  if (count >= 8) {
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
      std::uint64_t swapped = 0;
      for (int i = 0; i < 8; ++i) swapped |= ((v >> (8 * i)) & 0xFF) << (8 * (7 - i));
      v = swapped;
    }
    return v;
  }
  for (int i = 0; i < count; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

// Writes the low `count` (0-8) bytes of the word, byte i of the word to p[i].
void StoreBytes(std::uint8_t* p, std::uint64_t v, int count) {
  if constexpr (std::endian::native == std::endian::little) {
    if (count >= 8) {
      std::memcpy(p, &v, 8);
      return;
    }
  }
  for (int i = 0; i < count; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Bit i set for every nonzero byte i of the word.
std::uint64_t NonzeroByteBits(std::uint64_t v) {
  const std::uint64_t high = (((v & kBytes7F) + kBytes7F) | v) & kBytes80;
  return ((high >> 7) * 0x0102040810204080ull) >> 56;
}

// The eight bytes of `bits` (bit i to byte i) as 0x00 or 0xFF.
struct ByteMasks {
  std::uint64_t of[256];
  constexpr ByteMasks() : of() {
    for (int b = 0; b < 256; ++b) {
      std::uint64_t v = 0;
      for (int i = 0; i < 8; ++i) {
        if (b & (1 << i)) v |= 0xFFull << (8 * i);
      }
      of[b] = v;
    }
  }
};
constexpr ByteMasks kByteMasks;

// Pixel counts of each nibble (t = 4: one block per nibble), left nibble in the high half.
std::uint64_t NibbleCounts(std::uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  return (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
}

// Bits set in each byte.
std::uint64_t ByteCounts(std::uint64_t v) {
  return (NibbleCounts(v) + (NibbleCounts(v) >> 4)) & kBytes0F;
}

// The four low bytes of the word to bytes 0, 2, 4 and 6.
std::uint64_t SpreadBytes(std::uint64_t v) {
  v = (v | v << 16) & 0x0000FFFF0000FFFFull;
  return (v | v << 8) & 0x00FF00FF00FF00FFull;
}

// out[x] = in[x - 1] | in[x] | in[x + 1] over `words` words of bit x at word x / 64, bit x % 64.
void DilateOnce(const std::uint64_t* in, std::uint64_t* out, int words) {
  for (int i = 0; i < words; ++i) {
    std::uint64_t v = in[i] | (in[i] << 1) | (in[i] >> 1);
    if (i > 0) v |= in[i - 1] >> 63;
    if (i + 1 < words) v |= in[i + 1] << 63;
    out[i] = v;
  }
}

// `count` (1-64) bits of a bit row starting at bit `start`, in the low bits.
std::uint64_t ExtractBits(const std::uint64_t* row, int words, int start, int count) {
  const int word = start >> 6, offset = start & 63;
  std::uint64_t v = row[word] >> offset;
  if (offset != 0 && word + 1 < words) v |= row[word + 1] << (64 - offset);
  return count >= 64 ? v : v & ((std::uint64_t{1} << count) - 1);
}

}  // namespace

int EdgeShapeHalfWidth(int edgeSize, int dy) {
  const int reach = ShapeReach(edgeSize);
  if (dy < -reach || dy > reach) return -1;
  switch (edgeSize) {
    case 2:
      return kShape2[dy + 2];
    case 3:
      return kShape3[dy + 3];
    case 4:
      return kShape4[dy + 4];
    default:
      // Size 1 is the full 3 x 3 square, sizes above 4 full squares too; 0 the pixel itself.
      return reach;
  }
}

void CountCoverage(const std::uint8_t* bits, int bitsPitch, int bitsWidth, int bitsHeight, int t,
                   int rowOffset, int multiply, int divide, std::uint8_t* out, int outPitch,
                   int width, int height) {
  if (t < 1 || t > 8 || 8 % t != 0 || width < 1 || height < 1) return;
  if (divide < 1) divide = 1;
  const int bytes = (bitsWidth + 7) / 8;
  const int blockMask = (1 << t) - 1;
  for (int oy = 0; oy < height; ++oy) {
    // The output row accumulates the counts (at most 64 per pixel), then takes the scale.
    std::uint8_t* o = out + static_cast<std::ptrdiff_t>(oy) * outPitch;
    std::fill(o, o + width, std::uint8_t{0});
    const int first = std::max(0, oy * t - rowOffset);
    const int last = std::min(bitsHeight, oy * t - rowOffset + t);
    if (first >= last) continue;
    if (t == 4 || t == 8) {
      const int perChunk = 64 / t;  // output pixels per 8 source bytes
      for (int chunk = 0; chunk * perChunk < width && chunk * 8 < bytes; ++chunk) {
        const int available = std::min(8, bytes - chunk * 8);
        // Bits past the bitmap's width are padding.
        std::uint64_t valid = ~0ull;
        const int validBits = bitsWidth - chunk * 64;
        if (validBits < 64) {
          valid = 0;
          for (int i = 0; i < 8 && i * 8 < validBits; ++i) {
            const int n = std::min(8, validBits - i * 8);
            valid |= static_cast<std::uint64_t>((0xFF00 >> n) & 0xFF) << (8 * i);
          }
        }
        std::uint64_t even = 0, odd = 0;
        for (int sy = first; sy < last; ++sy) {
          const std::uint64_t v =
              LoadBytes(bits + static_cast<std::ptrdiff_t>(sy) * bitsPitch + chunk * 8, available) &
              valid;
          if (t == 4) {
            const std::uint64_t c = NibbleCounts(v);
            even += (c >> 4) & kBytes0F;  // the left block of each byte
            odd += c & kBytes0F;
          } else {
            even += ByteCounts(v);
          }
        }
        const int base = chunk * perChunk;
        if (t == 4) {
          // Interleaved: even block i to output byte 2i, odd block i to 2i + 1.
          const std::uint64_t low = SpreadBytes(even & 0xFFFFFFFFu) | SpreadBytes(odd & 0xFFFFFFFFu)
                                                                          << 8;
          const std::uint64_t high = SpreadBytes(even >> 32) | SpreadBytes(odd >> 32) << 8;
          StoreBytes(o + base, low, std::min(8, width - base));
          if (width - base > 8) StoreBytes(o + base + 8, high, std::min(8, width - base - 8));
        } else {
          StoreBytes(o + base, even, std::min(8, width - base));
        }
      }
    } else {
      for (int sy = first; sy < last; ++sy) {
        const std::uint8_t* row = bits + static_cast<std::ptrdiff_t>(sy) * bitsPitch;
        for (int i = 0; i < width; ++i) {
          const int bit = i * t;  // first source column of the block
          if (bit >= bitsWidth) break;
          int value = (row[bit >> 3] >> (8 - t - (bit & 7))) & blockMask;
          const int beyond = bit + t - bitsWidth;
          if (beyond > 0) value &= ~((1 << beyond) - 1) & blockMask;
          o[i] = static_cast<std::uint8_t>(o[i] + std::popcount(static_cast<unsigned>(value)));
        }
      }
    }
    if (multiply != 1 || divide != 1) {
      if (std::has_single_bit(static_cast<unsigned>(multiply)) &&
          std::has_single_bit(static_cast<unsigned>(divide))) {
        const int up = std::countr_zero(static_cast<unsigned>(multiply));
        const int down = std::countr_zero(static_cast<unsigned>(divide));
        for (int i = 0; i < width; ++i) o[i] = static_cast<std::uint8_t>((o[i] << up) >> down);
      } else {
        for (int i = 0; i < width; ++i) o[i] = static_cast<std::uint8_t>(o[i] * multiply / divide);
      }
    }
  }
}

void ExpandMonoBitmap(const std::uint8_t* bits, int bitsPitch, std::uint8_t* out, int outPitch,
                      int width, int height) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = bits + static_cast<std::ptrdiff_t>(y) * bitsPitch;
    std::uint8_t* o = out + static_cast<std::ptrdiff_t>(y) * outPitch;
    for (int x = 0; x < width; ++x) o[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

int GrowEdgeScratchWords(int width, int height) {
  const int words = (std::max(width, 1) + 63) / 64;
  // Full and inked bit rows, each dilated by up to three half-widths, the inked rows as they
  // are, a spare row pair and the two accumulators of an edge row.
  return 7 * words * std::max(height, 1) + 4 * words;
}

void GrowEdge(const std::uint8_t* body, std::uint8_t* edge, int pitch, int width, int height,
              int edgeSize, int levels, std::uint64_t* scratch) {
  const int reach = ShapeReach(edgeSize);
  if (reach > kMaxReach || width < 1 || height < 1) return;
  // Levels are powers of two and body levels never exceed them: a byte is fully covered when
  // its `L` bit is set, and the combination's division is a shift.
  const int L = levels <= 1 ? 1 : (levels <= 16 ? 16 : 64);
  const int shift = std::countr_zero(static_cast<unsigned>(L));

  // The distinct half-widths of the shape's rows (at most three) and each row's choice.
  int halfWidths[2 * kMaxReach + 1];
  int distinct[3];
  int distinctCount = 0;
  int slotOf[2 * kMaxReach + 1];
  for (int dy = -reach; dy <= reach; ++dy) {
    const int hw = EdgeShapeHalfWidth(edgeSize, dy);
    halfWidths[dy + reach] = hw;
    int slot = 0;
    while (slot < distinctCount && distinct[slot] != hw) ++slot;
    if (slot == distinctCount) distinct[distinctCount++] = hw;
    slotOf[dy + reach] = slot;
  }

  const int words = (width + 63) / 64;
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(words) * height;
  // rows[mask][slot]: mask 0 full pixels, 1 inked pixels, dilated by distinct[slot].
  std::uint64_t* rows[2][3];
  for (int m = 0; m < 2; ++m) {
    for (int slot = 0; slot < 3; ++slot) rows[m][slot] = scratch + (m * 3 + slot) * plane;
  }
  std::uint64_t* inkRows = scratch + 6 * plane;
  std::uint64_t* work = scratch + 7 * plane;
  std::uint64_t* spare = work + words;
  std::uint64_t* fullNear = spare + words;
  std::uint64_t* inkNear = fullNear + words;
  int widest = 0;
  for (int slot = 0; slot < distinctCount; ++slot) widest = std::max(widest, distinct[slot]);

  // Bit rows of the body, fully covered pixels and inked ones, and their horizontal dilations
  // by each half-width.
  const std::uint64_t fullBit = static_cast<std::uint64_t>(L) * kBytes01;
  int top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* b = body + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint64_t* full = work;
    std::uint64_t* ink = inkRows + static_cast<std::ptrdiff_t>(y) * words;
    std::uint64_t any = 0;
    for (int i = 0; i < words; ++i) {
      std::uint64_t fullWord = 0, inkWord = 0;
      const int end = std::min(width, i * 64 + 64);
      for (int x = i * 64; x < end; x += 8) {
        const std::uint64_t v = LoadBytes(b + x, std::min(8, end - x));
        fullWord |= NonzeroByteBits(v & fullBit) << (x & 63);
        inkWord |= NonzeroByteBits(v) << (x & 63);
      }
      full[i] = fullWord;
      ink[i] = inkWord;
      any |= inkWord;
    }
    if (any != 0) {
      top = std::min(top, y);
      bottom = y;
    }
    for (int m = 0; m < 2; ++m) {
      std::uint64_t* current = m == 0 ? full : spare;
      if (m == 1) std::copy(ink, ink + words, spare);
      std::uint64_t* other = m == 0 ? spare : work;
      for (int step = 0;; ++step) {
        for (int slot = 0; slot < distinctCount; ++slot) {
          if (distinct[slot] == step) {
            std::copy(current, current + words,
                      rows[m][slot] + static_cast<std::ptrdiff_t>(y) * words);
          }
        }
        if (step >= widest) break;
        DilateOnce(current, other, words);
        std::swap(current, other);
      }
    }
  }

  const std::uint64_t fullByte = static_cast<std::uint64_t>(L) * kBytes01;
  for (int ey = 0; ey < height; ++ey) {
    std::uint8_t* e = edge + static_cast<std::ptrdiff_t>(ey) * pitch;
    // The shape's rows that lie on inked body rows.
    const int dyLow = std::max(-reach, top - ey), dyHigh = std::min(reach, bottom - ey);
    if (dyLow > dyHigh) {
      std::fill(e, e + width, std::uint8_t{0});
      continue;
    }
    // The edge pixels with a fully covered, or any inked, body pixel under their shape (the
    // shape is symmetric, so that is the body dilated by it).
    std::fill(fullNear, fullNear + 2 * words, 0);
    for (int dy = dyLow; dy <= dyHigh; ++dy) {
      const int slot = slotOf[dy + reach];
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(ey + dy) * words;
      for (int i = 0; i < words; ++i) {
        fullNear[i] |= rows[0][slot][at + i];
        inkNear[i] |= rows[1][slot][at + i];
      }
    }
    for (int i = 0; i < words; ++i) {
      // Full level wherever a fully covered pixel is under the shape, eight pixels at a time.
      for (int part = 0; part < 8 && i * 64 + part * 8 < width; ++part) {
        const int x = i * 64 + part * 8;
        StoreBytes(e + x, kByteMasks.of[(fullNear[i] >> (part * 8)) & 0xFF] & fullByte,
                   std::min(8, width - x));
      }
      // Only partly covered pixels reach the rest: each combines in the body's row order,
      // which is the order in which spreading every body pixel over its shape applies them.
      for (std::uint64_t rest = inkNear[i] & ~fullNear[i]; rest != 0; rest &= rest - 1) {
        const int ex = i * 64 + std::countr_zero(rest);
        if (ex >= width) break;
        int value = 0;
        for (int dy = dyLow; dy <= dyHigh; ++dy) {
          const std::ptrdiff_t by = ey + dy;
          // Most of the shape's rows have no ink near this pixel: the dilated row says so.
          const std::uint64_t near = rows[1][slotOf[dy + reach]][by * words + (ex >> 6)];
          if (((near >> (ex & 63)) & 1) == 0) continue;
          const int hw = halfWidths[dy + reach];
          const int from = std::max(ex - hw, 0), to = std::min(ex + hw, width - 1);
          const std::uint8_t* b = body + by * pitch;
          const std::uint64_t* inked = inkRows + by * words;
          // The inked pixels of the shape's row, left to right.
          for (int start = from; start <= to; start += 64) {
            std::uint64_t set = ExtractBits(inked, words, start, std::min(64, to - start + 1));
            for (; set != 0; set &= set - 1) {
              const int n = b[start + std::countr_zero(set)];
              value = (L * L - (L - value) * (L - n)) >> shift;
            }
          }
        }
        e[ex] = static_cast<std::uint8_t>(value);
      }
    }
  }
}

void ClearEdgeUnderFullBody(const std::uint8_t* body, std::uint8_t* edge, int pitch, int width,
                            int height, int levels) {
  const int L = levels < 1 ? 1 : levels;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* b = body + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint8_t* e = edge + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x) e[x] = b[x] >= L ? 0 : e[x];
  }
}

int LevelToAlpha(int level, int levels) {
  if (level <= 0) return 0;
  if (levels <= 1 || level >= levels) return 255;
  return level * (256 / levels) - 1;
}

}  // namespace ViZav
