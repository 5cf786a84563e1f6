// Helpers for tests that drive the engine's real window on a shared X display.
#pragma once

#include <SDL.h>

namespace kumipaz_test {

// The engine's main window as an SDL window (null when there is none).
SDL_Window* MainWindow();

// Tests run side by side on one X display, where the focus follows the pointer from window to
// window. The X server's own focus, enter and minimise notices are kept out by this SDL event
// filter, so only the events a test puts in itself (marked with this value in data1) move a
// window's activation.
inline constexpr Sint32 kInjectedMark = 0x4B554D49;
int KeepOutForeignActivation(void* unused, SDL_Event* event);

}  // namespace kumipaz_test
