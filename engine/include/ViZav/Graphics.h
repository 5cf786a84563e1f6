// ViZav graphics: "Graph" handles naming drawable pictures, made from image files, and their
// size queries. Depends on Handle.h. Main thread.
#pragma once

#include "ViZav/Handle.h"

namespace ViZav {

// A handle, or -1. `flag` is accepted and has no effect.
Handle LoadImageFile(const char16_t* fileName, int flag);
// 0 or -1. Handles -2 and -4 (the screen targets) give the screen size; either out pointer may
// be null.
int GetImageSize(Handle handle, int* width, int* height);

}  // namespace ViZav
