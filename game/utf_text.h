// Kumipaz's conversions between the file system's UTF-8 names and the engine's UTF-16 text,
// through the engine's code pages. Depends on the engine's character codes only (usable before
// the engine starts).
#pragma once

#include <string>

// UTF-8 as UTF-16; empty for empty or unconvertible text.
std::u16string Utf8ToUtf16(const std::string& text);
// UTF-16 (zero-terminated) as UTF-8; empty for empty or unconvertible text.
std::string Utf16ToUtf8(const char16_t* text);
