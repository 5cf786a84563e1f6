/// \file
/// ViZav keyboard: the whole keyboard as a 256-byte array indexed by the engine's key codes
/// (PC scan codes as the DirectInput keyboard numbers them), refreshed at most once per
/// millisecond. Main thread. Depends on nothing else of the engine's API.
#pragma once

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

/// The size in bytes of the array GetKeyStateAll fills: one byte per key code.
inline constexpr int kKeyStateArraySize = 256;

/// \name Key codes
/// Key codes the game uses.
///@{

inline constexpr int kKeyEscape = 1;         ///< Esc.
inline constexpr int kKeyTab = 15;           ///< Tab.
inline constexpr int kKeyQ = 16;             ///< Q.
inline constexpr int kKeyP = 25;             ///< P.
inline constexpr int kKeyReturn = 28;        ///< Enter on the main keyboard.
inline constexpr int kKeyA = 30;             ///< A.
inline constexpr int kKeyS = 31;             ///< S.
inline constexpr int kKeyZ = 44;             ///< Z.
inline constexpr int kKeyX = 45;             ///< X.
inline constexpr int kKeyNumPadEnter = 156;  ///< Enter on the numeric keypad.
inline constexpr int kKeyUp = 200;           ///< Up arrow.
inline constexpr int kKeyLeft = 203;         ///< Left arrow.
inline constexpr int kKeyRight = 205;        ///< Right arrow.
inline constexpr int kKeyDown = 208;         ///< Down arrow.

///@}

/// Fills `keyStateArray` (256 bytes) with 1 for every key down and 0 for the rest. Waits while
/// the window is inactive. When input was not started yet it is started instead and the array is
/// left as it is (the result of that start is returned).
/// \return 0; -1 for a null array, off the main thread, or while the engine is not started.
int GetKeyStateAll(char* keyStateArray);
/// Whether a key is down.
/// \return 1 while the key is down, 0 when not, -1 for a code outside 0..255 (or as
///         GetKeyStateAll).
int CheckKey(int keyCode);

}  // namespace ViZav
VIZAV_API_END
