// Kumipaz's key bindings at work: the snapshot rewritten by action and scene. Depends on
// key_bindings.h and scene_state.h.
#include "key_bindings.h"

#include <cstring>

#include "scene_state.h"

char gRawKeyStates[kKeyCount];
char gPrevRawKeyStates[kKeyCount];

namespace {

struct ActionPlace {
  int gameKey;
  ActionScope scope;
};

// By GameAction.
constexpr ActionPlace kActionPlaces[] = {
    {kKeyLeft, kScopePlay},        // move left
    {kKeyRight, kScopePlay},       // move right
    {kKeyDown, kScopePlay},        // soft drop
    {kKeyX, kScopePlay},           // turn clockwise
    {kKeyZ, kScopePlay},           // turn anticlockwise
    {kKeyTab, kScopePlay},         // pause
    {kKeyP, kScopePlay},           // give up
    {kKeyQ, kScopeEverywhere},     // half size
    {kKeyA, kScopeEverywhere},     // quieter
    {kKeyS, kScopeEverywhere},     // louder
    {kKeyEsc, kScopeEverywhere},   // quit
    {kKeyF11, kScopeEverywhere},   // full screen
    {kKeyUp, kScopeMenus},         // menu up
    {kKeyDown, kScopeMenus},       // menu down
    {kKeyEnter, kScopeMenus},      // menu choose
    {kKeyX, kScopeMenus},          // menu back
};
static_assert(std::size(kActionPlaces) == kActionCount);

bool IsValidAction(int action) { return action >= 0 && action < kActionCount; }

bool ActsIn(int action, int scene) {
  switch (kActionPlaces[action].scope) {
    case kScopePlay: return scene == ScenePlay;
    case kScopeMenus: return scene == SceneMenus || scene == SceneQuit;
    default: return true;
  }
}

// The pad controls held when the scene last changed and not let go since, by bit.
struct CarriedPads {
  int scene = -1;
  unsigned held = 0;
};
CarriedPads gCarried;

bool PadHeld(const char* raw, int control) { return raw[PadControlKey(control)] != 0; }

// Follows the scene: at a change, every pad control then held is carried over; a carried control
// stays out of `raw` until it is let go.
void DropCarriedPads(char* raw, int scene) {
  if (scene != gCarried.scene) {
    gCarried.scene = scene;
    gCarried.held = 0;
    for (int c = 0; c < kPadControlCount; ++c) {
      if (PadHeld(raw, c)) gCarried.held |= 1u << c;
    }
  }
  for (int c = 0; c < kPadControlCount; ++c) {
    if ((gCarried.held >> c & 1) == 0) continue;
    if (PadHeld(raw, c)) {
      raw[PadControlKey(c)] = 0;
    } else {
      gCarried.held &= ~(1u << c);
    }
  }
}

}  // namespace

int ActionGameKey(int action) {
  return IsValidAction(action) ? kActionPlaces[action].gameKey : -1;
}

ActionScope ActionScopeOf(int action) {
  return IsValidAction(action) ? kActionPlaces[action].scope : kScopeEverywhere;
}

bool ActionsShareAScene(int a, int b) {
  const ActionScope sa = ActionScopeOf(a);
  const ActionScope sb = ActionScopeOf(b);
  return sa == sb || sa == kScopeEverywhere || sb == kScopeEverywhere;
}

bool IsBindingHeld(const char* raw, const InputBinding& binding) {
  switch (binding.kind) {
    case InputBinding::kKey:
      return binding.code > 0 && binding.code < kKeyCount && raw[binding.code] != 0;
    case InputBinding::kPad: {
      const int control = binding.code;
      if (control < 0 || control >= kPadControlCount) return false;
      if (PadHeld(raw, control)) return true;
      // The left stick's directions follow the d-pad's order.
      if (control >= kPadControlDpadUp && control <= kPadControlDpadRight) {
        return PadHeld(raw, control - kPadControlDpadUp + kPadControlStickUp);
      }
      return false;
    }
    default:
      return false;
  }
}

void ApplyKeyBindings(const GameSettings& settings, int scene, bool capturing) {
  std::memcpy(gPrevRawKeyStates, gRawKeyStates, sizeof gRawKeyStates);
  std::memcpy(gRawKeyStates, gKeyStates, sizeof gRawKeyStates);
  char raw[kKeyCount];
  std::memcpy(raw, gKeyStates, sizeof raw);
  DropCarriedPads(raw, scene);
  if (capturing) {
    std::memset(gKeyStates, 0, kKeyCount);
    return;
  }

  // Every action of the scene is cleared first: two actions of one scene never share a key.
  for (int action = 0; action < kActionCount; ++action) {
    if (ActsIn(action, scene)) gKeyStates[kActionPlaces[action].gameKey] = 0;
  }
  // Pad controls show only through the actions bound to them.
  for (int c = 0; c < kPadControlCount; ++c) gKeyStates[PadControlKey(c)] = 0;

  for (int action = 0; action < kActionCount; ++action) {
    if (!ActsIn(action, scene)) continue;
    for (const InputBinding& binding : settings.bindings[action]) {
      if (IsBindingHeld(raw, binding)) gKeyStates[kActionPlaces[action].gameKey] = 1;
    }
  }
  if (scene == SceneMenus || scene == SceneQuit) {
    if (PadHeld(raw, kPadControlStart)) gKeyStates[ActionGameKey(kActionMenuChoose)] = 1;
    if (PadHeld(raw, kPadControlBack)) gKeyStates[ActionGameKey(kActionMenuBack)] = 1;
  }
}

void ResetKeyBindings() {
  gCarried = CarriedPads{};
  std::memset(gRawKeyStates, 0, sizeof gRawKeyStates);
  std::memset(gPrevRawKeyStates, 0, sizeof gPrevRawKeyStates);
}
