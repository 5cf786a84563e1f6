// The menus frame by frame on the running engine with the game's real content: cursor moves and
// their limits, confirmations and ways back with the effect each plays, page changes within one
// frame, keys ignored during a fade, the fade's steps and overlay, the game starting and the
// program ending at the fade's peak, and the menu pages' highlight and ranking colours read back
// from the screen. Depends on the game library, the engine (window, OpenGL, fonts, sound on the
// capture output) and the content built into the game's run folder.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ViZav/Engine.h"
#include "ViZav/File.h"
#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Sound.h"
#include "ViZav/Window.h"
#include "animal_catalogue.h"
#include "game_assets.h"
#include "game_state.h"
#include "game_text.h"
#include "graphics/graphics_internal.h"
#include "keys.h"
#include "menus.h"
#include "program_exit.h"
#include "save_data.h"
#include "player_settings.h"
#include "scene_state.h"
#include "screen_engine.h"
#include "sound/sound_output.h"
#include "temp_dir.h"
#include "window_events.h"

namespace {

namespace fs = std::filesystem;
using ViZav::Handle;

struct ProgramExit {
  int code;
};
void ThrowExit(int code) { throw ProgramExit{code}; }

// The screen as 0x00RRGGBB, row after row, after drawing what is pending.
std::vector<std::uint32_t> ReadRect(int x, int y, int width, int height) {
  ViZav::FlushBatch();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  EXPECT_EQ(0, ViZav::Gfx().backend->readScreen(x, y, width, height, pixels.data()));
  return pixels;
}

std::uint32_t Rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
         static_cast<std::uint32_t>(b);
}

int CountColor(const std::vector<std::uint32_t>& pixels, std::uint32_t color) {
  int n = 0;
  for (std::uint32_t p : pixels) n += (p & 0xFFFFFF) == color;
  return n;
}

// The engine with a real window, the OpenGL device, the game's fonts and the game's real
// pictures and sounds, in a temporary folder that links to the built Data.bin and Animal folder.
// Sounds go to the capture output, which nobody drains: a sound started stays playing until it
// is stopped, so each frame's effects can be read off afterwards.
class MenusTest : public testing::Test {
 protected:
  void SetUp() override {
    screen_test::StartScreenEngine(dir_.path(), "KumipazMenus", &started_);
    if (HasFatalFailure() || IsSkipped()) return;
    ClearKeyStates();
    gSceneState = {};
    gFade = {};
    gPlayState = {};
    gRankingTable = {};
    gAnimalCatalogue = {};
    gGameAssets.titleLogo = ViZav::LoadImageFile(u"Data\\Texture\\TitleLogo.dds", 0);
    gGameAssets.titleBackground = ViZav::LoadImageFile(u"Data\\Texture\\TitleBackGround.dds", 0);
    gGameAssets.titleMusic = ViZav::LoadSoundFile(u"Data\\Bgm\\Title.mp3", 1, -1);
    gGameAssets.gameMusic = ViZav::LoadSoundFile(u"Data\\Bgm\\GameMain.mp3", 1, -1);
    gGameAssets.select1Effect = ViZav::LoadSoundFile(u"Data\\Se\\Select1.mp3", 1, -1);
    gGameAssets.select2Effect = ViZav::LoadSoundFile(u"Data\\Se\\Select2.mp3", 1, -1);
    for (Handle h : {gGameAssets.titleLogo, gGameAssets.titleBackground, gGameAssets.titleMusic,
                     gGameAssets.gameMusic, gGameAssets.select1Effect, gGameAssets.select2Effect}) {
      ASSERT_GE(h, 0);
    }
    previousHook_ = SetExitProgramHook(&ThrowExit);
  }

  void TearDown() override {
    SetExitProgramHook(previousHook_);
    if (started_) ViZav::EngineEnd();
    ViZav::SetSoundOutputKind(ViZav::kSoundOutputDevice);
    ViZav::SetGraphicsBackend(3);
    std::memset(&gGameAssets, 0xFF, sizeof gGameAssets);  // every handle back to -1
  }

  // One frame of the menus scene with `down` held (presses are edges against the last frame).
  void Frame(const std::vector<int>& down) {
    std::memset(gKeyStates, 0, sizeof gKeyStates);
    for (int key : down) gKeyStates[key] = 1;
    UpdateMenus();
    DrawMenus();
    UpdateFade();
    StorePrevKeyStates();
  }

  void SilenceEffects() {
    ViZav::StopSoundHandle(gGameAssets.select1Effect);
    ViZav::StopSoundHandle(gGameAssets.select2Effect);
  }
  bool Playing(Handle sound) { return ViZav::IsSoundPlaying(sound) == 1; }

  void SetAnimalSets(int count) {
    gAnimalCatalogue.count = count;
    const char16_t* names[3] = {u"陸のどうぶつ", u"海のいきもの", u"牧場のなかま"};
    const char16_t* folders[3] = {u"Land", u"Sea", u"Farm"};
    for (int i = 0; i < kAnimalSetCapacity; ++i) {
      const int shipped = i % 3;  // the three shipped sets over and over
      std::u16string parts = std::u16string(u"Animal\\") + folders[shipped] + u"\\Parts.png";
      std::char_traits<char16_t>::copy(gAnimalCatalogue.sets[i].displayName, names[shipped],
                                       std::char_traits<char16_t>::length(names[shipped]) + 1);
      std::char_traits<char16_t>::copy(gAnimalCatalogue.sets[i].partsPath, parts.c_str(),
                                       parts.size() + 1);
    }
  }

  kumipaz_test::ScopedTempDir dir_;
  bool started_ = false;
  ExitProgramHook previousHook_ = nullptr;
};

struct MenuCase {
  const char* name;
  int page;
  int cursor;
  int fadeState;
  std::vector<int> keys;
  int setCount;  // animal sets in the catalogue
  int wantPage;
  int wantCursor;
  bool wantSelect1;
  bool wantSelect2;
};

TEST_F(MenusTest, OneFrameOfKeysMovesCursorsAndPagesWithTheirEffects) {
  const MenuCase cases[] = {
      {"title Enter opens the main menu", PageTitle, 0, FadeIdle, {kKeyEnter}, 3, PageMainMenu, 0,
       false, true},
      {"title Enter with Down moves the new menu's cursor, confirms nothing", PageTitle, 0,
       FadeIdle, {kKeyEnter, kKeyDown}, 3, PageMainMenu, 1, true, true},
      {"title ignores Enter during a fade", PageTitle, 0, FadeFromWhite, {kKeyEnter}, 3, PageTitle,
       0, false, false},
      {"main menu Up stops at the first item", PageMainMenu, 0, FadeIdle, {kKeyUp}, 3,
       PageMainMenu, 0, true, false},
      {"main menu Down stops at the last item", PageMainMenu, 3, FadeIdle, {kKeyDown}, 3,
       PageMainMenu, 3, true, false},
      {"main menu key settings item", PageMainMenu, 2, FadeIdle, {kKeyEnter}, 3, PageKeySettings,
       0, false, true},
      {"main menu Down", PageMainMenu, 0, FadeIdle, {kKeyDown}, 3, PageMainMenu, 1, true, false},
      {"main menu ranking item", PageMainMenu, 1, FadeIdle, {kKeyEnter}, 3, PageRankingMenu, 0,
       false, true},
      {"main menu ignores keys during a fade", PageMainMenu, 1, FadeToWhite, {kKeyEnter, kKeyDown},
       3, PageMainMenu, 1, false, false},
      {"animal Up stops at the first set", PageAnimalSelect, 0, FadeIdle, {kKeyUp}, 3,
       PageAnimalSelect, 0, true, false},
      {"animal Down stops at the last set", PageAnimalSelect, 2, FadeIdle, {kKeyDown}, 3,
       PageAnimalSelect, 2, true, false},
      {"one animal set keeps the cursor on it", PageAnimalSelect, 0, FadeIdle, {kKeyDown}, 1,
       PageAnimalSelect, 0, true, false},
      {"animal X goes back", PageAnimalSelect, 2, FadeIdle, {kKeyX}, 3, PageMainMenu, 0, false,
       true},
      {"animal X wins over Enter in the same frame", PageAnimalSelect, 1, FadeIdle,
       {kKeyX, kKeyEnter}, 3, PageMainMenu, 0, false, true},
      {"animal Enter goes on to the modes", PageAnimalSelect, 1, FadeIdle, {kKeyEnter}, 3,
       PageModeSelect, 0, false, true},
      {"mode Down stops at hard", PageModeSelect, 2, FadeIdle, {kKeyDown}, 3, PageModeSelect, 2,
       true, false},
      {"mode Enter goes on to the rules", PageModeSelect, 2, FadeIdle, {kKeyEnter}, 3, PageRules, 0,
       false, true},
      {"mode X goes back to the animal page", PageModeSelect, 1, FadeIdle, {kKeyX}, 3,
       PageAnimalSelect, 0, false, true},
      {"mode X wins over Enter in the same frame", PageModeSelect, 1, FadeIdle, {kKeyX, kKeyEnter},
       3, PageAnimalSelect, 0, false, true},
      {"ranking menu Down stops at back", PageRankingMenu, 3, FadeIdle, {kKeyDown}, 3,
       PageRankingMenu, 3, true, false},
      {"ranking menu back highlights the ranking item", PageRankingMenu, 3, FadeIdle, {kKeyEnter},
       3, PageMainMenu, 1, false, true},
      {"ranking menu opens easy", PageRankingMenu, 0, FadeIdle, {kKeyEnter}, 3, PageRankingEasy, 0,
       false, true},
      {"ranking menu opens hard", PageRankingMenu, 2, FadeIdle, {kKeyEnter}, 3, PageRankingHard, 0,
       false, true},
      {"ranking page returns with its mode highlighted", PageRankingNormal, 0, FadeIdle,
       {kKeyEnter}, 3, PageRankingMenu, 1, false, true},
      {"ranking page works during the fade back from play", PageRankingHard, 0, FadeFromWhite,
       {kKeyEnter}, 3, PageRankingMenu, 2, false, true},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearKeyStates();
    SetAnimalSets(c.setCount);
    gSceneState = {SceneMenus, c.page, c.cursor, 0};
    gFade = {c.fadeState, c.fadeState == FadeIdle ? 0 : 150};
    SilenceEffects();
    Frame(c.keys);
    EXPECT_EQ(gSceneState.page, c.wantPage);
    EXPECT_EQ(gSceneState.cursor, c.wantCursor);
    EXPECT_EQ(gSceneState.scene, SceneMenus);
    EXPECT_EQ(Playing(gGameAssets.select1Effect), c.wantSelect1);
    EXPECT_EQ(Playing(gGameAssets.select2Effect), c.wantSelect2);
  }
}

TEST_F(MenusTest, AKeyHeldOverFramesActsOnceAndChoicesAreKept) {
  SetAnimalSets(3);
  gSceneState = {SceneMenus, PageAnimalSelect, 0, 0};
  Frame({kKeyDown});
  Frame({kKeyDown});
  Frame({kKeyDown});
  EXPECT_EQ(gSceneState.cursor, 1);
  Frame({});
  Frame({kKeyDown});
  Frame({kKeyEnter});
  EXPECT_EQ(gSceneState.chosenAnimalSet, 2);
  EXPECT_EQ(gSceneState.page, PageModeSelect);
  Frame({kKeyDown});
  Frame({kKeyEnter});
  EXPECT_EQ(gPlayState.mode, ModeNormal);
  EXPECT_EQ(gSceneState.page, PageRules);
  EXPECT_EQ(gFade.state, FadeIdle);  // the Enter that opened the rules does not start the game
}

TEST_F(MenusTest, TitleMusicStartsOnTheTitleAndRankingPagesButNotDuringAFade) {
  gSceneState = {SceneMenus, PageTitle, 0, 0};
  gFade = {FadeFromWhite, 100};
  Frame({});
  EXPECT_FALSE(Playing(gGameAssets.titleMusic));
  gFade = {FadeIdle, 0};
  Frame({});
  EXPECT_TRUE(Playing(gGameAssets.titleMusic));

  ViZav::StopSoundHandle(gGameAssets.titleMusic);
  gSceneState = {SceneMenus, PageRankingHard, 0, 0};
  gFade = {FadeFromWhite, 200};
  Frame({});
  EXPECT_TRUE(Playing(gGameAssets.titleMusic));
}

TEST_F(MenusTest, FadeWhitensInTenStepsHoldsAtWhiteAndComesBack) {
  StartFadeToWhite();
  std::vector<int> alphas;
  std::vector<int> states;
  for (int frame = 0; frame < 60; ++frame) {
    UpdateFade();
    alphas.push_back(gFade.alpha);
    states.push_back(gFade.state);
  }
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(alphas[i], 10 * (i + 1)) << i;
    EXPECT_EQ(states[i], FadeToWhite) << i;
  }
  EXPECT_EQ(alphas[25], 255);
  EXPECT_EQ(states[25], FadeFromWhite);
  for (int i = 26; i < 51; ++i) {
    EXPECT_EQ(alphas[i], 255 - 10 * (i - 25)) << i;
    EXPECT_EQ(states[i], FadeFromWhite) << i;
  }
  EXPECT_EQ(alphas[51], 0);
  EXPECT_EQ(states[51], FadeDone);
  EXPECT_EQ(states[52], FadeIdle);
  EXPECT_EQ(states[59], FadeIdle);
}

TEST_F(MenusTest, FadeOverlayWhitensTheWholeScreenByItsAlpha) {
  struct Case {
    int state;
    int alpha;
    int wantState;
    int wantLevel;  // grey level over a grey 100 screen, -1 for untouched
  } const cases[] = {
      {FadeToWhite, 0, FadeToWhite, 100 + 155 * 10 / 255},
      {FadeToWhite, 250, FadeFromWhite, 255},
      {FadeFromWhite, 255, FadeFromWhite, 100 + 155 * 245 / 255},
      {FadeFromWhite, 5, FadeDone, 100},
      {FadeDone, 0, FadeIdle, 100},
      {FadeIdle, 0, FadeIdle, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " alpha " << c.alpha);
    ViZav::SetDrawClipRect(0, 0, 1280, 720);
    ViZav::DrawRect(0, 0, 1280, 720, ViZav::MakeColor(100, 100, 100), 1);
    // A narrow clip left by earlier drawing does not narrow the overlay.
    ViZav::SetDrawClipRect(0, 0, 100, 100);
    gFade = {c.state, c.alpha};
    UpdateFade();
    EXPECT_EQ(gFade.state, c.wantState);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{1000, 600}, std::pair{1279, 719}}) {
      const std::uint32_t p = ReadRect(x, y, 1, 1)[0];
      for (int shift : {0, 8, 16}) {
        EXPECT_NEAR(static_cast<int>((p >> shift) & 0xFF), c.wantLevel, 2) << x << "," << y;
      }
    }
  }
}

TEST_F(MenusTest, RulesEnterStartsTheGameAtTheFadesPeakOnlyOnce) {
  SetAnimalSets(3);
  gSceneState = {SceneMenus, PageRules, 0, 2};
  gPlayState.mode = ModeHard;
  gPlayState.score = 777;
  gRankingTable.scores[0][ModeHard] = 4321;
  Frame({kKeyEnter});
  EXPECT_TRUE(Playing(gGameAssets.select2Effect));
  EXPECT_EQ(gFade.state, FadeToWhite);
  int startFrame = -1;
  for (int frame = 1; frame <= 40 && startFrame < 0; ++frame) {
    SilenceEffects();
    // Enter again during the fade: no effect, no second start.
    Frame(frame == 3 ? std::vector<int>{kKeyEnter} : std::vector<int>{});
    if (frame == 3) {
      EXPECT_FALSE(Playing(gGameAssets.select2Effect));
    }
    if (gSceneState.scene == ScenePlay) startFrame = frame;
  }
  EXPECT_EQ(startFrame, 25);  // the frame whose update saw alpha 250
  EXPECT_EQ(gFade.state, FadeFromWhite);
  EXPECT_EQ(gFade.alpha, 255);
  // StartGame ran for the chosen mode and set.
  EXPECT_EQ(gPlayState.score, 0);
  EXPECT_EQ(gPlayState.shownHighScore, 4321);
  EXPECT_EQ(gPlayState.spawnTimer, 60);
  EXPECT_EQ(BoardCell(9, 1), 3);  // hard mode's third starting row
  int width = 0;
  int height = 0;
  EXPECT_EQ(0, ViZav::GetImageSize(gGameAssets.partsImage, &width, &height));
  EXPECT_EQ(width, 768);
  EXPECT_TRUE(Playing(gGameAssets.gameMusic));
  EXPECT_FALSE(Playing(gGameAssets.titleMusic));
}

// X on the rules page goes back to the modes with the chosen one under the cursor, but not once
// Enter has started the fade into play.
TEST_F(MenusTest, RulesXGoesBackToTheModesUntilTheGameStarts) {
  gPlayState.mode = ModeHard;
  gSceneState = {SceneMenus, PageRules, 0, 1};
  Frame({kKeyX});
  EXPECT_EQ(gSceneState.page, PageModeSelect);
  EXPECT_EQ(gSceneState.cursor, ModeHard);
  EXPECT_TRUE(Playing(gGameAssets.select2Effect));

  gSceneState = {SceneMenus, PageRules, 0, 1};
  Frame({kKeyEnter});
  ASSERT_EQ(gFade.state, FadeToWhite);
  Frame({});
  Frame({kKeyX});
  EXPECT_EQ(gSceneState.page, PageRules);
  EXPECT_EQ(gFade.state, FadeToWhite);
}

TEST_F(MenusTest, QuitEndsTheProgramWithCodeZeroWhenTheFadeIsNearlyWhite) {
  gSceneState = {SceneMenus, PageMainMenu, 3, 0};
  Frame({kKeyEnter});
  EXPECT_EQ(gSceneState.scene, SceneQuit);
  EXPECT_EQ(gFade.state, FadeToWhite);
  EXPECT_TRUE(Playing(gGameAssets.select2Effect));
  int exitFrame = -1;
  int exitCode = 1;
  for (int frame = 1; frame <= 40 && exitFrame < 0; ++frame) {
    try {
      Frame({frame % 2 == 0 ? kKeyDown : kKeyUp});  // keys do nothing while it fades
    } catch (const ProgramExit& e) {
      exitFrame = frame;
      exitCode = e.code;
    }
    EXPECT_EQ(gSceneState.cursor, 3);
  }
  EXPECT_EQ(exitFrame, 25);
  EXPECT_EQ(exitCode, 0);
}

TEST_F(MenusTest, StartReadsTheAnimalListAndOffersItsSets) {
  gSceneState = {SceneMenus, PageMainMenu, 0, 0};
  Frame({kKeyEnter});
  ASSERT_EQ(gSceneState.page, PageAnimalSelect);
  EXPECT_EQ(gSceneState.cursor, 0);
  EXPECT_EQ(gAnimalCatalogue.count, 3);  // the built list holds three sets
  Frame({kKeyDown});
  Frame({});
  Frame({kKeyDown});
  Frame({});
  Frame({kKeyDown});
  EXPECT_EQ(gSceneState.cursor, 2);
}

// Pixels of one colour in the band of text drawn at y (a line of the font's height).
int ColorInBand(int y, int height, std::uint32_t color) {
  return CountColor(ReadRect(0, y, 1280, height), color);
}

TEST_F(MenusTest, TheHighlightFollowsTheCursor) {
  const std::uint32_t highlight = Rgb(80, 200, 255);
  SetAnimalSets(3);
  gGameAssets.titleBackground = -1;  // text on black only
  for (int page : {PageMainMenu, PageAnimalSelect, PageModeSelect, PageRankingMenu}) {
    const int items = page == PageRankingMenu || page == PageMainMenu ? 4 : 3;
    for (int cursor = 0; cursor < items; ++cursor) {
      SCOPED_TRACE(testing::Message() << "page " << page << " cursor " << cursor);
      gSceneState = {SceneMenus, page, cursor, 0};
      ViZav::ClearDrawTarget(nullptr);
      DrawMenus();
      for (int item = 0; item < items; ++item) {
        const int lit = ColorInBand(300 + 50 * item, 50, highlight);
        if (item == cursor) {
          EXPECT_GT(lit, 40) << "item " << item;
        } else {
          EXPECT_LT(lit, 5) << "item " << item;
        }
      }
    }
  }
}

// The item under the cursor has a marker before it: its row's ink starts well left of where the
// same item's text starts when another item is chosen, and no other row changes its shape.
TEST_F(MenusTest, TheChosenItemHasAMarkerBeforeIt) {
  SetAnimalSets(3);
  gGameAssets.titleBackground = -1;  // text on black only
  const auto leftmostInk = [](int item) {
    const std::vector<std::uint32_t> band = ReadRect(0, 300 + 50 * item, 1280, 50);
    int left = 1280;
    for (std::size_t i = 0; i < band.size(); ++i) {
      if ((band[i] & 0xFFFFFF) != 0) left = std::min(left, static_cast<int>(i % 1280));
    }
    return left;
  };
  for (int page : {PageMainMenu, PageAnimalSelect, PageModeSelect, PageRankingMenu}) {
    const int items = page == PageRankingMenu || page == PageMainMenu ? 4 : 3;
    std::vector<int> plainLeft(items);
    gSceneState = {SceneMenus, page, -1, 0};
    ViZav::ClearDrawTarget(nullptr);
    DrawMenus();
    for (int item = 0; item < items; ++item) plainLeft[item] = leftmostInk(item);
    for (int cursor = 0; cursor < items; ++cursor) {
      SCOPED_TRACE(testing::Message() << "page " << page << " cursor " << cursor);
      gSceneState = {SceneMenus, page, cursor, 0};
      ViZav::ClearDrawTarget(nullptr);
      DrawMenus();
      for (int item = 0; item < items; ++item) {
        if (item == cursor) {
          EXPECT_LT(leftmostInk(item), plainLeft[item] - 30) << "item " << item;
        } else {
          EXPECT_EQ(leftmostInk(item), plainLeft[item]) << "item " << item;
        }
      }
    }
  }
}

// The horizontal middle of the pixels of `color` in a band; -1 when there are none.
int MiddleOfColor(int y, int height, std::uint32_t color) {
  const std::vector<std::uint32_t> band = ReadRect(0, y, 1280, height);
  int left = 1280;
  int right = -1;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < 1280; ++x) {
      if ((band[static_cast<std::size_t>(row) * 1280 + x] & 0xFFFFFF) != color) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  return right < 0 ? -1 : (left + right) / 2;
}

TEST_F(MenusTest, RankingLinesShowTheirModesEntriesInRankColoursCentred) {
  gGameAssets.titleBackground = -1;  // text on black only
  gRankingTable.scores[0][ModeNormal] = 1234567;
  gRankingTable.dates[0][ModeNormal][0] = 2024;
  const std::uint32_t rankColors[4] = {Rgb(252, 176, 63), Rgb(160, 160, 160), Rgb(160, 72, 48),
                                       Rgb(255, 255, 255)};
  std::vector<std::uint32_t> firstLine[3];
  std::vector<std::uint32_t> secondLine[3];
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    gSceneState = {SceneMenus, PageRankingEasy + mode, 0, 0};
    ViZav::ClearDrawTarget(nullptr);
    DrawMenus();
    for (int rank = 0; rank < 4; ++rank) {
      const int middle = MiddleOfColor(260 + 32 * rank, 32, rankColors[rank]);
      EXPECT_NEAR(middle, 640, 4) << "rank " << rank + 1;
    }
    firstLine[mode] = ReadRect(0, 260, 1280, 32);
    secondLine[mode] = ReadRect(0, 292, 1280, 32);
  }
  // Only normal mode's best entry holds a score and a date.
  EXPECT_NE(firstLine[ModeNormal], firstLine[ModeEasy]);
  EXPECT_EQ(firstLine[ModeHard], firstLine[ModeEasy]);
  EXPECT_EQ(secondLine[ModeNormal], secondLine[ModeEasy]);
}

TEST_F(MenusTest, AnimalNamesAreCentredOnTheirWholeWidth) {
  gGameAssets.titleBackground = -1;  // text on black only
  SetAnimalSets(1);
  // A name with a character beyond U+FFFF (two UTF-16 units) in front of two plain ones.
  const char16_t name[] = u"\U00020BB7野家";
  std::char_traits<char16_t>::copy(gAnimalCatalogue.sets[0].displayName, name, 5);
  // No set chosen, so that the cursor's marker does not count.
  gSceneState = {SceneMenus, PageAnimalSelect, -1, 0};
  ViZav::ClearDrawTarget(nullptr);
  DrawMenus();
  EXPECT_NEAR(MiddleOfColor(300, 50, Rgb(255, 255, 255)), 640, 4);
}

// More sets than fit show three at a time: the page scrolls to keep the chosen one in sight, with
// marks where more sets lie above or below.
TEST_F(MenusTest, TheAnimalPageScrollsToTheChosenSet) {
  const std::uint32_t highlight = Rgb(80, 200, 255);
  gGameAssets.titleBackground = -1;  // text on black only
  SetAnimalSets(5);
  const auto marks = [] {
    int above = 0, below = 0;
    for (std::uint32_t p : ReadRect(1190, 300, 60, 44)) above += (p & 0xFFFFFF) != 0;
    for (std::uint32_t p : ReadRect(1190, 400, 60, 44)) below += (p & 0xFFFFFF) != 0;
    return std::pair{above > 20, below > 20};
  };
  const struct {
    int cursor;
    int row;  // where the chosen set shows
    bool above, below;
  } cases[] = {{0, 0, false, true}, {2, 2, false, true}, {3, 2, true, true}, {4, 2, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursor);
    gSceneState = {SceneMenus, PageAnimalSelect, c.cursor, 0};
    ViZav::ClearDrawTarget(nullptr);
    DrawMenus();
    for (int row = 0; row < 4; ++row) {
      const int lit = ColorInBand(300 + 50 * row, 50, highlight);
      if (row == c.row) {
        EXPECT_GT(lit, 40) << "row " << row;
      } else {
        EXPECT_LT(lit, 5) << "row " << row;
      }
    }
    EXPECT_EQ(marks(), (std::pair{c.above, c.below}));
  }
}

// The animal page shows each set's four animals beside its name, from the set's own picture.
TEST_F(MenusTest, TheAnimalPageShowsEachSetsAnimals) {
  gGameAssets.titleBackground = -1;
  gSceneState = {SceneMenus, PageMainMenu, 0, 0};
  Frame({kKeyEnter});
  ASSERT_EQ(gSceneState.page, PageAnimalSelect);
  ASSERT_EQ(gAnimalCatalogue.count, 3);
  ViZav::ClearDrawTarget(nullptr);
  DrawMenus();
  std::vector<std::vector<std::uint32_t>> rows;
  for (int row = 0; row < 3; ++row) {
    const std::vector<std::uint32_t> band = ReadRect(985, 300 + 50 * row, 180, 46);
    int drawn = 0;
    for (std::uint32_t p : band) drawn += (p & 0xFFFFFF) != 0;
    EXPECT_GT(drawn, 2000) << "row " << row;
    rows.push_back(band);
  }
  EXPECT_NE(rows[0], rows[1]);
  EXPECT_NE(rows[1], rows[2]);
}

// The rules page lists the controls as bound: a rebound key changes the list under the rules and
// nothing above it.
TEST_F(MenusTest, TheRulesPageListsTheControlsAsBound) {
  gGameAssets.titleBackground = -1;
  gSceneState = {SceneMenus, PageRules, 0, 0};
  const auto draw = [] {
    ViZav::ClearDrawTarget(nullptr);
    DrawMenus();
    return std::pair{ReadRect(0, 0, 1280, 600), ReadRect(0, 600, 1280, 100)};
  };
  const auto asDefault = draw();
  gPlayerSettings.current.bindings[kActionQuit] = {InputBinding::Key(37), {}};  // K
  const auto rebound = draw();
  gPlayerSettings.current = DefaultGameSettings();
  EXPECT_EQ(rebound.first, asDefault.first);
  EXPECT_NE(rebound.second, asDefault.second);
  int lit = 0;
  for (std::uint32_t p : asDefault.second) lit += (p & 0xFFFFFF) != 0;
  EXPECT_GT(lit, 3000) << "no controls under the rules";
}

TEST_F(MenusTest, DamagedMenuStateIsHarmless) {
  // More sets than the catalogue holds and names that fill their whole buffers.
  gAnimalCatalogue.count = 99;
  for (AnimalSetRecord& set : gAnimalCatalogue.sets) {
    for (char16_t& unit : set.displayName) unit = u'A';
  }
  struct Case {
    int page;
    int cursor;
    int fadeState;
  } const cases[] = {{PageAnimalSelect, 50, FadeIdle}, {PageMainMenu, -7, FadeIdle},
                     {PageModeSelect, 12, FadeIdle},    {42, 3, FadeIdle},
                     {-1, 0, FadeIdle},                 {PageTitle, 0, 77}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " cursor " << c.cursor);
    gSceneState = {SceneMenus, c.page, c.cursor, 0};
    gFade = {c.fadeState, 0};
    ViZav::ClearDrawTarget(nullptr);
    DrawMenus();
    Frame({kKeyDown});
    Frame({kKeyEnter});
  }
  // The animal page keeps its cursor on the sets there are room for.
  gAnimalCatalogue.count = 99;
  gSceneState = {SceneMenus, PageAnimalSelect, 50, 0};
  gFade = {FadeIdle, 0};
  Frame({kKeyDown});
  EXPECT_EQ(gSceneState.cursor, kAnimalSetCapacity - 1);
}

}  // namespace
