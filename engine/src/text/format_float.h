// The digits of the formatter's floating-point conversions ("e", "E", "f", "g", "G", "a", "A"),
// made with the engine's own digit loops: remainders by 10 and floors, a single rounding step
// taken only when the following digit is greater than 5 (greater than 8 for hexadecimal), then
// one re-run. Non-finite values give the engine's fixed texts. Standard library only; any thread.
#pragma once

#include <cstdint>

namespace ViZav {

// Fraction digits actually made: every digit past this many is 0 for any double, so longer
// precisions are carried as a count of trailing zeros.
inline constexpr int kFloatMaxMadeDigits = 1100;

// The text of one conversion without sign and padding: `head`, then `zeros` zero characters,
// then `tail` (the exponent part).
struct FloatText {
  char head[kFloatMaxMadeDigits + 400];
  int headLength = 0;
  std::int64_t zeros = 0;
  char tail[16];
  int tailLength = 0;
  bool negative = false;  // a negative finite value or negative infinity
  bool isNaN = false;     // NaN takes no sign at all
};

// `precision` is -1 when not given (6 is used then).
void MakeFloatText(double value, char conversion, int precision, bool alternate, FloatText* text);

}  // namespace ViZav
