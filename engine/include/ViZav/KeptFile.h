/// \file
/// Files a program keeps across runs, such as its saves: opening one for reading together with
/// what stands in the way of replacing it, and replacing it durably through a temporary file of
/// its own, so that a crash at any point leaves the old or the new file whole. Paths are the
/// platform's own (UTF-8, relative to the current directory or absolute). Any thread.
#pragma once

#include <cstdio>

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

/// Why a kept file cannot be read or replaced, in the few kinds a player can act on.
enum FileFault : int {
  kFileFaultNone = 0,      ///< Nothing stands in the way.
  kFileFaultNoPermission,  ///< The folder or the file may not be read or written.
  kFileFaultReadOnly,      ///< The file or its file system is read-only.
  kFileFaultDiskFull,      ///< No space, no inodes, over quota or over the file size limit.
  kFileFaultFolder,        ///< A folder stands where the file should be.
  kFileFaultIo,            ///< A read or write error, or not a plain file.
};

/// What OpenKeptFileForReading found.
struct KeptFileOpening {
  std::FILE* file;  ///< Open for reading; nullptr when missing or faulty.
  bool missing;     ///< Nothing by that name (a symbolic link to nothing counts as missing).
  FileFault fault;  ///< Why the file cannot be read, or why it must not be replaced.
};

/// Opens the file `path` (through symbolic links) for reading in binary. A file that opens but
/// may not be replaced (read-only) is returned open with kFileFaultReadOnly. Never blocks on a
/// pipe or device: anything but a plain file is a fault.
KeptFileOpening OpenKeptFileForReading(const char* path);

/// The fault behind a failed read of a file that OpenKeptFileForReading opened.
FileFault KeptFileReadFault(std::FILE* file);

/// Writes the contents of a kept file into `file` for ReplaceKeptFile, with the `context` given
/// to it. Returns false when a write failed.
using KeptFileWriter = bool (*)(std::FILE* file, void* context);
/// Writes the contents of `path` through `write` into a new file in the same folder as the file
/// `path` leads to (a symbolic link is written through to its target), flushes it to the disk,
/// renames it over that file and flushes the folder.
///
/// The temporary file is created exclusively under a unique name and is never a symbolic link;
/// it keeps the old file's permissions. `write` returns false when a write failed. A read-only
/// target is not replaced.
/// \return kFileFaultNone on success, else the fault that stopped it; on failure the temporary
///         file is gone and the old file is as it was.
FileFault ReplaceKeptFile(const char* path, KeptFileWriter write, void* context);

}  // namespace ViZav
VIZAV_API_END
