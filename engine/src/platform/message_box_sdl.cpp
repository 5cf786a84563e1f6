// The engine's message box: the UTF-16 caption and text, long lines broken (the box grows with
// its longest line and would not fit on the screen with a deep path in it), shown in the box the
// engine draws itself (message_box_window_sdl.cpp), over the main window when there is one.
// Blocks until the box is dismissed. Without a display (no X11 or Wayland display, or SDL's
// dummy or offscreen video driver) nothing is shown and the call fails at once instead of
// waiting for a box nobody sees. When the drawn box cannot be made (no face, no window), SDL's
// simple message box stands in; SDL shows that one from a forked child process, and the
// runtime's fork hooks (window.h) keep the engine's threads still across that fork. Depends on
// SDL2, POSIX (pthread_atfork), the character code conversion, the line breaker, the drawn box,
// the engine's main-thread record and the tracked allocator.
#include <SDL.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ViZav/CharCode.h"
#include "ViZav/Memory.h"
#include "ViZav/Window.h"
#include "core/main_thread.h"
#include "platform/message_box_window.h"
#include "platform/window.h"
#include "text/line_wrap.h"

namespace ViZav {
namespace {

constexpr int kErrorIconFlag = 16;
// The widest line a box shows, in columns (a wide East Asian character takes two): well inside
// a 1024-pixel screen in the fonts message boxes use.
constexpr int kMessageBoxColumns = 80;

std::atomic<void (*)()> gForkQuiet{nullptr};
std::atomic<void (*)()> gForkResume{nullptr};
// Set while this unit's call into SDL may fork: other forks of the process are left alone.
std::atomic<int> gBoxForking{0};

void BeforeFork() {
  void (*quiet)() = gForkQuiet.load();
  if (gBoxForking.load() != 0 && quiet != nullptr) quiet();
}

void AfterForkInParent() {
  void (*resume)() = gForkResume.load();
  if (gBoxForking.load() != 0 && resume != nullptr) resume();
}

bool IsHeadlessDriver(const char* name) {
  return name != nullptr && (SDL_strcasecmp(name, "dummy") == 0 ||
                             SDL_strcasecmp(name, "offscreen") == 0);
}

bool DisplayAvailable() {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return !IsHeadlessDriver(SDL_GetCurrentVideoDriver());
  if (IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER"))) return false;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && x11[0] != 0) || (wayland != nullptr && wayland[0] != 0);
}

// Copy of `text` from the tracked allocator with its long lines broken (an empty string for
// null); nullptr when no memory is left.
char16_t* Wrapped(const char16_t* text) {
  if (text == nullptr) text = u"";
  const std::size_t units = WrapLongLines(text, kMessageBoxColumns, nullptr, 0);
  char16_t* wrapped = static_cast<char16_t*>(VZ_ALLOC(units * sizeof(char16_t)));
  if (wrapped == nullptr) return nullptr;
  WrapLongLines(text, kMessageBoxColumns, wrapped, units);
  return wrapped;
}

// UTF-8 copy of `text` from the tracked allocator (an empty string for null); nullptr when no
// memory is left.
char* ToUtf8(const char16_t* text) {
  if (text == nullptr) text = u"";
  const int bytes = ConvertStringCharCode(text, kCodePageUtf16LE, nullptr, 0, kCodePageUtf8);
  if (bytes <= 0) return nullptr;
  char* out = static_cast<char*>(VZ_ALLOC(static_cast<std::size_t>(bytes)));
  if (out == nullptr) return nullptr;
  ConvertStringCharCode(text, kCodePageUtf16LE, out, static_cast<std::size_t>(bytes),
                        kCodePageUtf8);
  return out;
}

// Shows SDL's simple box with UTF-8 texts, owned by `owner` (a window or nullptr). 0 or -1.
int ShowSdlMessageBox(const char* captionUtf8, const char* textUtf8, int errorIcon,
                      void* owner) {
  const Uint32 flags = errorIcon != 0 ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  static std::once_flag registered;
  std::call_once(registered, [] { pthread_atfork(&BeforeFork, &AfterForkInParent, nullptr); });
  gBoxForking.fetch_add(1);
  const int shown = SDL_ShowSimpleMessageBox(flags, captionUtf8 != nullptr ? captionUtf8 : "",
                                             textUtf8 != nullptr ? textUtf8 : "",
                                             static_cast<SDL_Window*>(owner));
  gBoxForking.fetch_sub(1);
  return shown == 0 ? 0 : -1;
}

}  // namespace

void SetMessageBoxForkHooks(void (*quiet)(), void (*resume)()) {
  gForkQuiet.store(quiet);
  gForkResume.store(resume);
}

int ShowMessageBox(const char16_t* caption, const char16_t* text, int flags) {
  if (!DisplayAvailable()) return -1;
  const int errorIcon = (flags & kErrorIconFlag) != 0 ? 1 : 0;
  char* captionUtf8 = ToUtf8(caption);
  char16_t* wrapped = Wrapped(text);
  int result = -1;
  if (captionUtf8 != nullptr && wrapped != nullptr) {
    // The drawn box reads SDL's event queue, which the engine's main thread owns while it has a
    // window: from any other thread the simple box (a process of its own) is shown instead.
    void* owner = GetMainWindowHandle();
    if (owner == nullptr || IsEngineMainThread()) {
      result = ShowDrawnMessageBox(captionUtf8, wrapped, errorIcon, owner);
    }
    if (result != 0) {
      char* textUtf8 = ToUtf8(wrapped);
      if (textUtf8 != nullptr) {
        result = ShowSdlMessageBox(captionUtf8, textUtf8, errorIcon, owner);
        VZ_FREE(textUtf8);
      }
    }
  }
  if (captionUtf8 != nullptr) VZ_FREE(captionUtf8);
  if (wrapped != nullptr) VZ_FREE(wrapped);
  return result;
}

}  // namespace ViZav
