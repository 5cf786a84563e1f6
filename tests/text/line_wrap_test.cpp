// Tests of the line breaker used by the message box: where long lines break (path separators,
// spaces, Japanese punctuation, or the hard limit), wide characters and surrogate pairs, lines
// that already fit, and measuring before writing.
#include <gtest/gtest.h>

#include <string>

#include "text/line_wrap.h"

namespace {

// Wrap calls WrapLongLines twice. The first call has no buffer and only measures the UTF-16 units
// needed, terminator included. The second writes into a buffer of exactly that size, prefilled
// with '?' so that any unit left unwritten would show. It must return the same count and end in
// the terminator, which is then popped so the result compares as plain text. For example, "abcdef"
// at 3 columns measures 8, which is "abc\ndef" plus the terminator.
std::u16string Wrap(const std::u16string& text, int columns) {
  const std::size_t units = ViZav::WrapLongLines(text.c_str(), columns, nullptr, 0);
  std::u16string out(units, u'?');
  EXPECT_EQ(ViZav::WrapLongLines(text.c_str(), columns, out.data(), out.size()), units);
  EXPECT_EQ(out.back(), u'\0');
  out.pop_back();
  return out;
}

// One parameterised case: name labels the generated test, columns is the width limit handed to
// WrapLongLines, and expected is the output without its terminator.
struct WrapCase {
  const char* name;
  std::u16string text;
  int columns;
  std::u16string expected;
};
// Makes gtest print only the case's name on failure, not its UTF-16 fields.
void PrintTo(const WrapCase& c, std::ostream* out) { *out << c.name; }

class LineWrap : public testing::TestWithParam<WrapCase> {};

TEST_P(LineWrap, BreaksOnlyWhatIsTooWide) {
  EXPECT_EQ(Wrap(GetParam().text, GetParam().columns), GetParam().expected);
}

// The lambda makes each case's name its test name, so the names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineWrap,
    testing::Values(
        WrapCase{"FitsAsItIs", u"short line\nsecond", 10, u"short line\nsecond"},
        WrapCase{"Empty", u"", 10, u""},
        WrapCase{"AfterTheLastSeparator", u"/home/player/games/kumipaz", 16,
                 u"/home/player/\ngames/kumipaz"},
        WrapCase{"BackslashesAndSpaces", u"C:\\a b\\cdefgh", 8, u"C:\\a b\\\ncdefgh"},
        WrapCase{"HardBreakWithoutAnOpportunityInTheSecondHalf", u"/abcdefghijkl", 5,
                 u"/abcd\nefghi\njkl"},
        WrapCase{"EveryLineOnItsOwn", u"aaaaaa\nbb\ncccccc", 4, u"aaaa\naa\nbb\ncccc\ncc"},
        WrapCase{"WideCharactersCountTwo", u"アニマルデータ", 8, u"アニマル\nデータ"},
        WrapCase{"JapanesePunctuation", u"読み込み、失敗しました", 12,
                 u"読み込み、\n失敗しました"},
        WrapCase{"SurrogatePairStaysWhole", u"ab\U00020B9F\U00020B9Fc", 4,
                 u"ab\U00020B9F\n\U00020B9Fc"},
        WrapCase{"NarrowerThanOneWideCharacter", u"陸海", 1, u"陸\n海"}),
    [](const testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

// The path grows in whole "/folder-of-the-game" pieces until it holds at least 1000 units. Every
// output line must be at most 80 units, and removing the inserted newlines must give the path
// back, so breaks are only added and nothing is dropped or changed.
TEST(LineWrapLimits, AThousandCharacterPathKeepsEveryCharacterInLinesOfTheLimit) {
  std::u16string path;
  while (path.size() < 1000) path += u"/folder-of-the-game";
  const std::u16string wrapped = Wrap(path, 80);
  std::u16string joined;
  std::size_t lineStart = 0;
  // Running i up to wrapped.size() treats the end as one more break, so the last line is also
  // measured and joined.
  for (std::size_t i = 0; i <= wrapped.size(); ++i) {
    if (i == wrapped.size() || wrapped[i] == u'\n') {
      EXPECT_LE(i - lineStart, 80u);
      joined += wrapped.substr(lineStart, i - lineStart);
      lineStart = i + 1;
    }
  }
  EXPECT_EQ(joined, path);
}

TEST(LineWrapLimits, ATooSmallBufferOnlyMeasures) {
  char16_t out[4] = {u'x', u'x', u'x', u'x'};
  // A 4-unit buffer cannot hold the 8 units needed. The call still returns the full size and
  // leaves out[0] as a terminator, so the buffer reads as an empty string.
  EXPECT_EQ(ViZav::WrapLongLines(u"abcdef", 3, out, 4), 8u);  // "abc\ndef" and its terminator
  EXPECT_EQ(out[0], u'\0');
  char16_t exact[8];
  // With exactly 8 units the whole wrapped text and its terminator fit.
  EXPECT_EQ(ViZav::WrapLongLines(u"abcdef", 3, exact, 8), 8u);
  EXPECT_EQ(std::u16string(exact), u"abc\ndef");
}

}  // namespace
