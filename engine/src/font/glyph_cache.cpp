// The glyph cache of a font: lookup through the code index (UTF-16 units) or the high-code
// list (codes above 0xFFFF, oldest first), strictly round-robin reuse of cells, and rasterising
// a glyph into its cell: metrics from the glyph's black box and advance, coverage, edge, final
// levels, and the upload of the cell's body and edge into the cache graphic (clearing a texture
// cache's cell, which starts undefined, when its first glyph arrives). Runs on the thread
// that draws or measures text. Depends on the rasteriser seam, the graphics layer's cell upload,
// the log and the engine's fatal stop.
#include <algorithm>
#include <cstring>

#include "ViZav/Engine.h"
#include "ViZav/Log.h"
#include "font/font_internal.h"
#include "graphics/graphics_internal.h"
#include "platform/font_rasterizer.h"

namespace ViZav {

namespace {

constexpr std::uint32_t kClearPixel = 0x00FFFFFFu;  // white, alpha 0

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Removes the cell's code from the index or the high-code list and marks the cell unused.
void ForgetCell(FontRecord* f, int cell) {
  GlyphEntry& e = f->entries[cell];
  if (!e.used) return;
  e.used = 0;
  if (e.indexLink >= 0) {
    if (f->codeIndex[e.indexLink] == cell + 1) f->codeIndex[e.indexLink] = 0;
    return;
  }
  for (int i = 0; i < f->highCount; ++i) {
    if (f->highCodes[i].cell == cell) {
      std::memmove(&f->highCodes[i], &f->highCodes[i + 1],
                   sizeof(HighCodeEntry) * static_cast<std::size_t>(f->highCount - i - 1));
      f->highCount -= 1;
      return;
    }
  }
}

// Writes `width` x `height` levels of `plane` as alphas into the cell's pixels, clearing the
// rest of the `clearWidth` x `clearHeight` area, and uploads that area at (x, y) of the cache.
int UploadPlane(FontRecord* f, const std::uint8_t* plane, int width, int height, int clearWidth,
                int clearHeight, int x, int y) {
  if (clearWidth < 1 || clearHeight < 1) return 0;
  const int pitch = f->cellSize;
  for (int row = 0; row < clearHeight; ++row) {
    std::uint32_t* out = f->cellPixels + static_cast<std::ptrdiff_t>(row) * pitch;
    int inked = 0;
    if (row < height) {
      LevelsToPixels(plane + static_cast<std::ptrdiff_t>(row) * pitch, width, f->levels, out);
      inked = width;
    }
    std::fill(out + inked, out + clearWidth, kClearPixel);
  }
  return WriteGraphPixels(f->cacheGraph, x, y, clearWidth, clearHeight, f->cellPixels, pitch * 4);
}

// Clears the whole cell of a texture cache before its first glyph, in the body half and the edge
// half, with the border row and column of the cells after it (always clear): filtered sampling
// at a glyph's edge reads them. The cache texture is made without filling it on the CPU and
// uploading it whole (megabytes, most of a font's creation time, of which few cells are used).
int PrepareCell(FontRecord* f, GlyphEntry* e) {
  if (e->prepared || !f->usesTexture) return 0;
  const int side = f->cellSize + 1;
  std::fill(f->cellPixels, f->cellPixels + static_cast<std::ptrdiff_t>(side) * side, kClearPixel);
  const int x = e->column * f->cellSize;
  const int y = e->row * f->cellSize;
  if (WriteGraphPixels(f->cacheGraph, x, y, side, side, f->cellPixels, side * 4) != 0) return -1;
  if ((f->fontType & 1) != 0 &&
      WriteGraphPixels(f->cacheGraph, f->edgeOffsetX + x, y, side, side, f->cellPixels,
                       side * 4) != 0) {
    return -1;
  }
  e->prepared = 1;
  return 0;
}

// An entry that only advances the pen.
void SetAdvanceOnly(FontRecord* f, GlyphEntry* e, int platformAdvance) {
  const int t = f->supersample;
  e->drawX = e->drawY = 0;
  e->width = e->height = 0;
  int advance = (platformAdvance + t / 4) / t;
  if (f->fontType & 1) advance += 2 * f->edgeSize;
  e->advance = static_cast<std::int16_t>(std::clamp(advance, -32768, 32767));
}

// Renders `code` into the entry's cell. 0 or -1.
int RasterizeIntoCell(FontRecord* f, GlyphEntry* e, std::uint32_t code) {
  GlyphBitmap g{};
  const int result = PlatformRenderGlyph(f->face, code, 0, f->glyphFormat, &g);
  if (result == kGlyphBufferFailed) {
    FatalError(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
  }
  if (result != 0) {
    LogAdd(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  if (IsSpaceCode(code) || g.width == 0 || g.height == 0) {
    SetAdvanceOnly(f, e, g.advance);
    return 0;
  }

  const int t = f->supersample;
  const int edge = (f->fontType & 1) ? f->edgeSize : 0;
  const int margin = edge > 0 ? edge : 0;
  const int above = f->ascent - g.originY;
  const int bandOffset = above - FloorDiv(above, t) * t;
  const int glyphWidth = (g.width + t - 1) / t;
  const int glyphHeight = (g.height + bandOffset + t - 1) / t;
  int advance = (g.advance + t / 4) / t + 2 * margin;
  e->drawX = static_cast<std::int16_t>(std::clamp((g.originX + t / 4) / t, -32768, 32767));
  e->drawY = static_cast<std::int16_t>(std::clamp(FloorDiv(above, t), -32768, 32767));
  e->advance = static_cast<std::int16_t>(std::clamp(advance, -32768, 32767));

  // The image never leaves its cell (the texture cache's cells keep a clear border).
  const int room = f->cellSize - f->cellBorder;
  const int width = std::min(glyphWidth + 2 * margin, room);
  const int height = std::min(glyphHeight + 2 * margin, room);
  e->width = static_cast<std::uint16_t>(width);
  e->height = static_cast<std::uint16_t>(height);

  const int pitch = f->cellSize;
  for (int row = 0; row < height; ++row) {
    std::memset(f->bodyPlane + static_cast<std::ptrdiff_t>(row) * pitch, 0,
                static_cast<std::size_t>(width));
  }
  const int bodyWidth = std::min(glyphWidth, width - margin);
  const int bodyHeight = std::min(glyphHeight, height - margin);
  std::uint8_t* body = f->bodyPlane + static_cast<std::ptrdiff_t>(margin) * pitch + margin;
  if (bodyWidth > 0 && bodyHeight > 0) {
    if (t > 1) {
      // 4 x 4 blocks count 0-16 (x 4 for 64 levels); 8 x 8 blocks 0-64 (/ 4 for 16 levels).
      const int multiply = t == 4 && f->levels == 64 ? 4 : 1;
      const int divide = t == 8 && f->levels == 16 ? 4 : 1;
      CountCoverage(g.bits, g.pitch, g.width, g.height, t, bandOffset, multiply, divide, body,
                    pitch, bodyWidth, bodyHeight);
    } else if (f->glyphFormat == kGlyphMono) {
      ExpandMonoBitmap(g.bits, g.pitch, body, pitch, bodyWidth, bodyHeight);
    } else {
      for (int row = 0; row < bodyHeight; ++row) {
        std::memcpy(body + static_cast<std::ptrdiff_t>(row) * pitch,
                    g.bits + static_cast<std::ptrdiff_t>(row) * g.pitch,
                    static_cast<std::size_t>(bodyWidth));
      }
    }
  }

  if (PrepareCell(f, e) != 0) return -1;
  const int cellX = e->column * f->cellSize + f->cellBorder;
  const int cellY = e->row * f->cellSize + f->cellBorder;
  const int clearWidth = std::max<int>(width, e->inkWidth);
  const int clearHeight = std::max<int>(height, e->inkHeight);
  if (UploadPlane(f, f->bodyPlane, width, height, clearWidth, clearHeight, cellX, cellY) != 0) {
    return -1;
  }
  if (edge > 0) {
    // No edge under fully covered body pixels.
    GrowEdge(f->bodyPlane, f->edgePlane, pitch, width, height, edge, f->levels, f->edgeScratch, 1);
    if (UploadPlane(f, f->edgePlane, width, height, clearWidth, clearHeight, f->edgeOffsetX + cellX,
                    cellY) != 0) {
      // The edge half may still hold the previous glyph: clear all of it next time.
      e->inkWidth = static_cast<std::uint16_t>(clearWidth);
      e->inkHeight = static_cast<std::uint16_t>(clearHeight);
      return -1;
    }
  }
  e->inkWidth = static_cast<std::uint16_t>(width);
  e->inkHeight = static_cast<std::uint16_t>(height);
  return 0;
}

}  // namespace

int IsSpaceCode(std::uint32_t code) { return code == 0x20 || code == 0x3000 ? 1 : 0; }

void ResetGlyphCache(FontRecord* f) {
  if (f->codeIndex != nullptr) std::memset(f->codeIndex, 0, sizeof(std::uint16_t) * 0x10000);
  f->highCount = 0;
  const int perColumn = f->cellsPerColumn > 0 ? f->cellsPerColumn : 1;
  for (int i = 0; f->entries != nullptr && i < f->capacity; ++i) {
    GlyphEntry& e = f->entries[i];
    const std::uint16_t inkWidth = e.inkWidth, inkHeight = e.inkHeight;
    const std::uint8_t prepared = e.prepared;
    e = GlyphEntry{};
    e.indexLink = -1;
    e.column = static_cast<std::uint16_t>(i / perColumn);
    e.row = static_cast<std::uint16_t>(i % perColumn);
    // What the cell shows stays until the next glyph placed there clears it.
    e.inkWidth = inkWidth;
    e.inkHeight = inkHeight;
    e.prepared = prepared;
  }
  f->nextSlot = 0;
}

GlyphEntry* LookupCachedGlyph(FontRecord* f, std::uint32_t code) {
  if (code <= 0xFFFF) {
    const int slot = f->codeIndex[code];
    return slot != 0 ? &f->entries[slot - 1] : nullptr;
  }
  for (int i = 0; i < f->highCount; ++i) {
    if (f->highCodes[i].code == code) return &f->entries[f->highCodes[i].cell];
  }
  return nullptr;
}

GlyphEntry* FindGlyph(FontRecord* f, std::uint32_t code, int logFailure) {
  if (GlyphEntry* cached = LookupCachedGlyph(f, code)) return cached;
  if (f->capacity < 1 || f->face == nullptr) return nullptr;
  const int cell = f->nextSlot;
  f->nextSlot = cell + 1 >= f->capacity ? 0 : cell + 1;
  ForgetCell(f, cell);
  GlyphEntry* e = &f->entries[cell];
  if (RasterizeIntoCell(f, e, code) != 0) {
    if (logFailure) LogAdd(u"テキストキャッシュの追加に失敗しました\n");
    return nullptr;
  }
  e->code = code;
  if (code <= 0xFFFF) {
    f->codeIndex[code] = static_cast<std::uint16_t>(cell + 1);
    e->indexLink = static_cast<std::int32_t>(code);
  } else {
    if (f->highCount >= kFontHighCodeCapacity) ForgetCell(f, f->highCodes[0].cell);
    f->highCodes[f->highCount++] = HighCodeEntry{code, cell};
    e->indexLink = -1;
  }
  e->used = 1;
  return e;
}

}  // namespace ViZav
