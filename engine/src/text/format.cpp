// The engine formatter: parses printf-style specifications from a format in any code page and
// writes integers, characters, strings and floating-point values into a buffer of the same page,
// converting string and character arguments from their own pages. Output that does not fit is
// cut at a whole character and always terminated; absurd widths and precisions only write until
// the buffer is full. Depends on the character code unit, the float digits (format_float.h) and
// the tracked allocator for long formats and long string arguments. Keeps no state: any thread.
#include "ViZav/Format.h"

#include <climits>
#include <cstdint>

#include "ViZav/CharCode.h"
#include "ViZav/Memory.h"
#include "text/char_code_internal.h"
#include "text/format_float.h"

namespace ViZav {

namespace {

// A format of up to this many bytes of code points is parsed from a work area on the stack.
constexpr std::size_t kFormatWorkBytes = 4032;
// String arguments in another code page are converted in a work area of this size when they fit.
constexpr std::size_t kStringWorkBytes = 512;

// The output buffer: whole characters of the output page, always leaving room for a terminator.
class Output {
 public:
  // capacityBytes includes the terminator's unit, which Fits always holds back.
  Output(void* buffer, int codePage, std::int64_t capacityBytes)
      : buffer_(static_cast<std::uint8_t*>(buffer)),
        codePage_(codePage),
        unit_(GetCodePageUnitSize(codePage)),
        capacity_(capacityBytes) {}

  bool full() const { return full_; }

  // Writes one character code of the output page. A code the page cannot hold is skipped.
  void PutCode(std::uint32_t code) {
    if (full_) return;
    // Measures the encoded size first with no buffer, then encodes in place only after the bytes
    // are known to fit.
    const int bytes = PutCharCode(code, codePage_, nullptr, 0);
    if (bytes <= 0) return;
    if (!Fits(bytes)) return;
    PutCharCode(code, codePage_, buffer_ + used_, bytes);
    used_ += bytes;
  }

  // Writes one whole character already encoded in the output page.
  void PutBytes(const std::uint8_t* bytes, int count) {
    if (full_ || !Fits(count)) return;
    for (int i = 0; i < count; ++i) buffer_[used_ + i] = bytes[i];
    used_ += count;
  }

  void PutRepeated(std::uint32_t code, std::int64_t count) {
    for (std::int64_t i = 0; i < count && !full_; ++i) PutCode(code);
  }

  void PutAscii(const char* text, int length) {
    for (int i = 0; i < length && !full_; ++i) PutCode(static_cast<unsigned char>(text[i]));
  }

  // Writes the terminator at the current end. Fits reserved its room as long as the capacity holds
  // at least one unit.
  void Terminate() { WriteCodeUnit(buffer_ + used_, codePage_, 0); }

 private:
  // Once one piece fails to fit, full_ stays set and every later Put does nothing, so a smaller
  // character never follows a dropped one. Example with a capacity of 8 bytes on a two-byte page:
  // at 6 bytes used, 6 + 2 + 2 = 10 > 8, so the output stops at three characters.
  bool Fits(int bytes) {
    if (used_ + bytes + unit_ > capacity_) {
      full_ = true;
      return false;
    }
    return true;
  }

  std::uint8_t* buffer_;
  int codePage_;
  int unit_;
  std::int64_t capacity_;
  std::int64_t used_ = 0;
  bool full_ = false;
};

// FormatInteger reads only kH and the 64-bit kLL and kI64; every other length takes the 32-bit
// path.
enum class Length { kNone, kH, kL, kLL, kW, kI, kI32, kI64 };

// widthStarted, precisionMode and lengthGiven record how far parsing has gone. A flag after a
// width, or a '.' after a length, can then end the specification as unknown.
struct Spec {
  bool space = false;
  bool plus = false;
  bool left = false;
  bool zero = false;
  bool alternate = false;
  int width = 0;
  int precision = -1;  // -1: not given
  Length length = Length::kNone;
  bool widthStarted = false;
  bool precisionMode = false;
  bool lengthGiven = false;
};

// For chooses the argument page. With wide false, "%s" uses narrow and "%S" uses wideArg; with
// wide true, the two are swapped.
struct ArgPages {
  int output;
  bool wide;
  int narrow;
  int wideArg;
  // The page of "%s"/"%c" arguments (lower case) or "%S"/"%C" ones (upper case).
  int For(bool upper) const { return (wide != upper) ? wideArg : narrow; }
};

bool IsDigit(std::uint32_t code) { return code >= '0' && code <= '9'; }

// A decimal number read greedily; saturates instead of overflowing.
int ReadNumber(const std::uint32_t* codes, std::size_t* at) {
  long long value = 0;
  while (IsDigit(codes[*at])) {
    value = value * 10 + (codes[*at] - '0');
    if (value > INT_MAX) value = INT_MAX;
    ++*at;
  }
  return static_cast<int>(value);
}

// Reduces the argument to a sign and an unsigned magnitude chosen by length and conversion. It
// then writes padding, prefix, precision zeros and digits in the order the flags require.
void FormatInteger(Output* out, Spec spec, std::uint32_t conversion, std::va_list* args) {
  const bool isSigned = conversion == 'd' || conversion == 'i';
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (conversion == 'p') {
    // A pointer-sized value on this 64-bit platform.
    magnitude = reinterpret_cast<std::uintptr_t>(va_arg(*args, void*));
    spec.precision = 8;
    spec.alternate = false;
  } else if (spec.length == Length::kLL || spec.length == Length::kI64) {
    const long long value = va_arg(*args, long long);
    if (isSigned && value < 0) {
      negative = true;
      // Negated in unsigned arithmetic so that LLONG_MIN yields 9223372036854775808 without
      // overflow.
      magnitude = 0 - static_cast<std::uint64_t>(value);
    } else {
      magnitude = static_cast<std::uint64_t>(value);
    }
  } else {
    // "l", "I", "I32" and no length are all 32 bits here; "h" is 16.
    const int raw = va_arg(*args, int);
    std::int64_t value = 0;
    if (spec.length == Length::kH) {
      // "h" narrows the promoted int: 70000 gives 4464 with both %hu and %hd, and 65535 with %hd
      // gives -1.
      value = isSigned ? static_cast<std::int16_t>(raw) : static_cast<std::uint16_t>(raw);
    } else {
      // Unsigned conversions reinterpret the int as 32 bits, so -1 printed with %u is 4294967295.
      value = isSigned ? static_cast<std::int64_t>(raw)
                       : static_cast<std::int64_t>(static_cast<std::uint32_t>(raw));
    }
    negative = value < 0;
    magnitude = negative ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  }

  const int base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X' ||
                                            conversion == 'p') ? 16 : 10;
  const char* digitSet =
      (conversion == 'X' || conversion == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";
  const std::int64_t width = spec.width < 0 ? 0 : spec.width;
  // Left alignment or an explicit precision turns off zero padding. Plus and space apply only to d
  // and i, and '#' only to the other conversions.
  if (spec.left || spec.precision >= 0) spec.zero = false;
  if (isSigned) {
    spec.alternate = false;
  } else {
    spec.plus = false;
    spec.space = false;
  }

  // Room for the longest magnitude: 64 bits take 22 octal digits.
  char reversed[24];
  int digitCount = 0;
  do {
    reversed[digitCount++] = digitSet[magnitude % static_cast<unsigned>(base)];
    magnitude /= static_cast<unsigned>(base);
  } while (magnitude != 0);

  char prefix[4];
  int prefixLength = 0;
  if (negative) {
    prefix[prefixLength++] = '-';
  } else if (spec.plus) {
    prefix[prefixLength++] = '+';
  } else if (spec.space) {
    prefix[prefixLength++] = ' ';
  }
  if (spec.alternate && base == 8) prefix[prefixLength++] = '0';
  if (spec.alternate && base == 16) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = conversion == 'X' ? 'X' : 'x';
  }

  // Example: -42 with %+06d gives prefix "-", digits "42", length 3 and padding 3, written as
  // "-00042".
  const std::int64_t minimumDigits = spec.precision < 0 ? 1 : spec.precision;
  const std::int64_t precisionZeros = minimumDigits > digitCount ? minimumDigits - digitCount : 0;
  const std::int64_t length = prefixLength + precisionZeros + digitCount;
  const std::int64_t padding = width > length ? width - length : 0;

  // Space padding goes before the sign; zero padding goes after it.
  if (!spec.left && !spec.zero) out->PutRepeated(' ', padding);
  out->PutAscii(prefix, prefixLength);
  if (!spec.left && spec.zero) out->PutRepeated('0', padding);
  out->PutRepeated('0', precisionZeros);
  while (digitCount > 0 && !out->full()) {
    out->PutCode(static_cast<unsigned char>(reversed[--digitCount]));
  }
  if (spec.left) out->PutRepeated(' ', padding);
}

void FormatCharacter(Output* out, const Spec& spec, const ArgPages& pages, bool upper,
                     std::va_list* args) {
  const int argPage = pages.For(upper);
  const int unit = GetCodePageUnitSize(argPage);
  // Character arguments arrive promoted to int and are masked to the argument page's unit width
  // before conversion.
  std::uint32_t code = static_cast<std::uint32_t>(va_arg(*args, int));
  if (unit == 1) code &= 0xFF;
  if (unit == 2) code &= 0xFFFF;
  if (argPage != pages.output) code = ConvertCharCode(code, argPage, pages.output);
  const std::int64_t padding = spec.width > 1 ? spec.width - 1 : 0;
  if (!spec.left) out->PutRepeated(spec.zero ? '0' : ' ', padding);
  // A code of 0 writes nothing, but width padding still appears.
  if (code != 0) out->PutCode(code);
  if (spec.left) out->PutRepeated(' ', padding);
}

void FormatString(Output* out, const Spec& spec, const ArgPages& pages, bool upper,
                  std::va_list* args) {
  // When the pages differ, the argument is converted into the output page: on the stack if it fits
  // in kStringWorkBytes, otherwise in a tracked block freed at the end. A failed size query or
  // allocation writes nothing for this specification, not even padding.
  const int argPage = pages.For(upper);
  const void* source = va_arg(*args, const void*);
  const int outputPage = pages.output;
  const int unit = GetCodePageUnitSize(outputPage);

  std::uint8_t work[kStringWorkBytes];
  void* block = nullptr;
  const std::uint8_t* text = nullptr;
  if (source == nullptr) {
    text = nullptr;
  } else if (argPage == outputPage) {
    text = static_cast<const std::uint8_t*>(source);
  } else {
    const int needed = ConvertStringCharCode(source, argPage, nullptr, 0, outputPage);
    if (needed <= 0) return;
    void* target = work;
    if (static_cast<std::size_t>(needed) > sizeof(work)) {
      block = VZ_ALLOC(static_cast<std::size_t>(needed));
      if (block == nullptr) return;  // this specification writes nothing
      target = block;
    }
    ConvertStringCharCode(source, argPage, target, static_cast<std::size_t>(needed), outputPage);
    text = static_cast<const std::uint8_t*>(target);
  }

  static const char kNullText[] = "(null)";
  // Precision limits code units of the output page, and only whole characters are taken. Example:
  // with .3 on a one-byte page, a single-byte character and then two-byte ones take 1 + 2 = 3
  // units, and the walk stops before the third character.
  const std::int64_t limit = spec.precision >= 0 ? spec.precision : INT64_MAX;
  // Units taken: whole characters up to the precision.
  std::int64_t units = 0;
  std::size_t bytesTaken = 0;
  if (text == nullptr) {
    // A null argument prints "(null)", cut to the precision.
    units = 6 < limit ? 6 : limit;
  } else {
    for (;;) {
      int bytes = 0;
      if (GetCharCode(text + bytesTaken, outputPage, &bytes) == 0) break;
      const std::int64_t charUnits = bytes / unit;
      if (units + charUnits > limit) break;
      units += charUnits;
      bytesTaken += static_cast<std::size_t>(bytes);
    }
  }

  const std::int64_t padding = spec.width > units ? spec.width - units : 0;
  if (!spec.left) out->PutRepeated(spec.zero ? '0' : ' ', padding);
  if (text == nullptr) {
    out->PutAscii(kNullText, static_cast<int>(units));
  } else {
    // Characters are copied as already encoded, each one whole or not at all.
    for (std::size_t at = 0; at < bytesTaken && !out->full();) {
      int bytes = 0;
      GetCharCode(text + at, outputPage, &bytes);
      out->PutBytes(text + at, bytes);
      at += static_cast<std::size_t>(bytes);
    }
  }
  if (spec.left) out->PutRepeated(' ', padding);
  if (block != nullptr) VZ_FREE(block);
}

// MakeFloatText supplies the digits as a head, a run of zeros and a tail, and this lays out sign
// and padding around them as FormatInteger does. A NaN gets no sign, not even a requested plus or
// space.
void FormatFloat(Output* out, const Spec& spec, std::uint32_t conversion, std::va_list* args) {
  const double value = va_arg(*args, double);
  FloatText text;
  MakeFloatText(value, static_cast<char>(conversion), spec.precision, spec.alternate, &text);
  char sign = 0;
  if (!text.isNaN) {
    if (text.negative) {
      sign = '-';
    } else if (spec.plus) {
      sign = '+';
    } else if (spec.space) {
      sign = ' ';
    }
  }
  const std::int64_t width = spec.width < 0 ? 0 : spec.width;
  const std::int64_t length = (sign ? 1 : 0) + text.headLength + text.zeros + text.tailLength;
  const std::int64_t padding = width > length ? width - length : 0;
  if (!spec.left && !spec.zero) out->PutRepeated(' ', padding);
  if (sign) out->PutCode(static_cast<unsigned char>(sign));
  if (!spec.left && spec.zero) out->PutRepeated('0', padding);
  out->PutAscii(text.head, text.headLength);
  out->PutRepeated('0', text.zeros);
  out->PutAscii(text.tail, text.tailLength);
  if (spec.left) out->PutRepeated(' ', padding);
}

// Parses one specification starting after its "%" and writes its text. Returns the index at
// which the main loop goes on: after the conversion, or at the character that ended an unknown
// specification (`*unknown` is then set: that character is ordinary text, even a "%").
std::size_t FormatSpecification(Output* out, const std::uint32_t* codes, std::size_t at,
                                const ArgPages& pages, std::va_list* args, bool* unknown) {
  Spec spec;
  *unknown = true;
  for (;;) {
    const std::uint32_t code = codes[at];
    // A conversion letter clears *unknown before the switch. Every other way out of the loop
    // leaves it set.
    if (code == 'd' || code == 'i' || code == 'o' || code == 'u' || code == 'x' || code == 'X' ||
        code == 'p' || code == 'c' || code == 'C' || code == 's' || code == 'S' || code == 'e' ||
        code == 'E' || code == 'f' || code == 'g' || code == 'G' || code == 'a' || code == 'A' ||
        code == 'n' || code == 'Z') {
      *unknown = false;
    }
    switch (code) {
      case ' ':
      case '#':
      case '+':
      case '-':
        // A flag after a width, a '.' or a length ends the specification as unknown. With "%5-d",
        // the 5 writes nothing, and the '-' and 'd' are printed as text.
        if (spec.widthStarted || spec.precisionMode || spec.lengthGiven) return at;
        if (code == ' ') spec.space = true;
        if (code == '#') spec.alternate = true;
        if (code == '+') spec.plus = true;
        if (code == '-') spec.left = true;
        ++at;
        continue;
      case '*': {
        if (spec.lengthGiven) return at;
        // '*' takes its value from the next int argument. A negative precision counts as not
        // given; a negative width is kept, and the writers then add no padding for it.
        const int value = va_arg(*args, int);
        if (spec.precisionMode) {
          spec.precision = value < 0 ? -1 : value;
        } else {
          spec.width = value;
          spec.widthStarted = true;
        }
        ++at;
        continue;
      }
      case '.':
        if (spec.precisionMode || spec.lengthGiven) return at;
        spec.precisionMode = true;
        spec.precision = 0;
        ++at;
        continue;
      case 'h':
        spec.length = Length::kH;
        spec.lengthGiven = true;
        ++at;
        continue;
      case 'l':
        // This lookahead stays in bounds: codes ends in 0, and each further index is read only
        // after the one before it matched a nonzero character.
        if (codes[at + 1] == 'l') {
          spec.length = Length::kLL;
          at += 2;
        } else {
          spec.length = Length::kL;
          ++at;
        }
        spec.lengthGiven = true;
        continue;
      case 'w':
        spec.length = Length::kW;
        spec.lengthGiven = true;
        ++at;
        continue;
      case 'I':
        spec.lengthGiven = true;
        if (codes[at + 1] == '3' && codes[at + 2] == '2') {
          spec.length = Length::kI32;
          at += 3;
        } else if (codes[at + 1] == '6' && codes[at + 2] == '4') {
          spec.length = Length::kI64;
          at += 3;
        } else {
          spec.length = Length::kI;
          ++at;
        }
        continue;
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
      case 'p':
        FormatInteger(out, spec, code, args);
        return at + 1;
      case 'c':
      case 'C':
        FormatCharacter(out, spec, pages, code == 'C', args);
        return at + 1;
      case 's':
      case 'S':
        FormatString(out, spec, pages, code == 'S', args);
        return at + 1;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        FormatFloat(out, spec, code, args);
        return at + 1;
      // n and Z take no argument and write nothing.
      case 'n':
      case 'Z':
        return at + 1;
      default:
        break;
    }
    if (IsDigit(code)) {
      if (spec.lengthGiven) return at;
      if (spec.precisionMode) {
        spec.precision = ReadNumber(codes, &at);
      } else if (!spec.widthStarted && code == '0') {
        spec.zero = true;
        ++at;
      } else {
        spec.width = ReadNumber(codes, &at);
        spec.widthStarted = true;
      }
      continue;
    }
    return at;  // unknown character, including the format's terminator
  }
}

}  // namespace

// capacityUnits counts code units of the output page, terminator included. Returns 0 whether or
// not the output was cut, and -1 only when the long-format block cannot be allocated. With no
// buffer or no capacity, the format is still decoded but nothing is written.
int FormatTextCharCode(int outputCodePage, int wideFlag, int narrowArgCodePage,
                       int wideArgCodePage, void* buffer, int capacityUnits, const void* format,
                       std::va_list arguments) {
  const int unit = GetCodePageUnitSize(outputCodePage);
  if (unit < 0) return 0;

  // The format as character codes of its page, each one 32-bit value, ending in 0.
  std::size_t count = 0;
  // Two passes over the format: this one counts characters to size the code array, and the second
  // stores them.
  if (format != nullptr) {
    const auto* p = static_cast<const std::uint8_t*>(format);
    for (;;) {
      int bytes = 0;
      if (GetCharCode(p, outputCodePage, &bytes) == 0) break;
      p += bytes;
      ++count;
    }
  }
  std::uint32_t work[kFormatWorkBytes / sizeof(std::uint32_t)];
  std::uint32_t* codes = work;
  void* block = nullptr;
  const std::size_t codeBytes = (count + 1) * sizeof(std::uint32_t);
  // Formats of up to 1007 characters fit the stack area (4032 bytes at 4 bytes each, terminator
  // included); longer ones use a tracked block.
  if (codeBytes > kFormatWorkBytes) {
    block = VZ_ALLOC(codeBytes + 64);
    if (block == nullptr) return -1;
    codes = static_cast<std::uint32_t*>(block);
  }
  if (format != nullptr) {
    const auto* p = static_cast<const std::uint8_t*>(format);
    for (std::size_t i = 0; i < count; ++i) {
      int bytes = 0;
      codes[i] = GetCharCode(p, outputCodePage, &bytes);
      p += bytes;
    }
  }
  codes[count] = 0;

  if (buffer != nullptr && capacityUnits >= 1) {
    Output out(buffer, outputCodePage, static_cast<std::int64_t>(capacityUnits) * unit);
    const ArgPages pages{outputCodePage, wideFlag != 0, narrowArgCodePage, wideArgCodePage};
    std::va_list args;
    // Works on a copy, so the caller's list is left as it was passed. Every conversion reads its
    // arguments from this copy in order.
    va_copy(args, arguments);
    std::size_t at = 0;
    bool literal = false;  // the character that ended an unknown specification
    while (!out.full()) {
      const std::uint32_t code = codes[at];
      if (code == 0) break;
      // literal makes the character that ended an unknown specification print as plain text.
      // Example: "%5%d" prints "%d", because the '%' that ended "%5" is not taken as a new
      // specification.
      if (code != '%' || literal) {
        out.PutCode(code);
        ++at;
        literal = false;
      } else if (codes[at + 1] == '%') {
        out.PutCode('%');
        at += 2;
      } else {
        at = FormatSpecification(&out, codes, at + 1, pages, &args, &literal);
      }
    }
    va_end(args);
    out.Terminate();
  }
  if (block != nullptr) VZ_FREE(block);
  return 0;
}

int FormatTextWideV(char16_t* buffer, int capacityUnits, const char16_t* format,
                    std::va_list arguments) {
  // Wide form: the output and "%s" arguments are UTF-16LE, and "%S" arguments use the default
  // narrow page.
  return FormatTextCharCode(kCodePageUtf16LE, 1, GetDefaultNarrowCodePage(), kCodePageUtf16LE,
                            buffer, capacityUnits, format, arguments);
}

int FormatTextWide(char16_t* buffer, int capacityUnits, const char16_t* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const int result = FormatTextWideV(buffer, capacityUnits, format, arguments);
  va_end(arguments);
  return result;
}

int FormatTextNarrowV(char* buffer, int capacityUnits, const char* format,
                      std::va_list arguments) {
  const int narrow = GetDefaultNarrowCodePage();
  // Narrow form: "%s" arguments share the output's default narrow page, and "%S" and "%C"
  // arguments are UTF-16LE.
  return FormatTextCharCode(narrow, 0, narrow, kCodePageUtf16LE, buffer, capacityUnits, format,
                            arguments);
}

int FormatTextNarrow(char* buffer, int capacityUnits, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const int result = FormatTextNarrowV(buffer, capacityUnits, format, arguments);
  va_end(arguments);
  return result;
}

}  // namespace ViZav
