// The runtime: the one layer that knows every area of the engine and composes them. It keeps the
// settings the game makes before start-up, the state of the lifecycle and the main window, the
// table of areas that start-up walks forward and shutdown walks back, the message pump and the
// per-frame services. Areas never include this header: the runtime hands each one the settings
// it needs in its own config record and takes back what it reports.
// Implemented in lifecycle.cpp, engine_areas.cpp, main_window.cpp, message_pump.cpp and
// frame_services.cpp. Main thread unless stated.
#pragma once

#include <atomic>

namespace ViZav {

// What the game may set before start-up (EngineSettings). Main thread. The async load flag is
// kept by the loader (SetAsyncLoadFlag), which any thread may read.
struct EngineSettings {
  int screenWidth;       // 0 read as 640
  int screenHeight;      // 0 read as 480
  int colorDepth;        // 0 read as 16
  int refreshRate;       // 0 = the display's default
  int windowed;          // 1 windowed, 0 full screen
  char16_t windowTitle[256];  // at most 255 units and a terminator
  int titleSet;
  int iconId;
  int logOutputOff;
  int hardwareOff;
  int direct3D11Off;
  int direct3D9ExOff;
  int noVSyncWait;
  int useXAudio2;
  int midiMode;
  double windowScaleX;  // 0 read as 1.0
  double windowScaleY;
};
EngineSettings& GetEngineSettings();
// The configured size with 0 read as 640 x 480, and the depth with 0 read as 16.
int GetScreenWidthSetting();
int GetScreenHeightSetting();
int GetColorDepthSetting();

// Mouse button bits of the button log.
inline constexpr int kMouseLeft = 1;
inline constexpr int kMouseRight = 2;
inline constexpr int kMouseMiddle = 4;

// Focus changes that arrive while the pump is dispatching wait in a queue of this size and are
// handled once the pass is over.
inline constexpr int kFocusQueueSize = 512;

struct IntRect {
  int left, top, right, bottom;
};

// The state of the lifecycle and the window (EngineState). Written on the main thread; the flags
// that other threads read are atomics.
struct EngineState {
  std::atomic<int> initialised;
  std::atomic<int> initialising;
  std::atomic<int> quitRequested;
  std::atomic<int> endRequested;
  std::atomic<int> ending;          // 0, 1 while EngineEnd runs, 4 once the user closed the window
  std::atomic<int> initFailure;     // why the last EngineInit failed (kEngineInitFailure...)
  std::atomic<int> closePosted;
  std::atomic<int> windowDestroyed;
  std::atomic<int> active;          // the window has the focus
  std::atomic<int> minimised;
  int processorCount;               // what the areas are told at start-up

  // Window part.
  std::atomic<void*> window;        // the platform window, nullptr before start-up
  int modeChanging;                 // a window-mode change is re-laying the window out
  std::atomic<int> inPump;
  int creating;                     // the window is being made: focus changes only set `active`
  IntRect clientRect;
  IntRect windowRect;
  int maximised;
  int cursorVisible;
  int repainting;                   // an exposed window is being shown again
  int pendingRepaint;
  int repaintTime;
  int mouseButtonLog;
  int wheelTotal;
  int horizontalWheelTotal;
  int dispatchedInCall;             // events dispatched in the current PumpWindowMessages call
  int focusQueue[kFocusQueueSize];  // 1 gained, 0 lost
  int focusRead;
  int focusWrite;
  int focusCount;
  int textInputRunning;  // the text-input service runs: a nested pump returns 0 at once
};
EngineState& GetEngineState();

// --- The areas (engine_areas.cpp), in start-up order.
enum EngineArea : int {
  kAreaWindow = 0,  // the main window, the loader threads and the File handle type
  kAreaInput,       // keyboard and game controllers
  kAreaSound,       // sound decoders, the output, the sound handle types and thread
  kAreaGraphics,    // the drawing device, the Graph and Font handle types
  kAreaCount,
};
// Starts one area with the config the runtime makes from the settings and state, and records
// what it reports back. 0 or -1. EngineInit walks every area; SetMidiMode restarts the sound,
// and tests start single areas this way.
int StartEngineArea(int area);
// Stops an area that StartEngineArea started (nothing otherwise).
void StopEngineArea(int area);
int IsEngineAreaStarted(int area);
// The window's scale of the screen that graphics present at: the window scale when windowed (the
// vertical one follows the horizontal one when unset), 1 in full screen.
void WindowPresentScale(double* x, double* y);
// Starts every area in order; -1 at the first that fails and is not optional (sound is: a
// program without sound still runs). The later areas are not started then.
int StartEngineAreas();
// Stops every started area: first those the player sees and touches (the screen, then the
// keyboard), then the services under them, each group newest first.
void StopEngineAreas();

// --- Lifecycle internals (lifecycle.cpp).
// sin(2 pi i / 65536) for i = 0..65535, built by start-up; nullptr before the first start-up.
const float* GetSineTable();
// The shutdown of EngineEnd without its checks (does nothing while not initialised).
void RunShutdownBody();
// The log lines that keep the place of a subsystem this engine does not carry.
void LogSkippedStart(const char16_t* name);
void LogSkippedStop(const char16_t* name);

// --- Frame services (frame_services.cpp).
// The per-frame services, run at the end of every PumpWindowMessages.
void FrameServices();
// The services the message loop runs between its passes while the window is inactive.
void InactiveServices();

// --- Window internals (main_window.cpp, message_pump.cpp). Main thread.
// Resets the window state (not the settings) and records the calling thread as main thread.
void ResetWindowState();
// Double-start check, window creation and the loader threads. 0 or -1.
int StartWindow();
void StopWindow();
// Destroys what is left of the window after the areas stopped.
void DestroyLeftoverWindow();
// The body of PumpWindowMessages without the engine call lock.
int PumpWindowMessagesBody();
// Re-lays the window out for the current mode and scale.
void RelayoutWindow();
// Gives the window the client size of the screen size times the scale, at its current corner.
void RefitWindow();
// Title, icon and layout changes that setters on other threads left for the main thread.
void ApplyPendingWindowWork();
// The close request: logs, destroys the window (which sets quit requested) and marks ending 4
// when nothing else was ending.
void CloseMainWindow();
// Records the window and client rectangles from the platform.
void RecordWindowRect();
// Handles one focus change now: 1 the window gained the focus, 0 it lost it (or was minimised).
void HandleFocusChange(int gained);
// Queues a focus change while pumping, else handles it now.
void QueueOrHandleFocusChange(int gained);
// Sets the title and icon of the existing window.
void ApplyWindowTitle();
void ApplyWindowIcon();

}  // namespace ViZav
