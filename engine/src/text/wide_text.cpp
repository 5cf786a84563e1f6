// Wildcard matching of names: an iterative match with one backtracking point, the last "*", so a
// pattern costs at most the product of the two lengths and never recurses. No dependencies.
#include "text/wide_text.h"

namespace ViZav {
namespace {

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

}  // namespace

int MatchWildcard(const char16_t* pattern, const char16_t* name, int ignoreAsciiCase) {
  const char16_t* starPattern = nullptr;
  const char16_t* starName = nullptr;
  auto same = [ignoreAsciiCase](char16_t a, char16_t b) {
    return ignoreAsciiCase ? AsciiUpper(a) == AsciiUpper(b) : a == b;
  };
  while (*name != 0) {
    if (*pattern == u'*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern != 0 && (*pattern == u'?' || same(*pattern, *name))) {
      ++pattern;
      ++name;
    } else if (starPattern != nullptr) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return 0;
    }
  }
  while (*pattern == u'*') ++pattern;
  return *pattern == 0 ? 1 : 0;
}

}  // namespace ViZav
