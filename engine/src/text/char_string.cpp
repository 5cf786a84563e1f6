// Code-page-aware string functions over terminated strings of any supported page: lengths,
// copies, comparisons, searches, character stepping, ASCII upper-casing and integer text. They
// step by whole characters as GetCharCode reads them, so broken input never carries a walk past
// the terminator. Unknown code pages give -1 for sizes and write nothing. Depends on the
// character code unit. Any thread.
#include <climits>
#include <cstring>

#include "ViZav/CharCode.h"
#include "text/char_code_internal.h"

namespace ViZav {

namespace {

// Views the text as raw bytes so callers can step it by byte counts.
const std::uint8_t* Bytes(const void* text) { return static_cast<const std::uint8_t*>(text); }

// Gives the byte length of the text up to its terminator, not counting it, stepping one code unit
// at a time. Every caller checks the unit size before calling.
std::size_t TextBytes(int codePage, const void* text) {
  const int unit = GetCodePageUnitSize(codePage);
  const std::uint8_t* p = Bytes(text);
  std::size_t bytes = 0;
  while (ReadCodeUnit(p + bytes, codePage) != 0) bytes += static_cast<std::size_t>(unit);
  return bytes;
}

// Three-way comparison of two code units as unsigned values, giving -1, 0 or 1.
int Sign(std::uint32_t a, std::uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

// Counts code units, not characters: on a one-byte page a two-byte character counts as two. A
// count above INT_MAX is clamped to INT_MAX.
int StrLenCharCode(int codePage, const void* text) {
  const int unit = GetCodePageUnitSize(codePage);
  if (unit < 0 || text == nullptr) return -1;
  const std::size_t units = TextBytes(codePage, text) / static_cast<std::size_t>(unit);
  return units > INT_MAX ? INT_MAX : static_cast<int>(units);
}

void StrCpyCharCode(int codePage, void* destination, const void* source) {
  const int unit = GetCodePageUnitSize(codePage);
  if (unit < 0 || destination == nullptr || source == nullptr) return;
  // The extra unit copies the terminator too. memmove lets source and destination overlap.
  std::memmove(destination, source, TextBytes(codePage, source) + static_cast<std::size_t>(unit));
}

// units is the room in code units, not counting the terminator, and only whole characters are
// copied. Example on a one-byte page with units 3 and a source of one single-byte character and
// then two-byte ones: 1 byte, then 3 bytes, then 5 > 3, so 3 bytes are copied and the terminator
// follows them. The destination therefore needs units + 1 units.
void StrNCpyCharCode(int codePage, void* destination, const void* source, int units) {
  const int unit = GetCodePageUnitSize(codePage);
  if (unit < 0 || destination == nullptr || source == nullptr || units < 0) return;
  const std::size_t room = static_cast<std::size_t>(units) * static_cast<std::size_t>(unit);
  const std::uint8_t* in = Bytes(source);
  std::size_t taken = 0;
  for (;;) {
    int bytes = 0;
    if (GetCharCode(in + taken, codePage, &bytes) == 0) break;
    if (taken + static_cast<std::size_t>(bytes) > room) break;
    taken += static_cast<std::size_t>(bytes);
  }
  auto* out = static_cast<std::uint8_t*>(destination);
  std::memmove(out, in, taken);
  WriteCodeUnit(out + taken, codePage, 0);
}

void StrCatCharCode(int codePage, void* destination, const void* source) {
  if (GetCodePageUnitSize(codePage) < 0 || destination == nullptr || source == nullptr) return;
  auto* out = static_cast<std::uint8_t*>(destination);
  // Appends by copying the source over the destination's terminator, so the destination needs room
  // for both texts and one terminator.
  StrCpyCharCode(codePage, out + TextBytes(codePage, out), source);
}

// Compares unit by unit rather than by character, stopping at the first differing unit or at a
// shared terminator. An empty text sorts before any non-empty one because its 0 unit is the
// smallest value.
int StrCmpCharCode(int codePage, const void* a, const void* b) {
  const int unit = GetCodePageUnitSize(codePage);
  if (unit < 0 || a == nullptr || b == nullptr) return 0;
  for (std::size_t at = 0;; at += static_cast<std::size_t>(unit)) {
    const std::uint32_t left = ReadCodeUnit(Bytes(a) + at, codePage);
    const std::uint32_t right = ReadCodeUnit(Bytes(b) + at, codePage);
    if (left != right) return Sign(left, right);
    if (left == 0) return 0;
  }
}

// Compares the i-th code unit of the text with the i-th byte of ascii, reading the bytes as
// unsigned values.
int StrCmpAsciiCharCode(int codePage, const void* text, const char* ascii) {
  const int unit = GetCodePageUnitSize(codePage);
  if (unit < 0 || text == nullptr || ascii == nullptr) return 0;
  for (std::size_t i = 0;; ++i) {
    const std::uint32_t left = ReadCodeUnit(Bytes(text) + i * static_cast<std::size_t>(unit),
                                            codePage);
    const std::uint32_t right = static_cast<unsigned char>(ascii[i]);
    if (left != right) return Sign(left, right);
    if (left == 0) return 0;
  }
}

// Searching for 0 returns the terminator's address, because the match test comes before the end
// test.
const void* StrChrCharCode(int codePage, const void* text, std::uint32_t code) {
  if (GetCodePageUnitSize(codePage) < 0 || text == nullptr) return nullptr;
  const std::uint8_t* p = Bytes(text);
  for (;;) {
    int bytes = 0;
    const std::uint32_t here = GetCharCode(p, codePage, &bytes);
    if (here == code) return p;
    if (here == 0) return nullptr;
    p += bytes;
  }
}

// An empty search string matches at once and returns text itself. After each failed try the start
// moves by one whole character, so matches are only reported on character boundaries.
const void* StrStrCharCode(int codePage, const void* text, const void* search) {
  const int unit = GetCodePageUnitSize(codePage);
  if (unit < 0 || text == nullptr || search == nullptr) return nullptr;
  const std::size_t searchBytes = TextBytes(codePage, search);
  const std::uint8_t* p = Bytes(text);
  for (;;) {
    // Unit by unit: the text's terminator differs from every unit of the search string, so the
    // comparison never reads past it.
    std::size_t at = 0;
    while (at < searchBytes &&
           ReadCodeUnit(p + at, codePage) == ReadCodeUnit(Bytes(search) + at, codePage)) {
      at += static_cast<std::size_t>(unit);
    }
    if (at == searchBytes) return p;
    int bytes = 0;
    if (GetCharCode(p, codePage, &bytes) == 0) return nullptr;
    p += bytes;
  }
}

// index counts characters. An index equal to the character count returns the terminator's address;
// a larger one returns nullptr.
const void* StrCharPtrCharCode(int codePage, const void* text, int index) {
  if (GetCodePageUnitSize(codePage) < 0 || text == nullptr || index < 0) return nullptr;
  const std::uint8_t* p = Bytes(text);
  for (int i = 0; i < index; ++i) {
    int bytes = 0;
    if (GetCharCode(p, codePage, &bytes) == 0) return nullptr;
    p += bytes;
  }
  return p;
}

// Counts whole characters as GetCharCode steps them, unlike StrLenCharCode, which counts units.
// The count stops rising at INT_MAX, but the walk goes on to the terminator.
int CountCharsCharCode(int codePage, const void* text) {
  if (GetCodePageUnitSize(codePage) < 0 || text == nullptr) return -1;
  const std::uint8_t* p = Bytes(text);
  int count = 0;
  for (;;) {
    int bytes = 0;
    if (GetCharCode(p, codePage, &bytes) == 0) return count;
    p += bytes;
    if (count < INT_MAX) ++count;
  }
}

void StrUpperCharCode(int codePage, void* text) {
  const int unit = GetCodePageUnitSize(codePage);
  if (unit < 0 || text == nullptr) return;
  auto* p = static_cast<std::uint8_t*>(text);
  for (;;) {
    int bytes = 0;
    const std::uint32_t code = GetCharCode(p, codePage, &bytes);
    if (code == 0) return;
    // Only characters of a single code unit are changed, so a unit inside a longer character is
    // never altered. 0x61..0x7A is a..z, and subtracting 0x20 gives A..Z.
    if (bytes == unit && code >= 0x61 && code <= 0x7A) WriteCodeUnit(p, codePage, code - 0x20);
    p += bytes;
  }
}

int StrToIntCharCode(int codePage, const void* text) {
  if (GetCodePageUnitSize(codePage) < 0 || text == nullptr) return 0;
  const std::uint8_t* p = Bytes(text);
  int bytes = 0;
  std::uint32_t code = GetCharCode(p, codePage, &bytes);
  // Skips leading spaces and the control codes 9 to 13: tab, newline, vertical tab, form feed and
  // carriage return.
  while (code == ' ' || (code >= '\t' && code <= '\r')) {
    p += bytes;
    code = GetCharCode(p, codePage, &bytes);
  }
  bool negative = false;
  if (code == '-' || code == '+') {
    negative = code == '-';
    p += bytes;
    code = GetCharCode(p, codePage, &bytes);
  }
  // Accumulated as a negative number so INT_MIN is reachable; out-of-range values saturate.
  long long value = 0;
  while (code >= '0' && code <= '9') {
    // Multiplies only while value is above -(INT_MAX + 2), so value goes at most one digit past
    // the int range and never overflows long long. Example: "-2147483648" stays -2147483648 and
    // returns INT_MIN, while "2147483648" becomes 2147483648 after negation and saturates to
    // INT_MAX.
    if (value > -(static_cast<long long>(INT_MAX) + 2)) value = value * 10 - (code - '0');
    p += bytes;
    code = GetCharCode(p, codePage, &bytes);
  }
  if (!negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Returns the bytes needed, terminator included, and writes nothing when destination is nullptr,
// so a caller can size a buffer first. Example: -405 collects 5, 0, 4 and then '-', giving count 4
// and 5 units.
int IntToStrCharCode(int codePage, int value, void* destination) {
  const int unit = GetCodePageUnitSize(codePage);
  if (unit < 0) return 0;
  char digits[16];
  int count = 0;
  // Widened before negating so that INT_MIN has a representable magnitude.
  long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  const int bytes = (count + 1) * unit;
  if (destination == nullptr) return bytes;
  auto* out = static_cast<std::uint8_t*>(destination);
  for (int i = 0; i < count; ++i) {
    WriteCodeUnit(out + i * unit, codePage, static_cast<unsigned char>(digits[count - 1 - i]));
  }
  WriteCodeUnit(out + count * unit, codePage, 0);
  return bytes;
}

}  // namespace ViZav
