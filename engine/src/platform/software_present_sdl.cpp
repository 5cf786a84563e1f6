// Presentation of the software backend's screen image through SDL: the image is wrapped as an
// SDL surface without copying, blitted (stretched when the window scale asks for it) into the
// window's surface, the parts of the window outside it are painted black, and the window is
// updated. Implements platform/software_present.h. Main thread. Depends on SDL2 and the render
// backend seam (for the present layout).
#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "graphics/render_backend.h"
#include "platform/software_present.h"

namespace ViZav {

void PlatformSoftwareWindowSize(void* window, int* width, int* height) {
  int w = 0, h = 0;
  if (window != nullptr) SDL_GetWindowSize(static_cast<SDL_Window*>(window), &w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

int PlatformPresentSoftwareScreen(void* window, const BaseImage* screen,
                                  const PresentLayout* layout) {
  if (window == nullptr || screen == nullptr || screen->pixels == nullptr || layout == nullptr) {
    return -1;
  }
  SDL_Window* sdlWindow = static_cast<SDL_Window*>(window);
  SDL_Surface* target = SDL_GetWindowSurface(sdlWindow);
  if (target == nullptr) return -1;
  const ColorData& c = screen->colorData;
  SDL_Surface* source = SDL_CreateRGBSurfaceFrom(
      screen->pixels, screen->width, screen->height, c.bytesPerPixel * 8, screen->pitch,
      c.redMask, c.greenMask, c.blueMask, 0);
  if (source == nullptr) return -1;

  const ImageRect& d = layout->dest;
  const Uint32 black = SDL_MapRGB(target->format, 0, 0, 0);
  // The borders around the picture.
  const SDL_Rect borders[4] = {
      {0, 0, target->w, d.top},
      {0, d.bottom, target->w, target->h - d.bottom},
      {0, d.top, d.left, d.bottom - d.top},
      {d.right, d.top, target->w - d.right, d.bottom - d.top},
  };
  for (const SDL_Rect& border : borders) {
    if (border.w > 0 && border.h > 0) SDL_FillRect(target, &border, black);
  }
  SDL_Rect dest{d.left, d.top, d.right - d.left, d.bottom - d.top};
  int result = 0;
  if (dest.w == screen->width && dest.h == screen->height) {
    result = SDL_BlitSurface(source, nullptr, target, &dest);
  } else {
    result = SDL_BlitScaled(source, nullptr, target, &dest);
  }
  SDL_FreeSurface(source);
  if (result != 0) return -1;
  return SDL_UpdateWindowSurface(sdlWindow) == 0 ? 0 : -1;
}

int PlatformReadSoftwareWindow(void* window, int x, int y, int width, int height,
                               std::uint32_t* out) {
  if (window == nullptr || out == nullptr) return -1;
  SDL_Surface* surface = SDL_GetWindowSurface(static_cast<SDL_Window*>(window));
  if (surface == nullptr || x < 0 || y < 0 || width < 0 || height < 0 ||
      width > surface->w - x || height > surface->h - y) {
    return -1;
  }
  if (SDL_LockSurface(surface) != 0) return -1;
  for (int row = 0; row < height; ++row) {
    const auto* line = static_cast<const Uint8*>(surface->pixels) +
                       static_cast<std::ptrdiff_t>(y + row) * surface->pitch;
    for (int col = 0; col < width; ++col) {
      Uint32 pixel = 0;
      const Uint8* p = line + (x + col) * surface->format->BytesPerPixel;
      switch (surface->format->BytesPerPixel) {
        case 2: pixel = *reinterpret_cast<const Uint16*>(p); break;
        case 4: pixel = *reinterpret_cast<const Uint32*>(p); break;
        default: pixel = static_cast<Uint32>(p[0] | p[1] << 8 | p[2] << 16); break;
      }
      Uint8 r, g, b;
      SDL_GetRGB(pixel, surface->format, &r, &g, &b);
      out[static_cast<std::ptrdiff_t>(row) * width + col] =
          static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
    }
  }
  SDL_UnlockSurface(surface);
  return 0;
}

}  // namespace ViZav
