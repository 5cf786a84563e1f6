// Kumipaz key states: this frame's snapshot of the keyboard and the previous frame's, and the
// press-edge rule every scene uses. Depends on ViZav/Input.h (key codes).
#pragma once

#include "ViZav/Input.h"

// Key codes of the key state array (keyboard scan codes).
inline constexpr int KeyEsc = ViZav::kKeyEscape;
inline constexpr int KeyTab = ViZav::kKeyTab;
inline constexpr int KeyQ = ViZav::kKeyQ;
inline constexpr int KeyP = ViZav::kKeyP;
inline constexpr int KeyEnter = ViZav::kKeyReturn;
inline constexpr int KeyA = ViZav::kKeyA;
inline constexpr int KeyS = ViZav::kKeyS;
inline constexpr int KeyZ = ViZav::kKeyZ;
inline constexpr int KeyX = ViZav::kKeyX;
inline constexpr int KeyUp = ViZav::kKeyUp;
inline constexpr int KeyLeft = ViZav::kKeyLeft;
inline constexpr int KeyRight = ViZav::kKeyRight;
inline constexpr int KeyDown = ViZav::kKeyDown;

inline constexpr int KeyCount = ViZav::kKeyStateArraySize;

// This frame's keys: 1 while down. Filled once per frame by the frame loop (GetKeyStateAll).
extern char KeyStates[KeyCount];
// The previous frame's key bytes, sign-extended; a key acted on by its press edge is set to 1
// here at once so that no later code in the same frame takes the same press again.
extern int PrevKeyStates[KeyCount];

// 1 while the key is down this frame.
bool IsKeyDown(int key);
// A press edge: down now and 0 in PrevKeyStates. Does not mark the press.
bool IsKeyPressEdge(int key);
// A press edge that is acted on: returns true once and marks the press.
bool TakeKeyPress(int key);
// End of frame: PrevKeyStates takes this frame's keys.
void StorePrevKeyStates();
// Both arrays back to all keys up.
void ClearKeyStates();
