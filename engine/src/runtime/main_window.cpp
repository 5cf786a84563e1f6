// The main window: its start and stop inside the lifecycle (double-start check, creation,
// placement, loader threads), the re-layout for window mode and scale (full screen covers the
// first display at the display's own size, the picture fitted into it by the presentation), the
// re-fit after size notices, title and icon. One window, made and touched on the main thread
// only; setters called from other threads store their value and leave the window work to the
// next message pump. Depends on the platform window seam, the single-instance lock, the loader,
// the presentation's fit setting, the File handle type, the main-thread record, the log, the time
// unit, the memory facts and the character-code conversion.
#include <atomic>
#include <cstring>

#include "ViZav/CharCode.h"
#include "ViZav/Engine.h"
#include "ViZav/Log.h"
#include "ViZav/Time.h"
#include "ViZav/Window.h"
#include "core/engine_lock.h"
#include "core/main_thread.h"
#include "file/file_internal.h"
#include "graphics/graphics_internal.h"
#include "loader/loader.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "runtime/runtime.h"
#include "time/time_internal.h"

namespace ViZav {
namespace {

inline constexpr int kTitleUnits = 256;  // 255 units and a terminator
inline constexpr int kIconSlots = 8;
inline constexpr int kIconMaxSide = 64;
inline constexpr int kMaxClientSide = 16384;

struct IconSlot {
  int id;  // 0 = free
  int width;
  int height;
  std::uint32_t pixels[kIconMaxSide * kIconMaxSide];
};

// Window-side records. `lock` guards the title, the scale and the pending marks against setters
// on other threads; the rest is main-thread state.
struct WindowRecord {
  EngineLock lock;
  IconSlot icons[kIconSlots];
  int instanceLock = -1;  // token of the single-instance lock
  std::atomic<int> pendingTitle{0};
  std::atomic<int> pendingIcon{0};
  std::atomic<int> pendingLayout{0};
};

WindowRecord& Window() {
  static WindowRecord record;
  return record;
}

// UTF-16 to UTF-8 for the platform.
void ToUtf8(const char16_t* text, char* out, std::size_t bytes) {
  out[0] = 0;
  if (ConvertStringCharCode(text, kCodePageUtf16LE, out, bytes, kCodePageUtf8) <= 0) out[0] = 0;
}

double ScaleOrOne(double scale) { return scale > 0.0 ? scale : 1.0; }

// The full-screen client area: the whole first display, or the screen size at the origin when
// the display is unknown.
void FullScreenClientRect(int* x, int* y, int* width, int* height) {
  int left = 0, top = 0, w = 0, h = 0;
  if (PlatformDisplayBounds(&left, &top, &w, &h) != 0 || w <= 0 || h <= 0) {
    left = top = 0;
    w = GetScreenWidthSetting();
    h = GetScreenHeightSetting();
  }
  *x = left;
  *y = top;
  *width = w;
  *height = h;
}

// The client size for the current mode: windowed, the screen size times the effective scale,
// truncated; full screen, the display's size.
void ScaledClientSize(int* width, int* height) {
  EngineState& s = GetEngineState();
  EngineSettings& settings = GetEngineSettings();
  if (!settings.windowed) {
    int x = 0, y = 0;
    FullScreenClientRect(&x, &y, width, height);
    return;
  }
  const int screenW = GetScreenWidthSetting();
  const int screenH = GetScreenHeightSetting();
  double sx = 1.0;
  double sy = 1.0;
  if (settings.windowed) {
    if (s.maximised) {
      int w = 0, h = 0;
      PlatformGetWindowClient(s.window.load(), nullptr, nullptr, &w, &h);
      double ax = static_cast<double>(w - 1) / screenW;
      double ay = static_cast<double>(h - 1) / screenH;
      sx = sy = ax < ay ? ax : ay;
      if (sx <= 0.0) sx = sy = 1.0;
    } else {
      VZ_LOCK_SCOPE(Window().lock);
      sx = ScaleOrOne(settings.windowScaleX);
      sy = ScaleOrOne(settings.windowScaleY);
    }
  }
  // Absurd scales stop at a size any display system can still be asked for.
  const double wantW = screenW * sx;
  const double wantH = screenH * sy;
  const int w = wantW < kMaxClientSide ? static_cast<int>(wantW) : kMaxClientSide;
  const int h = wantH < kMaxClientSide ? static_cast<int>(wantH) : kMaxClientSide;
  *width = w > 0 ? w : 1;
  *height = h > 0 ? h : 1;
}

// Where a windowed client area of `width` x `height` goes: centred on the first display with its
// frame, and never left of or above the desktop origin.
void CentredClientPosition(int width, int height, int* x, int* y) {
  int left = 0, top = 0, displayW = width, displayH = height;
  PlatformDisplayBounds(&left, &top, &displayW, &displayH);
  int bt = 0, bl = 0, bb = 0, br = 0;
  PlatformGetWindowBorders(GetEngineState().window.load(), &bt, &bl, &bb, &br);
  const int outerW = width + bl + br;
  const int outerH = height + bt + bb;
  *x = left + (displayW - outerW) / 2;
  *y = top + (displayH - outerH) / 2;
  if (*x - bl < 0) *x = bl;
  if (*y - bt < 0) *y = bt;
}

void RecordClientRect() {
  EngineState& s = GetEngineState();
  int x = 0, y = 0, w = 0, h = 0;
  PlatformGetWindowClient(s.window.load(), &x, &y, &w, &h);
  s.clientRect = IntRect{x, y, x + w, y + h};
  int bt = 0, bl = 0, bb = 0, br = 0;
  PlatformGetWindowBorders(s.window.load(), &bt, &bl, &bb, &br);
  s.windowRect = IntRect{x - bl, y - bt, x + w + br, y + h + bb};
}

const char16_t* EffectiveTitle(const EngineSettings& settings) {
  return settings.titleSet && settings.windowTitle[0] != 0 ? settings.windowTitle : u"ViZav";
}

// Makes the main window, shows it and records where it is. 0 or -1.
int CreateMainWindow() {
  EngineState& s = GetEngineState();
  EngineSettings& settings = GetEngineSettings();
  char title[kTitleUnits * 4];
  {
    VZ_LOCK_SCOPE(Window().lock);
    ToUtf8(EffectiveTitle(settings), title, sizeof title);
  }
  s.creating = 1;
  void* window = nullptr;
  if (settings.windowed) {
    LogAdd(u"ウインドウモード起動用のウインドウを作成します\n");
    int w = 0, h = 0, x = 0, y = 0;
    ScaledClientSize(&w, &h);
    CentredClientPosition(w, h, &x, &y);
    SetPresentFitsWindow(0);
    window = PlatformCreateWindow(title, x, y, w, h, 0);
  } else {
    LogAdd(u"フルスクリーンモード用のウインドウを作成します\n");
    int x = 0, y = 0, w = 0, h = 0;
    FullScreenClientRect(&x, &y, &w, &h);
    SetPresentFitsWindow(1);
    window = PlatformCreateWindow(title, x, y, w, h, 1);
  }
  if (window == nullptr) {
    s.creating = 0;
    s.quitRequested = 1;
    s.endRequested = 1;
    LogAdd(u"ウインドウの作成に失敗しました\n");
    return -1;
  }
  s.window = window;
  s.windowDestroyed = 0;
  LogAdd(u"ウインドウの作成に成功しました\n");
  LogAdd(u"ウインドウを表示します\n");
  ApplyWindowIcon();
  PlatformShowWindow(window);
  s.active = 1;
  if (!settings.windowed) {
    LogAdd(u"カーソルを不可視にしました\n");
    PlatformShowCursor(0);
  }
  PlatformSetTextInput(0);
  LogAdd(u"ＩＭＥを無効にしました\n");
  s.cursorVisible = settings.windowed ? 1 : 0;
  RecordClientRect();
  PlatformRaiseWindow(window);
  s.creating = 0;
  return 0;
}

}  // namespace

// Gives the window a size that follows the screen size and the scale, at its current corner.
void RefitWindow() {
  EngineState& s = GetEngineState();
  void* window = s.window.load();
  if (window == nullptr) return;
  int x = 0, y = 0, w = 0, h = 0;
  PlatformGetWindowClient(window, &x, &y, &w, &h);
  int wantW = 0, wantH = 0;
  ScaledClientSize(&wantW, &wantH);
  if (w != wantW || h != wantH) PlatformSetWindowClient(window, x, y, wantW, wantH);
  RecordClientRect();
}

void ResetWindowState() {
  EngineState& s = GetEngineState();
  s.window = nullptr;
  s.modeChanging = 0;
  s.inPump = 0;
  s.creating = 0;
  s.clientRect = IntRect{};
  s.windowRect = IntRect{};
  s.maximised = 0;
  s.cursorVisible = 0;
  s.repainting = 0;
  s.pendingRepaint = 0;
  s.repaintTime = 0;
  s.mouseButtonLog = 0;
  s.wheelTotal = 0;
  s.horizontalWheelTotal = 0;
  s.dispatchedInCall = 0;
  s.focusRead = 0;
  s.focusWrite = 0;
  s.focusCount = 0;
  s.textInputRunning = 0;
  s.active = 0;
  s.minimised = 0;
  s.closePosted = 0;
  s.windowDestroyed = 0;
  SetEngineMainThread();
  Window().pendingTitle = 0;
  Window().pendingIcon = 0;
  Window().pendingLayout = 0;
}

int StartWindow() {
  EngineState& s = GetEngineState();
  EngineSettings& settings = GetEngineSettings();
  WindowRecord& record = Window();
  ResetWindowState();
  StartFileHandles();

  const double mb = 1024.0 * 1024.0;
  LogFormat(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ",
            static_cast<double>(PlatformPhysicalMemoryBytes()) / mb,
            static_cast<double>(PlatformAvailableMemoryBytes()) / mb);
  CheckTimerPrecision();
  SeedRandom(GetTickMs());

  if (PlatformVideoStart() != 0) {
    s.quitRequested = 1;
    s.endRequested = 1;
    LogAdd(u"ウインドウの作成に失敗しました\n");
    StopFileHandles();
    return -1;
  }
  PlatformSetScreenSaver(0);

  // The title names the program for the double-start check.
  char16_t instanceName[kTitleUnits];
  {
    VZ_LOCK_SCOPE(record.lock);
    const char16_t* name = settings.windowTitle[0] != 0 ? settings.windowTitle : u"V123987E";
    int i = 0;
    for (; i < kTitleUnits - 1 && name[i] != 0; ++i) instanceName[i] = name[i];
    instanceName[i] = 0;
  }
  LogAdd(u"ソフトの二重起動検査... ");
  record.instanceLock = PlatformAcquireInstanceLock(instanceName);
  if (record.instanceLock == -1) {
    LogAdd(u"二重起動されています、ソフトを終了します\n");
    s.initFailure = kEngineInitFailureAlreadyRunning;
    s.quitRequested = 1;
    s.endRequested = 1;
    PlatformSetScreenSaver(1);
    PlatformVideoStop();
    StopFileHandles();
    return -1;
  }
  LogAdd(u"二重起動はされていませんでした\n");

  LogAdd(u"ウインドウクラスを登録します... ");
  LogAdd(u"登録に成功しました\n");
  if (CreateMainWindow() != 0) {
    PlatformReleaseInstanceLock(record.instanceLock);
    record.instanceLock = -1;
    PlatformSetScreenSaver(1);
    PlatformVideoStop();
    StopFileHandles();
    return -1;
  }
  RefitWindow();

  if (StartLoaderPool(s.processorCount) != 0) {
    LogAdd(u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
    s.quitRequested = 1;
    s.endRequested = 1;
    DestroyLeftoverWindow();
    StopFileHandles();
    return -1;
  }
  SetWaitMsPump(&PumpWindowMessages);
  return 0;
}

void StopWindow() {
  EngineState& s = GetEngineState();
  SetWaitMsPump(nullptr);
  PlatformSetScreenSaver(1);
  PlatformSetTextInput(0);
  // Ask the window to close once and pump until it is gone.
  if (s.window.load() != nullptr && !s.closePosted) {
    s.closePosted = 1;
    CloseMainWindow();
  }
  for (int round = 0; round < 1000 && !s.windowDestroyed && s.window.load() != nullptr; ++round) {
    PumpWindowMessagesBody();
  }
  StopLoaderPool();
  StopFileHandles();
}

void DestroyLeftoverWindow() {
  EngineState& s = GetEngineState();
  WindowRecord& record = Window();
  if (void* window = s.window.exchange(nullptr)) {
    PlatformDestroyWindow(window);
    s.windowDestroyed = 1;
  }
  if (record.instanceLock >= 0) {
    PlatformReleaseInstanceLock(record.instanceLock);
    record.instanceLock = -1;
  }
  PlatformSetScreenSaver(1);
  PlatformVideoStop();
}

void RelayoutWindow() {
  EngineState& s = GetEngineState();
  void* window = s.window.load();
  if (window == nullptr) return;
  if (!IsEngineMainThread()) {
    Window().pendingLayout = 1;
    return;
  }
  Window().pendingLayout = 0;
  if (GetEngineSettings().windowed) {
    LogAdd(u"ウインドウスタイルをウインドウモード用に変更します... ");
    PlatformSetWindowFullScreenStyle(window, 0);
    int w = 0, h = 0, x = 0, y = 0;
    ScaledClientSize(&w, &h);
    CentredClientPosition(w, h, &x, &y);
    SetPresentFitsWindow(0);
    PlatformSetWindowTopmost(window, 0);
    PlatformSetWindowClient(window, x, y, w, h);
    s.cursorVisible = 1;
  } else {
    LogAdd(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
    PlatformSetWindowFullScreenStyle(window, 1);
    int x = 0, y = 0, w = 0, h = 0;
    FullScreenClientRect(&x, &y, &w, &h);
    SetPresentFitsWindow(1);
    PlatformSetWindowClient(window, x, y, w, h);
    PlatformShowWindow(window);
    PlatformSetWindowTopmost(window, 1);
    s.cursorVisible = 0;
  }
  LogAdd(u"完了\n");
  PlatformRaiseWindow(window);
  PlatformShowCursor(s.cursorVisible);
  RecordClientRect();
}

void ApplyPendingWindowWork() {
  WindowRecord& record = Window();
  if (!IsEngineMainThread()) return;
  if (record.pendingTitle.exchange(0)) ApplyWindowTitle();
  if (record.pendingIcon.exchange(0)) ApplyWindowIcon();
  if (record.pendingLayout.exchange(0)) RelayoutWindow();
}

void ApplyWindowTitle() {
  EngineState& s = GetEngineState();
  void* window = s.window.load();
  if (window == nullptr) return;
  if (!IsEngineMainThread()) {
    Window().pendingTitle = 1;
    return;
  }
  char title[kTitleUnits * 4];
  {
    VZ_LOCK_SCOPE(Window().lock);
    ToUtf8(EffectiveTitle(GetEngineSettings()), title, sizeof title);
  }
  PlatformSetWindowTitle(window, title);
}

void ApplyWindowIcon() {
  EngineState& s = GetEngineState();
  void* window = s.window.load();
  if (window == nullptr) return;
  if (!IsEngineMainThread()) {
    Window().pendingIcon = 1;
    return;
  }
  WindowRecord& record = Window();
  VZ_LOCK_SCOPE(record.lock);
  const int id = GetEngineSettings().iconId;
  if (id != 0) {
    for (const IconSlot& slot : record.icons) {
      if (slot.id == id) {
        PlatformSetWindowIcon(window, slot.pixels, slot.width, slot.height);
        return;
      }
    }
  }
  PlatformSetWindowIcon(window, nullptr, 0, 0);
}

int ChangeWindowMode(int windowed) {
  EngineState& s = GetEngineState();
  EngineSettings& settings = GetEngineSettings();
  windowed = windowed ? 1 : 0;
  LogAdd(u"ChangeWindowMode実行 \n");
  if (windowed == settings.windowed) return 0;
  settings.windowed = windowed;
  LogAdd(windowed ? u"ウインドウモードフラグが立てられました\n"
                  : u"ウインドウモードフラグが倒されました\n");
  if (s.window.load() == nullptr) return 0;
  if (!IsEngineMainThread()) {
    Window().pendingLayout = 1;
    return 0;
  }
  // Presentation follows the window's size every frame: the screen needs no rebuilding.
  s.modeChanging = 1;
  RelayoutWindow();
  s.modeChanging = 0;
  return 0;
}

int SetWindowSizeScale(double x, double y) {
  EngineSettings& settings = GetEngineSettings();
  if (y <= 0.0) y = x;
  {
    VZ_LOCK_SCOPE(Window().lock);
    if (x == settings.windowScaleX && y == settings.windowScaleY) return 0;
    settings.windowScaleX = x > 0.0 ? x : 1.0;
    settings.windowScaleY = y > 0.0 ? y : 1.0;
  }
  if (settings.windowed) RelayoutWindow();
  return 0;
}

int SetWindowTitle(const char16_t* title) {
  EngineSettings& settings = GetEngineSettings();
  {
    VZ_LOCK_SCOPE(Window().lock);
    int i = 0;
    // At most 255 units; a surrogate pair is never split.
    for (; title != nullptr && title[i] != 0 && i < kTitleUnits - 1; ++i) {
      settings.windowTitle[i] = title[i];
    }
    if (i == kTitleUnits - 1 && i > 0 && settings.windowTitle[i - 1] >= 0xD800 &&
        settings.windowTitle[i - 1] <= 0xDBFF) {
      --i;
    }
    settings.windowTitle[i] = 0;
    settings.titleSet = 1;
  }
  ApplyWindowTitle();
  return 0;
}

int SetWindowIconId(int iconId) {
  {
    VZ_LOCK_SCOPE(Window().lock);
    GetEngineSettings().iconId = iconId;
  }
  ApplyWindowIcon();
  return 0;
}

int RegisterWindowIcon(int iconId, const std::uint32_t* argbPixels, int width, int height) {
  if (iconId < 1 || iconId > 65535 || argbPixels == nullptr) return -1;
  if (width < 1 || height < 1 || width > kIconMaxSide || height > kIconMaxSide) return -1;
  WindowRecord& record = Window();
  {
    VZ_LOCK_SCOPE(record.lock);
    IconSlot* slot = nullptr;
    for (IconSlot& s : record.icons) {
      if (s.id == iconId) slot = &s;
    }
    for (IconSlot& s : record.icons) {
      if (slot == nullptr && s.id == 0) slot = &s;
    }
    if (slot == nullptr) return -1;
    slot->id = iconId;
    slot->width = width;
    slot->height = height;
    std::memcpy(slot->pixels, argbPixels, static_cast<std::size_t>(width) * height * 4);
  }
  if (GetEngineSettings().iconId == iconId) ApplyWindowIcon();
  return 0;
}

void* GetMainWindowHandle() { return GetEngineState().window.load(); }

}  // namespace ViZav
