/// \file
/// ViZav formatter: printf-style formats expanded into text of any code page, with the engine's
/// own rules for integers, strings, characters and floating point (including "exactly 5 does not
/// round" and the fixed texts for NaN and infinity). Keeps no state: any thread.
///
/// Length modifiers: none, "l", "I" and "I32" take 32-bit ints; "h" 16 bits; "ll" and "I64"
/// 64 bits. Floating-point conversions take double. "%p" takes a pointer (void*) and prints it
/// in upper-case hexadecimal with at least 8 digits. In a wide format "%s" takes a char16_t
/// string and "%S" a narrow one (const char*); in a narrow format the other way round.
#pragma once

#include <cstdarg>

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

/// Expands `format` with `arguments` into `buffer`. The output is always terminated when the
/// capacity can hold a terminator; text that does not fit is cut at a whole character.
/// \param outputCodePage The code page of the output and of `format`.
/// \param wideFlag Non-zero for a wide format ("%s" takes a string in `wideArgCodePage`,
///        "%S" one in `narrowArgCodePage`), 0 for a narrow one (the other way round).
/// \param narrowArgCodePage The code page of narrow string and character arguments.
/// \param wideArgCodePage The code page of wide string and character arguments.
/// \param buffer Where the text goes.
/// \param capacityUnits Capacity is in units of the output code page.
/// \param format The format, terminated.
/// \param arguments The values the format takes.
/// \return 0; -1 only when memory for a long format cannot be had (nothing is written then).
int FormatTextCharCode(int outputCodePage, int wideFlag, int narrowArgCodePage,
                       int wideArgCodePage, void* buffer, int capacityUnits, const void* format,
                       std::va_list arguments);

/// Formats with UTF-16 output and format; narrow arguments in the default narrow code page.
/// As FormatTextCharCode otherwise.
int FormatTextWide(char16_t* buffer, int capacityUnits, const char16_t* format, ...);
/// FormatTextWide with the arguments in a va_list.
int FormatTextWideV(char16_t* buffer, int capacityUnits, const char16_t* format,
                    std::va_list arguments);
/// Formats with output and format in the default narrow code page; wide arguments in UTF-16.
/// As FormatTextCharCode otherwise.
int FormatTextNarrow(char* buffer, int capacityUnits, const char* format, ...);
/// FormatTextNarrow with the arguments in a va_list.
int FormatTextNarrowV(char* buffer, int capacityUnits, const char* format,
                      std::va_list arguments);

/// The capacity of the unbounded form.
inline constexpr int kFormatUnbounded = 0x7FFFFFFF;

}  // namespace ViZav
VIZAV_API_END
