// Engine-internal side of the font layer: the "Font" handle record with its glyph cache (cells,
// the code index for UTF-16 units, the list for codes above 0xFFFF), the glyph lookup that
// rasterises on a miss, the layer's start and stop, and the pure pixel functions that turn a
// rendered glyph into cache cells (coverage counting, edge shapes and their combination, final
// levels). Depends on the handle manager and ViZav/Font.h; never on the rasteriser's library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/Font.h"
#include "core/handle_manager.h"

namespace ViZav {

struct FontFace;

inline constexpr int kFontHandleMaximum = 40;
inline constexpr int kFontFaceNameUnits = 256;
inline constexpr int kFontDefaultSize = 16;
inline constexpr int kFontDefaultThickness = 6;
inline constexpr int kFontDefaultEdgeSize = 1;
// Sizes above this are refused: their caches would not fit any texture.
inline constexpr int kFontMaximumSize = 256;
inline constexpr int kFontMaximumCells = 2024;
inline constexpr int kFontHighCodeCapacity = 1024;
// The texture cache never grows beyond this side, whatever the device allows.
inline constexpr int kFontCacheSideLimit = 4096;

// One cache cell and the glyph it holds.
struct GlyphEntry {
  std::uint32_t code;  // UTF-32
  int used;
  std::int16_t drawX;  // offset of the cell image from the pen
  std::int16_t drawY;
  std::int16_t advance;
  std::uint16_t width;  // size of the image in the cell (edge included)
  std::uint16_t height;
  std::uint16_t column;
  std::uint16_t row;
  std::int32_t indexLink;  // the code index slot pointing here, -1 for the high-code list
  // The part of the cell written so far (from the cell's image origin), cleared on reuse.
  std::uint16_t inkWidth;
  std::uint16_t inkHeight;
  // 1 once the whole cell of a texture cache has been cleared (its first glyph does that: the
  // cache texture is made without clearing it).
  std::uint8_t prepared;
};

struct HighCodeEntry {
  std::uint32_t code;
  int cell;
};

// The record of a "Font" handle. Filled by its creation (on a loader thread with asynchronous
// loading, while the handle's loading count keeps every other user away); afterwards used by
// the thread that draws and measures text (the main thread).
struct FontRecord {
  HandleEntry header;
  char16_t faceName[kFontFaceNameUnits + 1];  // empty: the default face
  int size;
  int thickness;
  int italic;
  int charSetIndex;
  int codePage;
  int fontType;  // after the defaults and the edge-bit rule
  int edgeSize;
  int requestedType;  // as given, for re-creation
  int supersample;    // t: 1, 4 or 8
  int glyphFormat;    // the rasteriser format (kGlyphMono, kGlyphGrey17, kGlyphGrey65)
  int levels;         // coverage levels of body and edge: 1 (1-bit), 16 or 64
  int bitmapFont;     // 1 when the face has no outlines
  int ascent;         // the face's ascent in rasterised (supersampled) pixels
  // Metrics in output pixels.
  int topOffset;
  int cellSize;
  int height;
  // Cache.
  int usesTexture;  // 1: texture cache (one-pixel cell border), 0: memory cache
  int cacheDepth;   // 16 or 32
  int cacheWidth;   // texture width and height (the body half for edge fonts)
  int cacheHeight;
  int cellsPerColumn;
  int capacity;
  int nextSlot;
  int cellBorder;            // 1 for texture caches, else 0
  GlyphEntry* entries;       // capacity cells
  std::uint16_t* codeIndex;  // 65536 slots: 0 absent, else cell + 1
  HighCodeEntry* highCodes;  // oldest first
  int highCount;
  Handle cacheGraph;  // bodies in the left half, edges in the right half
  int edgeOffsetX;    // x of the edge half inside the cache graphic
  // Work planes of one cell: body and edge levels, the cell's pixels for uploading, and the bit
  // rows the edge is grown with.
  std::uint8_t* bodyPlane;
  std::uint8_t* edgePlane;
  std::uint32_t* cellPixels;
  std::uint64_t* edgeScratch;
  FontFace* face;
};

// --- Layer start and stop (font_handles.cpp).
// Starts reading the installed fonts' configuration in the background, early in start-up, so
// that the first font made finds it ready. Any thread.
void PrepareFontLayer();
// Waits until that reading has ended. Any thread.
void FinishFontLayerPreparation();
// Waits for it as well and, unless the layer runs, releases what it read (a start-up that
// failed before the fonts started). Main thread.
void EndFontLayerPreparation();
// Registers the "Font" handle type and the restore callback. 0 or -1. Main thread.
int StartFontLayer();
// Deletes every font and unregisters the type. 0. Main thread.
int StopFontLayer();

// The record of a font ready for use (valid, created, not loading), resolving -2 to the default
// font (created here on first use); nullptr otherwise. `loading`, when given, receives 1 for a
// font whose creation is still running. Main thread.
FontRecord* GetReadyFont(Handle font, int* loading = nullptr);

// --- The glyph cache (glyph_cache.cpp). Thread that draws.
// Empties the cache: code index, entries, high-code list; numbers the cells; next slot 0.
void ResetGlyphCache(FontRecord* font);
// The cache entry of `code`, rasterising it into the next cell on a miss; nullptr when it
// cannot be rasterised (logged when `logFailure`).
GlyphEntry* FindGlyph(FontRecord* font, std::uint32_t code, int logFailure);
// The cached entry of `code` without rasterising, or nullptr.
GlyphEntry* LookupCachedGlyph(FontRecord* font, std::uint32_t code);
// 1 for the characters that produce no image, only an advance (space and U+3000).
int IsSpaceCode(std::uint32_t code);

// --- Pure pixel work on one cell (glyph_edge.cpp). Planes are `pitch` bytes per row.
// Fills `out` (width x height levels) from a 1-bit bitmap rendered `t` times as large: each
// output pixel counts the set bits of its t x t block; the first `rowOffset` rows of the first
// block row lie above the bitmap and count as empty. The count is multiplied by `multiply`,
// then divided by `divide` (rounded down).
void CountCoverage(const std::uint8_t* bits, int bitsPitch, int bitsWidth, int bitsHeight, int t,
                   int rowOffset, int multiply, int divide, std::uint8_t* out, int outPitch,
                   int width, int height);
// Copies a 1-bit bitmap as levels 0 and 1.
void ExpandMonoBitmap(const std::uint8_t* bits, int bitsPitch, std::uint8_t* out, int outPitch,
                      int width, int height);
// Half-width of the edge shape of size `edgeSize` on row `dy` (-edgeSize..edgeSize); -1 where
// the row is empty.
int EdgeShapeHalfWidth(int edgeSize, int dy);
// Grows the edge plane from the body plane (both width x height). With `levels` 1 every set
// body pixel sets the edge under the shape centred on it; otherwise each body pixel of level
// N > 0 combines into the edge pixels E under the shape as E = (L^2 - (L - E)(L - N)) / L,
// rounded down, in the body's row order. `levels` is 1, 16 or 64 and no body level exceeds it.
// `scratch` holds GrowEdgeScratchWords(width, height) words. With `clearUnderFull` the edge is
// then cleared wherever the body itself is fully covered.
void GrowEdge(const std::uint8_t* body, std::uint8_t* edge, int pitch, int width, int height,
              int edgeSize, int levels, std::uint64_t* scratch, int clearUnderFull = 0);
int GrowEdgeScratchWords(int width, int height);
// The alpha (0-255) a level takes in the cache: levels 64 as level x 4 - 1, 16 as level x 16 - 1,
// 1-bit as 255; level 0 is 0.
int LevelToAlpha(int level, int levels);
// The cache pixels of `count` levels: white with the alpha LevelToAlpha gives
// (alpha << 24 | 0xFFFFFF).
void LevelsToPixels(const std::uint8_t* levels, int count, int levelCount, std::uint32_t* out);

// --- Diagnosis and tests.
// The face name the rasteriser matched for a font (UTF-8) into `buffer`. 0 or -1.
int GetFontMatchedFamily(Handle font, char* buffer, int bytes);
// 1 when the font's face has a glyph for `code`, 0 when not, -1 for an invalid font.
int FontHasGlyph(Handle font, std::uint32_t code);

}  // namespace ViZav
