// The file system under the engine's file layer: plain files opened for reading, the identity
// of the file a path names, paths in the platform's form, directory search, the current
// directory, file dates and the limit of open files, over engine paths (UTF-16, "\" or "/"
// separators). A path component that does not exist as spelled is matched without regard to
// ASCII case in its directory, so "DATA.BIN" finds "Data.bin". Declared without any platform
// header; implemented in file_system_posix.cpp. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ViZav {

struct DateTime;
struct FileFindInfo;

// An open file, -1 for none.
using PlatformFile = std::intptr_t;
inline constexpr PlatformFile kNoPlatformFile = -1;

// Identifies the file system object a path names, to notice that a file was replaced or removed.
struct PlatformFileIdentity {
  std::uint64_t device;
  std::uint64_t inode;
  std::uint64_t size;
  std::int64_t modifiedNs;
};

// Opens an existing regular file for reading, shared with other readers. kNoPlatformFile when it
// does not exist, is not a regular file or cannot be opened.
PlatformFile PlatformOpenFileForRead(const char16_t* path);
// Size in bytes, -1 on failure.
std::int64_t PlatformFileSize(PlatformFile file);
// Reads up to `bytes` at `position` without moving any shared pointer; returns the bytes read
// (fewer at the end of the file or on an error).
std::size_t PlatformReadFileAt(PlatformFile file, std::uint64_t position, void* buffer,
                               std::size_t bytes);
void PlatformCloseFile(PlatformFile file);
// The identity of the file a path names. 0, -1 on failure.
int PlatformGetPathIdentity(const char16_t* path, PlatformFileIdentity* identity);
// The same for a path already in the platform's form (from PlatformResolvePath), taken as it is.
int PlatformGetNativePathIdentity(const char* platformPath, PlatformFileIdentity* identity);

// An engine path in the platform's form (UTF-8, "/" separators) with every component that does
// not exist as spelled replaced by the entry of its directory that equals it without regard to
// ASCII case (the first such entry in byte order). Components that match nothing stay as
// spelled. Returns the length in bytes, -1 when the result does not fit or the path is not
// valid UTF-16.
int PlatformResolvePath(const char16_t* path, char* buffer, std::size_t bytes);

// Changes the process's current directory. 0, -1 on failure.
int PlatformSetCurrentDirectory(const char16_t* path);

// Directory search: `pattern` is a folder path followed by a name that may hold "*" (any run of
// characters) and "?" (one character), compared without regard to ASCII case; "*.*" matches
// every name. Entries come in byte order of their names, "." and ".." included. FindFirst
// returns a search handle (-1 when nothing matches) and fills `info` (may be null) with the
// first entry; FindNext 0 or -1 when no entry is left; FindClose 0.
std::intptr_t PlatformFindFirst(const char16_t* pattern, FileFindInfo* info);
int PlatformFindNext(std::intptr_t search, FileFindInfo* info);
int PlatformFindClose(std::intptr_t search);

// A file time (100 ns units since 1601-01-01 UTC) as a local date.
void PlatformFileTimeToLocalDate(std::uint64_t fileTime, DateTime* date);
// Raises the process's limit of open files to the most it may have (a no-op where there is
// no such limit).
void PlatformRaiseOpenFileLimit();

}  // namespace ViZav
