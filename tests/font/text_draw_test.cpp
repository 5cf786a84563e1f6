// Text drawn and read back on both drawing paths (the OpenGL device under Xvfb and the software
// rasteriser): white text with a black edge of size 3, brightness tinting, line feeds, the pen
// advance shared by drawing and measuring, the game's Japanese labels with real glyphs at its
// three font settings, formatted text, vertical text, blending; then measuring, counting
// characters and bad input (invalid, deleted fonts, empty, very long and broken strings). The
// OpenGL cases are skipped without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ViZav/Log.h"
#include "font_fixtures.h"
#include "temp_dir.h"

namespace {

using namespace font_fixtures;
using graphics_fixtures::ReadScreen;
using graphics_fixtures::ReadScreenRect;

constexpr std::uint32_t kBlue = 0x0000FFu;

class TextDraw : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (GetParam() == 1 && std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    fonts_ = std::make_unique<ScopedFonts>(GetParam());
    ASSERT_TRUE(fonts_->ok());
    if (GetParam() == 1 && !fonts_->hardware()) GTEST_SKIP() << "no OpenGL device";
    white_ = ViZav::MakeColor(255, 255, 255);
    black_ = ViZav::MakeColor(0, 0, 0);
  }
  void TearDown() override { fonts_.reset(); }

  static void Clear(int r = 0, int g = 0, int b = 0) {
    ViZav::ClearDrawTarget(nullptr);
    if (r | g | b) ViZav::DrawRect(0, 0, 1280, 720, ViZav::MakeColor(r, g, b), 1);
  }

  std::unique_ptr<ScopedFonts> fonts_;
  std::uint32_t white_ = 0, black_ = 0;
};

bool Neutral(std::uint32_t c, int tolerance) {
  return std::abs(Red(c) - Green(c)) <= tolerance && std::abs(Red(c) - Blue(c)) <= tolerance;
}

TEST_P(TextDraw, WhiteTextWithBlackEdgeOfSize3) {
  const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 36, 9, 19, -1, 3);
  ASSERT_GE(font, 0);
  Clear(0, 0, 255);
  ASSERT_EQ(0, ViZav::DrawTextToHandle(100, 50, u"ゲームAg", white_, font, black_));
  const Picture p = ReadScreen();
  const Box ink = FindBox(p, [](std::uint32_t c) { return c != kBlue; });
  const Box body = FindBox(p, [](std::uint32_t c) { return Red(c) >= 250 && Blue(c) >= 250; });
  ASSERT_FALSE(ink.empty());
  ASSERT_FALSE(body.empty());
  // The edge reaches about three pixels beyond the body on every side.
  EXPECT_NEAR(body.left - ink.left, 3, 1);
  EXPECT_NEAR(ink.right - body.right, 3, 1);
  EXPECT_NEAR(body.top - ink.top, 3, 1);
  EXPECT_NEAR(ink.bottom - body.bottom, 3, 1);
  EXPECT_GE(ink.left, 100);
  int whites = 0, blacks = 0, greys = 0, exposed = 0;
  for (int y = 2; y < p.height - 2; ++y) {
    for (int x = 2; x < p.width - 2; ++x) {
      const std::uint32_t c = p.at(x, y);
      if (Neutral(c, 3) && Red(c) < 8) ++blacks;
      if (Neutral(c, 3) && Red(c) >= 32 && Red(c) <= 223) ++greys;
      if (Red(c) < 250 || Green(c) < 250 || Blue(c) < 250) continue;
      ++whites;
      // Around a fully covered body pixel the edge is full: no background shows through.
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) exposed += Neutral(p.at(x + dx, y + dy), 4) ? 0 : 1;
      }
    }
  }
  EXPECT_GT(whites, 1000);
  EXPECT_GT(blacks, 500);
  EXPECT_EQ(0, exposed);
  // Partly covered body pixels over the full edge blend white into black: the body is on top.
  EXPECT_GT(greys, 100);
}

TEST_P(TextDraw, BrightnessTintsTheColours) {
  const Handle plain = ViZav::CreateFontToHandle(u"Meiryo", 36, 9, 18, -1, 1);
  const Handle edged = ViZav::CreateFontToHandle(u"Meiryo", 36, 9, 19, -1, 3);
  ASSERT_GE(plain, 0);
  ASSERT_GE(edged, 0);
  Clear();
  ASSERT_EQ(0, ViZav::SetDrawBright(128, 128, 128));
  ASSERT_EQ(0, ViZav::DrawTextToHandle(20, 20, u"国語A", white_, plain));
  ASSERT_EQ(0,
            ViZav::DrawTextToHandle(20, 120, u"国語A", white_, edged, ViZav::MakeColor(255, 0, 0)));
  int r = -1, g = -1, b = -1;
  ViZav::GetDrawBright(&r, &g, &b);
  EXPECT_EQ(128, r);
  EXPECT_EQ(128, g);
  EXPECT_EQ(128, b);
  ViZav::SetDrawBright(255, 255, 255);
  const Picture p = ReadScreen();
  int brightestBody = 0, brightestEdge = 0, wrong = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t c = p.at(x, y);
      brightestBody = std::max(brightestBody, Red(c));
      wrong += Neutral(c, 2) ? 0 : 1;
    }
  }
  for (int y = 100; y < 220; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t c = p.at(x, y);
      if (Green(c) == 0 && Blue(c) == 0) brightestEdge = std::max(brightestEdge, Red(c));
      wrong += Red(c) > 129 || Green(c) > 129 ? 1 : 0;
    }
  }
  EXPECT_NEAR(128, brightestBody, 1);  // white became grey (128, 128, 128)
  EXPECT_NEAR(128, brightestEdge, 1);  // red became (128, 0, 0)
  EXPECT_EQ(0, wrong);
}

TEST_P(TextDraw, LineFeedStartsTheNextLineAtTheStartX) {
  const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 30, 6, 19, -1, 2);
  ASSERT_GE(font, 0);
  const int lineHeight = ViZav::GetFontLineHeightToHandle(font);
  EXPECT_GT(lineHeight, 30);
  Clear();
  ViZav::DrawTextToHandle(40, 30, u"A", white_, font, black_);
  ViZav::DrawTextToHandle(40, 30 + lineHeight, u"B", white_, font, black_);
  const Picture apart = ReadScreen();
  Clear();
  ASSERT_EQ(0, ViZav::DrawTextToHandle(40, 30, u"A\nB", white_, font, black_));
  const Picture together = ReadScreen();
  EXPECT_EQ(apart.pixels, together.pixels);
  // B's ink starts at the start x, a line height below A's.
  const Box a = FindBox(together, [](std::uint32_t c) { return NotBlack(c); });
  ASSERT_FALSE(a.empty());
  EXPECT_GE(a.bottom - a.top, lineHeight);
}

TEST_P(TextDraw, LeadingIsSplitAboveAndBelowTheGlyphs) {
  // The height added for the face's leading goes half above the glyphs: tall glyphs start
  // close below the y given, not a whole leading lower.
  for (int size : {24, 36, 96}) {
    const Handle font = ViZav::CreateFontToHandle(u"Meiryo", size, 9, 19, -1, size > 30 ? 3 : 2);
    ASSERT_GE(font, 0);
    Clear();
    ASSERT_EQ(0, ViZav::DrawTextToHandle(10, 100, u"国ゲ", white_, font, black_));
    const Box ink = FindBox(ReadScreen(), NotBlack);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.top, 100) << size;
    EXPECT_LE(ink.top, 100 + size / 4) << size;
    EXPECT_LE(ink.bottom, 100 + ViZav::GetFontLineHeightToHandle(font)) << size;
  }
}

TEST_P(TextDraw, PenAdvancesByTheMeasuredWidth) {
  const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 28, 6, 18, -1, 1);
  ASSERT_GE(font, 0);
  const int widthA = ViZav::GetTextWidthToHandle(u"Aあ", 2, font);
  EXPECT_GT(widthA, 28);
  Clear();
  ViZav::DrawTextToHandle(15, 40, u"Aあ", white_, font);
  ViZav::DrawTextToHandle(15 + widthA, 40, u"B国", white_, font);
  const Picture apart = ReadScreen();
  Clear();
  ViZav::DrawTextToHandle(15, 40, u"AあB国", white_, font);
  EXPECT_EQ(apart.pixels, ReadScreen().pixels);
}

TEST_P(TextDraw, GameLabelsRenderWithRealGlyphs) {
  struct Setting {
    int size, edge;
  };
  const char16_t* const labels[] = {u"ゲームスタート", u"ランキング", u"おしまい",
                                    u"読み込み中... 100％"};
  for (const Setting s : {Setting{96, 3}, Setting{36, 3}, Setting{24, 2}}) {
    SCOPED_TRACE(s.size);
    const Handle font = ViZav::CreateFontToHandle(u"Meiryo", s.size, 9, 19, -1, s.edge);
    ASSERT_GE(font, 0);
    // The box the face draws for a character it lacks.
    Clear();
    ViZav::DrawTextToHandle(10, 10, u"\U0010FFFD", white_, font, black_);
    const Picture missing = ReadScreenRect(0, 0, 200, 200);
    for (const char16_t* label : labels) {
      for (const char16_t* c = label; *c != 0; ++c) {
        if (*c == u' ' || *c == u'.') continue;
        EXPECT_EQ(1, ViZav::FontHasGlyph(font, *c)) << static_cast<int>(*c);
        const char16_t one[2] = {*c, 0};
        Clear();
        ViZav::DrawTextToHandle(10, 10, one, white_, font, black_);
        const Picture p = ReadScreenRect(0, 0, 200, 200);
        EXPECT_FALSE(FindBox(p, NotBlack).empty()) << static_cast<int>(*c);
        EXPECT_NE(missing.pixels, p.pixels) << static_cast<int>(*c);
      }
      // The whole label is as wide as measured (the edge included).
      Clear();
      ASSERT_EQ(0, ViZav::DrawTextToHandle(10, 10, label, white_, font, black_));
      const Box ink = FindBox(ReadScreen(), NotBlack);
      ASSERT_FALSE(ink.empty());
      const int width = ViZav::GetTextWidthToHandle(label, 100, font);
      EXPECT_NEAR(ink.right - 10, width, s.size / 4 + s.edge) << "label width";
    }
  }
}

TEST_P(TextDraw, FormattedTextDrawsWithABlackEdge) {
  const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 40, 9, 19, -1, 3);
  ASSERT_GE(font, 0);
  Clear(0, 0, 255);
  ViZav::DrawTextToHandle(30, 30, u"42 点", white_, font, black_);
  const Picture expected = ReadScreen();
  Clear(0, 0, 255);
  ASSERT_EQ(0, ViZav::DrawFormatTextToHandle(30, 30, white_, font, u"%d %s", 42, u"点"));
  EXPECT_EQ(expected.pixels, ReadScreen().pixels);
  EXPECT_EQ(ViZav::GetTextWidthToHandle(u"1234", 4, font),
            ViZav::GetFormatTextWidthToHandle(font, u"%d", 1234));
}

TEST_P(TextDraw, VerticalTextRunsDownwards) {
  const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 32, 6, 18, -1, 1);
  ASSERT_GE(font, 0);
  Clear();
  ASSERT_EQ(0, ViZav::DrawTextToHandle(300, 40, u"ABCDEF", white_, font, black_, 1));
  const Box ink = FindBox(ReadScreen(), NotBlack);
  ASSERT_FALSE(ink.empty());
  const int length = ViZav::GetTextWidthToHandle(u"ABCDEF", 6, font, 1);
  EXPECT_GT(ink.bottom - ink.top, (ink.right - ink.left) * 3);
  EXPECT_NEAR(ink.bottom - ink.top, length, 16);
  EXPECT_GE(ink.top, 40 - 4);
  // A line feed steps to the left.
  Clear();
  ViZav::DrawTextToHandle(300, 40, u"AB\nCD", white_, font, black_, 1);
  const Box two = FindBox(ReadScreen(), NotBlack);
  EXPECT_LT(two.left, ink.left - ViZav::GetFontLineHeightToHandle(font) / 2);
}

TEST_P(TextDraw, TextFollowsTheBlendMode) {
  const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 40, 9, 18, -1, 1);
  ASSERT_GE(font, 0);
  Clear();
  ViZav::SetBlendMode(1, 128);
  ASSERT_EQ(0, ViZav::DrawTextToHandle(20, 20, u"国", white_, font));
  ViZav::SetBlendMode(0, 0);
  int brightest = 0;
  for (std::uint32_t c : ReadScreen().pixels) brightest = std::max(brightest, Red(c));
  EXPECT_NEAR(128, brightest, 2);
  // Half-transparent edge text over grey 200: where the body is full there is no edge under
  // it, so the body blends with the background alone (128 + 100), not with the edge too.
  const Handle edged = ViZav::CreateFontToHandle(u"Meiryo", 40, 9, 19, -1, 3);
  ASSERT_GE(edged, 0);
  Clear(200, 200, 200);
  ViZav::SetBlendMode(1, 128);
  ASSERT_EQ(0, ViZav::DrawTextToHandle(20, 20, u"国", white_, edged, black_));
  ViZav::SetBlendMode(0, 0);
  brightest = 0;
  int darkest = 255;
  for (std::uint32_t c : ReadScreen().pixels) {
    brightest = std::max(brightest, Red(c));
    darkest = std::min(darkest, Red(c));
  }
  EXPECT_NEAR(228, brightest, 3);
  EXPECT_NEAR(100, darkest, 3);  // the edge alone: half black over 200
}

TEST_P(TextDraw, MeasuringTakesTheLastLine) {
  const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 24, 6, 19, -1, 2);
  ASSERT_GE(font, 0);
  const int ab = ViZav::GetTextWidthToHandle(u"AB", 2, font);
  const int a = ViZav::GetTextWidthToHandle(u"A", 1, font);
  const int c = ViZav::GetTextWidthToHandle(u"C", 1, font);
  ASSERT_GT(a, 0);
  struct Case {
    const char16_t* text;
    int length;
    int expected;
  };
  const Case cases[] = {
      {u"AB\n", 3, 0},    // ends in a line feed
      {u"AB\nC", 4, c},   // the last line, not the widest
      {u"AB", 1000, ab},  // a length past the end takes the whole string
      {u"AB", 1, a},     {u"AB", 0, 0}, {u"AB", -5, 0}, {u"", 10, 0},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(cases[i].expected, ViZav::GetTextWidthToHandle(cases[i].text, cases[i].length, font))
        << "case " << i;
  }
  int width = -1, height = -1, lines = -1;
  ASSERT_EQ(0, ViZav::GetTextSizeToHandle(u"AB\nC", 4, font, &width, &height, &lines));
  EXPECT_EQ(ab, width);
  EXPECT_EQ(2 * ViZav::GetFontLineHeightToHandle(font), height);
  EXPECT_EQ(2, lines);
  EXPECT_EQ(0, ViZav::GetTextSizeToHandle(u"AB", 2, font, nullptr, nullptr, nullptr));
}

TEST_P(TextDraw, BadInputNeverBreaksAnything) {
  const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 20, 6, 19, -1, 2);
  ASSERT_GE(font, 0);
  Clear();
  EXPECT_EQ(0, ViZav::DrawTextToHandle(0, 0, u"", white_, font));
  EXPECT_EQ(0, ViZav::DrawTextToHandle(0, 0, nullptr, white_, font));
  EXPECT_EQ(0, ViZav::GetTextWidthToHandle(nullptr, 5, font));
  // Lone surrogates, unassigned and private code points, controls.
  const char16_t broken[] = {u'A',   0xD800, u'B',   0xDC00, 0xFFFF, 0xE000, 0xDBFF,
                             0xDFFF, 0xD83D, 0x0007, u'\t',  u'\r',  0xDBFF};
  const std::u16string brokenText(broken, broken + sizeof broken / sizeof broken[0]);
  EXPECT_EQ(0, ViZav::DrawTextToHandle(0, 0, brokenText.c_str(), white_, font, black_));
  EXPECT_GE(ViZav::GetTextWidthToHandle(brokenText.c_str(), 100, font), 0);
  // Longer than any fixed buffer: 1500 and 3000 units.
  for (int units : {1500, 3000}) {
    std::u16string text;
    for (int i = 0; i < units; ++i) {
      text += i % 97 == 96 ? u'\n' : static_cast<char16_t>(0x4E00 + (i * 7) % 40);
    }
    EXPECT_EQ(0, ViZav::DrawTextToHandle(0, 0, text.c_str(), white_, font, black_));
    EXPECT_GT(ViZav::GetTextWidthToHandle(text.c_str(), units, font), 0);
    EXPECT_EQ(0, ViZav::DrawFormatTextToHandle(0, 0, white_, font, u"%s", text.c_str()));
    EXPECT_GT(ViZav::GetFormatTextWidthToHandle(font, u"%s%s", text.c_str(), text.c_str()), 0);
  }
  // An empty clip draws nothing and succeeds.
  Clear();
  ViZav::SetDrawClipRect(0, 0, 0, 720);
  EXPECT_EQ(0, ViZav::DrawTextToHandle(10, 10, u"国", white_, font));
  ViZav::SetDrawClipRect(0, 0, 1280, 720);
  EXPECT_TRUE(FindBox(ReadScreen(), NotBlack).empty());
  // Far outside the target.
  EXPECT_EQ(0, ViZav::DrawTextToHandle(0x7FFFFF00, -0x7FFFFF00, u"国国", white_, font, black_));
  EXPECT_EQ(0,
            ViZav::DrawTextToHandle(-0x7FFFFFFF, 0x7FFFFFFF, u"国\n国", white_, font, black_, 1));
}

TEST_P(TextDraw, DeletedFontLogsOncePerCall) {
  const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 20, 6, 0);
  ASSERT_GE(font, 0);
  ASSERT_EQ(0, ViZav::ReleaseFontHandle(font));
  kumipaz_test::ScopedTempDir dir;
  ViZav::SetLogOutputFlag(1);
  EXPECT_EQ(-1, ViZav::DrawTextToHandle(0, 0, u"AB", white_, font));
  EXPECT_EQ(-1, ViZav::DrawTextToHandle(0, 0, u"CD", white_, font));
  EXPECT_EQ(-1, ViZav::GetTextWidthToHandle(u"AB", 2, font));
  EXPECT_EQ(-1, ViZav::GetTextSizeToHandle(u"AB", 2, font, nullptr, nullptr, nullptr));
  EXPECT_EQ(-1, ViZav::GetFormatTextWidthToHandle(font, u"%d", 5));
  EXPECT_EQ(-1, ViZav::DrawFormatTextToHandle(0, 0, white_, font, u"%d", 5));
  ViZav::SetLogOutputFlag(0);
  const std::string bytes = kumipaz_test::ReadFileBytes(dir.path() / "Log.txt");
  std::u16string log;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    log += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                 static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  int count = 0;
  const std::u16string message = u"フォントハンドル値が異常です";
  for (std::size_t at = log.find(message); at != std::u16string::npos;
       at = log.find(message, at + 1)) {
    ++count;
  }
  EXPECT_EQ(3, count) << "two draws and one formatted draw; measuring logs nothing";
}

INSTANTIATE_TEST_SUITE_P(Backends, TextDraw, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("OpenGL") : std::string("Software");
                         });

TEST(CountChars, SurrogatePairsCountOnce) {
  struct Case {
    std::u16string text;
    int expected;
  };
  const Case cases[] = {
      {u"ab\U0001F600", 3},
      {u"", 0},
      {u"\U00020000\U00020001x", 3},
      {std::u16string{u'a', 0xD800}, 2},        // a high surrogate before the terminator
      {std::u16string{0xDC00, u'b'}, 2},        // a lone low surrogate
      {std::u16string{0xD800, u'b', u'c'}, 3},  // a high surrogate without its pair
      {u"ゲームスタート", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, ViZav::CountChars(c.text.c_str()));
  EXPECT_EQ(0, ViZav::CountChars(nullptr));
}

}  // namespace
