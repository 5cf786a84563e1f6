// The engine's areas in one table, in start-up order: the window (with the loader threads and
// the File handle type), input, sound, graphics (with fonts). Start-up walks the table forward;
// shutdown walks it back, first the areas the player sees and touches (the screen, then the
// keyboard), then the services under them. Each entry's start hands its area the settings it
// needs in the area's own config record and records what the area reports back.
// Depends on the runtime's records and on every area's internal header.
#include "ViZav/Log.h"
#include "font/font_internal.h"
#include "graphics/graphics_internal.h"
#include "input/keyboard.h"
#include "runtime/runtime.h"
#include "sound/sound_internal.h"

namespace ViZav {
namespace {

// --- What the areas ask of the runtime while they run.

int EngineRunning() {
  const EngineState& s = GetEngineState();
  return s.initialised || s.initialising ? 1 : 0;
}

int WindowClosed() {
  const EngineState& s = GetEngineState();
  return s.closePosted && s.window.load() == nullptr ? 1 : 0;
}

int WindowActive() { return GetEngineState().active.load(); }

int EndRequested() { return GetEngineState().endRequested.load(); }

// --- Starting and stopping each area.

int StartInputArea() {
  const InputConfig config{
      .engineRunning = &EngineRunning,
      .windowClosed = &WindowClosed,
      .windowActive = &WindowActive,
  };
  return StartInput(config);
}

int StartSoundArea() {
  EngineSettings& settings = GetEngineSettings();
  const SoundConfig config{
      .processorCount = GetEngineState().processorCount,
      .midiMode = settings.midiMode,
      .useXAudio2 = settings.useXAudio2,
  };
  SoundStartReport report{.useXAudio2 = settings.useXAudio2};
  const int result = StartSound(config, &report);
  settings.useXAudio2 = report.useXAudio2;
  return result;
}

void StopSoundArea() { StopSound(); }

int StartGraphicsArea() {
  const EngineSettings& s = GetEngineSettings();
  const GraphicsConfig config{
      .screenWidth = GetScreenWidthSetting(),
      .screenHeight = GetScreenHeightSetting(),
      .colorDepth = GetColorDepthSetting(),
      .hardware = s.hardwareOff ? 0 : 1,
      .waitVSync = s.noVSyncWait ? 0 : 1,
      .window = GetEngineState().window.load(),
      .presentScale = &WindowPresentScale,
      .endRequested = &EndRequested,
  };
  if (StartGraphicsSystem(config) != 0) return -1;
  StartFontLayer();
  return 0;
}

// Every font goes before the graphics under it.
void StopGraphicsArea() {
  StopFontLayer();
  StopGraphicsSystem();
}

struct AreaEntry {
  int (*start)();              // 0 or -1
  void (*stop)();
  int stopsFirst = 0;          // stops in shutdown's first round
  // A failed start does not stop start-up, and the area counts as started (its stop tidies
  // whatever the start left): a program without sound still runs.
  int optional = 0;
  // Subsystems this engine does not carry that would start right before this area, or stop
  // right before it: their log line keeps its place (nullptr: none).
  const char16_t* skippedBeforeStart = nullptr;
  const char16_t* skippedBeforeStop = nullptr;
};

// In start-up order, indexed by EngineArea.
constexpr AreaEntry kAreas[kAreaCount] = {
    {.start = &StartWindow, .stop = &StopWindow},
    {.start = &StartInputArea, .stop = &StopInput, .stopsFirst = 1,
     .skippedBeforeStop = u"ムービー"},
    {.start = &StartSoundArea, .stop = &StopSoundArea, .optional = 1},
    {.start = &StartGraphicsArea, .stop = &StopGraphicsArea, .stopsFirst = 1,
     .skippedBeforeStart = u"ソフトウエアイメージ"},
};

int gStarted[kAreaCount] = {};

bool ValidArea(int area) { return area >= 0 && area < kAreaCount; }

void StopRound(int stopsFirst) {
  for (int area = kAreaCount - 1; area >= 0; --area) {
    const AreaEntry& entry = kAreas[area];
    if (entry.stopsFirst != stopsFirst) continue;
    if (entry.skippedBeforeStop != nullptr) LogSkippedStop(entry.skippedBeforeStop);
    StopEngineArea(area);
  }
}

}  // namespace

void WindowPresentScale(double* x, double* y) {
  const EngineSettings& s = GetEngineSettings();
  *x = s.windowed ? s.windowScaleX : 1.0;
  *y = s.windowed ? (s.windowScaleY > 0.0 ? s.windowScaleY : s.windowScaleX) : 1.0;
}

int StartEngineArea(int area) {
  if (!ValidArea(area)) return -1;
  if (gStarted[area]) return 0;
  const int result = kAreas[area].start() != 0 ? -1 : 0;
  if (result == 0 || kAreas[area].optional) gStarted[area] = 1;
  return result;
}

void StopEngineArea(int area) {
  if (!ValidArea(area) || !gStarted[area]) return;
  kAreas[area].stop();
  gStarted[area] = 0;
}

int IsEngineAreaStarted(int area) { return ValidArea(area) ? gStarted[area] : 0; }

int StartEngineAreas() {
  for (int area = 0; area < kAreaCount; ++area) {
    if (kAreas[area].skippedBeforeStart != nullptr) {
      LogSkippedStart(kAreas[area].skippedBeforeStart);
    }
    if (StartEngineArea(area) != 0 && !kAreas[area].optional) return -1;
  }
  return 0;
}

void StopEngineAreas() {
  StopRound(1);
  StopRound(0);
}

}  // namespace ViZav
