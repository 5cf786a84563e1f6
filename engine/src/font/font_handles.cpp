// Font handles: the "Font" handle type, creating a font (parameters and their defaults, the
// character set's language, the face through the rasteriser seam, the metrics with the leading
// correction, the cache geometry, the texture cache sized to cover most of the screen or the
// memory cache of the software path, the work planes), creating it on a loader thread with
// asynchronous loading, deleting, the default font -2, re-creating every font after the device
// was re-created, the property getters, and the layer's start and stop. Depends on the handle
// manager, the asynchronous loader, the graphics layer (cache graphics), the rasteriser seam,
// the log and the tracked allocator.
#include <algorithm>
#include <cstring>

#include "ViZav/AsyncLoad.h"
#include "ViZav/CharCode.h"
#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "ViZav/Window.h"
#include "font/font_internal.h"
#include "graphics/graphics_internal.h"
#include "loader/loader.h"
#include "platform/font_rasterizer.h"

namespace ViZav {

namespace {

// The layer's state. Main thread.
struct FontLayer {
  int started;
  Handle defaultFont;  // -1 until the default font is first used
};
FontLayer gFonts{0, -1};

// What a font is created from (CreateFontToHandle's parameters as given).
struct FontParams {
  char16_t faceName[kFontFaceNameUnits + 1];
  int size;
  int thickness;
  int fontType;
  int charSetIndex;
  int edgeSize;
  int italic;
};

struct CharSet {
  int codePage;
  const char* language;  // what the matched face must cover
};
constexpr CharSet kCharSets[7] = {{932, "ja"},    {932, "ja"},  {949, "ko"},  {950, "zh-tw"},
                                  {936, "zh-cn"}, {1252, "en"}, {32764, "en"}};

// The face asked for with an empty name.
constexpr char16_t kDefaultFaceName[] = u"ＭＳ ゴシック";
// A memory cache larger than this is refused.
constexpr long long kMemoryCacheByteLimit = 128ll << 20;

FontRecord* LookupFont(Handle font) {
  return reinterpret_cast<FontRecord*>(LookupHandleOfType(font, kHandleFont));
}

void CopyFaceName(char16_t* out, const char16_t* name) {
  int n = 0;
  while (name != nullptr && n < kFontFaceNameUnits && name[n] != 0) {
    out[n] = name[n];
    ++n;
  }
  out[n] = 0;
}

// The character set index that -1 and unknown values stand for: the engine's narrow code page.
int CurrentCharSetIndex() {
  const int codePage = GetDefaultNarrowCodePage();
  for (int i = 0; i < 7; ++i) {
    if (kCharSets[i].codePage == codePage) return i;
  }
  return 0;
}

// The font type after the rules: negative counts as 0, an edge size above 1 sets the edge bit,
// supersampling implies anti-aliasing (levels 3 count as 8 x 8), an 8-bit screen clears
// anti-aliasing. Bits outside the table are dropped.
int NormaliseFontType(int type, int edgeSize, int screenDepth) {
  if (type < 0) type = 0;
  int edge = type & 1;
  if (edgeSize > 1) edge = 1;
  int supersampling = (type >> 4) & 3;
  if (supersampling == 3) supersampling = 2;
  int antialias = (type & 2) || supersampling != 0 ? 1 : 0;
  if (screenDepth == 8) antialias = supersampling = 0;
  return edge | (antialias << 1) | (supersampling << 4);
}

int SupersampleOf(int type) {
  switch ((type >> 4) & 3) {
    case 1:
      return 4;
    case 2:
      return 8;
    default:
      return 1;
  }
}

int RoundUp(int value, int step) { return (value + step - 1) / step * step; }

// Opens the face: the named one (or the default name) for the set's language, then for the
// default set and Shift-JIS; an empty name finally takes the platform's default face.
FontFace* OpenFace(const FontRecord* f, int cellHeight) {
  const bool named = f->faceName[0] != 0;
  FontFaceRequest request{};
  request.family = named ? f->faceName : kDefaultFaceName;
  request.weight = f->thickness * 100;
  request.italic = f->italic;
  request.cellHeight = cellHeight;
  const char* languages[3] = {kCharSets[f->charSetIndex].language, kCharSets[0].language,
                              kCharSets[1].language};
  for (const char* language : languages) {
    request.language = language;
    if (FontFace* face = PlatformOpenFontFace(request)) return face;
  }
  if (named) {
    LogAdd(u"指定のフォントの作成に失敗しました\n");
    return nullptr;
  }
  request.family = nullptr;
  request.language = kCharSets[0].language;
  if (FontFace* face = PlatformOpenFontFace(request)) return face;
  LogAdd(u"フォントの作成に失敗しました\n");
  return nullptr;
}

// A graphic of width x height for the cache, or -1: cleared, or left undefined for a texture
// cache, whose cells are cleared as their first glyphs arrive (glyph_cache.cpp).
Handle CreateCacheGraph(int width, int height, bool cleared) {
  if (!cleared) {
    Handle graph = CreateHandle(kHandleGraph, 0, -1);
    // One backend call makes the textures: one main-thread request on a loader. Glyph pixels
    // are white with an alpha, which is all their textures keep.
    if (graph >= 0 && CreateWhiteAlphaGraph(width, height, graph) != 0) {
      DeleteHandle(graph);
      graph = -1;
    }
    return graph;
  }
  BaseImage image{};
  if (AllocArgb8BaseImage(width, height, &image) != 0) {
    LogAdd(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
    return -1;
  }
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * image.pitch);
    std::fill(row, row + width, 0x00FFFFFFu);
  }
  Handle graph = CreateHandle(kHandleGraph, 0, -1);
  // One backend call makes and clears the textures: one main-thread request on a loader.
  if (graph >= 0 && CreateGraphWithImage(&image, nullptr, graph, CurrentGraphSettings()) != 0) {
    DeleteHandle(graph);
    graph = -1;
  }
  FreeBaseImage(&image);
  return graph;
}

// The texture cache: sized to cover 85% of the screen with at least 10 cells. 0 or -1.
int SetUpTextureCache(FontRecord* f) {
  const GraphicsSystem& g = Gfx();
  const int limit = std::min(std::max(GetTextureSizeLimit(), 8), kFontCacheSideLimit);
  const long long target = static_cast<long long>(g.screenWidth) * g.screenHeight * 85 / 100;
  const int cs = f->cellSize;
  int width = 8, height = 8;
  auto cells = [&] { return static_cast<long long>(width / cs) * (height / cs); };
  while ((static_cast<long long>(width) * height < target || cells() < 10) &&
         !(width >= limit && height >= limit)) {
    if ((height < width || width >= limit) && height < limit) {
      height *= 2;
    } else {
      width *= 2;
    }
  }
  const long long capacity = std::min<long long>(cells(), kFontMaximumCells);
  if (capacity < 1) return -1;
  const int edge = f->fontType & 1;
  const Handle graph = CreateCacheGraph(edge ? width * 2 : width, height, false);
  if (graph < 0) return -1;
  f->usesTexture = 1;
  f->cacheDepth = (f->fontType & 2) ? 32 : 16;
  f->cacheWidth = width;
  f->cacheHeight = height;
  f->cellsPerColumn = height / cs;
  f->capacity = static_cast<int>(capacity);
  f->cellBorder = 1;
  f->cacheGraph = graph;
  f->edgeOffsetX = width;
  return 0;
}

// The memory cache of the software path: one column of cells. 0 or -1.
int SetUpMemoryCache(FontRecord* f) {
  const int cs = f->cellSize;
  const int capacity = std::clamp(0x50000 / (cs * cs), 20, kFontMaximumCells);
  const int edge = f->fontType & 1;
  const int width = edge ? cs * 2 : cs;
  const long long height = static_cast<long long>(capacity) * cs;
  Handle graph = -1;
  if (height * width * 4 <= kMemoryCacheByteLimit && height <= kMaxImageDimension * 4) {
    graph = CreateCacheGraph(width, static_cast<int>(height), true);
  }
  if (graph < 0) {
    LogAdd(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
    return -1;
  }
  f->usesTexture = 0;
  f->cacheDepth = 16;
  f->cacheWidth = cs;
  f->cacheHeight = static_cast<int>(height);
  f->cellsPerColumn = capacity;
  f->capacity = capacity;
  f->cellBorder = 0;
  f->cacheGraph = graph;
  f->edgeOffsetX = cs;
  return 0;
}

// Sets a new font up in the handle's record: checks the size and edge, opens the face at the
// size asked for, measures it and makes its glyph cache. 0, or -1 (logged) with what was made
// left for the record's termination.
int SetUpFont(Handle handle, const FontParams& p) {
  FontRecord* f = LookupFont(handle);
  if (f == nullptr) return -1;
  CopyFaceName(f->faceName, p.faceName);
  f->size = p.size < 0 ? kFontDefaultSize : p.size;
  f->thickness = p.thickness < 0 ? kFontDefaultThickness : std::min(p.thickness, 10);
  f->italic = p.italic ? 1 : 0;
  f->edgeSize = p.edgeSize < 0 ? kFontDefaultEdgeSize : p.edgeSize;
  f->charSetIndex =
      p.charSetIndex >= 0 && p.charSetIndex < 7 ? p.charSetIndex : CurrentCharSetIndex();
  f->codePage = kCharSets[f->charSetIndex].codePage;
  f->requestedType = p.fontType;
  f->fontType = NormaliseFontType(p.fontType, f->edgeSize, Gfx().screenDepth);
  // Sizes that no cache could hold, and edges wider than a cell, are refused.
  if (f->size < 1 || f->size > kFontMaximumSize || f->edgeSize > 64) {
    LogAdd(u"指定のフォントの作成に失敗しました\n");
    return -1;
  }

  // The face at cell height size x t, then again so that its em height is the size.
  int t = SupersampleOf(f->fontType);
  f->face = OpenFace(f, f->size * t);
  if (f->face == nullptr) return -1;
  FontFaceMetrics metrics{};
  if (PlatformGetFontFaceMetrics(f->face, &metrics) != 0) {
    LogAdd(u"フォントの作成に失敗しました\n");
    return -1;
  }
  const int firstHeight = metrics.textHeight;
  const int leading = metrics.internalLeading + metrics.externalLeading;
  if (leading >= 1 && leading < metrics.textHeight) {
    // A face whose leading is nearly all of its height would ask for an absurd size.
    const double corrected = std::min(static_cast<double>(f->size * t) /
                                          (1.0 - static_cast<double>(leading) / metrics.textHeight),
                                      8.0 * f->size * t);
    if (PlatformSetFontFaceCellHeight(f->face, static_cast<int>(corrected)) != 0 ||
        PlatformGetFontFaceMetrics(f->face, &metrics) != 0) {
      LogAdd(u"指定のフォントの作成に失敗しました\n");
      return -1;
    }
  }
  f->topOffset = (metrics.textHeight - firstHeight) / t;
  f->ascent = metrics.ascent;
  f->cellSize = f->italic ? (metrics.maxAdvance * 135 / t + 540) / 100 : metrics.maxAdvance / t + 4;
  f->height = metrics.textHeight / t + 1;

  // A face without outlines is drawn without anti-aliasing.
  f->bitmapFont = metrics.hasOutlines ? 0 : 1;
  if (f->bitmapFont) {
    f->fontType &= 1;
    t = 1;
  }
  f->supersample = t;

  // Cache geometry.
  if (f->fontType & 1) {
    f->cellSize += 2 * f->edgeSize;
    f->height += 2 * f->edgeSize;
  }
  f->cellSize = RoundUp(std::max(f->cellSize, 1), 8);
  f->height = RoundUp(f->height, 2);
  f->cellSize = std::max(f->cellSize, f->height);

  int cached = -1;
  if (IsHardwareActive() && !f->bitmapFont) {
    cached = SetUpTextureCache(f);
    if (cached != 0) LogAdd(u"テクスチャ文字キャッシュの作成に失敗しました\n");
  }
  if (cached != 0 && SetUpMemoryCache(f) != 0) return -1;

  // Rasterised format and levels: 1-bit for plain types and supersampling, grey for types 2
  // and 3 (65 levels with a 32-bit texture cache, else 17).
  const int antialias = (f->fontType & 2) != 0;
  const int deep = f->usesTexture && f->cacheDepth == 32;
  f->glyphFormat = antialias && t == 1 ? (deep ? kGlyphGrey65 : kGlyphGrey17) : kGlyphMono;
  f->levels = antialias ? (deep ? 64 : 16) : 1;

  const std::size_t cells = static_cast<std::size_t>(f->capacity);
  const std::size_t plane = static_cast<std::size_t>(f->cellSize) * f->cellSize;
  // A cell with the border after it, as the first glyph of a texture cache cell clears it.
  const std::size_t cellArea = static_cast<std::size_t>(f->cellSize + 1) * (f->cellSize + 1);
  f->entries = static_cast<GlyphEntry*>(VZ_ALLOC_ZEROED(sizeof(GlyphEntry) * cells));
  f->codeIndex = static_cast<std::uint16_t*>(VZ_ALLOC(sizeof(std::uint16_t) * 0x10000));
  f->highCodes =
      static_cast<HighCodeEntry*>(VZ_ALLOC(sizeof(HighCodeEntry) * kFontHighCodeCapacity));
  if (f->entries == nullptr || f->codeIndex == nullptr || f->highCodes == nullptr) {
    LogAdd(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
    return -1;
  }
  f->bodyPlane = static_cast<std::uint8_t*>(VZ_ALLOC(plane));
  f->edgePlane = static_cast<std::uint8_t*>(VZ_ALLOC(plane));
  f->cellPixels = static_cast<std::uint32_t*>(VZ_ALLOC(cellArea * 4));
  f->edgeScratch = static_cast<std::uint64_t*>(
      VZ_ALLOC(sizeof(std::uint64_t) *
               static_cast<std::size_t>(GrowEdgeScratchWords(f->cellSize, f->cellSize))));
  if (f->bodyPlane == nullptr || f->edgePlane == nullptr || f->cellPixels == nullptr ||
      f->edgeScratch == nullptr) {
    LogAdd(u"フォントの作業用バッファの作成に失敗しました\n");
    return -1;
  }
  ResetGlyphCache(f);
  return 0;
}

int InitFontRecord(HandleEntry* entry) {
  reinterpret_cast<FontRecord*>(entry)->cacheGraph = -1;
  return 0;
}

// The font's termination, run by the handle manager before the entry is freed.
int TerminateFont(HandleEntry* entry) {
  auto* f = reinterpret_cast<FontRecord*>(entry);
  VZ_FREE(f->entries);
  VZ_FREE(f->codeIndex);
  VZ_FREE(f->highCodes);
  VZ_FREE(f->bodyPlane);
  VZ_FREE(f->edgePlane);
  VZ_FREE(f->cellPixels);
  VZ_FREE(f->edgeScratch);
  f->edgeScratch = nullptr;
  f->entries = nullptr;
  f->codeIndex = nullptr;
  f->highCodes = nullptr;
  f->bodyPlane = f->edgePlane = nullptr;
  f->cellPixels = nullptr;
  f->capacity = 0;
  if (f->cacheGraph >= 0) DeleteHandle(f->cacheGraph);
  f->cacheGraph = -1;
  PlatformCloseFontFace(f->face);
  f->face = nullptr;
  return 0;
}

// --- Asynchronous creation.

void PackCreate(AsyncArgPacker* packer, Handle handle, const FontParams& p) {
  PackInt(packer, handle);
  PackText(packer, p.faceName);
  PackInt(packer, p.size);
  PackInt(packer, p.thickness);
  PackInt(packer, p.fontType);
  PackInt(packer, p.charSetIndex);
  PackInt(packer, p.edgeSize);
  PackInt(packer, p.italic);
}

void CreateFontWork(AsyncLoadRequest* request) {
  AsyncArgReader reader = MakeAsyncArgReader(request);
  const Handle font = UnpackInt(&reader);
  FontParams p{};
  CopyFaceName(p.faceName, UnpackText(&reader));
  p.size = UnpackInt(&reader);
  p.thickness = UnpackInt(&reader);
  p.fontType = UnpackInt(&reader);
  p.charSetIndex = UnpackInt(&reader);
  p.edgeSize = UnpackInt(&reader);
  p.italic = UnpackInt(&reader);
  if (!reader.failed && SetUpFont(font, p) == 0) {
    EndHandleLoading(font);
    return;
  }
  FailHandleLoadOnMainThread(font);
}

// CreateFontToHandle with a choice of asynchronous creation.
Handle CreateFontWith(const FontParams& p, Handle wanted, bool allowAsync) {
  if (!gFonts.started) return -1;
  WaitWhileInactive();
  if (wanted >= 0 && ((wanted & kHandleTypeMask) >> kHandleTypeShift) != kHandleFont) wanted = -1;
  // Re-creating under a live handle replaces that font.
  if (wanted >= 0 && LookupFont(wanted) != nullptr) DeleteHandle(wanted);
  const Handle font = CreateHandle(kHandleFont, 0, wanted);
  if (font < 0) return -1;

  if (allowAsync && GetAsyncLoadFlag()) {
    AsyncArgPacker measure{nullptr, 0, 0, 0};
    PackCreate(&measure, font, p);
    AsyncLoadRequest* request =
        measure.failed ? nullptr : CreateAsyncLoadRequest(CreateFontWork, measure.offset);
    if (request == nullptr) {
      DeleteHandle(font);
      return -1;
    }
    AsyncArgPacker packer{GetAsyncLoadArguments(request), request->argumentBytes, 0, 0};
    PackCreate(&packer, font, p);
    if (packer.failed) {
      FreeAsyncLoadRequest(request);
      DeleteHandle(font);
      return -1;
    }
    if (QueueAsyncLoadForHandle(request, font) != 0) {
      DeleteHandle(font);
      return -1;
    }
    return font;
  }

  if (SetUpFont(font, p) != 0) {
    DeleteHandle(font);
    return -1;
  }
  return font;
}

Handle DefaultFont() {
  if (gFonts.defaultFont >= 0 && LookupFont(gFonts.defaultFont) != nullptr) {
    return gFonts.defaultFont;
  }
  FontParams p{};
  p.size = kFontDefaultSize;
  p.thickness = kFontDefaultThickness;
  p.fontType = kFontTypeNormal;
  p.charSetIndex = -1;
  p.edgeSize = kFontDefaultEdgeSize;
  gFonts.defaultFont = CreateFontWith(p, -1, false);
  return gFonts.defaultFont;
}

void RecreateAfterRestore() { RecreateAllFonts(); }

// Deletes a font and creates it again under the same handle with the same parameters
// (waiting first for a creation still running). 0 or -1.
int RecreateFont(Handle font) {
  WaitHandleLoaded(font);
  const FontRecord* f = LookupFont(font);
  if (f == nullptr) return 0;
  FontParams p{};
  CopyFaceName(p.faceName, f->faceName);
  p.size = f->size;
  p.thickness = f->thickness;
  p.fontType = f->requestedType;
  p.charSetIndex = f->charSetIndex;
  p.edgeSize = f->edgeSize;
  p.italic = f->italic;
  DeleteHandle(font);
  return CreateFontWith(p, font, false) == font ? 0 : -1;
}

}  // namespace

FontRecord* GetReadyFont(Handle font, int* loading) {
  if (loading != nullptr) *loading = 0;
  if (!gFonts.started) return nullptr;
  if (font == kDefaultFont) font = DefaultFont();
  HandleManager* manager = GetHandleManager(kHandleFont);
  if (font < 0 || manager == nullptr) return nullptr;
  {
    VZ_LOCK_SCOPE(manager->lock);
    FontRecord* f = LookupFont(font);
    if (f == nullptr) return nullptr;
    if (f->header.loadingCount != 0) {
      if (loading != nullptr) *loading = 1;
      return nullptr;
    }
    if (f->face == nullptr || f->capacity < 1) return nullptr;
    if (LookupHandleOfType(f->cacheGraph, kHandleGraph) != nullptr) return f;
  }
  // The graphics system was started again (a new screen mode) and took the cache graphic with
  // it: the font is made again for the new screen.
  if (!Gfx().started || RecreateFont(font) != 0) return nullptr;
  FontRecord* f = LookupFont(font);
  return f != nullptr && f->face != nullptr && f->capacity > 0 ? f : nullptr;
}

Handle CreateFontToHandle(const char16_t* faceName, int size, int thickness, int fontType,
                          int charSetIndex, int edgeSize, int italic, Handle handle) {
  FontParams p{};
  CopyFaceName(p.faceName, faceName);
  p.size = size;
  p.thickness = thickness;
  p.fontType = fontType;
  p.charSetIndex = charSetIndex;
  p.edgeSize = edgeSize;
  p.italic = italic;
  return CreateFontWith(p, handle, true);
}

int ReleaseFontHandle(Handle font) {
  if (font < 0 || ((font & kHandleTypeMask) >> kHandleTypeShift) != kHandleFont) return -1;
  return DeleteHandle(font);
}

int RecreateAllFonts() {
  HandleManager* manager = GetHandleManager(kHandleFont);
  if (!gFonts.started || manager == nullptr) return -1;
  Handle handles[kFontHandleMaximum];
  int count = 0;
  {
    VZ_LOCK_SCOPE(manager->lock);
    if (!manager->setUp) return -1;
    for (int i = manager->lowestIndex; manager->count > 0 && i <= manager->highestIndex; ++i) {
      if (manager->entries[i] != nullptr && count < kFontHandleMaximum) {
        handles[count++] = manager->entries[i]->handle;
      }
    }
  }
  int result = 0;
  for (int i = 0; i < count; ++i) {
    if (RecreateFont(handles[i]) != 0) result = -1;
  }
  return result;
}

int GetFontSizeToHandle(Handle font) {
  const FontRecord* f = GetReadyFont(font);
  return f != nullptr ? f->size : -1;
}

int GetFontLineHeightToHandle(Handle font) {
  const FontRecord* f = GetReadyFont(font);
  return f != nullptr ? f->height : -1;
}

int GetFontTypeToHandle(Handle font) {
  const FontRecord* f = GetReadyFont(font);
  return f != nullptr ? f->fontType : -1;
}

int GetFontEdgeSizeToHandle(Handle font) {
  const FontRecord* f = GetReadyFont(font);
  return f != nullptr ? f->edgeSize : -1;
}

int GetFontMatchedFamily(Handle font, char* buffer, int bytes) {
  FontRecord* f = GetReadyFont(font);
  return f != nullptr ? PlatformGetFontFaceFamily(f->face, buffer, bytes) : -1;
}

int FontHasGlyph(Handle font, std::uint32_t code) {
  FontRecord* f = GetReadyFont(font);
  if (f == nullptr) return -1;
  return PlatformGetGlyphIndex(f->face, code) != 0 ? 1 : 0;
}

void PrepareFontLayer() { PlatformPrepareFontRasterizer(); }

void FinishFontLayerPreparation() { PlatformFinishFontRasterizerSetUp(); }

void EndFontLayerPreparation() {
  PlatformFinishFontRasterizerSetUp();
  if (!gFonts.started) PlatformStopFontRasterizer();
}

int StartFontLayer() {
  if (gFonts.started) return 0;
  if (RegisterHandleType(kHandleFont, static_cast<int>(sizeof(FontRecord)), kFontHandleMaximum,
                         InitFontRecord, TerminateFont, "Font") != 0) {
    return -1;
  }
  gFonts.started = 1;
  gFonts.defaultFont = -1;
  SetGraphicsRestoredCallback(RecreateAfterRestore);
  return 0;
}

int StopFontLayer() {
  if (!gFonts.started) return 0;
  SetGraphicsRestoredCallback(nullptr);
  DeleteAllHandles(kHandleFont, nullptr);
  UnregisterHandleType(kHandleFont);
  gFonts.started = 0;
  gFonts.defaultFont = -1;
  PlatformStopFontRasterizer();
  return 0;
}

}  // namespace ViZav
