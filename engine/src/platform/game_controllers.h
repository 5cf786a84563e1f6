// The platform seam of the game controllers (game_controllers_sdl.cpp), declared without any
// platform header so that the input area can use it: opening those present at start-up,
// following the ones plugged in or pulled out later (the window's event queue notes the change,
// the input area's frame service applies it), their names and their held inputs in the engine's
// pad input numbering (ViZav/Input.h). Controllers are numbered 0 to count - 1 in the order
// they were opened. Main thread.
#pragma once

#include <cstdint>

namespace ViZav {

// Opens the game controllers present, up to `maximum` (which also caps the ones opened later).
// Their count.
int PlatformOpenControllers(int maximum);
const char* PlatformControllerName(int index);
void PlatformUpdateControllers();
void PlatformCloseControllers();

// The window's event queue saw a controller plugged in or pulled out.
void PlatformNoteControllerDevicesChanged();
// After a noted change: closes the open controllers that are gone and opens the mappable ones
// not open yet, up to the maximum. `report` is called for each, with the controller's name and
// 1 when it was opened or 0 when it was closed (before it is closed). The number of changes.
int PlatformSyncControllers(void (*report)(const char* nameUtf8, int opened));
// The number of controllers open.
int PlatformControllerCount();
// Bit i set while pad input i (kPadButtonSouth ... kPadRightTrigger) is held; stick directions
// and triggers count beyond `deadZonePermille` thousandths of full deflection. 0 for a
// controller out of range or no longer attached.
std::uint32_t PlatformControllerHeldInputs(int index, int deadZonePermille);

}  // namespace ViZav
