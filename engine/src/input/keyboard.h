// Engine-internal side of the keyboard and joypads: start and stop with what the runtime hands
// over, the key events the message pump passes on (already in engine key codes), and the
// refresh that the frame services and the key reads run. Main thread. Implemented in
// keyboard.cpp.
#pragma once

namespace ViZav {

// What the keyboard asks of the runtime that owns the window. Null entries read as 0.
struct InputConfig {
  int (*engineRunning)();  // 1 while the engine is started or starting
  int (*windowClosed)();   // 1 once the window was closed for good: input does not start again
  int (*windowActive)();   // 1 while the window has the focus (else a key read waits for it)
};

// Input start (or again on demand, with the last config). Finds the joypads. 0 or -1.
int StartInput(const InputConfig& config);
void StopInput();
int IsInputStarted();
// Pumps the window's events first when `pumpFirst` is 1, at most once per millisecond of the
// timer. 1 refreshed, 0 not.
int KeyboardRefresh(int pumpFirst);
// The frame service: the refresh without pumping under the in-progress guard, then the
// joypads.
void InputFrameService();
// A key event from the window's queue: the key's engine code and its second code (0 when it
// has none; both 0 for a key the engine has no code for), 1 down or 0 up.
void NoteKeyEvent(int code, int secondCode, int down);
// Focus went away: every key counts as released.
void ReleaseAllKeys();

}  // namespace ViZav
