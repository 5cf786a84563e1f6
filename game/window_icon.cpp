// The window icon, drawn in code: two round blocks stacked as a falling pair, each filled with
// an animal colour, ringed with the game's ink colour and given two eyes. Every pixel is
// sampled 4 x 4 times, so the edges are smooth at the icon's small size. The geometry is in
// units of a 48-unit design grid; larger and smaller icons sample it at scaled points.
#include "window_icon.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace {

struct Rgb {
  float r, g, b;
};
constexpr Rgb kInk{0x2b, 0x22, 0x33};
constexpr Rgb kPig{0xf9, 0xa3, 0xb5};
constexpr Rgb kChick{0xff, 0xe0, 0x4a};

struct Block {
  float cx, cy;
  Rgb fill;
};
constexpr Block kBlocks[2] = {{24.0f, 13.0f, kPig}, {24.0f, 35.0f, kChick}};
constexpr float kRadius = 11.5f;
constexpr float kOutline = 2.0f;
constexpr float kEyeRadius = 1.8f;
constexpr float kEyeApart = 4.5f;
constexpr float kEyeAbove = 1.5f;

// The colour and coverage at one sample point; coverage 0 where no block is.
bool Sample(float x, float y, Rgb* colour) {
  for (const Block& b : kBlocks) {
    const float d = std::hypot(x - b.cx, y - b.cy);
    if (d > kRadius) continue;
    if (d > kRadius - kOutline) {
      *colour = kInk;
      return true;
    }
    const float eyeY = b.cy - kEyeAbove;
    for (const float eyeX : {b.cx - kEyeApart, b.cx + kEyeApart}) {
      if (std::hypot(x - eyeX, y - eyeY) <= kEyeRadius) {
        *colour = kInk;
        return true;
      }
    }
    *colour = b.fill;
    return true;
  }
  return false;
}

}  // namespace

void DrawWindowIcon(std::uint32_t* pixels) { DrawKumipazIcon(kWindowIconSide, pixels); }

void DrawKumipazIcon(int side, std::uint32_t* pixels) {
  constexpr int kSamples = 4;
  // Pixel units to design units; exactly 1 at the design size, so those pixels never change.
  const float unit = static_cast<float>(kIconDesignSide) / static_cast<float>(side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      float r = 0, g = 0, b = 0;
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Rgb c{};
          const float px = (x + (sx + 0.5f) / kSamples) * unit;
          const float py = (y + (sy + 0.5f) / kSamples) * unit;
          if (!Sample(px, py, &c)) continue;
          r += c.r;
          g += c.g;
          b += c.b;
          ++covered;
        }
      }
      std::uint32_t argb = 0;
      if (covered > 0) {
        // Colours are averaged over the covered samples; coverage becomes alpha.
        const auto channel = [covered](float sum) {
          return static_cast<std::uint32_t>(std::lround(sum / covered));
        };
        constexpr int kPerPixel = kSamples * kSamples;
        const std::uint32_t alpha = (255u * covered + kPerPixel / 2) / kPerPixel;
        argb = alpha << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
      }
      pixels[static_cast<std::size_t>(y) * side + x] = argb;
    }
  }
}
