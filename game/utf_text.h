// Kumipaz's conversions between the file system's UTF-8 names and the engine's UTF-16 text,
// through the engine's code pages. Depends on the engine's character codes only (usable before
// the engine starts).
#pragma once

#include <string>
#include <string_view>

// UTF-8 as UTF-16; empty for empty or unconvertible text.
std::u16string Utf8ToUtf16(const std::string& text);
// Strict UTF-8 as UTF-16, for text from a file: false, with `out` left empty, for any byte
// sequence that is not UTF-8 (overlong forms, surrogates, code points past U+10FFFF, cut
// sequences) or that holds a 0 byte.
bool DecodeUtf8Text(std::string_view text, std::u16string* out);
// UTF-16 (zero-terminated) as UTF-8; empty for empty or unconvertible text.
std::string Utf16ToUtf8(const char16_t* text);
