// Kumipaz program: start-up with the engine's pre-start settings, the loading screen, the frame
// loop with its 60 frames per second pacing and the keys that work in every scene, and the
// dispatch to the current scene. The records here are the loop's own; one thread.
// Depends on the engine's public API and the game's records and scenes.
#pragma once

#include "ViZav/Handle.h"

// The whole program, from InitGameText to EngineEnd; returns the exit code (0), or ends the
// process itself on the failure paths and in the quit scene.
int RunKumipaz();
// Called by the frame loop: phase 0 right after GetKeyStateAll (the observer may change the
// key array to script play), phase 2 when the frame is drawn, right before PresentScreen, and
// phase 1 right after PresentScreen (before the pacing wait).
using FrameObserver = void (*)(int phase);
void SetFrameObserver(FrameObserver observer);

// --- The frame schedule: each block of 60 frames is laid out from a time taken at its start.
struct FrameClockRecord {
  int frameIndex;  // 0 before the first frame, then 1 to 60
  int baseTime;    // GetTickMs at the start of the current block
};
extern FrameClockRecord gFrameClock;
// Start of a frame at time `now`: the first frame and every 61st re-anchor the block at `now`
// (index back to 0); then the index counts this frame.
void StartFrameClock(FrameClockRecord& clock, int now);
// The milliseconds still to wait at time `now` for the end of the current frame's slot
// (base + index x 1000 / 60, integer arithmetic); 0 or less when the frame ran late. Correct
// across the millisecond clock's wrap from 0x7FFFFFFF to 0.
int FrameClockWait(const FrameClockRecord& clock, int now);

// --- The loading screen's state.
struct LoadProgressRecord {
  int total;            // requests counted after they were all made
  int done;             // requests finished
  float progress;       // done / total
  float shownProgress;  // follows progress by a fifth of the gap each frame
  int runnerFrame;      // 0 to 5: the runner's picture
  int runnerStep;       // 0 to 2: frames shown with the current picture
};
extern LoadProgressRecord gLoadProgress;
// One loading screen frame: the runner and the "WAIT" sign follow the shown progress (the sign
// kept whole on the screen), the bar and the percentage show the real one; then the progress is
// counted again from the loads still pending.
void DrawLoadingFrame(ViZav::Handle runnerSheet, ViZav::Handle waitPicture);

// --- The keys that work in every scene.
// 0 to 255, applied to both tunes (never to effects); 128 after loading.
extern int gMusicVolume;
// 0 full-size window, 1 half size.
extern int gWindowScaleFlag;
// 0 windowed, 1 full screen.
extern int gFullScreenFlag;
// What the global keys make the engine do.
struct GlobalKeyActions {
  void (*applyWindowScale)(int scaleFlag);  // every frame
  void (*applyMusicVolume)(int volume);     // for every step of A and of S
  void (*applyFullScreen)(int fullScreenFlag) = nullptr;  // every frame (nullptr: none)
};
// One frame's Q, A, S, F11 and Alt+Enter on gKeyStates and gPrevKeyStates: a Q press edge flips
// gWindowScaleFlag (and marks the press taken); the scale is applied every frame; A held lowers
// gMusicVolume by 1 down to 0, S held raises it by 1 up to 255, each applying the volume even
// when it stays. A press edge of F11, or of Enter while either Alt key is held, flips
// gFullScreenFlag and marks the press taken (so Alt+Enter never chooses in the menus); the mode
// is applied every frame.
void UpdateGlobalKeys(const GlobalKeyActions& actions);
