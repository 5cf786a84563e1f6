// The engine's per-frame services, run at the end of every PumpWindowMessages in a fixed order,
// and the smaller set the message loop runs between its passes while the window is inactive, so
// that sound and loading go on in the background. Main thread. Depends on the runtime's state,
// sound streaming, the graphics upkeep, the loader, input and the memory tracker.
#include "ViZav/Memory.h"
#include "graphics/graphics_internal.h"
#include "input/keyboard.h"
#include "loader/loader.h"
#include "runtime/runtime.h"
#include "sound/sound_internal.h"

namespace ViZav {

void FrameServices() {
  EngineState& s = GetEngineState();
  // Without a second processor the sound thread's streaming work is done here.
  if (s.processorCount <= 1) ProcessStreamSounds();
  // Deferred texture releases and a lost device.
  GraphicsFrameService();
  // Work the loader threads handed to the main thread.
  if (!s.quitRequested) ServeMainThreadRequests();
  // The keyboard without pumping, then the joypads.
  InputFrameService();
  MemoryService();
}

void InactiveServices() {
  EngineState& s = GetEngineState();
  MemoryService();
  if (s.processorCount <= 1) ProcessStreamSounds();
  GraphicsFrameService();
  ServeMainThreadRequests();
}

}  // namespace ViZav
