// Kumipaz's key bindings at work: each frame's key snapshot rewritten so that every action the
// current scene reads shows, at the key the game reads it from, whether any of the player's
// bindings for it is held. With the default bindings the snapshot is left as it was, so the game
// reads the keys it always read. Game pads reach the snapshot through the engine's pad-to-key
// assignment (pad_controls.h), each pad control at a key code of its own that no keyboard key
// has. Depends on settings_file.h (actions and bindings), key_names.h (pad controls),
// scene_state.h and keys.h.
#pragma once

#include "key_names.h"
#include "keys.h"
#include "settings_file.h"

// The key code a pad control reads at in the snapshot: 240 + control, above every keyboard key.
inline constexpr int kPadControlKeyBase = 240;
static_assert(kPadControlKeyBase + kPadControlCount <= kKeyCount);
constexpr int PadControlKey(int control) { return kPadControlKeyBase + control; }

// The key the game reads an action from (kKeyLeft for moving left, kKeyX for turning clockwise,
// kKeyEnter for choosing in the menus, ...); -1 outside 0..kActionCount - 1.
int ActionGameKey(int action);

// Where an action counts: in play, in the menus (and the quit scene), or everywhere.
enum ActionScope : int { kScopePlay, kScopeMenus, kScopeEverywhere };
ActionScope ActionScopeOf(int action);
// Whether two actions can be asked for in the same scene, so that one input must not drive both.
bool ActionsShareAScene(int a, int b);

// Whether `binding` is held in a snapshot taken before rewriting (`raw`). A d-pad binding is also
// held by the left stick pushed the same way.
bool IsBindingHeld(const char* raw, const InputBinding& binding);

// The frame's raw snapshot, as the engine gave it, and the previous frame's: the settings page
// reads new bindings from them.
extern char gRawKeyStates[kKeyCount];
extern char gPrevRawKeyStates[kKeyCount];

// Rewrites gKeyStates, just read from the engine, for `scene` (a Scene of scene_state.h):
//  - gRawKeyStates takes the snapshot as read (gPrevRawKeyStates the one before);
//  - each action of the scene and every global action shows at its game key as held when one of
//    its bindings is held; in the menus, a pad's Start also chooses and its Back also goes back;
//  - pad controls that were held when the scene changed count as up until they are let go, so a
//    button pressed for one scene does not act in the next;
//  - while `capturing` (the settings page waits for a new binding) every key reads as up.
void ApplyKeyBindings(const GameSettings& settings, int scene, bool capturing);
// Forgets the scene and the pad controls held across its change (a new run of the game).
void ResetKeyBindings();
