// Engine lifecycle: the settings made before start-up, EngineInit with its fixed, logged order of
// steps, EngineEnd with its own order of stops, and the records the lifecycle and the window
// share. The areas start and stop through the table in engine_areas.cpp; the subsystems this
// engine does not carry (3D models, movies, networking, software images) keep their logged place
// in the order and do nothing. Depends on the log, the system report, the file layer, the
// memory tracker, the graphics screen-mode setting, the window, the call lock, the font layer
// (its early set-up), and the loaders and sound output (held still across a message box's fork).
#include <cmath>
#include <numbers>

#include "ViZav/Engine.h"
#include "ViZav/File.h"
#include "ViZav/Graphics.h"
#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "ViZav/Window.h"
#include "core/call_lock.h"
#include "core/halt.h"
#include "core/log_internal.h"
#include "core/main_thread.h"
#include "file/file_internal.h"
#include "font/font_internal.h"
#include "graphics/graphics_internal.h"
#include "loader/loader.h"
#include "platform/window.h"
#include "runtime/runtime.h"
#include "runtime/system_report.h"
#include "sound/sound_internal.h"
#include "sound/sound_output.h"

namespace ViZav {
namespace {

inline constexpr int kSineEntries = 65536;
inline constexpr int kDirectoryUnits = 1536;

EngineSettings gSettings{};
EngineState gState{};

int gFilesStarted = 0;

float gSineTable[kSineEntries];
int gSineTableBuilt = 0;

char16_t gStartDirectory[kDirectoryUnits];
int gStartDirectoryKept = 0;

// Across the fork of a message box: the loader threads and the sound device's thread stand
// still, and the font set-up has ended, so that the child inherits no lock they held.
void HoldEngineThreads() {
  FinishFontLayerPreparation();
  HoldLoaderThreads();
  HoldSoundOutput();
}

void ReleaseEngineThreads() {
  ReleaseSoundOutput();
  ReleaseLoaderThreads();
}

// The tables later layers read. The code page tables are built into the program.
void BuildStaticTables() {
  if (gSineTableBuilt) return;
  for (int i = 0; i < kSineEntries; ++i) {
    gSineTable[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / kSineEntries));
  }
  gSineTableBuilt = 1;
}

// The file layer comes first, so that the log can be opened; and the current directory to return
// to at the end.
void StartFiles() {
  StartFileLayer();
  gFilesStarted = 1;
  gStartDirectoryKept = 0;
  const FileAccessOps* ops = GetFileAccessOps();
  if (ops != nullptr && ops->GetCurrentDirSized != nullptr &&
      ops->GetCurrentDirSized(gStartDirectory, sizeof gStartDirectory) >= 0) {
    gStartDirectory[kDirectoryUnits - 1] = 0;
    gStartDirectoryKept = 1;
  }
}

// The full-screen mode must be one the display offers; 640 x 480 x 16 falls back to 32.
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
      SetScreenModeSetting(GetScreenWidthSetting(), GetScreenHeightSetting(), 32);
      continue;
    }
    return;
  }
}


// Stops whatever start-up has started, in shutdown order.
void StopStartedServices() {
  // The subsystems this engine does not carry, in the order they would stop.
  LogSkippedStop(u"ソフトウエアイメージ");
  LogSkippedStop(u"ネットワーク");
  LogSkippedStop(u"３Ｄモデル");
  // The areas: the screen and the keyboard, then sound and the window.
  StopEngineAreas();
  EndFontLayerPreparation();
  // COM has no counterpart here; its line keeps the log's shape.
  LogAdd(u"ＣＯＭを終了... 完了\n");
  gState.initialised = 0;
  // Whatever is still open of the window goes now.
  for (int round = 0; round < 1000 && gState.window.load() != nullptr; ++round) {
    if (PumpWindowMessagesBody() != 0 || gState.quitRequested || gState.windowDestroyed) break;
  }
  DestroyLeftoverWindow();
  // The current directory of the start, then the file layer.
  if (gFilesStarted) {
    const FileAccessOps* ops = GetFileAccessOps();
    if (gStartDirectoryKept && ops != nullptr && ops->SetCurrentDir != nullptr) {
      ops->SetCurrentDir(gStartDirectory);
    }
    StopFileLayer();
    gFilesStarted = 0;
  }
  // The leak dump. The tracker gives its memory back only when nothing is held any more:
  // a block still held would otherwise point into released memory.
  DumpAllocations();
  if (GetLiveBlockCount() == 0) StopMemoryTracker();
}

// Undoes a failed start-up: the services started so far are stopped, so that nothing is left
// running and a later EngineInit starts afresh.
int FailStart() {
  if (gState.initFailure == kEngineInitFailureNone) gState.initFailure = kEngineInitFailureOther;
  StopStartedServices();
  LogUnindent();
  LogFormat(u"RAravavの初期化処理失敗");
  gState.initialising = 0;
  UnlockEngineCall();
  return -1;
}

}  // namespace

void LogSkippedStart(const char16_t* name) {
  LogAdd(name);
  LogAdd(u"の初期化... 省略しました\n");
}

void LogSkippedStop(const char16_t* name) {
  LogAdd(name);
  LogAdd(u"の終了処理... 省略しました\n");
}

EngineSettings& GetEngineSettings() { return gSettings; }
EngineState& GetEngineState() { return gState; }

int GetScreenWidthSetting() { return gSettings.screenWidth > 0 ? gSettings.screenWidth : 640; }
int GetScreenHeightSetting() { return gSettings.screenHeight > 0 ? gSettings.screenHeight : 480; }
int GetColorDepthSetting() { return gSettings.colorDepth > 0 ? gSettings.colorDepth : 16; }

const float* GetSineTable() { return gSineTableBuilt ? gSineTable : nullptr; }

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
  // A fatal error on the main thread shuts the engine down before the process ends.
  SetFatalErrorShutdown(&RunShutdownBody);
  SetMessageBoxForkHooks(&HoldEngineThreads, &ReleaseEngineThreads);
  // The processor's speed is measured over the steps before the system report as well.
  BeginSystemReport();

  LogFormat(u"RAravavの初期化処理開始");
  LogIndent();
  gState.initialising = 1;
  gState.initFailure = kEngineInitFailureNone;
  gState.quitRequested = 0;
  gState.endRequested = 0;
  gState.ending = 0;
  SetScreenModeSetting(GetScreenWidthSetting(), GetScreenHeightSetting(), GetColorDepthSetting());

  BuildStaticTables();
  // Platform entry points are linked, not bound; the movie layer's tables are not needed.
  LogSkippedStart(u"ムービー");
  StartFiles();
  OpenLog();
  // The display must offer the full-screen mode, or the desktop must not be 24-bit.
  if (!gSettings.windowed) CheckFullScreenMode();
  if (gSettings.windowed) {
    PlatformVideoStart();
    if (PlatformDesktopBitsPerPixel() == 24) {
      LogAdd(u"RAravavは２４ビットカラーモードに対応していません\n");
      return FailStart();
    }
  }
  // The font configuration is read while the system report measures the processor's speed.
  // Not earlier or later: the video start may fork a helper (a message bus launcher) and so may
  // the sound start (a sound server), and a child forked while another thread holds a lock (an
  // allocator's, say) can wait for it for ever.
  PrepareFontLayer();
  // The monotonic clock is always there; the machine's facts go to the log.
  SystemReport();
  FinishFontLayerPreparation();
  LogAdd(u"ＣＯＭの初期化... ");
  LogAdd(u"成功しました\n");
  gState.processorCount = GetProcessorCount();
  if (gState.processorCount < 1) gState.processorCount = 1;
  // The window with the loader threads, input, sound, graphics with fonts.
  if (StartEngineAreas() != 0) return FailStart();
  LogAdd(u"文字コードバッファの初期化を行います... ");
  LogAdd(u"完了しました\n");
  gState.initialised = 1;
  if (!gSettings.windowed) {
    PlatformRaiseWindow(gState.window.load());
    PlatformSetWindowTopmost(gState.window.load(), 1);
  }
  // The draw target is chosen once each way, so that both screens have been set up.
  SelectDrawTarget(kDrawTargetBackBuffer);
  SelectDrawTarget(kDrawTargetFrontScreen);
  LogSkippedStart(u"３Ｄモデル");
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

int GetEngineInitFailure() { return gState.initFailure.load(); }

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
  if (!gState.initialised) {
    SetScreenModeSetting(width, height, colorDepth);
    return 0;
  }
  if (!IsEngineMainThread()) return -1;
  if (gSettings.windowed && gState.window.load() != nullptr) RelayoutWindow();
  int fellBack = 0;
  const int result = ChangeGraphicsScreenMode(width, height, colorDepth, &fellBack);
  if (fellBack) {
    // The mode could not be had: the settings follow the screen that runs.
    GetScreenModeSetting(&gSettings.screenWidth, &gSettings.screenHeight, nullptr);
  }
  return result;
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
  if (IsEngineAreaStarted(kAreaSound) || gState.initialised) return -1;
  gSettings.useXAudio2 = flag ? 1 : 0;
  return 0;
}

int SetMidiMode(int mode) {
  if (mode < 0 || mode > 2) return -1;
  if (mode == gSettings.midiMode) return 0;
  gSettings.midiMode = mode;
  // The sound layer takes the mode when it starts.
  if (gState.initialised && IsEngineAreaStarted(kAreaSound) && IsEngineMainThread()) {
    StopEngineArea(kAreaSound);
    StartEngineArea(kAreaSound);
  }
  return 0;
}

}  // namespace ViZav
