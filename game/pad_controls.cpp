// Kumipaz with game controllers: the pad-to-key assignment by scene. Depends on pad_controls.h,
// scene_state.h, keys.h and the engine's input.
#include "pad_controls.h"

#include "ViZav/Input.h"
#include "keys.h"
#include "scene_state.h"

namespace {

struct PadKey {
  int padInput;
  int key;
};

constexpr PadKey kEverywhere[] = {
    {ViZav::kPadDpadUp, kKeyUp},          {ViZav::kPadDpadDown, kKeyDown},
    {ViZav::kPadDpadLeft, kKeyLeft},      {ViZav::kPadDpadRight, kKeyRight},
    {ViZav::kPadLeftStickUp, kKeyUp},     {ViZav::kPadLeftStickDown, kKeyDown},
    {ViZav::kPadLeftStickLeft, kKeyLeft}, {ViZav::kPadLeftStickRight, kKeyRight},
};
constexpr PadKey kInPlay[] = {
    {ViZav::kPadButtonSouth, kKeyX},
    {ViZav::kPadButtonEast, kKeyZ},
    {ViZav::kPadButtonStart, kKeyTab},
    {ViZav::kPadButtonBack, kKeyP},
};
constexpr PadKey kInMenus[] = {
    {ViZav::kPadButtonSouth, kKeyEnter},
    {ViZav::kPadButtonStart, kKeyEnter},
    {ViZav::kPadButtonEast, kKeyX},
    {ViZav::kPadButtonBack, kKeyX},
};

constexpr int kNoScene = -1;
int gAssignedScene = kNoScene;

template <int N>
void Assign(const PadKey (&table)[N]) {
  for (const PadKey& entry : table) ViZav::SetPadKeyAssignment(entry.padInput, entry.key);
}

}  // namespace

void UpdatePadControls() {
  const int scene = gSceneState.scene;
  if (scene == gAssignedScene) return;
  gAssignedScene = scene;
  ViZav::ClearPadKeyAssignments();
  Assign(kEverywhere);
  if (scene == ScenePlay) Assign(kInPlay);
  if (scene == SceneMenus) Assign(kInMenus);
}

void ResetPadControls() {
  gAssignedScene = kNoScene;
  ViZav::ClearPadKeyAssignments();
}
