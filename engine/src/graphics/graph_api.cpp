// ViZav graphic handle operations. The graphics layer is not built yet: every operation fails
// with -1 and touches nothing, so callers take their failure paths harmlessly. Depends on
// ViZav/Graphics.h.
#include "ViZav/Graphics.h"

namespace ViZav {

Handle LoadImageFile(const char16_t*, int) { return -1; }
int GetImageSize(Handle, int*, int*) { return -1; }

}  // namespace ViZav
