// Engine lifecycle: the settings made before start-up, EngineInit with its fixed, logged order of
// service starts, EngineEnd with its own order of stops, and the records the lifecycle and the
// window share. Later layers join through the hooks in EngineHooks; the subsystems this engine
// does not carry (3D models, movies, networking, software images) keep their logged place in the
// order and do nothing. Depends on the log, the system report, the time unit, the file access
// table, the memory tracker, the window (lifecycle_window.cpp), input and the call lock.
#include <cmath>
#include <numbers>

#include "ViZav/Engine.h"
#include "ViZav/File.h"
#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "ViZav/Window.h"
#include "core/engine_lock.h"
#include "core/lifecycle.h"
#include "core/log_internal.h"
#include "core/system_report.h"
#include "input/keyboard.h"
#include "platform/window.h"
#include "time/time_internal.h"

namespace ViZav {
namespace {

inline constexpr int kSineEntries = 65536;
inline constexpr int kDirectoryUnits = 1536;

EngineSettings gSettings{};
EngineState gState{};
EngineHooks gHooks{};

// What start-up has brought up, so a failed start-up and EngineEnd stop exactly that.
struct StartedServices {
  int files;
  int window;
  int input;
  int soundDecoders;
  int sound;
  int baseImage;
  int graphics;
  int screenLog;
};
StartedServices gStarted{};

float gSineTable[kSineEntries];
int gSineTableBuilt = 0;
int gLayerHooksInstalled = 0;

char16_t gStartDirectory[kDirectoryUnits];
int gStartDirectoryKept = 0;

int CallHook(int (*hook)()) { return CallHookIfSet(hook); }

// Step 3: the tables later layers read. The code page tables are built into the program.
void BuildStaticTables() {
  if (gSineTableBuilt) return;
  for (int i = 0; i < kSineEntries; ++i) {
    gSineTable[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / kSineEntries));
  }
  gSineTableBuilt = 1;
}

// Step 5: the file layer, and the current directory to return to at the end.
void StartFiles() {
  if (gHooks.startFiles != nullptr) {
    gHooks.startFiles();
  } else {
    SetFileAccessOps(nullptr);
  }
  gStarted.files = 1;
  gStartDirectoryKept = 0;
  const FileAccessOps* ops = GetFileAccessOps();
  if (ops != nullptr && ops->GetCurrentDirSized != nullptr &&
      ops->GetCurrentDirSized(gStartDirectory, sizeof gStartDirectory) >= 0) {
    gStartDirectory[kDirectoryUnits - 1] = 0;
    gStartDirectoryKept = 1;
  }
}

// Step 7: the full-screen mode must be one the display offers; 640 x 480 x 16 falls back to 32.
void CheckFullScreenMode() {
  PlatformVideoStart();
  for (;;) {
    LogFormat(u"設定されている画面設定 %dx%d %dbit color", GetScreenWidthSetting(),
              GetScreenHeightSetting(), GetColorDepthSetting());
    if (PlatformDisplayHasMode(GetScreenWidthSetting(), GetScreenHeightSetting(),
                               GetColorDepthSetting(), gSettings.refreshRate)) {
      return;
    }
    LogFormat(u"対応している画面モードなし");
    if (GetScreenWidthSetting() == 640 && GetScreenHeightSetting() == 480 &&
        GetColorDepthSetting() == 16) {
      gSettings.colorDepth = 32;
      continue;
    }
    return;
  }
}

// The services this engine does not carry keep their place in the order with a log line.
void LogSkippedStart(const char16_t* name) {
  LogAdd(name);
  LogAdd(u"の初期化... 省略しました\n");
}
void LogSkippedStop(const char16_t* name) {
  LogAdd(name);
  LogAdd(u"の終了処理... 省略しました\n");
}

// Stops whatever start-up has started, in shutdown order (steps 3 to 15 of EngineEnd).
void StopStartedServices() {
  // 3. Software images; the on-screen log area.
  LogSkippedStop(u"ソフトウエアイメージ");
  if (gStarted.screenLog) {
    CallHook(gHooks.stopScreenLog);
    gStarted.screenLog = 0;
  }
  // 4. Networking; the one-piece music playback's MIDI.
  LogSkippedStop(u"ネットワーク");
  if (gStarted.sound) CallHook(gHooks.stopMidiMusic);
  // 5. 3D models.
  LogSkippedStop(u"３Ｄモデル");
  // 6. Graphics, then the base images.
  if (gStarted.graphics) {
    CallHook(gHooks.stopFonts);
    CallHook(gHooks.stopGraphics);
    gStarted.graphics = 0;
  }
  if (gStarted.baseImage) {
    CallHook(gHooks.stopBaseImage);
    gStarted.baseImage = 0;
  }
  // 7. Movies.
  LogSkippedStop(u"ムービー");
  // 8. Input.
  if (gStarted.input) {
    StopInput();
    gStarted.input = 0;
  }
  // 9. Sound, then its decoders.
  if (gStarted.sound) {
    CallHook(gHooks.stopSound);
    gStarted.sound = 0;
  }
  if (gStarted.soundDecoders) {
    CallHook(gHooks.stopSoundDecoders);
    gStarted.soundDecoders = 0;
  }
  // 10. The window and the loader threads.
  if (gStarted.window) {
    StopWindow();
    gStarted.window = 0;
  }
  // 11. COM has no counterpart here; its line keeps the log's shape.
  LogAdd(u"ＣＯＭを終了... 完了\n");
  // 12.
  gState.initialised = 0;
  // 13. Whatever is still open of the window goes now.
  for (int round = 0; round < 1000 && gState.window.load() != nullptr; ++round) {
    if (PumpWindowMessagesBody() != 0 || gState.quitRequested || gState.windowDestroyed) break;
  }
  DestroyLeftoverWindow();
  // 14. The current directory of the start, then the file layer.
  if (gStarted.files) {
    const FileAccessOps* ops = GetFileAccessOps();
    if (gStartDirectoryKept && ops != nullptr && ops->SetCurrentDir != nullptr) {
      ops->SetCurrentDir(gStartDirectory);
    }
    CallHook(gHooks.stopFiles);
    gStarted.files = 0;
  }
  // 15. The leak dump. The tracker gives its memory back only when nothing is held any more:
  // a block still held would otherwise point into released memory.
  DumpAllocations();
  if (GetLiveBlockCount() == 0) StopMemoryTracker();
}

// Undoes a failed start-up: the services started so far are stopped, so that nothing is left
// running and a later EngineInit starts afresh.
int FailStart() {
  StopStartedServices();
  LogUnindent();
  LogFormat(u"RAravavの初期化処理失敗");
  gState.initialising = 0;
  UnlockEngineCall();
  return -1;
}

}  // namespace

int CallHookIfSet(int (*hook)()) { return hook != nullptr ? hook() : 0; }

EngineSettings& GetEngineSettings() { return gSettings; }
EngineState& GetEngineState() { return gState; }
EngineHooks& GetEngineHooks() { return gHooks; }

int GetScreenWidthSetting() { return gSettings.screenWidth > 0 ? gSettings.screenWidth : 640; }
int GetScreenHeightSetting() { return gSettings.screenHeight > 0 ? gSettings.screenHeight : 480; }
int GetColorDepthSetting() { return gSettings.colorDepth > 0 ? gSettings.colorDepth : 16; }

const float* GetSineTable() { return gSineTableBuilt ? gSineTable : nullptr; }

int IsEngineMainThread() {
  std::thread::id main = gState.mainThread.load();
  return main != std::thread::id() && main == std::this_thread::get_id() ? 1 : 0;
}

int EngineInit() {
  LockEngineCall(__FILE__, __LINE__);
  if (gState.initialised) {
    UnlockEngineCall();
    return 0;
  }
  // A start-up step that calls EngineInit again finds the engine not started yet.
  if (gState.initialising) {
    UnlockEngineCall();
    return -1;
  }
  if (!gLayerHooksInstalled) {
    InstallEngineLayerHooks();
    gLayerHooksInstalled = 1;
  }

  // 2.
  LogFormat(u"RAravavの初期化処理開始");
  LogIndent();
  gState.initialising = 1;
  gState.quitRequested = 0;
  gState.endRequested = 0;
  gState.ending = 0;
  gStarted = StartedServices{};

  // 3.
  BuildStaticTables();
  // 4. Platform entry points are linked, not bound; the movie layer's tables are not needed.
  LogSkippedStart(u"ムービー");
  // 5.
  StartFiles();
  // 6.
  OpenLog();
  // 7.
  if (!gSettings.windowed) CheckFullScreenMode();
  // 8.
  if (gSettings.windowed) {
    PlatformVideoStart();
    if (PlatformDesktopBitsPerPixel() == 24) {
      LogAdd(u"RAravavは２４ビットカラーモードに対応していません\n");
      return FailStart();
    }
  }
  // 9. The monotonic clock is always there. 10.
  SystemReport();
  // 11.
  LogAdd(u"ＣＯＭの初期化... ");
  LogAdd(u"成功しました\n");
  // 12.
  gState.processorCount = GetProcessorCount();
  if (gState.processorCount < 1) gState.processorCount = 1;
  if (StartWindow() != 0) return FailStart();
  gStarted.window = 1;
  // 13.
  if (StartInput() != 0) return FailStart();
  gStarted.input = 1;
  // 14.
  CallHook(gHooks.startSoundDecoders);
  gStarted.soundDecoders = 1;
  CallHook(gHooks.startSound);
  gStarted.sound = 1;
  // 15.
  CallHook(gHooks.startBaseImage);
  gStarted.baseImage = 1;
  LogSkippedStart(u"ソフトウエアイメージ");
  if (CallHook(gHooks.startGraphics) != 0) return FailStart();
  gStarted.graphics = 1;
  CallHook(gHooks.startFonts);
  // 16.
  LogAdd(u"文字コードバッファの初期化を行います... ");
  LogAdd(u"完了しました\n");
  // 17.
  gState.initialised = 1;
  if (!gSettings.windowed) {
    PlatformRaiseWindow(gState.window.load());
    PlatformSetWindowTopmost(gState.window.load(), 1);
  }
  // 18.
  CallHook(gHooks.startScreenLog);
  gStarted.screenLog = 1;
  if (gHooks.selectDrawTarget != nullptr) {
    gHooks.selectDrawTarget(-2);
    gHooks.selectDrawTarget(-4);
  }
  // 19.
  LogSkippedStart(u"３Ｄモデル");
  // 20.
  gState.initialising = 0;
  LogUnindent();
  LogFormat(u"RAravavの初期化処理終了");
  UnlockEngineCall();
  return 0;
}

void RunShutdownBody() {
  if (!gState.initialised) return;
  gState.ending = 1;
  StopStartedServices();
  gState.ending = 0;
}

int EngineEnd() {
  LockEngineCall(__FILE__, __LINE__);
  if (!gState.initialised) {
    UnlockEngineCall();
    return 0;
  }
  // The window and the loader threads belong to the thread that started the engine.
  if (!IsEngineMainThread()) {
    UnlockEngineCall();
    return -1;
  }
  RunShutdownBody();
  UnlockEngineCall();
  return 0;
}

int SetScreenMode(int width, int height, int colorDepth, int refreshRate) {
  if (colorDepth == 0) colorDepth = 16;
  if (colorDepth != 8 && colorDepth != 16 && colorDepth != 32) return -1;
  if (width < 1 || height < 1) return -1;
  gSettings.screenWidth = width;
  gSettings.screenHeight = height;
  gSettings.colorDepth = colorDepth;
  gSettings.refreshRate = refreshRate;
  if (!gState.initialised) return 0;
  if (!IsEngineMainThread()) return -1;
  if (gSettings.windowed && gState.window.load() != nullptr) RelayoutWindow();
  if (gHooks.changeScreenMode != nullptr) {
    return gHooks.changeScreenMode(width, height, colorDepth, refreshRate);
  }
  return 0;
}

int SetGraphicsBackend(int type) {
  if (gState.initialised || type < 0 || type > 3) return -1;
  gSettings.hardwareOff = type == 0 ? 1 : 0;
  gSettings.direct3D11Off = type == 3 ? 0 : 1;
  gSettings.direct3D9ExOff = type == 1 ? 1 : (type == 2 ? 0 : gSettings.direct3D9ExOff);
  return 0;
}

int SetWaitVSync(int flag) {
  if (gState.initialised) return -1;
  gSettings.noVSyncWait = flag ? 0 : 1;
  return 0;
}

int SetUseXAudio2(int flag) {
  if (gStarted.sound || gState.initialised) return -1;
  gSettings.useXAudio2 = flag ? 1 : 0;
  return 0;
}

int SetMidiMode(int mode) {
  if (mode < 0 || mode > 2) return -1;
  if (mode == gSettings.midiMode) return 0;
  gSettings.midiMode = mode;
  // The sound layer reads the mode when it starts.
  if (gState.initialised && gStarted.sound && IsEngineMainThread()) {
    CallHook(gHooks.stopSound);
    CallHook(gHooks.startSound);
  }
  return 0;
}

}  // namespace ViZav
