// Kumipaz scene records: storage of the scene state and the fade. No dependencies.
#include "scene_state.h"

SceneStateRecord gSceneState;
FadeRecord gFade;
