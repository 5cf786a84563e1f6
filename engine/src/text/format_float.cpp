// Floating-point digits of the engine formatter. The loops are the engine's: integer digits from
// remainders by 10 (exact big-integer digits above 2^53, where floating-point division by 10
// would lose them), fraction digits by multiplying by 10 and taking the remainder, and a rounding
// step only when the next digit with its own fraction is greater than 5, so an exact 5 stays
// down. The value is then raised by one unit of the last place and the digits are made once
// more, without a second rounding. Standard library only; any thread.
#include "text/format_float.h"

#include <cmath>
#include <cstring>

namespace ViZav {

namespace {

// Appends to a FloatText's head, dropping what does not fit (the head is sized for the longest
// text: 309 integer digits, a point and the made fraction digits).
class HeadWriter {
 public:
  explicit HeadWriter(FloatText* text) : text_(text) { text_->headLength = 0; }
  void Put(char c) {
    if (text_->headLength < static_cast<int>(sizeof(text_->head))) {
      text_->head[text_->headLength++] = c;
    }
  }
  void Put(const char* s) {
    while (*s) Put(*s++);
  }

 private:
  FloatText* text_;
};

void SetTail(FloatText* text, const char* tail) {
  text->tailLength = static_cast<int>(std::strlen(tail));
  std::memcpy(text->tail, tail, static_cast<std::size_t>(text->tailLength));
}

// Decimal digits of an integral value of at least 2^53, exactly: the mantissa shifted left by
// the exponent in base 10^9 limbs. Returns the digit count written into `reversed` (least
// significant first).
int ExactIntegerDigits(double integral, char* reversed) {
  int exponent = 0;
  const double fraction = std::frexp(integral, &exponent);  // integral = fraction * 2^exponent
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  int shift = exponent - 53;
  constexpr std::uint32_t kBase = 1000000000;
  std::uint32_t limbs[40] = {};
  int limbCount = 0;
  while (mantissa != 0) {
    limbs[limbCount++] = static_cast<std::uint32_t>(mantissa % kBase);
    mantissa /= kBase;
  }
  for (; shift > 0; --shift) {
    std::uint32_t carry = 0;
    for (int i = 0; i < limbCount; ++i) {
      const std::uint64_t doubled = static_cast<std::uint64_t>(limbs[i]) * 2 + carry;
      limbs[i] = static_cast<std::uint32_t>(doubled % kBase);
      carry = static_cast<std::uint32_t>(doubled / kBase);
    }
    if (carry != 0 && limbCount < 40) limbs[limbCount++] = carry;
  }
  int count = 0;
  for (int i = 0; i < limbCount; ++i) {
    std::uint32_t limb = limbs[i];
    for (int d = 0; d < 9; ++d) {
      reversed[count++] = static_cast<char>('0' + limb % 10);
      limb /= 10;
    }
  }
  while (count > 1 && reversed[count - 1] == '0') --count;
  return count;
}

void IntegerDigits(double integral, HeadWriter* out) {
  if (integral < 1.0) {
    out->Put('0');
    return;
  }
  char reversed[400];
  int count = 0;
  if (integral < 9007199254740992.0) {
    // Below 2^53 the remainder is exact and floor(x / 10) is the exact quotient.
    while (integral >= 1.0) {
      reversed[count++] = static_cast<char>('0' + static_cast<int>(std::fmod(integral, 10.0)));
      integral = std::floor(integral / 10.0);
    }
  } else {
    count = ExactIntegerDigits(integral, reversed);
  }
  while (count > 0) out->Put(reversed[--count]);
}

// Makes `count` fraction digits of `fraction` (in [0, 1)) and returns what is left of it.
// Digits past kFloatMaxMadeDigits are 0 (each step moves the lowest set bit up by one), so they
// are not made.
double FractionDigits(double fraction, std::int64_t count, HeadWriter* out) {
  for (std::int64_t i = 0; i < count && i < kFloatMaxMadeDigits; ++i) {
    fraction *= 10.0;
    const double digit = std::floor(std::fmod(fraction, 10.0));
    out->Put(static_cast<char>('0' + static_cast<int>(digit)));
    fraction -= digit;
  }
  return fraction;
}

std::int64_t ExtraZeros(std::int64_t count) {
  return count > kFloatMaxMadeDigits ? count - kFloatMaxMadeDigits : 0;
}

// The digit that would follow, with its own fraction, must be greater than 5.
bool RoundsUp(double rest) { return std::fmod(rest * 10.0, 10.0) > 5.0; }

void FixedText(double value, std::int64_t precision, bool alternate, FloatText* text) {
  for (int pass = 0; pass < 2; ++pass) {
    HeadWriter out(text);
    const double fraction = std::fmod(value, 1.0);
    IntegerDigits(value - fraction, &out);
    if (precision > 0 || alternate) out.Put('.');
    const double rest = FractionDigits(fraction, precision, &out);
    text->zeros = ExtraZeros(precision);
    text->tailLength = 0;
    if (pass == 0 && RoundsUp(rest)) {
      const double raised = value + std::pow(10.0, static_cast<double>(-precision));
      if (std::isfinite(raised)) {
        value = raised;
        continue;
      }
    }
    break;
  }
}

// Leading digit, point and `precision` digits of the value brought to [1, 10) by repeated
// multiplication or division by 10, into the head; returns the exponent.
int ExponentDigits(double value, std::int64_t precision, bool alternate, FloatText* text) {
  int exponent = 0;
  for (int pass = 0; pass < 2; ++pass) {
    HeadWriter out(text);
    double scaled = value;
    exponent = 0;
    if (scaled != 0.0) {
      while (scaled >= 10.0) {
        scaled /= 10.0;
        ++exponent;
      }
      while (scaled < 1.0) {
        scaled *= 10.0;
        --exponent;
      }
    }
    const double lead = std::floor(std::fmod(scaled, 10.0));
    out.Put(static_cast<char>('0' + static_cast<int>(lead)));
    if (precision > 0 || alternate) out.Put('.');
    const double rest = FractionDigits(scaled - lead, precision, &out);
    text->zeros = ExtraZeros(precision);
    if (pass == 0 && RoundsUp(rest)) {
      const double raised = value + std::pow(10.0, static_cast<double>(exponent - precision));
      if (std::isfinite(raised)) {
        value = raised;
        continue;
      }
    }
    break;
  }
  return exponent;
}

void SetExponentTail(FloatText* text, char letter, int exponent) {
  char tail[8];
  const int magnitude = exponent < 0 ? -exponent : exponent;
  tail[0] = letter;
  tail[1] = exponent < 0 ? '-' : '+';
  tail[2] = static_cast<char>('0' + magnitude / 100 % 10);
  tail[3] = static_cast<char>('0' + magnitude / 10 % 10);
  tail[4] = static_cast<char>('0' + magnitude % 10);
  tail[5] = '\0';
  SetTail(text, tail);
}

void GeneralText(double value, int precision, bool alternate, bool upper, FloatText* text) {
  const std::int64_t significant = precision == 0 ? 1 : precision;
  const int exponent = ExponentDigits(value, significant - 1, alternate, text);
  // Index of the last non-zero digit among the made digits (0 is the leading digit).
  int lastNonZero = 0;
  for (int i = 0, digit = 0; i < text->headLength; ++i) {
    if (text->head[i] == '.') continue;
    if (text->head[i] != '0') lastNonZero = digit;
    ++digit;
  }
  if (exponent >= -4 && exponent < significant) {
    std::int64_t fractionDigits = significant - 1 - exponent;
    if (!alternate) {
      const std::int64_t untilLastNonZero = lastNonZero - exponent;
      if (untilLastNonZero < fractionDigits) fractionDigits = untilLastNonZero;
      if (fractionDigits < 0) fractionDigits = 0;
    }
    FixedText(value, fractionDigits, alternate, text);
    return;
  }
  if (!alternate) {
    text->zeros = 0;
    while (text->headLength > 1 && text->head[text->headLength - 1] == '0') --text->headLength;
    if (text->head[text->headLength - 1] == '.') --text->headLength;
  }
  SetExponentTail(text, upper ? 'E' : 'e', exponent);
}

void HexText(double value, int precision, bool alternate, bool upper, FloatText* text) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int exponent = 0;
  for (int pass = 0; pass < 2; ++pass) {
    HeadWriter out(text);
    double scaled = value;
    exponent = 0;
    if (scaled != 0.0) {
      while (scaled >= 2.0) {
        scaled /= 2.0;
        ++exponent;
      }
      while (scaled < 1.0) {
        scaled *= 2.0;
        --exponent;
      }
    }
    out.Put("0x");
    const double lead = std::floor(scaled);
    out.Put(digits[static_cast<int>(lead)]);
    if (precision > 0 || alternate) out.Put('.');
    double rest = scaled - lead;
    for (int i = 0; i < precision && i < kFloatMaxMadeDigits; ++i) {
      rest *= 16.0;
      const double digit = std::floor(rest);
      out.Put(digits[static_cast<int>(digit)]);
      rest -= digit;
    }
    text->zeros = ExtraZeros(precision);
    if (pass == 0 && std::floor(rest * 16.0) > 8.0) {
      // One unit of the last place; below 2^-2000 it no longer changes any double.
      const std::int64_t unitExponent = exponent - std::int64_t{4} * precision;
      const double raised =
          value + std::ldexp(1.0, unitExponent < -2000 ? -2000 : static_cast<int>(unitExponent));
      if (std::isfinite(raised)) {
        value = raised;
        continue;
      }
    }
    break;
  }
  char tail[16];
  int length = 0;
  tail[length++] = upper ? 'P' : 'p';
  tail[length++] = exponent < 0 ? '-' : '+';
  char reversed[8];
  int count = 0;
  int magnitude = exponent < 0 ? -exponent : exponent;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) tail[length++] = reversed[--count];
  tail[length] = '\0';
  SetTail(text, tail);
}

// The fixed texts of NaN and infinity, cut to the precision.
void NonFiniteText(bool isNaN, char conversion, int precision, bool alternate, FloatText* text) {
  const bool general = conversion == 'g' || conversion == 'G';
  const bool hex = conversion == 'a' || conversion == 'A';
  int cut = precision;
  if (general) cut = (precision == 0 ? 1 : precision) - 1;
  static const char* const kNaN[] = {"1", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
  static const char* const kInfinity[] = {"1", "1.$", "1.#J", "1.#IO", "1.#INF"};
  const char* body = isNaN ? kNaN[cut < 5 ? cut : 5] : kInfinity[cut < 4 ? cut : 4];
  HeadWriter out(text);
  if (hex) out.Put("0x");
  out.Put(body);
  if (cut == 0 && alternate) out.Put('.');
  text->zeros = 0;
  text->tailLength = 0;
  if (hex) {
    SetTail(text, conversion == 'A' ? "P+0" : "p+0");
  } else if (!general) {
    // Zeros make the text up to the point and the precision's digits.
    const std::int64_t length = static_cast<std::int64_t>(std::strlen(body));
    if (cut > 0 && static_cast<std::int64_t>(cut) + 2 > length) {
      text->zeros = static_cast<std::int64_t>(cut) + 2 - length;
    }
    if (conversion == 'e') SetTail(text, "e+000");
    if (conversion == 'E') SetTail(text, "E+000");
  }
}

}  // namespace

void MakeFloatText(double value, char conversion, int precision, bool alternate, FloatText* text) {
  if (precision < 0) precision = 6;
  text->negative = false;
  text->isNaN = false;
  text->zeros = 0;
  text->tailLength = 0;
  if (std::isnan(value)) {
    text->isNaN = true;
    NonFiniteText(true, conversion, precision, alternate, text);
    return;
  }
  if (std::isinf(value)) {
    text->negative = value < 0;
    NonFiniteText(false, conversion, precision, alternate, text);
    return;
  }
  if (value < 0) {
    text->negative = true;
    value = -value;
  }
  switch (conversion) {
    case 'f':
      FixedText(value, precision, alternate, text);
      break;
    case 'e':
    case 'E': {
      const int exponent = ExponentDigits(value, precision, alternate, text);
      SetExponentTail(text, conversion, exponent);
      break;
    }
    case 'g':
    case 'G':
      GeneralText(value, precision, alternate, conversion == 'G', text);
      break;
    default:
      HexText(value, precision, alternate, conversion == 'A', text);
      break;
  }
}

}  // namespace ViZav
