// The one place where the engine's layers join the lifecycle: each layer that has start-up,
// shutdown, per-frame or window work fills its entries of EngineHooks here, once, before the
// first start-up. A layer adds its lines below (or one call of a registration function of its
// own that sets hooks.startSound, hooks.stopSound, hooks.soundUpkeep and so on). Layers not
// listed keep null entries: their steps are logged and skipped.
// Depends on the lifecycle's internal header and on the layers' internal headers.
#include "core/lifecycle.h"
#include "file/file_internal.h"
#include "font/font_internal.h"
#include "graphics/graphics_internal.h"
#include "sound/sound_internal.h"

namespace ViZav {

void InstallEngineLayerHooks() {
  EngineHooks& hooks = GetEngineHooks();
  // Files: the archive layer and the file-access table (start-up step 5, shutdown step 14), the
  // File handle type (window start and stop).
  hooks.startFiles = &StartFileLayer;
  hooks.stopFiles = &StopFileLayer;
  hooks.startFileHandles = &StartFileHandles;
  hooks.stopFileHandles = &StopFileHandles;
  // Sound: decoders, the output and the sound thread, streaming upkeep, pause and resume on
  // window deactivation.
  RegisterSoundLayerHooks(hooks);
  // Graphics: the rendering device and its backend, the Graph handle type, presentation.
  RegisterGraphicsLayerHooks(hooks);
  // Fonts: the Font handle type after graphics start; every font deleted before graphics stop.
  RegisterFontLayerHooks(hooks);
}

}  // namespace ViZav
