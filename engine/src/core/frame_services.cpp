// The engine's per-frame services, run at the end of every PumpWindowMessages in a fixed order,
// and the smaller set the message loop runs between its passes while the window is inactive, so
// that sound and loading go on in the background. Main thread. Depends on the lifecycle hooks,
// the loader, input and the memory tracker.
#include "ViZav/Memory.h"
#include "core/lifecycle.h"
#include "input/keyboard.h"
#include "loader/loader.h"

namespace ViZav {

void FrameServices() {
  EngineState& s = GetEngineState();
  EngineHooks& hooks = GetEngineHooks();
  // 1. Without a second processor the sound thread's streaming work is done here.
  if (s.processorCount <= 1) CallHookIfSet(hooks.soundStreaming);
  // 2. 3.
  CallHookIfSet(hooks.soundUpkeep);
  CallHookIfSet(hooks.graphicsUpkeep);
  // 4.
  if (!s.quitRequested) ServeMainThreadRequests();
  // 5.
  CallHookIfSet(hooks.midiUpdate);
  // 6. Keyboard without pumping, then the joypads.
  InputFrameService();
  // 7. Networking is not part of this engine.
  // 8.
  MemoryService();
  // 9. The text-input service of the input method has nothing to do here; its guard stays, so
  // that a pump nested inside it would return at once.
}

void InactiveServices() {
  EngineState& s = GetEngineState();
  EngineHooks& hooks = GetEngineHooks();
  MemoryService();
  if (s.processorCount <= 1) CallHookIfSet(hooks.soundStreaming);
  CallHookIfSet(hooks.graphicsUpkeep);
  ServeMainThreadRequests();
}

}  // namespace ViZav
