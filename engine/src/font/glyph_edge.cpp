// The pixel work that turns a rendered glyph into the levels of one cache cell: counting the
// coverage of supersampled 1-bit glyphs over blocks aligned to the glyph's origin, growing the
// edge ("outline") plane from the body with the shapes of each edge size, combining grey
// coverage like independent opacities, clearing the edge under fully covered body pixels, and
// the alpha and cache pixel each level takes. Pure functions over buffers, because a cache miss
// must not cost much more than the rasteriser's own rendering: the inner loops work on 64 bits
// at a time (eight levels, sixteen 4 x 4 blocks, a row of 64 pixels as bits), or on 128 bits
// with SSE2 where the compiler targets it; the edge sizes the game uses (up to 3) on glyphs up
// to 128 pixels wide have their shape and row width fixed at compile time. Depends on nothing
// but font_internal.h (and the compiler's SSE2 header).
#include <algorithm>
#include <bit>
#include <cstring>

#include "font/font_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
constexpr int ShapeReach(int edgeSize) { return edgeSize < 1 ? 0 : edgeSize; }

// Half-width of the shape's row dy (-reach..reach).
constexpr int ShapeHalfWidth(int edgeSize, int dy) {
  switch (edgeSize) {
    case 2:
      return kShape2[dy + 2];
    case 3:
      return kShape3[dy + 3];
    case 4:
      return kShape4[dy + 4];
    default:
      // Size 1 is the full 3 x 3 square, sizes above 4 full squares too; 0 the pixel itself.
      return ShapeReach(edgeSize);
  }
}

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

// The first `count` (0-63) bits of a little-endian word of bitmap bytes, each byte's bits taken
// from its most significant end.
std::uint64_t ValidBitsMask(int count) {
  std::uint64_t valid = 0;
  for (int i = 0; i < 8 && i * 8 < count; ++i) {
    const int n = std::min(8, count - i * 8);
    valid |= static_cast<std::uint64_t>((0xFF00 >> n) & 0xFF) << (8 * i);
  }
  return valid;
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

// Counts the t x t blocks (t = 4 or 8) of the eight source bytes from byte `at` over the rows
// [first, last) and stores them through `scale` as the output pixels from at x 8 / t on, as far
// as `width` allows. Bits past the bitmap's width are padding and do not count.
template <class Scale>
void CountEightBytes(const std::uint8_t* bits, int bitsPitch, int bitsWidth, int t, int first,
                     int last, int at, std::uint8_t* o, int width, const Scale& scale) {
  const int available = std::min(8, (bitsWidth + 7) / 8 - at);
  const int validBits = bitsWidth - at * 8;
  const std::uint64_t valid = validBits >= 64 ? ~0ull : ValidBitsMask(validBits);
  std::uint64_t even = 0, odd = 0;
  for (int sy = first; sy < last; ++sy) {
    const std::uint64_t v =
        LoadBytes(bits + static_cast<std::ptrdiff_t>(sy) * bitsPitch + at, available) & valid;
    if (t == 4) {
      const std::uint64_t c = NibbleCounts(v);
      even += (c >> 4) & kBytes0F;  // the left block of each byte
      odd += c & kBytes0F;
    } else {
      even += ByteCounts(v);
    }
  }
  const int base = at * 8 / t;
  if (t == 4) {
    // Interleaved: even block i to output byte 2i, odd block i to 2i + 1.
    const std::uint64_t low = SpreadBytes(even & 0xFFFFFFFFu) | SpreadBytes(odd & 0xFFFFFFFFu) << 8;
    const std::uint64_t high = SpreadBytes(even >> 32) | SpreadBytes(odd >> 32) << 8;
    StoreBytes(o + base, scale(low), std::min(8, width - base));
    if (width - base > 8) StoreBytes(o + base + 8, scale(high), std::min(8, width - base - 8));
  } else {
    StoreBytes(o + base, scale(even), std::min(8, width - base));
  }
}

}  // namespace

int EdgeShapeHalfWidth(int edgeSize, int dy) {
  const int reach = ShapeReach(edgeSize);
  if (dy < -reach || dy > reach) return -1;
  return ShapeHalfWidth(edgeSize, dy);
}

void CountCoverage(const std::uint8_t* bits, int bitsPitch, int bitsWidth, int bitsHeight, int t,
                   int rowOffset, int multiply, int divide, std::uint8_t* out, int outPitch,
                   int width, int height) {
  if (t < 1 || t > 8 || 8 % t != 0 || width < 1 || height < 1) return;
  if (divide < 1) divide = 1;
  const int bytes = (bitsWidth + 7) / 8;
  const int blockMask = (1 << t) - 1;
  // Scales by powers of two that keep every count (at most t x t) inside its byte apply to
  // eight counts at a time.
  const bool powers = multiply >= 1 && std::has_single_bit(static_cast<unsigned>(multiply)) &&
                      std::has_single_bit(static_cast<unsigned>(divide));
  const int up = powers ? std::countr_zero(static_cast<unsigned>(multiply)) : 0;
  const int down = powers ? std::countr_zero(static_cast<unsigned>(divide)) : 0;
  const bool wordScale = powers && up < 8 && ((t * t) << up) <= 255;
  const std::uint64_t downMask = ((0xFFu >> down) & 0xFFu) * kBytes01;
  const auto scaleWord = [&](std::uint64_t v) { return ((v << up) >> down) & downMask; };
  for (int oy = 0; oy < height; ++oy) {
    std::uint8_t* o = out + static_cast<std::ptrdiff_t>(oy) * outPitch;
    const int first = std::max(0, oy * t - rowOffset);
    const int last = std::min(bitsHeight, oy * t - rowOffset + t);
    if (first >= last) {
      std::memset(o, 0, static_cast<std::size_t>(width));
      continue;
    }
    if ((t == 4 || t == 8) && wordScale) {
      int doneBytes = 0;  // source bytes whose blocks are written
#if defined(__SSE2__)
      if (t == 4) {
        // 16 source bytes (32 blocks) at a time, as long as all their bits lie inside the
        // bitmap and their blocks inside the output row; the last such run of 16 may overlap
        // the one before (it writes the same counts again).
        const int limit = std::min(bitsWidth / 8, width / 2);
        const __m128i fives = _mm_set1_epi8(0x55);
        const __m128i threes = _mm_set1_epi8(0x33);
        const __m128i nibble = _mm_set1_epi8(0x0F);
        const __m128i upBy = _mm_cvtsi32_si128(up);
        const __m128i downBy = _mm_cvtsi32_si128(down);
        const __m128i downKeep = _mm_set1_epi8(static_cast<char>(0xFF >> down));
        while (limit >= 16 && doneBytes < limit) {
          const int at = std::min(doneBytes, limit - 16);
          __m128i left = _mm_setzero_si128(), right = _mm_setzero_si128();
          for (int sy = first; sy < last; ++sy) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                bits + static_cast<std::ptrdiff_t>(sy) * bitsPitch + at));
            // Set bits per nibble (the masks keep the 16-bit shifts inside each byte).
            v = _mm_sub_epi8(v, _mm_and_si128(_mm_srli_epi16(v, 1), fives));
            v = _mm_add_epi8(_mm_and_si128(v, threes), _mm_and_si128(_mm_srli_epi16(v, 2), threes));
            left = _mm_add_epi8(left, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
            right = _mm_add_epi8(right, _mm_and_si128(v, nibble));
          }
          // The left block of source byte i is output pixel 2i, its right block 2i + 1.
          __m128i low = _mm_unpacklo_epi8(left, right);
          __m128i high = _mm_unpackhi_epi8(left, right);
          // Counts of at most 16 shifted up stay inside their bytes.
          low = _mm_and_si128(_mm_srl_epi16(_mm_sll_epi16(low, upBy), downBy), downKeep);
          high = _mm_and_si128(_mm_srl_epi16(_mm_sll_epi16(high, upBy), downBy), downKeep);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * at), low);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * at + 16), high);
          doneBytes = at + 16;
        }
      }
#endif
      // Eight source bytes at a time for the rest.
      const int blocksPerByte = 8 / t;
      int at = doneBytes;
      for (; at * blocksPerByte < width && at < bytes; at += 8) {
        CountEightBytes(bits, bitsPitch, bitsWidth, t, first, last, at, o, width, scaleWord);
      }
      // Output pixels beyond the bitmap's blocks (a caller's wider row) are empty.
      if (at * blocksPerByte < width) {
        std::memset(o + at * blocksPerByte, 0,
                    static_cast<std::size_t>(width - at * blocksPerByte));
      }
      continue;
    }
    // The general case: counts accumulate per pixel (at most 64), then take the scale.
    std::memset(o, 0, static_cast<std::size_t>(width));
    if (t == 4 || t == 8) {
      const auto unscaled = [](std::uint64_t v) { return v; };
      for (int at = 0; at * 8 / t < width && at < bytes; at += 8) {
        CountEightBytes(bits, bitsPitch, bitsWidth, t, first, last, at, o, width, unscaled);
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
      for (int i = 0; i < width; ++i) o[i] = static_cast<std::uint8_t>(o[i] * multiply / divide);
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

namespace {

// Shapes reaching at most this far (7 x 7) fit a window of eight rows of eight bits.
constexpr int kWindowReach = 3;
// Byte columns of the partly covered pixels' bits: column c + 1 holds byte c (bits 8c..8c+7) of
// every bit row, one byte per row, with zero rows above and below and a zero column to the left
// so that every window's eight rows exist.
constexpr int kWindowPadTop = kWindowReach;
constexpr int kWindowPadBottom = 8;

int BitWords(int width) { return (std::max(width, 1) + 63) / 64; }
int ColumnCount(int width) { return 8 * BitWords(width) + 2; }
int ColumnStride(int height) { return std::max(height, 1) + kWindowPadTop + kWindowPadBottom; }

// Per byte, the low 8 - k bits.
struct KeepLowMasks {
  std::uint64_t of[8];
  constexpr KeepLowMasks() : of() {
    for (int k = 0; k < 8; ++k) of[k] = (0xFFull >> k) * kBytes01;
  }
};
constexpr KeepLowMasks kKeepLow;

// A shape of reach 0-3 in the terms the edge rows use: each row's half-width, the distinct
// half-widths ascending with each row's index among them, and the shape as a window (bit
// reach + dx of byte reach + dy).
struct SmallShape {
  int reach = 0;
  int halfWidth[2 * kWindowReach + 1] = {};
  int slot[2 * kWindowReach + 1] = {};
  int distinct[3] = {};
  int distinctCount = 0;
  std::uint64_t window = 0;
};

// Sorts a few values, ascending.
constexpr void SortFew(int* values, int count) {
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && values[j - 1] > values[j]; --j) {
      const int swap = values[j];
      values[j] = values[j - 1];
      values[j - 1] = swap;
    }
  }
}

constexpr SmallShape MakeSmallShape(int edgeSize) {
  SmallShape shape;
  shape.reach = ShapeReach(edgeSize);
  for (int dy = -shape.reach; dy <= shape.reach; ++dy) {
    const int hw = ShapeHalfWidth(edgeSize, dy);
    shape.halfWidth[dy + shape.reach] = hw;
    const std::uint64_t row = ((std::uint64_t{1} << (2 * hw + 1)) - 1) << (shape.reach - hw);
    shape.window |= row << (8 * (dy + shape.reach));
    bool known = false;
    for (int i = 0; i < shape.distinctCount; ++i) known = known || shape.distinct[i] == hw;
    if (!known) shape.distinct[shape.distinctCount++] = hw;
  }
  SortFew(shape.distinct, shape.distinctCount);
  for (int dy = -shape.reach; dy <= shape.reach; ++dy) {
    int i = 0;
    while (shape.distinct[i] != shape.halfWidth[dy + shape.reach]) ++i;
    shape.slot[dy + shape.reach] = i;
  }
  return shape;
}

// Bit x of `ink` for each nonzero level of the row, of `full` for each level with the `fullBit`
// bit, over `width` levels; `words` words each.
inline void ScanRow(const std::uint8_t* b, int width, int fullBit, std::uint64_t* ink,
                    std::uint64_t* full, int words) {
#if defined(__SSE2__)
  if (width >= 16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i fullMask = _mm_set1_epi8(static_cast<char>(fullBit));
    for (int i = 0; i < words; ++i) {
      std::uint64_t inkWord = 0, fullWord = 0;
      for (int k = 0; k < 4; ++k) {
        const int x = 64 * i + 16 * k;
        if (x >= width) break;
        // The last block ends at the row's end and overlaps the one before it.
        const int at = std::min(x, width - 16);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        const unsigned empty = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        const unsigned notFull = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, fullMask), zero)));
        inkWord |= static_cast<std::uint64_t>((~empty & 0xFFFFu) >> (x - at)) << (16 * k);
        fullWord |= static_cast<std::uint64_t>((~notFull & 0xFFFFu) >> (x - at)) << (16 * k);
      }
      ink[i] = inkWord;
      full[i] = fullWord;
    }
    return;
  }
#endif
  const std::uint64_t fullBits = static_cast<std::uint64_t>(fullBit) * kBytes01;
  for (int i = 0; i < words; ++i) ink[i] = full[i] = 0;
  for (int x = 0; x < width; x += 8) {
    const std::uint64_t v = LoadBytes(b + x, std::min(8, width - x));
    ink[x >> 6] |= NonzeroByteBits(v) << (x & 63);
    full[x >> 6] |= NonzeroByteBits(v & fullBits) << (x & 63);
  }
}

// Writes `count` (1-64) levels: `level` (in every byte) where `bits` has bit x set, else 0.
inline void StoreBitsAsBytes(std::uint8_t* out, std::uint64_t bits, int count,
                             std::uint64_t level) {
  int x = 0;
  for (; x + 8 <= count; x += 8) StoreBytes(out + x, kByteMasks.of[(bits >> x) & 0xFF] & level, 8);
  if (x < count) StoreBytes(out + x, kByteMasks.of[(bits >> x) & 0xFF] & level, count - x);
}

// Puts the bits of row `y` (`words` words) into the byte columns.
inline void ColumnsFromRow(std::uint8_t* columns, int stride, int y, const std::uint64_t* bits,
                           int words) {
  std::uint8_t* to = columns + stride + kWindowPadTop + y;
  for (int i = 0; i < words; ++i) {
    // Only the nonzero bytes: the columns start cleared.
    for (std::uint64_t rest = bits[i]; rest != 0;) {
      const int k = std::countr_zero(rest) >> 3;
      to[static_cast<std::ptrdiff_t>(8 * i + k) * stride] =
          static_cast<std::uint8_t>(rest >> (8 * k));
      rest &= ~(std::uint64_t{0xFF} << (8 * k));
    }
  }
}

// Where each bit of a window lies in the body plane (bit 8 dy + dx: dy rows down, dx pixels to
// the right of the window's corner). Bit 63 lies outside every shape; it stands for the
// window's centre, a pixel inside the plane, read when no bit is left and then ignored.
struct WindowOffsets {
  std::ptrdiff_t of[64];
  WindowOffsets(int pitch, int reach) {
    for (int bit = 0; bit < 64; ++bit) {
      of[bit] = static_cast<std::ptrdiff_t>(bit >> 3) * pitch + (bit & 7);
    }
    of[63] = static_cast<std::ptrdiff_t>(reach) * pitch + reach;
  }
};

// The edge level at (ex, ey) when its shape (`window`, reach `reach`) covers inked pixels but
// no fully covered one, so that the byte columns need to hold the partly covered pixels only.
// The window's eight rows of the bits ex - reach .. ex - reach + 7 come out of the two byte
// columns holding them; in row order, left to right, its set bits are the inked pixels in the
// order they combine. The combination runs on the complement c = L - E: the first pixel gives
// c = L - N, each further one c' = ceil(c (L - N) / L), which leaves c alone for N = 0. Most
// windows hold one to three pixels: three are combined without branching.
inline std::uint8_t FoldWindow(const std::uint8_t* columns, int stride, const std::uint8_t* body,
                               const WindowOffsets& offsets, int pitch, int ex, int ey, int reach,
                               std::uint64_t shape, unsigned L, int shift) {
  constexpr std::uint64_t kStop = std::uint64_t{1} << 63;
  const int from = ex - reach + 8;
  const std::uint8_t* p =
      columns + static_cast<std::ptrdiff_t>(from >> 3) * stride + kWindowPadTop + ey - reach;
  const int offset = from & 7;
  const std::uint64_t low = LoadBytes(p, 8), high = LoadBytes(p + stride, 8);
  const std::uint64_t keep = kKeepLow.of[offset];
  std::uint64_t window = (((low >> offset) & keep) | ((high << (8 - offset)) & ~keep)) & shape;
  const std::ptrdiff_t corner = static_cast<std::ptrdiff_t>(ey - reach) * pitch + ex - reach;
  unsigned n = body[corner + offsets.of[std::countr_zero(window | kStop)]] & (0u - (window != 0));
  unsigned complement = L - n;
  window &= window - 1;
  n = body[corner + offsets.of[std::countr_zero(window | kStop)]] & (0u - (window != 0));
  complement = (complement * (L - n) + (L - 1)) >> shift;
  window &= window - 1;
  n = body[corner + offsets.of[std::countr_zero(window | kStop)]] & (0u - (window != 0));
  complement = (complement * (L - n) + (L - 1)) >> shift;
  for (window &= window - 1; window != 0; window &= window - 1) {
    n = body[corner + offsets.of[std::countr_zero(window)]];
    complement = (complement * (L - n) + (L - 1)) >> shift;
  }
  return static_cast<std::uint8_t>(L - complement);
}

// One GrowEdge call, prepared.
struct EdgeJob {
  const std::uint8_t* body;
  std::uint8_t* edge;
  int pitch, width, height, words;
  int edgeSize, reach, L, shift, clearUnderFull;
  std::uint64_t* scratch;
};

// Dilates a row of kWords words by kSteps pixels each way.
template <int kSteps, int kWords>
inline void DilateTimes(std::uint64_t* v) {
  if constexpr (kSteps > 0) {
    std::uint64_t in[kWords];
    for (int i = 0; i < kWords; ++i) in[i] = v[i];
    DilateOnce(in, v, kWords);
    DilateTimes<kSteps - 1, kWords>(v);
  }
}

// Edge sizes 1 to 3 on glyphs up to 64 x kWords pixels wide: the shape and the word count are
// known at compile time, so the loops over the shape's rows and the row's words unroll. The
// bit rows carry `reach` empty rows above and below. For each edge row the body rows under
// the shape are ORed per half-width and dilated once, widest first: D_a(A | D_(b-a)(B)) is
// D_a(A) | D_b(B).
template <int kEdge, int kWords>
void GrowEdgeSmall(const EdgeJob& job) {
  static_assert(kEdge >= 1 && kEdge <= kWindowReach);
  static constexpr SmallShape kShape = MakeSmallShape(kEdge);
  constexpr int R = kShape.reach;
  const int width = job.width, height = job.height, pitch = job.pitch;
  const unsigned L = static_cast<unsigned>(job.L);
  const std::ptrdiff_t rowsWords = static_cast<std::ptrdiff_t>(height + 2 * R) * kWords;
  // bitRows[0]: fully covered pixels, bitRows[1]: inked pixels; row y at y + R.
  std::uint64_t* bitRows[2] = {job.scratch, job.scratch + rowsWords};
  std::uint8_t* columns = reinterpret_cast<std::uint8_t*>(job.scratch + 2 * rowsWords);
  const int stride = ColumnStride(height);
  std::memset(columns, 0, static_cast<std::size_t>(ColumnCount(width)) * stride);
  for (int m = 0; m < 2; ++m) {
    std::fill_n(bitRows[m], R * kWords, 0);
    std::fill_n(bitRows[m] + static_cast<std::ptrdiff_t>(height + R) * kWords, R * kWords, 0);
  }
  int top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y + R) * kWords;
    std::uint64_t* ink = bitRows[1] + at;
    std::uint64_t* full = bitRows[0] + at;
    ScanRow(job.body + static_cast<std::ptrdiff_t>(y) * pitch, width, job.L, ink, full, kWords);
    std::uint64_t any = 0;
    std::uint64_t partial[kWords];
    for (int i = 0; i < kWords; ++i) {
      any |= ink[i];
      partial[i] = ink[i] & ~full[i];
    }
    if (any == 0) continue;
    top = std::min(top, y);
    bottom = y;
    ColumnsFromRow(columns, stride, y, partial, kWords);
  }

  const WindowOffsets offsets(pitch, R);
  const std::uint64_t fullByte = static_cast<std::uint64_t>(L) * kBytes01;
  for (int ey = 0; ey < height; ++ey) {
    std::uint8_t* e = job.edge + static_cast<std::ptrdiff_t>(ey) * pitch;
    if (ey < top - R || ey > bottom + R) {
      std::memset(e, 0, static_cast<std::size_t>(width));
      continue;
    }
    // near[0]: a fully covered body pixel under the shape, near[1]: any inked one.
    std::uint64_t near[2][kWords];
    for (int m = 0; m < 2; ++m) {
      std::uint64_t group[3][kWords] = {};
      const std::uint64_t* centre = bitRows[m] + static_cast<std::ptrdiff_t>(ey + R) * kWords;
      for (int dy = -R; dy <= R; ++dy) {
        for (int i = 0; i < kWords; ++i) group[kShape.slot[dy + R]][i] |= centre[dy * kWords + i];
      }
      std::uint64_t* v = near[m];
      constexpr int kGroups = kShape.distinctCount;
      for (int i = 0; i < kWords; ++i) v[i] = group[kGroups - 1][i];
      if constexpr (kGroups == 3) {
        DilateTimes<kShape.distinct[2] - kShape.distinct[1], kWords>(v);
        for (int i = 0; i < kWords; ++i) v[i] |= group[1][i];
      }
      if constexpr (kGroups >= 2) {
        DilateTimes<kShape.distinct[1] - kShape.distinct[0], kWords>(v);
        for (int i = 0; i < kWords; ++i) v[i] |= group[0][i];
      }
      DilateTimes<kShape.distinct[0], kWords>(v);
    }
    const std::uint64_t* fullHere = bitRows[0] + static_cast<std::ptrdiff_t>(ey + R) * kWords;
    for (int i = 0; i < kWords; ++i) {
      const int count = std::min(64, width - 64 * i);
      // Full level wherever a fully covered pixel is under the shape (and, when asked, none
      // under a fully covered pixel itself).
      StoreBitsAsBytes(e + 64 * i, job.clearUnderFull ? near[0][i] & ~fullHere[i] : near[0][i],
                       count, fullByte);
      // Only partly covered pixels reach the rest.
      std::uint64_t rest = near[1][i] & ~near[0][i];
      if (count < 64) rest &= (std::uint64_t{1} << count) - 1;
      for (; rest != 0; rest &= rest - 1) {
        const int ex = 64 * i + std::countr_zero(rest);
        e[ex] = FoldWindow(columns, stride, job.body, offsets, pitch, ex, ey, R, kShape.window, L,
                           job.shift);
      }
    }
  }
}

// Any shape on rows of any width: the bit rows are dilated by each of the shape's half-widths
// once (at most three), and each edge row ORs the dilated rows under its shape.
void GrowEdgeAny(const EdgeJob& job) {
  const int width = job.width, height = job.height, pitch = job.pitch, reach = job.reach;
  const int words = job.words, L = job.L, shift = job.shift;
  // The distinct half-widths of the shape's rows (at most three), ascending, and each row's.
  int halfWidths[2 * kMaxReach + 1];
  int slotOf[2 * kMaxReach + 1];
  int distinct[3];
  int distinctCount = 0;
  for (int dy = -reach; dy <= reach; ++dy) {
    const int hw = ShapeHalfWidth(job.edgeSize, dy);
    halfWidths[dy + reach] = hw;
    if (std::find(distinct, distinct + distinctCount, hw) == distinct + distinctCount) {
      distinct[distinctCount++] = hw;
    }
  }
  SortFew(distinct, distinctCount);
  for (int dy = -reach; dy <= reach; ++dy) {
    slotOf[dy + reach] = static_cast<int>(
        std::find(distinct, distinct + distinctCount, halfWidths[dy + reach]) - distinct);
  }

  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(words) * height;
  // dilated[mask][slot]: mask 0 full pixels, 1 inked pixels, dilated by distinct[slot].
  std::uint64_t* dilated[2][3];
  for (int m = 0; m < 2; ++m) {
    for (int slot = 0; slot < 3; ++slot) dilated[m][slot] = job.scratch + (m * 3 + slot) * plane;
  }
  std::uint64_t* inkRows = job.scratch + 6 * plane;
  std::uint64_t* fullRows = job.scratch + 7 * plane;
  std::uint64_t* temp = job.scratch + 8 * plane;
  std::uint64_t* fullNear = temp + 2 * words;
  std::uint64_t* inkNear = fullNear + words;
  // Shapes that fit a 64-bit window find the inked pixels under them in the byte columns.
  const bool windowed = reach <= kWindowReach;
  std::uint8_t* columns = reinterpret_cast<std::uint8_t*>(inkNear + words);
  const int stride = ColumnStride(height);
  std::uint64_t shape = 0;
  if (windowed) {
    std::memset(columns, 0, static_cast<std::size_t>(ColumnCount(width)) * stride);
    for (int dy = -reach; dy <= reach; ++dy) {
      const int hw = halfWidths[dy + reach];
      shape |= (((std::uint64_t{1} << (2 * hw + 1)) - 1) << (reach - hw)) << (8 * (dy + reach));
    }
  }

  int top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * words;
    std::uint64_t* ink = inkRows + at;
    std::uint64_t* full = fullRows + at;
    ScanRow(job.body + static_cast<std::ptrdiff_t>(y) * pitch, width, L, ink, full, words);
    std::uint64_t any = 0;
    for (int i = 0; i < words; ++i) any |= ink[i];
    if (any != 0) {
      top = std::min(top, y);
      bottom = y;
      if (windowed) {
        for (int i = 0; i < words; ++i) temp[i] = ink[i] & ~full[i];
        ColumnsFromRow(columns, stride, y, temp, words);
      }
    }
    for (int m = 0; m < 2; ++m) {
      std::uint64_t* current = temp;
      std::uint64_t* next = temp + words;
      std::copy(m == 0 ? full : ink, (m == 0 ? full : ink) + words, current);
      int step = 0;
      for (int slot = 0; slot < distinctCount; ++slot) {
        for (; step < distinct[slot]; ++step) {
          DilateOnce(current, next, words);
          std::swap(current, next);
        }
        std::copy(current, current + words, dilated[m][slot] + at);
      }
    }
  }

  const WindowOffsets offsets(pitch, windowed ? reach : 0);
  const std::uint64_t fullByte = static_cast<std::uint64_t>(L) * kBytes01;
  for (int ey = 0; ey < height; ++ey) {
    std::uint8_t* e = job.edge + static_cast<std::ptrdiff_t>(ey) * pitch;
    // The shape's rows that lie on inked body rows.
    const int dyLow = std::max(-reach, top - ey), dyHigh = std::min(reach, bottom - ey);
    if (dyLow > dyHigh) {
      std::memset(e, 0, static_cast<std::size_t>(width));
      continue;
    }
    // The edge pixels with a fully covered, or any inked, body pixel under their shape (the
    // shape is symmetric, so that is the body dilated by it).
    std::fill(fullNear, fullNear + 2 * words, 0);
    for (int dy = dyLow; dy <= dyHigh; ++dy) {
      const int slot = slotOf[dy + reach];
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(ey + dy) * words;
      for (int i = 0; i < words; ++i) {
        fullNear[i] |= dilated[0][slot][at + i];
        inkNear[i] |= dilated[1][slot][at + i];
      }
    }
    const std::uint64_t* fullHere = fullRows + static_cast<std::ptrdiff_t>(ey) * words;
    for (int i = 0; i < words; ++i) {
      const int count = std::min(64, width - 64 * i);
      StoreBitsAsBytes(e + 64 * i, job.clearUnderFull ? fullNear[i] & ~fullHere[i] : fullNear[i],
                       count, fullByte);
      std::uint64_t rest = inkNear[i] & ~fullNear[i];
      if (count < 64) rest &= (std::uint64_t{1} << count) - 1;
      for (; rest != 0; rest &= rest - 1) {
        const int ex = 64 * i + std::countr_zero(rest);
        if (windowed) {
          e[ex] = FoldWindow(columns, stride, job.body, offsets, pitch, ex, ey, reach, shape,
                             static_cast<unsigned>(L), shift);
          continue;
        }
        int value = 0;
        for (int dy = dyLow; dy <= dyHigh; ++dy) {
          const std::ptrdiff_t by = ey + dy;
          // Most of the shape's rows have no ink near this pixel: the dilated row says so.
          const std::uint64_t near = dilated[1][slotOf[dy + reach]][by * words + (ex >> 6)];
          if (((near >> (ex & 63)) & 1) == 0) continue;
          const int hw = halfWidths[dy + reach];
          const int from = std::max(ex - hw, 0), to = std::min(ex + hw, width - 1);
          const std::uint8_t* b = job.body + by * pitch;
          const std::uint64_t* inked = inkRows + by * words;
          // The inked pixels of the shape's row, left to right, in the order that spreading
          // every body pixel over its shape applies them.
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

}  // namespace

int GrowEdgeScratchWords(int width, int height) {
  const int words = BitWords(width);
  height = std::max(height, 1);
  // Full and inked bit rows (with room for empty rows above and below), each dilated by up to
  // three half-widths, the rows as they are, two spare rows and the two accumulators of an
  // edge row; then the partly covered pixels' bits as byte columns.
  const int columnBytes = ColumnCount(width) * ColumnStride(height);
  return 8 * words * (height + 2 * kWindowReach) + 4 * words + (columnBytes + 7) / 8;
}

void GrowEdge(const std::uint8_t* body, std::uint8_t* edge, int pitch, int width, int height,
              int edgeSize, int levels, std::uint64_t* scratch, int clearUnderFull) {
  EdgeJob job;
  job.reach = ShapeReach(edgeSize);
  if (job.reach > kMaxReach || width < 1 || height < 1) return;
  job.body = body;
  job.edge = edge;
  job.pitch = pitch;
  job.width = width;
  job.height = height;
  job.words = BitWords(width);
  job.edgeSize = edgeSize;
  // Levels are powers of two and body levels never exceed them: a byte is fully covered when
  // its `L` bit is set, and the combination's division is a shift.
  job.L = levels <= 1 ? 1 : (levels <= 16 ? 16 : 64);
  job.shift = std::countr_zero(static_cast<unsigned>(job.L));
  job.clearUnderFull = clearUnderFull;
  job.scratch = scratch;
  if (job.words == 1) {
    switch (edgeSize) {
      case 1:
        return GrowEdgeSmall<1, 1>(job);
      case 2:
        return GrowEdgeSmall<2, 1>(job);
      case 3:
        return GrowEdgeSmall<3, 1>(job);
      default:
        break;
    }
  } else if (job.words == 2) {
    switch (edgeSize) {
      case 1:
        return GrowEdgeSmall<1, 2>(job);
      case 2:
        return GrowEdgeSmall<2, 2>(job);
      case 3:
        return GrowEdgeSmall<3, 2>(job);
      default:
        break;
    }
  }
  GrowEdgeAny(job);
}

int LevelToAlpha(int level, int levels) {
  if (level <= 0) return 0;
  if (levels <= 1 || level >= levels) return 255;
  return level * (256 / levels) - 1;
}

void LevelsToPixels(const std::uint8_t* levels, int count, int levelCount, std::uint32_t* out) {
  if (count < 1) return;
  const int L = std::max(levelCount, 1);
  if (!std::has_single_bit(static_cast<unsigned>(L)) || L > 256) {
    for (int i = 0; i < count; ++i) {
      out[i] = static_cast<std::uint32_t>(LevelToAlpha(levels[i], L)) << 24 | 0x00FFFFFFu;
    }
    return;
  }
  // With L a power of two, level x (256 / L) - 1 taken modulo 256 is the alpha of every level
  // from 1 to L (L itself gives 256 - 1), so the sum works on bytes.
  const int up = 8 - std::countr_zero(static_cast<unsigned>(L));
  int i = 0;
#if defined(__SSE2__)
  if (count >= 16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i keep = _mm_set1_epi8(static_cast<char>((0xFF << up) & 0xFF));
    const __m128i shiftBy = _mm_cvtsi32_si128(up);
    for (; i < count; i += 16) {
      // The last block ends at the row's end and overlaps the one before it.
      const int at = std::min(i, count - 16);
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + at));
      const __m128i scaled = _mm_and_si128(_mm_sll_epi16(v, shiftBy), keep);
      // Minus one for every level above 0.
      const __m128i alpha = _mm_add_epi8(scaled, _mm_xor_si128(_mm_cmpeq_epi8(v, zero), ones));
      const __m128i low = _mm_unpacklo_epi8(ones, alpha);  // 16-bit alpha << 8 | 0xFF
      const __m128i high = _mm_unpackhi_epi8(ones, alpha);
      __m128i* o = reinterpret_cast<__m128i*>(out + at);
      _mm_storeu_si128(o, _mm_unpacklo_epi16(ones, low));
      _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(ones, low));
      _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(ones, high));
      _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(ones, high));
    }
    return;
  }
#endif
  for (; i < count; ++i) {
    const unsigned level = levels[i];
    const unsigned alpha = ((level << up) - (level != 0 ? 1u : 0u)) & 0xFFu;
    out[i] = alpha << 24 | 0x00FFFFFFu;
  }
}

}  // namespace ViZav
