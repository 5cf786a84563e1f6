// Inside the file layer: the plain-file stream, the two FileAccessOps tables (plain and
// archive-aware), path building, the layer's start and stop, and the seam through which the
// asynchronous loader takes over the queued forms of the File handle operations.
// Depends on ViZav/File.h and ViZav/Handle.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/File.h"
#include "ViZav/Handle.h"

namespace ViZav {

// Longest engine path handled, in UTF-16 units (terminator included).
inline constexpr int kFilePathUnits = 1536;

// ----- PlainFileStream (plain_file_stream.cpp): a file opened straight from the file system.
// Direct mode when neither flag is set; otherwise a file access thread of its own serves it
// (with a 128 KiB read cache when `cacheFlag` is set). A stream is used by one thread at a time.
void* PlainFileOpen(const char16_t* path, int cacheFlag, int asyncFlag);
int PlainFileClose(void* stream);
std::uint64_t PlainFileTell(void* stream);
int PlainFileSeek(void* stream, std::int64_t offset, int origin);
std::size_t PlainFileRead(void* buffer, std::size_t itemSize, std::size_t itemCount, void* stream);
int PlainFileAtEnd(void* stream);
int PlainFileIdleCheck(void* stream);
// The size taken at open.
std::uint64_t PlainFileSize(void* stream);
// Reads `bytes` at `position` of a direct-mode stream without touching its position or end
// flag, so several threads may read one stream this way at once. Returns the bytes read.
std::size_t PlainFileReadAt(void* stream, std::uint64_t position, void* buffer,
                            std::size_t bytes);

// The plain-file table: every slot on the file system, no archives.
const FileAccessOps* GetPlainFileAccessOps();
// The archive-aware default table (archive_lookup.cpp).
const FileAccessOps* GetArchiveFileAccessOps();
// The table installed now (the caller's copy or the default); slots may be null.
const FileAccessOps* GetInstalledFileAccessOps();

// Makes `source` absolute like ConvertFullPath into `destination` (`units` UTF-16 units), with
// every ASCII letter upper-cased when `upperCase` is set. 0, -1 when it does not fit.
int BuildFullPath(const char16_t* source, char16_t* destination, std::size_t units,
                  const char16_t* currentDirectory, bool upperCase);

// ----- Start and stop (engine initialisation and shutdown, in that order of the pairs).
// Installs the default FileAccessOps. 0.
int StartFileLayer();
// Closes the cached archives nobody references and forgets the last hit. 0.
int StopFileLayer();
// Sets up the "File" handle type if that has not happened yet. 0, -1 on failure.
int StartFileHandles();
// Deletes every File handle (closing its stream) and tears the type down. 0.
int StopFileHandles();
// The archive layer's part of StopFileLayer (archive_lookup.cpp).
int TerminateArchiveLayer();

// The result field of a File handle (the bytes of the last queued read), -1 for a bad handle.
std::int64_t GetFileHandleResult(Handle handle);

}  // namespace ViZav
