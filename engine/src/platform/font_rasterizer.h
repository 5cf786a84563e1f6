// The glyph rasteriser seam: finding an installed face for a family name and a language, its
// metrics in the terms the font layer computes with (ascent, descent, text height, internal and
// external leading, maximum advance), and rendering one character as a 1-bit or grey bitmap with
// its black box, origin and advance. Implemented with FreeType and fontconfig in
// font_rasterizer_freetype.cpp. Any thread: the implementation serialises its library calls;
// one face is used by one thread at a time. No platform headers here.
#pragma once

#include <cstdint>

namespace ViZav {

// An opened face at one size.
struct FontFace;

struct FontFaceRequest {
  const char16_t* family;  // null or empty: the platform's default face
  const char* language;    // language the face must cover ("ja", "ko", "zh-tw", "zh-cn", "en")
  int weight;              // 0-1000, 400 regular, 700 bold
  int italic;              // 1: italic (synthesised when the matched face is upright)
  int cellHeight;          // wanted ascent + descent in pixels (at least 1)
};

struct FontFaceMetrics {
  int ascent;           // pixels above the baseline, rounded up
  int descent;          // pixels below the baseline, rounded up
  int textHeight;       // ascent + descent
  int internalLeading;  // text height - em height, at least 0
  int externalLeading;  // the line gap, at least 0
  int maxAdvance;       // the widest advance of the face, pixels rounded up
  int emPixels;         // the em height in use
  int hasOutlines;      // 0 for a face made of bitmaps only
};

// Bitmap formats of a rendered glyph.
inline constexpr int kGlyphMono = 0;    // 1 bit per pixel, most significant bit first
inline constexpr int kGlyphGrey17 = 1;  // 1 byte per pixel, levels 0-16
inline constexpr int kGlyphGrey65 = 2;  // 1 byte per pixel, levels 0-64

inline constexpr int kGlyphBufferFailed = -2;

// One rendered glyph. `bits` belongs to the face and stays valid until its next render or its
// closing.
struct GlyphBitmap {
  int width;  // black box in pixels; 0 x 0 for a glyph without ink
  int height;
  int originX;  // left edge of the black box relative to the pen
  int originY;  // top edge of the black box above the baseline
  int advance;  // horizontal advance in whole pixels
  int pitch;    // bytes from one row to the next
  const std::uint8_t* bits;
};

// Starts reading the font configuration and the rasteriser's library on a thread of their own,
// so that the first face opened later finds them ready (reading the configuration takes a
// noticeable time at start-up). The first face opened waits for the set-up when it still runs;
// without this call it does the set-up itself. Any thread.
void PlatformPrepareFontRasterizer();
// Waits until a set-up started by PlatformPrepareFontRasterizer has ended. Any thread.
void PlatformFinishFontRasterizerSetUp();
// Opens the best installed face for the request, or nullptr.
FontFace* PlatformOpenFontFace(const FontFaceRequest& request);
void PlatformCloseFontFace(FontFace* face);
// Scales the face again to a new cell height. 0 or -1.
int PlatformSetFontFaceCellHeight(FontFace* face, int cellHeight);
// 0 or -1.
int PlatformGetFontFaceMetrics(FontFace* face, FontFaceMetrics* out);
// The face's glyph index for a code point, 0 when the face has none.
std::uint32_t PlatformGetGlyphIndex(FontFace* face, std::uint32_t code);
// Renders a code point (or, with `isGlyphIndex`, a glyph index) in `format`. 0, -1, or
// kGlyphBufferFailed when the buffer for a converted bitmap cannot grow.
int PlatformRenderGlyph(FontFace* face, std::uint32_t code, int isGlyphIndex, int format,
                        GlyphBitmap* out);
// The matched face's family name in UTF-8 into `buffer` (cut to fit). 0 or -1.
int PlatformGetFontFaceFamily(FontFace* face, char* buffer, int bytes);
// The file and face index the face was opened from, for diagnosis and for measuring against the
// library used alone. 0 or -1.
int PlatformGetFontFaceSource(FontFace* face, char* file, int bytes, int* faceIndex);
// Releases the libraries once no face is open (engine shutdown); a set-up still running is
// waited for first. Returns 0.
int PlatformStopFontRasterizer();

}  // namespace ViZav
