// Character codes: reading and writing one character of any supported code page, converting a
// code or a whole string between pages, and the engine's default narrow page. Broken input
// (truncated or stray UTF-8 bytes, lone surrogates, a lead byte before the terminator) is read
// as characters of its own (U+FFFD for broken UTF-8) so that no walk ever steps past a
// terminator. Depends on the code page tables (text/code_tables.h). Any thread.
#include "ViZav/CharCode.h"

#include <climits>
#include <cstring>

#include "text/char_code_internal.h"
#include "text/code_tables.h"

namespace ViZav {

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool IsTablePage(int codePage) {
  switch (codePage) {
    case kCodePageShiftJis:
    case kCodePageGbk:
    case kCodePageUhc:
    case kCodePageBig5:
    case kCodePageWestern:
    case kCodePageCyrillic:
      return true;
    default:
      return false;
  }
}

bool IsMultiBytePage(int codePage) {
  return codePage == kCodePageShiftJis || codePage == kCodePageGbk ||
         codePage == kCodePageUhc || codePage == kCodePageBig5;
}

bool IsLeadByte(int codePage, unsigned byte) {
  if (codePage == kCodePageShiftJis) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  }
  return byte >= 0x80;
}

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Bytes of a UTF-8 sequence announced by its first byte; 0 for a continuation byte or 0xFE/0xFF.
int Utf8SequenceBytes(unsigned first) {
  if (first < 0x80) return 1;
  if (first < 0xC0) return 0;
  if (first < 0xE0) return 2;
  if (first < 0xF0) return 3;
  if (first < 0xF8) return 4;
  if (first < 0xFC) return 5;
  if (first < 0xFE) return 6;
  return 0;
}

// The code of a table page's code in Unicode, 0 when it has none.
std::uint32_t TableToUnicode(std::uint32_t code, int codePage) {
  const CodeTable* table = GetCodeTable(codePage);
  if (table == nullptr || code >= static_cast<std::uint32_t>(table->forwardEntries)) return 0;
  return table->forward[code];
}

std::uint32_t UnicodeToTable(std::uint32_t code, int codePage) {
  if (code > 0xFFFF) return 0;
  const CodeTable* table = GetCodeTable(codePage);
  return table == nullptr ? 0 : table->reverse[code];
}

// The pairs converted straight through Unicode code points.
bool IsDirectSource(int codePage) {
  return codePage == kCodePageShiftJis || codePage == kCodePageUtf16LE ||
         codePage == kCodePageUtf16BE || codePage == kCodePageUtf32LE ||
         codePage == kCodePageUtf32BE || codePage == kCodePageUtf8;
}

bool IsDirectDestination(int codePage) {
  return IsDirectSource(codePage) || codePage == kCodePageLatin1;
}

// Largest byte count a conversion reports, so its int result cannot overflow.
constexpr std::size_t kMaxConvertedBytes = INT_MAX - 16;

}  // namespace

std::uint32_t ReadCodeUnit(const void* text, int codePage) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  switch (codePage) {
    case kCodePageUtf16LE: return static_cast<std::uint32_t>(p[0] | p[1] << 8);
    case kCodePageUtf16BE: return static_cast<std::uint32_t>(p[0] << 8 | p[1]);
    case kCodePageUtf32LE:
      return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
             static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    case kCodePageUtf32BE:
      return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
             static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
    default: return p[0];
  }
}

void WriteCodeUnit(void* text, int codePage, std::uint32_t unit) {
  auto* p = static_cast<std::uint8_t*>(text);
  switch (codePage) {
    case kCodePageUtf16LE:
      p[0] = static_cast<std::uint8_t>(unit);
      p[1] = static_cast<std::uint8_t>(unit >> 8);
      break;
    case kCodePageUtf16BE:
      p[0] = static_cast<std::uint8_t>(unit >> 8);
      p[1] = static_cast<std::uint8_t>(unit);
      break;
    case kCodePageUtf32LE:
      for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(unit >> (8 * i));
      break;
    case kCodePageUtf32BE:
      for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(unit >> (24 - 8 * i));
      break;
    default:
      p[0] = static_cast<std::uint8_t>(unit);
      break;
  }
}

int GetCodePageUnitSize(int codePage) {
  switch (codePage) {
    case kCodePageShiftJis:
    case kCodePageGbk:
    case kCodePageUhc:
    case kCodePageBig5:
    case kCodePageWestern:
    case kCodePageCyrillic:
    case kCodePageLatin1:
    case kCodePageUtf8:
      return 1;
    case kCodePageUtf16LE:
    case kCodePageUtf16BE:
      return 2;
    case kCodePageUtf32LE:
    case kCodePageUtf32BE:
      return 4;
    default:
      return -1;
  }
}

int GetCharBytes(const void* text, int codePage) {
  const int unit = GetCodePageUnitSize(codePage);
  if (unit < 0 || text == nullptr) return -1;
  const auto* p = static_cast<const std::uint8_t*>(text);
  if (IsMultiBytePage(codePage)) {
    return IsLeadByte(codePage, p[0]) && p[1] != 0 ? 2 : 1;
  }
  if (codePage == kCodePageUtf16LE || codePage == kCodePageUtf16BE) {
    if (IsHighSurrogate(ReadCodeUnit(p, codePage)) &&
        IsLowSurrogate(ReadCodeUnit(p + 2, codePage))) {
      return 4;
    }
    return 2;
  }
  if (codePage == kCodePageUtf8) {
    const int bytes = Utf8SequenceBytes(p[0]);
    if (bytes == 0) return -1;
    for (int i = 1; i < bytes; ++i) {
      if ((p[i] & 0xC0) != 0x80) return -1;
    }
    return bytes;
  }
  return unit;
}

std::uint32_t GetCharCode(const void* text, int codePage, int* bytesOut) {
  int scratch = 0;
  int& bytes = bytesOut != nullptr ? *bytesOut : scratch;
  const int unit = GetCodePageUnitSize(codePage);
  if (unit < 0 || text == nullptr) {
    bytes = 0;
    return 0;
  }
  const auto* p = static_cast<const std::uint8_t*>(text);
  if (IsMultiBytePage(codePage)) {
    if (IsLeadByte(codePage, p[0]) && p[1] != 0) {
      bytes = 2;
      return static_cast<std::uint32_t>(p[0] << 8 | p[1]);
    }
    bytes = 1;
    return p[0];
  }
  if (codePage == kCodePageUtf16LE || codePage == kCodePageUtf16BE) {
    const std::uint32_t first = ReadCodeUnit(p, codePage);
    if (IsHighSurrogate(first)) {
      const std::uint32_t second = ReadCodeUnit(p + 2, codePage);
      if (IsLowSurrogate(second)) {
        bytes = 4;
        return (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
      }
    }
    bytes = 2;
    return first;
  }
  if (codePage == kCodePageUtf8) {
    const int length = Utf8SequenceBytes(p[0]);
    if (length == 1) {
      bytes = 1;
      return p[0];
    }
    if (length == 0) {
      bytes = 1;
      return kReplacement;
    }
    std::uint32_t code = p[0] & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) {
        // Truncated: the bytes read so far form one broken character; the byte that ended it
        // (possibly the terminator) starts the next.
        bytes = i;
        return kReplacement;
      }
      code = code << 6 | (p[i] & 0x3Fu);
    }
    bytes = length;
    // An overlong zero would read as a terminator of more than one byte.
    return code != 0 ? code : kReplacement;
  }
  bytes = unit;
  return ReadCodeUnit(p, codePage);
}

int PutCharCode(std::uint32_t code, int codePage, void* destination, int room) {
  const int unit = GetCodePageUnitSize(codePage);
  if (unit < 0) return 0;
  std::uint8_t bytes[8];
  int count = 0;
  if (IsMultiBytePage(codePage)) {
    if (code > 0xFFFF) return 0;
    if (code > 0xFF) {
      bytes[count++] = static_cast<std::uint8_t>(code >> 8);
    }
    bytes[count++] = static_cast<std::uint8_t>(code);
  } else if (unit == 1 && codePage != kCodePageUtf8) {
    if (code > 0xFF) return 0;
    bytes[count++] = static_cast<std::uint8_t>(code);
  } else if (codePage == kCodePageUtf16LE || codePage == kCodePageUtf16BE) {
    if (code > 0x10FFFF) code = kReplacement;
    if (code >= 0x10000) {
      const std::uint32_t value = code - 0x10000;
      WriteCodeUnit(bytes, codePage, 0xD800 | (value >> 10));
      WriteCodeUnit(bytes + 2, codePage, 0xDC00 | (value & 0x3FF));
      count = 4;
    } else {
      WriteCodeUnit(bytes, codePage, code);
      count = 2;
    }
  } else if (codePage == kCodePageUtf8) {
    if (code > 0x7FFFFFFF) code = kReplacement;
    if (code < 0x80) {
      bytes[count++] = static_cast<std::uint8_t>(code);
    } else {
      // Shortest form: each extra byte carries six more bits; the first byte holds the rest.
      int length = 2;
      while (length < 6 && code >= (std::uint32_t{1} << (5 * length + 1))) ++length;
      for (int i = length - 1; i > 0; --i) {
        bytes[i] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        code >>= 6;
      }
      bytes[0] = static_cast<std::uint8_t>((0xFF00u >> length) | code);
      count = length;
    }
  } else {
    WriteCodeUnit(bytes, codePage, code);
    count = 4;
  }
  if (destination == nullptr) return count;
  if (room < count) return 0;
  std::memcpy(destination, bytes, static_cast<std::size_t>(count));
  return count;
}

std::uint32_t ConvertCharCode(std::uint32_t code, int fromCodePage, int toCodePage) {
  if (GetCodePageUnitSize(fromCodePage) < 0 || GetCodePageUnitSize(toCodePage) < 0) return 0;
  if (fromCodePage == toCodePage) return code;
  std::uint32_t unicode = code;
  if (IsTablePage(fromCodePage)) {
    unicode = TableToUnicode(code, fromCodePage);
    if (unicode == 0) return 0;
  }
  if (IsTablePage(toCodePage)) return UnicodeToTable(unicode, toCodePage);
  // Single bytes as code points hold only the first 256 of them.
  if (toCodePage == kCodePageLatin1 && unicode > 0xFF) return 0;
  return unicode;
}

int ConvertStringCharCode(const void* source, int fromCodePage, void* destination,
                          std::size_t destinationBytes, int toCodePage) {
  const int fromUnit = GetCodePageUnitSize(fromCodePage);
  const int toUnit = GetCodePageUnitSize(toCodePage);
  if (fromUnit < 0 || toUnit < 0 || source == nullptr) return 0;
  const bool counting = destination == nullptr;
  if (!counting && destinationBytes < static_cast<std::size_t>(toUnit)) return 0;
  const std::size_t limit = counting ? kMaxConvertedBytes
                                     : (destinationBytes < kMaxConvertedBytes ? destinationBytes
                                                                              : kMaxConvertedBytes);
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* out = static_cast<std::uint8_t*>(destination);
  std::size_t written = 0;
  // A character is taken only when it fits together with the terminator.
  auto fits = [&](int bytes) {
    return written + static_cast<std::size_t>(bytes) + static_cast<std::size_t>(toUnit) <= limit;
  };

  if (fromCodePage == toCodePage) {
    // Whole characters are copied as they stand, so a cut never splits one.
    for (;;) {
      int bytes = 0;
      if (GetCharCode(in, fromCodePage, &bytes) == 0 || !fits(bytes)) break;
      if (!counting) std::memcpy(out + written, in, static_cast<std::size_t>(bytes));
      written += static_cast<std::size_t>(bytes);
      in += bytes;
    }
  } else {
    const bool direct = IsDirectSource(fromCodePage) && IsDirectDestination(toCodePage);
    for (;;) {
      int bytes = 0;
      const std::uint32_t code = GetCharCode(in, fromCodePage, &bytes);
      if (code == 0) break;
      in += bytes;
      std::uint32_t converted = 0;
      if (direct) {
        const std::uint32_t unicode =
            fromCodePage == kCodePageShiftJis ? TableToUnicode(code, fromCodePage) : code;
        if (toCodePage == kCodePageShiftJis) {
          if (unicode > 0xFFFF) continue;  // no Shift_JIS code above the BMP: left out
          converted = UnicodeToTable(unicode, toCodePage);
        } else if (toCodePage == kCodePageLatin1) {
          if (unicode > 0xFF) continue;
          converted = unicode;
        } else {
          converted = unicode;
        }
      } else {
        converted = ConvertCharCode(code, fromCodePage, toCodePage);
      }
      // An unmappable character ends the converted string.
      if (converted == 0) break;
      const int need = PutCharCode(converted, toCodePage, nullptr, 0);
      if (need <= 0 || !fits(need)) break;
      if (!counting) PutCharCode(converted, toCodePage, out + written, need);
      written += static_cast<std::size_t>(need);
    }
  }
  if (!counting) WriteCodeUnit(out + written, toCodePage, 0);
  return static_cast<int>(written) + toUnit;
}

int GetDefaultNarrowCodePage() {
  // There is no OEM code page on this platform; narrow engine strings are Shift_JIS.
  return kCodePageShiftJis;
}

}  // namespace ViZav
