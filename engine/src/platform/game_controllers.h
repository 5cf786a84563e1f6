// The platform seam of the game controllers (game_controllers_sdl.cpp), declared without any
// platform header so that the input area can use it. Main thread.
#pragma once

namespace ViZav {

// Opens the game controllers present, up to `maximum`. Their count.
int PlatformOpenControllers(int maximum);
const char* PlatformControllerName(int index);
void PlatformUpdateControllers();
void PlatformCloseControllers();

}  // namespace ViZav
