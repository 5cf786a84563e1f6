/// \file
/// ViZav main window: windowed or full-screen mode, the window scale, title and icon, the window
/// handle, and the inactive wait that freezes the engine's drawing, sound and key reading while
/// the window is in the background. Main thread. Depends on nothing else of the engine's API.
#pragma once

#include <cstdint>

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

/// 1 windowed, 0 full screen. Before start-up only records the mode; after it re-lays the window
/// out and rebuilds the screen, returning the rebuild's result. 0 at once when nothing changes.
int ChangeWindowMode(int windowed);
/// Client size factor of the windowed window; a y of 0 or less means the same as x, and a value
/// of 0 or less is stored as 1.0. Re-lays a windowed window out at once.
/// \return 0.
int SetWindowSizeScale(double x, double y);
/// The caption (at most 255 UTF-16 units; longer text is cut). Sets it at once when the window
/// exists.
/// \return 0.
int SetWindowTitle(const char16_t* title);
/// Picks the window icon by id: 0 is the platform's default, any other id names a picture given
/// to RegisterWindowIcon. Applied at once when the window exists.
/// \return 0.
int SetWindowIconId(int iconId);
/// Gives the picture for an icon id (1..65535): `width` x `height` pixels, 0xAARRGGBB, row after
/// row; the pixels are copied. At most 16 ids; registering an id again replaces its picture.
/// \return 0; -1 for a bad id or size, no pixels, a full table, or no memory.
int RegisterWindowIcon(int iconId, const std::uint32_t* argbPixels, int width, int height);
/// The main window as the platform knows it (an SDL_Window*), nullptr while there is none.
void* GetMainWindowHandle();

/// 1 while engine operations must wait for the window to become active again, else 0.
int NeedsInactiveWait();
/// Runs the message loop until the window is active again (or the program must end); returns at
/// once while that is not needed. Called first by the engine's drawing, sound and key reading.
void WaitWhileInactive();

/// Shows a message box with `caption` and `text` over the main window (when there is one) and
/// waits until it is dismissed. `flags`: 16 = error icon.
/// \return 0 once dismissed; -1 when no box can be shown (no display).
int ShowMessageBox(const char16_t* caption, const char16_t* text, int flags);

}  // namespace ViZav
VIZAV_API_END
