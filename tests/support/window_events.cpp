/*
 * Gives the engine's main window as an SDL window and provides the SDL event filter: returning 1
 * keeps an event and 0 drops it, so unmarked activation notices are dropped and everything else
 * passes.
 */
#include "window_events.h"

#include "ViZav/Window.h"

namespace kumipaz_test {

SDL_Window* MainWindow() { return static_cast<SDL_Window*>(ViZav::GetMainWindowHandle()); }

int KeepOutForeignActivation(void*, SDL_Event* event) {
  if (event->type != SDL_WINDOWEVENT) return 1;
  switch (event->window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_TAKE_FOCUS:
    case SDL_WINDOWEVENT_ENTER:
    case SDL_WINDOWEVENT_LEAVE:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      return event->window.data1 == kInjectedMark ? 1 : 0;
    default:
      return 1;
  }
}

}  // namespace kumipaz_test
