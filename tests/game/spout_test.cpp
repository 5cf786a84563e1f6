// Property tests over many seeds and all modes: what a spout may place, the starting rows, and
// whole games replayed from recorded key presses. Depends on the game library, the engine's
// random numbers and the test support (temporary folders).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ViZav/Time.h"
#include "clearing.h"
#include "falling_pair.h"
#include "game_state.h"
#include "game_text.h"
#include "keys.h"
#include "play_steps.h"
#include "save_data.h"
#include "scene_state.h"
#include "spout.h"
#include "temp_dir.h"

namespace {

// StartGame as the menus call it; without a parts picture it ends with animal data error 5 after
// the play state is set up, and the exit is caught.
void StartGameHere(int mode) {
  // The text, keys, fade and scene are all reset before the start, so a game started after another
  // begins from the same state.
  InitGameText();
  ClearKeyStates();
  gFade = {};
  gSceneState = {};
  gSceneState.scene = ScenePlay;
  gPlayState.mode = mode;
  kumipaz_test::StartGameWithoutPicture();
}

void RunFrame(const std::vector<int>& held) {
  // Every key is cleared before the held ones are set, so a key missing from the list counts as
  // released in this frame.
  std::memset(gKeyStates, 0, sizeof gKeyStates);
  for (int key : held) gKeyStates[key] = 1;
  UpdatePlay();
  UpdateScoreDisplay();
  // This advances the fade the menus would otherwise drive. From 0, 26 frames reach 260, which is
  // clamped to 255, and the fade then turns back.
  if (gFade.state == FadeToWhite) {
    gFade.alpha += 10;
    if (gFade.alpha >= 255) {
      gFade.alpha = 255;
      gFade.state = FadeFromWhite;
    }
  }
  // Stored last, so that the next frame compares its keys with this frame's keys.
  StorePrevKeyStates();
}

// Two touching cells of equal value that a pass could clear (fixed blocks never clear).
bool HasClearableNeighbours() {
  // Only the cell below and the cell to the right are checked. Every touching pair is still seen
  // once, from its upper or left cell.
  for (int r = kFieldTop; r <= kFieldBottom; ++r) {
    for (int c = kFieldLeft; c <= kFieldRight; ++c) {
      const int v = BoardCell(r, c);
      if (v == 0 || v == kFixedBlock) continue;
      if ((r < kFieldBottom && BoardCell(r + 1, c) == v) ||
          (c < kFieldRight && BoardCell(r, c + 1) == v)) {
        return true;
      }
    }
  }
  return false;
}

class SpoutPropertyTest : public testing::TestWithParam<int> {};

TEST_P(SpoutPropertyTest, NewRowsNeverMatchTheirNeighboursAndFollowTheModeRules) {
  const int mode = GetParam();
  // There are two separate sources. The mt19937 fills the board, and the engine's generator is
  // seeded with seed * 7919, at most 475140, which fits an int.
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 fill(seed);
    ViZav::SeedRandom(static_cast<int>(seed * 7919u));
    gPlayState = {};
    gPlayState.mode = mode;
    // A starting counter of 0 to 11 lets the seeds begin at different points of the counter % 4
    // cycle.
    gPlayState.spoutCounter = static_cast<int>(fill() % 12);
    std::memset(gBoard, 0, sizeof gBoard);
    for (int r = kFieldTop; r <= kFieldBottom; ++r) {
      for (int c = kFieldLeft; c <= kFieldRight; ++c) {
        BoardCell(r, c) = static_cast<std::int8_t>(fill() % 11);
        // Cells sit 64 apart, so the shift of a shown position can be measured in whole cells.
        ShownX(r, c) = TargetX(r, c) = 64.0f * c;
        ShownY(r, c) = TargetY(r, c) = 64.0f * r;
      }
    }

    for (int spout = 0; spout < 12; ++spout) {
      std::int8_t before[kBoardRows * kBoardColumns];
      std::memcpy(before, gBoard, sizeof gBoard);
      float shownBefore = ShownY(7, 3);
      int fixedBefore = 0;
      // Only the rows below the top are counted. After the shift these are the fixed blocks still
      // on the field.
      for (int r = kFieldTop + 1; r <= kFieldBottom; ++r) {
        for (int c = kFieldLeft; c <= kFieldRight; ++c) {
          fixedBefore += BoardCell(r, c) == kFixedBlock;
        }
      }
      const int counter = gPlayState.spoutCounter;
      Spout();

      ASSERT_EQ(gPlayState.spoutCounter, counter + 1);
      EXPECT_EQ(ShownY(7, 3), shownBefore - 64.0f);
      // Each row above the bottom must now hold what the row below it held before the spout.
      for (int r = kFieldTop; r < kFieldBottom; ++r) {
        for (int c = kFieldLeft; c <= kFieldRight; ++c) {
          ASSERT_EQ(BoardCell(r, c), before[(r + 1) * kBoardColumns + c]) << r << "," << c;
        }
      }
      int bonus = 0;
      for (int c = kFieldLeft; c <= kFieldRight; ++c) {
        const int v = BoardCell(kFieldBottom, c);
        const int left = BoardCell(kFieldBottom, c - 1);
        const int above = BoardCell(kFieldBottom - 1, c);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, kBonusAnimal);
        // Fixed blocks are exempt from the rule that a new cell differs from its left and upper
        // neighbours.
        if (v != kFixedBlock) {
          EXPECT_NE(v, left) << "column " << c;
          EXPECT_NE(v, above) << "column " << c;
        }
        // The four sweep values may appear only when counter % 4 is 3. For example, a counter of 7
        // allows them and a counter of 8 does not.
        if (v >= kSweepAnimal && v <= kSweepAnimal + 3) {
          EXPECT_EQ(counter % 4, 3) << "column " << c;
        }
        if (v == kBonusAnimal) {
          EXPECT_NE(mode, ModeEasy);
          ++bonus;
        }
        // A fixed block is allowed only in hard mode, never in columns 5 or 6, and only while
        // fewer than 5 remain on the field.
        if (v == kFixedBlock) {
          EXPECT_EQ(mode, ModeHard);
          EXPECT_TRUE(c != 5 && c != 6) << "column " << c;
          EXPECT_LT(fixedBefore, 5);
        }
      }
      EXPECT_LE(bonus, 1);
    }
  }
}

TEST_P(SpoutPropertyTest, SpoutsOntoTheStartingRowsNeverSetOffAClear) {
  const int mode = GetParam();
  StartGameHere(mode);
  EXPECT_FALSE(HasClearableNeighbours());
  for (int r = kFieldTop; r <= kFieldBottom; ++r) {
    for (int c = kFieldLeft; c <= kFieldRight; ++c) {
      // Hard mode starts with one extra row: rows 9 and below are filled, against rows 10 and
      // below in the other modes. Everything above is empty.
      const bool startingRow = r >= (mode == ModeHard ? 9 : 10);
      EXPECT_EQ(BoardCell(r, c) != 0, startingRow) << r << "," << c;
    }
  }
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    StartGameHere(mode);
    // Seeding after the start keeps each game's start unchanged while varying the spouts by seed.
    ViZav::SeedRandom(static_cast<int>(seed));
    for (int spout = 0; spout < 12; ++spout) {
      Spout();
      ASSERT_FALSE(HasClearableNeighbours()) << "after spout " << spout;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SpoutPropertyTest, testing::Values(ModeEasy, ModeNormal, ModeHard));

// Everything a game's outcome is made of.
struct Snapshot {
  std::vector<int> board;
  std::vector<float> motion;
  std::vector<float> pairPositions;
  std::vector<int> counters;
  std::vector<std::int64_t> scores;

  // The defaulted comparison checks every vector element by element, so any difference in outcome
  // fails.
  bool operator==(const Snapshot&) const = default;
};

Snapshot TakeSnapshot() {
  Snapshot s;
  s.board.assign(gBoard, gBoard + kBoardRows * kBoardColumns);
  const float* motion = &gCellMotion.targetX[0][0];
  s.motion.assign(motion, motion + 400);
  s.pairPositions = {gFallingPair.x[0], gFallingPair.x[1], gFallingPair.y[0], gFallingPair.y[1],
                     gNextPair.shownX[0], gNextPair.shownX[1], gNextPair.shownY[0],
                     gNextPair.shownY[1], gPlayState.fallSpeed};
  // The order matters: index 16 is spoutCounter, which the replay test reads.
  s.counters = {gFallingPair.animal[0], gFallingPair.animal[1], gFallingPair.orientation,
                gFallingPair.leftRepeat, gFallingPair.rightRepeat, gNextPair.animal[0],
                gNextPair.animal[1], gPlayState.phase, gPlayState.spawnTimer, gPlayState.pinch,
                gPlayState.pinchBlink, gPlayState.paused, gPlayState.chain,
                gPlayState.clearedCount, gPlayState.bonusGroups, gPlayState.turnCounter,
                gPlayState.spoutCounter, gSceneState.scene, gSceneState.page};
  s.scores = {gPlayState.score, gPlayState.shownHighScore};
  // Only the current mode's column of the ranking table is recorded.
  for (int r = 0; r < kRankingSize; ++r) {
    s.scores.push_back(gRankingTable.scores[r][gPlayState.mode]);
  }
  return s;
}

using KeyScript = std::vector<std::vector<int>>;

KeyScript RecordKeys(std::uint32_t seed, int frames) {
  std::mt19937 random(seed);
  KeyScript script(frames);
  for (auto& held : script) {
    // The left and right keys share one roll. A roll of 0 to 9 presses left alone, 10 to 14
    // presses both, and 15 to 24 presses right alone.
    const std::uint32_t roll = random() % 100;
    if (roll < 15) held.push_back(kKeyLeft);
    if (roll >= 10 && roll < 25) held.push_back(kKeyRight);
    if (random() % 100 < 35) held.push_back(kKeyDown);
    if (random() % 100 < 10) held.push_back(kKeyZ);
    if (random() % 100 < 10) held.push_back(kKeyX);
    if (random() % 400 == 0) held.push_back(kKeyTab);
  }
  return script;
}

Snapshot PlayRecorded(int mode, const KeyScript& script) {
  // The ranking is emptied first so that earlier games cannot change the recorded scores.
  gRankingTable = {};
  StartGameHere(mode);
  for (const auto& held : script) {
    // Once the game leaves play, the rest of the script is unused.
    if (gSceneState.scene != ScenePlay) break;
    RunFrame(held);
  }
  return TakeSnapshot();
}

class ReplayTest : public testing::TestWithParam<int> {};

TEST_P(ReplayTest, SameKeysAtTheSameFramesPlayOutIdentically) {
  kumipaz_test::ScopedTempDir dir;
  const int mode = GetParam();
  for (std::uint32_t seed : {11u, 22u, 33u}) {
    SCOPED_TRACE("script " + std::to_string(seed));
    const KeyScript script = RecordKeys(seed, 2500);
    const Snapshot first = PlayRecorded(mode, script);
    // counters[16] is spoutCounter. A script that never spouted would leave the spout rules
    // untested.
    EXPECT_GT(first.counters[16], 0) << "the scripted game never spouted";

    // Another game in between, ending with keys held and blocks moving.
    PlayRecorded((mode + 1) % kModeCount, RecordKeys(seed + 1, 700));
    // These leftovers are set on purpose, so the second replay matches only if a start resets
    // them.
    gFallingPair.leftRepeat = 5;
    gFallingPair.rightRepeat = 3;
    gPlayState.pinch = 1;

    const Snapshot second = PlayRecorded(mode, script);
    // The second run must reproduce the whole outcome of the first.
    EXPECT_TRUE(first == second);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplayTest, testing::Values(ModeEasy, ModeNormal, ModeHard));

}  // namespace
