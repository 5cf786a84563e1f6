/// \file
/// ViZav files: the engine-wide table of low-level file operations (archive-aware by default),
/// the game-facing "File" handle API, path conversion and the archive settings. Paths are UTF-16
/// with `\` or `/` separators. Depends on Handle.h and Time.h (DateTime).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/Export.h"
#include "ViZav/Handle.h"
#include "ViZav/Time.h"

VIZAV_API_BEGIN
namespace ViZav {

/// One entry of a directory search.
struct FileFindInfo {
  char16_t name[260];      ///< The entry's name, zero-terminated.
  int isDirectory;         ///< 1 for a directory.
  std::uint64_t size;      ///< Size in bytes (0 for a directory).
  DateTime creationTime;   ///< When the entry was created, in local time.
  DateTime lastWriteTime;  ///< When the entry was last written, in local time.
};

/// The 13 low-level file operations every engine read goes through.
struct FileAccessOps {
  /// Opens `path` for reading. Returns the stream, nullptr on failure. Callers pass 1 as
  /// `reserved`.
  void* (*Open)(const char16_t* path, int cacheFlag, int reserved, int asyncFlag);
  /// Closes the stream. 0, -1 on failure.
  int (*Close)(void* stream);
  /// The read position in bytes.
  std::uint64_t (*Tell)(void* stream);
  /// Moves the read position (origin kSeekSet, kSeekCurrent or kSeekEnd). 0, -1 for a bad
  /// origin.
  int (*Seek)(void* stream, std::int64_t offset, int origin);
  /// Reads up to `itemCount` items of `itemSize` bytes into `buffer`; returns the items read.
  std::size_t (*Read)(void* buffer, std::size_t itemSize, std::size_t itemCount, void* stream);
  /// -1 at the end, else 0.
  int (*AtEnd)(void* stream);
  /// 1 when nothing is pending.
  int (*IdleCheck)(void* stream);
  /// Makes `path` the current directory. 0, -1 on failure.
  int (*SetCurrentDir)(const char16_t* path);
  /// Writes the current directory into `buffer`, taken as large enough (1536 units). 0, -1 on
  /// failure.
  int (*GetCurrentDir)(char16_t* buffer);
  /// Writes the current directory into `buffer` of `bytes` bytes. 0, -1 on failure.
  int (*GetCurrentDirSized)(char16_t* buffer, std::size_t bytes);
  /// Starts a search for `pattern`. Search handle, -1 when nothing matches. `info` may be null.
  std::intptr_t (*FindFirst)(const char16_t* pattern, FileFindInfo* info);
  /// The next entry of a search. 0, -1 when no more.
  int (*FindNext)(std::intptr_t search, FileFindInfo* info);
  /// Ends a search. 0.
  int (*FindClose)(std::intptr_t search);
};

/// Copies the 13 slots of `table` into the engine's table; null installs the archive-aware
/// default. Call it before files are opened (engine initialisation calls it with null).
/// \return 0.
int SetFileAccessOps(const FileAccessOps* table);
/// The engine's table: every engine file access goes through it.
const FileAccessOps* GetFileAccessOps();

/// \name "File" handles
/// Type 17, at most 32768 at once. Main thread or a loader thread.
///@{

/// Opens a (possibly archived) file for reading.
/// \return Handle on success, 0 when the file cannot be opened, -1 when no handle can be made.
Handle FileOpenRead(const char16_t* path, int asyncRead);
/// Reads up to `byteCount` bytes into `buffer`. With asynchronous loading on, the read is
/// queued and 0 is returned.
/// \return Bytes read, -1 for an invalid handle.
std::int64_t FileRead(void* buffer, std::size_t byteCount, Handle handle);
/// Moves the read position (origin kSeekSet, kSeekCurrent or kSeekEnd). With asynchronous
/// loading on, the move is queued.
/// \return 0, -1 on failure.
int FileSeek(Handle handle, std::int64_t offset, int origin);
/// Whether the read position is at the end of the file.
/// \return 1 when the position equals the file size, 0 otherwise, -1 for an invalid or loading
///         handle.
int FileAtEnd(Handle handle);
/// Reads UTF-16 text with a scanf-like format (UTF-16).
/// \return Number of values stored, or -1 when the end was reached before anything was stored.
int FileScanFormat(Handle handle, const char16_t* format, ...);
/// Closes the file and releases its handle.
/// \return 0, -1 for an invalid handle.
int FileClose(Handle handle);

///@}

/// Size of the (possibly archived) file, -1 when it cannot be opened.
std::int64_t GetFileSizeByName(const char16_t* path);

/// Makes `source` absolute in the engine's form (`\` separators) against `currentDirectory`
/// (null: the current directory).
/// \return 0, -1 when it does not fit or a component is too long.
int ConvertFullPath(const char16_t* source, char16_t* destination, std::size_t destinationBytes,
                    const char16_t* currentDirectory);

/// \name Archives
///@{

/// 1 to 63 units set the archive file extension; anything else restores "ZUZ".
/// \return 0.
int SetArchiveExtension(const char16_t* extension);
/// The key string for archives opened afterwards (at most 12 bytes in code page 932); null
/// clears it, and archives are then read with the default key (the one an empty key string
/// gives). Each program sets its own key.
/// \return 0.
int SetArchiveKeyString(const char16_t* keyString);

///@}

}  // namespace ViZav
VIZAV_API_END
