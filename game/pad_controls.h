// Kumipaz with game controllers: every pad input the game knows (key_names.h's pad controls) is
// assigned, through the engine's pad-to-key assignment, to a key code of its own that no keyboard
// key has (key_bindings.h), so that the one key snapshot of each frame carries the pads too; the
// player's bindings then decide what each one does. Depends on key_bindings.h and the engine's
// input.
#pragma once

// Makes the assignment if it is not in place; called before each key snapshot.
void UpdatePadControls();
// Removes the assignment (a new run of the game makes it again).
void ResetPadControls();
