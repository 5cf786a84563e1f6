// Thread priorities over Linux: the calling thread gets the largest nice value, the lowest
// priority that still shares the processor (an idle-class thread could starve outright while
// the main thread spins). Depends on POSIX (setpriority, gettid).
#include <sys/resource.h>
#include <unistd.h>

#include "platform/window.h"

namespace ViZav {

void PlatformLowerThreadPriority() {
  // On Linux the nice value belongs to the thread named by its id.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

}  // namespace ViZav
