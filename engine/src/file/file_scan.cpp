// FileScanFormat's scanner: a scanf-like walk of a UTF-16 format over a UTF-16 text stream.
// Literal runs that do not match end quietly and the walk goes on; numbers take at most 127
// digits and string tokens at most 1023 units (a longer token is cut there and its rest stays in
// the stream for the next directive). Depends on the FileAccessOps table, character codes and
// the platform clock.
#include "file/file_scan.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ViZav/CharCode.h"
#include "ViZav/Stream.h"
#include "platform/platform.h"

namespace ViZav {
namespace {

constexpr int kMaxDigits = 127;
constexpr int kMaxTokenUnits = 1023;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\r' || c == u'\n'; }

enum SizeKind { kSizeDefault, kSizeShort, kSizeInt64, kSizeDouble };

// Unit-wise access to the stream, waiting for it to be idle before every read and after it: a
// stream opened for asynchronous reading fills the buffer only once it is idle again.
class UnitStream {
 public:
  UnitStream(const FileAccessOps* ops, void* stream) : ops_(ops), stream_(stream) {}

  bool Read(char16_t* unit) {
    if (ended_) return false;
    WaitIdle();
    unsigned char bytes[2];
    const std::size_t got = ops_->Read(bytes, 2, 1, stream_);
    WaitIdle();
    if (got != 1) {
      ended_ = true;
      return false;
    }
    *unit = static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
    return true;
  }
  void GiveBack() { ops_->Seek(stream_, -2, kSeekCurrent); }
  // Skips spaces, CR and LF; the first other unit stays in the stream. false at the end.
  bool SkipBlanks() {
    char16_t unit;
    while (Read(&unit)) {
      if (!IsBlank(unit)) {
        GiveBack();
        return true;
      }
    }
    return false;
  }
  bool ended() const { return ended_; }
  std::uint64_t Tell() { return ops_->Tell(stream_); }
  void Rewind() { ops_->Seek(stream_, 0, kSeekSet); }

 private:
  void WaitIdle() {
    while (ops_->IdleCheck(stream_) == 0) PlatformSleepMs(0);
  }

  const FileAccessOps* ops_;
  void* stream_;
  bool ended_ = false;
};

int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return 99;
}

// Reads an integer for conversion `conversion`. false when no digit was found.
bool ScanInteger(UnitStream& in, char16_t conversion, int width, std::uint64_t* value) {
  const int limit = (width <= 0 || width > kMaxDigits) ? kMaxDigits : width;
  int used = 0;
  bool negative = false;
  int base = 10;
  bool anyDigit = false;
  std::uint64_t result = 0;
  char16_t unit;
  if (!in.Read(&unit)) return false;
  if (unit == u'-') {
    negative = true;
    ++used;
    if (used >= limit || !in.Read(&unit)) return false;
  }
  switch (conversion) {
    case u'o': case u'O': base = 8; break;
    case u'x': case u'X': base = 16; break;
    case u'i': case u'I':
      if (unit == u'0') {
        anyDigit = true;
        ++used;
        base = 8;
        if (used >= limit || !in.Read(&unit)) {
          *value = 0;
          return true;
        }
        if (unit == u'x' || unit == u'X') {
          base = 16;
          ++used;
          if (used >= limit || !in.Read(&unit)) {
            *value = 0;
            return true;
          }
        }
      }
      break;
    default: break;
  }
  for (;;) {
    const int digit = DigitValue(unit);
    if (digit >= base) {
      in.GiveBack();
      break;
    }
    result = result * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    anyDigit = true;
    if (++used >= limit || !in.Read(&unit)) break;
  }
  if (!anyDigit) return false;
  *value = negative ? 0 - result : result;
  return true;
}

// Reads a floating-point number. false when its mantissa has no digit.
bool ScanFloat(UnitStream& in, int width, double* value) {
  const int limit = (width <= 0 || width > kMaxDigits) ? kMaxDigits : width;
  char text[kMaxDigits + 1];
  int used = 0;
  bool mantissaDigit = false;
  char16_t unit;
  // States: 0 sign, 1 integer digits, 2 fraction digits, 3 exponent sign, 4 exponent digits.
  int state = 0;
  bool haveUnit = in.Read(&unit);
  while (haveUnit && used < limit) {
    bool take = false;
    if ((state == 0 || state == 3) && (unit == u'+' || unit == u'-')) {
      take = true;
      ++state;
    } else if (unit >= u'0' && unit <= u'9') {
      take = true;
      if (state == 0) state = 1;
      if (state == 3) state = 4;
      if (state <= 2) mantissaDigit = true;
    } else if (unit == u'.' && state <= 1) {
      take = true;
      state = 2;
    } else if ((unit == u'e' || unit == u'E') && state >= 1 && state <= 2 && mantissaDigit) {
      take = true;
      state = 3;
    }
    if (!take) {
      in.GiveBack();
      haveUnit = false;
      break;
    }
    text[used++] = static_cast<char>(unit);
    if (used < limit) haveUnit = in.Read(&unit);
  }
  text[used] = '\0';
  if (!mantissaDigit) return false;
  *value = std::strtod(text, nullptr);
  return true;
}

// The set of a "[...]" directive, kept as the format's text between "[" (after "^") and "]".
struct CharSet {
  const char16_t* begin;
  const char16_t* end;
  bool inverted;
  bool Contains(char16_t c) const {
    bool member = false;
    for (const char16_t* p = begin; p < end; ++p) {
      if (p + 2 < end && p[1] == u'-') {
        if (c >= p[0] && c <= p[2]) member = true;
        p += 2;
      } else if (*p == c) {
        member = true;
      }
    }
    return member != inverted;
  }
};

void StoreInteger(va_list& arguments, SizeKind size, std::uint64_t value) {
  switch (size) {
    case kSizeShort:
      *va_arg(arguments, std::int16_t*) = static_cast<std::int16_t>(value);
      break;
    case kSizeInt64:
      *va_arg(arguments, std::int64_t*) = static_cast<std::int64_t>(value);
      break;
    default:
      *va_arg(arguments, std::int32_t*) = static_cast<std::int32_t>(value);
      break;
  }
}

void StoreToken(va_list& arguments, char16_t conversion, const char16_t* token, int units) {
  if (conversion == u'S') {
    // Shift_JIS takes at most two bytes per UTF-16 unit.
    char* destination = va_arg(arguments, char*);
    ConvertStringCharCode(token, kCodePageUtf16LE, destination,
                          static_cast<std::size_t>(units) * 2 + 1, kCodePageShiftJis);
  } else {
    char16_t* destination = va_arg(arguments, char16_t*);
    std::memcpy(destination, token, static_cast<std::size_t>(units) * sizeof(char16_t));
    destination[units] = 0;
  }
}

}  // namespace

int ScanStreamFormat(const FileAccessOps* ops, void* stream, const char16_t* format,
                     va_list arguments) {
  va_list args;
  va_copy(args, arguments);
  UnitStream in(ops, stream);
  int stored = 0;
  if (in.Tell() == 0) {
    char16_t unit;
    if (in.Read(&unit) && unit != 0xFEFF) in.Rewind();
  }
  const char16_t* f = format;
  bool stop = false;
  while (*f != 0 && !in.ended() && !stop) {
    if (IsBlank(*f)) {
      while (IsBlank(*f)) ++f;
      in.SkipBlanks();
      continue;
    }
    if (*f != u'%' || f[1] == u'%') {
      // A literal run; "%%" stands for one "%". The first unit that differs is consumed and ends
      // the run without failing.
      while (*f != 0 && !IsBlank(*f) && (*f != u'%' || f[1] == u'%')) {
        const char16_t expected = *f;
        f += (*f == u'%') ? 2 : 1;
        char16_t unit;
        if (!in.Read(&unit)) break;
        if (unit != expected) {
          while (*f != 0 && !IsBlank(*f) && (*f != u'%' || f[1] == u'%')) f += (*f == u'%') ? 2 : 1;
          break;
        }
      }
      continue;
    }

    // A directive: "%", "*", width, size, conversion.
    ++f;
    bool suppress = false;
    if (*f == u'*') {
      suppress = true;
      ++f;
    }
    int width = 0;
    while (*f >= u'0' && *f <= u'9') {
      if (width < 100000) width = width * 10 + (*f - u'0');
      ++f;
    }
    SizeKind size = kSizeDefault;
    if (*f == u'h' || *f == u'L') {
      size = kSizeShort;
      ++f;
    } else if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
      size = kSizeInt64;
      f += 3;
    } else if (*f == u'l' || *f == u'H') {
      size = kSizeDouble;
      ++f;
    }
    const char16_t conversion = *f;
    if (conversion == 0) break;
    ++f;

    switch (conversion) {
      case u'd': case u'D': case u'u': case u'U': case u'i': case u'I':
      case u'o': case u'O': case u'x': case u'X': {
        std::uint64_t value;
        if (!in.SkipBlanks() || !ScanInteger(in, conversion, width, &value)) {
          stop = true;
          break;
        }
        if (!suppress) {
          StoreInteger(args, size == kSizeDouble ? kSizeDefault : size, value);
          ++stored;
        }
        break;
      }
      case u'f': case u'F': case u'g': case u'G': {
        double value;
        if (!in.SkipBlanks() || !ScanFloat(in, width, &value)) {
          stop = true;
          break;
        }
        if (!suppress) {
          if (size == kSizeDouble) {
            *va_arg(args, double*) = value;
          } else {
            *va_arg(args, float*) = static_cast<float>(value);
          }
          ++stored;
        }
        break;
      }
      case u's': case u'S': case u'c': case u'[': {
        CharSet set = {nullptr, nullptr, false};
        if (conversion == u'[') {
          if (*f == u'^') {
            set.inverted = true;
            ++f;
          }
          set.begin = f;
          while (*f != 0 && *f != u']') ++f;
          if (*f == 0) {
            stop = true;  // a set without its end
            break;
          }
          set.end = f;
          ++f;
        }
        int limit = (width <= 0 || width > kMaxTokenUnits) ? kMaxTokenUnits : width;
        if (conversion == u'c' && width <= 0) limit = 1;
        if ((conversion == u's' || conversion == u'S') && !in.SkipBlanks()) {
          stop = true;
          break;
        }
        char16_t token[kMaxTokenUnits + 1];
        int units = 0;
        char16_t unit;
        while (units < limit && in.Read(&unit)) {
          const bool ends = conversion == u'['   ? !set.Contains(unit)
                            : conversion == u'c' ? false
                                                 : IsBlank(unit);
          if (ends) {
            in.GiveBack();
            break;
          }
          token[units++] = unit;
        }
        token[units] = 0;
        if (units == 0) {
          stop = true;
          break;
        }
        if (!suppress) {
          StoreToken(args, conversion, token, units);
          ++stored;
        }
        break;
      }
      default:
        stop = true;  // an unknown conversion: its argument type is unknown too
        break;
    }
  }
  va_end(args);
  return (stored == 0 && in.ended()) ? -1 : stored;
}

}  // namespace ViZav
