// DXT1 / DXT5 block encoder and decoder. Depends on dxt.h.
#include "dxt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kumipaz_content {

namespace {

// Encodes and decodes 4 x 4 DXT1 and DXT5 blocks. FitColours finds the weighted mean and principal
// axis of the pixels and packs the extreme projections into 5:6:5 endpoints. It then repeatedly
// solves the two endpoints by least squares. Every candidate goes through Normalise, which orders
// the endpoints and lets Assign choose indices and measure the weighted error against Palette;
// WriteColourBlock stores the winner. DXT5 alpha tries up to three endpoint pairs through
// AlphaIndices and keeps the smallest error. DecodeDxtBlock rebuilds pixels with the same Palette
// and AlphaLevels, so the encoder's errors use the same integer colours the decoder produces.
struct Vec3 {
  double r = 0, g = 0, b = 0;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
Vec3 operator*(Vec3 a, double s) { return {a.r * s, a.g * s, a.b * s}; }
double Dot(Vec3 a, Vec3 b) { return a.r * b.r + a.g * b.g + a.b * b.b; }

// Each channel is clamped to 0..255 and rounded to its nearest level. Red 128 gives lround(128 *
// 31 / 255) = lround(15.56) = 16. Red goes in bits 11-15, green in 5-10 and blue in 0-4.
std::uint16_t Pack565(Vec3 c) {
  const auto q = [](double v, int levels) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0) * levels / 255.0));
  };
  return static_cast<std::uint16_t>((q(c.r, 31) << 11) | (q(c.g, 63) << 5) | q(c.b, 31));
}

// The engine's expansion of a 5:6:5 colour.
Vec3 Expand565(std::uint16_t c) {
  // Integer division truncates: a 5-bit value of 16 expands to 16 * 255 / 31 = 131, not 132, and
  // Palette builds on these exact values.
  return {static_cast<double>(((c >> 11) & 31) * 255 / 31), static_cast<double>(((c >> 5) & 63) * 255 / 63),
          static_cast<double>((c & 31) * 255 / 31)};
}

// The four colours of a four-colour block, integer arithmetic as the engine decodes them.
std::array<Vec3, 4> Palette(std::uint16_t c0, std::uint16_t c1) {
  const Vec3 a = Expand565(c0), b = Expand565(c1);
  // Each intermediate colour is (2x + y) / 3 in truncating integers. Entry 2 leans towards c0 and
  // entry 3 towards c1, the shares kWeightOfEnd0 in FitColours models.
  const auto third = [](double x, double y) { return static_cast<double>((2 * static_cast<int>(x) + static_cast<int>(y)) / 3); };
  return {a, b, Vec3{third(a.r, b.r), third(a.g, b.g), third(a.b, b.b)},
          Vec3{third(b.r, a.r), third(b.g, a.g), third(b.b, a.b)}};
}

struct ColourFit {
  std::uint16_t c0 = 0, c1 = 0;
  std::uint32_t indices = 0;
  // Starts at the largest double so any real fit compares as better.
  double error = std::numeric_limits<double>::max();
};

// Assigns each pixel its nearest palette colour; returns the weighted squared error.
double Assign(const Vec3 pixels[16], const double weights[16], std::uint16_t c0, std::uint16_t c1,
              std::uint32_t* indices) {
  const std::array<Vec3, 4> palette = Palette(c0, c1);
  double total = 0;
  std::uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) {
    int best = 0;
    double bestError = std::numeric_limits<double>::max();
    for (int k = 0; k < 4; ++k) {
      const Vec3 d = pixels[i] - palette[static_cast<std::size_t>(k)];
      const double e = Dot(d, d);
      // Strict less-than keeps the lowest index on ties.
      if (e < bestError) {
        bestError = e;
        best = k;
      }
    }
    total += bestError * weights[i];
    // Two bits per pixel, with pixel i at bits 2i and 2i + 1.
    bits |= static_cast<std::uint32_t>(best) << (2 * i);
  }
  *indices = bits;
  return total;
}

// Keeps a four-colour block: c0 > c1, or a single colour with every index 0.
ColourFit Normalise(const Vec3 pixels[16], const double weights[16], std::uint16_t c0, std::uint16_t c1) {
  ColourFit fit;
  // Four-colour mode needs c0 > c1, because DecodeDxtBlock treats c0 <= c1 in DXT1 as three
  // colours plus transparency. Swapping only exchanges palette entries, and Assign below
  // recomputes every index.
  if (c0 < c1) std::swap(c0, c1);
  // Equal endpoints cannot be ordered, so c1 is lowered by one, or c0 is raised from 0 to 1 when
  // both are 0. Entry 0 still holds the original colour; for example, 0 and 0 become c0 = 1, c1 =
  // 0.
  if (c0 == c1) {
    if (c1 > 0) {
      --c1;  // any smaller second endpoint keeps index 0 exact
    } else {
      c0 = 1;
    }
  }
  fit.c0 = c0;
  fit.c1 = c1;
  fit.error = Assign(pixels, weights, c0, c1, &fit.indices);
  return fit;
}

ColourFit FitColours(const std::uint8_t rgba[64], bool alphaWeights) {
  Vec3 pixels[16];
  double weights[16];
  double totalWeight = 0;
  Vec3 mean;
  for (int i = 0; i < 16; ++i) {
    pixels[i] = {static_cast<double>(rgba[i * 4]), static_cast<double>(rgba[i * 4 + 1]),
                 static_cast<double>(rgba[i * 4 + 2])};
    // DXT5 weights colour by alpha / 255, so fully transparent pixels do not pull the endpoints.
    // DXT1 weights every pixel equally.
    weights[i] = alphaWeights ? rgba[i * 4 + 3] / 255.0 : 1.0;
    totalWeight += weights[i];
    mean = mean + pixels[i] * weights[i];
  }
  // A fully transparent block has no weight, so the fit falls back to the plain mean with unit
  // weights and still follows the stored colours.
  if (totalWeight <= 0) {
    for (double& w : weights) w = 1.0;
    totalWeight = 16;
    mean = Vec3{};
    for (const Vec3& p : pixels) mean = mean + p;
  }
  mean = mean * (1.0 / totalWeight);
  // Principal axis of the weighted colours by power iteration.
  double cov[6] = {0, 0, 0, 0, 0, 0};
  // cov holds the upper triangle of the weighted covariance matrix as rr, rg, rb, gg, gb, bb.
  for (int i = 0; i < 16; ++i) {
    const Vec3 d = pixels[i] - mean;
    const double w = weights[i];
    cov[0] += w * d.r * d.r;
    cov[1] += w * d.r * d.g;
    cov[2] += w * d.r * d.b;
    cov[3] += w * d.g * d.g;
    cov[4] += w * d.g * d.b;
    cov[5] += w * d.b * d.b;
  }
  // Multiplying (1, 1, 1) by the covariance up to 12 times moves it towards the dominant axis. A
  // near-zero product, as for a flat block, stops the loop early and keeps the last axis.
  Vec3 axis{1, 1, 1};
  for (int iteration = 0; iteration < 12; ++iteration) {
    const Vec3 next{cov[0] * axis.r + cov[1] * axis.g + cov[2] * axis.b,
                    cov[1] * axis.r + cov[3] * axis.g + cov[4] * axis.b,
                    cov[2] * axis.r + cov[4] * axis.g + cov[5] * axis.b};
    const double length = std::sqrt(Dot(next, next));
    if (length < 1e-9) break;
    axis = next * (1.0 / length);
  }
  // lo and hi are the extreme projections of the pixels with positive weight; if none was
  // projected, both endpoints fall back to the mean.
  double lo = std::numeric_limits<double>::max(), hi = -lo;
  for (int i = 0; i < 16; ++i) {
    if (weights[i] <= 0) continue;
    const double t = Dot(pixels[i] - mean, axis);
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  if (lo > hi) lo = hi = 0;
  Vec3 end0 = mean + axis * hi, end1 = mean + axis * lo;
  ColourFit best = Normalise(pixels, weights, Pack565(end0), Pack565(end1));
  // Least-squares refinement of the two endpoints for the current assignment.
  static constexpr double kWeightOfEnd0[4] = {1.0, 0.0, 2.0 / 3.0, 1.0 / 3.0};
  // Each pass keeps the current indices fixed and solves for the end0 and end1 that minimise the
  // sum of w * |s * end0 + t * end1 - pixel|². Here s is end0's share for that index; index 2 is
  // 2/3 of end0, as in Palette. The loop stops after 8 passes, at zero error, or when a pass no
  // longer improves the fit.
  for (int iteration = 0; iteration < 8 && best.error > 0; ++iteration) {
    double aa = 0, ab = 0, bb = 0;
    Vec3 ax, bx;
    for (int i = 0; i < 16; ++i) {
      const double s = kWeightOfEnd0[(best.indices >> (2 * i)) & 3];
      const double t = 1.0 - s;
      const double w = weights[i];
      aa += w * s * s;
      ab += w * s * t;
      bb += w * t * t;
      ax = ax + pixels[i] * (w * s);
      bx = bx + pixels[i] * (w * t);
    }
    // The normal equations [aa ab; ab bb] [end0; end1] = [ax; bx] are solved by Cramer's rule. The
    // determinant is zero when every pixel has the same s, for example all index 0.
    const double det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-9) break;
    end0 = (ax * bb - bx * ab) * (1.0 / det);
    end1 = (bx * aa - ax * ab) * (1.0 / det);
    const ColourFit candidate = Normalise(pixels, weights, Pack565(end0), Pack565(end1));
    // Rounding to 5:6:5 can make the solved endpoints worse. The 1e-9 margin also stops on ties,
    // so the loop cannot alternate between equal fits.
    if (candidate.error + 1e-9 >= best.error) break;
    best = candidate;
  }
  return best;
}

// Writes c0 and c1 little-endian in bytes 0-3, then the 32 index bits little-endian in bytes 4-7.
void WriteColourBlock(const ColourFit& fit, std::uint8_t out[8]) {
  out[0] = static_cast<std::uint8_t>(fit.c0 & 0xFF);
  out[1] = static_cast<std::uint8_t>(fit.c0 >> 8);
  out[2] = static_cast<std::uint8_t>(fit.c1 & 0xFF);
  out[3] = static_cast<std::uint8_t>(fit.c1 >> 8);
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<std::uint8_t>(fit.indices >> (8 * k));
}

// a0 > a1 selects eight levels: six interpolations in sevenths, so 255 and 0 give 218, 182, 145,
// 109, 72 and 36. Otherwise there are six levels: four interpolations in fifths, then exact 0 and
// 255.
void AlphaLevels(int a0, int a1, int levels[8]) {
  levels[0] = a0;
  levels[1] = a1;
  if (a0 > a1) {
    for (int i = 1; i <= 6; ++i) levels[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (int i = 1; i <= 4; ++i) levels[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    levels[6] = 0;
    levels[7] = 255;
  }
}

// Picks the nearest level for each alpha; returns the squared error and the 48 index bits.
long AlphaIndices(const std::uint8_t rgba[64], int a0, int a1, std::uint64_t* bits) {
  int levels[8];
  AlphaLevels(a0, a1, levels);
  long total = 0;
  std::uint64_t packed = 0;
  for (int i = 0; i < 16; ++i) {
    const int a = rgba[i * 4 + 3];
    int best = 0;
    int bestError = 1 << 30;
    for (int k = 0; k < 8; ++k) {
      const int e = (a - levels[k]) * (a - levels[k]);
      if (e < bestError) {
        bestError = e;
        best = k;
      }
    }
    total += bestError;
    // Three bits per pixel, with pixel i at bit 3i; the 16 pixels fill 48 bits.
    packed |= static_cast<std::uint64_t>(best) << (3 * i);
  }
  *bits = packed;
  return total;
}

}  // namespace

// The transparent DXT1 mode is never produced, because Normalise always leaves c0 > c1; alpha is
// ignored and decodes as 255.
void EncodeDxt1Block(const std::uint8_t rgba[64], std::uint8_t out[8]) {
  WriteColourBlock(FitColours(rgba, false), out);
}

void EncodeDxt5Block(const std::uint8_t rgba[64], std::uint8_t out[16]) {
  // lo and hi span all alphas. innerLo and innerHi cover only values strictly between 0 and 255,
  // and stay crossed (255 and 0) when there are none.
  int lo = 255, hi = 0, innerLo = 255, innerHi = 0;
  for (int i = 0; i < 16; ++i) {
    const int a = rgba[i * 4 + 3];
    lo = std::min(lo, a);
    hi = std::max(hi, a);
    if (a != 0 && a != 255) {
      innerLo = std::min(innerLo, a);
      innerHi = std::max(innerHi, a);
    }
  }
  // Six levels with exact 0 and 255 (first tried with one flat value, then between the inner
  // values), or eight interpolated levels between the extremes: whichever fits best.
  std::uint64_t bits = 0, candidateBits = 0;
  int first = lo, second = lo;
  // (lo, lo) is six-level mode with every interpolated level equal to lo, plus exact 0 and 255, so
  // a block of one alpha value fits with zero error.
  long best = AlphaIndices(rgba, lo, lo, &bits);
  if (hi > lo) {
    // Eight-level mode between the extremes. A candidate replaces the best only when strictly
    // better, so ties keep the earlier choice.
    const long error = AlphaIndices(rgba, hi, lo, &candidateBits);
    if (error < best) {
      best = error;
      bits = candidateBits;
      first = hi;
      second = lo;
    }
  }
  if (innerLo <= innerHi) {
    const long error = AlphaIndices(rgba, innerLo, innerHi, &candidateBits);
    if (error < best) {
      best = error;
      bits = candidateBits;
      first = innerLo;
      second = innerHi;
    }
  }
  // Bytes 0-1 hold the alpha endpoints and bytes 2-7 the 48 index bits, little-endian. The colour
  // half follows at byte 8, fitted with alpha weights.
  out[0] = static_cast<std::uint8_t>(first);
  out[1] = static_cast<std::uint8_t>(second);
  for (int k = 0; k < 6; ++k) out[2 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
  WriteColourBlock(FitColours(rgba, true), out + 8);
}

void DecodeDxtBlock(const std::uint8_t* block, bool dxt1, std::uint8_t rgba[64]) {
  const std::uint8_t* colour = dxt1 ? block : block + 8;
  const std::uint16_t c0 = static_cast<std::uint16_t>(colour[0] | (colour[1] << 8));
  const std::uint16_t c1 = static_cast<std::uint16_t>(colour[2] | (colour[3] << 8));
  std::array<Vec3, 4> palette = Palette(c0, c1);
  bool transparentLast = false;
  // In DXT1, c0 <= c1 selects three colours: entry 2 is the truncated average and entry 3 is black
  // with alpha 0. DXT5 colour always uses the four-colour palette.
  if (dxt1 && c0 <= c1) {
    const Vec3 a = Expand565(c0), b = Expand565(c1);
    palette[2] = Vec3{static_cast<double>((static_cast<int>(a.r) + static_cast<int>(b.r)) / 2),
                      static_cast<double>((static_cast<int>(a.g) + static_cast<int>(b.g)) / 2),
                      static_cast<double>((static_cast<int>(a.b) + static_cast<int>(b.b)) / 2)};
    palette[3] = Vec3{};
    transparentLast = true;
  }
  const std::uint32_t indices = static_cast<std::uint32_t>(colour[4]) | (static_cast<std::uint32_t>(colour[5]) << 8) |
                                (static_cast<std::uint32_t>(colour[6]) << 16) | (static_cast<std::uint32_t>(colour[7]) << 24);
  // DXT1 pixels keep alpha 255 unless they use index 3 in three-colour mode.
  int alphaLevels[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  std::uint64_t alphaBits = 0;
  if (!dxt1) {
    AlphaLevels(block[0], block[1], alphaLevels);
    for (int k = 0; k < 6; ++k) alphaBits |= static_cast<std::uint64_t>(block[2 + k]) << (8 * k);
  }
  for (int i = 0; i < 16; ++i) {
    const int index = static_cast<int>((indices >> (2 * i)) & 3);
    const Vec3& c = palette[static_cast<std::size_t>(index)];
    rgba[i * 4] = static_cast<std::uint8_t>(c.r);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>(c.g);
    rgba[i * 4 + 2] = static_cast<std::uint8_t>(c.b);
    if (dxt1) {
      rgba[i * 4 + 3] = (transparentLast && index == 3) ? 0 : 255;
    } else {
      rgba[i * 4 + 3] = static_cast<std::uint8_t>(alphaLevels[(alphaBits >> (3 * i)) & 7]);
    }
  }
}

}  // namespace kumipaz_content
