// The random sequence of a game, checked against a reference worked out here: an MT19937 with the
// 1998 seeding routine, and the order in which the rules draw (first pair, each next pair, each
// spouted row with its dropped draws, bonus and fixed block draws). A scripted game per mode is
// played frame by frame and every pair and spouted row it shows is compared.
// Depends on the game library and the test support (temporary folders).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clearing.h"
#include "falling_pair.h"
#include "game_state.h"
#include "game_text.h"
#include "keys.h"
#include "play_steps.h"
#include "save_data.h"
#include "scene_state.h"
#include "temp_dir.h"

namespace {

// MT19937 as its first reference code seeds and runs it.
class ReferenceGenerator {
 public:
  explicit ReferenceGenerator(std::uint32_t seed) {
    std::uint32_t x = seed;
    for (auto& word : state_) {
      word = x & 0xFFFF0000u;
      x = 69069u * x + 1u;
      word |= x >> 16;
      x = 69069u * x + 1u;
    }
  }

  std::uint32_t Next() {
    if (index_ >= 624) {
      for (int k = 0; k < 624; ++k) {
        const std::uint32_t y = (state_[k] & 0x80000000u) | (state_[(k + 1) % 624] & 0x7FFFFFFFu);
        state_[k] = state_[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908B0DFu : 0u);
      }
      index_ = 0;
    }
    std::uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
  }

  // 0 to n.
  int Draw(int n) {
    return static_cast<int>((static_cast<std::uint64_t>(Next()) * static_cast<std::uint64_t>(n + 1)) >> 32);
  }

  std::array<int, 2> Pair(int randomMax) {
    int a;
    int b;
    do {
      a = 1 + Draw(randomMax);
      b = 1 + Draw(randomMax);
    } while (a == b);
    return {a, b};
  }

  int SpoutAnimal(int spoutCounter) {
    if (spoutCounter % 4 == 3) {
      if (Draw(3) == 0) return 1 + Draw(7);
      return 1 + Draw(3);
    }
    return 1 + Draw(3);
  }

  // The new bottom row (columns 1 to 10) over `above`, the row that is now row 10.
  std::array<int, 10> SpoutRow(int mode, int spoutCounter, const std::array<int, 10>& above,
                               int fixedBlocks) {
    std::array<int, 10> row{};
    for (int i = 0; i < 10; ++i) {
      const int left = i == 0 ? 0 : row[i - 1];
      const int right = 0;
      int a;
      int b;
      int c;
      do {
        a = SpoutAnimal(spoutCounter);
        b = SpoutAnimal(spoutCounter);
        c = SpoutAnimal(spoutCounter);
      } while (a == left || b == above[i] || c == right);
      int v;
      do {
        v = SpoutAnimal(spoutCounter);
      } while (v == left || v == above[i] || v == right);
      row[i] = v;
    }
    if (mode != ModeEasy) {
      bool placed = false;
      for (int i = 0; i < 10; ++i) {
        if (Draw(3) == 0 && !placed && above[i] != 10) {
          row[i] = 10;
          placed = true;
        }
      }
    }
    if (mode == ModeHard) {
      for (int i = 0; i < 10; ++i) {
        const int column = i + 1;
        if (Draw(25) == 0 && column != 5 && column != 6 && fixedBlocks < 5) row[i] = 9;
      }
    }
    return row;
  }

 private:
  std::uint32_t state_[624];
  int index_ = 624;
};

std::array<int, 10> BoardRowValues(int row) {
  std::array<int, 10> values{};
  for (int c = kFieldLeft; c <= kFieldRight; ++c) values[c - 1] = BoardCell(row, c);
  return values;
}

struct SequenceCase {
  int mode;
  std::uint32_t seed;
};

class RandomSequenceTest : public testing::TestWithParam<SequenceCase> {};

TEST_P(RandomSequenceTest, PairsAndSpoutedRowsFollowTheReference) {
  kumipaz_test::ScopedTempDir dir;
  const int mode = GetParam().mode;
  ReferenceGenerator reference(GetParam().seed);

  InitGameText();
  ClearKeyStates();
  gFade = {};
  gSceneState = {};
  gSceneState.scene = ScenePlay;
  gRankingTable = {};
  gPlayState.mode = mode;
  kumipaz_test::StartGameWithoutPicture();

  const std::array<int, 2> first = reference.Pair(3);
  EXPECT_EQ(gFallingPair.animal[0], first[0]);
  EXPECT_EQ(gFallingPair.animal[1], first[1]);
  EXPECT_EQ(gNextPair.animal[0], first[0]);
  EXPECT_EQ(gNextPair.animal[1], first[1]);

  // Each turn the pair goes to the next of these pivot columns (away from the spawn columns,
  // so the game lasts) and is then dropped.
  const int targets[] = {1, 9, 3, 7, 2, 8};
  int turn = 0;
  int pairs = 0;
  int spouts = 0;
  for (int frame = 0; frame < 20000 && spouts < 7; ++frame) {
    const int spoutCounter = gPlayState.spoutCounter;
    const bool drawsPair = gPlayState.paused == 0 && gPlayState.spawnTimer == 1;
    const bool onScreen = gPlayState.phase == PhaseFalling && gPlayState.spawnTimer == 0;

    std::memset(gKeyStates, 0, sizeof gKeyStates);
    if (onScreen) {
      const int column = static_cast<int>(gFallingPair.x[0]) / 64;
      const int target = targets[turn % 6];
      if (column == target) {
        gKeyStates[kKeyDown] = 1;
      } else if (frame % 2 == 0) {
        gKeyStates[column > target ? kKeyLeft : kKeyRight] = 1;
      }
    }
    UpdatePlay();
    UpdateScoreDisplay();
    StorePrevKeyStates();
    ASSERT_NE(gPlayState.phase, PhaseGameOver) << "the scripted game ended early";

    if (gPlayState.spoutCounter != spoutCounter) {
      ASSERT_EQ(gPlayState.spoutCounter, spoutCounter + 1);
      int fixedBlocks = 0;
      for (int r = kFieldTop; r < kFieldBottom; ++r) {
        for (int c = kFieldLeft; c <= kFieldRight; ++c) {
          fixedBlocks += BoardCell(r, c) == kFixedBlock;
        }
      }
      const std::array<int, 10> expected =
          reference.SpoutRow(mode, spoutCounter, BoardRowValues(kFieldBottom - 1), fixedBlocks);
      ASSERT_EQ(BoardRowValues(kFieldBottom), expected) << "spout " << spouts;
      ++spouts;
    }
    if (drawsPair) {
      std::array<int, 2> expected = reference.Pair(3);
      if (spoutCounter % 3 == 2) expected = reference.Pair(7);
      ASSERT_EQ(gNextPair.animal[0], expected[0]) << "pair " << pairs;
      ASSERT_EQ(gNextPair.animal[1], expected[1]) << "pair " << pairs;
      ++pairs;
    }
    if (onScreen && gPlayState.phase != PhaseFalling) ++turn;
  }
  // The script must reach the fourth spout (the first that may bring sweep animals) and pairs
  // drawn from all eight values after the second.
  ASSERT_GE(spouts, 4);
  ASSERT_GE(pairs, 10);
}

INSTANTIATE_TEST_SUITE_P(Modes, RandomSequenceTest,
                         testing::Values(SequenceCase{ModeEasy, 0}, SequenceCase{ModeNormal, 2048},
                                         SequenceCase{ModeHard, 32768}));

}  // namespace
