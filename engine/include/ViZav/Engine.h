/// \file
/// ViZav lifecycle: the settings made before start-up, EngineInit and EngineEnd, the per-frame
/// PumpWindowMessages, and FatalError, the engine's stop for states it cannot continue from.
/// The three entry points are serialised between threads by the engine call lock; the main
/// thread is the one that called EngineInit. Depends on nothing else of the engine's API.

/// \namespace ViZav
/// The ViZav engine's public API: free functions, one header per family (ViZav/Engine.h,
/// ViZav/Graphics.h, ViZav/Sound.h, ...). Engine objects are named by a Handle, never by a
/// pointer.
#pragma once

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

/// Starts every engine service in a fixed, logged order.
/// \return 0 started (or already started), -1 failed (the game is expected to end then).
int EngineInit();
/// \name Why EngineInit failed
///@{
inline constexpr int kEngineInitFailureNone = 0;  ///< the last EngineInit did not fail
/// Another copy of the program (by its window title) runs already.
inline constexpr int kEngineInitFailureAlreadyRunning = 1;
/// Another step failed: the display, the window, graphics, sound or input.
inline constexpr int kEngineInitFailureOther = 2;
///@}
/// Why the last EngineInit failed, so that a program can tell its player the real cause.
/// \return one of the kEngineInitFailure values.
int GetEngineInitFailure();
/// Stops every service again. Does nothing when not started.
/// \return 0.
int EngineEnd();
/// Drains at most five window events, then runs the per-frame services. While the window is
/// inactive or minimised it does not return until the window is active again.
/// \return 0 to go on, -1 once the window was closed or a quit arrived (and from then on every
///         call).
int PumpWindowMessages();

/// \name Settings
/// Made before start-up; some may also be changed after it.
///@{

/// Size of the back buffer and, windowed, of the client area before scaling; colour depth 0
/// means 16. Before start-up the values are stored; after it the screen is changed at once.
/// `refreshRate` is the full-screen refresh rate asked for (0: the display's default).
/// \return -1 for a size below 1 or a depth other than 8, 16 or 32. Otherwise 0 before start-up;
///         after it 0 when the size is in effect, -2 when it ended at 640 x 480 instead, -1
///         otherwise.
int SetScreenMode(int width, int height, int colorDepth, int refreshRate);
/// Chooses the drawing backend: 0 software only, 1 hardware without the extended interface, 2
/// hardware trying the extended interface first, 3 automatic.
/// \return 0; -1 after start-up or for another value.
int SetGraphicsBackend(int type);
/// 1 waits for the vertical blank when presenting.
/// \return 0; -1 after start-up.
int SetWaitVSync(int flag);
/// Non-zero selects the sound layer's XAudio2 output path (the MIDI modes never use it).
/// \return 0; -1 once sound has started.
int SetUseXAudio2(int flag);
/// Sets the MIDI mode, 0..2. A change after start-up restarts the sound layer.
/// \return 0, -1 for another value.
int SetMidiMode(int mode);

///@}

/// Logs the text, shuts the engine down and ends the process with exit code -1.
[[noreturn]] void FatalError(const char16_t* text);
/// As FatalError, with the text made by the engine's formatter from `format` and its arguments.
[[noreturn]] void FatalErrorFormat(const char16_t* format, ...);

/// The engine library's version, "major.minor.patch" (VIZAV_VERSION_STRING of the headers it was
/// built with, ViZav/Version.h). Any thread, before or after start-up.
const char* GetEngineVersion();

}  // namespace ViZav
VIZAV_API_END
