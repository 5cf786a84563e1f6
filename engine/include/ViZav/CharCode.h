// ViZav character codes: the code pages the engine reads and writes, one character at a time or
// whole strings, and code-page-aware string functions. Strings at the engine interface are
// UTF-16 (char16_t); narrow strings default to Shift_JIS. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

enum CodePage : int {
  kCodePageShiftJis = 932,
  kCodePageGbk = 936,
  kCodePageUhc = 949,
  kCodePageBig5 = 950,
  kCodePageWestern = 1252,
  kCodePageCyrillic = 32764,  // the engine's further single-byte page: Windows-1251
  kCodePageLatin1 = 32765,    // single bytes taken as code points 0-255 (ASCII literals)
  kCodePageUtf16LE = 1200,
  kCodePageUtf16BE = 1201,
  kCodePageUtf32LE = 32766,
  kCodePageUtf32BE = 32767,
  kCodePageUtf8 = 65001,
};

// 1, 2 or 4; -1 for an unknown code page.
int GetCodePageUnitSize(int codePage);
// Bytes of the character at `text`; -1 when undecodable or the code page is unknown.
int GetCharBytes(const void* text, int codePage);
// Character code at `text` and its byte length; 0 at the terminator (length = unit size).
// Broken UTF-8 (stray or truncated sequences) reads as U+FFFD over the broken bytes, a lone
// surrogate as itself, a lead byte before the terminator as a single byte: never past the end.
std::uint32_t GetCharCode(const void* text, int codePage, int* bytesOut);
// Bytes written (or needed, with a null destination); 0 when it does not fit in `room` bytes.
int PutCharCode(std::uint32_t code, int codePage, void* destination, int room);
// The code in the other page; 0 when it has none.
std::uint32_t ConvertCharCode(std::uint32_t code, int fromCodePage, int toCodePage);
// Bytes written including the terminator (or needed, with a null destination). Never writes past
// `destinationBytes`; what does not fit is dropped and the result is still terminated. A
// character with no mapping in the destination page ends the converted string there.
int ConvertStringCharCode(const void* source, int fromCodePage, void* destination,
                          std::size_t destinationBytes, int toCodePage);

// The engine's code page for narrow strings (932 on this platform).
int GetDefaultNarrowCodePage();

// Code-page-aware string functions; strings are terminated by a zero unit of the page.
int StrLenCharCode(int codePage, const void* text);  // length in units
void StrCpyCharCode(int codePage, void* destination, const void* source);
// Copies at most `units` units of text (cut at a whole character), then a terminator: the
// destination must hold units + 1 units.
void StrNCpyCharCode(int codePage, void* destination, const void* source, int units);
void StrCatCharCode(int codePage, void* destination, const void* source);
int StrCmpCharCode(int codePage, const void* a, const void* b);  // -1, 0 or 1
// Unit by unit against an ASCII literal: 0 when equal, -1 or 1 by the first differing unit.
int StrCmpAsciiCharCode(int codePage, const void* text, const char* ascii);
// Pointer to the first character equal to `code`, or nullptr.
const void* StrChrCharCode(int codePage, const void* text, std::uint32_t code);
const void* StrStrCharCode(int codePage, const void* text, const void* search);
// Pointer to the n-th character (0-based), or nullptr past the end.
const void* StrCharPtrCharCode(int codePage, const void* text, int index);
int CountCharsCharCode(int codePage, const void* text);
// Upper-cases a to z in place; multi-byte characters are stepped over whole.
void StrUpperCharCode(int codePage, void* text);
int StrToIntCharCode(int codePage, const void* text);
// Writes the decimal text of `value` and returns the bytes written including the terminator.
int IntToStrCharCode(int codePage, int value, void* destination);

}  // namespace ViZav
VIZAV_API_END
