// Kumipaz spouts: the well rises by a row and a new bottom row comes up; sweep animals on every
// fourth spout, bonus animals in normal and hard mode, fixed blocks in hard mode. Every draw comes
// from the generator seeded at game start, in a fixed order, so a mode's games repeat.
// Depends on game_state.h, game_assets.h and the engine's random numbers and sound.
#include "spout.h"

#include "ViZav/Sound.h"
#include "ViZav/Time.h"
#include "game_assets.h"
#include "game_state.h"

namespace {

// Fixed blocks stop coming while this many are in the field.
constexpr int kFixedBlockLimit = 5;

// One spouted cell's value: 1 to 4, or on every fourth spout 1 to 8 with a chance of one in four.
int DrawSpoutAnimal() {
  if (gPlayState.spoutCounter % 4 == 3) {
    if (ViZav::GetRandom(3) == 0) return 1 + ViZav::GetRandom(7);
    return 1 + ViZav::GetRandom(3);
  }
  return 1 + ViZav::GetRandom(3);
}

}  // namespace

void Spout() {
  for (int r = kFieldTop; r <= kFieldBottom; ++r) {
    for (int c = kFieldLeft; c <= kFieldRight; ++c) {
      BoardCell(r, c) = BoardCell(r + 1, c);
      ShownY(r, c) -= static_cast<float>(kCellSize);
    }
  }

  for (int c = kFieldLeft; c <= kFieldRight; ++c) {
    const int left = BoardCell(kFieldBottom, c - 1);
    const int above = BoardCell(kFieldBottom - 1, c);
    const int right = BoardCell(kFieldBottom, c + 1);
    // Three draws that are thrown away; they still take their places in the sequence.
    int first;
    int second;
    int third;
    do {
      first = DrawSpoutAnimal();
      second = DrawSpoutAnimal();
      third = DrawSpoutAnimal();
    } while (first == left || second == above || third == right);
    int value;
    do {
      value = DrawSpoutAnimal();
    } while (value == left || value == above || value == right);
    BoardCell(kFieldBottom, c) = static_cast<std::int8_t>(value);
  }

  if (gPlayState.mode == ModeNormal || gPlayState.mode == ModeHard) {
    bool placed = false;
    for (int c = kFieldLeft; c <= kFieldRight; ++c) {
      const int draw = ViZav::GetRandom(3);
      if (!placed && draw == 0 && BoardCell(kFieldBottom - 1, c) != kBonusAnimal) {
        BoardCell(kFieldBottom, c) = kBonusAnimal;
        placed = true;
      }
    }
  }

  if (gPlayState.mode == ModeHard) {
    int fixedCount = 0;
    for (int r = kFieldTop; r <= kFieldBottom; ++r) {
      for (int c = kFieldLeft; c <= kFieldRight; ++c) fixedCount += BoardCell(r, c) == kFixedBlock;
    }
    for (int c = kFieldLeft; c <= kFieldRight; ++c) {
      const int draw = ViZav::GetRandom(25);
      if (c != 5 && c != 6 && draw == 0 && fixedCount < kFixedBlockLimit) {
        BoardCell(kFieldBottom, c) = kFixedBlock;
      }
    }
  }

  ++gPlayState.spoutCounter;
  ViZav::PlaySoundHandle(gGameAssets.spoutEffect, ViZav::kPlayBack, 1);
}
