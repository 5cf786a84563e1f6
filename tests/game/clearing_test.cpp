// Tests of the clearing rules: chain scores by mode through real landings, passes that clear
// nothing, sweep animals, bonus groups, fixed blocks, gravity and the score display's limits.
// Depends on the game library (clearing, falling pair, play state).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clearing.h"
#include "falling_pair.h"
#include "game_state.h"
#include "keys.h"
#include "save_data.h"
#include "scene_state.h"

namespace {

// Rows from the top of the given list down to row 11; '.' empty, '1'-'9' values, 'B' bonus.
void SetBoard(const std::vector<std::string>& rows) {
  std::memset(gBoard, 0, sizeof gBoard);
  const int top = kFieldBottom + 1 - static_cast<int>(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (int c = kFieldLeft; c <= kFieldRight; ++c) {
      const char ch = rows[i][c - 1];
      BoardCell(top + static_cast<int>(i), c) =
          static_cast<std::int8_t>(ch == '.' ? 0 : ch == 'B' ? kBonusAnimal : ch - '0');
    }
  }
}

std::string BoardRow(int row) {
  std::string text;
  for (int c = kFieldLeft; c <= kFieldRight; ++c) {
    const int v = BoardCell(row, c);
    text += v == 0 ? '.' : v == kBonusAnimal ? 'B' : static_cast<char>('0' + v);
  }
  return text;
}

// A fresh play state of `mode` with every cell at rest and nothing pressed.
void ResetPlay(int mode) {
  std::memset(gBoard, 0, sizeof gBoard);
  for (int r = kFieldTop; r <= kFieldBottom; ++r) {
    for (int c = kFieldLeft; c <= kFieldRight; ++c) {
      TargetX(r, c) = ShownX(r, c) = static_cast<float>(64 * c);
      TargetY(r, c) = ShownY(r, c) = static_cast<float>(64 * r);
    }
  }
  gFallingPair = {};
  gNextPair = {};
  gNextPair.animal[0] = 3;
  gNextPair.animal[1] = 4;
  gPlayState = {};
  gPlayState.mode = mode;
  gPlayState.phase = PhaseResolving;
  gFade = {};
  gSceneState = {};
  gSceneState.scene = ScenePlay;
  gRankingTable = {};
  ClearKeyStates();
}

// One frame of the play scene as the frame loop runs it.
void RunFrame() {
  UpdatePlay();
  UpdateScoreDisplay();
  StorePrevKeyStates();
}

struct ChainCase {
  int mode;
  std::int64_t firstPass;
  std::int64_t secondPass;
};

class ChainScoreTest : public testing::TestWithParam<ChainCase> {};

// The landing clears two animals; the block that falls into their place joins two more for a
// second pass of three.
TEST_P(ChainScoreTest, LandingThenChainScoresEachPass) {
  const ChainCase& param = GetParam();
  ResetPlay(param.mode);
  SetBoard({"2.2......."});
  BoardCell(11, 2) = 1;
  gFallingPair.animal[0] = 1;
  gFallingPair.animal[1] = 2;
  gFallingPair.orientation = 3;  // block 1 above the pivot
  gFallingPair.x[0] = gFallingPair.x[1] = 128.0f;
  gFallingPair.y[0] = 640.0f;
  gFallingPair.y[1] = 576.0f;
  gPlayState.phase = PhaseFalling;

  std::vector<std::int64_t> gains;
  for (int frame = 0; frame < 300; ++frame) {
    const std::int64_t before = gPlayState.score;
    RunFrame();
    if (gPlayState.score != before) gains.push_back(gPlayState.score - before);
    if (gPlayState.phase == PhaseFalling && gPlayState.spawnTimer > 0) break;
  }
  EXPECT_EQ(gains, (std::vector<std::int64_t>{param.firstPass, param.secondPass}));
  EXPECT_EQ(gPlayState.chain, 0);
  EXPECT_EQ(gPlayState.phase, PhaseFalling);
  EXPECT_EQ(BoardRow(11), "..........");
  EXPECT_EQ(BoardRow(10), "..........");
}

INSTANTIATE_TEST_SUITE_P(Modes, ChainScoreTest,
                         testing::Values(ChainCase{ModeEasy, 100 * 1 * 2, 100 * 2 * 3},
                                         ChainCase{ModeNormal, 1600 * 1 * 2, 1600 * 4 * 3},
                                         ChainCase{ModeHard, 8100 * 1 * 2, 8100 * 8 * 3}));

struct EndOfTurnCase {
  int mode;
  int spawnFrames;
};

class NothingClearedTest : public testing::TestWithParam<EndOfTurnCase> {};

TEST_P(NothingClearedTest, LandingWithoutMatchEndsTheTurnWithoutPoints) {
  ResetPlay(GetParam().mode);
  SetBoard({"2341234123", "1234123412"});
  gFallingPair.animal[0] = 1;
  gFallingPair.animal[1] = 2;
  gFallingPair.x[0] = 320.0f;
  gFallingPair.x[1] = 384.0f;
  gFallingPair.y[0] = gFallingPair.y[1] = 570.0f;
  gPlayState.phase = PhaseFalling;
  gPlayState.score = 777;
  gNextPair.animal[0] = 4;
  gNextPair.animal[1] = 3;

  for (int frame = 0; frame < 100 && gPlayState.turnCounter == 0; ++frame) RunFrame();

  EXPECT_EQ(BoardRow(9), "....12....");
  EXPECT_EQ(gPlayState.score, 777);
  EXPECT_EQ(gPlayState.chain, 0);
  EXPECT_EQ(gPlayState.turnCounter, 1);
  EXPECT_EQ(gPlayState.phase, PhaseFalling);
  // The turn ended in the landing frame and its spawn timer already ran one frame.
  EXPECT_EQ(gPlayState.spawnTimer, GetParam().spawnFrames - 1);
  EXPECT_EQ(gFallingPair.animal[0], 4);
  EXPECT_EQ(gFallingPair.animal[1], 3);
  EXPECT_EQ(gFallingPair.x[0], 320.0f);
  EXPECT_EQ(gFallingPair.x[1], 384.0f);
  EXPECT_EQ(gFallingPair.y[0], 88.0f);
  EXPECT_EQ(gFallingPair.y[1], 88.0f);
  EXPECT_EQ(gFallingPair.orientation, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, NothingClearedTest,
                         testing::Values(EndOfTurnCase{ModeEasy, 60}, EndOfTurnCase{ModeNormal, 30},
                                         EndOfTurnCase{ModeHard, 15}));

TEST(SweepAnimalTest, TwoTouchingSweepAnimalsClearTheirWholeKind) {
  ResetPlay(ModeEasy);
  SetBoard({"..2....6..",   // row 9: a 2 and a lone 6 far from the pair
            "2...66...2",   // row 10: the touching 6s
            "1214131413"});
  ResolveMatches();
  // Four 2s and three 6s, none of the 2s touching another.
  EXPECT_EQ(gPlayState.clearedCount, 7);
  EXPECT_EQ(gPlayState.score, 100 * 1 * 7);
  EXPECT_EQ(gPlayState.chain, 1);
  EXPECT_EQ(BoardRow(9), "..........");
  EXPECT_EQ(BoardRow(10), "..........");
  EXPECT_EQ(BoardRow(11), "1.14131413");
}

struct InertCase {
  const char* name;
  std::vector<std::string> rows;
};

class InertBoardTest : public testing::TestWithParam<InertCase> {};

// Boards on which a pass clears nothing: the turn ends and the board is left as it was.
TEST_P(InertBoardTest, PassClearsNothing) {
  ResetPlay(ModeEasy);
  SetBoard(GetParam().rows);
  std::vector<std::string> before;
  for (int r = kFieldTop; r <= kFieldBottom; ++r) before.push_back(BoardRow(r));
  ResolveMatches();
  EXPECT_EQ(gPlayState.clearedCount, 0);
  EXPECT_EQ(gPlayState.score, 0);
  for (int r = kFieldTop; r <= kFieldBottom; ++r) EXPECT_EQ(BoardRow(r), before[r - kFieldTop]);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, InertBoardTest,
    testing::Values(InertCase{"SweepBesidePlainKind", {"51........"}},
                    InertCase{"SweepAbovePlainKind", {"6.........", "2........."}},
                    InertCase{"SweepAnimalsOfTwoKinds", {"56........"}},
                    InertCase{"FixedBlocksTouching", {"99........", "9........."}},
                    InertCase{"LoneBonusAnimals", {"B.B.......", ".B.B......"}},
                    InertCase{"Diagonals", {"12........", "21........"}}),
    [](const testing::TestParamInfo<InertCase>& info) { return std::string(info.param.name); });

struct BonusCase {
  int mode;
  std::int64_t points;
};

class BonusGroupTest : public testing::TestWithParam<BonusCase> {};

TEST_P(BonusGroupTest, TwoGroupsInOnePass) {
  ResetPlay(GetParam().mode);
  SetBoard({".......B..",   // a lone bonus animal stays
            "B.........",
            "BB.BB.1.2."});
  ResolveMatches();
  EXPECT_EQ(gPlayState.bonusGroups, 2);
  EXPECT_EQ(gPlayState.clearedCount, 5);
  // Nothing was cleared by the chain passes, so only the bonus scores; the chain goes on.
  EXPECT_EQ(gPlayState.score, GetParam().points);
  EXPECT_EQ(gPlayState.chain, 1);
  EXPECT_EQ(gPlayState.phase, PhaseResolving);
  EXPECT_EQ(BoardRow(9), ".......B..");
  EXPECT_EQ(BoardRow(10), "..........");
  EXPECT_EQ(BoardRow(11), "......1.2.");
}

INSTANTIATE_TEST_SUITE_P(Modes, BonusGroupTest,
                         testing::Values(BonusCase{ModeEasy, 0},
                                         BonusCase{ModeNormal, 2 * 2 * 10000000LL},
                                         BonusCase{ModeHard, 2 * 2 * 40000000LL}));

TEST(FixedBlockTest, NeverClearsButFalls) {
  ResetPlay(ModeHard);
  SetBoard({"9.........", "9.........", "11........"});
  ResolveMatches();
  EXPECT_EQ(gPlayState.clearedCount, 2);
  ApplyGravity();
  EXPECT_EQ(BoardRow(9), "..........");
  EXPECT_EQ(BoardRow(10), "9.........");
  EXPECT_EQ(BoardRow(11), "9.........");
  ResolveMatches();
  EXPECT_EQ(gPlayState.clearedCount, 0);
  EXPECT_EQ(BoardRow(11), "9.........");
}

struct GravityCase {
  const char* column;  // rows 2 to 11, top first
  const char* packed;
};

class GravityTest : public testing::TestWithParam<GravityCase> {};

TEST_P(GravityTest, PacksTheColumnInOrderAndSlidesBlocksFromTheirRows) {
  ResetPlay(ModeEasy);
  const int column = 4;
  const std::string source = GetParam().column;
  for (int r = kFieldTop; r <= kFieldBottom; ++r) {
    const char ch = source[r - kFieldTop];
    BoardCell(r, column) =
        static_cast<std::int8_t>(ch == '.' ? 0 : ch == 'B' ? kBonusAnimal : ch - '0');
  }
  ApplyGravity();

  std::string packed;
  for (int r = kFieldTop; r <= kFieldBottom; ++r) {
    const int v = BoardCell(r, column);
    packed += v == 0 ? '.' : v == kBonusAnimal ? 'B' : static_cast<char>('0' + v);
  }
  EXPECT_EQ(packed, GetParam().packed);

  // Each block starts sliding from the row it came from.
  std::vector<int> fromRows;
  for (int r = kFieldTop; r <= kFieldBottom; ++r) {
    if (source[r - kFieldTop] != '.') fromRows.push_back(r);
  }
  const int firstFilled = kFieldBottom + 1 - static_cast<int>(fromRows.size());
  for (std::size_t i = 0; i < fromRows.size(); ++i) {
    EXPECT_EQ(ShownY(firstFilled + static_cast<int>(i), column), 64.0f * fromRows[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Columns, GravityTest,
                         testing::Values(GravityCase{"4.2..9.1..", "......4291"},
                                         GravityCase{"B.........", ".........B"},
                                         GravityCase{"1234567891", "1234567891"},
                                         GravityCase{"..........", ".........."},
                                         GravityCase{".5.5.5.5.5", ".....55555"}));

TEST(ChainProductTest, LargeChainWrapsAsSigned32BitProduct) {
  ResetPlay(ModeHard);
  SetBoard({"1111111111", "1111111111"});
  gPlayState.chain = 24;
  gPlayState.score = 1000000000000LL;
  ResolveMatches();
  // 8100 x 25^3 x 20 = 2531250000 does not fit in 32 bits; it wraps to a negative product.
  EXPECT_EQ(gPlayState.clearedCount, 20);
  EXPECT_EQ(gPlayState.score, 1000000000000LL + (2531250000LL - 4294967296LL));
}

struct DisplayCase {
  std::int64_t score;
  std::int64_t best;
  std::int64_t shownBefore;
  std::int64_t scoreAfter;
  std::int64_t shownAfter;
};

class ScoreDisplayTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(ScoreDisplayTest, LimitsScoreAndFollowsTheBest) {
  const DisplayCase& c = GetParam();
  ResetPlay(ModeNormal);
  gRankingTable.scores[0][ModeNormal] = c.best;
  gPlayState.score = c.score;
  gPlayState.shownHighScore = c.shownBefore;
  UpdateScoreDisplay();
  EXPECT_EQ(gPlayState.score, c.scoreAfter);
  EXPECT_EQ(gPlayState.shownHighScore, c.shownAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreDisplayTest,
    testing::Values(DisplayCase{500, 1000, 1000, 500, 1000},
                    DisplayCase{1500, 1000, 1000, 1500, 1500},
                    DisplayCase{kScoreLimit + 5, 1000, 1000, kScoreLimit, kScoreLimit},
                    // A stored best beyond the limit (a damaged file) is shown at the limit.
                    DisplayCase{0, kScoreLimit + 7, kScoreLimit + 7, 0, kScoreLimit},
                    DisplayCase{kScoreLimit, kScoreLimit, kScoreLimit + 9, kScoreLimit,
                                kScoreLimit}));

TEST(PinchBlinkTest, CountsWhilePinchedAndWrapsAfterSixty) {
  ResetPlay(ModeEasy);
  gPlayState.pinch = 1;
  std::vector<int> seen;
  for (int i = 0; i < 62; ++i) {
    UpdateScoreDisplay();
    seen.push_back(gPlayState.pinchBlink);
  }
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[59], 60);
  EXPECT_EQ(seen[60], 0);
  EXPECT_EQ(seen[61], 1);
  gPlayState.pinch = 0;
  UpdateScoreDisplay();
  EXPECT_EQ(gPlayState.pinchBlink, 0);
}

}  // namespace
