// The scripted keys of the whole-game benchmarks (bench_game_frames, bench_frame_cpu): from the
// title through the menus into a normal game, then a repeating pattern of moves, turns and
// drops. A benchmark calls ApplyGameScript from its frame observer (phase 0, right after the
// key read) with its own count of scripted frames. Depends on the game's keys.h.
#pragma once

#include "keys.h"

namespace game_script {

// One scripted key: held from `frame` for `frames` frames.
struct ScriptedKey {
  int frame;
  int key;
  int frames;
};

// Title → main menu → "ゲームスタート" → first animal set → "ふつう" → rules → the fade into play
// (about 25 frames), then play from frame kPlayStart on.
inline constexpr ScriptedKey kMenuScript[] = {
    {10, kKeyEnter, 2}, {20, kKeyEnter, 2}, {30, kKeyEnter, 2},
    {40, kKeyDown, 2},  {50, kKeyEnter, 2}, {60, kKeyEnter, 2},
};
inline constexpr int kPlayStart = 100;

// Play: a repeating pattern of moves and turns, then a held drop, every 48 frames.
inline void ScriptPlay(int frame) {
  const int step = (frame - kPlayStart) % 48;
  const int round = (frame - kPlayStart) / 48;
  const int moves[] = {kKeyLeft, kKeyRight, kKeyZ, kKeyX, kKeyLeft, kKeyLeft, kKeyRight, kKeyX};
  if (step < 2) gKeyStates[moves[round % 8]] = 1;
  if (step >= 8 && step < 12) gKeyStates[moves[(round + 3) % 8]] = 1;
  if (step >= 20) gKeyStates[kKeyDown] = 1;
}

// The keys of scripted frame `frame` (1 is the first): all keys up, the menu presses, and the
// play pattern from kPlayStart to `playLast`.
inline void ApplyGameScript(int frame, int playLast) {
  for (int k = 0; k < kKeyCount; ++k) gKeyStates[k] = 0;
  for (const ScriptedKey& key : kMenuScript) {
    if (frame >= key.frame && frame < key.frame + key.frames) gKeyStates[key.key] = 1;
  }
  if (frame >= kPlayStart && frame <= playLast) ScriptPlay(frame);
}

}  // namespace game_script
