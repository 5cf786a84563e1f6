// Tests of recording and watching replays on the game's own code: a scripted hard game (moves,
// turns, soft drops and a pause) is played to a ranked score while its keys are recorded; its
// replay file is then watched from the ranking page, at normal speed, fast-forwarded with pauses,
// and stopped half-way, and every game frame of the replay must match the original game's frame
// of the same number, without the ranking or "save.dat" changing. Depends on the game library
// and the test support (temporary folders).
#include "replay_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "animal_catalogue.h"
#include "clearing.h"
#include "play_steps.h"
#include "falling_pair.h"
#include "game_state.h"
#include "game_text.h"
#include "keys.h"
#include "program_exit.h"
#include "replay_file.h"
#include "save_data.h"
#include "scene_state.h"
#include "temp_dir.h"

namespace {

struct ProgramExit {
  int code;
};

void ThrowExit(int code) { throw ProgramExit{code}; }

// StartGame as the menus call it at the fade's peak. No parts picture can be loaded here, so it
// ends with animal data error 5 once the play state is set up; the exit is caught.
void StartGameHere() {
  kumipaz_test::StartGameWithoutPicture();
  gSceneState.scene = ScenePlay;
  gFade = {};
}

// The fade as the menus run it, once per game frame.
void StepFade() { kumipaz_test::StepFadeWithoutDrawing(); }

// What a frame of play left behind.
struct FrameState {
  std::vector<std::int8_t> board;
  std::int64_t score;
  float pair[4];
  int orientation;
  int animals[4];
  int phase;
  int spawnTimer;
  int paused;
  int spoutCounter;

  bool operator==(const FrameState&) const = default;
};

FrameState Snapshot() {
  FrameState s;
  s.board.assign(gBoard, gBoard + sizeof gBoard);
  s.score = gPlayState.score;
  s.pair[0] = gFallingPair.x[0];
  s.pair[1] = gFallingPair.y[0];
  s.pair[2] = gFallingPair.x[1];
  s.pair[3] = gFallingPair.y[1];
  s.orientation = gFallingPair.orientation;
  s.animals[0] = gFallingPair.animal[0];
  s.animals[1] = gFallingPair.animal[1];
  s.animals[2] = gNextPair.animal[0];
  s.animals[3] = gNextPair.animal[1];
  s.phase = gPlayState.phase;
  s.spawnTimer = gPlayState.spawnTimer;
  s.paused = gPlayState.paused;
  s.spoutCounter = gPlayState.spoutCounter;
  return s;
}

// The play scene's frame (update, drawing's state, fade), keeping what it left behind.
std::vector<FrameState> gFrames;
void RunGameFrame() {
  UpdatePlay();
  UpdateScoreDisplay();
  StepFade();
  gFrames.push_back(Snapshot());
}

// The scripted player: each turn the pair goes to the next target column and is dropped; it
// turns now and then, and pauses the game once for a while.
void PressScriptedKeys(int frame) {
  std::memset(gKeyStates, 0, sizeof gKeyStates);
  static const int targets[] = {2, 9, 4, 7, 1, 10, 3, 8};
  const int turn = gPlayState.spoutCounter * 3 + gPlayState.turnCounter;
  const int target = targets[turn % 8];
  const int column = static_cast<int>(gFallingPair.x[0]) / 64;
  if (frame % 50 == 10) gKeyStates[kKeyZ] = 1;
  if (frame % 70 == 20) gKeyStates[kKeyX] = 1;
  if (frame == 400 || frame == 401 || frame == 460) gKeyStates[kKeyTab] = 1;
  if (column == target) {
    gKeyStates[kKeyDown] = 1;
  } else {
    gKeyStates[column > target ? kKeyLeft : kKeyRight] = 1;
  }
}

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAnimalList(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "Animal" / "Land");
  const std::u16string text = u"\uFEFFLand\r\nLand\r\n";
  std::ofstream out(dir / "Animal" / "list.txt", std::ios::binary);
  for (char16_t unit : text) {
    out.put(static_cast<char>(unit & 0xFF));
    out.put(static_cast<char>(unit >> 8));
  }
}

struct WatchCase {
  const char* name;
  bool fast;    // fast-forward held all the time
  int pauseAt;  // shown frames at which the pause key is pressed (-1: never)
  int resumeAt;
  int stopAt;  // the shown frame at which the give-up key stops the replay (-1: never)
};

class ReplaySessionTest : public testing::TestWithParam<WatchCase> {};

TEST_P(ReplaySessionTest, ReplayOfARankedGameMatchesItFrameByFrame) {
  const WatchCase& c = GetParam();
  kumipaz_test::ScopedTempDir dir;
  WriteAnimalList(dir.path());
  InitGameText();
  ResetReplays();
  ClearKeyStates();
  gRankingTable = {};
  gSaveProblem = {};
  const ExitProgramHook previous = SetExitProgramHook(&ThrowExit);
  ASSERT_NO_THROW(LoadAnimalList());
  SetExitProgramHook(previous);
  ASSERT_EQ(gAnimalCatalogue.count, 1);
  ASSERT_EQ(WriteSaveData(), 0);

  // The original game, recorded as the frame loop records it.
  gSceneState = {SceneMenus, PageRules, 0, 0};
  gPlayState.mode = ModeHard;
  StartGameHere();
  gFrames.clear();
  std::size_t framesToEntry = 0;
  for (int frame = 0; frame < 100000 && gSceneState.scene == ScenePlay; ++frame) {
    PressScriptedKeys(frame);
    RecordPlayFrame();
    RunGameFrame();
    StorePrevKeyStates();
    if (framesToEntry == 0 && gRankingTable.scores[0][ModeHard] != 0)
      framesToEntry = gFrames.size();
  }
  RecordPlayFrame();  // the frame loop's next frame, in the menus
  ASSERT_EQ(gSceneState.scene, SceneMenus);
  ASSERT_EQ(gSceneState.page, PageRankingHard);
  const std::vector<FrameState> original = gFrames;
  const std::int64_t score = gRankingTable.scores[0][ModeHard];
  ASSERT_GT(score, 0) << "the scripted game scored nothing";
  EXPECT_EQ(original.back().score, score);

  const std::string fileName = ReplayFileName(ModeHard, score, gRankingTable.dates[0][ModeHard]);
  ReplayRecord replay;
  ASSERT_EQ(ReadReplayFile(fileName, ModeHard, score, gRankingTable.dates[0][ModeHard], &replay),
            kReplayOk);
  // The keys up to the frame that entered the score: the fade after it reads none.
  EXPECT_EQ(replay.frames.size(), framesToEntry);
  EXPECT_LT(framesToEntry, original.size());
  EXPECT_EQ(replay.animalSetFolder, u"Land");
  const std::string saveBefore = ReadBytes("save.dat");
  const RankingTableRecord rankingBefore = gRankingTable;

  // Watching it from the ranking page: Space on rank 1 starts the fade; at its peak the game
  // starts as from the rules page.
  gSceneState = {SceneMenus, PageRankingHard, 0, 0};
  gPlayState.mode = ModeEasy;
  ClearKeyStates();
  gKeyStates[kKeyWatchReplay] = 1;
  ASSERT_TRUE(UpdateRankingReplays(ModeHard));
  EXPECT_TRUE(IsReplayActive());
  EXPECT_EQ(gFade.state, FadeToWhite);
  EXPECT_EQ(gPlayState.mode, ModeHard);
  EXPECT_FALSE(RunReplayFrame(&RunGameFrame)) << "the replay ran before the game started";
  ClearKeyStates();
  StartGameHere();

  gFrames.clear();
  int shown = 0;
  int pausedFrames = 0;
  for (; shown < 200000 && IsReplayActive(); ++shown) {
    // The live keys: every play key is held or pressed now and then; none reaches the game.
    std::memset(gKeyStates, 0, sizeof gKeyStates);
    gKeyStates[kKeyLeft] = shown % 3 == 0;
    gKeyStates[kKeyZ] = shown % 5 == 0;
    if (c.fast) gKeyStates[kKeyDown] = 1;
    if (shown == c.pauseAt || shown == c.resumeAt) gKeyStates[kKeyTab] = 1;
    if (shown == c.stopAt) gKeyStates[kKeyP] = 1;
    const std::size_t before = gFrames.size();
    RunReplayFrame(&RunGameFrame);
    const std::size_t ran = gFrames.size() - before;
    if (c.pauseAt >= 0 && shown >= c.pauseAt && shown < c.resumeAt) {
      EXPECT_EQ(ran, 0u) << "a game frame ran during the pause, at shown frame " << shown;
      ++pausedFrames;
    } else if (IsReplayActive()) {
      EXPECT_EQ(ran, c.fast ? static_cast<std::size_t>(kReplayFastSteps) : 1u) << shown;
    }
    StorePrevKeyStates();
  }
  ASSERT_FALSE(IsReplayActive());
  if (c.pauseAt >= 0) {
    EXPECT_EQ(pausedFrames, c.resumeAt - c.pauseAt);
  }

  ASSERT_LE(gFrames.size(), original.size());
  for (std::size_t i = 0; i < gFrames.size(); ++i) {
    ASSERT_TRUE(gFrames[i] == original[i]) << "game frame " << i << " differs";
  }
  const ReplayOutcome& outcome = LastReplayOutcome();
  EXPECT_EQ(outcome.mode, ModeHard);
  EXPECT_EQ(outcome.rank, 0);
  EXPECT_EQ(outcome.recordedScore, score);
  if (c.stopAt >= 0) {
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.finished);
    EXPECT_LT(gFrames.size(), original.size());
  } else {
    EXPECT_EQ(gFrames.size(), original.size());
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.finalScore, score);
  }
  // Back on the ranking page with the player's mode; nothing entered, nothing written.
  EXPECT_EQ(gSceneState.scene, SceneMenus);
  EXPECT_EQ(gSceneState.page, PageRankingHard);
  EXPECT_EQ(gSceneState.cursor, 0);
  EXPECT_EQ(gPlayState.mode, ModeEasy);
  EXPECT_EQ(std::memcmp(&gRankingTable, &rankingBefore, sizeof gRankingTable), 0);
  EXPECT_EQ(ReadBytes("save.dat"), saveBefore);
  ResetReplays();
}

INSTANTIATE_TEST_SUITE_P(Watching, ReplaySessionTest,
                         testing::Values(WatchCase{"NormalSpeed", false, -1, -1, -1},
                                         WatchCase{"FastWithAPause", true, 40, 70, -1},
                                         WatchCase{"StoppedHalfWay", false, 30, 35, 300}),
                         [](const testing::TestParamInfo<WatchCase>& info) {
                           return info.param.name;
                         });

// A better score moves the entries below it down with their files, and the file of the entry
// that drops out of the ranking is removed; files that are not replays stay.
TEST(ReplayRanking, EntriesMoveDownWithTheirFilesAndADroppedEntryLosesItsFile) {
  kumipaz_test::ScopedTempDir dir;
  InitGameText();
  ResetReplays();
  ClearKeyStates();
  gRankingTable = {};
  gSaveProblem = {};
  const std::int32_t date[6] = {2025, 5, 6, 7, 8, 9};
  for (int rank = 0; rank < kRankingSize; ++rank) {
    gRankingTable.scores[rank][ModeEasy] = 1000 - 100 * rank;
    std::memcpy(gRankingTable.dates[rank][ModeEasy], date, sizeof date);
    ReplayRecord replay;
    replay.mode = ModeEasy;
    replay.score = gRankingTable.scores[rank][ModeEasy];
    std::memcpy(replay.date, date, sizeof date);
    replay.frames.assign(10 + rank, 0);
    ASSERT_EQ(WriteReplayFile(ReplayFileName(ModeEasy, replay.score, date), replay), 0);
  }
  ASSERT_EQ(WriteSaveData(), 0);
  { std::ofstream("notes.kmr") << "not a replay"; }

  // A game of 950 points, recorded over 3 frames, ends.
  gSceneState = {ScenePlay, PageRules, 0, 0};
  gPlayState.mode = ModeEasy;
  gPlayState.score = 950;
  for (int frame = 0; frame < 3; ++frame) {
    gKeyStates[kKeyLeft] = static_cast<char>(frame & 1);
    RecordPlayFrame();
  }
  FinishRankedGame();
  ASSERT_EQ(gRankingTable.scores[1][ModeEasy], 950);

  int replays = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().extension() == ".kmr" && entry.path().filename() != "notes.kmr") ++replays;
  }
  EXPECT_EQ(replays, kRankingSize);
  EXPECT_TRUE(std::filesystem::exists("notes.kmr"));
  EXPECT_FALSE(std::filesystem::exists(ReplayFileName(ModeEasy, 100, date)))
      << "the file of the entry that dropped out is still there";
  for (int rank = 0; rank < kRankingSize; ++rank) {
    SCOPED_TRACE(rank);
    ReplayRecord replay;
    const std::int64_t score = gRankingTable.scores[rank][ModeEasy];
    ASSERT_EQ(ReadReplayFile(ReplayFileName(ModeEasy, score, gRankingTable.dates[rank][ModeEasy]),
                             ModeEasy, score, gRankingTable.dates[rank][ModeEasy], &replay),
              kReplayOk);
    if (rank == 1) {
      EXPECT_EQ(replay.frames, (std::vector<std::uint8_t>{0, 1, 0}));
    } else {
      EXPECT_EQ(replay.frames.size(), 10u + (rank == 0 ? 0 : rank - 1));
    }
  }
  ResetReplays();
}

// An entry whose replay file is damaged cannot be watched, the page goes on working, and
// nothing in the ranking or "save.dat" changes; an entry without a file cannot be watched either.
TEST(ReplayRanking, DamagedOrMissingReplaysCannotBeWatched) {
  kumipaz_test::ScopedTempDir dir;
  InitGameText();
  ResetReplays();
  ClearKeyStates();
  gRankingTable = {};
  gSaveProblem = {};
  const std::int32_t date[6] = {2026, 1, 2, 3, 4, 5};
  gRankingTable.scores[0][ModeNormal] = 4200;
  gRankingTable.scores[1][ModeNormal] = 1700;
  std::memcpy(gRankingTable.dates[0][ModeNormal], date, sizeof date);
  std::memcpy(gRankingTable.dates[1][ModeNormal], date, sizeof date);
  ASSERT_EQ(WriteSaveData(), 0);
  ReplayRecord replay;
  replay.mode = ModeNormal;
  replay.score = 4200;
  std::memcpy(replay.date, date, sizeof date);
  replay.frames.assign(100, 0);
  std::vector<std::uint8_t> bytes = EncodeReplay(replay);
  bytes[60] ^= 0x10;
  {
    std::ofstream out(ReplayFileName(ModeNormal, 4200, date), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  const std::string saveBefore = ReadBytes("save.dat");

  for (int rank : {0, 1}) {
    SCOPED_TRACE(rank);
    gSceneState = {SceneMenus, PageRankingNormal, rank, 0};
    gFade = {};
    std::memset(gPrevKeyStates, 0, sizeof gPrevKeyStates);
    std::memset(gKeyStates, 0, sizeof gKeyStates);
    gKeyStates[kKeyWatchReplay] = 1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(UpdateRankingReplays(ModeNormal));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(IsReplayActive());
    EXPECT_EQ(gFade.state, FadeIdle);
    EXPECT_EQ(gSceneState.page, PageRankingNormal);
    if (rank == 0) {
      EXPECT_NE(said.find("refused (checksum)"), std::string::npos) << said;
    }
  }
  EXPECT_EQ(ReadBytes("save.dat"), saveBefore);
  ResetReplays();
}

}  // namespace
