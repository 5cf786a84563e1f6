// ArchiveFileReader: one file stored in an open archive, read by position from the archive file
// (so files read in parallel never share a position; asynchronous readers have a threaded stream
// of their own) or copied out of a memory image. Compressed files are unpacked whole at open; uncompressed ones are read on demand with
// exactly the bytes read descrambled. Asynchronous opens and reads leave a pending step that is
// finished on next use. Depends on the archive reader, the plain-file stream, the LZ decoder and
// the platform clock.
#include <cstring>

#include "ViZav/Memory.h"
#include "ViZav/Stream.h"
#include "file/archive.h"
#include "file/archive_format.h"
#include "file/file_internal.h"
#include "file/lz_decode.h"
#include "platform/platform.h"

namespace ViZav {
namespace {

// The LZ stream expands at most about 2730 times (a 3-byte match of 8195 bytes); a data size
// beyond this bound cannot come from the stored bytes and marks a damaged entry.
constexpr std::uint64_t kMaxExpansion = 4096;
constexpr std::size_t kLzHeadBytes = 9;

bool FitsIn(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

std::uint64_t KeyPosition(const ArchiveFileReader* file, std::uint64_t offsetInStored) {
  return ArchiveDataKeyPosition(file->archive->version, file->storedStart, file->entry.dataSize,
                                offsetInStored);
}

// Descrambles the compressed bytes and unpacks them. false when the stream is damaged.
bool DecodePacked(ArchiveFileReader* file, unsigned char* packed) {
  Descramble(packed, file->entry.compressedSize, KeyPosition(file, 0), file->archive->key);
  const std::int64_t unpacked =
      DecodeLZ(packed, static_cast<std::size_t>(file->entry.compressedSize), file->unpacked,
               static_cast<std::size_t>(file->entry.dataSize));
  return unpacked >= 0 && static_cast<std::uint64_t>(unpacked) == file->entry.dataSize;
}

void WaitIdle(ArchiveFileReader* file) {
  while (file->stream != nullptr && PlainFileIdleCheck(file->stream) == 0) PlatformSleepMs(1);
}

// Finishes a pending step once the stream's background read is done.
void FinishPending(ArchiveFileReader* file) {
  if (file->pendingStep == kPendingNone) return;
  WaitIdle(file);
  if (file->pendingStep == kPendingDecode) {
    if (!DecodePacked(file, file->packed)) file->failed = true;
    VZ_FREE(file->packed);
    file->packed = nullptr;
  } else if (file->pendingStep == kPendingDescramble) {
    Descramble(file->lastReadDestination, file->lastReadBytes, KeyPosition(file,
               file->lastReadPosition), file->archive->key);
  }
  file->pendingStep = kPendingNone;
}

void ReleaseFile(ArchiveFileReader* file) {
  VZ_FREE(file->unpacked);
  VZ_FREE(file->packed);
  if (file->stream != nullptr) PlainFileClose(file->stream);
  std::memset(file, 0, sizeof *file);
}

// Reads the compressed bytes and unpacks them (or leaves that pending). false on failure.
bool LoadCompressed(ArchiveFileReader* file) {
  ArchiveReader* archive = file->archive;
  const std::uint64_t stored = file->entry.compressedSize;
  const std::uint64_t dataSize = file->entry.dataSize;
  if (stored < kLzHeadBytes || dataSize > stored * kMaxExpansion) return false;
  file->unpacked = static_cast<unsigned char*>(
      VZ_ALLOC(static_cast<std::size_t>(dataSize == 0 ? 1 : dataSize)));
  if (file->unpacked == nullptr) return false;
  if (archive->sourceKind == kArchiveSourceMemory && !archive->keepScrambled) {
    // The image holds the plain stored bytes: unpack straight from it.
    const std::int64_t unpacked =
        DecodeLZ(archive->image + file->storedStart, static_cast<std::size_t>(stored),
                 file->unpacked, static_cast<std::size_t>(dataSize));
    return unpacked >= 0 && static_cast<std::uint64_t>(unpacked) == dataSize;
  }
  file->packed = static_cast<unsigned char*>(VZ_ALLOC(static_cast<std::size_t>(stored)));
  if (file->packed == nullptr) return false;
  if (archive->sourceKind == kArchiveSourceMemory) {
    std::memcpy(file->packed, archive->image + file->storedStart, static_cast<std::size_t>(stored));
  } else if (file->asyncFlag) {
    // Issued only: the decode waits until the bytes have arrived.
    if (PlainFileSeek(file->stream, static_cast<std::int64_t>(file->storedStart), kSeekSet) != 0 ||
        PlainFileRead(file->packed, 1, static_cast<std::size_t>(stored), file->stream) != stored) {
      return false;
    }
    file->pendingStep = kPendingDecode;
    return true;
  } else if (PlainFileReadAt(archive->stream, file->storedStart, file->packed,
                             static_cast<std::size_t>(stored)) != stored) {
    return false;
  }
  const bool decoded = DecodePacked(file, file->packed);
  VZ_FREE(file->packed);
  file->packed = nullptr;
  return decoded;
}

}  // namespace

int OpenArchivedFile(ArchiveFileReader* file, ArchiveReader* archive, const void* path,
                     int asyncFlag) {
  if (file == nullptr || archive == nullptr || archive->sourceKind == kArchiveSourceNone) {
    return -1;
  }
  std::memset(file, 0, sizeof *file);
  const unsigned char* raw = FindArchiveEntry(archive, path);
  if (raw == nullptr) return -1;
  return OpenArchivedFileEntry(file, archive, raw, asyncFlag);
}

int OpenArchivedFileEntry(ArchiveFileReader* file, ArchiveReader* archive,
                          const unsigned char* raw, int asyncFlag) {
  if (file == nullptr || archive == nullptr || archive->sourceKind == kArchiveSourceNone ||
      raw == nullptr) {
    return -1;
  }
  std::memset(file, 0, sizeof *file);
  file->archive = archive;
  DecodeArchiveFileEntry(archive, raw, &file->entry);
  if (file->entry.isDirectory) {
    std::memset(file, 0, sizeof *file);
    return -1;
  }
  file->asyncFlag = asyncFlag != 0;
  const std::uint64_t stored =
      file->entry.compressed ? file->entry.compressedSize : file->entry.dataSize;
  if (!FitsIn(archive->dataAreaStart, file->entry.dataPosition, archive->archiveSize) ||
      !FitsIn(archive->dataAreaStart + file->entry.dataPosition, stored, archive->archiveSize)) {
    std::memset(file, 0, sizeof *file);
    return -1;
  }
  file->storedStart = archive->dataAreaStart + file->entry.dataPosition;
  if (archive->sourceKind == kArchiveSourceFile && file->asyncFlag) {
    file->stream = PlainFileOpen(archive->path, 0, 1);
    if (file->stream == nullptr) {
      std::memset(file, 0, sizeof *file);
      return -1;
    }
  }
  if (file->entry.compressed && !LoadCompressed(file)) {
    ReleaseFile(file);
    return -1;
  }
  return 0;
}

int CloseArchivedFile(ArchiveFileReader* file) {
  if (file == nullptr) return -1;
  FinishPending(file);
  ReleaseFile(file);
  return 0;
}

std::uint64_t TellArchivedFile(ArchiveFileReader* file) { return file->position; }

int SeekArchivedFile(ArchiveFileReader* file, std::int64_t offset, int origin) {
  FinishPending(file);
  const std::uint64_t size = file->entry.dataSize;
  std::uint64_t base = 0;
  if (origin == kSeekCurrent) {
    base = file->position;
  } else if (origin == kSeekEnd) {
    base = size;
  }
  std::uint64_t target;
  if (offset < 0) {
    const std::uint64_t back = 0 - static_cast<std::uint64_t>(offset);
    target = back >= base ? 0 : base - back;
  } else {
    const std::uint64_t forward = static_cast<std::uint64_t>(offset);
    target = forward >= size - base ? size : base + forward;
  }
  file->position = target;
  file->endFlag = 0;
  return 0;
}

std::size_t ReadArchivedFile(void* buffer, std::size_t itemSize, std::size_t itemCount,
                             ArchiveFileReader* file) {
  FinishPending(file);
  if (itemSize == 0 || file->endFlag) return 0;
  const std::uint64_t size = file->entry.dataSize;
  if (file->failed || file->position >= size) {
    file->endFlag = 1;
    return 0;
  }
  std::uint64_t bytes = itemCount > SIZE_MAX / itemSize ? SIZE_MAX : itemSize * itemCount;
  if (bytes > size - file->position) bytes = size - file->position;
  ArchiveReader* archive = file->archive;
  if (file->entry.compressed) {
    std::memcpy(buffer, file->unpacked + file->position, static_cast<std::size_t>(bytes));
  } else if (archive->sourceKind == kArchiveSourceMemory) {
    std::memcpy(buffer, archive->image + file->storedStart + file->position,
                static_cast<std::size_t>(bytes));
    if (archive->keepScrambled) {
      Descramble(buffer, bytes, KeyPosition(file, file->position), archive->key);
    }
  } else if (file->asyncFlag) {
    const std::uint64_t at = file->storedStart + file->position;
    if (PlainFileTell(file->stream) != at) {
      PlainFileSeek(file->stream, static_cast<std::int64_t>(at), kSeekSet);
    }
    bytes = PlainFileRead(buffer, 1, static_cast<std::size_t>(bytes), file->stream);
    file->pendingStep = kPendingDescramble;
    file->lastReadPosition = file->position;
    file->lastReadDestination = static_cast<unsigned char*>(buffer);
    file->lastReadBytes = static_cast<std::size_t>(bytes);
  } else {
    bytes = PlainFileReadAt(archive->stream, file->storedStart + file->position, buffer,
                            static_cast<std::size_t>(bytes));
    Descramble(buffer, bytes, KeyPosition(file, file->position), archive->key);
  }
  file->endFlag = 0;
  file->position += bytes;
  return static_cast<std::size_t>(bytes / itemSize);
}

int AtEndArchivedFile(ArchiveFileReader* file) {
  FinishPending(file);
  return file->endFlag ? -1 : 0;
}

int IdleCheckArchivedFile(ArchiveFileReader* file) {
  if (file->pendingStep == kPendingNone) return 1;
  if (file->stream != nullptr && PlainFileIdleCheck(file->stream) == 0) return 0;
  FinishPending(file);
  return 1;
}

}  // namespace ViZav
