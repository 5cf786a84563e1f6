// The glyph cache on both drawing paths (the OpenGL device's texture cache and the software
// path's memory cache): a string with more distinct characters than the cache has cells still
// draws every glyph correctly in one call and leaves the most recently placed glyphs cached,
// replacement is strictly round-robin, codes above 0xFFFF live in the high-code list whose
// 1025th entry evicts the oldest, spaces only advance the pen (by 2 x edge more for edge
// fonts), and a texture cache's cell is cleared by its first glyph. The OpenGL cases are
// skipped without a display.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "font_fixtures.h"

namespace {

using namespace font_fixtures;
using graphics_fixtures::ReadScreen;

class GlyphCache : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (GetParam() == 1 && std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    fonts_ = std::make_unique<ScopedFonts>(GetParam());
    ASSERT_TRUE(fonts_->ok());
    if (GetParam() == 1 && !fonts_->hardware()) GTEST_SKIP() << "no OpenGL device";
  }
  void TearDown() override { fonts_.reset(); }

  // The first font of `type` and `edge` from size 8 up whose cache has `cells` cells, or -1.
  static Handle FontWithCells(int cells, int type, int edge) {
    for (int size = 8; size <= 64; ++size) {
      const Handle font = ViZav::CreateFontToHandle(u"Meiryo", size, 6, type, -1, edge);
      if (font >= 0 && Record(font)->capacity == cells) return font;
      ViZav::ReleaseFontHandle(font);
    }
    return -1;
  }

  std::unique_ptr<ScopedFonts> fonts_;
};

// 100 distinct kana.
std::u16string HundredKana() {
  std::u16string s;
  for (char16_t c = 0x3041; s.size() < 100; ++c) {
    if (c == 0x3097) c = 0x30A1;
    s += c;
  }
  return s;
}

TEST_P(GlyphCache, MoreDistinctCharactersThanCellsDrawCorrectlyInOneCall) {
  // 81 cells: a 512 x 512 texture of 56-pixel cells; the memory cache of 64-pixel cells has 80.
  if (GetParam() == 1) ViZav::OverrideTextureLimits(512, 0, 0);
  const int cells = GetParam() == 1 ? 81 : 80;
  const Handle font = FontWithCells(cells, ViZav::kFontTypeAntialiasingEdge4x4, 2);
  ASSERT_GE(font, 0);
  const std::u16string kana = HundredKana();
  // Four lines of 25; edges in the text colour, so that only the glyphs' own pixels matter.
  std::u16string text;
  for (int i = 0; i < 100; ++i) {
    if (i > 0 && i % 25 == 0) text += u'\n';
    text += kana[static_cast<std::size_t>(i)];
  }
  const std::uint32_t white = ViZav::MakeColor(255, 255, 255);
  ViZav::ClearDrawTarget(nullptr);
  ASSERT_EQ(0, ViZav::DrawTextToHandle(10, 10, text.c_str(), white, font, white));
  const Picture whole = ReadScreen();

  // Each character drawn on its own, at the place the line's width so far gives it.
  const int lineHeight = ViZav::GetFontLineHeightToHandle(font);
  ViZav::ClearDrawTarget(nullptr);
  for (int i = 0; i < 100; ++i) {
    const std::u16string line =
        kana.substr(static_cast<std::size_t>(i / 25 * 25), static_cast<std::size_t>(i % 25));
    const int x =
        10 + ViZav::GetTextWidthToHandle(line.c_str(), static_cast<int>(line.size()), font);
    const char16_t one[2] = {kana[static_cast<std::size_t>(i)], 0};
    ViZav::DrawTextToHandle(x, 10 + i / 25 * lineHeight, one, white, font, white);
    // Drawn now, while its cell certainly holds it.
    ViZav::FlushBatch();
  }
  const Picture apart = ReadScreen();
  int differing = 0, inked = 0;
  for (std::size_t i = 0; i < whole.pixels.size(); ++i) {
    const std::uint32_t a = whole.pixels[i], b = apart.pixels[i];
    inked += NotBlack(a) ? 1 : 0;
    // Overlapping neighbours may blend in another order: one step of rounding.
    if (std::abs(Red(a) - Red(b)) > 2 || std::abs(Green(a) - Green(b)) > 2) ++differing;
  }
  EXPECT_GT(inked, 100 * 20);
  EXPECT_EQ(0, differing);

  // The string once more: the cache ends with the glyphs placed last, characters 19 to 99.
  ViZav::DrawTextToHandle(10, 10, text.c_str(), white, font, white);
  ViZav::FontRecord* r = Record(font);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(i >= 100 - cells,
              ViZav::LookupCachedGlyph(r, kana[static_cast<std::size_t>(i)]) != nullptr)
        << i;
  }
}

TEST_P(GlyphCache, ReplacementIsStrictlyRoundRobin) {
  const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 40, 6, 0, -1, 1);
  ASSERT_GE(font, 0);
  ViZav::FontRecord* r = Record(font);
  const int cells = r->capacity;
  ASSERT_GT(cells, 2);
  std::u32string codes;
  for (int i = 0; i <= cells; ++i) codes += static_cast<char32_t>(0x4E00 + i);
  for (int i = 0; i < cells; ++i)
    ASSERT_NE(nullptr, ViZav::FindGlyph(r, codes[static_cast<std::size_t>(i)], 1));
  // Using the second glyph again does not save it: the next two new glyphs take cells 0 and 1.
  ASSERT_NE(nullptr, ViZav::LookupCachedGlyph(r, codes[1]));
  ASSERT_NE(nullptr, ViZav::FindGlyph(r, codes[1], 1));
  ASSERT_NE(nullptr, ViZav::FindGlyph(r, codes[static_cast<std::size_t>(cells)], 1));
  ASSERT_NE(nullptr, ViZav::FindGlyph(r, 0x9FA0, 1));
  EXPECT_EQ(nullptr, ViZav::LookupCachedGlyph(r, codes[0]));
  EXPECT_EQ(nullptr, ViZav::LookupCachedGlyph(r, codes[1]));
  EXPECT_NE(nullptr, ViZav::LookupCachedGlyph(r, codes[2]));
  EXPECT_EQ(ViZav::LookupCachedGlyph(r, 0x9FA0), &r->entries[1]);
}

TEST_P(GlyphCache, HighCodeListEvictsItsOldestEntryAt1025) {
  // A tiny font has more than 1025 cells, so only the list's own limit evicts.
  Handle font = -1;
  for (int size = 1; size <= 8 && font < 0; ++size) {
    font = ViZav::CreateFontToHandle(u"Meiryo", size, 4, 0, -1, 1);
    if (font >= 0 && Record(font)->capacity <= 1025) {
      ViZav::ReleaseFontHandle(font);
      font = -1;
    }
  }
  ASSERT_GE(font, 0);
  ViZav::FontRecord* r = Record(font);
  // 1025 CJK characters of the supplementary plane, as surrogate pairs.
  std::u16string text;
  for (char32_t c = 0x20000; c < 0x20000 + 1025; ++c) {
    text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
  EXPECT_EQ(1025, ViZav::CountChars(text.c_str()));
  EXPECT_GT(ViZav::GetTextWidthToHandle(text.c_str(), static_cast<int>(text.size()), font), 0);
  EXPECT_EQ(1024, r->highCount);
  EXPECT_EQ(nullptr, ViZav::LookupCachedGlyph(r, 0x20000));
  for (char32_t c : {0x20001u, 0x20200u, 0x20400u}) {
    EXPECT_NE(nullptr, ViZav::LookupCachedGlyph(r, c)) << static_cast<int>(c);
  }
  // The dropped glyph comes back through the list, evicting the next oldest.
  ASSERT_NE(nullptr, ViZav::FindGlyph(r, 0x20000, 1));
  EXPECT_EQ(nullptr, ViZav::LookupCachedGlyph(r, 0x20001));
  EXPECT_EQ(1024, r->highCount);
}

TEST_P(GlyphCache, SpacesOnlyAdvanceThePen) {
  const Handle edged = ViZav::CreateFontToHandle(u"Meiryo", 32, 6, 19, -1, 3);
  const Handle plain = ViZav::CreateFontToHandle(u"Meiryo", 32, 6, 18, -1, 1);
  ASSERT_GE(edged, 0);
  ASSERT_GE(plain, 0);
  for (const char16_t* space : {u" ", u"\u3000"}) {
    const int edgedWidth = ViZav::GetTextWidthToHandle(space, 1, edged);
    const int plainWidth = ViZav::GetTextWidthToHandle(space, 1, plain);
    EXPECT_GT(plainWidth, 0);
    EXPECT_EQ(plainWidth + 6, edgedWidth) << "2 x the edge size more";
    const ViZav::GlyphEntry* e = ViZav::LookupCachedGlyph(Record(edged), space[0]);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0, e->width);
    EXPECT_EQ(0, e->height);
  }
  EXPECT_GT(ViZav::GetTextWidthToHandle(u"\u3000", 1, plain),
            ViZav::GetTextWidthToHandle(u" ", 1, plain));
  // Nothing is drawn for them, and the pen moves past them.
  ViZav::ClearDrawTarget(nullptr);
  const std::uint32_t white = ViZav::MakeColor(255, 255, 255);
  ASSERT_EQ(0, ViZav::DrawTextToHandle(10, 10, u" \u3000 \u3000", white, edged, white));
  EXPECT_TRUE(FindBox(ReadScreen(), NotBlack).empty());
  ASSERT_EQ(0, ViZav::DrawTextToHandle(10, 10, u"\u3000A", white, edged, white));
  const Box a = FindBox(ReadScreen(), NotBlack);
  ASSERT_FALSE(a.empty());
  EXPECT_GE(a.left, 10 + ViZav::GetTextWidthToHandle(u"\u3000", 1, edged));
}

// The OpenGL device's texture cache is made without clearing it: a cell is cleared when its
// first glyph arrives, with the border row and column after it, in the body and the edge half,
// and reads back white with the glyph's alphas inside the glyph's rectangle and clear around it.
TEST_P(GlyphCache, FirstGlyphOfACellClearsTheCellAroundIt) {
  if (GetParam() == 0) GTEST_SKIP() << "the software path's memory cache is cleared when made";
  const Handle font = ViZav::CreateFontToHandle(u"Meiryo", 24, 6, 3, -1, 2);
  ASSERT_GE(font, 0);
  ASSERT_EQ(0, ViZav::DrawTextToHandle(10, 10, u"W", ViZav::MakeColor(255, 255, 255), font,
                                       ViZav::MakeColor(0, 0, 0)));
  ViZav::FontRecord* f = Record(font);
  const ViZav::GlyphEntry* e = ViZav::LookupCachedGlyph(f, u'W');
  ASSERT_NE(nullptr, e);
  const ViZav::TextureSet* set = ViZav::GetReadyGraph(f->cacheGraph)->textureSet;
  ASSERT_EQ(1, set->tileCount);
  const ViZav::Tile& tile = set->tiles[0];
  std::vector<std::uint32_t> texels(static_cast<std::size_t>(tile.textureWidth) *
                                    static_cast<std::size_t>(tile.textureHeight));
  ASSERT_EQ(0, ViZav::Gfx().backend->readTexture(tile.texture, texels.data()));
  const int cs = f->cellSize;
  const int left = e->column * cs, top = e->row * cs;
  for (const int half : {0, f->edgeOffsetX}) {
    int notWhite = 0, inked = 0, inkedAround = 0;
    for (int y = top; y <= top + cs; ++y) {
      for (int x = left; x <= left + cs; ++x) {
        const std::uint32_t t =
            texels[static_cast<std::size_t>(y) * tile.textureWidth + half + x];
        notWhite += (t & 0xFFFFFFu) != 0xFFFFFFu;
        const bool inGlyph = x > left && x <= left + e->width && y > top && y <= top + e->height;
        (inGlyph ? inked : inkedAround) += (t >> 24) != 0;
      }
    }
    SCOPED_TRACE(half == 0 ? "body half" : "edge half");
    EXPECT_EQ(0, notWhite);
    EXPECT_GT(inked, 0);
    EXPECT_EQ(0, inkedAround);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, GlyphCache, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("OpenGL") : std::string("Software");
                         });

}  // namespace
