// The software backend's presentation seam: the window's drawable size, showing the backend's
// screen image in the window, and reading back what the window shows. Declared without any
// platform header; implemented with SDL2 in software_present_sdl.cpp. Main thread.
#pragma once

#include <cstdint>

namespace ViZav {

struct BaseImage;      // ViZav/Image.h
struct PresentLayout;  // graphics/render_backend.h

// The window's drawable size; 0 and 0 without a window.
void PlatformSoftwareWindowSize(void* window, int* width, int* height);
// Copies `screen` (32-bit X8R8G8B8 or 16-bit R5G6B5) into the window at `layout->dest`,
// stretched to its size, paints the rest black and shows it. 0 or -1.
int PlatformPresentSoftwareScreen(void* window, const BaseImage* screen,
                                  const PresentLayout* layout);
// The window's pixels as 0x00RRGGBB, top row first. 0 or -1.
int PlatformReadSoftwareWindow(void* window, int x, int y, int width, int height,
                               std::uint32_t* out);

}  // namespace ViZav
