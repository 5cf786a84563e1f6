// Kumipaz's save file on disk: opening it for reading with what stands in the way of replacing
// it, and replacing it durably through a temporary file of its own, through the engine's kept
// files (save_file.cpp, over ViZav/KeptFile.h). No game dependencies.
#pragma once

#include <cstdio>

// Why the ranking cannot be kept, in the few kinds a player can act on.
enum SaveFault : int {
  SaveFaultNone = 0,
  SaveFaultNoPermission,  // the folder or the file may not be read or written
  SaveFaultReadOnly,      // the file or its file system is read-only
  SaveFaultDiskFull,      // no space, no inodes, over quota or over the file size limit
  SaveFaultFolder,        // a folder stands where the file should be
  SaveFaultIo,            // a read or write error, or not a plain file
};

struct SaveFileOpening {
  std::FILE* file;  // open for reading; nullptr when missing or faulty
  bool missing;     // nothing by that name (a symbolic link to nothing counts as missing)
  SaveFault fault;  // why the file cannot be read, or why it must not be replaced
};

// Opens the file `name` (through symbolic links) for reading in binary. A file that opens but
// may not be replaced (read-only) is returned open with fault SaveFaultReadOnly. Never blocks on
// a pipe or device: anything but a plain file is a fault.
SaveFileOpening OpenSaveFileForReading(const char* name);

// The fault behind a failed read of a file that OpenSaveFileForReading opened.
SaveFault SaveFileReadFault(std::FILE* file);

// Writes the contents of `name` through `write` into a new file in the same folder as the file
// `name` leads to (a symbolic link is written through to its target), flushes it to the disk,
// renames it over that file and flushes the folder, so that a crash at any point leaves the old
// or the new file whole. The temporary file is created exclusively under a unique name and is
// never a symbolic link. `write` returns false when a write failed. A read-only target is not
// replaced. SaveFaultNone on success; on failure the temporary file is gone and the old file is
// as it was.
using SaveFileWriter = bool (*)(std::FILE* file, void* context);
SaveFault ReplaceSaveFile(const char* name, SaveFileWriter write, void* context);
