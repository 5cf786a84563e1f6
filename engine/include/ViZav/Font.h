/// \file
/// ViZav fonts and text: "Font" handles naming a face at one size and style with a cache of
/// rendered glyphs, and the operations that draw and measure UTF-16 text with them. Depends on
/// Handle.h. Main thread, except where an operation says otherwise.
#pragma once

#include <cstdint>

#include "ViZav/Export.h"
#include "ViZav/Handle.h"

VIZAV_API_BEGIN
namespace ViZav {

/// The engine's default font (size 16, thickness 6, type 0, edge 1), created on first use.
inline constexpr Handle kDefaultFont = -2;

/// \name Font types
/// Bit 0 edge, bit 1 anti-aliasing, bits 4-5 supersampling 4 x 4 or 8 x 8.
///@{

/// 1-bit glyphs.
inline constexpr int kFontTypeNormal = 0;
/// 1-bit glyphs with an edge.
inline constexpr int kFontTypeEdge = 1;
/// Anti-aliased glyphs.
inline constexpr int kFontTypeAntialiasing = 2;
/// Anti-aliased glyphs with an edge.
inline constexpr int kFontTypeAntialiasingEdge = 3;
/// Anti-aliased glyphs, supersampled 4 x 4.
inline constexpr int kFontTypeAntialiasing4x4 = 18;
/// Anti-aliased glyphs with an edge, supersampled 4 x 4.
inline constexpr int kFontTypeAntialiasingEdge4x4 = 19;
/// Anti-aliased glyphs, supersampled 8 x 8.
inline constexpr int kFontTypeAntialiasing8x8 = 34;
/// Anti-aliased glyphs with an edge, supersampled 8 x 8.
inline constexpr int kFontTypeAntialiasingEdge8x8 = 35;

///@}

/// \name Font handles
///@{

/// Creates a font. With asynchronous loading on, the handle comes back at once, marked as
/// loading.
/// \param faceName Face name (null or empty: the default face).
/// \param size Size in pixels (-1: 16).
/// \param thickness Thickness 0-9 (-1: 6).
/// \param fontType Font type (kFontTypeNormal, ...).
/// \param charSetIndex Character set index 0-6 (-1: the engine's current set).
/// \param edgeSize Edge size in pixels (-1: 1).
/// \param italic Italic 0/1.
/// \param handle The handle to re-create under (-1: a new one).
/// \return A handle or -1.
Handle CreateFontToHandle(const char16_t* faceName, int size, int thickness, int fontType,
                          int charSetIndex = -1, int edgeSize = -1, int italic = 0,
                          Handle handle = -1);
/// Deletes a font and its glyph cache.
/// \return 0 or -1.
int ReleaseFontHandle(Handle font);
/// Deletes every font and creates it again under the same handle with the same parameters (after
/// the rendering device was re-created).
/// \return 0 or -1.
int RecreateAllFonts();

///@}

/// \name Font properties
/// -1 for an invalid font.
///@{

/// The font's size in pixels, -1 for an invalid font.
int GetFontSizeToHandle(Handle font);
/// The line height: what a line feed moves the pen down by. -1 for an invalid font.
int GetFontLineHeightToHandle(Handle font);
/// The font's type, -1 for an invalid font.
int GetFontTypeToHandle(Handle font);
/// The font's edge size in pixels, -1 for an invalid font.
int GetFontEdgeSizeToHandle(Handle font);

///@}

/// \name Text
/// Colours are colour codes made by MakeColor; only red, green and blue are used.
///@{

/// Draws a NUL-terminated UTF-16 string at (x, y): the edge in `edgeColor` first (edge fonts),
/// then the body in `color`, both tinted by the draw brightness and blended by the blend mode.
/// `vertical` 1 runs the text downwards.
/// \return 0 or -1 (invalid font).
int DrawTextToHandle(int x, int y, const char16_t* text, std::uint32_t color, Handle font,
                     std::uint32_t edgeColor = 0, int vertical = 0);
/// Formats with the engine's formatter (at most 2047 characters), then draws with a black edge.
int DrawFormatTextToHandle(int x, int y, std::uint32_t color, Handle font,
                           const char16_t* format, ...);
/// The width in pixels of the last line of the first `length` UTF-16 units of `text` (the whole
/// text when it is shorter), or -1 for an invalid font.
int GetTextWidthToHandle(const char16_t* text, int length, Handle font, int vertical = 0);
/// Formats, then measures as GetTextWidthToHandle.
int GetFormatTextWidthToHandle(Handle font, const char16_t* format, ...);
/// The width of the widest line, the total height and the number of lines of the first `length`
/// units of `text`; any out pointer may be null.
/// \return 0 or -1 for an invalid font.
int GetTextSizeToHandle(const char16_t* text, int length, Handle font, int* width, int* height,
                        int* lineCount, int vertical = 0);
/// The number of characters of a NUL-terminated UTF-16 string (a surrogate pair counts once).
int CountChars(const char16_t* text);

///@}

}  // namespace ViZav
VIZAV_API_END
