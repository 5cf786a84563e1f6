// The file system over POSIX: plain files for reading, directory search, the current directory,
// file identities and dates, and the process's limit of open files. Engine paths ("\"
// separators, UTF-16) become UTF-8 paths with "/" here; a component that does not exist as
// spelled is looked up in its directory without regard to ASCII case. Implements
// platform/file_system.h. Depends on the tracked allocator and the File API's records.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ViZav/File.h"
#include "ViZav/Memory.h"
#include "ViZav/Time.h"
#include "platform/file_system.h"
#include "text/wide_text.h"

namespace ViZav {
namespace {

// Longest platform path handled (bytes, terminator included).
constexpr std::size_t kPathBytes = 4096;

// UTF-16 to UTF-8 with "\" turned into "/". Returns the length, -1 when it does not fit or the
// text holds an unpaired surrogate.
int EngineToUtf8(const char16_t* text, char* buffer, std::size_t bytes) {
  // Each UTF-16 unit, or surrogate pair, is decoded to a code point and written again as one to
  // four UTF-8 bytes. For example, the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600, written as F0 9F 98 80.
  std::size_t out = 0;
  for (std::size_t i = 0; text[i] != 0; ++i) {
    std::uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF) {
      // A high surrogate at the end reads the terminator here. That fails the low-surrogate test
      // and returns -1, so no unit past the end is read.
      const std::uint32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return -1;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      return -1;
    }
    if (code == '\\') code = '/';
    char encoded[4];
    std::size_t length;
    if (code < 0x80) {
      encoded[0] = static_cast<char>(code);
      length = 1;
    } else if (code < 0x800) {
      encoded[0] = static_cast<char>(0xC0 | (code >> 6));
      encoded[1] = static_cast<char>(0x80 | (code & 0x3F));
      length = 2;
    } else if (code < 0x10000) {
      encoded[0] = static_cast<char>(0xE0 | (code >> 12));
      encoded[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      encoded[2] = static_cast<char>(0x80 | (code & 0x3F));
      length = 3;
    } else {
      encoded[0] = static_cast<char>(0xF0 | (code >> 18));
      encoded[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      encoded[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      encoded[3] = static_cast<char>(0x80 | (code & 0x3F));
      length = 4;
    }
    // The + 1 keeps room for the terminator after every character. The check runs before any byte
    // of a character that would not fit is copied.
    if (out + length + 1 > bytes) return -1;
    std::memcpy(buffer + out, encoded, length);
    out += length;
  }
  if (out + 1 > bytes) return -1;
  buffer[out] = '\0';
  return static_cast<int>(out);
}

// UTF-8 to UTF-16, cut at a whole character to fit `units` (terminator included). Malformed
// bytes become U+FFFD.
void Utf8ToEngine(const char* text, char16_t* buffer, std::size_t units) {
  // Each lead byte is checked against its continuation bytes. A terminator in their place fails
  // the 10xxxxxx test, so decoding never reads past the end, and a cut-off sequence becomes one
  // U+FFFD that consumes a single byte.
  std::size_t out = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    std::uint32_t code = 0xFFFD;
    int length = 1;
    if (p[0] < 0x80) {
      code = p[0];
    } else if ((p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
      code = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      length = 2;
    } else if ((p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      code = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      length = 3;
    } else if ((p[0] & 0xF8) == 0xF0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
               (p[3] & 0xC0) == 0x80) {
      code = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
             (p[3] & 0x3Fu);
      length = 4;
    }
    // Values beyond U+10FFFF or in the surrogate range cannot be stored as UTF-16 and become
    // U+FFFD.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    const std::size_t needed = code >= 0x10000 ? 2 : 1;
    // Stops before a character that would not fit along with the terminator, so a surrogate pair
    // is never split. With units of 0, nothing is written at all.
    if (out + needed + 1 > units) break;
    if (code >= 0x10000) {
      buffer[out++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      buffer[out++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      buffer[out++] = static_cast<char16_t>(code);
    }
    p += length;
  }
  if (units > 0) buffer[out] = 0;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringAsciiCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Uses lstat, so a symbolic link counts as existing even when its target is missing, and
// resolution leaves it as spelled.
bool Exists(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0;
}

// Replaces, from the left, every component of `path` that does not exist as spelled by the
// entry of its directory that equals it without regard to ASCII case. The length never
// changes: ASCII case folding keeps byte lengths.
void ResolveInPlace(char* path) {
  // A path that exists as spelled, or is empty, costs no directory scan.
  if (path[0] == '\0' || Exists(path)) return;
  std::size_t start = 0;
  while (path[start] != '\0') {
    while (path[start] == '/') ++start;
    if (path[start] == '\0') break;
    std::size_t end = start;
    while (path[end] != '\0' && path[end] != '/') ++end;
    const char saved = path[end];
    // Cutting the text at the end of this component makes path name only the prefix up to it. That
    // prefix already holds the components resolved to its left.
    path[end] = '\0';
    // "." and ".." are kept as spelled and never searched for.
    const bool dotComponent = std::strcmp(path + start, ".") == 0 ||
                              std::strcmp(path + start, "..") == 0;
    if (!dotComponent && !Exists(path)) {
      // Search the directory that holds this component.
      const std::size_t componentLength = end - start;
      char component[NAME_MAX + 1];
      // A component longer than any directory entry can be cannot match, so resolution stops here
      // with the rest as spelled.
      if (componentLength > NAME_MAX) {
        path[end] = saved;
        return;
      }
      std::memcpy(component, path + start, componentLength + 1);
      DIR* directory;
      // A relative path's first component is searched in the current directory. Otherwise the
      // prefix up to the slash before the component names the directory; for example, "data/Maps"
      // opens "data/".
      if (start == 0) {
        directory = opendir(".");
      } else {
        const char keep = path[start];
        path[start] = '\0';
        directory = opendir(path);
        path[start] = keep;
      }
      bool found = false;
      char best[NAME_MAX + 1];
      if (directory != nullptr) {
        while (dirent* entry = readdir(directory)) {
          if (std::strlen(entry->d_name) != componentLength) continue;
          if (!EqualIgnoringAsciiCase(entry->d_name, component, componentLength)) continue;
          // Among several case-insensitive matches, the smallest in strcmp order wins. For
          // "DATA.BIN" with both "Data.bin" and "data.bin" present, "Data.bin" is taken, since 'D'
          // (0x44) sorts before 'd' (0x64).
          if (!found || std::strcmp(entry->d_name, best) < 0) {
            std::memcpy(best, entry->d_name, componentLength + 1);
            found = true;
          }
        }
        closedir(directory);
      }
      if (!found) {
        // Nothing further down can exist; leave the rest as spelled.
        path[end] = saved;
        return;
      }
      // The entry has the component's length, so the path's length and terminator stay where they
      // were.
      std::memcpy(path + start, best, componentLength);
    }
    path[end] = saved;
    start = end;
  }
}

// The resolved platform form of an engine path into `buffer` (kPathBytes). false when it does
// not fit.
bool ToPlatformPath(const char16_t* path, char* buffer) {
  if (path == nullptr || EngineToUtf8(path, buffer, kPathBytes) < 0) return false;
  ResolveInPlace(buffer);
  return true;
}

std::uint64_t ToFileTime(const struct timespec& time) {
  // 100 ns units between 1601-01-01 and 1970-01-01.
  constexpr std::int64_t kEpochDifference = 116444736000000000LL;
  // tv_sec 0 with tv_nsec 0 gives kEpochDifference itself. Times before 1601 would go negative and
  // are clamped to 0.
  const std::int64_t units = static_cast<std::int64_t>(time.tv_sec) * 10000000LL +
                             time.tv_nsec / 100 + kEpochDifference;
  return units < 0 ? 0 : static_cast<std::uint64_t>(units);
}

// ----- Directory search.

struct SearchRecord {
  // Every matching entry, gathered and sorted by PlatformFindFirst and owned by the record until
  // PlatformFindClose.
  FileFindInfo* entries;
  int count;
  // Index of the entry the next PlatformFindNext returns; PlatformFindFirst has already handed out
  // entry 0.
  int next;
};

int CompareNames(const void* a, const void* b) {
  const char16_t* x = static_cast<const FileFindInfo*>(a)->name;
  const char16_t* y = static_cast<const FileFindInfo*>(b)->name;
  // Compares UTF-16 code units, so uppercase ASCII sorts before lowercase: "Zed" comes before
  // "apple".
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  return static_cast<int>(*x) - static_cast<int>(*y);
}

void FillInfo(const char* directoryPath, const char* name, FileFindInfo* info) {
  // Zeroing first leaves size, directory flag and dates at 0 when the full path does not fit or
  // statx fails. The name is filled either way.
  std::memset(info, 0, sizeof *info);
  Utf8ToEngine(name, info->name, sizeof info->name / sizeof info->name[0]);
  char full[kPathBytes];
  const int written = std::snprintf(full, sizeof full, "%s/%s", directoryPath, name);
  if (written < 0 || static_cast<std::size_t>(written) >= sizeof full) return;
  struct statx extended;
  if (statx(AT_FDCWD, full, 0, STATX_BASIC_STATS | STATX_BTIME, &extended) != 0) return;
  info->isDirectory = S_ISDIR(extended.stx_mode) ? 1 : 0;
  // Directories report size 0 whatever statx says.
  info->size = info->isDirectory ? 0 : extended.stx_size;
  struct timespec written_time = {static_cast<time_t>(extended.stx_mtime.tv_sec),
                                  static_cast<long>(extended.stx_mtime.tv_nsec)};
  // When the file system gives no birth time, the creation date falls back to the last write time.
  struct timespec created = written_time;
  if (extended.stx_mask & STATX_BTIME) {
    created = {static_cast<time_t>(extended.stx_btime.tv_sec),
               static_cast<long>(extended.stx_btime.tv_nsec)};
  }
  PlatformFileTimeToLocalDate(ToFileTime(created), &info->creationTime);
  PlatformFileTimeToLocalDate(ToFileTime(written_time), &info->lastWriteTime);
}

}  // namespace

PlatformFile PlatformOpenFileForRead(const char16_t* path) {
  char platformPath[kPathBytes];
  if (path == nullptr || EngineToUtf8(path, platformPath, sizeof platformPath) < 0) {
    return kNoPlatformFile;
  }
  // The path is first tried as spelled. Only a missing component (ENOENT or ENOTDIR) triggers the
  // case-insensitive directory scan and a second open.
  int file = open(platformPath, O_RDONLY | O_CLOEXEC);
  if (file < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    ResolveInPlace(platformPath);
    file = open(platformPath, O_RDONLY | O_CLOEXEC);
  }
  if (file < 0) return kNoPlatformFile;
  struct stat info;
  // open succeeds on a directory with O_RDONLY, so the type is checked after opening. Anything but
  // a regular file is closed and refused.
  if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(file);
    return kNoPlatformFile;
  }
  return file;
}

std::int64_t PlatformFileSize(PlatformFile file) {
  struct stat info;
  if (file < 0 || fstat(static_cast<int>(file), &info) != 0) return -1;
  return info.st_size;
}

std::size_t PlatformReadFileAt(PlatformFile file, std::uint64_t position, void* buffer,
                               std::size_t bytes) {
  std::size_t done = 0;
  while (done < bytes) {
    const std::uint64_t at = position + done;
    // pread takes a signed off_t, so positions beyond INT64_MAX end the read with what was read so
    // far.
    if (at > static_cast<std::uint64_t>(INT64_MAX)) break;
    const ssize_t got = pread(static_cast<int>(file), static_cast<char*>(buffer) + done,
                              bytes - done, static_cast<off_t>(at));
    // An interrupted read is retried. A result of 0 (end of file) or any other error ends the loop
    // and returns the partial count.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void PlatformCloseFile(PlatformFile file) {
  if (file >= 0) close(static_cast<int>(file));
}

namespace {
void IdentityFromStat(const struct stat& info, PlatformFileIdentity* identity) {
  identity->device = info.st_dev;
  identity->inode = info.st_ino;
  identity->size = static_cast<std::uint64_t>(info.st_size);
  identity->modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL +
                         info.st_mtim.tv_nsec;
}
}  // namespace

int PlatformGetPathIdentity(const char16_t* path, PlatformFileIdentity* identity) {
  char platformPath[kPathBytes];
  if (!ToPlatformPath(path, platformPath)) return -1;
  struct stat info;
  // stat follows symbolic links, so the identity is the target's. Directories and other
  // non-regular objects give -1.
  if (stat(platformPath, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  IdentityFromStat(info, identity);
  return 0;
}

int PlatformGetNativePathIdentity(const char* platformPath, PlatformFileIdentity* identity) {
  struct stat info;
  if (platformPath == nullptr || stat(platformPath, &info) != 0 || !S_ISREG(info.st_mode)) {
    return -1;
  }
  IdentityFromStat(info, identity);
  return 0;
}

int PlatformResolvePath(const char16_t* path, char* buffer, std::size_t bytes) {
  char platformPath[kPathBytes];
  if (!ToPlatformPath(path, platformPath)) return -1;
  const std::size_t length = std::strlen(platformPath);
  // The result is copied only when it fits whole with its terminator; otherwise the caller's
  // buffer is left untouched.
  if (length + 1 > bytes) return -1;
  std::memcpy(buffer, platformPath, length + 1);
  return static_cast<int>(length);
}

int PlatformSetCurrentDirectory(const char16_t* path) {
  char platformPath[kPathBytes];
  if (!ToPlatformPath(path, platformPath)) return -1;
  // An empty path is refused before chdir is called.
  if (platformPath[0] == '\0') return -1;
  return chdir(platformPath) == 0 ? 0 : -1;
}

std::intptr_t PlatformFindFirst(const char16_t* pattern, FileFindInfo* info) {
  char platformPath[kPathBytes];
  if (pattern == nullptr || EngineToUtf8(pattern, platformPath, sizeof platformPath) < 0) {
    return -1;
  }
  // Split into the folder and the name pattern.
  char* slash = std::strrchr(platformPath, '/');
  const char* namePattern;
  char directoryPath[kPathBytes];
  if (slash == nullptr) {
    std::strcpy(directoryPath, ".");
    namePattern = platformPath;
  } else {
    const std::size_t length = static_cast<std::size_t>(slash - platformPath);
    if (length == 0) {
      std::strcpy(directoryPath, "/");
    } else {
      std::memcpy(directoryPath, platformPath, length);
      directoryPath[length] = '\0';
    }
    namePattern = slash + 1;
  }
  // Only the folder is resolved. The name part is a pattern and is matched against every entry
  // instead.
  ResolveInPlace(directoryPath);
  char16_t widePattern[512];
  Utf8ToEngine(namePattern, widePattern, sizeof widePattern / sizeof widePattern[0]);
  if (widePattern[0] == 0) return -1;
  if (widePattern[0] == u'*' && widePattern[1] == u'.' && widePattern[2] == u'*' &&
      widePattern[3] == 0) {
    // Cutting the pattern after its first character leaves "*", which also matches names without a
    // dot.
    widePattern[1] = 0;  // "*.*" names every entry, with or without a dot
  }

  DIR* directory = opendir(directoryPath);
  if (directory == nullptr) return -1;
  SearchRecord* record = static_cast<SearchRecord*>(VZ_ALLOC_ZEROED(sizeof(SearchRecord)));
  if (record == nullptr) {
    closedir(directory);
    return -1;
  }
  int capacity = 0;
  bool failed = false;
  while (dirent* entry = readdir(directory)) {
    char16_t wideName[260];
    // Names too long for 260 units are cut at a whole character before matching.
    Utf8ToEngine(entry->d_name, wideName, sizeof wideName / sizeof wideName[0]);
    if (!MatchWildcard(widePattern, wideName, 1)) continue;
    if (record->count == capacity) {
      // Capacity goes 16, 32, 64 and so on, doubling each time it is full.
      const int grown = capacity == 0 ? 16 : capacity * 2;
      void* entries = VZ_REALLOC(record->entries, sizeof(FileFindInfo) * grown);
      if (entries == nullptr) {
        failed = true;
        break;
      }
      record->entries = static_cast<FileFindInfo*>(entries);
      capacity = grown;
    }
    FillInfo(directoryPath, entry->d_name, &record->entries[record->count++]);
  }
  closedir(directory);
  // A failed allocation discards the whole search rather than returning part of it. An empty
  // result is reported as -1 with nothing left allocated.
  if (failed || record->count == 0) {
    VZ_FREE(record->entries);
    VZ_FREE(record);
    return -1;
  }
  std::qsort(record->entries, static_cast<std::size_t>(record->count), sizeof(FileFindInfo),
             CompareNames);
  if (info != nullptr) *info = record->entries[0];
  // The handle is the record's address. PlatformFindNext continues from entry 1, and
  // PlatformFindClose frees the record.
  record->next = 1;
  return reinterpret_cast<std::intptr_t>(record);
}

int PlatformFindNext(std::intptr_t search, FileFindInfo* info) {
  SearchRecord* record = reinterpret_cast<SearchRecord*>(search);
  // Returns -1 once every entry has been handed out; the record stays allocated until
  // PlatformFindClose.
  if (record == nullptr || search == -1 || record->next >= record->count) return -1;
  if (info != nullptr) *info = record->entries[record->next];
  ++record->next;
  return 0;
}

int PlatformFindClose(std::intptr_t search) {
  SearchRecord* record = reinterpret_cast<SearchRecord*>(search);
  if (record == nullptr || search == -1) return 0;
  VZ_FREE(record->entries);
  VZ_FREE(record);
  return 0;
}

void PlatformFileTimeToLocalDate(std::uint64_t fileTime, DateTime* date) {
  constexpr std::uint64_t kEpochDifference = 116444736000000000ULL;
  // File times before 1970 are clamped to second 0 of the Unix epoch. For example,
  // kEpochDifference + 10000000 gives one second past it.
  const time_t seconds = fileTime < kEpochDifference
                             ? 0
                             : static_cast<time_t>((fileTime - kEpochDifference) / 10000000ULL);
  struct tm local;
  // If localtime_r fails, the date is all zeros.
  if (localtime_r(&seconds, &local) == nullptr) {
    *date = DateTime{};
    return;
  }
  date->year = local.tm_year + 1900;
  date->month = local.tm_mon + 1;
  date->day = local.tm_mday;
  date->hour = local.tm_hour;
  date->minute = local.tm_min;
  date->second = local.tm_sec;
}

void PlatformRaiseOpenFileLimit() {
  struct rlimit limit;
  // Nothing to do when the soft limit already reaches the hard one. A failing setrlimit is
  // ignored, leaving the old limit.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace ViZav
