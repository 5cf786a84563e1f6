// Tests of the engine formatter: one table of format, arguments and expected text run through
// both the narrow and the wide entry points; string and character conversions across code
// pages; capacity cut-offs; and absurd widths and precisions written into small guarded buffers.
#include "ViZav/Format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ViZav/CharCode.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each byte becomes one UTF-16 unit, which is right only for ASCII text.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Formats with both entry points (ASCII formats read the same in Shift_JIS and UTF-16) into
// buffers with guard units after them. Returns the narrow result; checks the wide one is equal.
struct Call {
  std::function<std::string(const char*)> run;
};

// Copies the arguments into a closure so a row can hold them until the format is known; the same
// list then feeds both entry points.
template <typename... Args>
Call With(Args... args) {
  return Call{[=](const char* format) {
    // Capacity 512 plus eight guard units filled with 0x7F; a write past the capacity changes a
    // guard and fails the check below.
    constexpr int kCapacity = 512;
    constexpr int kGuard = 8;
    std::vector<char> narrow(kCapacity + kGuard, '\x7F');
    EXPECT_EQ(ViZav::FormatTextNarrow(narrow.data(), kCapacity, format, args...), 0);
    const std::u16string wideFormat = Widen(format);
    std::vector<char16_t> wide(kCapacity + kGuard, u'\x7F');
    EXPECT_EQ(ViZav::FormatTextWide(wide.data(), kCapacity, wideFormat.c_str(), args...), 0);
    for (int i = kCapacity; i < kCapacity + kGuard; ++i) {
      EXPECT_EQ(narrow[i], '\x7F');
      EXPECT_EQ(wide[i], u'\x7F');
    }
    // The narrow text runs to its first NUL and the wide text must be exactly its widened copy, so
    // every expected string in the table must be ASCII.
    const std::string result(narrow.data());
    EXPECT_EQ(std::u16string(wide.data()), Widen(result)) << "wide form of " << format;
    return result;
  }};
}

struct Row {
  const char* format;
  Call call;
  std::string expected;
};

}  // namespace

TEST(FormatTest, FormatsNumbersAsTheEngineDoes) {
  // Among the rows: a negative width from * is dropped rather than turned into left justification
  // ("%*d|" with -4 gives "7|") and a negative precision from * means none; the zero flag gives
  // way to a precision, as "%08.3d|" pads with spaces; a character that cannot continue a
  // specification ends it and prints from there on, so "%5+d" prints "+d"; and a NaN or infinity
  // text cut to the precision rounds its last kept character, so "%.2f" of infinity gives "1.#J".
  const std::vector<Row> rows = {
      // Fixed point: an exact 5 does not round; one rounding step then the digits again.
      {"%.0f", With(2.5), "2"},
      {"%.0f", With(2.51), "3"},
      {"%.0f", With(0.5), "0"},
      {"%.0f", With(99.6), "100"},
      {"%.0f", With(37.5), "37"},
      {"%.1f", With(0.25), "0.2"},
      {"%.1f", With(0.26), "0.3"},
      {"%f", With(3.25), "3.250000"},
      {"%f", With(-1.5), "-1.500000"},
      {"%.3f", With(0.9996), "1.000"},
      {"%#.0f", With(2.0), "2."},
      {"%+.2f", With(1.0), "+1.00"},
      {"% .1f", With(2.0), " 2.0"},
      {"%5.1f|", With(3.14159), "  3.1|"},
      {"%-7.2f|", With(3.14159), "3.14   |"},
      {"%07.2f", With(-3.14159), "-003.14"},
      {"%f", With(1e22), "10000000000000000000000.000000"},
      {"%.0f", With(1e23), "99999999999999991611392"},
      {"%.0f", With(9007199254740993.0), "9007199254740992"},
      {"%.0f", With(DBL_MAX),
       "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
       "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
       "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
       "168738177180919299881250404026184124858368"},
      {"%.3f", With(1e-300), "0.000"},
      // Exponential: three exponent digits.
      {"%e", With(12345.678), "1.234568e+004"},
      {"%e", With(-12345.678), "-1.234568e+004"},
      {"%E", With(0.0001), "1.000000E-004"},
      {"%e", With(0.0), "0.000000e+000"},
      {"%.3e", With(9.9996), "1.000e+001"},
      {"%.0e", With(2.5), "2e+000"},
      {"%#.0e", With(3.0), "3.e+000"},
      {"%e", With(1e300), "1.000000e+300"},
      {"%.2e", With(5e-324), "4.94e-324"},
      // General.
      {"%g", With(100000.0), "100000"},
      {"%g", With(1000000.0), "1e+006"},
      {"%g", With(0.0001), "0.0001"},
      {"%g", With(0.0), "0"},
      {"%g", With(123.456), "123.456"},
      {"%g", With(1e-5), "1e-005"},
      {"%G", With(1e-10), "1E-010"},
      {"%g", With(123456789.0), "1.23457e+008"},
      {"%g", With(999999.7), "1e+006"},
      {"%#g", With(1.0), "1.00000"},
      {"%#g", With(1e10), "1.00000e+010"},
      {"%.0g", With(25.0), "2e+001"},
      {"%.3g", With(0.00012345), "0.000123"},
      // Hexadecimal floating point.
      {"%a", With(1.0), "0x1.000000p+0"},
      {"%A", With(255.5), "0x1.FF0000P+7"},
      {"%a", With(0.0), "0x0.000000p+0"},
      {"%a", With(-0.75), "-0x1.800000p-1"},
      {"%.0a", With(1.5), "0x1p+0"},
      {"%.0a", With(1.6), "0x1p+1"},
      // NaN and infinity: the fixed texts cut to the precision.
      {"%f", With(kNaN), "1.#QNAN0"},
      {"%.2f", With(kInf), "1.#J"},
      {"%e", With(-kInf), "-1.#INF00e+000"},
      {"%f", With(kInf), "1.#INF00"},
      {"%.0f", With(kNaN), "1"},
      {"%#.0f", With(kInf), "1."},
      {"%.1f", With(kNaN), "1.$"},
      {"%.2f", With(kNaN), "1.#R"},
      {"%.3f", With(kNaN), "1.#QO"},
      {"%.4f", With(kNaN), "1.#QNB"},
      {"%.5f", With(kNaN), "1.#QNAN"},
      {"%.8f", With(kNaN), "1.#QNAN000"},
      {"%.3f", With(kInf), "1.#IO"},
      {"%.4f", With(kInf), "1.#INF"},
      {"%g", With(kNaN), "1.#QNAN"},
      {"%g", With(kInf), "1.#INF"},
      {"%.3g", With(kInf), "1.#J"},
      {"%E", With(kNaN), "1.#QNAN0E+000"},
      {"%a", With(kNaN), "0x1.#QNANp+0"},
      {"%A", With(-kInf), "-0x1.#INFP+0"},
      {"%+f", With(kNaN), "1.#QNAN0"},
      {"%+f", With(kInf), "+1.#INF00"},
      {"%10.2f|", With(kInf), "      1.#J|"},
      {"%-10.2f|", With(-kInf), "-1.#J     |"},
      // Integers.
      {"%d", With(0), "0"},
      {"%i", With(-123), "-123"},
      {"%05d", With(-42), "-0042"},
      {"%-5d|", With(42), "42   |"},
      {"%+d", With(7), "+7"},
      {"% d", With(7), " 7"},
      {"%+ d", With(7), "+7"},
      {"%+u", With(7), "7"},
      {"%#x", With(0), "0x0"},
      {"%#X", With(255), "0XFF"},
      {"%x", With(255), "ff"},
      {"%#o", With(8), "010"},
      {"%#o", With(0), "00"},
      {"%#d", With(5), "5"},
      {"%.0d", With(0), "0"},
      {"%.3d", With(-7), "-007"},
      {"%8.3d|", With(5), "     005|"},
      {"%-8.3d|", With(5), "005     |"},
      {"%08.3d|", With(5), "     005|"},
      {"%-08d|", With(5), "5       |"},
      {"%#08x", With(255), "0x0000ff"},
      {"%u", With(-1), "4294967295"},
      {"%ld", With(-1), "-1"},
      {"%I32d", With(-1), "-1"},
      {"%Id", With(12), "12"},
      {"%hd", With(70000), "4464"},
      {"%hu", With(-1), "65535"},
      {"%016lld", With(123456789LL), "0000000123456789"},
      {"%lld", With(LLONG_MIN), "-9223372036854775808"},
      {"%I64d", With(-5LL), "-5"},
      {"%llx", With(-1LL), "ffffffffffffffff"},
      {"%I64u", With(~0ULL), "18446744073709551615"},
      {"%*d", With(5, 42), "   42"},
      {"%-*d|", With(4, 7), "7   |"},
      {"%*d|", With(-4, 7), "7|"},
      {"%.*d", With(3, 7), "007"},
      {"%.*d", With(-3, 7), "7"},
      {"%p", With(reinterpret_cast<void*>(0x1234)), "00001234"},
      {"%p", With(reinterpret_cast<void*>(0x123456789ABCULL)), "123456789ABC"},
      {"%10p|", With(reinterpret_cast<void*>(0xABC)), "  00000ABC|"},
      // The game's formats.
      {"%016lld (%04d/%02d/%02d %02d:%02d:%02d)", With(98765LL, 2024, 3, 9, 7, 5, 0),
       "0000000000098765 (2024/03/09 07:05:00)"},
      // Characters.
      {"%c", With('A'), "A"},
      {"%3c|", With('A'), "  A|"},
      {"%-3c|", With('A'), "A  |"},
      {"%03c", With('A'), "00A"},
      // Specifications that take no argument or end early.
      {"a%nb%d", With(5), "ab5"},
      {"%Zx", With(), "x"},
      {"%y", With(), "y"},
      {"%5y", With(), "y"},
      {"%-.y", With(), "y"},
      {"%..2d", With(), ".2d"},
      {"%5+d", With(), "+d"},
      {"%l5d", With(), "5d"},
      {"%h.d", With(), ".d"},
      {"%%d", With(), "%d"},
      {"%5%d", With(), "%d"},
      {"%-%y", With(), "%y"},
      {"100%%", With(), "100%"},
      {"end%", With(), "end"},
      {"%-", With(), ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.call.run(row.format), row.expected) << "format " << row.format;
  }
}

namespace {

// Formats into `capacity` units of a buffer with guard units after it; checks the guard.
template <typename Unit, typename... Args>
std::basic_string<Unit> Guarded(int (*format)(Unit*, int, const Unit*, ...), int capacity,
                                const Unit* text, Args... args) {
  constexpr int kGuard = 16;
  // A capacity of zero or less leaves no room, so the whole buffer is guard and any written unit
  // fails; capacity -3 still gets 16 guard units while the raw -3 goes to the formatter.
  const int room = capacity > 0 ? capacity : 0;
  std::vector<Unit> buffer(static_cast<std::size_t>(room) + kGuard, static_cast<Unit>(0x7F));
  EXPECT_EQ(format(buffer.data(), capacity, text, args...), 0);
  for (int i = room; i < room + kGuard; ++i) {
    EXPECT_EQ(buffer[i], static_cast<Unit>(0x7F)) << "wrote past the capacity at " << i;
  }
  // With no room there is nothing to read, and an empty string is what the callers expect.
  if (capacity <= 0) return {};
  bool terminated = false;
  // Some unit within the capacity must be the terminator, or the read that follows would run into
  // the guard.
  for (int i = 0; i < capacity; ++i) terminated = terminated || buffer[i] == 0;
  EXPECT_TRUE(terminated);
  return std::basic_string<Unit>(buffer.data());
}

// Passes its variadic arguments on as one va_list; as the UTF-8 checks below expect, the output is
// UTF-8, %s reads Shift_JIS and %S reads UTF-16.
int FormatUtf8(char* buffer, int capacity, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const int result = ViZav::FormatTextCharCode(ViZav::kCodePageUtf8, 0, ViZav::kCodePageShiftJis,
                                               ViZav::kCodePageUtf16LE, buffer, capacity, format,
                                               arguments);
  va_end(arguments);
  return result;
}

}  // namespace

TEST(FormatTest, StringsAndCharactersAcrossCodePages) {
  using ViZav::FormatTextNarrow;
  using ViZav::FormatTextWide;
  // Typed null pointers, so each variadic call passes a null of the pointer type its conversion
  // reads.
  const char* nullNarrow = nullptr;
  const char16_t* nullWide = nullptr;
  // Wide format: "%s" wide, "%S" narrow (Shift_JIS).
  EXPECT_EQ(Guarded(FormatTextWide, 64, u"[%S]", "\x93\xfa\x96\x7b"), u"[日本]");
  EXPECT_EQ(Guarded(FormatTextWide, 64, u"[%s]", u"日本"), u"[日本]");
  // In a wide format %c takes a wide character and %C a narrow one; the next line passes 0xB1 as a
  // single-byte Shift_JIS code.
  EXPECT_EQ(Guarded(FormatTextWide, 64, u"%c%C", u'あ', 'A'), u"あA");
  EXPECT_EQ(Guarded(FormatTextWide, 64, u"%C", 0xB1), u"ｱ");
  // A surrogate pair passes through %s unchanged in the wide format.
  EXPECT_EQ(Guarded(FormatTextWide, 64, u"%s|%S", u"\U0001F600", "\x82\xa0"), u"\U0001F600|あ");
  // Narrow format: "%s" narrow, "%S" wide.
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "[%S]", u"日本"), "[\x93\xfa\x96\x7b]");
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "[%s]", "\x93\xfa\x96\x7b"), "[\x93\xfa\x96\x7b]");
  // Conversely, %C in a narrow format takes a UTF-16 character and writes its two-byte code.
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "%C", u'あ'), "\x82\xa0");
  // The literal is split so the hex escape ends before the digit 5; the format's own two-byte
  // characters are copied around the number.
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "\x93\xfa%d\x96\x7b", 5), "\x93\xfa" "5\x96\x7b");
  // A wide argument with a character Shift_JIS lacks ends that argument's text.
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "[%S]", u"a\u00e9b"), "[a]");
  // UTF-8 output with a Shift_JIS and a UTF-16 argument.
  EXPECT_EQ(Guarded(FormatUtf8, 64, "%s|%S|%c", "\x93\xfa", u"本", 'x'), "日|本|x");
  // 2.25 is an exact half and stays at 2.2, then two spaces pad it to the width of five.
  EXPECT_EQ(Guarded(FormatUtf8, 64, "é%5.1f", 2.25), "é  2.2");

  // Null pointers, widths, precisions.
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "%5s|", nullNarrow), "(null)|");
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "%8S|", nullWide), "  (null)|");
  EXPECT_EQ(Guarded(FormatTextWide, 64, u"%s", nullWide), u"(null)");
  // Precision cuts the null text like any other string.
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "%.3s|", nullNarrow), "(nu|");
  // The zero flag pads strings with '0', but '-' overrides it and pads with spaces on the right.
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "%05s", "ab"), "000ab");
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "%-05s|", "ab"), "ab   |");
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "%-5s|", "ab"), "ab   |");
  // Strings drop a negative * width too, leaving "ab" unpadded.
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "%*s|", -5, "ab"), "ab|");
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "%.2s", "abcd"), "ab");
  // String precision counts bytes and never splits a two-byte character: 1 byte keeps none, 3
  // bytes keep one character.
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "%.1s|", "\x82\xa0\x82\xa2"), "|");
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "%.3s|", "\x82\xa0\x82\xa2"), "\x82\xa0|");
  // Width counts bytes too: a two-byte character gets two spaces to reach four.
  EXPECT_EQ(Guarded(FormatTextNarrow, 64, "%4s|", "\x82\xa0"), "  \x82\xa0|");
  // A surrogate pair is two units, so precision 1 drops it whole.
  EXPECT_EQ(Guarded(FormatTextWide, 64, u"%.1s|", u"\U0001F600"), u"|");
}

TEST(FormatTest, LongFormatsAndArgumentsUseLargerWorkAreas) {
  // A format beyond the fixed work area and a string argument beyond the conversion area.
  const std::string head(3000, 'x');
  const std::string format = head + "%d|%S";
  std::u16string wideArgument;
  std::string expectedTail;
  for (int i = 0; i < 700; ++i) {
    wideArgument += u"あ";
    expectedTail += "\x82\xa0";
  }
  const std::string result =
      Guarded(ViZav::FormatTextNarrow, 8000, format.c_str(), 42, wideArgument.c_str());
  EXPECT_EQ(result, head + "42|" + expectedTail);
}

TEST(FormatTest, CutsAtTheCapacity) {
  using ViZav::FormatTextNarrow;
  using ViZav::FormatTextWide;
  // Capacity counts the terminator: 5 units keep four characters and 1 keeps none.
  EXPECT_EQ(Guarded(FormatTextWide, 5, u"abcdefgh"), u"abcd");
  EXPECT_EQ(Guarded(FormatTextWide, 1, u"abcdefgh"), u"");
  // Zero and negative capacities must leave the buffer untouched, which the guard check in Guarded
  // sees.
  EXPECT_EQ(Guarded(FormatTextWide, 0, u"abcdefgh"), u"");
  EXPECT_EQ(Guarded(FormatTextWide, -3, u"abcdefgh"), u"");
  // The surrogate pair needs two units plus the terminator, four in all, so capacity 3 drops it
  // whole and 4 keeps it.
  EXPECT_EQ(Guarded(FormatTextWide, 3, u"A\U0001F600B"), u"A");
  EXPECT_EQ(Guarded(FormatTextWide, 4, u"A\U0001F600B"), u"A\U0001F600");
  // Four bytes hold one two-byte character and the terminator; the second character would need two
  // more.
  EXPECT_EQ(Guarded(FormatTextNarrow, 4, "%s", "\x82\xa0\x82\xa2"), "\x82\xa0");
  // Two bytes cannot hold a two-byte character and its terminator, so the result is empty.
  EXPECT_EQ(Guarded(FormatTextNarrow, 2, "\x82\xa0"), "");
  // The cut falls inside a number: five digits of 12345678 fit before the terminator and the rest
  // of the format is lost.
  EXPECT_EQ(Guarded(FormatTextNarrow, 6, "%d|%s", 12345678, "x"), "12345");
  // "%8.3f" of 1.5 would be "   1.500"; its first five characters remain.
  EXPECT_EQ(Guarded(FormatTextNarrow, 6, "%8.3f", 1.5), "   1.");
  EXPECT_EQ(Guarded(FormatTextNarrow, 6, "%c%c%c%c%c%c", 'a', 'b', 'c', 'd', 'e', 'f'), "abcde");
}

TEST(FormatTest, AbsurdWidthsAndPrecisionsStayInSmallBuffers) {
  using ViZav::FormatTextNarrow;
  using ViZav::FormatTextWide;
  struct Case {
    const char* format;
    std::function<std::string(const char*)> run;
    std::string expected;
  };
  // Capacity 16 caps every narrow result at 15 characters, so each huge width or precision must
  // stop at the capacity.
  auto narrow = [](auto... args) {
    return [=](const char* format) { return Guarded(FormatTextNarrow, 16, format, args...); };
  };
  // Rows expect widths of 2147483647 and beyond, and INT_MAX from *, to pad up to the capacity;
  // INT_MIN from * is dropped like any negative width; large precisions give digits up to the
  // capacity, so 1e300 shows its first 15 integer digits; and "%g" of 2.0 still drops trailing
  // zeros unless # is given.
  const std::vector<Case> cases = {
      {"%2147483647d", narrow(5), std::string(15, ' ')},
      {"%-2147483647d|", narrow(5), "5" + std::string(14, ' ')},
      {"%99999999999999999999d", narrow(5), std::string(15, ' ')},
      {"%.2147483647d", narrow(5), std::string(15, '0')},
      {"%*d", narrow(INT_MAX, 1), std::string(15, ' ')},
      {"%*d", narrow(INT_MIN, 1), "1"},
      {"%.*d", narrow(INT_MAX, 1), std::string(15, '0')},
      {"%.99999f", narrow(1.5), "1.5000000000000"},
      {"%.2147483647f", narrow(1.0 / 3.0), "0.3333333333333"},
      {"%.2147483647f", narrow(1e300), "100000000000000"},
      {"%.2147483647e", narrow(2.0), "2.0000000000000"},
      {"%.2147483647g", narrow(2.0), "2"},
      {"%#.2147483647g", narrow(2.0), "2.0000000000000"},
      {"%.2147483647a", narrow(2.0), "0x1.00000000000"},
      {"%.2147483647f", narrow(kNaN), "1.#QNAN00000000"},
      {"%.2147483647e", narrow(-kInf), "-1.#INF00000000"},
      {"%2147483647f", narrow(1.0), std::string(15, ' ')},
      {"%02147483647f", narrow(-1.0), "-" + std::string(14, '0')},
      {"%.*f", narrow(INT_MAX, 0.5), "0.5000000000000"},
      {"%2147483647s", narrow("ab"), std::string(15, ' ')},
      {"%.2147483647s", narrow("ab"), "ab"},
      {"%2147483647c", narrow('a'), std::string(15, ' ')},
      {"%-2147483647c|", narrow('a'), "a" + std::string(14, ' ')},
      {"%2147483647p", narrow(nullptr), std::string(15, ' ')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(c.format), c.expected) << c.format;
  }
  // The same in UTF-16 with a capacity of one unit more than its terminator.
  EXPECT_EQ(Guarded(FormatTextWide, 2, u"%2147483647d", 5), u" ");
  EXPECT_EQ(Guarded(FormatTextWide, 2, u"%.2147483647f", 1.0), u"1");
}
