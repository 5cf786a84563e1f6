// Tests of character codes: whole-string round trips between UTF-16 and every table page, the
// Unicode forms, cut-offs and unmappable characters, single characters read and written, the
// code-page-aware string functions, and broken input that must never be read past its end.
#include "ViZav/CharCode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ViZav::ConvertStringCharCode;
using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Lays each UTF-16 unit out low byte first, the layout these tests give as page 1200; no
// terminator is added.
Bytes Utf16Bytes(const std::u16string& text) {
  Bytes bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// Converts `source` (terminated by a zero unit of `from`, which the caller includes) into a
// destination of `room` bytes followed by guard bytes; checks the guard and returns the bytes
// written before the terminator.
Bytes Convert(const Bytes& source, int from, int to, std::size_t room, int* result = nullptr) {
  constexpr std::size_t kGuard = 8;
  // The guard bytes after room start as 0xEE, so any of them changed afterwards means the
  // conversion wrote past room.
  std::vector<std::uint8_t> destination(room + kGuard, 0xEE);
  const int written = ConvertStringCharCode(source.data(), from, destination.data(), room, to);
  if (result != nullptr) *result = written;
  for (std::size_t i = room; i < destination.size(); ++i) {
    EXPECT_EQ(destination[i], 0xEE) << "wrote past the destination at " << i;
  }
  // A known page must report at least one terminator unit whenever room holds one; an unknown page
  // (unit size -1) need only report a non-negative count.
  const int unit = ViZav::GetCodePageUnitSize(to);
  EXPECT_GE(written, unit == -1 ? 0 : (room >= static_cast<std::size_t>(unit) ? unit : 0));
  // A count shorter than one unit means not even the terminator fit, so there is no text to
  // return.
  if (written < unit) return {};
  // The terminator must be the last unit written.
  for (int i = 0; i < unit; ++i) EXPECT_EQ(destination[written - unit + i], 0);
  // Only the bytes before the terminator come back: in the "ABC into three bytes" case for 932,
  // written is 3, and 'A' and 'B' are returned.
  return Bytes(destination.begin(), destination.begin() + (written - unit));
}

// Appends one zero unit of the page, for example two zero bytes for 1200; callers pass only known
// pages, since the unit size is used as a count.
Bytes Terminated(Bytes bytes, int codePage) {
  bytes.insert(bytes.end(), static_cast<std::size_t>(ViZav::GetCodePageUnitSize(codePage)), 0);
  return bytes;
}

}  // namespace

// For each page, the UTF-16 text must become exactly the listed bytes. The result must be that
// byte count plus one for the terminator, and the same count must come back when only the size is
// asked for. The bytes must then convert back to the same UTF-16.
TEST(CharCodeTest, RoundTripsBetweenUtf16AndEveryPage) {
  struct Case {
    int codePage;
    std::u16string text;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {932, u"日本語のテスト", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x58\x83\x67"},
      {932, u"ｱｲｳ A\\", "\xb1\xb2\xb3 A\\"},
      {936, u"中文测试", "\xd6\xd0\xce\xc4\xb2\xe2\xca\xd4"},
      {949, u"한국어 시험", "\xc7\xd1\xb1\xb9\xbe\xee\x20\xbd\xc3\xc7\xe8"},
      {950, u"繁體中文", "\xc1\x63\xc5\xe9\xa4\xa4\xa4\xe5"},
      {1252, u"Café €½", "Caf\xe9 \x80\xbd"},
      {32764, u"Привет, мир", "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0"},
      {65001, u"日本 \U0001F600", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
      {32765, u"Caf\u00e9", "Caf\xe9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    const Bytes utf16 = Terminated(Utf16Bytes(c.text), 1200);
    const Bytes encoded = BytesOf(c.encoded);
    int result = 0;
    // Room 256 is larger than any case needs, so nothing is cut here.
    EXPECT_EQ(Convert(utf16, 1200, c.codePage, 256, &result), encoded);
    EXPECT_EQ(result, static_cast<int>(encoded.size()) + 1);
    // A null destination with room 0 asks only for the size of the full conversion.
    EXPECT_EQ(ConvertStringCharCode(utf16.data(), 1200, nullptr, 0, c.codePage), result)
        << "the size asked for with no destination";
    EXPECT_EQ(Convert(Terminated(encoded, c.codePage), c.codePage, 1200, 256),
              Utf16Bytes(c.text));
  }
}

TEST(CharCodeTest, ConvertsBetweenUnicodeForms) {
  struct Case {
    const char* name;
    int from;
    Bytes source;
    int to;
    Bytes expected;
  };
  const Bytes pair16 = {0x3D, 0xD8, 0x00, 0xDE};                // U+1F600, UTF-16LE
  const Bytes utf8 = {0xF0, 0x9F, 0x98, 0x80};                  // U+1F600, UTF-8
  const Bytes le32 = {0x41, 0, 0, 0, 0x00, 0xF6, 0x01, 0x00};   // "A" U+1F600, UTF-32LE
  const Bytes be32 = {0, 0, 0, 0x41, 0x00, 0x01, 0xF6, 0x00};   // the same, UTF-32BE
  // A target that cannot hold a character is expected to react in two ways. A code point above
  // 0xFFFF headed for Shift_JIS is dropped and the text goes on. An unmappable byte headed for the
  // Western page ends the string.
  const std::vector<Case> cases = {
      {"UTF-8 to surrogate pair", 65001, utf8, 1200, pair16},
      {"surrogate pair to UTF-8", 1200, pair16, 65001, utf8},
      {"UTF-16BE pair to UTF-8", 1201, {0xD8, 0x3D, 0xDE, 0x00}, 65001, utf8},
      {"UTF-32LE to UTF-16LE", 32766, le32, 1200, {0x41, 0, 0x3D, 0xD8, 0x00, 0xDE}},
      {"UTF-32BE to UTF-16LE", 32767, be32, 1200, {0x41, 0, 0x3D, 0xD8, 0x00, 0xDE}},
      {"UTF-16LE to UTF-32BE", 1200, {0x41, 0, 0x3D, 0xD8, 0x00, 0xDE}, 32767, be32},
      {"UTF-32LE to UTF-32BE", 32766, le32, 32767, be32},
      {"UTF-16LE to UTF-16BE", 1200, {0x42, 0x30}, 1201, {0x30, 0x42}},
      {"six-byte UTF-8 to UTF-32LE", 65001, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 32766,
       {0x00, 0x00, 0x00, 0x04}},
      {"UTF-32LE above 0xFFFF to Shift_JIS left out", 32766, le32, 932, {0x41}},
      {"UTF-8 to single bytes as code points", 65001, {0x41, 0xC3, 0xA9, 0xE3, 0x81, 0x82, 0x42},
       32765, {0x41, 0xE9, 0x42}},
      {"Shift_JIS to UTF-8", 932, {0x82, 0xA0}, 65001, {0xE3, 0x81, 0x82}},
      {"GBK to Shift_JIS", 936, {0xD6, 0xD0}, 932, {0x92, 0x86}},
      {"Big5 to UTF-32LE", 950, {0xA4, 0xA4}, 32766, {0x2D, 0x4E, 0, 0}},
      {"Cyrillic to Western ends at the first unmappable", 32764, {0x41, 0xCF, 0x42}, 1252,
       {0x41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Room 64 exceeds every expected output, so each result depends on the conversion alone, never
    // on a cut.
    EXPECT_EQ(Convert(Terminated(c.source, c.from), c.from, c.to, 64), c.expected);
  }
}

TEST(CharCodeTest, CutsOffWhatDoesNotFit) {
  struct Case {
    const char* name;
    std::u16string text;
    int to;
    std::size_t room;
    Bytes expected;
    int result;
  };
  // result counts the bytes written, terminator included. The text stops at the last whole
  // character that fits with its terminator. In "UTF-16 pair not split", room 5 holds 'A' (2
  // bytes) and a 2-byte terminator but not the 4-byte pair, so result is 4. With room 1, page 1200
  // cannot even hold its 2-byte terminator and gives 0.
  const std::vector<Case> cases = {
      {"ABC into three bytes", u"ABC", 932, 3, {'A', 'B'}, 3},
      {"code point above 0xFFFF left out", u"A\U0001F600B", 932, 16, {'A', 'B'}, 3},
      {"unmappable character ends the string", u"A\u00e9BC", 932, 16, {'A'}, 2},
      {"unmappable in a single-byte page", u"AЖB", 1252, 16, {'A'}, 2},
      {"two-byte character not split", u"Aあ", 932, 3, {'A'}, 2},
      {"surrogate pair not split", u"A\U0001F600", 65001, 4, {'A'}, 2},
      {"UTF-16 pair not split", u"A\U0001F600", 1200, 5, {'A', 0}, 4},
      {"room for the terminator only", u"ABC", 65001, 1, {}, 1},
      {"less than one unit", u"ABC", 1200, 1, {}, 0},
      {"no room at all", u"ABC", 932, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    EXPECT_EQ(Convert(Terminated(Utf16Bytes(c.text), 1200), 1200, c.to, c.room, &result),
              c.expected);
    EXPECT_EQ(result, c.result);
  }
  // Same page on both sides: copied up to the room, cut at a whole character.
  const Bytes sjis = Terminated({'A', 0x82, 0xA0, 'B'}, 932);
  EXPECT_EQ(Convert(sjis, 932, 932, 3), Bytes({'A'}));
  EXPECT_EQ(Convert(sjis, 932, 932, 4), Bytes({'A', 0x82, 0xA0}));
}

// An unknown page on either side makes the string conversion return 0. The single-character
// functions report -1 or 0.
TEST(CharCodeTest, RefusesUnknownCodePages) {
  const Bytes text = Terminated({'A'}, 932);
  std::uint8_t destination[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  for (const auto& [from, to] : std::vector<std::pair<int, int>>{{437, 932}, {932, 1234}}) {
    EXPECT_EQ(ConvertStringCharCode(text.data(), from, destination, sizeof(destination), to), 0);
    // The first byte is still 0xEE, so not even a terminator was written.
    EXPECT_EQ(destination[0], 0xEE);
  }
  EXPECT_EQ(ViZav::GetCodePageUnitSize(437), -1);
  EXPECT_EQ(ViZav::GetCharBytes(text.data(), 437), -1);
  EXPECT_EQ(ViZav::ConvertCharCode('A', 437, 932), 0u);
  EXPECT_EQ(ViZav::PutCharCode('A', 437, nullptr, 8), 0);
  EXPECT_EQ(ViZav::GetDefaultNarrowCodePage(), 932);
}

// Each reader must return the code and length of the first character only, whatever follows it.
// The writer must need exactly that length, refuse a room one byte short, and write back the same
// bytes.
TEST(CharCodeTest, ReadsAndWritesSingleCharacters) {
  struct Case {
    int codePage;
    Bytes bytes;  // one character followed by more text
    std::uint32_t code;
    int length;
  };
  // Cases such as {0x41, 0x82} check that a lead byte after the first character is not taken into
  // it.
  const std::vector<Case> cases = {
      {932, {0x82, 0xA0, 0x41}, 0x82A0, 2},
      {932, {0xB1, 0x41}, 0xB1, 1},
      {932, {0x41, 0x82}, 0x41, 1},
      {936, {0xD6, 0xD0, 0}, 0xD6D0, 2},
      {1252, {0x80, 0}, 0x80, 1},
      {32765, {0xE9, 0}, 0xE9, 1},
      {1200, {0x42, 0x30, 0, 0}, 0x3042, 2},
      {1200, {0x3D, 0xD8, 0x00, 0xDE, 0, 0}, 0x1F600, 4},
      {1201, {0xD8, 0x3D, 0xDE, 0x00, 0, 0}, 0x1F600, 4},
      {32766, {0x00, 0xF6, 0x01, 0x00}, 0x1F600, 4},
      {32767, {0x00, 0x01, 0xF6, 0x00}, 0x1F600, 4},
      {65001, {0x41, 0x80}, 0x41, 1},
      {65001, {0xC3, 0xA9, 0}, 0xE9, 2},
      {65001, {0xE3, 0x81, 0x82, 0}, 0x3042, 3},
      {65001, {0xF0, 0x9F, 0x98, 0x80, 0}, 0x1F600, 4},
      {65001, {0xF8, 0x88, 0x80, 0x80, 0x80, 0}, 0x200000, 5},
      {65001, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0}, 0x7FFFFFFF, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.codePage << " code " << std::hex << c.code);
    int length = 0;
    EXPECT_EQ(ViZav::GetCharCode(c.bytes.data(), c.codePage, &length), c.code);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(ViZav::GetCharBytes(c.bytes.data(), c.codePage), c.length);
    EXPECT_EQ(ViZav::PutCharCode(c.code, c.codePage, nullptr, 0), c.length);
    std::uint8_t out[8] = {};
    // A room one byte too small must give 0 rather than part of the character.
    EXPECT_EQ(ViZav::PutCharCode(c.code, c.codePage, out, c.length - 1), 0) << "room too small";
    EXPECT_EQ(ViZav::PutCharCode(c.code, c.codePage, out, 8), c.length);
    EXPECT_EQ(Bytes(out, out + c.length), Bytes(c.bytes.begin(), c.bytes.begin() + c.length));
  }
  // The terminator reads as code 0 of one unit.
  const std::uint8_t zeros[4] = {};
  for (int codePage : {932, 1200, 32767, 65001}) {
    int length = -1;
    EXPECT_EQ(ViZav::GetCharCode(zeros, codePage, &length), 0u);
    EXPECT_EQ(length, ViZav::GetCodePageUnitSize(codePage));
  }
}

// Here 0 means no mapping: a code above 0xFFFF into 932, a code with no single byte in 32765, or a
// value that is no character of its source page, such as a two-byte value in single-byte 1252. The
// same page on both sides gives the code back unchanged.
TEST(CharCodeTest, ConvertsSingleCodes) {
  struct Case {
    std::uint32_t code;
    int from;
    int to;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {0x82A0, 932, 1200, 0x3042},   {0x3042, 65001, 932, 0x82A0},  {0x1F600, 1200, 932, 0},
      {0x1F600, 32766, 65001, 0x1F600}, {0xD6D0, 936, 932, 0x9286}, {0x80, 1252, 1200, 0x20AC},
      {0xCF, 32764, 1200, 0x041F},   {0x00E9, 1200, 32765, 0xE9},   {0x3042, 1200, 32765, 0},
      {0x82A0, 932, 932, 0x82A0},    {0x12345, 932, 1200, 0},       {0x8140, 1252, 1200, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViZav::ConvertCharCode(c.code, c.from, c.to), c.expected)
        << std::hex << c.code << " from " << std::dec << c.from << " to " << c.to;
  }
}

// Damaged sequences have fixed expected results. Each broken UTF-8 sequence becomes U+FFFD, and so
// does a UTF-32 value above Unicode. Lone UTF-16 surrogates pass through as they are. A Shift_JIS
// lead byte cut off by the terminator is dropped.
TEST(CharCodeTest, BrokenInputIsNeverReadPastItsEnd) {
  struct Case {
    const char* name;
    int codePage;
    Bytes text;  // terminated; kept in a buffer of exactly this size
    std::u16string asUtf16;
  };
  const std::vector<Case> cases = {
      {"truncated UTF-8 at the end", 65001, {0x41, 0xE3, 0x81, 0}, u"A\uFFFD"},
      {"truncated UTF-8 before text", 65001, {0xF0, 0x9F, 0x41, 0}, u"\uFFFDA"},
      {"stray continuation bytes", 65001, {0x80, 0xBF, 0x41, 0}, u"\uFFFD\uFFFDA"},
      {"impossible bytes", 65001, {0xFE, 0xFF, 0}, u"\uFFFD\uFFFD"},
      {"six-byte lead at the end", 65001, {0xFC, 0}, u"\uFFFD"},
      {"overlong zero", 65001, {0xC0, 0x80, 0x41, 0}, u"\uFFFDA"},
      {"lone high surrogate at the end", 1200, {0x3D, 0xD8, 0, 0}, u"\xD83D"},
      {"high surrogate before a letter", 1200, {0x3D, 0xD8, 0x41, 0, 0, 0}, u"\xD83D" u"A"},
      {"lone low surrogate", 1200, {0x00, 0xDE, 0x41, 0, 0, 0}, u"\xDE00" u"A"},
      {"lead byte at the end", 932, {0x41, 0x82, 0}, u"A"},
      {"code above Unicode", 32766, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, u"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Heap copies of exact size: any read past the terminator is caught by the sanitizer.
    const Bytes text = c.text;
    EXPECT_EQ(Convert(text, c.codePage, 1200, 64), Utf16Bytes(c.asUtf16));
    // These targets have no expected text; they run only so that a read past the end would show.
    for (int to : {65001, 932, 32767, 32765}) Convert(text, c.codePage, to, 64);
    EXPECT_GE(ViZav::CountCharsCharCode(c.codePage, text.data()), 0);
    // 'Z' appears in no case and position 100 lies beyond every string, so each lookup must come
    // back null.
    EXPECT_EQ(ViZav::StrChrCharCode(c.codePage, text.data(), 'Z'), nullptr);
    const std::uint8_t z[8] = {'Z', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ViZav::StrStrCharCode(c.codePage, text.data(), z), nullptr);
    EXPECT_EQ(ViZav::StrCharPtrCharCode(c.codePage, text.data(), 100), nullptr);
    // Upper-casing writes in place, so it works on a copy.
    Bytes copy = text;
    ViZav::StrUpperCharCode(c.codePage, copy.data());
    ViZav::StrToIntCharCode(c.codePage, text.data());
  }
}

TEST(CharCodeTest, StringFunctionsStepOverWholeCharacters) {
  // "a", a Shift_JIS character whose second byte is "a", "z": only the single bytes change case.
  Bytes sjis = {'a', 0x83, 'a', 'z', 0};
  ViZav::StrUpperCharCode(932, sjis.data());
  EXPECT_EQ(sjis, Bytes({'A', 0x83, 'a', 'Z', 0}));
  const Bytes big5 = {0xC1, 'c', 0};  // 繁: its second byte is "c"
  // Searches step over whole characters: the second byte of the two-byte character is never
  // matched as 'c'. The character's full code finds it at the start.
  EXPECT_EQ(ViZav::StrChrCharCode(950, big5.data(), 'c'), nullptr);
  EXPECT_EQ(ViZav::StrStrCharCode(950, big5.data(), "c"), nullptr);
  EXPECT_EQ(ViZav::StrChrCharCode(950, big5.data(), 0xC163), big5.data());

  const std::u16string wide = u"a\U0001F600b";
  // The pair takes 2 units, so the string has 4 units but 3 characters. StrCharPtr takes a
  // character index and returns a unit pointer: index 2 ('b') is unit 3, and index 3 is the
  // terminator at unit 4. Index 4 lies past the end and gives null.
  EXPECT_EQ(ViZav::StrLenCharCode(1200, wide.c_str()), 4);
  EXPECT_EQ(ViZav::CountCharsCharCode(1200, wide.c_str()), 3);
  EXPECT_EQ(ViZav::StrCharPtrCharCode(1200, wide.c_str(), 2), wide.c_str() + 3);
  EXPECT_EQ(ViZav::StrCharPtrCharCode(1200, wide.c_str(), 3), wide.c_str() + 4);
  EXPECT_EQ(ViZav::StrCharPtrCharCode(1200, wide.c_str(), 4), nullptr);
  EXPECT_EQ(ViZav::StrChrCharCode(1200, wide.c_str(), 0x1F600), wide.c_str() + 1);
  EXPECT_EQ(ViZav::StrStrCharCode(1200, wide.c_str(), u"b"), wide.c_str() + 3);
  // An empty needle matches at the start.
  EXPECT_EQ(ViZav::StrStrCharCode(1200, wide.c_str(), u""), wide.c_str());
  const char16_t* repeated = u"aaab";
  // "aab" fails at offset 0 after two matching units, and must then be found by retrying at offset
  // 1.
  EXPECT_EQ(ViZav::StrStrCharCode(1200, repeated, u"aab"), repeated + 1);
  EXPECT_EQ(ViZav::StrStrCharCode(1200, repeated, u"abb"), nullptr);

  // Bounded copy: at most the given units of text, never half a character, then a terminator.
  struct CopyCase {
    int units;
    Bytes expected;
  };
  const Bytes source = {'A', 0x82, 0xA0, 0x82, 0xA2, 0};  // "Aあい"
  // units counts text bytes for 932. A limit of 2 would cut the two-byte character after 'A', so
  // only 'A' is kept; 9 copies everything.
  for (const CopyCase& c : std::vector<CopyCase>{{0, {0}},
                                                 {1, {'A', 0}},
                                                 {2, {'A', 0}},
                                                 {3, {'A', 0x82, 0xA0, 0}},
                                                 {9, {'A', 0x82, 0xA0, 0x82, 0xA2, 0}}}) {
    // Four spare 0xEE bytes after the expected end catch a write beyond the terminator.
    Bytes destination(c.expected.size() + 4, 0xEE);
    ViZav::StrNCpyCharCode(932, destination.data(), source.data(), c.units);
    EXPECT_EQ(Bytes(destination.begin(), destination.begin() + c.expected.size()), c.expected)
        << c.units;
    EXPECT_EQ(destination[c.expected.size()], 0xEE) << c.units;
  }

  char16_t joined[16] = u"ab";
  ViZav::StrCatCharCode(1200, joined, u"cd");
  EXPECT_EQ(std::u16string(joined), u"abcd");
  char16_t copied[16];
  ViZav::StrCpyCharCode(1200, copied, u"xyz");
  EXPECT_EQ(std::u16string(copied), u"xyz");

  // Comparisons must give exactly -1, 0 or 1, not just the right sign.
  EXPECT_EQ(ViZav::StrCmpCharCode(1200, u"abc", u"abc"), 0);
  EXPECT_EQ(ViZav::StrCmpCharCode(1200, u"abc", u"abd"), -1);
  EXPECT_EQ(ViZav::StrCmpCharCode(1200, u"abcd", u"abc"), 1);
  EXPECT_EQ(ViZav::StrCmpCharCode(932, "\x82\xa0", "\x82\xa2"), -1);
  // StrCmpAscii compares page text with a plain char string. In the 1201 case, big-endian "Db" is
  // compared with "Da" and sorts after it. A two-byte 932 character sorts after 'a'.
  EXPECT_EQ(ViZav::StrCmpAsciiCharCode(1200, u"Data", "Data"), 0);
  EXPECT_EQ(ViZav::StrCmpAsciiCharCode(1200, u"Dat", "Data"), -1);
  EXPECT_EQ(ViZav::StrCmpAsciiCharCode(1201, "\0D\0b\0\0", "Da"), 1);
  EXPECT_EQ(ViZav::StrCmpAsciiCharCode(932, "\x82\xa0", "a"), 1);
}

// StrToInt skips leading spaces, takes one sign and stops at the first non-digit. Text without
// digits gives 0, and overflow is clamped to INT_MAX or INT_MIN. Each case runs once as 932 bytes
// and once widened to UTF-32LE.
TEST(CharCodeTest, IntegerText) {
  struct Case {
    const char* text;
    int value;
  };
  const std::vector<Case> cases = {
      {"42", 42},          {"  -17xyz", -17},   {"+8", 8},
      {"abc", 0},          {"", 0},             {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN}, {"99999999999999999999", INT_MAX}, {"-99999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViZav::StrToIntCharCode(932, c.text), c.value) << c.text;
    Bytes utf32;
    // Each char becomes a four-byte little-endian unit. The loop appends the terminator's unit
    // before it stops.
    for (const char* p = c.text;; ++p) {
      const Bytes unit = {static_cast<std::uint8_t>(*p), 0, 0, 0};
      utf32.insert(utf32.end(), unit.begin(), unit.end());
      if (*p == 0) break;
    }
    EXPECT_EQ(ViZav::StrToIntCharCode(32766, utf32.data()), c.value) << c.text;
  }
  // IntToStr returns the bytes written, terminator included: -1 takes 3 units, so 6 bytes. A null
  // destination returns the same count.
  for (int value : {0, 7, -1, 123456789, INT_MAX, INT_MIN}) {
    char16_t text[16];
    const int bytes = ViZav::IntToStrCharCode(1200, value, text);
    const std::string expected = std::to_string(value);
    EXPECT_EQ(std::u16string(text), std::u16string(expected.begin(), expected.end()));
    EXPECT_EQ(bytes, static_cast<int>(expected.size() + 1) * 2);
    EXPECT_EQ(ViZav::IntToStrCharCode(1200, value, nullptr), bytes);
  }
}
