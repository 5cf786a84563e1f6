// The play screen read back from the OpenGL device with the game's real pictures: blocks at
// their shown positions, the halo multiplied over a bonus animal and its neighbours, the falling
// pair only while it is on screen, the next pair's flight, the frame picture of each mode over
// everything but the well, the score's sixteen digits, and the pinch, game-over and pause
// messages centred on the well. Depends on the game library, the engine (window, OpenGL, fonts)
// and the content built into the game's run folder.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ViZav/Engine.h"
#include "ViZav/File.h"
#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Sound.h"
#include "ViZav/Window.h"
#include "clear_effects.h"
#include "clearing.h"
#include "game_assets.h"
#include "game_state.h"
#include "game_text.h"
#include "graphics/graphics_internal.h"
#include "play_drawing.h"
#include "screen_engine.h"
#include "sound/sound_output.h"
#include "temp_dir.h"
#include "window_events.h"

namespace {

// The well's white ground on the screen, open at the top.
constexpr int kWellLeft = 32;
constexpr int kWellTop = 0;
constexpr int kWellRight = 672;
constexpr int kWellBottom = 680;

namespace fs = std::filesystem;
using ViZav::Handle;

// A rectangle of the screen as 0x00RRGGBB, row after row, after drawing what is pending.
struct Shot {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int sx, int sy) const {
    return pixels[static_cast<std::size_t>(sy - y) * width + (sx - x)] & 0xFFFFFF;
  }
};

Shot Read(int x, int y, int width, int height) {
  ViZav::FlushBatch();
  Shot s{x, y, width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  EXPECT_EQ(0, ViZav::Gfx().backend->readScreen(x, y, width, height, s.pixels.data()));
  return s;
}
Shot ReadAll() { return Read(0, 0, 1280, 720); }

// Pixels of `shot` inside (x, y, width, height) that differ from `other` (same rectangle).
int CountDifferent(const Shot& a, const Shot& b, int x, int y, int width, int height) {
  int n = 0;
  for (int sy = y; sy < y + height; ++sy) {
    for (int sx = x; sx < x + width; ++sx) n += a.at(sx, sy) != b.at(sx, sy);
  }
  return n;
}

struct Box {
  int left = 100000;
  int right = -1;
  int top = 100000;
  int bottom = -1;
  bool empty() const { return right < 0; }
  int middleX() const { return (left + right) / 2; }
};

// The box around the pixels of the rectangle where a and b differ.
Box DifferenceBox(const Shot& a, const Shot& b, int x, int y, int width, int height) {
  Box box;
  for (int sy = y; sy < y + height; ++sy) {
    for (int sx = x; sx < x + width; ++sx) {
      if (a.at(sx, sy) == b.at(sx, sy)) continue;
      box.left = std::min(box.left, sx);
      box.right = std::max(box.right, sx);
      box.top = std::min(box.top, sy);
      box.bottom = std::max(box.bottom, sy);
    }
  }
  return box;
}

int Channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

struct TileAt {
  int x;
  int y;
  int value;
};

class PlayDrawingTest : public testing::Test {
 protected:
  void SetUp() override {
    screen_test::StartScreenEngine(dir_.path(), "KumipazPlayDrawing", &started_);
    if (HasFatalFailure() || IsSkipped()) return;
    gGameAssets.frame[0] = ViZav::LoadImageFile(u"Data\\Texture\\Frame1.dds", 0);
    gGameAssets.frame[1] = ViZav::LoadImageFile(u"Data\\Texture\\Frame2.dds", 0);
    gGameAssets.frame[2] = ViZav::LoadImageFile(u"Data\\Texture\\Frame3.dds", 0);
    gGameAssets.partsImage = ViZav::LoadImageFile(u"Animal\\Farm\\Parts.png", 0);
    for (Handle h : {gGameAssets.frame[0], gGameAssets.frame[1], gGameAssets.frame[2],
                     gGameAssets.partsImage}) {
      ASSERT_GE(h, 0);
    }

    // A quiet game: empty well, no pair on screen, next pair at home, nothing to announce.
    std::memset(gBoard, 0, sizeof gBoard);
    for (int r = kFieldTop; r <= kFieldBottom; ++r) {
      for (int c = kFieldLeft; c <= kFieldRight; ++c) {
        TargetX(r, c) = ShownX(r, c) = 64.0f * c;
        TargetY(r, c) = ShownY(r, c) = 64.0f * r;
      }
    }
    gPlayState = {};
    gPlayState.phase = PhaseResolving;
    gBoardDrawOffset = {-32, -88};
    gFallingPair = {};
    gNextPair = {{0, 0}, {kNextPairHomeX0, kNextPairHomeX1}, {kNextPairHomeY, kNextPairHomeY}};
  }

  void TearDown() override {
    if (started_) ViZav::EngineEnd();
    ViZav::SetSoundOutputKind(ViZav::kSoundOutputDevice);
    ViZav::SetGraphicsBackend(3);
    std::memset(&gGameAssets, 0xFF, sizeof gGameAssets);  // every handle back to -1
  }

  static void Put(int row, int column, int value) {
    BoardCell(row, column) = static_cast<std::int8_t>(value);
  }

  // The play screen of one frame as the frame loop draws it (the score display aside).
  static Shot DrawPlay() {
    ViZav::ClearDrawTarget(nullptr);
    DrawBoard();
    DrawHud();
    return ReadAll();
  }

  // White, then the given tiles drawn plainly: what the well looks like without halo or HUD.
  static Shot Plain(std::initializer_list<TileAt> tiles) {
    ViZav::SetBlendMode(0, 0);
    ViZav::DrawRect(0, 0, 1280, 720, ViZav::MakeColor(255, 255, 255), 1);
    for (const TileAt& t : tiles) {
      ViZav::DrawImageRect(t.x, t.y, 64 * t.value, 0, 64, 64, gGameAssets.partsImage, 1, 0);
    }
    return ReadAll();
  }

  kumipaz_test::ScopedTempDir dir_;
  bool started_ = false;
};

TEST_F(PlayDrawingTest, BlocksAppearAtTheirShownPositions) {
  Put(11, 1, 1);
  Put(11, 10, 4);
  Put(2, 1, kFixedBlock);
  Put(2, 10, 5);
  Put(6, 3, 2);
  Put(7, 5, 8);
  ShownY(7, 5) = 64.0f * 7 - 40.6f;  // still sliding down into its cell
  Put(9, 8, 12);                     // not a cell value: nothing is drawn
  ViZav::ClearDrawTarget(nullptr);
  DrawBoard();
  const Shot board = ReadAll();

  const TileAt expected[] = {{32, 616, 1},  {608, 616, 4}, {32, 40, kFixedBlock}, {608, 40, 5},
                             {160, 296, 2}, {288, 319, 8}};
  const Shot plain = Plain({expected[0], expected[1], expected[2], expected[3], expected[4],
                            expected[5]});
  EXPECT_EQ(CountDifferent(board, plain, 0, 0, 1280, 720), 0);
  // The tiles really differ from each other and from the white ground, so a wrong tile or a
  // wrong place shows.
  for (const TileAt& t : expected) {
    EXPECT_GT(CountDifferent(plain, Plain({}), t.x, t.y, 64, 64), 500) << t.value;
  }
  const Shot other = Plain({{32, 616, 2}});
  EXPECT_GT(CountDifferent(plain, other, 32, 616, 64, 64), 500);
}

TEST_F(PlayDrawingTest, HaloMultipliesTheBonusAnimalAndItsNeighbours) {
  struct Case {
    int row;
    int column;
  } const cases[] = {{6, 5}, {2, 1}};  // in the middle, and at the corner where it leaves the well
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bonus at " << c.row << "," << c.column);
    std::memset(gBoard, 0, sizeof gBoard);
    Put(c.row, c.column, kBonusAnimal);
    Put(c.row, c.column + 1, 1);
    Put(c.row + 1, c.column, 3);
    Put(c.row + 1, c.column + 1, 4);
    const int x = 64 * c.column - 32;
    const int y = 64 * c.row - 88;
    ViZav::ClearDrawTarget(nullptr);
    DrawBoard();
    const Shot board = ReadAll();
    const Shot plain = Plain({{x, y, kBonusAnimal}, {x + 64, y, 1}, {x, y + 64, 3},
                              {x + 64, y + 64, 4}});
    // The halo's own colours over white are the factors it multiplies by.
    ViZav::DrawRect(0, 0, 1280, 720, ViZav::MakeColor(255, 255, 255), 1);
    ViZav::DrawImageRectRotated(x + 32, y + 32, 704, 0, 64, 64, 3.0, 0.0, gGameAssets.partsImage, 1,
                                0);
    const Shot factor = ReadAll();

    int darkened[4] = {0, 0, 0, 0};  // in the animal and its three neighbours
    for (int sy = 0; sy < 720; ++sy) {
      for (int sx = 0; sx < 1280; ++sx) {
        const bool inHalo = sx >= x - 64 && sx < x + 128 && sy >= y - 64 && sy < y + 128;
        if (!inHalo) {
          ASSERT_EQ(board.at(sx, sy), plain.at(sx, sy)) << sx << "," << sy;
          continue;
        }
        for (int shift : {0, 8, 16}) {
          const int want = Channel(plain.at(sx, sy), shift) * Channel(factor.at(sx, sy), shift) / 255;
          ASSERT_NEAR(Channel(board.at(sx, sy), shift), want, 2) << sx << "," << sy;
        }
        if (board.at(sx, sy) != plain.at(sx, sy)) {
          const int cell = (sx >= x + 64 ? 1 : 0) + (sy >= y + 64 ? 2 : 0);
          if (sx >= x && sy >= y) ++darkened[cell];
        }
      }
    }
    for (int cell = 0; cell < 4; ++cell) EXPECT_GT(darkened[cell], 100) << "cell " << cell;
  }
}

TEST_F(PlayDrawingTest, TheFallingPairShowsOnlyWhileItIsOnScreen) {
  struct Case {
    int spawnTimer;
    int phase;
    bool shown;
  } const cases[] = {
      {0, PhaseFalling, true},     {0, PhaseLanded, true},      {1, PhaseFalling, false},
      {0, PhaseResolving, false},  {0, PhaseQuitting, false},   {0, PhaseGameOver, false},
  };
  // The pair overlaps a block, so a multiply blend left on from the halo would show.
  Put(3, 5, 1);
  Put(11, 10, kBonusAnimal);
  gFallingPair.x[0] = 320.0f;
  gFallingPair.x[1] = 384.0f;
  gFallingPair.y[0] = gFallingPair.y[1] = 192.0f;
  gFallingPair.animal[0] = 2;
  gFallingPair.animal[1] = 3;
  ViZav::ClearDrawTarget(nullptr);
  const Shot with = Plain({{288, 104, 1}, {288, 104, 2}, {352, 104, 3}});
  const Shot without = Plain({{288, 104, 1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "timer " << c.spawnTimer << " phase " << c.phase);
    gPlayState.spawnTimer = c.spawnTimer;
    gPlayState.phase = c.phase;
    ViZav::ClearDrawTarget(nullptr);
    DrawBoard();
    const Shot board = Read(288, 104, 128, 64);
    const Shot& want = c.shown ? with : without;
    EXPECT_EQ(CountDifferent(board, want, 288, 104, 128, 64), 0);
  }
  EXPECT_GT(CountDifferent(with, without, 288, 104, 128, 64), 500);
}

TEST_F(PlayDrawingTest, TheNextPairFliesTowardTheSpawnCellsAtTheModesPace) {
  struct Case {
    int mode;
    float kx;
    float ky;
  } const cases[] = {{ModeEasy, 0.1666f, 0.2f}, {ModeNormal, 0.2f, 0.25f}, {ModeHard, 0.4f, 0.4f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    gPlayState.mode = c.mode;
    gPlayState.spawnTimer = 30;
    gNextPair = {{1, 2}, {kNextPairHomeX0, kNextPairHomeX1}, {kNextPairHomeY, kNextPairHomeY}};
    float x0 = kNextPairHomeX0;
    float x1 = kNextPairHomeX1;
    float y = kNextPairHomeY;
    for (int frame = 0; frame < 3; ++frame) {
      DrawHud();
      x0 += (288.0f - x0) * c.kx;
      x1 += (352.0f - x1) * c.kx;
      y += (0.0f - y) * c.ky;
      EXPECT_FLOAT_EQ(gNextPair.shownX[0], x0);
      EXPECT_FLOAT_EQ(gNextPair.shownX[1], x1);
      EXPECT_FLOAT_EQ(gNextPair.shownY[0], y);
      EXPECT_FLOAT_EQ(gNextPair.shownY[1], y);
    }
    // Without a spawn wait it stays where it is.
    gPlayState.spawnTimer = 0;
    DrawHud();
    EXPECT_FLOAT_EQ(gNextPair.shownX[0], x0);
    EXPECT_FLOAT_EQ(gNextPair.shownY[1], y);
  }
}

TEST_F(PlayDrawingTest, TheNextPairShowsAtHomeUntilTheGameIsOver) {
  gNextPair.animal[0] = 3;
  gNextPair.animal[1] = 4;
  const Shot at = Plain({{758, 400, 3}, {822, 400, 4}});
  const Shot none = Plain({});
  for (int phase : {PhaseFalling, PhaseResolving, PhaseQuitting, PhaseGameOver}) {
    SCOPED_TRACE(testing::Message() << "phase " << phase);
    gPlayState.phase = phase;
    const Shot screen = DrawPlay();
    const Shot& want = phase == PhaseGameOver ? none : at;
    EXPECT_EQ(CountDifferent(screen, want, 758, 400, 128, 64), 0);
  }
  EXPECT_GT(CountDifferent(at, none, 758, 400, 128, 64), 1000);
}

TEST_F(PlayDrawingTest, TheModesFrameCoversAllButTheWellAndTheCards) {
  // Frame pictures alone, over black and over white: where both agree the frame is opaque.
  Shot overBlack[3];
  Shot overWhite[3];
  for (int m = 0; m < 3; ++m) {
    ViZav::ClearDrawTarget(nullptr);
    ViZav::DrawImage(0, 0, gGameAssets.frame[m], 1);
    overBlack[m] = ReadAll();
    ViZav::DrawRect(0, 0, 1280, 720, ViZav::MakeColor(255, 255, 255), 1);
    ViZav::DrawImage(0, 0, gGameAssets.frame[m], 1);
    overWhite[m] = ReadAll();
  }
  Put(11, 1, 1);
  Put(6, 5, 2);
  Put(2, 10, 4);
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE(testing::Message() << "mode " << m);
    gPlayState.mode = m;
    ViZav::ClearDrawTarget(nullptr);
    DrawBoard();
    const Shot well = ReadAll();
    const Shot screen = DrawPlay();
    int opaque = 0;
    int unlikeOthers = 0;
    for (int sy = 0; sy < 720; sy += 8) {
      for (int sx = 0; sx < 1280; sx += 8) {
        if (overBlack[m].at(sx, sy) != overWhite[m].at(sx, sy)) continue;
        ++opaque;
        EXPECT_EQ(screen.at(sx, sy), overWhite[m].at(sx, sy)) << sx << "," << sy;
        for (int other = 0; other < 3; ++other) {
          unlikeOthers += other != m && overWhite[other].at(sx, sy) != overWhite[m].at(sx, sy);
        }
      }
    }
    EXPECT_GT(opaque, 2000);
    EXPECT_GT(unlikeOthers, 1000);
    // The blocks in the well stay in sight.
    for (auto [x, y] : {std::pair{32, 616}, std::pair{288, 296}, std::pair{608, 40}}) {
      EXPECT_EQ(CountDifferent(screen, well, x, y, 64, 64), 0) << x << "," << y;
    }
  }
}

TEST_F(PlayDrawingTest, ScoresShowSixteenDigitsWithLeadingZeros) {
  // The numbers alone, without the frame picture over their ends.
  for (Handle& frame : gGameAssets.frame) frame = -1;
  const Shot zero = DrawPlay();
  gPlayState.score = 5;
  const Shot five = DrawPlay();
  gPlayState.shownHighScore = 7000000000000000LL;
  const Shot high = DrawPlay();

  const int width = ViZav::GetFormatTextWidthToHandle(gGameAssets.mediumFont, u"%016lld", 0LL);
  ASSERT_GT(width, 16 * 10);
  // The lines are centred on their cards (white from x 728 to 1183), clear of both edges.
  const int left = kScoreCardCentreX - width / 2;
  EXPECT_GE(left, 728 + 10);
  EXPECT_LE(left + width, 1183 - 10);
  // Only the last digit of the score changes; the high score line stays as it was.
  const Box last = DifferenceBox(zero, five, 0, 180, 1280, 120);
  ASSERT_FALSE(last.empty());
  EXPECT_GE(last.left, left + width * 14 / 16);
  EXPECT_LE(last.right, left + width + 4);
  EXPECT_EQ(CountDifferent(zero, five, 0, 0, 1280, 180), 0);
  // The high score's first digit is at the left of its line.
  const Box first = DifferenceBox(five, high, 0, 90, 1280, 90);
  ASSERT_FALSE(first.empty());
  EXPECT_LE(first.right, left + width * 2 / 16);
  EXPECT_GE(first.left, left - 4);
}

TEST_F(PlayDrawingTest, MessagesOverTheWellFollowPinchGameOverAndPause) {
  const Shot quiet = DrawPlay();
  const std::uint32_t pinchColor = 0xFFC800;
  struct Band {
    int top;
    int height;
  } const bands[4] = {{360, 104}, {466, 42}, {510, 30}, {541, 34}};
  struct Case {
    const char* name;
    int pinch;
    int blink;
    int phase;
    int paused;
    bool pinchShown;
    bool bands[4];  // something drawn centred on the well in each band
  } const cases[] = {
      {"pinch warning", 1, 0, PhaseFalling, 0, true, {true, false, false, false}},
      {"pinch warning at its last shown count", 1, 30, PhaseFalling, 0, true,
       {true, false, false, false}},
      {"pinch warning blinked off", 1, 31, PhaseFalling, 0, false, {false, false, false, false}},
      {"game over", 0, 0, PhaseGameOver, 0, false, {true, false, false, false}},
      {"paused", 0, 0, PhaseFalling, 1, false, {true, true, true, true}},
      {"paused hides the pinch warning", 1, 0, PhaseFalling, 1, false, {true, true, true, true}},
      {"paused hides game over", 0, 0, PhaseGameOver, 1, false, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gPlayState.pinch = c.pinch;
    gPlayState.pinchBlink = c.blink;
    gPlayState.phase = c.phase;
    gPlayState.paused = c.paused;
    const Shot screen = DrawPlay();
    int yellow = 0;
    for (int sy = 360; sy < 464; ++sy) {
      for (int sx = 0; sx < 720; ++sx) yellow += screen.at(sx, sy) == pinchColor;
    }
    if (c.pinchShown) {
      EXPECT_GT(yellow, 300);
    } else {
      EXPECT_EQ(yellow, 0);
    }
    for (int b = 0; b < 4; ++b) {
      const Box box = DifferenceBox(screen, quiet, 0, bands[b].top, 720, bands[b].height);
      EXPECT_EQ(!box.empty(), c.bands[b]) << "band " << b;
      if (!box.empty()) {
        EXPECT_NEAR(box.middleX(), 352, 6) << "band " << b;
      }
    }
    // Nothing else on the screen changes; the pause dims the well as a whole.
    if (c.paused == 0) {
      EXPECT_EQ(CountDifferent(screen, quiet, 0, 0, 1280, 360), 0);
      EXPECT_EQ(CountDifferent(screen, quiet, 0, 575, 1280, 145), 0);
    } else {
      EXPECT_EQ(CountDifferent(screen, quiet, 0, kWellBottom, 1280, 720 - kWellBottom), 0);
      EXPECT_EQ(CountDifferent(screen, quiet, 0, 0, kWellLeft, 720), 0);
      EXPECT_EQ(CountDifferent(screen, quiet, kWellRight, 0, 1280 - kWellRight, 720), 0);
    }
  }
}

// Every message over the well keeps inside the well's white ground, "ゲームオーバー" too, which the
// large font draws wider than the well.
TEST_F(PlayDrawingTest, MessagesKeepInsideTheWell) {
  const Shot quiet = DrawPlay();
  const struct {
    const char* name;
    int pinch;
    int phase;
  } cases[] = {{"pinch", 1, PhaseFalling}, {"game over", 0, PhaseGameOver}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gPlayState.pinch = c.pinch;
    gPlayState.pinchBlink = 0;
    gPlayState.phase = c.phase;
    const Box box = DifferenceBox(DrawPlay(), quiet, 0, 300, 1280, 200);
    ASSERT_FALSE(box.empty());
    EXPECT_GE(box.left, kWellLeft + 8);
    EXPECT_LT(box.right, kWellRight - 8);
    EXPECT_NEAR(box.middleX(), 352, 6);
    EXPECT_GT(box.right - box.left, 400) << "drawn too small";
  }
}

// The pause dims the well: the blocks and the white ground alike are darker around the panel.
TEST_F(PlayDrawingTest, ThePauseDimsTheWellBehindItsPanel) {
  for (int c = 1; c <= 10; ++c) Put(11, c, 1 + c % 4);
  const Shot running = DrawPlay();
  gPlayState.paused = 1;
  const Shot paused = DrawPlay();
  const auto meanLight = [](const Shot& shot, int y0, int y1) {
    long long sum = 0;
    long long n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = kWellLeft; x < kWellRight; ++x) {
        const std::uint32_t p = shot.at(x, y);
        sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
        ++n;
      }
    }
    return static_cast<double>(sum) / static_cast<double>(3 * n);
  };
  for (const auto& [y0, y1] : {std::pair{kWellTop, 330}, std::pair{600, kWellBottom}}) {
    SCOPED_TRACE(y0);
    EXPECT_LT(meanLight(paused, y0, y1), meanLight(running, y0, y1) * 0.6);
  }
}

TEST_F(PlayDrawingTest, DamagedPlayStateDrawsNothingOutOfPlace) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Put(11, 1, 127);  // not cell values
  Put(11, 2, -3);
  Put(11, 3, kHaloTile + 1);
  Put(5, 5, 2);  // a real block far off the screen
  ShownX(5, 5) = 1e30f;
  Put(6, 6, kBonusAnimal);  // and a bonus animal nowhere at all
  ShownY(6, 6) = nan;
  gPlayState.mode = 9;
  gPlayState.phase = PhaseFalling;
  gPlayState.spawnTimer = 3;
  gNextPair = {{100, -100}, {inf, nan}, {-inf, 1e20f}};
  const Shot screen = DrawPlay();
  // The well shows its white ground where the damaged cells are, and the frame is easy's.
  const Shot white = Plain({});
  EXPECT_EQ(CountDifferent(screen, white, 32, 616, 192, 64), 0);
  EXPECT_EQ(CountDifferent(screen, white, 288, 232, 192, 192), 0);
  ViZav::ClearDrawTarget(nullptr);
  ViZav::DrawImage(0, 0, gGameAssets.frame[0], 1);
  const Shot easy = ReadAll();
  EXPECT_EQ(screen.at(4, 4), easy.at(4, 4));
  EXPECT_EQ(screen.at(1275, 715), easy.at(1275, 715));
}

}  // namespace

namespace {

// Feedback on clears: a step that clears animals pops them where they were and shows its points,
// from the second step of a chain on with the chain's count and sound; the effects end on their
// own, stand still during the pause, and leave the well and the score as the rules made them.
class ClearFeedbackTest : public PlayDrawingTest {
 protected:
  void SetUp() override {
    PlayDrawingTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ResetClearEffects();
    gPlayState.mode = ModeNormal;
  }
  // Two dogs side by side on the bottom row, at rest.
  static void PutPairOfDogs() {
    Put(11, 3, 2);
    Put(11, 4, 2);
  }
  // The yellow of the chain's count, anywhere over the well.
  static int ChainCountPixels(const Shot& shot) {
    int n = 0;
    for (int y = kWellTop; y < kWellBottom; ++y) {
      for (int x = kWellLeft; x < kWellRight; ++x) n += shot.at(x, y) == 0xFFDC40;
    }
    return n;
  }
};

TEST_F(ClearFeedbackTest, ClearedAnimalsPopWhereTheyWereAndTheEffectsEndOnTheirOwn) {
  const Shot empty = DrawPlay();
  PutPairOfDogs();
  const Shot before = DrawPlay();
  ResolveMatches();
  ASSERT_EQ(BoardCell(11, 3), 0);
  const std::int64_t score = gPlayState.score;
  EXPECT_GT(score, 0);
  // The dogs' cells (screen x 160 to 288, y 616 to 680) still show something at first.
  const Shot popping = DrawPlay();
  EXPECT_GT(CountDifferent(popping, empty, 160, 616, 128, 64), 1000);
  // Paused, nothing moves on.
  gPlayState.paused = 1;
  EXPECT_EQ(CountDifferent(DrawPlay(), DrawPlay(), 0, 0, 1280, 720), 0);
  gPlayState.paused = 0;
  for (int frame = 0; frame < kRisingTextFrames; ++frame) DrawPlay();
  // The well as it was before the dogs (the score beside it has changed).
  EXPECT_EQ(CountDifferent(DrawPlay(), empty, kWellLeft, 0, kWellRight - kWellLeft, 720), 0)
      << "effects left behind";
  EXPECT_EQ(gPlayState.score, score);
  EXPECT_NE(CountDifferent(before, empty, 160, 616, 128, 64), 0);
}

TEST_F(ClearFeedbackTest, TheSecondStepOfAChainShowsItsCountAndPlaysItsSound) {
  const Handle chain2 = ViZav::LoadSoundFile(u"Data\\Se\\Chain2.mp3", 1, -1);
  ASSERT_GE(chain2, 0);
  gGameAssets.chainEffect[0] = chain2;
  const struct {
    int chainBefore;
    bool counted;
  } cases[] = {{0, false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chainBefore);
    ViZav::StopSoundHandle(chain2);
    ResetClearEffects();
    gPlayState.chain = c.chainBefore;
    PutPairOfDogs();
    ResolveMatches();
    const Shot shot = DrawPlay();
    if (c.counted) {
      EXPECT_GT(ChainCountPixels(shot), 100);
      EXPECT_EQ(ViZav::IsSoundPlaying(chain2), 1);
    } else {
      EXPECT_EQ(ChainCountPixels(shot), 0);
      EXPECT_EQ(ViZav::IsSoundPlaying(chain2), 0);
    }
  }
}

}  // namespace
