// The engine's message box: the UTF-16 caption and text converted to UTF-8 and shown through
// SDL's simple message box, owned by the main window when there is one. Blocks until the box is
// dismissed. Without a display (no X11 or Wayland display, or SDL's dummy or offscreen video
// driver) nothing is shown and the call fails at once instead of waiting for a box nobody sees.
// Depends on SDL2, the character code conversion and the tracked allocator.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "ViZav/CharCode.h"
#include "ViZav/Memory.h"
#include "ViZav/Window.h"
#include "platform/platform.h"

namespace ViZav {
namespace {

constexpr int kErrorIconFlag = 16;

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

}  // namespace

int PlatformShowMessageBox(const char* captionUtf8, const char* textUtf8, int errorIcon,
                           void* owner) {
  if (!DisplayAvailable()) return -1;
  const Uint32 flags = errorIcon != 0 ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  return SDL_ShowSimpleMessageBox(flags, captionUtf8 != nullptr ? captionUtf8 : "",
                                  textUtf8 != nullptr ? textUtf8 : "",
                                  static_cast<SDL_Window*>(owner)) == 0
             ? 0
             : -1;
}

int ShowMessageBox(const char16_t* caption, const char16_t* text, int flags) {
  char* captionUtf8 = ToUtf8(caption);
  char* textUtf8 = ToUtf8(text);
  int result = -1;
  if (captionUtf8 != nullptr && textUtf8 != nullptr) {
    result = PlatformShowMessageBox(captionUtf8, textUtf8, (flags & kErrorIconFlag) != 0 ? 1 : 0,
                                    GetMainWindowHandle());
  }
  if (captionUtf8 != nullptr) VZ_FREE(captionUtf8);
  if (textUtf8 != nullptr) VZ_FREE(textUtf8);
  return result;
}

}  // namespace ViZav
