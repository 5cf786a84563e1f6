// Kumipaz with game controllers: the pad-to-key assignment of the game's pad controls. Depends on
// pad_controls.h, key_bindings.h and the engine's input.
#include "pad_controls.h"

#include <iterator>

#include "ViZav/Input.h"
#include "key_bindings.h"

namespace {

// The engine's pad input of each pad control, by PadControl.
constexpr int kEngineInputs[] = {
    ViZav::kPadDpadUp,         ViZav::kPadDpadDown,          ViZav::kPadDpadLeft,
    ViZav::kPadDpadRight,      ViZav::kPadLeftStickUp,       ViZav::kPadLeftStickDown,
    ViZav::kPadLeftStickLeft,  ViZav::kPadLeftStickRight,    ViZav::kPadButtonSouth,
    ViZav::kPadButtonEast,     ViZav::kPadButtonWest,        ViZav::kPadButtonNorth,
    ViZav::kPadButtonStart,    ViZav::kPadButtonBack,        ViZav::kPadButtonLeftShoulder,
    ViZav::kPadButtonRightShoulder,
};
static_assert(std::size(kEngineInputs) == kPadControlCount);

bool gAssigned = false;

}  // namespace

void UpdatePadControls() {
  if (gAssigned) return;
  gAssigned = true;
  ViZav::ClearPadKeyAssignments();
  for (int control = 0; control < kPadControlCount; ++control) {
    ViZav::SetPadKeyAssignment(kEngineInputs[control], PadControlKey(control));
  }
}

void ResetPadControls() {
  gAssigned = false;
  ViZav::ClearPadKeyAssignments();
}
