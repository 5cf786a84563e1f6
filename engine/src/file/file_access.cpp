// The engine-wide FileAccessOps table: the installed copy, the forwarding table every engine
// caller uses, the plain-file table, FileStreamOps over it, and path conversion to the engine's
// absolute form. Depends on the plain-file stream, the archive lookup's default table and the
// platform file system.
#include <cstring>

#include "ViZav/File.h"
#include "ViZav/Stream.h"
#include "file/file_internal.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "text/wide_text.h"

namespace ViZav {
namespace {

// The caller's table copied by SetFileAccessOps; unused until `installed` is set, after which
// it replaces the archive-aware default. Written during engine initialisation only.
struct InstalledTable {
  bool installed = false;
  FileAccessOps table = {};
};
InstalledTable gInstalled;

// ----- The plain-file table.

void* PlainOpen(const char16_t* path, int cacheFlag, int, int asyncFlag) {
  return PlainFileOpen(path, cacheFlag, asyncFlag);
}

int PlainSetCurrentDir(const char16_t* path) {
  return path == nullptr ? -1 : PlatformSetCurrentDirectory(path);
}

// `bytes` is converted to whole units, and fewer than one unit fails. When the platform query
// fails, the buffer is left empty.
int PlainGetCurrentDirSized(char16_t* buffer, std::size_t bytes) {
  if (buffer == nullptr) return -1;
  const std::size_t units = bytes / sizeof(char16_t);
  if (units == 0) return -1;
  const int length = PlatformCurrentDirectory(buffer, static_cast<int>(units));
  if (length < 0) {
    buffer[0] = 0;
    return -1;
  }
  return 0;
}

int PlainGetCurrentDir(char16_t* buffer) {
  // The caller's buffer is taken to hold kFilePathUnits units.
  return PlainGetCurrentDirSized(buffer, kFilePathUnits * sizeof(char16_t));
}

const FileAccessOps kPlainFileAccessOps = {
    .Open = PlainOpen,
    .Close = PlainFileClose,
    .Tell = PlainFileTell,
    .Seek = PlainFileSeek,
    .Read = PlainFileRead,
    .AtEnd = PlainFileAtEnd,
    .IdleCheck = PlainFileIdleCheck,
    .SetCurrentDir = PlainSetCurrentDir,
    .GetCurrentDir = PlainGetCurrentDir,
    .GetCurrentDirSized = PlainGetCurrentDirSized,
    .FindFirst = PlatformFindFirst,
    .FindNext = PlatformFindNext,
    .FindClose = PlatformFindClose,
};

// ----- The forwarding table: each slot calls the installed one, or fails when it is empty.

void* ForwardOpen(const char16_t* path, int cacheFlag, int reserved, int asyncFlag) {
  // Each forwarder looks up the installed table at call time, so a SetFileAccessOps change reaches
  // every later call. An empty slot gives a fixed result: nullptr for Open, 0 for Tell, Read and
  // FindClose, 1 for IdleCheck, and -1 for the rest.
  const FileAccessOps* ops = GetInstalledFileAccessOps();
  return ops->Open ? ops->Open(path, cacheFlag, reserved, asyncFlag) : nullptr;
}
int ForwardClose(void* stream) {
  const FileAccessOps* ops = GetInstalledFileAccessOps();
  return ops->Close ? ops->Close(stream) : -1;
}
std::uint64_t ForwardTell(void* stream) {
  const FileAccessOps* ops = GetInstalledFileAccessOps();
  return ops->Tell ? ops->Tell(stream) : 0;
}
int ForwardSeek(void* stream, std::int64_t offset, int origin) {
  const FileAccessOps* ops = GetInstalledFileAccessOps();
  return ops->Seek ? ops->Seek(stream, offset, origin) : -1;
}
std::size_t ForwardRead(void* buffer, std::size_t itemSize, std::size_t itemCount, void* stream) {
  const FileAccessOps* ops = GetInstalledFileAccessOps();
  return ops->Read ? ops->Read(buffer, itemSize, itemCount, stream) : 0;
}
int ForwardAtEnd(void* stream) {
  const FileAccessOps* ops = GetInstalledFileAccessOps();
  return ops->AtEnd ? ops->AtEnd(stream) : -1;
}
int ForwardIdleCheck(void* stream) {
  const FileAccessOps* ops = GetInstalledFileAccessOps();
  return ops->IdleCheck ? ops->IdleCheck(stream) : 1;
}
int ForwardSetCurrentDir(const char16_t* path) {
  const FileAccessOps* ops = GetInstalledFileAccessOps();
  return ops->SetCurrentDir ? ops->SetCurrentDir(path) : -1;
}
int ForwardGetCurrentDir(char16_t* buffer) {
  const FileAccessOps* ops = GetInstalledFileAccessOps();
  return ops->GetCurrentDir ? ops->GetCurrentDir(buffer) : -1;
}
int ForwardGetCurrentDirSized(char16_t* buffer, std::size_t bytes) {
  const FileAccessOps* ops = GetInstalledFileAccessOps();
  return ops->GetCurrentDirSized ? ops->GetCurrentDirSized(buffer, bytes) : -1;
}
std::intptr_t ForwardFindFirst(const char16_t* pattern, FileFindInfo* info) {
  const FileAccessOps* ops = GetInstalledFileAccessOps();
  return ops->FindFirst ? ops->FindFirst(pattern, info) : -1;
}
int ForwardFindNext(std::intptr_t search, FileFindInfo* info) {
  const FileAccessOps* ops = GetInstalledFileAccessOps();
  return ops->FindNext ? ops->FindNext(search, info) : -1;
}
int ForwardFindClose(std::intptr_t search) {
  const FileAccessOps* ops = GetInstalledFileAccessOps();
  return ops->FindClose ? ops->FindClose(search) : 0;
}

const FileAccessOps kForwardingOps = {
    .Open = ForwardOpen,
    .Close = ForwardClose,
    .Tell = ForwardTell,
    .Seek = ForwardSeek,
    .Read = ForwardRead,
    .AtEnd = ForwardAtEnd,
    .IdleCheck = ForwardIdleCheck,
    .SetCurrentDir = ForwardSetCurrentDir,
    .GetCurrentDir = ForwardGetCurrentDir,
    .GetCurrentDirSized = ForwardGetCurrentDirSized,
    .FindFirst = ForwardFindFirst,
    .FindNext = ForwardFindNext,
    .FindClose = ForwardFindClose,
};

// ----- FileStreamOps: the six stream slots over the forwarding table.

const StreamOps kFileStreamOps = {
    .Tell = ForwardTell,
    .Seek = ForwardSeek,
    .Read = ForwardRead,
    .AtEnd = ForwardAtEnd,
    .IdleCheck = ForwardIdleCheck,
    .Close = ForwardClose,
};

// ----- Path building.

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// ASCII letters and digits, and any UTF-16 surrogate unit, can form a drive run.
bool IsDriveUnit(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         (c >= 0xD800 && c <= 0xDFFF);
}

// Length of a drive run ("C" in "C:..."), 0 when the text does not start with one.
std::size_t DriveRunLength(const char16_t* text) {
  // "C:\x" gives 1, "AB:" gives 2, and "C\x" gives 0 because no colon ends the run.
  std::size_t length = 0;
  while (IsDriveUnit(text[length])) ++length;
  return (length > 0 && text[length] == u':') ? length : 0;
}

class PathBuilder {
 public:
  PathBuilder(char16_t* out, std::size_t units, bool upperCase)
      : out_(out), units_(units), upperCase_(upperCase) {}
  bool Put(char16_t c) {
    // One unit is always kept for the terminator that Finish writes. Lower-case ASCII is
    // upper-cased on request, and either separator is stored as a backslash.
    if (length_ + 1 >= units_) return false;
    if (upperCase_ && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    out_[length_++] = IsSeparator(c) ? u'\\' : c;
    return true;
  }
  // A failing Put leaves the units written so far in place.
  bool Put(const char16_t* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!Put(text[i])) return false;
    }
    return true;
  }
  // Drops the last component: back to the previous separator, or to just behind a ":".
  void DropLastComponent() {
    // "C:\a\b" becomes "C:\a", "C:\a" becomes "C:", and "C:" stays as it is, so ".." cannot climb
    // above a drive. With no separator or colon, the builder is emptied.
    std::size_t i = length_;
    while (i > 0) {
      const char16_t c = out_[i - 1];
      if (c == u':') {
        length_ = i;
        return;
      }
      if (IsSeparator(c)) {
        length_ = i - 1;
        return;
      }
      --i;
    }
    length_ = 0;
  }
  void TrimTrailingSeparators() {
    while (length_ > 0 && IsSeparator(out_[length_ - 1])) --length_;
  }
  void Finish() { out_[length_] = 0; }

 private:
  char16_t* out_;
  std::size_t units_;
  bool upperCase_;
  std::size_t length_ = 0;
};

}  // namespace

const FileAccessOps* GetPlainFileAccessOps() { return &kPlainFileAccessOps; }

const FileAccessOps* GetInstalledFileAccessOps() {
  // The installed copy wins; otherwise the archive-aware default is used.
  return gInstalled.installed ? &gInstalled.table : GetArchiveFileAccessOps();
}

// The table is copied, so the caller's table need not outlive the call. Null returns to the
// default, and the call returns 0 either way.
int SetFileAccessOps(const FileAccessOps* table) {
  if (table == nullptr) {
    gInstalled.installed = false;
    gInstalled.table = FileAccessOps{};
    return 0;
  }
  gInstalled.table = *table;
  gInstalled.installed = true;
  return 0;
}

// Engine callers get the forwarding table, whose slots resolve the installed table on each call.
const FileAccessOps* GetFileAccessOps() { return &kForwardingOps; }

const StreamOps* GetFileStreamOps() { return &kFileStreamOps; }

// Joins `source` to the current directory, which is the given one or else the installed table's,
// with the sized query preferred. Returns 0 with a terminated absolute path using backslashes, or
// -1. With current directory "C:\work": "a\..\b\.\c" gives "C:\work\b\c", "\x" gives "C:\x", and
// "D:y" gives "D:\y".
int BuildFullPath(const char16_t* source, char16_t* destination, std::size_t units,
                  const char16_t* currentDirectory, bool upperCase) {
  if (destination == nullptr || units == 0) return -1;
  destination[0] = 0;
  char16_t current[kFilePathUnits];
  if (currentDirectory == nullptr) {
    const FileAccessOps* ops = GetInstalledFileAccessOps();
    int result = -1;
    if (ops->GetCurrentDirSized != nullptr) {
      result = ops->GetCurrentDirSized(current, sizeof current);
    } else if (ops->GetCurrentDir != nullptr) {
      result = ops->GetCurrentDir(current);
    }
    if (result < 0) return -1;
    // The last unit is zeroed, so the current directory is terminated whatever the query wrote.
    current[kFilePathUnits - 1] = 0;
    currentDirectory = current;
  }

  PathBuilder out(destination, units, upperCase);
  if (source == nullptr) {
    if (!out.Put(currentDirectory, Utf16Length(currentDirectory))) return -1;
    out.Finish();
    return 0;
  }
  const char16_t* p = source;
  // "\\srv\share" is built as "\", then "\srv", then "\share".
  if (IsSeparator(p[0]) && IsSeparator(p[1])) {
    // A network path: "\" now, the first component adds the second.
    if (!out.Put(u'\\')) return -1;
    p += 2;
  } else if (IsSeparator(p[0])) {
    // From the root of the current drive; with no drive letters, from the root.
    const std::size_t drive = DriveRunLength(currentDirectory);
    if (drive > 0 && !out.Put(currentDirectory, drive + 1)) return -1;
    p += 1;
  } else if (const std::size_t drive = DriveRunLength(p); drive > 0) {
    if (!out.Put(p, drive + 1)) return -1;
    p += drive + 1;
    // The separator after a drive is skipped and the loop adds one, so "D:y" and "D:\y" give the
    // same result.
    if (IsSeparator(*p)) ++p;
  } else {
    if (!out.Put(currentDirectory, Utf16Length(currentDirectory))) return -1;
    // Trailing separators are trimmed because each component adds its own.
    out.TrimTrailingSeparators();
  }

  while (*p != 0) {
    const char16_t* start = p;
    while (*p != 0 && !IsSeparator(*p)) ++p;
    const std::size_t length = static_cast<std::size_t>(p - start);
    if (*p != 0) ++p;
    // Empty components from doubled separators are skipped. A component of kFilePathUnits units or
    // more fails the whole call.
    if (length == 0) continue;
    if (length >= static_cast<std::size_t>(kFilePathUnits)) return -1;
    if (length == 1 && start[0] == u'.') continue;
    if (length == 2 && start[0] == u'.' && start[1] == u'.') {
      out.DropLastComponent();
      continue;
    }
    if (!out.Put(u'\\') || !out.Put(start, length)) {
      destination[0] = 0;
      return -1;
    }
  }
  out.Finish();
  return 0;
}

int ConvertFullPath(const char16_t* source, char16_t* destination, std::size_t destinationBytes,
                    const char16_t* currentDirectory) {
  // The byte size is converted to units, and the path is never upper-cased. On failure the
  // destination is left empty whenever at least one unit fits.
  const int result = BuildFullPath(source, destination, destinationBytes / sizeof(char16_t),
                                   currentDirectory, false);
  if (result != 0 && destination != nullptr && destinationBytes >= sizeof(char16_t)) {
    destination[0] = 0;
  }
  return result;
}

}  // namespace ViZav
