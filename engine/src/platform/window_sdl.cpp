// The main window and its event queue over SDL2: video start and stop, the desktop's facts,
// window creation and placement, title, icon, styles, and SDL events translated into the
// engine's platform events (keys in engine key codes, through sdl_key_map.cpp; controllers
// plugged in or pulled out are noted for game_controllers_sdl.cpp). Main thread
// (SDL wants its video calls on one thread). Depends on SDL2, and on POSIX for keeping the
// OpenGL driver loaded (dl_iterate_phdr, dlopen).
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "platform/game_controllers.h"
#include "platform/sdl_key_map.h"
#include "platform/window.h"

namespace ViZav {
namespace {

SDL_Window* AsWindow(void* window) { return static_cast<SDL_Window*>(window); }

int VideoReady() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 ? 1 : 0; }

// Names of the libraries that make up the platform's OpenGL driver.
constexpr const char* kDriverParts[] = {"/dri/", "libGL", "libEGL", "libglapi", "libgallium",
                                        "libLLVM"};

int PinDriver(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name == nullptr) return 0;
  for (const char* part : kDriverParts) {
    if (std::strstr(info->dlpi_name, part) != nullptr) {
      dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
      break;
    }
  }
  return 0;
}

// The OpenGL driver that the video start or an OpenGL window loads stays loaded for the rest of
// the process: SDL unloads it at every video stop, and a driver loaded again by a later start-up
// in the same process leaves the first load's memory behind.
void KeepOpenGLDriverLoaded() { dl_iterate_phdr(&PinDriver, nullptr); }

}  // namespace

int PlatformVideoStart() {
  if (VideoReady()) return 0;
  // The engine reads its own quit and close events; SDL must not turn signals into them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? 0 : -1;
}

void PlatformVideoStop() {
  if (!VideoReady()) return;
  KeepOpenGLDriverLoaded();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Nothing else of SDL in use: let it free what it keeps for the whole library.
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

int PlatformDesktopBitsPerPixel() {
  if (!VideoReady()) return 0;
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
  return static_cast<int>(SDL_BYTESPERPIXEL(mode.format)) * 8;
}

int PlatformDisplayBounds(int* left, int* top, int* width, int* height) {
  if (!VideoReady()) return -1;
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(0, &bounds) != 0) return -1;
  if (left) *left = bounds.x;
  if (top) *top = bounds.y;
  if (width) *width = bounds.w;
  if (height) *height = bounds.h;
  return 0;
}

int PlatformDisplayHasMode(int width, int height, int bitsPerPixel, int refreshRate) {
  if (!VideoReady()) return 0;
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
    if (mode.w != width || mode.h != height) continue;
    if (static_cast<int>(SDL_BYTESPERPIXEL(mode.format)) * 8 != bitsPerPixel) continue;
    if (refreshRate != 0 && mode.refresh_rate != 0 && mode.refresh_rate != refreshRate) continue;
    return 1;
  }
  return 0;
}

void* PlatformCreateWindow(const char* titleUtf8, int x, int y, int width, int height,
                           int fullScreen) {
  if (!VideoReady()) return nullptr;
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (fullScreen) flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
  // The hardware drawing backend needs an OpenGL-capable window; without OpenGL the window is
  // made plain and the software path draws into it.
  SDL_Window* window =
      SDL_CreateWindow(titleUtf8 != nullptr ? titleUtf8 : "", x, y, width, height,
                       flags | SDL_WINDOW_OPENGL);
  if (window == nullptr) {
    window = SDL_CreateWindow(titleUtf8 != nullptr ? titleUtf8 : "", x, y, width, height, flags);
  } else {
    KeepOpenGLDriverLoaded();
  }
  return window;
}

void PlatformDestroyWindow(void* window) {
  if (window != nullptr) SDL_DestroyWindow(AsWindow(window));
}

void PlatformShowWindow(void* window) {
  if (window != nullptr) SDL_ShowWindow(AsWindow(window));
}

void PlatformRaiseWindow(void* window) {
  if (window != nullptr) SDL_RaiseWindow(AsWindow(window));
}

void PlatformSetWindowTitle(void* window, const char* titleUtf8) {
  if (window != nullptr) SDL_SetWindowTitle(AsWindow(window), titleUtf8 != nullptr ? titleUtf8 : "");
}

int PlatformSetWindowIcon(void* window, const std::uint32_t* argbPixels, int width, int height) {
  if (window == nullptr) return -1;
  // SDL keeps no way back to the default icon; the window keeps the icon it has.
  if (argbPixels == nullptr) return 0;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint32_t*>(argbPixels), width, height, 32, width * 4,
      SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return -1;
  SDL_SetWindowIcon(AsWindow(window), surface);
  SDL_FreeSurface(surface);
  return 0;
}

void PlatformGetWindowBorders(void* window, int* top, int* left, int* bottom, int* right) {
  int t = 0, l = 0, b = 0, r = 0;
  if (window == nullptr || SDL_GetWindowBordersSize(AsWindow(window), &t, &l, &b, &r) != 0) {
    t = l = b = r = 0;
  }
  if (top) *top = t;
  if (left) *left = l;
  if (bottom) *bottom = b;
  if (right) *right = r;
}

void PlatformGetWindowClient(void* window, int* x, int* y, int* width, int* height) {
  int px = 0, py = 0, w = 0, h = 0;
  if (window != nullptr) {
    SDL_GetWindowPosition(AsWindow(window), &px, &py);
    SDL_GetWindowSize(AsWindow(window), &w, &h);
  }
  if (x) *x = px;
  if (y) *y = py;
  if (width) *width = w;
  if (height) *height = h;
}

void PlatformSetWindowClient(void* window, int x, int y, int width, int height) {
  if (window == nullptr) return;
  SDL_SetWindowSize(AsWindow(window), width > 0 ? width : 1, height > 0 ? height : 1);
  SDL_SetWindowPosition(AsWindow(window), x, y);
}

void PlatformSetWindowFullScreenStyle(void* window, int fullScreen) {
  if (window == nullptr) return;
  SDL_SetWindowBordered(AsWindow(window), fullScreen ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowAlwaysOnTop(AsWindow(window), fullScreen ? SDL_TRUE : SDL_FALSE);
}

void PlatformSetWindowTopmost(void* window, int topmost) {
  if (window != nullptr) SDL_SetWindowAlwaysOnTop(AsWindow(window), topmost ? SDL_TRUE : SDL_FALSE);
}

void PlatformSetScreenSaver(int enabled) {
  if (!VideoReady()) return;
  if (enabled) {
    SDL_EnableScreenSaver();
  } else {
    SDL_DisableScreenSaver();
  }
}

void PlatformSetTextInput(int enabled) {
  if (!VideoReady()) return;
  if (enabled) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

void PlatformShowCursor(int visible) {
  if (VideoReady()) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

std::uint32_t PlatformWindowId(void* window) {
  return window != nullptr ? SDL_GetWindowID(AsWindow(window)) : 0;
}

int PlatformPollEvent(PlatformEvent* event) {
  if (!VideoReady() || event == nullptr) return 0;
  SDL_Event e;
  // Queued events first; the platform's own are read in only when none are left. (SDL_PollEvent
  // would end a "poll cycle" at a marker it leaves in the queue and report an empty queue while
  // events put in after the marker wait.)
  if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) {
    SDL_PumpEvents();
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) return 0;
  }
  *event = PlatformEvent{kPlatformEventOther, 0, 0, 0};
  switch (e.type) {
    case SDL_QUIT:
      event->kind = kPlatformEventQuit;
      break;
    case SDL_WINDOWEVENT:
      event->windowId = e.window.windowID;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          event->kind = kPlatformEventClose;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          event->kind = kPlatformEventFocusGained;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          event->kind = kPlatformEventFocusLost;
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          event->kind = kPlatformEventMinimised;
          break;
        case SDL_WINDOWEVENT_RESTORED:
          event->kind = kPlatformEventRestored;
          break;
        case SDL_WINDOWEVENT_MAXIMIZED:
          event->kind = kPlatformEventMaximised;
          break;
        case SDL_WINDOWEVENT_MOVED:
          event->kind = kPlatformEventMoved;
          event->a = e.window.data1;
          event->b = e.window.data2;
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // SDL also sends RESIZED for outside changes; one size notice per change is enough.
          event->kind = kPlatformEventResized;
          event->a = e.window.data1;
          event->b = e.window.data2;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          event->kind = kPlatformEventExposed;
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      event->kind = e.type == SDL_KEYDOWN ? kPlatformEventKeyDown : kPlatformEventKeyUp;
      event->windowId = e.key.windowID;
      SdlScancodeKeyCodes(static_cast<int>(e.key.keysym.scancode), &event->a, &event->b);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      event->kind = e.type == SDL_MOUSEBUTTONDOWN ? kPlatformEventMouseDown : kPlatformEventMouseUp;
      event->windowId = e.button.windowID;
      event->a = e.button.button;
      break;
    case SDL_MOUSEMOTION:
      event->kind = kPlatformEventMouseMotion;
      event->windowId = e.motion.windowID;
      break;
    case SDL_MOUSEWHEEL:
      event->kind = kPlatformEventWheel;
      event->windowId = e.wheel.windowID;
      event->a = e.wheel.y;
      event->b = e.wheel.x;
      break;
    case SDL_DISPLAYEVENT:
      event->kind = kPlatformEventDisplayChanged;
      break;
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
      event->kind = kPlatformEventTextInput;
      break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
      // Opened or closed by the input area's frame service, which ends every pump.
      PlatformNoteControllerDevicesChanged();
      break;
    default:
      break;
  }
  return 1;
}

void PlatformPostQuit() {
  if (!VideoReady()) return;
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

}  // namespace ViZav
