// ViZav keyboard: the whole keyboard as a 256-byte array indexed by the engine's key codes
// (PC scan codes as the DirectInput keyboard numbers them), refreshed at most once per
// millisecond. Main thread. Depends on nothing else of the engine's API.
#pragma once

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

inline constexpr int kKeyStateArraySize = 256;

// Key codes the game uses.
inline constexpr int kKeyEscape = 1;
inline constexpr int kKeyTab = 15;
inline constexpr int kKeyQ = 16;
inline constexpr int kKeyP = 25;
inline constexpr int kKeyReturn = 28;
inline constexpr int kKeyA = 30;
inline constexpr int kKeyS = 31;
inline constexpr int kKeyZ = 44;
inline constexpr int kKeyX = 45;
inline constexpr int kKeyNumPadEnter = 156;
inline constexpr int kKeyUp = 200;
inline constexpr int kKeyLeft = 203;
inline constexpr int kKeyRight = 205;
inline constexpr int kKeyDown = 208;

// Fills `keyStateArray` (256 bytes) with 1 for every key down and 0 for the rest. Waits while
// the window is inactive. 0; -1 for a null array, off the main thread, or while the engine is
// not started. When input was not started yet it is started instead and the array is left as it
// is (the result of that start is returned).
int GetKeyStateAll(char* keyStateArray);
// 1 while the key is down, 0 when not, -1 for a code outside 0..255 (or as GetKeyStateAll).
int CheckKey(int keyCode);

}  // namespace ViZav
VIZAV_API_END
