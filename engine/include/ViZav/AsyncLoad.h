/// \file
/// ViZav asynchronous loading, as the game sees it: while the flag is on, load operations return
/// their handle at once and finish on the engine's loader threads; the count tells how many
/// requests are still queued or running. Any thread. Depends on nothing else of the engine's API.
#pragma once

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

/// Turns asynchronous loading on or off. Load operations called while the flag is non-zero are
/// queued.
/// \return 0.
int SetAsyncLoadFlag(int flag);
/// Whether asynchronous loading is on.
/// \return 1 or 0.
int GetAsyncLoadFlag();
/// Requests queued or running.
int GetAsyncLoadCount();

}  // namespace ViZav
VIZAV_API_END
