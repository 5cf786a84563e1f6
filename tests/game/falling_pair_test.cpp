// Tests of the play scene's frame update, driven frame by frame with key presses: moves and key
// repeat, turns against walls and blocks, fall speeds and soft drop, pinch, locking above the
// field, pause and quit, and the game-over count-down with the score entered after it.
// Depends on the game library and the test support (temporary folders).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "clearing.h"
#include "play_steps.h"
#include "falling_pair.h"
#include "game_state.h"
#include "game_text.h"
#include "keys.h"
#include "program_exit.h"
#include "save_data.h"
#include "scene_state.h"
#include "temp_dir.h"

namespace {

struct ProgramExit {
  int code;
};

void ThrowExit(int code) { throw ProgramExit{code}; }

// StartGame as the menus call it. No parts picture can be loaded here, so it ends with animal
// data error 5 after the play state is set up; the exit is caught.
void StartGameHere(int mode) {
  InitGameText();
  ClearKeyStates();
  gFade = {};
  gSceneState = {};
  gSceneState.scene = ScenePlay;
  gPlayState.mode = mode;
  const ExitProgramHook previous = SetExitProgramHook(&ThrowExit);
  int code = 0;
  testing::internal::CaptureStderr();
  try {
    StartGame();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  const std::string box = testing::internal::GetCapturedStderr();
  SetExitProgramHook(previous);
  ASSERT_EQ(code, -1);
  ASSERT_NE(box.find("アニマルデータの読み込みに失敗しました。\nエラー コード5"), std::string::npos);
}

// One frame of the play scene: the keys held this frame, then the updates in the frame loop's
// order, the fade (as the menus' fade runs it), and the key history.
void RunFrame(const std::vector<int>& held = {}) {
  std::memset(gKeyStates, 0, sizeof gKeyStates);
  for (int key : held) gKeyStates[key] = 1;
  UpdatePlay();
  UpdateScoreDisplay();
  kumipaz_test::StepFadeWithoutDrawing();
  StorePrevKeyStates();
}

// A new easy game whose pair is on screen at the spawn cells with an empty field.
void PairOnScreen(int mode = ModeEasy) {
  StartGameHere(mode);
  std::memset(gBoard, 0, sizeof gBoard);
  gPlayState.spawnTimer = 0;
}

int PivotColumn() { return static_cast<int>(gFallingPair.x[0]) / 64; }

struct RepeatCase {
  const char* name;
  const char* keys;  // one character per frame: L left, R right, . nothing
  int blockRow;      // a block at (blockRow, 4) in the way, 0 for none
  int pivotColumn;   // after the frames
};

class KeyRepeatTest : public testing::TestWithParam<RepeatCase> {};

TEST_P(KeyRepeatTest, MovesAtOnceThenEveryTenthFrame) {
  const RepeatCase& c = GetParam();
  PairOnScreen();
  if (c.blockRow != 0) BoardCell(c.blockRow, 4) = 1;
  for (const char* k = c.keys; *k != 0; ++k) {
    if (*k == 'L') RunFrame({kKeyLeft});
    if (*k == 'R') RunFrame({kKeyRight});
    if (*k == '.') RunFrame();
  }
  EXPECT_EQ(PivotColumn(), c.pivotColumn);
  EXPECT_EQ(gFallingPair.x[1], gFallingPair.x[0] + 64.0f);
  EXPECT_EQ(gPlayState.phase, PhaseFalling);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, KeyRepeatTest,
    testing::Values(RepeatCase{"OnePress", "L", 0, 4},
                    RepeatCase{"HeldTenFrames", "LLLLLLLLLL", 0, 4},
                    RepeatCase{"HeldElevenFrames", "LLLLLLLLLLL", 0, 3},
                    RepeatCase{"HeldTwentyOneFrames", "LLLLLLLLLLLLLLLLLLLLL", 0, 2},
                    RepeatCase{"ReleasedForOneFrame", "L.L", 0, 3},
                    RepeatCase{"ReleasedAfterTwo", "LL.L", 0, 3},
                    RepeatCase{"StopsAtLeftWall", "L.L.L.L.L.L.L.", 0, 1},
                    RepeatCase{"StopsAtRightWall", "R.R.R.R.R.R.R.", 0, 9},
                    RepeatCase{"RightHeldElevenFrames", "RRRRRRRRRRR", 0, 7},
                    RepeatCase{"BlockInTheRowBelow", "L", 2, 5},
                    RepeatCase{"BlockFurtherDown", "L", 3, 4}),
    [](const testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

struct TurnCase {
  const char* name;
  int pivotColumn;
  int orientation;
  int key;
  int frames;       // frames the key is held
  int blockColumn;  // a block in the pivot's row, 0 for none
  int expected;
};

class TurnTest : public testing::TestWithParam<TurnCase> {};

TEST_P(TurnTest, TurnsOrFlipsVertically) {
  const TurnCase& c = GetParam();
  PairOnScreen();
  const float pivotY = 200.0f;  // row 3
  gFallingPair.x[0] = 64.0f * c.pivotColumn;
  gFallingPair.y[0] = pivotY;
  gFallingPair.orientation = c.orientation;
  if (c.blockColumn != 0) BoardCell(3, c.blockColumn) = 1;
  for (int f = 0; f < c.frames; ++f) RunFrame({c.key});

  EXPECT_EQ(gFallingPair.orientation, c.expected);
  const float dx[4] = {64.0f, 0.0f, -64.0f, 0.0f};
  const float dy[4] = {0.0f, 64.0f, 0.0f, -64.0f};
  EXPECT_EQ(gFallingPair.x[1] - gFallingPair.x[0], dx[c.expected]);
  EXPECT_EQ(gFallingPair.y[1] - gFallingPair.y[0], dy[c.expected]);
  EXPECT_EQ(PivotColumn(), c.pivotColumn);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TurnTest,
    testing::Values(TurnCase{"RightToBelow", 5, 0, kKeyX, 1, 0, 1},
                    TurnCase{"RightToAbove", 5, 0, kKeyZ, 1, 0, 3},
                    TurnCase{"BelowToRight", 5, 1, kKeyZ, 1, 0, 0},
                    TurnCase{"BelowToLeft", 5, 1, kKeyX, 1, 0, 2},
                    TurnCase{"HeldKeyTurnsOnce", 5, 0, kKeyX, 4, 0, 1},
                    TurnCase{"RightWallFromBelow", 10, 1, kKeyZ, 1, 0, 3},
                    TurnCase{"RightWallFromAbove", 10, 3, kKeyX, 1, 0, 1},
                    TurnCase{"LeftWallFromBelow", 1, 1, kKeyX, 1, 0, 3},
                    TurnCase{"LeftWallFromAbove", 1, 3, kKeyZ, 1, 0, 1},
                    TurnCase{"BlockOnTheRightFromBelow", 5, 1, kKeyZ, 1, 6, 3},
                    TurnCase{"BlockOnTheRightFromAbove", 5, 3, kKeyX, 1, 6, 1},
                    TurnCase{"BlockOnTheLeftFromBelow", 5, 1, kKeyX, 1, 4, 3}),
    [](const testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

struct FallCase {
  const char* name;
  int mode;
  int spoutCounter;
  bool softDrop;
  float step;
};

class FallSpeedTest : public testing::TestWithParam<FallCase> {};

TEST_P(FallSpeedTest, GravityAndSoftDropAddUp) {
  const FallCase& c = GetParam();
  PairOnScreen(c.mode);
  gPlayState.spoutCounter = c.spoutCounter;
  gFallingPair.y[0] = gFallingPair.y[1] = 100.0f;
  if (c.softDrop) {
    RunFrame({kKeyDown});
  } else {
    RunFrame();
  }
  EXPECT_FLOAT_EQ(gFallingPair.y[0] - 100.0f, c.step);
  EXPECT_FLOAT_EQ(gFallingPair.y[1] - 100.0f, c.step);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FallSpeedTest,
    testing::Values(FallCase{"EasyStart", ModeEasy, 0, false, 1.0f},
                    FallCase{"EasyThirtySpouts", ModeEasy, 30, false, 3.0f},
                    FallCase{"NormalStart", ModeNormal, 0, false, 2.0f},
                    FallCase{"NormalTwentyFiveSpouts", ModeNormal, 25, false, 4.0f},
                    FallCase{"HardStart", ModeHard, 0, false, 5.0f},
                    FallCase{"HardAtTheCap", ModeHard, 250, false, 30.0f},
                    FallCase{"HardPastTheCap", ModeHard, 1000, false, 30.0f},
                    FallCase{"HardSoftDrop", ModeHard, 250, true, 40.0f},
                    FallCase{"EasySoftDrop", ModeEasy, 0, true, 11.0f}),
    [](const testing::TestParamInfo<FallCase>& info) { return std::string(info.param.name); });

TEST(SoftDropTest, PairPastTheFloorLocksIntoTheBottomRow) {
  PairOnScreen(ModeHard);
  gPlayState.spoutCounter = 250;
  const int first = gFallingPair.animal[0];
  const int second = gFallingPair.animal[1];
  gFallingPair.y[0] = gFallingPair.y[1] = 680.0f;
  RunFrame({kKeyDown});
  EXPECT_EQ(BoardCell(11, 5), first);
  EXPECT_EQ(BoardCell(11, 6), second);
  EXPECT_EQ(gPlayState.turnCounter, 1);
}

struct PinchCase {
  const char* name;
  int pinchRow;  // a block at (pinchRow, 6), 0 for none
  int pinch;
  float step;
};

class PinchFallTest : public testing::TestWithParam<PinchCase> {};

// The pinch is worked out during the spawn wait; while it holds, the pair falls at a tenth of the
// speed of the last fall without pinch, which is not worked out again.
TEST_P(PinchFallTest, PinchSlowsTheFallToATenth) {
  const PinchCase& c = GetParam();
  PairOnScreen(ModeHard);
  gPlayState.spoutCounter = 250;  // 30 pixels per frame without pinch
  gPlayState.fallSpeed = 5.0f;    // kept from an earlier frame without pinch
  if (c.pinchRow != 0) BoardCell(c.pinchRow, 6) = 1;
  gPlayState.spawnTimer = 1;
  RunFrame();
  EXPECT_EQ(gPlayState.pinch, c.pinch);
  EXPECT_EQ(gPlayState.spawnTimer, 0);
  EXPECT_EQ(gFallingPair.y[0], 88.0f);
  RunFrame();
  EXPECT_FLOAT_EQ(gFallingPair.y[0], 88.0f + c.step);
  EXPECT_FLOAT_EQ(gFallingPair.y[1], 88.0f + c.step);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PinchFallTest,
    testing::Values(PinchCase{"NoPinch", 0, 0, 30.0f}, PinchCase{"BlockInRow3", 3, 1, 0.5f},
                    PinchCase{"BlockInRow5", 5, 1, 0.5f}, PinchCase{"BlockInRow6", 6, 0, 30.0f}),
    [](const testing::TestParamInfo<PinchCase>& info) { return std::string(info.param.name); });

struct SpoutTurnCase {
  const char* name;
  int mode;
  int pinch;
  int turnCounter;  // before the turn ends
  bool spouts;
};

class SpoutFrequencyTest : public testing::TestWithParam<SpoutTurnCase> {};

TEST_P(SpoutFrequencyTest, TurnEndSpoutsEveryFewTurns) {
  const SpoutTurnCase& c = GetParam();
  StartGameHere(c.mode);
  gPlayState.pinch = c.pinch;
  gPlayState.turnCounter = c.turnCounter;
  gPlayState.phase = PhaseResolving;
  ResolveMatches();  // the starting rows hold no match: the turn ends
  EXPECT_EQ(gPlayState.spoutCounter, c.spouts ? 1 : 0);
  EXPECT_EQ(gPlayState.turnCounter, c.spouts ? 0 : c.turnCounter + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpoutFrequencyTest,
    testing::Values(SpoutTurnCase{"EasySecondTurn", ModeEasy, 0, 1, false},
                    SpoutTurnCase{"EasyThirdTurn", ModeEasy, 0, 2, true},
                    SpoutTurnCase{"NormalSecondTurn", ModeNormal, 0, 1, true},
                    SpoutTurnCase{"HardSecondTurn", ModeHard, 0, 1, true},
                    SpoutTurnCase{"NormalSecondTurnInPinch", ModeNormal, 1, 1, false},
                    SpoutTurnCase{"NormalThirdTurnInPinch", ModeNormal, 1, 2, true},
                    SpoutTurnCase{"HardSecondTurnInPinch", ModeHard, 1, 1, false},
                    SpoutTurnCase{"EasyThirdTurnInPinch", ModeEasy, 1, 2, true}),
    [](const testing::TestParamInfo<SpoutTurnCase>& info) { return std::string(info.param.name); });

TEST(LockPairTest, BlockAboveTheFieldIsDiscarded) {
  PairOnScreen(ModeEasy);
  for (int r = 3; r <= kFieldBottom; ++r) BoardCell(r, 4) = static_cast<std::int8_t>(r % 2 == 1 ? 3 : 4);
  gFallingPair.animal[0] = 1;
  gFallingPair.animal[1] = 2;
  gFallingPair.orientation = 1;  // block 1 below the pivot
  gFallingPair.x[0] = gFallingPair.x[1] = 256.0f;
  gFallingPair.y[0] = 88.0f;
  gFallingPair.y[1] = 152.0f;
  RunFrame();
  ASSERT_EQ(gPlayState.turnCounter, 1);  // landed, locked and the turn ended
  EXPECT_EQ(BoardCell(2, 4), 2);
  for (int c = 0; c < kBoardColumns; ++c) {
    EXPECT_EQ(BoardCell(0, c), 0);
    EXPECT_EQ(BoardCell(1, c), 0);
  }
  int filled = 0;
  for (int r = kFieldTop; r <= kFieldBottom; ++r) filled += BoardCell(r, 4) != 0;
  EXPECT_EQ(filled, 10);
}

bool RankingIsEmpty() {
  const RankingTableRecord empty{};
  return std::memcmp(&gRankingTable, &empty, sizeof empty) == 0;
}

TEST(PauseTest, PauseFreezesPlayAndQuitLeavesWithoutEnteringTheScore) {
  kumipaz_test::ScopedTempDir dir;
  gRankingTable = {};
  PairOnScreen(ModeNormal);
  gPlayState.score = 5000;

  RunFrame({kKeyP});  // P does nothing unless paused
  EXPECT_EQ(gPlayState.phase, PhaseFalling);
  EXPECT_EQ(gPlayState.paused, 0);

  RunFrame({kKeyTab});
  RunFrame({kKeyTab});  // still the same press
  ASSERT_EQ(gPlayState.paused, 1);
  const float y = gFallingPair.y[0];
  const float x = gFallingPair.x[0];
  for (int f = 0; f < 5; ++f) RunFrame({kKeyDown, kKeyLeft});
  EXPECT_EQ(gFallingPair.y[0], y);
  EXPECT_EQ(gFallingPair.x[0], x);

  RunFrame({kKeyP});
  EXPECT_EQ(gPlayState.paused, 0);
  EXPECT_EQ(gPlayState.phase, PhaseQuitting);
  EXPECT_EQ(gFade.state, FadeToWhite);

  RunFrame();
  RunFrame({kKeyTab});  // pausing during the quit fade does not stop the quit
  EXPECT_EQ(gPlayState.paused, 1);
  for (int f = 0; f < 40 && gSceneState.scene == ScenePlay; ++f) RunFrame();
  EXPECT_EQ(gSceneState.scene, SceneMenus);
  EXPECT_EQ(gSceneState.page, PageTitle);
  EXPECT_TRUE(RankingIsEmpty());
  EXPECT_FALSE(std::filesystem::exists("save.dat"));

  StartGameHere(ModeNormal);
  EXPECT_EQ(gPlayState.paused, 0);
  EXPECT_EQ(gPlayState.phase, PhaseFalling);
}

class GameOverTest : public testing::TestWithParam<int> {};

// Columns 5 and 6 filled up to row 3: the next pair locks into row 2 and the game is over.
TEST_P(GameOverTest, CountDownOf150FramesThenTheScoreIsEntered) {
  kumipaz_test::ScopedTempDir dir;
  gRankingTable = {};
  const int mode = GetParam();
  StartGameHere(mode);
  std::memset(gBoard, 0, sizeof gBoard);
  for (int r = 3; r <= kFieldBottom; ++r) {
    BoardCell(r, 5) = static_cast<std::int8_t>(r % 2 == 1 ? 3 : 4);
    BoardCell(r, 6) = static_cast<std::int8_t>(r % 2 == 1 ? 4 : 3);
  }
  gFallingPair.animal[0] = 1;
  gFallingPair.animal[1] = 2;
  gPlayState.fallSpeed = 5.0f;
  gPlayState.score = 4321;

  int frames = 0;
  while (gPlayState.phase != PhaseGameOver && frames < 2000) {
    RunFrame();
    ++frames;
  }
  ASSERT_EQ(gPlayState.phase, PhaseGameOver);
  EXPECT_EQ(gPlayState.pinch, 0);

  for (int f = 1; f <= 149; ++f) {
    RunFrame();
    ASSERT_EQ(gFade.state, FadeIdle) << "frame " << f;
  }
  EXPECT_EQ(gPlayState.spawnTimer, 0);
  EXPECT_TRUE(RankingIsEmpty());
  EXPECT_FALSE(std::filesystem::exists("save.dat"));

  RunFrame();  // frame 150 after the game-over frame
  EXPECT_EQ(gFade.state, FadeToWhite);
  EXPECT_EQ(gRankingTable.scores[0][mode], 4321);
  EXPECT_GE(gRankingTable.dates[0][mode][0], 2000);
  EXPECT_EQ(std::filesystem::file_size("save.dat"), kSaveFileBytes);

  for (int f = 0; f < 40 && gSceneState.scene == ScenePlay; ++f) RunFrame();
  EXPECT_EQ(gSceneState.scene, SceneMenus);
  EXPECT_EQ(gSceneState.page, PageRankingEasy + mode);
  EXPECT_EQ(gRankingTable.scores[1][mode], 0);  // entered once
}

INSTANTIATE_TEST_SUITE_P(Modes, GameOverTest, testing::Values(ModeEasy, ModeNormal, ModeHard));

}  // namespace
