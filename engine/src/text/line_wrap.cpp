// Breaking long lines of UTF-16 text at a column limit. Depends on line_wrap.h.
#include "text/line_wrap.h"

namespace ViZav {
namespace {

// Columns a unit takes: two for the wide East Asian ranges (CJK, kana, Hangul, full-width
// forms), none for the low half of a surrogate pair, one otherwise.
int UnitColumns(char16_t unit) {
  if (unit >= 0xDC00 && unit <= 0xDFFF) return 0;
  if (unit >= 0xD800 && unit <= 0xDBFF) return 2;  // the supplementary planes' ideographs
  if ((unit >= 0x1100 && unit <= 0x115F) || (unit >= 0x2E80 && unit <= 0xA4CF) ||
      (unit >= 0xAC00 && unit <= 0xD7A3) || (unit >= 0xF900 && unit <= 0xFAFF) ||
      (unit >= 0xFE30 && unit <= 0xFE4F) || (unit >= 0xFF00 && unit <= 0xFF60) ||
      (unit >= 0xFFE0 && unit <= 0xFFE6)) {
    return 2;
  }
  return 1;
}

bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool BreaksAfter(char16_t unit) {
  return unit == u'\\' || unit == u'/' || unit == u' ' || unit == u'\u3001' || unit == u'\u3002';
}

// Appends units to a buffer of fixed room, counting every unit even past the room.
struct Output {
  char16_t* buffer;
  std::size_t room;  // without the terminator
  std::size_t count;

  void Put(const char16_t* units, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i, ++count) {
      if (count < room) buffer[count] = units[i];
    }
  }
};

void PutWrapped(const char16_t* line, std::size_t length, int columns, Output* out) {
  std::size_t start = 0;
  while (start < length) {
    // The longest piece from `start` that fits, and the last break opportunity inside it.
    std::size_t end = start;
    std::size_t lastBreak = 0;  // 0: none (a break is never at the piece's start)
    int width = 0;
    while (end < length) {
      const int unitWidth = UnitColumns(line[end]);
      if (width + unitWidth > columns && end > start) break;
      width += unitWidth;
      ++end;
      if (end < length && IsLowSurrogate(line[end])) ++end;  // a pair stays whole
      if (end < length && BreaksAfter(line[end - 1])) lastBreak = end;
    }
    if (end < length && lastBreak > start + (end - start) / 2) end = lastBreak;
    out->Put(line + start, end - start);
    if (end < length) out->Put(u"\n", 1);
    start = end;
  }
}

}  // namespace

std::size_t WrapLongLines(const char16_t* text, int columns, char16_t* out,
                          std::size_t outUnits) {
  Output output{out, out != nullptr && outUnits > 0 ? outUnits - 1 : 0, 0};
  if (columns < 2) columns = 2;  // room for one wide character
  const char16_t* line = text != nullptr ? text : u"";
  for (;;) {
    const char16_t* end = line;
    while (*end != 0 && *end != u'\n') ++end;
    PutWrapped(line, static_cast<std::size_t>(end - line), columns, &output);
    if (*end == 0) break;
    output.Put(u"\n", 1);
    line = end + 1;
  }
  if (out != nullptr && outUnits > 0) {
    out[output.count <= output.room ? output.count : 0] = 0;
  }
  return output.count + 1;
}

}  // namespace ViZav
