/// \file
/// ViZav keyboard and game pads: the whole keyboard as a 256-byte array indexed by the engine's
/// key codes (PC scan codes as the DirectInput keyboard numbers them), refreshed at most once per
/// millisecond. Game pads (controllers in the standard layout: a d-pad, four face buttons, two
/// sticks, shoulders and triggers) reach the same array through a pad-to-key assignment: a held
/// pad input presses the key code assigned to it. Pads plugged in or pulled out while the
/// program runs are picked up by the window's message pump. Main thread. Depends on nothing else
/// of the engine's API.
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
inline constexpr int kKeyLeftAlt = 56;       ///< Left Alt.
inline constexpr int kKeyF11 = 87;           ///< F11.
inline constexpr int kKeyNumPadEnter = 156;  ///< Enter on the numeric keypad.
inline constexpr int kKeyRightAlt = 184;     ///< Right Alt (AltGr).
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

/// \name Pad inputs
/// The inputs of a game pad in the standard controller layout, as SetPadKeyAssignment takes
/// them. Face buttons are named by their place (south is "A" on most pads, "cross" on others).
/// A stick direction or a trigger counts as held beyond the dead zone (SetPadDeadZone).
///@{

inline constexpr int kPadButtonSouth = 0;           ///< Lower face button.
inline constexpr int kPadButtonEast = 1;            ///< Right face button.
inline constexpr int kPadButtonWest = 2;            ///< Left face button.
inline constexpr int kPadButtonNorth = 3;           ///< Upper face button.
inline constexpr int kPadButtonBack = 4;            ///< Back (select, share, view).
inline constexpr int kPadButtonGuide = 5;           ///< Guide (home, the maker's logo).
inline constexpr int kPadButtonStart = 6;           ///< Start (options, menu).
inline constexpr int kPadButtonLeftStick = 7;       ///< Left stick pressed in.
inline constexpr int kPadButtonRightStick = 8;      ///< Right stick pressed in.
inline constexpr int kPadButtonLeftShoulder = 9;    ///< Left shoulder button.
inline constexpr int kPadButtonRightShoulder = 10;  ///< Right shoulder button.
inline constexpr int kPadDpadUp = 11;               ///< D-pad up.
inline constexpr int kPadDpadDown = 12;             ///< D-pad down.
inline constexpr int kPadDpadLeft = 13;             ///< D-pad left.
inline constexpr int kPadDpadRight = 14;            ///< D-pad right.
inline constexpr int kPadLeftStickUp = 15;          ///< Left stick pushed up.
inline constexpr int kPadLeftStickDown = 16;        ///< Left stick pushed down.
inline constexpr int kPadLeftStickLeft = 17;        ///< Left stick pushed left.
inline constexpr int kPadLeftStickRight = 18;       ///< Left stick pushed right.
inline constexpr int kPadRightStickUp = 19;         ///< Right stick pushed up.
inline constexpr int kPadRightStickDown = 20;       ///< Right stick pushed down.
inline constexpr int kPadRightStickLeft = 21;       ///< Right stick pushed left.
inline constexpr int kPadRightStickRight = 22;      ///< Right stick pushed right.
inline constexpr int kPadLeftTrigger = 23;          ///< Left trigger pulled.
inline constexpr int kPadRightTrigger = 24;         ///< Right trigger pulled.
/// The number of pad inputs: valid inputs are 0 to kPadInputCount - 1.
inline constexpr int kPadInputCount = 25;

///@}

/// The most pads open at once; more are left alone until one of them goes.
inline constexpr int kMaxPads = 16;
/// The dead zone of a new engine, in thousandths of a stick's or trigger's full deflection.
inline constexpr int kDefaultPadDeadZone = 350;

/// Assigns a key code to a pad input, for every pad alike: while any connected pad holds the
/// input, the key reads as down (GetKeyStateAll, CheckKey), as if the keyboard held it. Several
/// inputs may share one key. With no assignment the key state is the keyboard's alone. May be
/// called before the engine starts; the assignment outlives EngineEnd.
/// \param padInput one of the pad inputs (kPadButtonSouth ... kPadRightTrigger).
/// \param keyCode a key code 1..255, or -1 to remove the input's assignment.
/// \return 0; -1 for an input or key code out of range.
int SetPadKeyAssignment(int padInput, int keyCode);
/// The key code assigned to a pad input.
/// \return the key code; -1 when the input has none or is out of range.
int GetPadKeyAssignment(int padInput);
/// Removes every pad-to-key assignment. \return 0.
int ClearPadKeyAssignments();

/// The number of game pads connected and open (0 to kMaxPads). Pads are numbered 0 to
/// count - 1 in the order they were opened; when one goes, the later ones move down by one.
/// Joysticks that SDL's controller database (with SDL_GAMECONTROLLERCONFIG from the
/// environment) cannot map to the standard layout are not counted.
/// \return the count; 0 while input is not started, or off the main thread.
int GetPadCount();
/// A connected pad's name as its driver gives it, in UTF-16, cut to fit and always ended with a
/// 0 when `capacity` is at least 1.
/// \param pad 0 to GetPadCount() - 1.
/// \param name receives the name.
/// \param capacity the size of `name` in char16_t units.
/// \return the name's length in char16_t units (without the 0); -1 for a bad pad number, a
///         null buffer, a capacity below 1, or off the main thread.
int GetPadName(int pad, char16_t* name, int capacity);
/// A counter that goes up by one each time a pad is connected or disconnected while input runs
/// (the pads found at start-up count too). Poll it each frame to notice a change.
/// \return the counter, from 0 at the first start; it is kept across EngineEnd.
int GetPadChangeCount();
/// Sets the dead zone of the sticks and triggers, in thousandths of full deflection: a stick
/// direction or trigger is held only when pushed further than this. The default is
/// kDefaultPadDeadZone.
/// \param permille 0..999.
/// \return 0; -1 for a value out of range.
int SetPadDeadZone(int permille);
/// The dead zone in thousandths of full deflection.
int GetPadDeadZone();

}  // namespace ViZav
VIZAV_API_END
