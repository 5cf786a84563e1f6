// Kept files (ViZav/KeptFile.h) with POSIX calls: what keeps one from being read or replaced,
// and its durable replacement (exclusive temporary file beside the real one, fsync, rename,
// fsync of the folder). Depends on the C library.
#include "ViZav/KeptFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace ViZav {
namespace {

// Symbolic links followed before a chain counts as a loop, as the kernel does.
constexpr int kMaxLinkHops = 40;
// Names tried for the temporary file before giving up.
constexpr int kTemporaryNameTries = 64;

FileFault FaultOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return kFileFaultNoPermission;
    case EROFS:
      return kFileFaultReadOnly;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kFileFaultDiskFull;
    case EISDIR:
      return kFileFaultFolder;
    default:
      return kFileFaultIo;
  }
}

// True when the player keeps the file from being written: no write permission bit at all (which
// even the superuser respects here), or none for this user, or a read-only file system.
bool KeptReadOnly(const char* path, const struct stat& info) {
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  if (access(path, W_OK) == 0) return false;
  return errno == EACCES || errno == EPERM || errno == EROFS;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path that `name` finally leads to through symbolic links (`name` itself when it is none,
// or when nothing is there yet). false with errno set on a loop or an unreadable link.
bool FollowLinks(const char* name, std::string* path) {
  *path = name;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info;
    if (lstat(path->c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISLNK(info.st_mode)) return true;
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = readlink(path->c_str(), target.data(), target.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) >= target.size()) {  // the link changed under us
      errno = EAGAIN;
      return false;
    }
    target.resize(static_cast<std::size_t>(length));
    *path = target[0] == '/' ? target : FolderOf(*path) + "/" + target;
  }
  errno = ELOOP;
  return false;
}

// A name for the temporary file beside `path` that is new on every call of this process.
std::string TemporaryName(const std::string& path) {
  static std::uint64_t counter = 0;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::uint64_t unique = static_cast<std::uint64_t>(now.tv_nsec) * 2654435761u ^
                               (static_cast<std::uint64_t>(getpid()) << 32) ^ ++counter;
  static const char digits[] = "0123456789abcdef";
  std::string suffix = ".tmp-";
  for (int shift = 60; shift >= 0; shift -= 4) suffix += digits[(unique >> shift) & 0xF];
  return path + suffix;
}

int CreateTemporaryFile(const std::string& path, std::string* temporary) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    *temporary = TemporaryName(path);
    // Exclusive creation never follows a symbolic link, and fails on any existing name.
    const int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // the rename has happened; a folder that cannot be synced changes nothing more
  close(fd);
}

}  // namespace

KeptFileOpening OpenKeptFileForReading(const char* name) {
  KeptFileOpening opening{nullptr, false, kFileFaultNone};
  // Not blocking: a pipe or device in the file's place must not stop the program.
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      opening.missing = true;
    } else {
      opening.fault = FaultOf(errno);
    }
    return opening;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) info.st_mode = 0;
  if (!S_ISREG(info.st_mode)) {
    opening.fault = S_ISDIR(info.st_mode) ? kFileFaultFolder : kFileFaultIo;
    close(fd);
    return opening;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (KeptReadOnly(name, info)) opening.fault = kFileFaultReadOnly;
  opening.file = fdopen(fd, "rb");
  if (opening.file == nullptr) {
    opening.fault = FaultOf(errno);
    close(fd);
  }
  return opening;
}

FileFault KeptFileReadFault(std::FILE* file) {
  if (file == nullptr || !std::ferror(file)) return kFileFaultNone;
  return errno == EISDIR ? kFileFaultFolder : kFileFaultIo;
}

FileFault ReplaceKeptFile(const char* name, KeptFileWriter write, void* context) {
  std::string path;
  if (!FollowLinks(name, &path)) return kFileFaultIo;
  struct stat old;
  const bool exists = stat(path.c_str(), &old) == 0;
  if (exists) {
    if (S_ISDIR(old.st_mode)) return kFileFaultFolder;
    if (!S_ISREG(old.st_mode)) return kFileFaultIo;  // never rename over a device or a pipe
    if (KeptReadOnly(path.c_str(), old)) return kFileFaultReadOnly;
  }

  std::string temporary;
  const int fd = CreateTemporaryFile(path, &temporary);
  if (fd < 0) return FaultOf(errno);
  // The new file keeps the old one's permissions (a file kept private stays private).
  if (exists) fchmod(fd, old.st_mode & 07777);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    unlink(temporary.c_str());
    return FaultOf(error);
  }

  errno = 0;
  bool ok = write(file, context);
  ok = std::fflush(file) == 0 && ok;
  ok = ok && fsync(fileno(file)) == 0;
  int error = errno;
  ok = std::fclose(file) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    if (error == 0) error = errno;
    unlink(temporary.c_str());
    return FaultOf(error);
  }
  SyncFolder(FolderOf(path));
  return kFileFaultNone;
}

}  // namespace ViZav
