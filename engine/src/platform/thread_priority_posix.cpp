// Thread priorities over Linux: lowering puts the calling thread two nice steps below its
// current level, the lowest level of a normal thread (an idle-class thread could starve outright
// while the main thread spins); raising asks for the real-time round-robin class, then for a
// smaller nice value than normal, as far as the process may. Depends on POSIX (sched,
// setpriority, gettid). On Linux the nice value belongs to the thread named by its id.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/platform.h"

namespace ViZav {

void PlatformLowerThreadPriority() {
  const id_t thread = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, thread, current + 2 > 19 ? 19 : current + 2);
}

void PlatformRaiseThreadPriority() {
  // Real-time scheduling needs a privilege most desktop sessions lack; a lower nice value may be
  // allowed by the session's limits (RLIMIT_NICE). Either refusal leaves the thread as it was.
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return;
  const id_t self = static_cast<id_t>(gettid());
  for (int nice = -10; nice < 0; nice += 5) {
    if (setpriority(PRIO_PROCESS, self, nice) == 0) return;
  }
}

}  // namespace ViZav
