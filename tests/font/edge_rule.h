// The edge rule of a glyph cell as written, pixel by pixel, for tests to hold the word-at-a-time
// code against: every body pixel, in row order, spreads over the shape of the edge size centred
// on it, combining with what is there like independent opacities; with `clear`, afterwards no
// edge remains under a fully covered body pixel. Depends on font_internal.h (the shapes).
#pragma once

#include <cstdint>
#include <vector>

#include "font/font_internal.h"

namespace font_test {

// `body`: `width` x `height` levels in rows of `pitch` bytes. Returns width x height levels.
inline std::vector<std::uint8_t> EdgeByRule(const std::uint8_t* body, int pitch, int width,
                                            int height, int edgeSize, int levels, bool clear) {
  const int L = levels;
  std::vector<std::uint8_t> edge(static_cast<std::size_t>(width) * height, 0);
  const auto bodyAt = [&](int x, int y) { return body[static_cast<std::size_t>(y) * pitch + x]; };
  const int reach = edgeSize < 1 ? 0 : edgeSize;
  for (int by = 0; by < height; ++by) {
    for (int bx = 0; bx < width; ++bx) {
      const int n = bodyAt(bx, by);
      if (n == 0) continue;
      for (int dy = -reach; dy <= reach; ++dy) {
        const int hw = ViZav::EdgeShapeHalfWidth(edgeSize, dy);
        for (int dx = -hw; dx <= hw; ++dx) {
          const int x = bx + dx, y = by + dy;
          if (x < 0 || y < 0 || x >= width || y >= height) continue;
          std::uint8_t& e = edge[static_cast<std::size_t>(y) * width + x];
          e = L == 1 ? 1 : static_cast<std::uint8_t>((L * L - (L - e) * (L - n)) / L);
        }
      }
    }
  }
  if (clear) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (bodyAt(x, y) >= L) edge[static_cast<std::size_t>(y) * width + x] = 0;
      }
    }
  }
  return edge;
}

}  // namespace font_test
