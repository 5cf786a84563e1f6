// Font handles on the software path: the parameters' defaults and the font type rules, the
// "Font" handle type and its limit of 40, invalid and deleted handles, the default font -2,
// re-creating every font (directly and after the device was re-created), refused sizes, and
// what the face honours: its em height is the size asked for, weight and italic show in the
// drawn glyphs, the character set's language picks a face that covers it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_fixtures.h"

namespace {

using namespace font_fixtures;
using graphics_fixtures::ReadScreen;
using graphics_fixtures::ReadScreenRect;

class FontHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    fonts_ = std::make_unique<ScopedFonts>(0);
    ASSERT_TRUE(fonts_->ok());
  }
  void TearDown() override { fonts_.reset(); }

  // The picture of `text` drawn in white on black at (10, 10).
  static Picture Drawn(const char16_t* text, Handle font) {
    ViZav::ClearDrawTarget(nullptr);
    EXPECT_EQ(0, ViZav::DrawTextToHandle(10, 10, text, ViZav::MakeColor(255, 255, 255), font,
                                         ViZav::MakeColor(255, 0, 0)));
    return ReadScreenRect(0, 0, 400, 200);
  }

  std::unique_ptr<ScopedFonts> fonts_;
};

TEST_F(FontHandles, MinusOneTakesTheDefaults) {
  const Handle font = ViZav::CreateFontToHandle(u"Meiryo", -1, -1, 0, -1, -1);
  ASSERT_GE(font, 0);
  EXPECT_EQ(16, ViZav::GetFontSizeToHandle(font));
  EXPECT_EQ(6, Record(font)->thickness);
  EXPECT_EQ(1, ViZav::GetFontEdgeSizeToHandle(font));
  EXPECT_EQ(0, Record(font)->charSetIndex);
  // The same font as the one asked for with the default values spelled out.
  const Handle spelled = ViZav::CreateFontToHandle(u"Meiryo", 16, 6, 0, 0, 1);
  ASSERT_GE(spelled, 0);
  EXPECT_EQ(Drawn(u"Abc 国", spelled).pixels, Drawn(u"Abc 国", font).pixels);
}

TEST_F(FontHandles, FontTypeRules) {
  struct Case {
    int type, edge, expected;
  };
  const Case cases[] = {
      {2, 3, 3},  // an edge size above 1 sets the edge bit
      {0, 2, 1},       {18, 4, 19}, {2, 1, 2},       {-5, 1, 0},  // negative counts as 0
      {19, -1, 19},    {35, 2, 35}, {0x33, 1, 0x23},  // supersampling level 3 is taken as 8 x 8
      {0x10, 1, 0x12},                                // supersampling implies anti-aliasing
  };
  for (const Case& c : cases) {
    const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 12, 4, c.type, -1, c.edge);
    ASSERT_GE(font, 0) << c.type;
    EXPECT_EQ(c.expected, ViZav::GetFontTypeToHandle(font)) << c.type << " edge " << c.edge;
    ViZav::ReleaseFontHandle(font);
  }
  // Type 2 with edge size 3 draws exactly as type 3 with edge size 3.
  const Handle two = ViZav::CreateFontToHandle(u"Meiryo", 20, 6, 2, -1, 3);
  const Handle three = ViZav::CreateFontToHandle(u"Meiryo", 20, 6, 3, -1, 3);
  ASSERT_GE(two, 0);
  ASSERT_GE(three, 0);
  const Picture expected = Drawn(u"あA国", three);
  EXPECT_EQ(expected.pixels, Drawn(u"あA国", two).pixels);
  EXPECT_TRUE(!FindBox(expected, [](std::uint32_t c) { return c == 0xFF0000u; }).empty())
      << "the edge is drawn";
}

TEST_F(FontHandles, FortyFontHandlesOfTypeEight) {
  std::vector<Handle> fonts;
  for (int i = 0; i < ViZav::kFontHandleMaximum; ++i) {
    const Handle font = ViZav::CreateFontToHandle(nullptr, 8, 4, 0, -1, 1);
    ASSERT_GE(font, 0) << i;
    EXPECT_EQ(ViZav::kHandleFont, (font & ViZav::kHandleTypeMask) >> ViZav::kHandleTypeShift);
    fonts.push_back(font);
  }
  EXPECT_EQ(-1, ViZav::CreateFontToHandle(nullptr, 8, 4, 0, -1, 1));
  EXPECT_EQ(40, FontCount());
  const int graphs = graphics_fixtures::GraphCount();
  EXPECT_EQ(0, ViZav::ReleaseFontHandle(fonts[7]));
  EXPECT_EQ(graphs - 1, graphics_fixtures::GraphCount()) << "the cache graphic goes too";
  EXPECT_EQ(-1, ViZav::GetFontSizeToHandle(fonts[7]));
  EXPECT_GE(ViZav::CreateFontToHandle(nullptr, 8, 4, 0, -1, 1), 0);
}

TEST_F(FontHandles, InvalidHandlesAreRefused) {
  const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 12, 4, 0);
  ASSERT_GE(font, 0);
  ASSERT_EQ(0, ViZav::ReleaseFontHandle(font));
  graphics_fixtures::Picture small =
      graphics_fixtures::MakePicture(4, 4, graphics_fixtures::Pattern);
  const Handle graph = graphics_fixtures::MakeGraph(small);
  ASSERT_GE(graph, 0);
  for (Handle bad : {Handle{-1}, Handle{0x12345}, graph, font, Handle{0x7FFFFFFF}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(-1, ViZav::GetFontSizeToHandle(bad));
    EXPECT_EQ(-1, ViZav::GetFontLineHeightToHandle(bad));
    EXPECT_EQ(-1, ViZav::GetFontTypeToHandle(bad));
    EXPECT_EQ(-1, ViZav::GetFontEdgeSizeToHandle(bad));
    EXPECT_EQ(-1, ViZav::ReleaseFontHandle(bad));
    EXPECT_EQ(-1, ViZav::DrawTextToHandle(0, 0, u"A", 0xFFFFFFFFu, bad));
    EXPECT_EQ(-1, ViZav::GetTextWidthToHandle(u"A", 1, bad));
  }
  // The graphic was not deleted by the font operation.
  EXPECT_EQ(0, ViZav::GetImageSize(graph, nullptr, nullptr));
}

TEST_F(FontHandles, DefaultFontIsMadeOnFirstUse) {
  EXPECT_EQ(0, FontCount());
  EXPECT_EQ(16, ViZav::GetFontSizeToHandle(ViZav::kDefaultFont));
  EXPECT_EQ(0, ViZav::GetFontTypeToHandle(ViZav::kDefaultFont));
  EXPECT_EQ(1, ViZav::GetFontEdgeSizeToHandle(ViZav::kDefaultFont));
  EXPECT_EQ(6, Record(ViZav::kDefaultFont)->thickness);
  EXPECT_EQ(1, FontCount());
  EXPECT_EQ(0, ViZav::DrawTextToHandle(0, 0, u"Hello", 0xFFFFFFFFu, ViZav::kDefaultFont));
  EXPECT_GT(ViZav::GetTextWidthToHandle(u"Hello", 5, ViZav::kDefaultFont), 0);
  EXPECT_EQ(1, FontCount());
}

TEST_F(FontHandles, RecreatingKeepsHandlesParametersAndPictures) {
  const Handle a = ViZav::CreateFontToHandle(u"Meiryo", 30, 9, 19, -1, 3);
  const Handle b = ViZav::CreateFontToHandle(u"Meiryo", 14, 2, 2, 2, 1, 1);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  auto scene = [&] {
    ViZav::ClearDrawTarget(nullptr);
    ViZav::DrawTextToHandle(10, 10, u"ゲームスタート", ViZav::MakeColor(255, 255, 255), a);
    ViZav::DrawTextToHandle(10, 100, u"Italic 한국", ViZav::MakeColor(255, 255, 0), b);
    return ReadScreenRect(0, 0, 500, 160);
  };
  const Picture before = scene();
  const int graphs = graphics_fixtures::GraphCount();
  ASSERT_EQ(0, ViZav::RecreateAllFonts());
  EXPECT_EQ(graphs, graphics_fixtures::GraphCount());
  EXPECT_EQ(2, FontCount());
  EXPECT_EQ(30, ViZav::GetFontSizeToHandle(a));
  EXPECT_EQ(19, ViZav::GetFontTypeToHandle(a));
  EXPECT_EQ(3, ViZav::GetFontEdgeSizeToHandle(a));
  EXPECT_EQ(14, ViZav::GetFontSizeToHandle(b));
  EXPECT_EQ(1, Record(b)->italic);
  EXPECT_EQ(2, Record(b)->charSetIndex);
  EXPECT_EQ(before.pixels, scene().pixels);
  // A re-created device starts with empty textures: the fonts are made again with it.
  ASSERT_EQ(0, ViZav::RecreateGraphicsDevice());
  EXPECT_EQ(before.pixels, scene().pixels);
  // Graphics started again for another screen take every graphic with them: the fonts come
  // back on first use, under the same handles.
  ViZav::GraphicsConfig config = ViZav::Gfx().config;
  ViZav::StopGraphicsSystem();
  config.screenWidth = 800;
  config.screenHeight = 600;
  ASSERT_EQ(0, ViZav::StartGraphicsSystem(config));
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  EXPECT_EQ(before.pixels, scene().pixels);
  EXPECT_EQ(30, ViZav::GetFontSizeToHandle(a));
}

TEST_F(FontHandles, AbsurdParametersAreRefused) {
  struct Case {
    int size, edge;
  };
  const Case cases[] = {{100000, 1}, {257, 1}, {0, 1}, {20, 1000}, {0x7FFFFFFF, 0x7FFFFFFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(-1, ViZav::CreateFontToHandle(u"Meiryo", c.size, 5, 19, -1, c.edge)) << c.size;
  }
  EXPECT_EQ(0, FontCount());
  // A face name longer than the record holds is cut; names the platform lacks still resolve.
  const std::u16string longName(400, u'x');
  EXPECT_GE(ViZav::CreateFontToHandle(longName.c_str(), 12, 5, 0), 0);
  const char16_t broken[] = {u'M', 0xD800, u'e', 0xDC00, 0};
  EXPECT_GE(ViZav::CreateFontToHandle(broken, 12, 5, 0), 0);
  EXPECT_GE(ViZav::CreateFontToHandle(u"Meiryo", 12, 99, 0x7FFFFFFF, 12345, -77, 5), 0);
}

// Pixels that are not black.
int InkCount(const Picture& p) {
  int n = 0;
  for (std::uint32_t c : p.pixels) n += NotBlack(c) ? 1 : 0;
  return n;
}

TEST_F(FontHandles, FaceHonoursSizeWeightAndItalic) {
  // A full-width ideograph fills most of the em square: its ink is close to the size asked for.
  for (int size : {24, 48, 96}) {
    const Handle font = ViZav::CreateFontToHandle(u"Meiryo", size, 4, 0, -1, 1);
    ASSERT_GE(font, 0);
    ViZav::ClearDrawTarget(nullptr);
    ViZav::DrawTextToHandle(20, 20, u"国", 0xFFFFFFFFu, font);
    const Box ink = FindBox(ReadScreen(), NotBlack);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.bottom - ink.top, size * 8 / 10) << size;
    EXPECT_LE(ink.bottom - ink.top, size) << size;
    ViZav::ReleaseFontHandle(font);
  }
  // Thickness 9 asks for a heavier face than thickness 1.
  const Handle light = ViZav::CreateFontToHandle(u"Meiryo", 48, 1, 0, -1, 1);
  const Handle heavy = ViZav::CreateFontToHandle(u"Meiryo", 48, 9, 0, -1, 1);
  ViZav::ClearDrawTarget(nullptr);
  ViZav::DrawTextToHandle(20, 20, u"国語", 0xFFFFFFFFu, light);
  const int lightInk = InkCount(ReadScreen());
  ViZav::ClearDrawTarget(nullptr);
  ViZav::DrawTextToHandle(20, 20, u"国語", 0xFFFFFFFFu, heavy);
  EXPECT_GT(InkCount(ReadScreen()), lightInk * 11 / 10);
  // Italic leans the upright stroke of "l" to the right.
  for (int italic : {0, 1}) {
    const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 64, 4, 0, -1, 1, italic);
    ViZav::ClearDrawTarget(nullptr);
    ViZav::DrawTextToHandle(20, 20, u"l", 0xFFFFFFFFu, font);
    const Picture p = ReadScreen();
    const Box ink = FindBox(p, NotBlack);
    ASSERT_FALSE(ink.empty());
    auto firstInk = [&](int y) {
      for (int x = 0; x < p.width; ++x) {
        if (NotBlack(p.at(x, y))) return x;
      }
      return -1;
    };
    const int lean = firstInk(ink.top + 2) - firstInk(ink.bottom - 3);
    if (italic) {
      EXPECT_GE(lean, 6) << "italic";
    } else {
      EXPECT_LE(std::abs(lean), 1) << "upright";
    }
  }
}

TEST_F(FontHandles, CharacterSetPicksAFaceForItsLanguage) {
  const Handle japanese = ViZav::CreateFontToHandle(u"Meiryo", 16, 4, 0, 1);
  const Handle korean = ViZav::CreateFontToHandle(u"Meiryo", 16, 4, 0, 2);
  ASSERT_GE(japanese, 0);
  ASSERT_GE(korean, 0);
  EXPECT_EQ(932, Record(japanese)->codePage);
  EXPECT_EQ(949, Record(korean)->codePage);
  for (char32_t c : std::u32string(U"ゲームスタートランキングおしまい読み込み中％")) {
    EXPECT_EQ(1, ViZav::FontHasGlyph(japanese, c)) << static_cast<int>(c);
  }
  for (char32_t c : std::u32string(U"한국어")) {
    EXPECT_EQ(1, ViZav::FontHasGlyph(korean, c)) << static_cast<int>(c);
  }
}

}  // namespace
