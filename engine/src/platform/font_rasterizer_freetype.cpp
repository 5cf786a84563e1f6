// The glyph rasteriser on FreeType and fontconfig. fontconfig picks the installed face for a
// family name and the language of the character set (so "Meiryo", which Linux lacks, resolves
// to a face that covers Japanese), the weight and the slant; FreeType scales it so that ascent
// plus descent equals the requested cell height and renders glyphs in mono or grey. Bold and
// italic are synthesised (emboldening, a shear) only when the matched face lacks them. One
// FreeType library serves every face; its calls are serialised by one engine lock, because
// fonts may be created on a loader thread while the main thread renders glyphs. Reading the
// font configuration can start early on a thread of its own. Depends on FreeType, fontconfig,
// the engine lock, the standard thread library and the tracked allocator.
#include "platform/font_rasterizer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "ViZav/Memory.h"
#include "core/engine_lock.h"

namespace ViZav {

struct FontFace {
  FT_Face face;
  int embolden;   // synthesise bold
  int transform;  // apply `matrix` to every outline (synthetic italic)
  FT_Matrix matrix;
  int scalable;
  std::uint8_t* buffer;  // converted bitmaps (grey levels, mono from grey)
  std::size_t bufferBytes;
  char family[128];
  char file[1024];
  int faceIndex;
};

namespace {

EngineLock gLock;
FT_Library gLibrary = nullptr;  // guarded by gLock
int gOpenFaces = 0;             // guarded by gLock
int gFontconfigReady = 0;       // guarded by gLock

// The early set-up thread (PlatformPrepareFontRasterizer), joined by the first face opened, by
// the stop, or at the latest when the program ends.
struct SetUpThread {
  std::mutex mutex;
  std::thread thread;
  ~SetUpThread() { Join(); }
  void Join() {
    std::lock_guard<std::mutex> hold(mutex);
    if (thread.joinable()) thread.join();
  }
};
SetUpThread gSetUp;

// Reads the font configuration and starts the library once. Called with gLock held.
bool SetUpLibrariesLocked() {
  if (!gFontconfigReady) gFontconfigReady = FcInit() ? 1 : 0;
  if (gLibrary == nullptr && FT_Init_FreeType(&gLibrary) != 0) gLibrary = nullptr;
  return gFontconfigReady && gLibrary != nullptr;
}

// UTF-16 to UTF-8; lone surrogates become U+FFFD. Cut at a whole character to fit.
void ToUtf8(const char16_t* text, char* out, int bytes) {
  int n = 0;
  for (int i = 0; text != nullptr && text[i] != 0; ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    char unit[4];
    int len = 0;
    if (c < 0x80) {
      unit[len++] = static_cast<char>(c);
    } else if (c < 0x800) {
      unit[len++] = static_cast<char>(0xC0 | (c >> 6));
      unit[len++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      unit[len++] = static_cast<char>(0xE0 | (c >> 12));
      unit[len++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      unit[len++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      unit[len++] = static_cast<char>(0xF0 | (c >> 18));
      unit[len++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      unit[len++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      unit[len++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    if (n + len >= bytes) break;
    std::memcpy(out + n, unit, static_cast<std::size_t>(len));
    n += len;
  }
  if (bytes > 0) out[n] = 0;
}

// The face fontconfig chooses: its file, index and whether bold or italic must be synthesised.
struct MatchedFace {
  char file[1024];
  int index;
  int embolden;
  int transform;
  FT_Matrix matrix;
};

// Called with gLock held.
bool MatchFace(const FontFaceRequest& request, MatchedFace* out) {
  if (!gFontconfigReady) return false;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  char family[1024];
  ToUtf8(request.family, family, static_cast<int>(sizeof family));
  if (family[0] != 0) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  }
  FcLangSet* langs = FcLangSetCreate();
  if (langs != nullptr) {
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(
                            request.language != nullptr ? request.language : "en"));
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    FcLangSetDestroy(langs);
  }
  const int weight = request.weight <= 0 ? 400 : std::min(request.weight, 1000);
  const int fcWeight = FcWeightFromOpenType(weight);
  FcPatternAddInteger(pattern, FC_WEIGHT, fcWeight);
  FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;

  bool ok = false;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr &&
      std::strlen(reinterpret_cast<const char*>(file)) < sizeof out->file) {
    std::strcpy(out->file, reinterpret_cast<const char*>(file));
    ok = true;
  }
  int index = 0;
  if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  out->index = index;

  // Bold: fontconfig's own verdict, or a regular face where a bold one was asked for.
  FcBool embolden = FcFalse;
  FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
  int matchedWeight = FC_WEIGHT_REGULAR;
  FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight);
  out->embolden = embolden || (fcWeight >= FC_WEIGHT_BOLD && matchedWeight <= FC_WEIGHT_MEDIUM);

  // Italic: the shear fontconfig set up, or one of our own for an upright face.
  out->transform = 0;
  FcMatrix* matrix = nullptr;
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(match, FC_SLANT, 0, &slant);
  if (request.italic && FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix) == FcResultMatch &&
      matrix != nullptr) {
    out->transform = 1;
    out->matrix.xx = static_cast<FT_Fixed>(matrix->xx * 65536.0);
    out->matrix.xy = static_cast<FT_Fixed>(matrix->xy * 65536.0);
    out->matrix.yx = static_cast<FT_Fixed>(matrix->yx * 65536.0);
    out->matrix.yy = static_cast<FT_Fixed>(matrix->yy * 65536.0);
  } else if (request.italic && slant == FC_SLANT_ROMAN) {
    out->transform = 1;
    out->matrix.xx = 0x10000;
    out->matrix.xy = 0x3333;  // 0.2: about 11 degrees
    out->matrix.yx = 0;
    out->matrix.yy = 0x10000;
  }
  FcPatternDestroy(match);
  return ok;
}

// Scales the face so that ascent + descent is `cellHeight` pixels.
bool SetCellHeight(FT_Face face, int cellHeight) {
  if (FT_IS_SCALABLE(face)) {
    const long span = static_cast<long>(face->ascender) - face->descender;
    const long units = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    long em = span > 0 ? static_cast<long>(cellHeight) * units / span : cellHeight;
    em = std::clamp<long>(em, 1, 0x7FFF);
    return FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) == 0;
  }
  // Bitmap faces: the strike nearest the wanted height.
  if (face->num_fixed_sizes < 1) return false;
  int best = 0;
  for (int i = 1; i < face->num_fixed_sizes; ++i) {
    if (std::abs(face->available_sizes[i].height - cellHeight) <
        std::abs(face->available_sizes[best].height - cellHeight)) {
      best = i;
    }
  }
  return FT_Select_Size(face, best) == 0;
}

int CeilPixels(FT_Pos value) { return static_cast<int>((value + 63) >> 6); }

bool GrowBuffer(FontFace* f, std::size_t bytes) {
  if (bytes <= f->bufferBytes) return true;
  void* grown = VZ_REALLOC(f->buffer, bytes);
  if (grown == nullptr) return false;
  f->buffer = static_cast<std::uint8_t*>(grown);
  f->bufferBytes = bytes;
  return true;
}

}  // namespace

void PlatformPrepareFontRasterizer() {
  std::lock_guard<std::mutex> hold(gSetUp.mutex);
  if (gSetUp.thread.joinable()) return;
  gSetUp.thread = std::thread([] {
    VZ_LOCK_SCOPE(gLock);
    SetUpLibrariesLocked();
  });
}

void PlatformFinishFontRasterizerSetUp() { gSetUp.Join(); }

FontFace* PlatformOpenFontFace(const FontFaceRequest& request) {
  if (request.cellHeight < 1) return nullptr;
  gSetUp.Join();
  MatchedFace matched{};
  VZ_LOCK_SCOPE(gLock);
  if (!SetUpLibrariesLocked() || !MatchFace(request, &matched)) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(gLibrary, matched.file, matched.index, &face) != 0) return nullptr;
  if (!SetCellHeight(face, request.cellHeight)) {
    FT_Done_Face(face);
    return nullptr;
  }
  void* memory = VZ_ALLOC_ZEROED(sizeof(FontFace));
  if (memory == nullptr) {
    FT_Done_Face(face);
    return nullptr;
  }
  auto* f = new (memory) FontFace();
  f->face = face;
  f->embolden = matched.embolden;
  f->transform = matched.transform;
  f->matrix = matched.matrix;
  f->scalable = FT_IS_SCALABLE(face) ? 1 : 0;
  std::snprintf(f->family, sizeof f->family, "%s",
                face->family_name != nullptr ? face->family_name : "");
  std::snprintf(f->file, sizeof f->file, "%s", matched.file);
  f->faceIndex = matched.index;
  ++gOpenFaces;
  return f;
}

void PlatformCloseFontFace(FontFace* face) {
  if (face == nullptr) return;
  {
    VZ_LOCK_SCOPE(gLock);
    FT_Done_Face(face->face);
    --gOpenFaces;
  }
  VZ_FREE(face->buffer);
  face->~FontFace();
  VZ_FREE(face);
}

int PlatformSetFontFaceCellHeight(FontFace* face, int cellHeight) {
  if (face == nullptr || cellHeight < 1) return -1;
  VZ_LOCK_SCOPE(gLock);
  return SetCellHeight(face->face, cellHeight) ? 0 : -1;
}

int PlatformGetFontFaceMetrics(FontFace* face, FontFaceMetrics* out) {
  if (face == nullptr || out == nullptr || face->face->size == nullptr) return -1;
  VZ_LOCK_SCOPE(gLock);
  const FT_Size_Metrics& m = face->face->size->metrics;
  out->ascent = std::max(0, CeilPixels(m.ascender));
  out->descent = std::max(0, CeilPixels(-m.descender));
  out->textHeight = out->ascent + out->descent;
  out->emPixels = m.y_ppem;
  out->internalLeading = std::max(0, out->textHeight - out->emPixels);
  out->externalLeading = std::max(0, CeilPixels(m.height) - out->textHeight);
  out->maxAdvance = std::max(1, CeilPixels(m.max_advance));
  // Synthetic bold widens every glyph a little.
  if (face->embolden) out->maxAdvance += std::max(1, out->emPixels / 24);
  out->hasOutlines = face->scalable;
  return 0;
}

std::uint32_t PlatformGetGlyphIndex(FontFace* face, std::uint32_t code) {
  if (face == nullptr) return 0;
  VZ_LOCK_SCOPE(gLock);
  return FT_Get_Char_Index(face->face, code);
}

int PlatformRenderGlyph(FontFace* face, std::uint32_t code, int isGlyphIndex, int format,
                        GlyphBitmap* out) {
  if (face == nullptr || out == nullptr) return -1;
  VZ_LOCK_SCOPE(gLock);
  FT_Face ft = face->face;
  const FT_UInt index = isGlyphIndex ? code : FT_Get_Char_Index(ft, code);
  const bool mono = format == kGlyphMono;
  FT_Int32 flags = mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
  if (face->transform) flags |= FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(ft, index, flags) != 0) return -1;
  FT_GlyphSlot slot = ft->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (face->embolden) FT_GlyphSlot_Embolden(slot);
    if (face->transform) FT_Outline_Transform(&slot->outline, &face->matrix);
  }
  if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
    return -1;
  }
  const FT_Bitmap& bitmap = slot->bitmap;
  out->width = static_cast<int>(bitmap.width);
  out->height = static_cast<int>(bitmap.rows);
  out->originX = slot->bitmap_left;
  out->originY = slot->bitmap_top;
  out->advance = static_cast<int>((slot->advance.x + 32) >> 6);
  out->pitch = 0;
  out->bits = nullptr;
  if (out->width == 0 || out->height == 0 || bitmap.buffer == nullptr) {
    out->width = out->height = 0;
    return 0;
  }
  const int w = out->width, h = out->height;
  const int sourcePitch = bitmap.pitch;
  auto sourceRow = [&](int y) {
    return sourcePitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(y) * sourcePitch
                            : bitmap.buffer + static_cast<std::ptrdiff_t>(h - 1 - y) * -sourcePitch;
  };
  if (mono && bitmap.pixel_mode == FT_PIXEL_MODE_MONO && sourcePitch > 0) {
    out->pitch = sourcePitch;
    out->bits = bitmap.buffer;
    return 0;
  }
  if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
    return -1;
  }
  // Converted into the face's own buffer: mono packed bits, or grey levels 0-16 or 0-64.
  const int pitch = mono ? (w + 7) / 8 : w;
  if (!GrowBuffer(face, static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h))) {
    return kGlyphBufferFailed;
  }
  const int levels = format == kGlyphGrey65 ? 64 : 16;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = sourceRow(y);
    std::uint8_t* d = face->buffer + static_cast<std::ptrdiff_t>(y) * pitch;
    if (mono) std::memset(d, 0, static_cast<std::size_t>(pitch));
    for (int x = 0; x < w; ++x) {
      const int value = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                            ? ((s[x >> 3] >> (7 - (x & 7))) & 1) * 255
                            : s[x] * 255 / std::max(1, bitmap.num_grays - 1);
      if (mono) {
        if (value >= 128) d[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
      } else {
        d[x] = static_cast<std::uint8_t>((value * levels + 127) / 255);
      }
    }
  }
  out->pitch = pitch;
  out->bits = face->buffer;
  return 0;
}

int PlatformGetFontFaceFamily(FontFace* face, char* buffer, int bytes) {
  if (face == nullptr || buffer == nullptr || bytes < 1) return -1;
  std::snprintf(buffer, static_cast<std::size_t>(bytes), "%s", face->family);
  return 0;
}

int PlatformGetFontFaceSource(FontFace* face, char* file, int bytes, int* faceIndex) {
  if (face == nullptr || file == nullptr || bytes < 1) return -1;
  std::snprintf(file, static_cast<std::size_t>(bytes), "%s", face->file);
  if (faceIndex != nullptr) *faceIndex = face->faceIndex;
  return 0;
}

int PlatformStopFontRasterizer() {
  gSetUp.Join();
  VZ_LOCK_SCOPE(gLock);
  if (gOpenFaces != 0) return 0;
  if (gLibrary != nullptr) FT_Done_FreeType(gLibrary);
  gLibrary = nullptr;
  // fontconfig keeps its configuration until it is finished; the next start reads it again.
  if (gFontconfigReady) FcFini();
  gFontconfigReady = 0;
  return 0;
}

}  // namespace ViZav
