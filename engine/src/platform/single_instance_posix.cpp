// The per-user single-instance lock: an exclusive flock on a file named for the user and the
// lock's name, in $XDG_RUNTIME_DIR (or /tmp when that is not set). The kernel drops the lock
// when the process ends, however it ends, so a crashed instance never blocks the next one.
// Depends on POSIX (open, flock, getuid) and the character-code conversion.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "ViZav/CharCode.h"
#include "platform/window.h"

namespace ViZav {
namespace {

// FNV-1a over the name's UTF-16 units: file names stay short and free of separators whatever
// the name holds.
std::uint64_t HashName(const char16_t* name) {
  std::uint64_t hash = 1469598103934665603ull;
  for (int i = 0; name != nullptr && name[i] != 0 && i < 4096; ++i) {
    hash ^= static_cast<std::uint16_t>(name[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The folder of the lock file. This is the only environment read of the engine.
const char* LockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    struct stat info {};
    if (stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return runtime;
  }
  return "/tmp";
}

}  // namespace

int PlatformAcquireInstanceLock(const char16_t* name) {
  char path[4096];
  int written = std::snprintf(path, sizeof path, "%s/vizav-%u-%016llx.lock", LockFolder(),
                              static_cast<unsigned>(getuid()),
                              static_cast<unsigned long long>(HashName(name)));
  if (written <= 0 || written >= static_cast<int>(sizeof path)) return -2;
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -2;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int failure = errno == EWOULDBLOCK ? -1 : -2;
    close(fd);
    return failure;
  }
  return fd;
}

void PlatformReleaseInstanceLock(int token) {
  if (token < 0) return;
  flock(token, LOCK_UN);
  close(token);
}

}  // namespace ViZav
