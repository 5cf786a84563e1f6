// Kumipaz replays at work: recording the play keys of every game, keeping the replay of a game
// that entered the ranking in its replay file (replay_file.h), and watching an entry's replay from
// its ranking page through the game's own code (StartGame at the fade's peak, then UpdatePlay and
// the play screen fed with the recorded keys instead of the live ones), with fast-forward, pause
// and stop, ending back on the ranking page with the score set against the recorded one.
// Depends on replay_file.h, game_state.h, save_data.h, scene_state.h, keys.h, key_bindings.h,
// binding_labels.h, animal_catalogue.h, menu_parts.h, play_drawing.h, game_assets.h, game_text.h
// and the engine's graphics, text, sound and log.
#pragma once

#include <cstdint>

// Game frames run per shown frame while fast-forward is held.
inline constexpr int kReplayFastSteps = 4;
// The key (Space) that watches the chosen entry's replay on a ranking page; a pad's north button
// does too.
inline constexpr int kKeyWatchReplay = 57;

// --- Recording, from the frame loop and the end of a game.

// Called once per frame before the scene runs, unless a replay plays: in the play scene it keeps
// the play keys as the play code will read them this frame (the first frame of a game also keeps
// their previous states); in any other scene it ends the recording.
void RecordPlayFrame();
// At the end of a game's count-down, in place of RegisterScore: enters the score and, when it
// took a rank, writes the game's replay file for that entry. While a replay plays, nothing is
// entered: the replay's final score is kept for its result instead.
void FinishRankedGame();

// --- Watching.

// Runs the frame of the game's scene while a replay is under way: returns false (and does
// nothing) when none is. Otherwise the live fast-forward (soft drop), pause and stop (give up)
// keys are read, and `runSceneAndFade` (the scene's update and drawing, then the fade) runs once,
// several times, or not at all (paused: the play screen is drawn as it stands), each run with one
// recorded frame of keys in place of the live play keys. Keys that work everywhere stay live.
using ReplaySceneStep = void (*)();
bool RunReplayFrame(ReplaySceneStep runSceneAndFade);
// A replay is starting (its fade runs) or playing.
bool IsReplayActive();

// --- The ranking pages.

// An entry never filled: a zero score and a zero date.
bool RankingEntryIsEmpty(int mode, int rank);

// The ranking page of `mode` in this frame: Up and Down choose an entry, Space (or a pad's north
// button) watches its replay when it has a valid one. True when the page must take no other key
// this frame (a replay is starting).
bool UpdateRankingReplays(int mode);
// Draws the choice marker left of `linesLeft` (where the ranking lines' panel starts), the result
// of the last replay, and a line saying which keys choose, watch and go back (and why the chosen
// entry cannot be watched, when it cannot).
void DrawRankingReplays(int mode, int linesLeft);
// The ranking page is left: its replay files are looked at afresh next time, the last result is
// no longer shown.
void ForgetRankingReplays();

// What the last replay came to.
struct ReplayOutcome {
  bool finished = false;  // the game ended as recorded
  bool stopped = false;   // the player stopped it
  std::int64_t finalScore = 0;
  std::int64_t recordedScore = 0;
  int mode = -1;
  int rank = -1;
};
const ReplayOutcome& LastReplayOutcome();

// Back to no recording, no replay and no ranking page knowledge (a new run of the game).
void ResetReplays();
