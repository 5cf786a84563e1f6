// Small helpers on UTF-16 text that several areas share (wide_text.cpp): its length, and
// matching a file name against a wildcard pattern (the archive's directory search and the plain
// file system's). Depends on the standard library only.
#pragma once

#include <cstddef>
#include <string>

namespace ViZav {

// Units before the terminator.
inline std::size_t Utf16Length(const char16_t* text) {
  return std::char_traits<char16_t>::length(text);
}

// 1 when the whole of `name` matches `pattern`, where "*" stands for any run of characters
// (also none) and "?" for one character; else 0. With `ignoreAsciiCase`, a-z match A-Z.
int MatchWildcard(const char16_t* pattern, const char16_t* name, int ignoreAsciiCase);

}  // namespace ViZav
