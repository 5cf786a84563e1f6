// Kumipaz key states: this frame's snapshot of the keyboard and the previous frame's, and the
// press-edge rule every scene uses. Depends on ViZav/Input.h (key codes).
#pragma once

#include "ViZav/Input.h"

// Key codes of the key state array (keyboard scan codes).
inline constexpr int kKeyEsc = ViZav::kKeyEscape;
inline constexpr int kKeyTab = ViZav::kKeyTab;
inline constexpr int kKeyQ = ViZav::kKeyQ;
inline constexpr int kKeyP = ViZav::kKeyP;
inline constexpr int kKeyEnter = ViZav::kKeyReturn;
inline constexpr int kKeyA = ViZav::kKeyA;
inline constexpr int kKeyS = ViZav::kKeyS;
inline constexpr int kKeyZ = ViZav::kKeyZ;
inline constexpr int kKeyX = ViZav::kKeyX;
inline constexpr int kKeyUp = ViZav::kKeyUp;
inline constexpr int kKeyLeft = ViZav::kKeyLeft;
inline constexpr int kKeyRight = ViZav::kKeyRight;
inline constexpr int kKeyDown = ViZav::kKeyDown;
inline constexpr int kKeyF11 = ViZav::kKeyF11;
inline constexpr int kKeyLeftAlt = ViZav::kKeyLeftAlt;
inline constexpr int kKeyRightAlt = ViZav::kKeyRightAlt;
inline constexpr int kKeyBackspace = 14;
inline constexpr int kKeyDelete = 211;

inline constexpr int kKeyCount = ViZav::kKeyStateArraySize;

// This frame's keys: 1 while down. Filled once per frame by the frame loop (GetKeyStateAll).
extern char gKeyStates[kKeyCount];
// The previous frame's key bytes, sign-extended; a key acted on by its press edge is set to 1
// here at once so that no later code in the same frame takes the same press again.
extern int gPrevKeyStates[kKeyCount];

// 1 while the key is down this frame.
bool IsKeyDown(int key);
// A press edge: down now and 0 in gPrevKeyStates. Does not mark the press.
bool IsKeyPressEdge(int key);
// A press edge that is acted on: returns true once and marks the press.
bool TakeKeyPress(int key);
// End of frame: gPrevKeyStates takes this frame's keys.
void StorePrevKeyStates();
// Both arrays back to all keys up.
void ClearKeyStates();
