// The engine's message box: the UTF-16 caption and text converted to UTF-8 and shown through
// SDL's simple message box, owned by the main window when there is one. Blocks until the box is
// dismissed. Without a display (no X11 or Wayland display, or SDL's dummy or offscreen video
// driver) nothing is shown and the call fails at once instead of waiting for a box nobody sees.
// Long lines (a deep path) are broken, since the box grows with its longest line and would not
// fit on the screen. SDL shows the box from a forked child process; the runtime's fork hooks
// (window.h) keep the engine's threads still across that fork. Depends on SDL2, POSIX
// (pthread_atfork), the character code conversion, the line breaker and the tracked allocator.
#include <SDL.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ViZav/CharCode.h"
#include "ViZav/Memory.h"
#include "ViZav/Window.h"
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

// UTF-8 copy of `text` from the tracked allocator (an empty string for null); nullptr when no
// memory is left. With `wrap`, long lines are broken first.
char* ToUtf8(const char16_t* text, bool wrap) {
  if (text == nullptr) text = u"";
  if (wrap) {
    const std::size_t units = WrapLongLines(text, kMessageBoxColumns, nullptr, 0);
    char16_t* wrapped = static_cast<char16_t*>(VZ_ALLOC(units * sizeof(char16_t)));
    if (wrapped == nullptr) return nullptr;
    WrapLongLines(text, kMessageBoxColumns, wrapped, units);
    char* out = ToUtf8(wrapped, false);
    VZ_FREE(wrapped);
    return out;
  }
  const int bytes = ConvertStringCharCode(text, kCodePageUtf16LE, nullptr, 0, kCodePageUtf8);
  if (bytes <= 0) return nullptr;
  char* out = static_cast<char*>(VZ_ALLOC(static_cast<std::size_t>(bytes)));
  if (out == nullptr) return nullptr;
  ConvertStringCharCode(text, kCodePageUtf16LE, out, static_cast<std::size_t>(bytes),
                        kCodePageUtf8);
  return out;
}

// Shows the box with UTF-8 texts, owned by `owner` (a window or nullptr). 0 or -1.
int ShowSdlMessageBox(const char* captionUtf8, const char* textUtf8, int errorIcon,
                      void* owner) {
  if (!DisplayAvailable()) return -1;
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
  char* captionUtf8 = ToUtf8(caption, false);
  char* textUtf8 = ToUtf8(text, true);
  int result = -1;
  if (captionUtf8 != nullptr && textUtf8 != nullptr) {
    result = ShowSdlMessageBox(captionUtf8, textUtf8, (flags & kErrorIconFlag) != 0 ? 1 : 0,
                               GetMainWindowHandle());
  }
  if (captionUtf8 != nullptr) VZ_FREE(captionUtf8);
  if (textUtf8 != nullptr) VZ_FREE(textUtf8);
  return result;
}

}  // namespace ViZav
