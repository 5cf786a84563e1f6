// The software rasteriser. Quads are drawn as parallelograms with their texture mapped affinely;
// a pixel is covered when its centre (x + 0.5, y + 0.5) lies inside, a centre on an edge
// counting only for top and left edges, as the OpenGL rasteriser does. Axis-aligned quads take a
// fast path that precomputes the texel of every column and row; 1:1 copies in the common blend
// modes run as plain row loops. Colours follow the same formulas as the OpenGL backend's
// fragment shader, computed in integers with rounding. Depends on ViZav/Image.h, ViZav/Memory.h.
#include "graphics/soft_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ViZav/Memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ViZav {

namespace {

// round(x / 255) for x >= 0.
inline int Div255(int x) { return (x + 127) / 255; }

// --- Target pixel formats.

struct Xrgb32 {
  using Pixel = std::uint32_t;
  static void Load(Pixel p, int& r, int& g, int& b) {
    r = static_cast<int>((p >> 16) & 0xFF);
    g = static_cast<int>((p >> 8) & 0xFF);
    b = static_cast<int>(p & 0xFF);
  }
  static Pixel Store(int r, int g, int b) {
    // Store always sets the top byte to 0xFF, so every pixel written here reads back opaque.
    // Channels must already be 0..255 because nothing masks them.
    return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) |
           (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
  }
  // A texel's colour as it is stored, without its alpha.
  static Pixel FromTexel(std::uint32_t t) { return t | 0xFF000000u; }
};

struct Rgb565 {
  using Pixel = std::uint16_t;
  // The 5- and 6-bit fields are widened to 0..255 by repeating their high bits in the low bits, so
  // full scale maps to full scale: r5 = 31 gives 248 | 7 = 255, and r5 = 16 gives 128 | 4 = 132.
  static void Load(Pixel p, int& r, int& g, int& b) {
    const int r5 = (p >> 11) & 31, g6 = (p >> 5) & 63, b5 = p & 31;
    r = (r5 << 3) | (r5 >> 2);
    g = (g6 << 2) | (g6 >> 4);
    b = (b5 << 3) | (b5 >> 2);
  }
  // Store truncates to the top 5, 6 and 5 bits, so 255 becomes 31 and 132 becomes 16, and Load
  // then returns 132 again.
  static Pixel Store(int r, int g, int b) {
    return static_cast<Pixel>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
  }
  static Pixel FromTexel(std::uint32_t t) {
    return Store(static_cast<int>((t >> 16) & 0xFF), static_cast<int>((t >> 8) & 0xFF),
                 static_cast<int>(t & 0xFF));
  }
};

// --- Colour computation.

struct Shader {
  // This is the blend table row for the batch's mode. When its `enabled` field is false, fragments
  // replace the pixel.
  const BlendRow* row;
  // The colour kind, 0..6, picks the variants in Shade.
  int kind;
  // When nonzero, the texel colour is multiplied by the vertex colour (kind 5 excepted).
  int modulate;
  // When nonzero, the fragment alpha is texel alpha times vertex alpha; otherwise it is the vertex
  // alpha alone.
  int textureAlpha;
  int alphaTest;
  int vr, vg, vb, va;  // the vertex colour
};

// Colours and alphas of a fragment are kept in units of 1/65025 (255 x 255) until the final
// write, so that each channel is rounded once, as the OpenGL backend's float arithmetic does.
constexpr int kUnit = 65025;

struct Fragment {
  int r, g, b;  // 0..kUnit
  int a;        // 0..kUnit
};

// Converts units back to 0..255 with rounding: 128 × 255 = 32640 units gives (32640 + 127) / 255 =
// 128.
inline int Round255(long long units) { return static_cast<int>((units + 127) / 255); }

// The fragment of a texel (0xAARRGGBB); false when the alpha test discards it.
inline bool Shade(const Shader& s, std::uint32_t texel, Fragment& f) {
  int tr = static_cast<int>((texel >> 16) & 0xFF);
  int tg = static_cast<int>((texel >> 8) & 0xFF);
  int tb = static_cast<int>(texel & 0xFF);
  const int ta = static_cast<int>(texel >> 24);
  // Texel alpha times vertex alpha is already in units (255 × 255 = kUnit at full), while vertex
  // alpha alone is scaled by 255 to match.
  f.a = s.textureAlpha ? ta * s.va : s.va * 255;
  // The threshold is in units: f.a < 127.5 means f.a / 255 rounds to 0. For example, texel alpha 1
  // with vertex alpha 127 gives 127 units and is discarded.
  if (s.alphaTest && f.a * 2 < 255) return false;  // rounds to alpha 0
  // Kinds 2 and 5 invert the texel colour before any modulation. Its alpha is left as it was.
  if (s.kind == 2 || s.kind == 5) {
    tr = 255 - tr;
    tg = 255 - tg;
    tb = 255 - tb;
  }
  if (s.kind == 3 || s.kind == 6) {
    // Kinds 3 and 6 modulate and then scale by four, capped at full: texel 128 and vertex 128 give
    // 65536 units, which is capped to 65025, i.e. 255.
    f.r = std::min(kUnit, tr * s.vr * 4);
    f.g = std::min(kUnit, tg * s.vg * 4);
    f.b = std::min(kUnit, tb * s.vb * 4);
  } else if (s.modulate && s.kind != 5) {
    f.r = tr * s.vr;
    f.g = tg * s.vg;
    f.b = tb * s.vb;
  } else {
    f.r = tr * 255;
    f.g = tg * 255;
    f.b = tb * 255;
  }
  switch (s.kind) {
    case 1: {  // toward white by one minus alpha
      // Kind 1 computes colour × alpha + white × (1 − alpha) in units squared and divides once by
      // kUnit with rounding. Alpha 0 yields kUnit (white) in every channel, and full alpha leaves
      // the colour unchanged.
      const long long rest = static_cast<long long>(kUnit) * (kUnit - f.a);
      f.r = static_cast<int>((static_cast<long long>(f.r) * f.a + rest + kUnit / 2) / kUnit);
      f.g = static_cast<int>((static_cast<long long>(f.g) * f.a + rest + kUnit / 2) / kUnit);
      f.b = static_cast<int>((static_cast<long long>(f.b) * f.a + rest + kUnit / 2) / kUnit);
      break;
    }
    case 4:
    case 5:
    case 6:
      // Kinds 4 to 6 premultiply the colour by the vertex alpha. The product stays within int
      // because f.r is at most kUnit and va at most 255.
      f.r = (f.r * s.va + 127) / 255;
      f.g = (f.g * s.va + 127) / 255;
      f.b = (f.b * s.va + 127) / 255;
      break;
    default:
      break;
  }
  return true;
}

// A blend factor in units of 1/65025.
inline long long Factor(int factor, int sourceChannel, int sourceAlpha, int destChannel) {
  // Destination factors receive the destination channel already in units, so every factor returned
  // lies in 0..kUnit. Unknown codes contribute nothing.
  switch (factor) {
    case kBlendZero: return 0;
    case kBlendOne: return kUnit;
    case kBlendSrcAlpha: return sourceAlpha;
    case kBlendInvSrcAlpha: return kUnit - sourceAlpha;
    case kBlendSrcColor: return sourceChannel;
    case kBlendInvDestColor: return kUnit - destChannel;
    default: return 0;
  }
}

// One blended channel, 0..255. `s` and `a` in units, `d` the destination's 0..255.
inline int BlendChannel(const BlendRow& row, int s, int a, int d) {
  // Both products s × sf and du × df are in units squared, up to kUnit², which needs 64 bits;
  // dividing by kScale returns 0..255. For example, s = sf = kUnit with df = 0 gives kUnit² /
  // kScale = 255.
  const long long du = static_cast<long long>(d) * 255;
  const long long sf = Factor(row.source, s, a, static_cast<int>(du));
  const long long df = Factor(row.dest, s, a, static_cast<int>(du));
  constexpr long long kScale = static_cast<long long>(kUnit) * 255;
  // Reverse subtract is destination minus source. A negative result clamps to 0 and anything above
  // 255 clamps to 255.
  long long v = row.operation == kBlendRevSubtract ? du * df - s * sf : s * sf + du * df;
  if (v <= 0) return 0;
  v = (v + kScale / 2) / kScale;
  return v > 255 ? 255 : static_cast<int>(v);
}

template <typename Format>
inline void WriteFragment(const Shader& s, typename Format::Pixel* dest, const Fragment& f) {
  // Unblended writes drop the fragment alpha. Blended writes read the destination through the
  // format, so a 16-bit target blends against its widened 8-bit channels.
  if (!s.row->enabled) {
    *dest = Format::Store(Round255(f.r), Round255(f.g), Round255(f.b));
    return;
  }
  int dr, dg, db;
  Format::Load(*dest, dr, dg, db);
  *dest = Format::Store(BlendChannel(*s.row, f.r, f.a, dr), BlendChannel(*s.row, f.g, f.a, dg),
                        BlendChannel(*s.row, f.b, f.a, db));
}

// --- Sampling.

struct Sampler {
  const std::uint32_t* pixels;  // null: untextured (white)
  // SoftDrawQuads derives this pitch by dividing the texture's byte pitch by 4.
  int pitch;                    // in pixels
  int width;
  int height;
  int linear;
};

inline int ClampInt(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

// The texel index of a coordinate for nearest sampling, clamped to the edge.
inline int NearestIndex(double coordinate, int size) {
  // Coordinate 0.999 on size 4 gives t = 3.996 and index 3, and 1.0 gives 4, which is clamped to
  // 3. Negative and NaN coordinates fail t > 0 and give 0.
  const double t = coordinate * size;
  if (!(t > 0.0)) return 0;
  if (t >= size) return size - 1;
  return static_cast<int>(t);
}

inline std::uint32_t SampleNearest(const Sampler& s, double u, double v) {
  return s.pixels[static_cast<std::ptrdiff_t>(NearestIndex(v, s.height)) * s.pitch +
                  NearestIndex(u, s.width)];
}

inline std::uint32_t SampleLinear(const Sampler& s, double u, double v) {
  // Texel centres sit at half-integers, so fu is measured from the centre of texel 0. Clamping to
  // −1..width keeps the int conversions in range, and the index clamps repeat the border texel
  // beyond the edge.
  double fu = u * s.width - 0.5;
  double fv = v * s.height - 0.5;
  fu = std::clamp(fu, -1.0, static_cast<double>(s.width));
  fv = std::clamp(fv, -1.0, static_cast<double>(s.height));
  const double bu = std::floor(fu), bv = std::floor(fv);
  // Weights are in 1/256: u = 0.5 on a 4-wide texture gives fu = 1.5, bu = 1 and wx = 128, so
  // texels 1 and 2 contribute equally.
  const int wx = static_cast<int>((fu - bu) * 256.0 + 0.5);
  const int wy = static_cast<int>((fv - bv) * 256.0 + 0.5);
  const int x0 = ClampInt(static_cast<int>(bu), 0, s.width - 1);
  const int x1 = ClampInt(static_cast<int>(bu) + 1, 0, s.width - 1);
  const int y0 = ClampInt(static_cast<int>(bv), 0, s.height - 1);
  const int y1 = ClampInt(static_cast<int>(bv) + 1, 0, s.height - 1);
  const std::uint32_t* r0 = s.pixels + static_cast<std::ptrdiff_t>(y0) * s.pitch;
  const std::uint32_t* r1 = s.pixels + static_cast<std::ptrdiff_t>(y1) * s.pitch;
  const std::uint32_t c00 = r0[x0], c10 = r0[x1], c01 = r1[x0], c11 = r1[x1];
  std::uint32_t out = 0;
  // All four bytes, alpha included, are interpolated separately. The weights total 65536, so
  // adding 32768 and shifting by 16 rounds, and no value exceeds 255.
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((c00 >> shift) & 0xFF), b = static_cast<int>((c10 >> shift) & 0xFF);
    const int c = static_cast<int>((c01 >> shift) & 0xFF), d = static_cast<int>((c11 >> shift) & 0xFF);
    const int top = a * (256 - wx) + b * wx;
    const int bottom = c * (256 - wx) + d * wx;
    const int value = (top * (256 - wy) + bottom * wy + 32768) >> 16;
    out |= static_cast<std::uint32_t>(value) << shift;
  }
  return out;
}

inline std::uint32_t Sample(const Sampler& s, double u, double v) {
  // Untextured quads sample opaque white, so the vertex colour alone decides the fragment.
  if (s.pixels == nullptr) return 0xFFFFFFFFu;
  return s.linear ? SampleLinear(s, u, v) : SampleNearest(s, u, v);
}

// --- Row loops for the fast path of axis-aligned quads.

enum class RowMode { kCopy, kAlpha, kGeneric };

// The kind of row loop a state allows.
RowMode ChooseRowMode(const Shader& s) {
  // Every other kind, and any modulation, needs Shade for each texel.
  if (s.kind != 0 || s.modulate) return RowMode::kGeneric;
  // Here Shade would return the texel colour unchanged and never discard, and WriteFragment would
  // store it unblended, so FromTexel produces the same pixel directly.
  if (!s.row->enabled && !s.textureAlpha && !s.alphaTest) return RowMode::kCopy;
  // With vertex alpha 255, the fragment alpha equals the texel alpha, and the blend reduces to
  // texel × a + dest × (1 − a) in 0..255 arithmetic.
  if (s.row->enabled && s.row->source == kBlendSrcAlpha && s.row->dest == kBlendInvSrcAlpha &&
      s.row->operation == kBlendAdd && s.textureAlpha && s.va == 255) {
    return RowMode::kAlpha;
  }
  return RowMode::kGeneric;
}

// Alpha blending of a texel over a 32-bit pixel, two channels at a time.
inline std::uint32_t BlendOver32(std::uint32_t t, std::uint32_t d) {
  const std::uint32_t a = t >> 24;
  const std::uint32_t ia = 255 - a;
  // Red and blue lie 16 bits apart, so one 32-bit multiply handles both; each product sum is at
  // most 65025 + 128, which never reaches the neighbouring channel.
  std::uint32_t rb = (t & 0x00FF00FFu) * a + (d & 0x00FF00FFu) * ia + 0x00800080u;
  std::uint32_t g = (t & 0x0000FF00u) * a + (d & 0x0000FF00u) * ia + 0x00008000u;
  // After the +128 above, (x + (x >> 8)) >> 8 divides by 255 with rounding. Example: 255 over 0 at
  // alpha 128 gives 32640 + 128 = 32768, then (32768 + 128) >> 8 = 128.
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  g = ((g + ((g >> 8) & 0x0000FF00u)) >> 8) & 0x0000FF00u;
  return 0xFF000000u | rb | g;
}

// Alpha blending of a row of texels over 32-bit pixels; the same arithmetic as BlendOver32,
// four pixels at a time where the processor allows, skipping groups that are wholly
// transparent and copying groups that are wholly opaque.
void BlendRowOver32(std::uint32_t* dest, const std::uint32_t* texels, int count) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i c128 = _mm_set1_epi16(128);
  // Each pass handles four pixels; the scalar loop below finishes the remaining zero to three, or
  // the whole row without SSE2.
  for (; i + 4 <= count; i += 4) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + i));
    const __m128i alpha = _mm_and_si128(src, alphaMask);
    // A group whose alphas are all 0 leaves the destination as it is. One whose alphas are all 255
    // is stored directly, alpha bytes included.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) continue;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), src);
      continue;
    }
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dest + i));
    const __m128i sl = _mm_unpacklo_epi8(src, zero), sh = _mm_unpackhi_epi8(src, zero);
    const __m128i dl = _mm_unpacklo_epi8(dst, zero), dh = _mm_unpackhi_epi8(dst, zero);
    // Shuffling with 0xFF copies each pixel's alpha word (word 3 of its four) into all four of its
    // lanes.
    const __m128i al = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sl, 0xFF), 0xFF);
    const __m128i ah = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sh, 0xFF), 0xFF);
    // Lane sums peak at 255 × 255 + 128 = 65153, which fits unsigned 16 bits. The logical shifts
    // then apply the same rounding divide as BlendOver32.
    __m128i rl = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sl, al),
                                             _mm_mullo_epi16(dl, _mm_sub_epi16(c255, al))), c128);
    __m128i rh = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sh, ah),
                                             _mm_mullo_epi16(dh, _mm_sub_epi16(c255, ah))), c128);
    rl = _mm_srli_epi16(_mm_add_epi16(rl, _mm_srli_epi16(rl, 8)), 8);
    rh = _mm_srli_epi16(_mm_add_epi16(rh, _mm_srli_epi16(rh, 8)), 8);
    // packus narrows the lanes back to bytes, and the OR overwrites each blended alpha byte with
    // 0xFF.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i),
                     _mm_or_si128(_mm_packus_epi16(rl, rh), alphaMask));
  }
#endif
  for (; i < count; ++i) {
    const std::uint32_t texel = texels[i];
    const std::uint32_t a = texel >> 24;
    if (a == 0) continue;
    dest[i] = a == 255 ? texel : BlendOver32(texel, dest[i]);
  }
}

template <typename Format>
void FastRow(const Shader& s, RowMode mode, typename Format::Pixel* dest,
             const std::uint32_t* sourceRow, const int* columns, int count, int step) {
  using Pixel = typename Format::Pixel;
  // The single white texel is shaded once per row. If the alpha test discards it, the row is left
  // untouched.
  if (sourceRow == nullptr) {
    // Untextured: one colour.
    Fragment f;
    if (!Shade(s, 0xFFFFFFFFu, f)) return;
    if (!s.row->enabled) {
      const Pixel p = Format::Store(Round255(f.r), Round255(f.g), Round255(f.b));
      for (int i = 0; i < count; ++i) dest[i] = p;
      return;
    }
    for (int i = 0; i < count; ++i) WriteFragment<Format>(s, dest + i, f);
    return;
  }
  // Step 1 means columns[i] = columns[0] + i for every i, so the row's texels can be read as one
  // contiguous run.
  if (step == 1) {
    // The texels of this row are consecutive.
    const std::uint32_t* t = sourceRow + columns[0];
    if (mode == RowMode::kCopy) {
      for (int i = 0; i < count; ++i) dest[i] = Format::FromTexel(t[i]);
      return;
    }
    // The `if constexpr` keeps the 32-bit reinterpret_cast out of the 16-bit instantiation.
    if constexpr (sizeof(Pixel) == 4) {
      if (mode == RowMode::kAlpha) {
        BlendRowOver32(reinterpret_cast<std::uint32_t*>(dest), t, count);
        return;
      }
    }
    if (mode == RowMode::kAlpha) {
      for (int i = 0; i < count; ++i) {
        const std::uint32_t texel = t[i];
        const std::uint32_t a = texel >> 24;
        if (a == 0) continue;
        if (a == 255) {
          dest[i] = Format::FromTexel(texel);
        } else if constexpr (sizeof(Pixel) == 4) {
          dest[i] = BlendOver32(texel, dest[i]);
        } else {
          // On 16-bit targets the destination is widened, blended with Div255 rounding, and
          // truncated again by Store.
          int r, g, b, dr, dg, db;
          Format::Load(dest[i], dr, dg, db);
          r = static_cast<int>((texel >> 16) & 0xFF);
          g = static_cast<int>((texel >> 8) & 0xFF);
          b = static_cast<int>(texel & 0xFF);
          const int ai = static_cast<int>(a);
          dest[i] = Format::Store(Div255(r * ai + dr * (255 - ai)), Div255(g * ai + dg * (255 - ai)),
                                  Div255(b * ai + db * (255 - ai)));
        }
      }
      return;
    }
  }
  // Every other case (scaled, mirrored or generic rows) shades each texel through the column
  // table.
  for (int i = 0; i < count; ++i) {
    Fragment f;
    if (!Shade(s, sourceRow[columns[i]], f)) continue;
    WriteFragment<Format>(s, dest + i, f);
  }
}

struct Box {
  int left, top, right, bottom;  // pixels, right and bottom exclusive
};

// First pixel whose centre is at or right of `edge` (a centre on the edge counts).
inline int FirstPixelAtOrAfter(double edge) {
  // Pixel x has its centre at x + 0.5, so the answer is ceil(edge − 0.5): edge 10.0 gives 10
  // (centre 10.5), and so does edge 10.5, whose pixel 10 has its centre on the edge. The clamp
  // keeps the int conversion in range.
  const double v = std::ceil(std::clamp(edge - 0.5, -1.0e9, 1.0e9));
  return static_cast<int>(v);
}

template <typename Format>
void DrawAxisAligned(BaseImage* target, const Shader& s, const Sampler& sampler, const Box& limit,
                     const DrawVertex& v0, const DrawVertex& v1, const DrawVertex& v2) {
  using Pixel = typename Format::Pixel;
  const double x0 = std::min(v0.x, v1.x), x1 = std::max(v0.x, v1.x);
  const double y0 = std::min(v0.y, v2.y), y1 = std::max(v0.y, v2.y);
  // Using the same function for the exclusive right and bottom ends applies the fill rule: edges
  // at 10 and 20 cover pixels 10..19, and a centre exactly on the right or bottom edge is
  // excluded.
  const int left = std::max(limit.left, FirstPixelAtOrAfter(x0));
  const int right = std::min(limit.right, FirstPixelAtOrAfter(x1));
  const int top = std::max(limit.top, FirstPixelAtOrAfter(y0));
  const int bottom = std::min(limit.bottom, FirstPixelAtOrAfter(y1));
  if (left >= right || top >= bottom) return;
  const int width = right - left;

  // u along x and v along y, from the corners' own positions (mirrored quads included).
  const double dudx = (v1.u - v0.u) / (static_cast<double>(v1.x) - v0.x);
  // Both divisors are nonzero because DrawQuads requires v0.x != v1.x and v0.y != v2.y for this
  // path. Their signs carry any mirroring into the gradients.
  const double dvdy = (v2.v - v0.v) / (static_cast<double>(v2.y) - v0.y);

  // Bilinear sampling has no per-column table, so each pixel evaluates u and v at its own centre.
  if (sampler.linear && sampler.pixels != nullptr) {
    for (int py = top; py < bottom; ++py) {
      const double v = v0.v + (py + 0.5 - v0.y) * dvdy;
      Pixel* dest = reinterpret_cast<Pixel*>(static_cast<std::uint8_t*>(target->pixels) +
                                             static_cast<std::ptrdiff_t>(py) * target->pitch) + left;
      for (int px = left; px < right; ++px) {
        const double u = v0.u + (px + 0.5 - v0.x) * dudx;
        Fragment f;
        if (!Shade(s, SampleLinear(sampler, u, v), f)) continue;
        WriteFragment<Format>(s, dest + (px - left), f);
      }
    }
    return;
  }

  // The table holds each column's nearest texel index, computed once and reused by every row.
  // Widths above 2048 use the heap, and if that allocation fails the quad is not drawn.
  constexpr int kStackColumns = 2048;
  int stackColumns[kStackColumns];
  int* columns = stackColumns;
  if (width > kStackColumns) {
    columns = static_cast<int*>(VZ_ALLOC(sizeof(int) * static_cast<std::size_t>(width)));
    if (columns == nullptr) return;
  }
  int step = 1;
  if (sampler.pixels != nullptr) {
    for (int i = 0; i < width; ++i) {
      // A single non-consecutive neighbour, as from scaling or mirroring, clears step, which sends
      // FastRow through the table.
      columns[i] = NearestIndex(v0.u + (left + i + 0.5 - v0.x) * dudx, sampler.width);
      if (i > 0 && columns[i] != columns[i - 1] + 1) step = 0;
    }
  } else {
    columns[0] = 0;
  }
  const RowMode mode = ChooseRowMode(s);
  for (int py = top; py < bottom; ++py) {
    const std::uint32_t* sourceRow = nullptr;
    if (sampler.pixels != nullptr) {
      const int ty = NearestIndex(v0.v + (py + 0.5 - v0.y) * dvdy, sampler.height);
      sourceRow = sampler.pixels + static_cast<std::ptrdiff_t>(ty) * sampler.pitch;
    }
    Pixel* dest = reinterpret_cast<Pixel*>(static_cast<std::uint8_t*>(target->pixels) +
                                           static_cast<std::ptrdiff_t>(py) * target->pitch) + left;
    FastRow<Format>(s, mode, dest, sourceRow, columns, width, step);
  }
  // Only a heap-allocated table is freed.
  if (columns != stackColumns) VZ_FREE(columns);
}

// One edge of a convex quad: inside where a * x + b * y + c > 0; a centre exactly on the edge
// counts when the edge is a left edge or a top edge.
struct Edge {
  double a, b, c;
  bool includeTies;
  bool Inside(double x, double y) const {
    const double e = a * x + b * y + c;
    return e > 0.0 || (e == 0.0 && includeTies);
  }
};

template <typename Format>
void DrawParallelogram(BaseImage* target, const Shader& s, const Sampler& sampler,
                       const Box& limit, const DrawVertex* q) {
  using Pixel = typename Format::Pixel;
  // The outline in order: top-left, top-right, bottom-right, bottom-left.
  const DrawVertex* outline[4] = {&q[0], &q[1], &q[3], &q[2]};
  // The shoelace sum is twice the signed area; its sign is the winding of the outline, which flips
  // for mirrored quads.
  double area = 0.0;
  for (int i = 0; i < 4; ++i) {
    const DrawVertex& p = *outline[i];
    const DrawVertex& n = *outline[(i + 1) & 3];
    area += static_cast<double>(p.x) * n.y - static_cast<double>(n.x) * p.y;
  }
  // Degenerate or overflowing quads draw nothing.
  if (area == 0.0 || !std::isfinite(area)) return;
  const double sign = area > 0.0 ? 1.0 : -1.0;
  Edge edges[4];
  for (int i = 0; i < 4; ++i) {
    const DrawVertex& p = *outline[i];
    const DrawVertex& n = *outline[(i + 1) & 3];
    const double dx = static_cast<double>(n.x) - p.x, dy = static_cast<double>(n.y) - p.y;
    // e(x, y) = cross(d, point - p), oriented so that the inside is positive.
    Edge& e = edges[i];
    // Multiplying by sign makes the interior positive for either winding.
    e.a = -dy * sign;
    e.b = dx * sign;
    e.c = -(e.a * p.x + e.b * p.y);
    // With y growing downward, a > 0 puts the interior to the right, so this is a left edge. a ==
    // 0 with b > 0 puts it below, so this is a top edge. Only these edges keep centres that lie
    // exactly on them.
    e.includeTies = e.a > 0.0 || (e.a == 0.0 && e.b > 0.0);
  }

  // Texture mapping from the first three corners.
  const double e1x = static_cast<double>(q[1].x) - q[0].x, e1y = static_cast<double>(q[1].y) - q[0].y;
  const double e2x = static_cast<double>(q[2].x) - q[0].x, e2y = static_cast<double>(q[2].y) - q[0].y;
  const double det = e1x * e2y - e1y * e2x;
  if (det == 0.0 || !std::isfinite(det)) return;
  // These terms invert the 2×2 matrix [e1 e2], so that point − q0 = s·e1 + t·e2. u and v then
  // follow affinely from q[0..2]; q[3] plays no part in the mapping.
  const double dsdx = e2y / det, dsdy = -e2x / det;
  const double dtdx = -e1y / det, dtdy = e1x / det;
  const double du1 = static_cast<double>(q[1].u) - q[0].u, du2 = static_cast<double>(q[2].u) - q[0].u;
  const double dv1 = static_cast<double>(q[1].v) - q[0].v, dv2 = static_cast<double>(q[2].v) - q[0].v;
  const double dudx = dsdx * du1 + dtdx * du2, dudy = dsdy * du1 + dtdy * du2;
  const double dvdx = dsdx * dv1 + dtdx * dv2, dvdy = dsdy * dv1 + dtdy * dv2;

  double minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
  for (int i = 1; i < 4; ++i) {
    minX = std::min<double>(minX, outline[i]->x);
    maxX = std::max<double>(maxX, outline[i]->x);
    minY = std::min<double>(minY, outline[i]->y);
    maxY = std::max<double>(maxY, outline[i]->y);
  }
  const int left = std::max(limit.left, FirstPixelAtOrAfter(minX));
  // The extra pixel on the right and bottom is conservative; the exact per-row tests remove it
  // when it lies outside.
  const int right = std::min(limit.right, FirstPixelAtOrAfter(maxX) + 1);
  const int top = std::max(limit.top, FirstPixelAtOrAfter(minY));
  const int bottom = std::min(limit.bottom, FirstPixelAtOrAfter(maxY) + 1);
  if (left >= right || top >= bottom) return;

  for (int py = top; py < bottom; ++py) {
    const double cy = py + 0.5;
    // The span of centres inside every edge: bounds from the edges, then corrected by exact
    // tests at its ends.
    double spanLeft = left, spanRight = right - 1;
    bool empty = false;
    for (const Edge& e : edges) {
      // k is the edge function at x = 0 on this row, so the edge crosses the row at x = −k / a.
      const double k = e.b * cy + e.c;
      if (e.a == 0.0) {
        // A horizontal edge keeps either the whole row or none of it.
        if (!(k > 0.0 || (k == 0.0 && e.includeTies))) empty = true;
        continue;
      }
      // Floor and ceil give bounds up to about one pixel too wide. Because the quad is convex,
      // covered centres form one run, so trimming its ends with exact tests is enough.
      const double cross = -k / e.a - 0.5;  // pixel whose centre lies on the edge
      if (e.a > 0.0) {
        spanLeft = std::max(spanLeft, std::floor(cross));
      } else {
        spanRight = std::min(spanRight, std::ceil(cross));
      }
    }
    if (empty || spanLeft > spanRight) continue;
    int first = static_cast<int>(spanLeft), last = static_cast<int>(spanRight);
    auto inside = [&](int px) {
      const double cx = px + 0.5;
      for (const Edge& e : edges) {
        if (!e.Inside(cx, cy)) return false;
      }
      return true;
    };
    while (first <= last && !inside(first)) ++first;
    while (last >= first && !inside(last)) --last;
    if (first > last) continue;

    Pixel* dest = reinterpret_cast<Pixel*>(static_cast<std::uint8_t*>(target->pixels) +
                                           static_cast<std::ptrdiff_t>(py) * target->pitch);
    // u and v start at the first covered centre and advance by the x gradients, saving a full
    // evaluation per pixel.
    const double rx = first + 0.5 - q[0].x, ry = cy - q[0].y;
    double u = q[0].u + rx * dudx + ry * dudy;
    double v = q[0].v + rx * dvdx + ry * dvdy;
    for (int px = first; px <= last; ++px, u += dudx, v += dvdx) {
      Fragment f;
      if (!Shade(s, Sample(sampler, u, v), f)) continue;
      WriteFragment<Format>(s, dest + px, f);
    }
  }
}

template <typename Format>
void DrawQuads(BaseImage* target, Shader& s, const Sampler& sampler, const Box& limit,
               const DrawVertex* vertices, int count) {
  // Only whole groups of six are read, and within each only the first four vertices are used.
  for (int i = 0; i + 6 <= count; i += 6) {
    const DrawVertex* q = vertices + i;
    // Every vertex of a quad carries the same colour.
    const std::uint32_t c = q[0].color;
    // The colour is written into the shared shader once per quad, which is why s is not const.
    s.va = static_cast<int>(c >> 24);
    s.vr = static_cast<int>((c >> 16) & 0xFF);
    s.vg = static_cast<int>((c >> 8) & 0xFF);
    s.vb = static_cast<int>(c & 0xFF);
    bool finite = true;
    // Any non-finite position or texture coordinate among the four corners skips the quad.
    for (int k = 0; k < 4; ++k) {
      if (!std::isfinite(q[k].x) || !std::isfinite(q[k].y) || !std::isfinite(q[k].u) ||
          !std::isfinite(q[k].v)) {
        finite = false;
      }
    }
    if (!finite) continue;
    // The fast path needs edges along the axes, u varying only with x, v only with y, and nonzero
    // width and height. Rotated, skewed or degenerate quads go to DrawParallelogram.
    const bool axisAligned = q[0].y == q[1].y && q[2].y == q[3].y && q[0].x == q[2].x &&
                             q[1].x == q[3].x && q[0].v == q[1].v && q[2].v == q[3].v &&
                             q[0].u == q[2].u && q[1].u == q[3].u && q[0].x != q[1].x &&
                             q[0].y != q[2].y;
    if (axisAligned) {
      DrawAxisAligned<Format>(target, s, sampler, limit, q[0], q[1], q[2]);
    } else {
      DrawParallelogram<Format>(target, s, sampler, limit, q);
    }
  }
}

}  // namespace

void SoftDrawQuads(BaseImage* target, const BatchState& state, const BaseImage* texture,
                   const DrawVertex* vertices, int count) {
  if (target == nullptr || target->pixels == nullptr || vertices == nullptr || count < 6) return;
  // Intersecting the scissor with the target bounds every later write to the target's pixels.
  Box limit{std::max(0, state.scissor.left), std::max(0, state.scissor.top),
            std::min(target->width, state.scissor.right),
            std::min(target->height, state.scissor.bottom)};
  if (limit.left >= limit.right || limit.top >= limit.bottom) return;

  // Value-initialisation leaves the vertex colour at zero until DrawQuads sets it for each quad.
  Shader s{};
  s.row = &GetBlendRow(state.blendMode);
  s.kind = state.colorKind;
  s.alphaTest = state.alphaTest;

  Sampler sampler{};
  // A texture without pixels or with no area is drawn as untextured.
  if (texture != nullptr && texture->pixels != nullptr && texture->width > 0 &&
      texture->height > 0) {
    sampler.pixels = static_cast<const std::uint32_t*>(texture->pixels);
    sampler.pitch = texture->pitch / 4;
    sampler.width = texture->width;
    sampler.height = texture->height;
    sampler.linear = state.linear;
    s.modulate = state.modulate;
    s.textureAlpha = state.textureAlpha;
  } else {
    // Untextured quads shade a white texel with the vertex colour.
    s.modulate = 1;
    s.textureAlpha = 0;
  }
  // Any pixel size other than 2 bytes is treated as 32-bit.
  if (target->colorData.bytesPerPixel == 2) {
    DrawQuads<Rgb565>(target, s, sampler, limit, vertices, count);
  } else {
    DrawQuads<Xrgb32>(target, s, sampler, limit, vertices, count);
  }
}

void SoftClear(BaseImage* target, const ImageRect* rect) {
  if (target == nullptr || target->pixels == nullptr) return;
  int left = 0, top = 0, right = target->width, bottom = target->height;
  if (rect != nullptr) {
    left = std::max(left, rect->left);
    top = std::max(top, rect->top);
    right = std::min(right, rect->right);
    bottom = std::min(bottom, rect->bottom);
  }
  // An empty or inverted rectangle clears nothing.
  if (left >= right || top >= bottom) return;
  for (int y = top; y < bottom; ++y) {
    std::uint8_t* row = static_cast<std::uint8_t*>(target->pixels) +
                        static_cast<std::ptrdiff_t>(y) * target->pitch;
    if (target->colorData.bytesPerPixel == 2) {
      // Black is all zero bits in R5G6B5. The 32-bit fill goes through Store, which keeps the top
      // byte at 0xFF.
      std::memset(row + left * 2, 0, static_cast<std::size_t>(right - left) * 2);
    } else {
      std::uint32_t* p = reinterpret_cast<std::uint32_t*>(row);
      std::fill(p + left, p + right, Xrgb32::Store(0, 0, 0));
    }
  }
}

int SoftReadPixels(const BaseImage* target, int x, int y, int width, int height,
                   std::uint32_t* out) {
  if (target == nullptr || target->pixels == nullptr || out == nullptr) return -1;
  // Comparing width with target->width − x avoids the overflow that x + width could reach.
  if (x < 0 || y < 0 || width < 0 || height < 0 || width > target->width - x ||
      height > target->height - y) {
    return -1;
  }
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* line = static_cast<const std::uint8_t*>(target->pixels) +
                               static_cast<std::ptrdiff_t>(y + row) * target->pitch;
    for (int col = 0; col < width; ++col) {
      int r, g, b;
      if (target->colorData.bytesPerPixel == 2) {
        Rgb565::Load(reinterpret_cast<const std::uint16_t*>(line)[x + col], r, g, b);
      } else {
        Xrgb32::Load(reinterpret_cast<const std::uint32_t*>(line)[x + col], r, g, b);
      }
      // Output is row-major with a stride of width, and its top byte is always zero.
      out[static_cast<std::ptrdiff_t>(row) * width + col] =
          (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
          static_cast<std::uint32_t>(b);
    }
  }
  return 0;
}

}  // namespace ViZav
