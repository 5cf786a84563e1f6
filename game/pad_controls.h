// Kumipaz with game controllers: the keys that pad inputs press, set with the engine's
// pad-to-key assignment so that the game goes on reading one key snapshot per frame. The d-pad
// and the left stick are the arrow keys everywhere; in play the south and east buttons turn the
// pair (X, Z), Start pauses (Tab) and Back gives up while paused (P); in the menus the south
// button and Start choose (Enter), the east button and Back go back (X). Depends on
// scene_state.h, keys.h and the engine's input.
#pragma once

// Sets the assignment for the current scene; called before each key snapshot. Does nothing
// while the scene is the one it was set for.
void UpdatePadControls();
// Forgets the scene it was set for (a new run of the game).
void ResetPadControls();
