// ViZav files: the engine-wide table of low-level file operations (archive-aware by default),
// the game-facing "File" handle API, path conversion and the archive settings. Paths are UTF-16
// with "\" or "/" separators. Depends on Handle.h and Time.h (DateTime).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/Export.h"
#include "ViZav/Handle.h"
#include "ViZav/Time.h"

VIZAV_API_BEGIN
namespace ViZav {

// One entry of a directory search.
struct FileFindInfo {
  char16_t name[260];
  int isDirectory;  // 1 for a directory
  std::uint64_t size;
  DateTime creationTime;
  DateTime lastWriteTime;
};

// The 13 low-level file operations every engine read goes through.
struct FileAccessOps {
  // Returns the stream, nullptr on failure. Callers pass 1 as `reserved`.
  void* (*Open)(const char16_t* path, int cacheFlag, int reserved, int asyncFlag);
  int (*Close)(void* stream);                                  // 0, -1 on failure
  std::uint64_t (*Tell)(void* stream);
  int (*Seek)(void* stream, std::int64_t offset, int origin);  // 0, -1 for a bad origin
  std::size_t (*Read)(void* buffer, std::size_t itemSize, std::size_t itemCount, void* stream);
  int (*AtEnd)(void* stream);                                  // -1 at the end, else 0
  int (*IdleCheck)(void* stream);                              // 1 when nothing is pending
  int (*SetCurrentDir)(const char16_t* path);
  int (*GetCurrentDir)(char16_t* buffer);  // buffer taken as large enough (1536 units)
  int (*GetCurrentDirSized)(char16_t* buffer, std::size_t bytes);
  // Search handle, -1 when nothing matches. `info` may be null.
  std::intptr_t (*FindFirst)(const char16_t* pattern, FileFindInfo* info);
  int (*FindNext)(std::intptr_t search, FileFindInfo* info);  // 0, -1 when no more
  int (*FindClose)(std::intptr_t search);                     // 0
};

// Copies the 13 slots of `table` into the engine's table; null installs the archive-aware
// default. Returns 0. Call it before files are opened (engine initialisation calls it with null).
int SetFileAccessOps(const FileAccessOps* table);
// The engine's table: every engine file access goes through it.
const FileAccessOps* GetFileAccessOps();

// --- "File" handles (type 17, at most 32768 at once). Main thread or a loader thread.
// Handle on success, 0 when the file cannot be opened, -1 when no handle can be made.
Handle FileOpenRead(const char16_t* path, int asyncRead);
// Bytes read, -1 for an invalid handle.
std::int64_t FileRead(void* buffer, std::size_t byteCount, Handle handle);
int FileSeek(Handle handle, std::int64_t offset, int origin);
// 1 when the position equals the file size, 0 otherwise, -1 for an invalid or loading handle.
int FileAtEnd(Handle handle);
// Reads UTF-16 text with a scanf-like format (UTF-16). Number of values stored, or -1 when the
// end was reached before anything was stored.
int FileScanFormat(Handle handle, const char16_t* format, ...);
int FileClose(Handle handle);
// Size of the (possibly archived) file, -1 when it cannot be opened.
std::int64_t GetFileSizeByName(const char16_t* path);

// Makes `source` absolute in the engine's form ("\" separators) against `currentDirectory`
// (null: the current directory). Returns 0, -1 when it does not fit or a component is too long.
int ConvertFullPath(const char16_t* source, char16_t* destination, std::size_t destinationBytes,
                    const char16_t* currentDirectory);

// --- Archives.
// 1 to 63 units set the archive file extension; anything else restores "ZUZ". Returns 0.
int SetArchiveExtension(const char16_t* extension);
// The key string for archives opened afterwards (at most 12 bytes in code page 932); null
// clears it, and archives are then read with the default key (the one an empty key string gives).
// Each program sets its own key. Returns 0.
int SetArchiveKeyString(const char16_t* keyString);

}  // namespace ViZav
VIZAV_API_END
