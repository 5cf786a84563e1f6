// Engine-internal side of the keyboard and joypads: start and stop, the refresh that the frame
// services and GetKeyStateAll run, and the key events the message pump passes on. Main thread.
// Depends on the platform's input seam (platform/window.h), the log and the clocks.
#pragma once

namespace ViZav {

// Input start (start-up step 13, or on demand). 0 or -1.
int StartInput();
// Input stop (shutdown step 8).
void StopInput();
int IsInputStarted();
// Reads the keyboard into the engine's key state at most once per millisecond of the timer;
// with `pumpFirst` 1 the window messages are pumped first. 1 read, 0 not.
int KeyboardRefresh(int pumpFirst);
// The frame service: the refresh without pumping under the in-progress guard, then the
// joypads.
void InputFrameService();
// A key event taken from the window's queue (platform key number, 1 down / 0 up).
void NoteKeyEvent(int platformKey, int down);
// Focus went away: every key counts as released.
void ReleaseAllKeys();

}  // namespace ViZav
