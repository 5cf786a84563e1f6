// The 2D drawing operations: rectangles, whole pictures, picture rectangles (the whole picture
// cut by a narrowed clip, so that its quads and texture coordinates stay as they are), and
// centred, scaled, rotated and mirrored pictures. Each validates, clips, and turns the picture's
// tile quads into vertices for the batch. The backends place pixel centres at half-integers, so
// rectangles and 1:1 pictures go out at whole-pixel corners; the rotated picture's centre rules
// are worked out with pixel centres on integers and shifted by half a pixel on the way out. Main thread. Depends on the draw state, the graphic records and the batch.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ViZav/Window.h"
#include "graphics/graphics_internal.h"

namespace ViZav {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool Started() { return Gfx().started && Gfx().backend != nullptr; }

// The state of a picture's quads.
BatchState PictureState(const TextureSet* set, int transparent) {
  const DrawState& ds = GetDrawState();
  const int honour = transparent && set->hasAlpha ? 1 : 0;
  int mode = ds.blendMode;
  if (mode == 0 && honour) mode = 1;
  if (mode == 3 && Gfx().caps.blendOperations) mode = 16;
  const BlendRow& row = GetBlendRow(mode);
  BatchState state{};
  state.blendMode = mode;
  state.colorKind = row.colorKind;
  state.alphaTest = row.enabled || honour ? 1 : 0;
  state.textureAlpha = honour;
  // The device multiplies by the vertex colour at no cost, and white changes nothing: always
  // modulating there lets pictures drawn at different brightnesses (a text's edge and body)
  // share one batch. The software rasteriser keeps its faster unmodulated rows.
  state.modulate = Gfx().hardwareActive ||
                           ds.bright[0] != 255 || ds.bright[1] != 255 || ds.bright[2] != 255
                       ? 1
                       : 0;
  state.linear = ds.samplingMode != 0 ? 1 : 0;
  state.scissor = ds.scissor;
  return state;
}

// Six vertices of a quad from its four corners (top-left, top-right, bottom-left,
// bottom-right), each moved by `shift` (0.5 for positions computed with pixel centres on
// integers).
void EmitQuad(const BatchState& state, const double* x, const double* y, const float* u,
              const float* v, std::uint32_t color, double shift) {
  static constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
  DrawVertex vertices[6];
  for (int i = 0; i < 6; ++i) {
    const int c = kOrder[i];
    vertices[i] = DrawVertex{static_cast<float>(x[c] + shift), static_cast<float>(y[c] + shift), u[c],
                             v[c], color};
  }
  AppendQuad(state, state.texture != nullptr ? kVertexKindTextured : kVertexKindUntextured,
             vertices);
}

// Clamps one axis of an axis-aligned quad to [low, high], moving the texture coordinate with
// it. false when nothing of it is left.
bool ClampAxis(double& a0, double& a1, float& t0, float& t1, double low, double high) {
  const double o0 = a0, o1 = a1;
  const double ft0 = t0, ft1 = t1;
  a0 = std::clamp(a0, low, high);
  a1 = std::clamp(a1, low, high);
  if (a1 <= a0) return false;
  const double scale = (ft1 - ft0) / (o1 - o0);
  t0 = static_cast<float>(ft0 + (a0 - o0) * scale);
  t1 = static_cast<float>(ft0 + (a1 - o0) * scale);
  return true;
}

// Where a graphic goes on the target: its top-left, its width, mirrored or not, and whether
// it lies wholly inside the clip (its vertices then need no clamping).
struct Placement {
  long long x;
  long long y;
  int width;
  int turn;
  bool inside;
  std::uint32_t color;
};

// Emits texel columns [a0, a1) and rows [b0, b1) of quad `q` 1:1 (mirrored when turned),
// clamped to the clip. The whole quad (0, q.width, 0, q.height) gives the quad's own corners
// and texture coordinates.
void EmitQuadPart(const BatchState& state, const Placement& at, const TileQuad& q, int a0,
                  int a1, int b0, int b1) {
  const DrawState& ds = GetDrawState();
  const Tile& tile = *q.tile;
  // A part's inner edges get texture coordinates made as the quad's own corners are.
  auto u = [&](int a) {
    if (a == 0) return q.u[0];
    if (a == q.width) return q.u[1];
    return static_cast<float>(q.sourceX + a) / static_cast<float>(tile.textureWidth);
  };
  auto v = [&](int b) {
    if (b == 0) return q.v[0];
    if (b == q.height) return q.v[2];
    return static_cast<float>(q.sourceY + b) / static_cast<float>(tile.textureHeight);
  };
  double x0, x1;
  float u0, u1;
  if (at.turn) {
    x0 = static_cast<double>(at.x) + at.width - (q.x[0] + a1);
    x1 = static_cast<double>(at.x) + at.width - (q.x[0] + a0);
    u0 = u(a1);
    u1 = u(a0);
  } else {
    x0 = static_cast<double>(at.x) + q.x[0] + a0;
    x1 = static_cast<double>(at.x) + q.x[0] + a1;
    u0 = u(a0);
    u1 = u(a1);
  }
  double y0 = static_cast<double>(at.y) + q.y[0] + b0, y1 = static_cast<double>(at.y) + q.y[0] + b1;
  float v0 = v(b0), v1 = v(b1);
  if (!at.inside) {
    const double cl = ds.clip.left, ct = ds.clip.top, cr = ds.clip.right, cb = ds.clip.bottom;
    if (!ClampAxis(x0, x1, u0, u1, cl, cr) || !ClampAxis(y0, y1, v0, v1, ct, cb)) return;
  }
  const double xs[4] = {x0, x1, x0, x1};
  const double ys[4] = {y0, y0, y1, y1};
  const float us[4] = {u0, u1, u0, u1};
  const float vs[4] = {v0, v0, v1, v1};
  // Corners on whole pixels: each texel lands on one pixel centre.
  EmitQuad(state, xs, ys, us, vs, at.color, 0.0);
}

// The texels of quad `q` that can reach the clip: [first, last) along one axis, for a quad
// whose texel 0 lands at `start` (or, mirrored, whose texel 0 ends at `start`).
void VisibleTexels(double start, int size, bool mirrored, int clipLow, int clipHigh, int* first,
                   int* last) {
  double low, high;
  if (mirrored) {
    low = start - clipHigh;
    high = start - clipLow;
  } else {
    low = clipLow - start;
    high = clipHigh - start;
  }
  *first = static_cast<int>(std::clamp(std::floor(low), 0.0, static_cast<double>(size)));
  *last = static_cast<int>(std::clamp(std::ceil(high), 0.0, static_cast<double>(size)));
}

// Draws quad `q` cell by cell from its texture set's alpha cells: clear cells are left out
// (every texel would fail the alpha test, or add nothing), opaque cells go out with `opaque`
// when given (blending of alpha 255 over anything gives the texel itself), the rest with
// `state`. Opaque parts first, then the rest: the parts never overlap, so the order does not
// show, and each state stays in one batch. Rows of cells that are alike go out as one band.
void EmitQuadByCells(const BatchState& state, const BatchState* opaque, const Placement& at,
                     const TileQuad& q, const TextureSet& set) {
  const DrawState& ds = GetDrawState();
  const int originX = q.tile->x + q.sourceX, originY = q.tile->y + q.sourceY;
  int aFirst, aLast, bFirst, bLast;
  const double startX = at.turn ? static_cast<double>(at.x) + at.width - q.x[0]
                                : static_cast<double>(at.x) + q.x[0];
  VisibleTexels(startX, q.width, at.turn != 0, ds.clip.left, ds.clip.right, &aFirst, &aLast);
  VisibleTexels(static_cast<double>(at.y) + q.y[0], q.height, false, ds.clip.top,
                ds.clip.bottom, &bFirst, &bLast);
  if (aFirst >= aLast || bFirst >= bLast) return;
  const int firstColumn = (originX + aFirst) / kAlphaCellSize;
  const int lastColumn = (originX + aLast - 1) / kAlphaCellSize;
  const int firstRow = (originY + bFirst) / kAlphaCellSize;
  const int lastRow = (originY + bLast - 1) / kAlphaCellSize;
  auto cells = [&](int row) {
    return set.alphaCells + static_cast<std::ptrdiff_t>(row) * set.alphaCellColumns;
  };
  for (int pass = opaque != nullptr ? 0 : 1; pass < 2; ++pass) {
    const BatchState& passState = pass == 0 ? *opaque : state;
    auto drawn = [&](std::uint8_t cell) {
      if (cell == kAlphaCellClear) return false;
      if (opaque == nullptr) return true;
      return pass == 0 ? cell == kAlphaCellOpaque : cell == kAlphaCellMixed;
    };
    int bandRow = firstRow;
    while (bandRow <= lastRow) {
      int endRow = bandRow + 1;
      while (endRow <= lastRow &&
             std::equal(cells(bandRow) + firstColumn, cells(bandRow) + lastColumn + 1,
                        cells(endRow) + firstColumn)) {
        ++endRow;
      }
      const int b0 = std::max(bFirst, bandRow * kAlphaCellSize - originY);
      const int b1 = std::min(bLast, endRow * kAlphaCellSize - originY);
      const std::uint8_t* row = cells(bandRow);
      int column = firstColumn;
      while (column <= lastColumn) {
        if (!drawn(row[column])) {
          ++column;
          continue;
        }
        int end = column + 1;
        while (end <= lastColumn && drawn(row[end])) ++end;
        const int a0 = std::max(aFirst, column * kAlphaCellSize - originX);
        const int a1 = std::min(aLast, end * kAlphaCellSize - originX);
        EmitQuadPart(passState, at, q, a0, a1, b0, b1);
        column = end;
      }
      bandRow = endRow;
    }
  }
}

// Draws every quad of the graphic 1:1 with its top-left at (x, y), mirrored when `turn`.
// Vertices are clamped to the clip (the picture's part outside it is cut away). On the device,
// a picture whose alpha is honoured with nearest sampling goes out by its alpha cells: what is
// clear is not drawn, and what is opaque is drawn without blending where that gives the same
// pixels.
int DrawGraphAt(GraphRecord* record, long long x, long long y, int transparent, int turn) {
  const DrawState& ds = GetDrawState();
  const TextureSet& set = *record->textureSet;
  BatchState state = PictureState(&set, transparent);
  Placement at{x, y, record->width, turn, false, PictureVertexColor()};
  at.inside = x >= ds.clip.left && y >= ds.clip.top && x + record->width <= ds.clip.right &&
              y + record->height <= ds.clip.bottom;
  const bool byCells = Gfx().hardwareActive && state.textureAlpha && !state.linear &&
                       set.alphaCells != nullptr;
  // Blend mode 1 with alpha 255 writes the texel itself; the same state without blending
  // (and so without the alpha test, which alpha 255 passes) writes the same.
  const bool opaqueUnblended = byCells && state.blendMode == 1 && state.colorKind == 0 &&
                               (at.color >> 24) == 255;
  BatchState opaque = state;
  opaque.blendMode = 0;
  opaque.colorKind = GetBlendRow(0).colorKind;
  opaque.alphaTest = 0;
  opaque.textureAlpha = 0;
  for (int i = 0; i < record->quadCount; ++i) {
    const TileQuad& q = record->quads[i];
    state.texture = q.tile->texture;
    opaque.texture = q.tile->texture;
    if (byCells) {
      EmitQuadByCells(state, opaqueUnblended ? &opaque : nullptr, at, q, set);
    } else {
      EmitQuadPart(state, at, q, 0, q.width, 0, q.height);
    }
  }
  return 0;
}

bool NearAxisAngle(double angle) {
  constexpr double kNear = 0.0698;
  if (angle < -kNear || angle > 6.353) return true;
  for (int k = 0; k <= 4; ++k) {
    if (std::fabs(angle - k * kPi / 2.0) < kNear) return true;
  }
  return false;
}

bool NearInteger(double v, double within) { return std::fabs(v - std::round(v)) < within; }

}  // namespace

int DrawRect(int x1, int y1, int x2, int y2, std::uint32_t color, int fill) {
  if (!Started()) return -1;
  const DrawState& ds = GetDrawState();
  if (ds.clipEmpty) return 0;
  WaitWhileInactive();
  const long long left = std::min(x1, x2), right = std::max(x1, x2);
  const long long top = std::min(y1, y2), bottom = std::max(y1, y2);

  int r, g, b;
  const GraphicsSystem& gs = Gfx();
  if (gs.hardwareActive) {
    r = static_cast<int>((color >> 16) & 0xFF);
    g = static_cast<int>((color >> 8) & 0xFF);
    b = static_cast<int>(color & 0xFF);
  } else {
    UnpackColorCode(&gs.screenColorData, color, &r, &g, &b, nullptr);
  }
  r = r * ds.bright[0] / 255;
  g = g * ds.bright[1] / 255;
  b = b * ds.bright[2] / 255;
  const std::uint32_t alpha = ds.blendMode != 0 ? static_cast<std::uint32_t>(ds.blendParam) : 255u;
  const std::uint32_t vertexColor = (alpha << 24) | (static_cast<std::uint32_t>(r) << 16) |
                                    (static_cast<std::uint32_t>(g) << 8) |
                                    static_cast<std::uint32_t>(b);

  int mode = ds.blendMode;
  if (mode == 3 && gs.caps.blendOperations) mode = 16;
  const BlendRow& row = GetBlendRow(mode);
  BatchState state{};
  state.blendMode = mode;
  state.colorKind = row.colorKind;
  state.alphaTest = row.enabled;
  state.scissor = ds.scissor;

  // The filled rectangle, or the frame as four strips that do not overlap.
  struct Strip {
    long long l, t, r, b;
  };
  Strip strips[4];
  int count = 0;
  if (fill) {
    strips[count++] = Strip{left, top, right, bottom};
  } else if (right > left && bottom > top) {
    strips[count++] = Strip{left, top, right, top + 1};
    if (bottom - 1 > top) strips[count++] = Strip{left, bottom - 1, right, bottom};
    if (bottom - 1 > top + 1) {
      strips[count++] = Strip{left, top + 1, left + 1, bottom - 1};
      if (right - 1 > left) strips[count++] = Strip{right - 1, top + 1, right, bottom - 1};
    }
  }
  static const float kZero[4] = {0, 0, 0, 0};
  for (int i = 0; i < count; ++i) {
    const long long l = std::max<long long>(strips[i].l, ds.clip.left);
    const long long t = std::max<long long>(strips[i].t, ds.clip.top);
    const long long rr = std::min<long long>(strips[i].r, ds.clip.right);
    const long long bb = std::min<long long>(strips[i].b, ds.clip.bottom);
    if (l >= rr || t >= bb) continue;
    // Rectangles sit on whole pixels, without any shift.
    const double xs[4] = {static_cast<double>(l), static_cast<double>(rr), static_cast<double>(l),
                          static_cast<double>(rr)};
    const double ys[4] = {static_cast<double>(t), static_cast<double>(t), static_cast<double>(bb),
                          static_cast<double>(bb)};
    EmitQuad(state, xs, ys, kZero, kZero, vertexColor, 0.0);
  }
  return 0;
}

int DrawImage(int x, int y, Handle graphic, int transparent) {
  if (!Started()) return -1;
  WaitWhileInactive();
  GraphRecord* record = GetReadyGraph(graphic);
  if (record == nullptr) return -1;
  if (GetDrawState().clipEmpty) return 0;
  return DrawGraphAt(record, x, y, transparent, 0);
}

int DrawImageRect(int x, int y, int sx, int sy, int width, int height, Handle graphic,
                  int transparent, int turn) {
  if (!Started()) return -1;
  if (width < 1 || height < 1) return -1;
  WaitWhileInactive();
  GraphRecord* record = GetReadyGraph(graphic);
  if (record == nullptr) return -1;
  DrawState& ds = GetDrawState();
  if (ds.clipEmpty) return 0;
  // The clip narrowed to the rectangle cuts it out of the whole picture.
  const ImageRect savedClip = ds.clip;
  float savedClipF[4];
  std::copy(ds.clipF, ds.clipF + 4, savedClipF);
  const long long left = std::max<long long>(x, savedClip.left);
  const long long top = std::max<long long>(y, savedClip.top);
  const long long right = std::min<long long>(static_cast<long long>(x) + width, savedClip.right);
  const long long bottom =
      std::min<long long>(static_cast<long long>(y) + height, savedClip.bottom);
  int result = 0;
  if (left < right && top < bottom) {
    ds.clip = ImageRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                        static_cast<int>(bottom)};
    if (turn) {
      result = DrawGraphAt(record, static_cast<long long>(x) + sx + width - record->width,
                           static_cast<long long>(y) - sy, transparent, 1);
    } else {
      result = DrawGraphAt(record, static_cast<long long>(x) - sx, static_cast<long long>(y) - sy,
                           transparent, 0);
    }
  }
  ds.clip = savedClip;
  std::copy(savedClipF, savedClipF + 4, ds.clipF);
  return result;
}

int DrawImageRotated(int x, int y, double scale, double angle, Handle graphic, int transparent,
                     int turn) {
  if (!Started()) return -1;
  WaitWhileInactive();
  GraphRecord* record = GetReadyGraph(graphic);
  if (record == nullptr) return -1;
  if (scale == 0.0 || !std::isfinite(scale) || !std::isfinite(angle)) return -1;
  if (GetDrawState().clipEmpty) return 0;

  const float cosA = angle == 0.0 ? 1.0f : static_cast<float>(std::cos(angle));
  const float sinA = angle == 0.0 ? 0.0f : static_cast<float>(std::sin(angle));
  const int w = record->width, h = record->height;
  // Centre (J, K) and position, with pixel centres on integers.
  double J, K, cx, cy;
  if (scale != 1.0) {
    J = w / 2.0;
    K = h / 2.0;
    cx = x - 0.5;
    cy = y - 0.5;
  } else if (w % 2 == 0 && h % 2 == 0) {
    J = w / 2;
    K = h / 2;
    cx = x - 0.5;
    cy = y - 0.5;
  } else if (w % 2 != 0 && h % 2 != 0) {
    J = w / 2.0;
    K = h / 2.0;
    cx = x;
    cy = y;
  } else {
    cx = x;
    cy = y;
    J = w % 2 != 0 ? w / 2 : w / 2 - 0.5;
    K = h % 2 != 0 ? h / 2 : h / 2 - 0.5;
  }
  const double scaleX = turn ? -scale : scale, scaleY = scale;
  const bool snap = scale == 1.0 && angle != 0.0 && (w % 2 != 0 || h % 2 != 0) &&
                    NearAxisAngle(angle);

  BatchState state = PictureState(record->textureSet, transparent);
  const std::uint32_t color = PictureVertexColor();
  for (int i = 0; i < record->quadCount; ++i) {
    const TileQuad& q = record->quads[i];
    double xs[4], ys[4];
    for (int c = 0; c < 4; ++c) {
      const double dx = (q.x[c] - J) * scaleX, dy = (q.y[c] - K) * scaleY;
      xs[c] = cx + dx * cosA - dy * sinA;
      ys[c] = cy + dy * cosA + dx * sinA;
    }
    if (snap) {
      // A turn of a few degrees puts an odd side's corners on pixel centres; half a pixel
      // aside keeps the picture from losing or doubling a column or row.
      if (w % 2 != 0 && NearInteger(xs[0], 0.001) &&
          (std::fabs(xs[0] - xs[1]) < 0.01 || std::fabs(xs[0] - xs[2]) < 0.01)) {
        for (double& v : xs) v -= 0.5;
      }
      if (h % 2 != 0 && NearInteger(ys[0], 0.001) &&
          (std::fabs(ys[0] - ys[1]) < 0.01 || std::fabs(ys[0] - ys[2]) < 0.01)) {
        for (double& v : ys) v -= 0.5;
      }
    }
    state.texture = q.tile->texture;
    EmitQuad(state, xs, ys, q.u, q.v, color, 0.5);
  }
  return 0;
}

int DrawImageRectRotated(int x, int y, int sx, int sy, int width, int height, double scale,
                         double angle, Handle graphic, int transparent, int turn) {
  if (!Started()) return -1;
  if (width < 1 || height < 1) return -1;
  WaitWhileInactive();
  const Handle part = CreateSubGraph(graphic, sx, sy, width, height);
  if (part < 0) return -1;
  const int result = DrawImageRotated(x, y, scale, angle, part, transparent, turn);
  DeleteHandle(part);
  return result;
}

}  // namespace ViZav
