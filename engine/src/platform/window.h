// The platform seams of the runtime: the video services and the desktop's facts (bits per pixel,
// display bounds and modes), the main window and its event queue, whose events leave the
// platform in the engine's own words (focus gained or lost, minimised, close asked, keys in
// engine key codes) (window_sdl.cpp), and the per-user single-instance lock
// (single_instance_posix.cpp). Declared here without any platform header, so the portable
// engine can use them. Main thread unless stated.
#pragma once

#include <cstdint>

namespace ViZav {

// --- window_sdl.cpp

// Starts and stops the platform's video and event services. 0 or -1.
int PlatformVideoStart();
void PlatformVideoStop();

// The desktop's bits per pixel (bytes per pixel x 8, as the display stores a pixel); 0 unknown.
int PlatformDesktopBitsPerPixel();
// The first display's rectangle in desktop coordinates. 0 or -1.
int PlatformDisplayBounds(int* left, int* top, int* width, int* height);
// 1 when the first display lists the mode (a refresh rate of 0 matches any), else 0.
int PlatformDisplayHasMode(int width, int height, int bitsPerPixel, int refreshRate);

// Creates the window hidden, with its client area at (x, y) and `width` x `height`; borderless
// and on top of others when `fullScreen`. Text is UTF-8. nullptr on failure.
void* PlatformCreateWindow(const char* titleUtf8, int x, int y, int width, int height,
                           int fullScreen);
void PlatformDestroyWindow(void* window);
void PlatformShowWindow(void* window);
void PlatformRaiseWindow(void* window);
void PlatformSetWindowTitle(void* window, const char* titleUtf8);
// 0xAARRGGBB pixels; nullptr restores the platform's default. 0 or -1.
int PlatformSetWindowIcon(void* window, const std::uint32_t* argbPixels, int width, int height);
// The frame around the client area (0 where the platform does not tell).
void PlatformGetWindowBorders(void* window, int* top, int* left, int* bottom, int* right);
// Client area in desktop coordinates.
void PlatformGetWindowClient(void* window, int* x, int* y, int* width, int* height);
void PlatformSetWindowClient(void* window, int x, int y, int width, int height);
// Windowed (framed, not on top) or full-screen (borderless, on top) appearance.
void PlatformSetWindowFullScreenStyle(void* window, int fullScreen);
void PlatformSetWindowTopmost(void* window, int topmost);
void PlatformSetScreenSaver(int enabled);
void PlatformSetTextInput(int enabled);
void PlatformShowCursor(int visible);
// The id the window's events carry.
std::uint32_t PlatformWindowId(void* window);

enum PlatformEventKind : int {
  kPlatformEventOther = 0,
  kPlatformEventQuit,
  kPlatformEventClose,
  kPlatformEventFocusGained,
  kPlatformEventFocusLost,
  kPlatformEventMinimised,
  kPlatformEventRestored,
  kPlatformEventMaximised,
  kPlatformEventMoved,
  kPlatformEventResized,
  kPlatformEventExposed,
  kPlatformEventKeyDown,
  kPlatformEventKeyUp,
  kPlatformEventMouseDown,
  kPlatformEventMouseUp,
  kPlatformEventMouseMotion,
  kPlatformEventWheel,
  kPlatformEventDisplayChanged,
  kPlatformEventTextInput,
};

struct PlatformEvent {
  int kind;
  std::uint32_t windowId;  // 0 for events of no window
  int a;                   // key: engine key code (0: none); mouse: button (1 left, 2 middle,
                           // 3 right); wheel: vertical delta; move/resize: x / width
  int b;                   // key: second engine key code (0: none); wheel: horizontal delta;
                           // move/resize: y / height
};
// Takes the next event from the queue. 1 when one was taken, 0 when the queue is empty.
int PlatformPollEvent(PlatformEvent* event);
// Puts a quit event into the queue.
void PlatformPostQuit();

// --- message_box_sdl.cpp (the public ShowMessageBox)

// The engine draws its box itself; when it cannot, SDL's simple box stands in, shown from a child
// process forked for it. A child of a process whose other threads held a lock (an allocator's,
// say) at the fork could wait for that lock for ever: the runtime's `quiet` holds the engine's
// own threads still right before that fork, and `resume` lets them go right after it, in the
// parent. Either may be nullptr. Any thread.
void SetMessageBoxForkHooks(void (*quiet)(), void (*resume)());

// --- single_instance_posix.cpp. Any thread.

// Takes the per-user lock named for `name` (UTF-16). A token of 0 or more; -1 when another
// process (or another taker in this one) holds it; -2 when the lock cannot be made.
int PlatformAcquireInstanceLock(const char16_t* name);
void PlatformReleaseInstanceLock(int token);

}  // namespace ViZav
