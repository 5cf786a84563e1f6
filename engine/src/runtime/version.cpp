// The engine library's version, as the build set it. Depends on Engine.h and Version.h.
#include "ViZav/Engine.h"
#include "ViZav/Version.h"

namespace ViZav {

const char* GetEngineVersion() { return VIZAV_VERSION_STRING; }

}  // namespace ViZav
