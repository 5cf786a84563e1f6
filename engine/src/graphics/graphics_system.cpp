// The graphics system: start-up (handle types, backend selection with the software rasteriser
// as the fallback, the texture format report, the draw state), shutdown, presentation of each
// frame into the window at the window scale (or fitted to a full-screen window), the per-frame
// upkeep, device re-creation with the restoring of every graphic, and screen mode changes after
// start. Main thread unless stated.
// Depends on the window's inactive wait, the loader (main-thread requests), the log and the
// graphics layer's own units; what it needs of the runtime comes in GraphicsConfig.
#include <cmath>

#include "ViZav/Log.h"
#include "ViZav/Window.h"
#include "graphics/graphics_internal.h"
#include "loader/loader.h"

namespace ViZav {

namespace {

// The one graphics state of the engine. StartGraphicsSystem rebuilds it from scratch on every
// start, keeping only transparentColor, so any other field set before a start is lost.
GraphicsSystem gGraphics;

// Texture size limits set by tests; 0: the device's own.
struct TextureLimitOverride {
  // 1 when any of the three limits below is set. OverrideTextureLimits computes it, so calling
  // that with all zeros turns the override off.
  int active;
  // Can only lower the device's limit. For a device limit of 8192, an override of 2048 gives 2048,
  // while 16384 leaves 8192.
  int maxTextureSize;
  int powerOfTwoOnly;
  int squareOnly;
};
// Kept across graphics restarts, because StartGraphicsSystem resets only gGraphics. It is applied
// again after every backend start, both in start-up and in device re-creation.
TextureLimitOverride gLimitOverride;

// 1 while the window is full screen: presenting fits the screen to the window. Set by the
// window's owner; outlives graphics restarts.
int gPresentFitsWindow = 0;

// Narrows the given caps in place and never widens them. Forcing power-of-two sizes also clears
// conditionalNonPowerOfTwo, so that looser rule cannot reopen non-power-of-two sizes.
void ApplyLimitOverride(RenderCaps& caps) {
  if (!gLimitOverride.active) return;
  if (gLimitOverride.maxTextureSize > 0 && gLimitOverride.maxTextureSize < caps.maxTextureSize) {
    caps.maxTextureSize = gLimitOverride.maxTextureSize;
  }
  if (gLimitOverride.powerOfTwoOnly) {
    caps.powerOfTwoOnly = 1;
    caps.conditionalNonPowerOfTwo = 0;
  }
  if (gLimitOverride.squareOnly) caps.squareOnly = 1;
}

// Any depth other than 16 becomes 32 for the backend. A requested 24 therefore starts a 32-bit
// backend, while screenDepth still reports 24.
BackendStartConfig BackendConfig(const GraphicsConfig& c) {
  BackendStartConfig b{};
  b.screenWidth = c.screenWidth;
  b.screenHeight = c.screenHeight;
  b.colorDepth = c.colorDepth == 16 ? 16 : 32;
  b.waitVSync = c.waitVSync;
  b.window = c.window;
  return b;
}

// The reported colour format name depends only on whether hardware is active, so all six colour
// lines show the same name.
void LogTextureFormats(const GraphicsSystem& g) {
  const char16_t* name = g.hardwareActive ? u"GL_RGBA8" : u"A8R8G8B8";
  LogFormat(u"16bit カラーフォーマットは %s です", name);
  LogFormat(u"32bit カラーフォーマットは %s です", name);
  LogFormat(u"アルファ付き 16bit カラーフォーマットは %s です", name);
  LogFormat(u"アルファ付き 32bit カラーフォーマットは %s です", name);
  LogFormat(u"アルファテスト用 16bit カラーフォーマットは %s です", name);
  LogFormat(u"アルファテスト用 32bit カラーフォーマットは %s です", name);
  static const char16_t* const kDxtLines[5] = {
      u"ＤＸＴ１テクスチャフォーマットは%s", u"ＤＸＴ２テクスチャフォーマットは%s",
      u"ＤＸＴ３テクスチャフォーマットは%s", u"ＤＸＴ４テクスチャフォーマットは%s",
      u"ＤＸＴ５テクスチャフォーマットは%s"};
  static const char16_t* const kDxtNames[5] = {
      u"GL_COMPRESSED_RGBA_S3TC_DXT1_EXT です", u"GL_COMPRESSED_RGBA_S3TC_DXT3_EXT です",
      u"GL_COMPRESSED_RGBA_S3TC_DXT3_EXT です", u"GL_COMPRESSED_RGBA_S3TC_DXT5_EXT です",
      u"GL_COMPRESSED_RGBA_S3TC_DXT5_EXT です"};
  // Each DXT line gets its format name only when the caps report block compression; otherwise it
  // gets the 'not available' text.
  for (int i = 0; i < 5; ++i) {
    LogFormat(kDxtLines[i], g.caps.blockCompression ? kDxtNames[i] : u"使えません");
  }
  // The caps hold a single maximum (the smaller of width and height), so it is logged as both the
  // width and the height.
  LogFormat(u"最大テクスチャサイズ　幅:%d 高さ:%d", g.caps.maxTextureSize, g.caps.maxTextureSize);
  LogFormat(u"減算合成のハードウェア対応：%s", g.caps.blendOperations ? u"あり" : u"なし");
}

// Starts the backend the configuration asks for, falling back to the software rasteriser.
int StartBackend(GraphicsSystem& g) {
  // Built once and shared by the OpenGL attempt and the software fallback.
  const BackendStartConfig config = BackendConfig(g.config);
  if (g.config.hardware) {
    const RenderBackend* gl = GetOpenGLRenderBackend();
    LogAdd(u"OpenGL デバイスを作成します.... ");
    RenderCaps caps{};
    // OpenGL is tried only when a window exists. Without a window, or when its start fails,
    // control falls through to the software backend.
    if (gl != nullptr && g.config.window != nullptr && gl->start(&config, &caps) == 0) {
      LogAdd(u"成功\n");
      g.backend = gl;
      g.backendKind = kBackendOpenGL;
      g.hardwareActive = 1;
      // deviceCaps keeps the device's unnarrowed limits, while caps is the copy the override
      // narrows. OverrideTextureLimits restores caps from deviceCaps before narrowing again.
      g.deviceCaps = caps;
      g.caps = caps;
      return 0;
    }
    LogAdd(u"失敗しました、ソフトウエアレンダリングを使用します\n");
  }
  const RenderBackend* soft = GetSoftwareRenderBackend();
  RenderCaps caps{};
  // A software start failure is the only way this returns -1.
  if (soft->start(&config, &caps) != 0) return -1;
  g.backend = soft;
  g.backendKind = kBackendSoftware;
  g.hardwareActive = 0;
  g.deviceCaps = caps;
  g.caps = caps;
  return 0;
}

// Resets the batch before the backend stops. Clearing hardwareActive makes IsHardwareActive report
// 0 until a backend starts again.
void StopBackend(GraphicsSystem& g) {
  ResetBatch();
  if (g.backend != nullptr) g.backend->stop();
  g.backend = nullptr;
  g.hardwareActive = 0;
}

// Zero, negative and NaN scales all count as 1, since the comparison is false for each of them.
double EffectiveScale(double value) { return value > 0.0 ? value : 1.0; }

// Carries a backend call and its argument to the main thread, where ServeBackendCall unpacks and
// runs it.
struct BackendCallRequest : MainThreadRequest {
  int (*call)(void*);
  void* argument;
};

int ServeBackendCall(MainThreadRequest* request) {
  auto* r = static_cast<BackendCallRequest*>(request);
  return r->call(r->argument);
}

// The screen size and depth set before graphics start (what GetImageSize and
// SetTransparentColor report until then).
int gSettingWidth = 640;
int gSettingHeight = 480;
int gSettingDepth = 16;

}  // namespace

// The 1 asks the backend to show the last frame again. This returns 0 instead of -1 when graphics
// are not started.
int PresentLastFrame() { return gGraphics.started ? PresentFrame(1) : 0; }
int IsGraphicsPresenting() { return gGraphics.presenting; }

// Returns 0 unless a started backend reports a lost device; otherwise it returns the re-creation
// result.
int CheckGraphicsDevice() {
  GraphicsSystem& g = gGraphics;
  if (!g.started || g.backend == nullptr || !g.backend->deviceLost()) return 0;
  return RecreateGraphicsDevice();
}

// Only stores the values. A running screen is unaffected; they are reported until graphics start.
void SetScreenModeSetting(int width, int height, int colorDepth) {
  gSettingWidth = width;
  gSettingHeight = height;
  gSettingDepth = colorDepth;
}

void GetScreenModeSetting(int* width, int* height, int* colorDepth) {
  const GraphicsSystem& g = gGraphics;
  if (width != nullptr) *width = g.started ? g.screenWidth : gSettingWidth;
  if (height != nullptr) *height = g.started ? g.screenHeight : gSettingHeight;
  if (colorDepth != nullptr) *colorDepth = g.started ? g.screenDepth : gSettingDepth;
}

// Depths are compared after folding non-16 values to 32, so asking for 24 while running at 32
// changes nothing. On return, 0 means the requested size is running, -2 means a fallback landed on
// 640x480, and -1 means another size or no start at all. For example, asking for 1920x1080 from
// 800x600, where only the old config restarts, sets *fellBack and returns -1.
int ChangeGraphicsScreenMode(int width, int height, int colorDepth, int* fellBack) {
  GraphicsSystem& g = gGraphics;
  *fellBack = 0;
  if (!g.started) return 0;
  if (width == g.screenWidth && height == g.screenHeight &&
      (colorDepth == 16 ? 16 : 32) == (g.screenDepth == 16 ? 16 : 32)) {
    return 0;
  }
  LogAdd(u"画面モード変更処理を開始します\n");
  // Async loads finish before the system is torn down, so none runs during the restart.
  WaitAllAsyncLoads();
  // Saved before the stop because start-up resets the draw state; it is reselected once the
  // restart succeeds.
  const int target = GetCurrentDrawTarget();
  GraphicsConfig previous = g.config;
  GraphicsConfig wanted = previous;
  wanted.screenWidth = width;
  wanted.screenHeight = height;
  wanted.colorDepth = colorDepth;
  // Must come first, because StartGraphicsSystem returns 0 without doing anything while graphics
  // are started.
  StopGraphicsSystem();
  if (StartGraphicsSystem(wanted) != 0) {
    // Back to the previous size, then the two depths.
    GraphicsConfig retry = previous;
    bool started = StartGraphicsSystem(retry) == 0;
    for (int depth : {16, 32}) {
      if (started) break;
      retry.colorDepth = depth;
      started = StartGraphicsSystem(retry) == 0;
    }
    *fellBack = 1;
    if (!started) {
      LogAdd(u"予期せぬ画面モード変更不能現象が起きました2\n");
      return -1;
    }
  }
  LogAdd(u"画面モード変更処理は正常に終了しました\n");
  SelectDrawTarget(target);
  if (g.screenWidth == width && g.screenHeight == height) return 0;
  if (g.screenWidth == 640 && g.screenHeight == 480) return -2;
  return -1;
}

GraphicsSystem& Gfx() { return gGraphics; }

// Defaults fill a width or height below 1 (640 and 480) and a depth of 0 (16). Handle types are
// registered before the backend starts and unregistered again if it fails.
int StartGraphicsSystem(const GraphicsConfig& config) {
  GraphicsSystem& g = gGraphics;
  if (g.started) return 0;
  const std::uint32_t transparentColor = g.transparentColor;
  g = GraphicsSystem{};
  g.transparentColor = transparentColor;
  g.useTransparentColor = 1;
  g.config = config;
  if (g.config.screenWidth < 1) g.config.screenWidth = 640;
  if (g.config.screenHeight < 1) g.config.screenHeight = 480;
  if (g.config.colorDepth == 0) g.config.colorDepth = 16;
  g.screenWidth = g.config.screenWidth;
  g.screenHeight = g.config.screenHeight;
  g.screenDepth = g.config.colorDepth;

  LogAdd(u"グラフィックスシステムの初期化... \n");
  if (RegisterGraphHandleTypes() != 0) return -1;
  if (StartBackend(g) != 0) {
    LogAdd(u"グラフィックスシステムの初期化に失敗しました\n");
    UnregisterGraphHandleTypes();
    return -1;
  }
  ApplyLimitOverride(g.caps);
  // A 16-bit screen uses 5-6-5 masks. Every other depth uses X8R8G8B8, matching the 32-bit backend
  // screen.
  if (g.screenDepth == 16) {
    BuildColorData(&g.screenColorData, 16, 0xF800, 0x07E0, 0x001F, 0);
  } else {
    SetXrgb8ColorData(&g.screenColorData);
  }
  LogTextureFormats(g);
  ResetBatch();
  g.started = 1;
  ResetDrawState();
  return 0;
}

// The pending batch is drawn while the backend still exists, then handles and deferred texture
// sets are released, and the backend stops last. This returns 0 even when nothing was started.
int StopGraphicsSystem() {
  GraphicsSystem& g = gGraphics;
  if (!g.started) return 0;
  LogAdd(u"グラフィックスシステムの終了処理... \n");
  FlushBatch();
  UnregisterGraphHandleTypes();
  ReleaseDeferredTextureSets();
  StopBackend(g);
  g.started = 0;
  return 0;
}

// Does nothing on loader threads. The re-creation result is ignored, so this always returns 0.
int GraphicsFrameService() {
  GraphicsSystem& g = gGraphics;
  if (!g.started || !IsOutsideLoaderThreads()) return 0;
  ReleaseDeferredTextureSets();
  if (g.backend != nullptr && g.backend->deviceLost()) RecreateGraphicsDevice();
  return 0;
}

// The pending batch goes to the old device before textures are released. The new start may land on
// the software backend if OpenGL fails, and the override is reapplied before textures are
// re-created. The texture result is returned and presentCount restarts at 0.
int RecreateGraphicsDevice() {
  GraphicsSystem& g = gGraphics;
  if (!g.started) return -1;
  LogAdd(u"デバイスを作成し直します\n");
  FlushBatch();
  ReleaseAllTextures();
  ReleaseDeferredTextureSets();
  StopBackend(g);
  if (StartBackend(g) != 0) {
    LogAdd(u"デバイスの作成に失敗しました\n");
    return -1;
  }
  ApplyLimitOverride(g.caps);
  const int result = RecreateAllTextures();
  RestoreAllGraphs();
  g.presentCount = 0;
  return result;
}

// Without fitting, a 640x480 screen at scale 2 in a 1920x1080 window gives 1280x960 at (320, 60).
// With fitting, across=921600 exceeds down=691200, so the height fills the window: 1440x1080 at
// (240, 0).
PresentLayout ComputePresentLayout(int screenWidth, int screenHeight, double scaleX,
                                   double scaleY, int windowWidth, int windowHeight,
                                   int fitWindow) {
  double dw = std::trunc(screenWidth * EffectiveScale(scaleX));
  double dh = std::trunc(screenHeight * EffectiveScale(scaleY));
  if (fitWindow && windowWidth > 0 && windowHeight > 0 && screenWidth > 0 && screenHeight > 0) {
    // The side that limits the scale fills the window; the other follows the screen's aspect
    // ratio, in whole numbers so that no rounding loses the last row or column.
    const long long across = static_cast<long long>(windowWidth) * screenHeight;
    const long long down = static_cast<long long>(windowHeight) * screenWidth;
    if (across <= down) {
      dw = windowWidth;
      dh = static_cast<double>(across / screenWidth);
    } else {
      dw = static_cast<double>(down / screenHeight);
      dh = windowHeight;
    }
  }
  // Clamped to the range 1..1000000 before conversion to int.
  const int width = dw < 1.0 ? 1 : (dw > 1.0e6 ? 1000000 : static_cast<int>(dw));
  const int height = dh < 1.0 ? 1 : (dh > 1.0e6 ? 1000000 : static_cast<int>(dh));
  PresentLayout layout{};
  // With no window size, the window is taken as the destination size, so the screen sits at (0,
  // 0).
  layout.windowWidth = windowWidth > 0 ? windowWidth : width;
  layout.windowHeight = windowHeight > 0 ? windowHeight : height;
  // When the destination is larger than the window, it starts at 0 and overhangs to the right and
  // bottom.
  const int left = layout.windowWidth > width ? (layout.windowWidth - width) / 2 : 0;
  const int top = layout.windowHeight > height ? (layout.windowHeight - height) / 2 : 0;
  layout.dest = ImageRect{left, top, left + width, top + height};
  return layout;
}

// During the inactive wait this returns 0 without presenting or counting a frame. Otherwise the
// batch is flushed first, and the presenting flag covers only the backend call.
int PresentFrame(int again) {
  GraphicsSystem& g = gGraphics;
  if (!g.started || g.backend == nullptr) return -1;
  if (NeedsInactiveWait()) return 0;
  FlushBatch();
  int windowWidth = 0, windowHeight = 0;
  g.backend->windowSize(&windowWidth, &windowHeight);
  double scaleX = 1.0;
  double scaleY = 1.0;
  if (g.config.presentScale != nullptr) g.config.presentScale(&scaleX, &scaleY);
  const PresentLayout layout = ComputePresentLayout(g.screenWidth, g.screenHeight, scaleX, scaleY,
                                                    windowWidth, windowHeight, gPresentFitsWindow);
  g.presenting = 1;
  const int result = g.backend->present(&layout, again);
  g.presenting = 0;
  g.presentCount += 1;
  return result;
}

void SetPresentFitsWindow(int fit) { gPresentFitsWindow = fit ? 1 : 0; }

// Returns -1 without presenting once the runtime's end callback reports an end request.
int PresentScreen() {
  GraphicsSystem& g = gGraphics;
  if (!g.started || (g.config.endRequested != nullptr && g.config.endRequested())) return -1;
  return PresentFrame(0);
}

// Any positive size or any nonzero flag activates the override. While running, caps are rebuilt
// from deviceCaps, so lifting the override restores the device's limits. Otherwise it takes effect
// at the next start.
void OverrideTextureLimits(int maxTextureSize, int powerOfTwoOnly, int squareOnly) {
  gLimitOverride = TextureLimitOverride{maxTextureSize > 0 || powerOfTwoOnly || squareOnly ? 1 : 0,
                                        maxTextureSize, powerOfTwoOnly, squareOnly};
  if (gGraphics.started && gGraphics.backend != nullptr) {
    // The device's own limits, narrowed again.
    gGraphics.caps = gGraphics.deviceCaps;
    ApplyLimitOverride(gGraphics.caps);
  }
}

int GetTextureSizeLimit() { return gGraphics.caps.maxTextureSize; }
int IsHardwareActive() { return gGraphics.hardwareActive; }
int IsOutsideLoaderThreads() { return IsLoaderThread() ? 0 : 1; }

// Calls are handed to the main thread only when the backend is main-thread-only and the caller is
// a loader thread. With no backend, or with the software one (mainThreadOnly 0), the function runs
// on the calling thread.
int RunBackendCall(int (*function)(void* argument), void* argument) {
  const RenderBackend* backend = gGraphics.backend;
  if (backend != nullptr && backend->mainThreadOnly && IsLoaderThread()) {
    BackendCallRequest request{};
    request.function = ServeBackendCall;
    request.call = function;
    request.argument = argument;
    return RunOnMainThread(&request);
  }
  return function(argument);
}

}  // namespace ViZav
