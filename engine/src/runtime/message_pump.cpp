// The message pump: PumpWindowMessages with its passes (at most five events dispatched per call,
// the inactive loop that sleeps while background services run), the handling of each window
// event, the focus changes deferred in a queue while pumping, and the inactive wait of the
// engine's drawing, sound and key reading. Main thread: SDL's events belong to the thread that
// made the window, so a pump on any other thread takes no event. The platform hands events over
// in the engine's own words (focus gained or lost, minimised, close asked, keys in engine codes).
// Depends on the platform window seam, the runtime's records, graphics presentation, sound
// pause and resume, the loader, input, the log and the clocks.
#include "ViZav/Engine.h"
#include "ViZav/Log.h"
#include "ViZav/Time.h"
#include "ViZav/Window.h"
#include "core/call_lock.h"
#include "core/main_thread.h"
#include "graphics/graphics_internal.h"
#include "input/keyboard.h"
#include "loader/loader.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "runtime/runtime.h"
#include "sound/sound_internal.h"

namespace ViZav {
namespace {

inline constexpr int kEventsPerCall = 5;
inline constexpr int kRepaintDelayMs = 64;
inline constexpr int kInactiveSleepMs = 24;
inline constexpr int kEndingPasses = 10;
inline constexpr int kWheelDelta = 120;

int ElapsedMs(int since) {
  return static_cast<int>((static_cast<unsigned>(GetTickMs()) - static_cast<unsigned>(since)) &
                          0x7FFFFFFFu);
}

// The window's destroy notice.
void DestroyMainWindow() {
  EngineState& s = GetEngineState();
  LogAdd(u"ウインドウが破棄されようとしています\n");
  if (void* window = s.window.exchange(nullptr)) PlatformDestroyWindow(window);
  s.windowDestroyed = 1;
  PlatformPostQuit();
  s.quitRequested = 1;
  s.endRequested = 1;
  LogAdd(u"ソフトを終了する準備が整いました\n");
}

bool IsOurWindow(const PlatformEvent& event) {
  void* window = GetEngineState().window.load();
  return window != nullptr && (event.windowId == 0 || event.windowId == PlatformWindowId(window));
}

// The platform does not say which part was exposed: the whole client area is shown again.
void HandlePaint() {
  EngineState& s = GetEngineState();
  if (!GetEngineSettings().windowed) return;
  if (s.initialised && GetCurrentDrawTarget() == kDrawTargetBackBuffer) {
    // The repaint shows the frame even while the window is inactive.
    s.repainting = 1;
    PresentLastFrame();
    s.repainting = 0;
    s.pendingRepaint = 0;
  }
}

void HandleSizeNotice(int kind) {
  EngineState& s = GetEngineState();
  RecordWindowRect();
  if (kind == kPlatformEventMinimised) {
    s.minimised = 1;
    return;
  }
  s.minimised = 0;
  if (kind == kPlatformEventMaximised) {
    s.maximised = 1;
  } else if (kind == kPlatformEventRestored) {
    s.maximised = 0;
  }
  RefitWindow();
}

void HandleDisplayChange() {
  EngineState& s = GetEngineState();
  if (!GetEngineSettings().windowed || s.modeChanging) return;
  int width = 0, height = 0;
  PlatformDisplayBounds(nullptr, nullptr, &width, &height);
  const int depth = PlatformDesktopBitsPerPixel();
  if (depth == 24 || depth == 8 || width < GetScreenWidthSetting() ||
      height < GetScreenHeightSetting()) {
    LogAdd(u"復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\n");
    LogAdd(u"またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
    if (!s.closePosted) {
      s.closePosted = 1;
      CloseMainWindow();
    }
    return;
  }
  // Presentation follows the window's size every frame: nothing to rebuild.
}

// The window procedure: one event, handled as its window message would be.
void DispatchEvent(const PlatformEvent& event) {
  EngineState& s = GetEngineState();
  switch (event.kind) {
    case kPlatformEventClose:
      if (IsOurWindow(event)) CloseMainWindow();
      break;
    case kPlatformEventFocusGained:
      if (IsOurWindow(event)) QueueOrHandleFocusChange(1);
      break;
    case kPlatformEventFocusLost:
      if (IsOurWindow(event)) {
        ReleaseAllKeys();
        QueueOrHandleFocusChange(0);
      }
      break;
    case kPlatformEventMinimised:
      if (IsOurWindow(event)) {
        // A minimised window is inactive.
        QueueOrHandleFocusChange(0);
        HandleSizeNotice(kPlatformEventMinimised);
      }
      break;
    case kPlatformEventRestored:
    case kPlatformEventMaximised:
    case kPlatformEventResized:
      if (IsOurWindow(event)) HandleSizeNotice(event.kind);
      break;
    case kPlatformEventMoved:
      if (IsOurWindow(event)) {
        RecordWindowRect();
        if (GetEngineSettings().windowed && !s.modeChanging) {
          const int w = s.clientRect.right - s.clientRect.left;
          const int h = s.clientRect.bottom - s.clientRect.top;
          s.clientRect = IntRect{event.a, event.b, event.a + w, event.b + h};
        }
      }
      break;
    case kPlatformEventExposed:
      if (IsOurWindow(event)) HandlePaint();
      break;
    case kPlatformEventKeyDown:
    case kPlatformEventKeyUp:
      NoteKeyEvent(event.a, event.b, event.kind == kPlatformEventKeyDown ? 1 : 0);
      break;
    case kPlatformEventMouseDown:
      // SDL numbers the buttons 1 left, 2 middle, 3 right.
      if (event.a == 1) s.mouseButtonLog |= kMouseLeft;
      if (event.a == 3) s.mouseButtonLog |= kMouseRight;
      if (event.a == 2) s.mouseButtonLog |= kMouseMiddle;
      if (!s.cursorVisible) PlatformShowCursor(0);
      break;
    case kPlatformEventWheel: {
      const int vertical = event.a * kWheelDelta;
      const int horizontal = event.b * kWheelDelta;
      // A turn against the direction of the total starts a new total.
      s.wheelTotal = (s.wheelTotal > 0 && vertical < 0) || (s.wheelTotal < 0 && vertical > 0)
                         ? vertical
                         : s.wheelTotal + vertical;
      s.horizontalWheelTotal =
          (s.horizontalWheelTotal > 0 && horizontal < 0) ||
                  (s.horizontalWheelTotal < 0 && horizontal > 0)
              ? horizontal
              : s.horizontalWheelTotal + horizontal;
      break;
    }
    case kPlatformEventDisplayChanged:
      HandleDisplayChange();
      break;
    default:
      break;
  }
}

bool ProgramMayRun() {
  EngineState& s = GetEngineState();
  return s.closePosted || s.focusCount > 0 || (s.active && !s.minimised);
}

void ReplayFocusQueue() {
  EngineState& s = GetEngineState();
  while (s.focusCount > 0) {
    const int gained = s.focusQueue[s.focusRead];
    s.focusRead = (s.focusRead + 1) % kFocusQueueSize;
    s.focusCount -= 1;
    HandleFocusChange(gained);
  }
}

}  // namespace

void RecordWindowRect() {
  EngineState& s = GetEngineState();
  void* window = s.window.load();
  if (window == nullptr) return;
  int x = 0, y = 0, w = 0, h = 0;
  PlatformGetWindowClient(window, &x, &y, &w, &h);
  int bt = 0, bl = 0, bb = 0, br = 0;
  PlatformGetWindowBorders(window, &bt, &bl, &bb, &br);
  s.windowRect = IntRect{x - bl, y - bt, x + w + br, y + h + bb};
  if (!s.modeChanging) s.clientRect = IntRect{x, y, x + w, y + h};
}

void CloseMainWindow() {
  EngineState& s = GetEngineState();
  LogAdd(u"ウインドウを閉じようとしています\n");
  DestroyMainWindow();
  int expected = 0;
  s.ending.compare_exchange_strong(expected, 4);
}

void HandleFocusChange(int gained) {
  EngineState& s = GetEngineState();
  gained = gained ? 1 : 0;
  if (s.creating) {
    s.active = gained;
    return;
  }
  if (gained == s.active) return;
  s.active = gained;
  const bool windowed = GetEngineSettings().windowed != 0;
  if (gained) {
    if (windowed) {
      CheckGraphicsDevice();
    } else if (s.initialised) {
      // No load may be half way through the screen when it comes back.
      WaitAllAsyncLoads();
    }
    ResumeAllSounds();
  } else {
    SuspendAllSounds();
  }
}

void QueueOrHandleFocusChange(int gained) {
  EngineState& s = GetEngineState();
  if (s.inPump && !s.creating && s.focusCount < kFocusQueueSize) {
    s.focusQueue[s.focusWrite] = gained ? 1 : 0;
    s.focusWrite = (s.focusWrite + 1) % kFocusQueueSize;
    s.focusCount += 1;
    return;
  }
  HandleFocusChange(gained);
}

int PumpWindowMessages() {
  LockEngineCall(__FILE__, __LINE__);
  int result = PumpWindowMessagesBody();
  UnlockEngineCall();
  return result;
}

int PumpWindowMessagesBody() {
  EngineState& s = GetEngineState();
  // The text-input service runs: nothing nests inside it.
  if (s.textInputRunning) return 0;
  // Another thread takes no event (they belong to the main thread) and never waits here.
  if (!IsEngineMainThread()) return s.quitRequested ? -1 : 0;
  const int outerInPump = s.inPump;
  s.inPump = 1;
  if (s.window.load() == nullptr) {
    s.inPump = outerInPump;
    return s.quitRequested ? -1 : 0;
  }
  ApplyPendingWindowWork();

  // The message loop: passes until an empty pass or five events, or, while the program may not
  // run (inactive, minimised), until it may again, with the background services between passes.
  bool done = false;
  int passes = 0;
  s.dispatchedInCall = 0;
  for (;;) {
    const bool mayRun = ProgramMayRun();
    if (mayRun && (done || s.quitRequested)) break;
    if (!mayRun) {
      PlatformSleepMs(1);
      if (s.pendingRepaint && ElapsedMs(s.repaintTime) > kRepaintDelayMs) {
        PresentLastFrame();
        s.pendingRepaint = 0;
      }
    }
    // Drain.
    int dispatchedInPass = 0;
    bool queueEmpty = false;
    bool leaveAll = false;
    done = false;
    for (;;) {
      PlatformEvent event;
      if (!PlatformPollEvent(&event)) {
        queueEmpty = true;
        break;
      }
      if (s.quitRequested) {
        leaveAll = true;
        break;
      }
      if (event.kind == kPlatformEventQuit) {
        s.quitRequested = 1;
        s.endRequested = 1;
      }
      DispatchEvent(event);
      dispatchedInPass += 1;
      s.dispatchedInCall += 1;
      if (s.dispatchedInCall == kEventsPerCall) {
        s.dispatchedInCall = 0;
        done = true;
        break;
      }
    }
    if (leaveAll) break;
    if (queueEmpty) done = dispatchedInPass == 0;
    if (!ProgramMayRun()) {
      InactiveServices();
      PlatformSleepMs(kInactiveSleepMs);
    }
    passes += 1;
    if (s.quitRequested || (s.ending != 0 && passes == kEndingPasses)) break;
  }

  // Focus changes that came in while dispatching, then the frame services.
  if (!s.closePosted) ReplayFocusQueue();
  FrameServices();
  s.inPump = outerInPump;
  return s.quitRequested ? -1 : 0;
}

int NeedsInactiveWait() {
  EngineState& s = GetEngineState();
  // Showing a frame, or repainting an exposed window, never waits.
  if (IsGraphicsPresenting() != 0 || s.repainting) return 0;
  if (s.window.load() == nullptr) return 0;
  if (s.active && !s.minimised) return 0;
  return 1;
}

void WaitWhileInactive() {
  EngineState& s = GetEngineState();
  if (NeedsInactiveWait() == 0 || s.quitRequested || s.window.load() == nullptr) return;
  // Only the main thread can pump; any other thread would wait for nothing.
  if (!IsEngineMainThread()) return;
  LockEngineCall(__FILE__, __LINE__);
  while (PumpWindowMessagesBody() == 0) {
    if (s.active && !s.minimised) break;
    if (s.window.load() == nullptr) break;
  }
  UnlockEngineCall();
}

}  // namespace ViZav
