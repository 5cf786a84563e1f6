// Engine-internal side of the lifecycle and the main window: the settings record, the engine
// state that the lifecycle and the window share, the engine call lock, the hooks through which
// the later layers (files, sound, graphics) join start-up, shutdown and the frame services, and
// the window operations the lifecycle calls. Depends on the engine lock only.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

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

inline constexpr int kActivationQueueSize = 512;

struct ActivationEvent {
  int wParam;              // 1..65535 active, 0 inactive; bit 16 and up set when minimised
  int lParam;
  int fromApplication;     // came from an application-activation message
  int fromModalLoop;       // came from entering or leaving a modal loop
};

struct IntRect {
  int left, top, right, bottom;
};

// The engine-wide state of the lifecycle and the window (EngineState). Written on the main
// thread; the flags that other threads read are atomics.
struct EngineState {
  std::atomic<int> initialised;
  std::atomic<int> initialising;
  std::atomic<int> quitRequested;
  std::atomic<int> endRequested;
  std::atomic<int> ending;          // 0, 1 while EngineEnd runs, 4 once the user closed the window
  std::atomic<int> closePosted;
  std::atomic<int> windowDestroyed;
  std::atomic<int> active;
  std::atomic<int> minimised;
  std::atomic<std::thread::id> mainThread;
  int processorCount;

  // Window part.
  std::atomic<void*> window;        // the platform window, nullptr before start-up
  char16_t className[256];
  int modeChanging;
  int visibleStyle;
  std::atomic<int> inPump;
  int creating;
  int inModalLoop;
  int painting;
  int inactiveSince;
  IntRect clientRect;
  IntRect windowRect;
  IntRect restoredRect;
  int captionHeight;
  int maximised;
  int cursorVisible;
  int pendingRepaint;
  int repaintTime;
  int mouseButtonLog;
  int wheelTotal;
  int horizontalWheelTotal;
  int dispatchedInCall;
  ActivationEvent activationQueue[kActivationQueueSize];
  int activationRead;
  int activationWrite;
  int activationCount;
  int textInputRunning;  // the text-input service runs: a nested pump returns 0 at once
  int pumpPasses;        // passes of the message loop in the current call
};
EngineState& GetEngineState();

// --- The engine call lock (lifecycle_call_lock.cpp). FIFO between threads, recursive for the
// owner. Any thread.
void LockEngineCall(const char* unit, int line);
void UnlockEngineCall();
// The owner's recursion count (0 when the calling thread does not hold it).
int EngineCallLockDepth();
// Threads queued for the lock (diagnosis and tests).
int EngineCallLockWaiting();

// --- Hooks of the later layers. A null entry is skipped (its step is still logged). Starts
// return 0 or -1; the others' results are ignored unless stated. Fill them before EngineInit,
// from InstallEngineLayerHooks (lifecycle_layers.cpp).
struct EngineHooks {
  // Start-up and shutdown, in start-up order.
  int (*startFiles)();          // archive lock and the file-access table
  int (*stopFiles)();
  int (*startFileHandles)();    // the File handle type
  int (*stopFileHandles)();
  int (*startSoundDecoders)();
  int (*stopSoundDecoders)();
  int (*startSound)();          // the sound layer with its handle types
  int (*stopSound)();           // deletes every sound handle
  int (*stopMidiMusic)();       // the one-piece music playback's MIDI
  int (*startBaseImage)();
  int (*stopBaseImage)();
  int (*startGraphics)();       // handle types and backend; -1 fails start-up
  int (*stopGraphics)();
  int (*startFonts)();          // the Font handle type, right after graphics start
  int (*stopFonts)();           // deletes every font, right before graphics stop
  int (*startScreenLog)();      // the on-screen log area
  int (*stopScreenLog)();
  int (*selectDrawTarget)(int target);
  int (*getDrawTarget)();
  // Frame services.
  int (*soundStreaming)();      // run by the frame services on a one-processor machine
  int (*soundUpkeep)();
  int (*graphicsUpkeep)();
  int (*midiUpdate)();
  // Window and screen.
  int (*presentationAdjust)();  // full-screen presentation adjustments after the message loop
  int (*presentLastFrame)();    // shows the last presented frame again
  int (*isPresenting)();        // 1 while a frame is being presented
  int (*checkDevice)();
  int (*rebuildScreen)();       // result of rebuilding the screen for the current mode
  int (*releaseScreen)();
  // 0 in effect, -2 ended at 640 x 480, -1 otherwise.
  int (*changeScreenMode)(int width, int height, int colorDepth, int refreshRate);
  int (*pauseSoundAndMovies)();
  int (*resumeSoundAndMovies)();
};
EngineHooks& GetEngineHooks();
// Lets every built layer fill its hooks; called once, by the first EngineInit.
void InstallEngineLayerHooks();
// Runs a hook when it is set; 0 when it is not.
int CallHookIfSet(int (*hook)());

// --- Lifecycle internals.
// sin(2 pi i / 65536) for i = 0..65535, built by start-up; nullptr before the first start-up.
const float* GetSineTable();
// Steps 2 to 15 of EngineEnd (does nothing while not initialised).
void RunShutdownBody();
// The per-frame services, run at the end of every PumpWindowMessages.
void FrameServices();
// The services the message loop runs between its passes while the window is inactive.
void InactiveServices();
// 1 on the thread that ran EngineInit.
int IsEngineMainThread();

// --- Window internals (lifecycle_window.cpp, lifecycle_pump.cpp). Main thread.
// Resets the window state (not the settings) and records the calling thread as main thread.
void ResetWindowState();
// Start-up step 12 after the timer test: double-start check, window creation, loader start.
// 0 or -1.
int StartWindow();
// Shutdown step 10.
void StopWindow();
// Destroys what shutdown step 13 finds still open.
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
// Handles one activation change now.
void HandleActivation(int wParam, int lParam, int fromApplication, int fromModalLoop);
// Queues an activation change while pumping, else handles it now.
void QueueOrHandleActivation(int wParam, int lParam, int fromApplication, int fromModalLoop);
// Sets the title and icon of the existing window.
void ApplyWindowTitle();
void ApplyWindowIcon();

}  // namespace ViZav
