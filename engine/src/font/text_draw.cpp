// Drawing and measuring UTF-16 text with a font: characters are decoded one code point at a
// time and looked up in the glyph cache, the text's uncached characters rasterised ahead in one
// pass. Drawing goes in pieces of at most as many characters as the cache has cells; each piece
// draws its glyphs as rectangles of the cache graphic through DrawImageRect, first the edges in
// the edge colour, then the bodies in the text colour, by setting the draw brightness to each
// colour. Also formatted text, the width of the last line, the measuring form with size and
// line count, and counting characters. Main thread. Depends on the font records and glyph
// cache, the public drawing operations, the draw state, the formatter and the log.
#include <algorithm>
#include <cstdarg>
#include <cstdint>

#include "ViZav/Format.h"
#include "ViZav/Graphics.h"
#include "ViZav/Log.h"
#include "ViZav/Window.h"
#include "font/font_internal.h"
#include "graphics/graphics_internal.h"

namespace ViZav {

namespace {

constexpr int kFormatUnits = 2048;
constexpr double kQuarterTurn = 1.57079632679489661923;

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point at text[i] (a surrogate pair inside [i, end) gives one code); advances i.
// A lone surrogate is a code of its own.
std::uint32_t NextCode(const char16_t* text, int& i, int end) {
  std::uint32_t code = text[i++];
  if (IsHighSurrogate(code) && i < end && IsLowSurrogate(text[i])) {
    code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i]) - 0xDC00);
    ++i;
  }
  return code;
}

// UTF-16 units before the terminator, at most `limit`.
int UnitCount(const char16_t* text, long long limit) {
  int n = 0;
  while (n < limit && n < 0x7FFFFFFF && text[n] != 0) ++n;
  return n;
}

// Rasterises, in order of first appearance, the characters not cached yet: at most as many
// placements as the cache has cells, so none of them evicts another.
void PreCache(FontRecord* f, const char16_t* text, int begin, int end) {
  int placed = 0;
  for (int i = begin; i < end && placed < f->capacity;) {
    const std::uint32_t code = NextCode(text, i, end);
    if (code == '\n' || LookupCachedGlyph(f, code) != nullptr) continue;
    FindGlyph(f, code, 1);
    ++placed;
  }
}

struct TextExtent {
  double lastX;   // pen x after the last character
  double widest;  // widest pen x reached
  double y;       // pen y of the last line
  int lines;
};

TextExtent Measure(FontRecord* f, const char16_t* text, int units) {
  PreCache(f, text, 0, units);
  TextExtent extent{0.0, 0.0, 0.0, 1};
  double x = 0.0;
  for (int i = 0; i < units;) {
    const std::uint32_t code = NextCode(text, i, units);
    if (code == '\n') {
      x = 0.0;
      extent.y += f->height;
      extent.lines += 1;
      continue;
    }
    if (const GlyphEntry* e = FindGlyph(f, code, 1)) x += e->advance;
    extent.widest = std::max(extent.widest, x);
  }
  extent.lastX = x;
  return extent;
}

int ToInt(double value) { return static_cast<int>(std::clamp(value, -2147483648.0, 2147483647.0)); }

// The red, green and blue of a colour code of the current screen.
void ColorChannels(std::uint32_t color, int rgb[3]) {
  const GraphicsSystem& g = Gfx();
  if (g.hardwareActive) {
    rgb[0] = static_cast<int>((color >> 16) & 0xFF);
    rgb[1] = static_cast<int>((color >> 8) & 0xFF);
    rgb[2] = static_cast<int>(color & 0xFF);
  } else {
    UnpackColorCode(&g.screenColorData, color, &rgb[0], &rgb[1], &rgb[2], nullptr);
  }
}

// Draws one glyph's cell rectangle (edge half when `edgeHalf`) with its top-left at (left,
// top), or turned a quarter clockwise around its centre (cx, cy) for vertical text.
void DrawCell(const FontRecord* f, const GlyphEntry* e, bool edgeHalf, long long left,
              long long top, bool vertical, long long cx, long long cy) {
  const int sx = e->column * f->cellSize + f->cellBorder + (edgeHalf ? f->edgeOffsetX : 0);
  const int sy = e->row * f->cellSize + f->cellBorder;
  if (vertical) {
    if (cx < -0x40000000ll || cx > 0x40000000ll || cy < -0x40000000ll || cy > 0x40000000ll) return;
    DrawImageRectRotated(static_cast<int>(cx), static_cast<int>(cy), sx, sy, e->width, e->height,
                         1.0, kQuarterTurn, f->cacheGraph, 1, 0);
    return;
  }
  // A glyph that far away is off every target.
  if (left < -0x40000000ll || left > 0x40000000ll || top < -0x40000000ll || top > 0x40000000ll) {
    return;
  }
  DrawImageRect(static_cast<int>(left), static_cast<int>(top), sx, sy, e->width, e->height,
                f->cacheGraph, 1, 0);
}

struct Pen {
  double x;
  double y;
};

// Draws the edge halves or the body halves of the glyphs of text units [begin, end) with the
// current brightness, the pen starting at `pen`. The pen after them.
Pen DrawPass(FontRecord* f, const char16_t* text, int begin, int end, Pen pen, int x, int y,
             long long shift, bool vertical, bool edgeHalf) {
  for (int i = begin; i < end;) {
    const std::uint32_t code = NextCode(text, i, end);
    if (code == '\n') {
      pen.x = 0.0;
      pen.y += f->height;
      continue;
    }
    const GlyphEntry* e = FindGlyph(f, code, 1);
    if (e == nullptr) continue;
    if (!IsSpaceCode(code) && (e->width != 0 || e->height != 0)) {
      const long long gx = static_cast<long long>(pen.x) + e->drawX;
      const long long gy = static_cast<long long>(pen.y) + e->drawY - shift;
      // Vertical text: the line runs downwards from (x, y) and lines step to the left; each
      // glyph turns a quarter clockwise around its centre.
      const long long cx = static_cast<long long>(x) + f->height - gy - e->height / 2;
      const long long cy = static_cast<long long>(y) + gx + e->width / 2;
      DrawCell(f, e, edgeHalf, x + gx, y + gy, vertical, cx, cy);
    }
    pen.x += e->advance;
  }
  return pen;
}

}  // namespace

int DrawTextToHandle(int x, int y, const char16_t* text, std::uint32_t color, Handle font,
                     std::uint32_t edgeColor, int vertical) {
  if (text == nullptr || text[0] == 0) return 0;
  if (!Gfx().started) return -1;
  if (GetDrawState().clipEmpty) return 0;
  int loading = 0;
  FontRecord* f = GetReadyFont(font, &loading);
  if (f == nullptr) {
    // A font still being created is valid, only not ready yet.
    if (!loading) LogAdd(u"フォントハンドル値が異常です\n");
    return -1;
  }
  WaitWhileInactive();

  // Colours, tinted by the brightness unless it is white.
  int body[3], edge[3], bright[3];
  ColorChannels(color, body);
  ColorChannels(edgeColor, edge);
  GetDrawBright(&bright[0], &bright[1], &bright[2]);
  if (bright[0] != 255 || bright[1] != 255 || bright[2] != 255) {
    for (int c = 0; c < 3; ++c) {
      body[c] = body[c] * bright[c] / 255;
      edge[c] = edge[c] * bright[c] / 255;
    }
  }

  // The height added for leading is split above and below the glyphs.
  const long long shift = f->topOffset / 2;
  const int units = UnitCount(text, 0x7FFFFFFF);

  // The text goes in pieces of at most as many characters as the cache has cells, each cached
  // ahead in one pass, so that nothing of a piece is evicted while it is drawn. Of each piece
  // the edges come first, in the edge colour, then the bodies in the text colour: two batches,
  // where alternating the colours per glyph would break the batch twice per glyph. Each pass
  // looks every glyph up again, so a glyph that could not be kept comes back.
  Pen pen{0.0, 0.0};
  for (int begin = 0; begin < units;) {
    int end = begin;
    for (int chars = 0; end < units && chars < f->capacity; ++chars) NextCode(text, end, units);
    PreCache(f, text, begin, end);
    if (f->fontType & 1) {
      SetDrawBright(edge[0], edge[1], edge[2]);
      DrawPass(f, text, begin, end, pen, x, y, shift, vertical != 0, true);
    }
    SetDrawBright(body[0], body[1], body[2]);
    pen = DrawPass(f, text, begin, end, pen, x, y, shift, vertical != 0, false);
    begin = end;
  }
  SetDrawBright(bright[0], bright[1], bright[2]);
  return 0;
}

int DrawFormatTextToHandle(int x, int y, std::uint32_t color, Handle font, const char16_t* format,
                           ...) {
  if (format == nullptr) return 0;
  char16_t buffer[kFormatUnits];
  buffer[0] = 0;
  std::va_list arguments;
  va_start(arguments, format);
  FormatTextWideV(buffer, kFormatUnits, format, arguments);
  va_end(arguments);
  buffer[kFormatUnits - 1] = 0;
  return DrawTextToHandle(x, y, buffer, color, font, 0, 0);
}

int GetTextWidthToHandle(const char16_t* text, int length, Handle font, int vertical) {
  (void)vertical;  // the advance runs along the line either way
  FontRecord* f = GetReadyFont(font);
  if (f == nullptr) return -1;
  if (text == nullptr) return 0;
  const TextExtent extent = Measure(f, text, UnitCount(text, length));
  return ToInt(extent.lastX);
}

int GetFormatTextWidthToHandle(Handle font, const char16_t* format, ...) {
  if (format == nullptr) return GetTextWidthToHandle(u"", 0, font, 0);
  char16_t buffer[kFormatUnits];
  buffer[0] = 0;
  std::va_list arguments;
  va_start(arguments, format);
  FormatTextWideV(buffer, kFormatUnits, format, arguments);
  va_end(arguments);
  buffer[kFormatUnits - 1] = 0;
  return GetTextWidthToHandle(buffer, UnitCount(buffer, kFormatUnits), font, 0);
}

int GetTextSizeToHandle(const char16_t* text, int length, Handle font, int* width, int* height,
                        int* lineCount, int vertical) {
  (void)vertical;
  FontRecord* f = GetReadyFont(font);
  if (f == nullptr) return -1;
  TextExtent extent{0.0, 0.0, 0.0, 1};
  if (text != nullptr) extent = Measure(f, text, UnitCount(text, length));
  if (width != nullptr) *width = ToInt(extent.widest);
  if (height != nullptr) *height = ToInt(extent.y + f->height);
  if (lineCount != nullptr) *lineCount = extent.lines;
  return 0;
}

int CountChars(const char16_t* text) {
  if (text == nullptr) return 0;
  int count = 0;
  for (int i = 0; text[i] != 0;) {
    NextCode(text, i, i + 2);
    ++count;
  }
  return count;
}

}  // namespace ViZav
