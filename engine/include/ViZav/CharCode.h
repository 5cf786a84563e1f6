/// \file
/// ViZav character codes: the code pages the engine reads and writes, one character at a time or
/// whole strings, and code-page-aware string functions. Strings at the engine interface are
/// UTF-16 (char16_t); narrow strings default to Shift_JIS. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

/// The code pages the engine reads and writes; every `codePage` parameter takes one of these.
enum CodePage : int {
  kCodePageShiftJis = 932,    ///< Shift_JIS (Japanese), the default for narrow strings.
  kCodePageGbk = 936,         ///< GBK (simplified Chinese).
  kCodePageUhc = 949,         ///< UHC (Korean).
  kCodePageBig5 = 950,        ///< Big5 (traditional Chinese).
  kCodePageWestern = 1252,    ///< Windows-1252 (Western European).
  kCodePageCyrillic = 32764,  ///< The engine's further single-byte page: Windows-1251.
  kCodePageLatin1 = 32765,    ///< Single bytes taken as code points 0-255 (ASCII literals).
  kCodePageUtf16LE = 1200,    ///< UTF-16, little-endian.
  kCodePageUtf16BE = 1201,    ///< UTF-16, big-endian.
  kCodePageUtf32LE = 32766,   ///< UTF-32, little-endian.
  kCodePageUtf32BE = 32767,   ///< UTF-32, big-endian.
  kCodePageUtf8 = 65001,      ///< UTF-8.
};

/// The size in bytes of one code unit of `codePage`.
/// \return 1, 2 or 4; -1 for an unknown code page.
int GetCodePageUnitSize(int codePage);
/// Bytes of the character at `text`; -1 when undecodable or the code page is unknown.
int GetCharBytes(const void* text, int codePage);
/// Character code at `text` and its byte length (in `*bytesOut`); 0 at the terminator (length =
/// unit size).
///
/// Broken UTF-8 (stray or truncated sequences) reads as U+FFFD over the broken bytes, a lone
/// surrogate as itself, a lead byte before the terminator as a single byte: never past the end.
std::uint32_t GetCharCode(const void* text, int codePage, int* bytesOut);
/// Writes the character `code` in `codePage` to `destination`.
/// \return Bytes written (or needed, with a null destination); 0 when it does not fit in `room`
///         bytes.
int PutCharCode(std::uint32_t code, int codePage, void* destination, int room);
/// The code in the other page; 0 when it has none.
std::uint32_t ConvertCharCode(std::uint32_t code, int fromCodePage, int toCodePage);
/// Converts the terminated string `source` from `fromCodePage` into `destination` in
/// `toCodePage`.
///
/// Never writes past `destinationBytes`; what does not fit is dropped and the result is still
/// terminated. A character with no mapping in the destination page ends the converted string
/// there.
/// \return Bytes written including the terminator (or needed, with a null destination).
int ConvertStringCharCode(const void* source, int fromCodePage, void* destination,
                          std::size_t destinationBytes, int toCodePage);

/// The engine's code page for narrow strings (932 on this platform).
int GetDefaultNarrowCodePage();

/// \name Code-page-aware string functions
/// Strings are terminated by a zero unit of the page.
///@{

/// The length of `text` in units.
int StrLenCharCode(int codePage, const void* text);
/// Copies `source` with its terminator to `destination`.
void StrCpyCharCode(int codePage, void* destination, const void* source);
/// Copies at most `units` units of text (cut at a whole character), then a terminator: the
/// destination must hold units + 1 units.
void StrNCpyCharCode(int codePage, void* destination, const void* source, int units);
/// Appends `source` with its terminator to the text in `destination`.
void StrCatCharCode(int codePage, void* destination, const void* source);
/// Compares `a` and `b` unit by unit.
/// \return -1, 0 or 1.
int StrCmpCharCode(int codePage, const void* a, const void* b);
/// Compares unit by unit against an ASCII literal: 0 when equal, -1 or 1 by the first differing
/// unit.
int StrCmpAsciiCharCode(int codePage, const void* text, const char* ascii);
/// Pointer to the first character equal to `code`, or nullptr.
const void* StrChrCharCode(int codePage, const void* text, std::uint32_t code);
/// Pointer to the first character of `text` where `search` begins, or nullptr.
const void* StrStrCharCode(int codePage, const void* text, const void* search);
/// Pointer to the n-th character (0-based), or nullptr past the end.
const void* StrCharPtrCharCode(int codePage, const void* text, int index);
/// The number of characters of `text`; -1 for an unknown code page.
int CountCharsCharCode(int codePage, const void* text);
/// Upper-cases a to z in place; multi-byte characters are stepped over whole.
void StrUpperCharCode(int codePage, void* text);
/// The decimal number at the start of `text` (after white space, with an optional sign); values
/// out of range give INT_MAX or INT_MIN.
int StrToIntCharCode(int codePage, const void* text);
/// Writes the decimal text of `value` and returns the bytes written including the terminator.
int IntToStrCharCode(int codePage, int value, void* destination);

///@}

}  // namespace ViZav
VIZAV_API_END
