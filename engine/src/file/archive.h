// Archives: the reader of the scrambled, optionally LZ-compressed archive format held in a file
// or in memory (ArchiveReader), path resolution inside it, and the reader of one stored file
// (ArchiveFileReader) that the archive-aware FileAccessOps serve archived files with.
// Every table access is checked against the header block, every stored region against the
// archive's size: damaged archives fail to open or to read, never read out of bounds.
// Depends on the plain-file stream, the LZ decoder, character codes and the tracked allocator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/archive_key.h"
#include "file/file_internal.h"

namespace ViZav {

enum ArchiveSourceKind : int { kArchiveSourceNone = 0, kArchiveSourceFile = 1, kArchiveSourceMemory = 2 };

// A region of a memory image descrambled in place, to be scrambled again on close.
struct ArchiveScrambledRegion {
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t keyPosition;
};

// An open archive. Zero-filled means empty. Used by one thread at a time (the archive cache's
// lock guards it while it is shared).
struct ArchiveReader {
  int sourceKind;
  unsigned char header[48];  // descrambled copy
  int version;
  int codePage;
  bool wideLayout;  // version 6: 64-bit fields
  unsigned char key[kArchiveKeyBytes];
  std::uint64_t archiveSize;
  std::uint64_t dataAreaStart;
  std::uint64_t headerBlockStart;
  std::uint64_t headerBlockSize;
  std::uint64_t fileTableOffset;       // from the header block start
  std::uint64_t directoryTableOffset;  // from the header block start
  const unsigned char* headerBlock;    // descrambled
  unsigned char* ownedHeaderBlock;     // when the reader allocated it
  std::uint64_t currentDirectory;      // directory entry offset from the directory table start
  // File source.
  void* stream;
  char16_t path[kFilePathUnits];  // any engine path fits
  // Memory source.
  unsigned char* image;
  std::uint64_t imageSize;
  bool imageCopied;
  bool keepScrambled;
  ArchiveScrambledRegion* regions;  // descrambled in place inside the caller's image
  std::size_t regionCount;
};

// A file table entry, decoded.
struct ArchiveFileEntry {
  std::uint64_t nameOffset;
  std::uint64_t attributes;
  std::uint64_t creationTime;
  std::uint64_t lastAccessTime;
  std::uint64_t lastWriteTime;
  std::uint64_t dataPosition;
  std::uint64_t dataSize;
  std::uint64_t compressedSize;
  bool isDirectory;
  bool compressed;
};

// `keyString`: code page 932 bytes, zero-terminated, at most 12 used; null (or empty) for the
// default key. 0, -1 on failure (nothing is logged).
int OpenArchiveFile(ArchiveReader* reader, const char16_t* path, const char* keyString);
// `image` is used in place (descrambled, and restored on close) unless `copyImage` is set;
// `keepScrambled` (only without `copyImage`) leaves the stored bytes scrambled in the image.
int OpenArchiveMemory(ArchiveReader* reader, void* image, std::uint64_t imageSize, int copyImage,
                      int keepScrambled, const char* keyString, const char16_t* path);
int CloseArchive(ArchiveReader* reader);

void Descramble(void* bytes, std::uint64_t count, std::uint64_t keyPosition,
                const unsigned char key[kArchiveKeyBytes]);

// Paths inside the archive are zero-terminated strings in the archive's code page, with "\" or
// "/" separators.
int ChangeArchiveDirectory(ArchiveReader* reader, const void* path);
// The raw file table entry of a file (not a directory), or nullptr. The current directory is
// left as it was.
const unsigned char* FindArchiveEntry(ArchiveReader* reader, const void* path);
// The absolute offset of a file's stored bytes and its data size; `name` is in `codePage`.
int LocateArchiveFile(ArchiveReader* reader, int codePage, const void* name,
                      std::uint64_t* offset, std::uint64_t* size);

// Decodes a raw file table entry.
void DecodeArchiveFileEntry(const ArchiveReader* reader, const unsigned char* raw,
                            ArchiveFileEntry* entry);
// The name of an entry as written (`upperCase` false) or its upper-case copy, converted to
// UTF-16 into `units` units (cut to fit). false when the name entry lies outside the block.
bool GetArchiveEntryName(const ArchiveReader* reader, const ArchiveFileEntry& entry,
                         bool upperCase, char16_t* buffer, std::size_t units);
// The raw name bytes of an entry (upper-case copy or as written) and their length up to the
// first terminator; nullptr when the name entry lies outside the block.
const unsigned char* GetArchiveEntryNameBytes(const ArchiveReader* reader,
                                              const ArchiveFileEntry& entry, bool upperCase,
                                              std::size_t* bytes);
// The file table entries of the directory at `directory` (offset in the directory table):
// a pointer to the first raw entry and how many of them lie inside the block. false when the
// directory entry lies outside the block.
bool GetArchiveDirectoryFiles(const ArchiveReader* reader, std::uint64_t directory,
                              const unsigned char** first, std::uint64_t* count);
// The parent of a directory (offset), or false for the root or a damaged entry.
bool GetArchiveDirectoryParent(const ArchiveReader* reader, std::uint64_t directory,
                               std::uint64_t* parent);
inline constexpr std::uint64_t kArchiveRootDirectory = 0;

// ----- Reading one stored file.

enum ArchivePendingStep : int { kPendingNone = 0, kPendingDecode = 1, kPendingDescramble = 2 };

struct ArchiveFileReader {
  ArchiveReader* archive;
  ArchiveFileEntry entry;
  std::uint64_t storedStart;  // absolute offset of the stored bytes
  // Asynchronous reads of a file source: a threaded plain stream of its own on the archive file.
  // Synchronous reads go to the archive's stream by position, which no file shares: each has its
  // own position here, and no descriptor per open file is needed.
  void* stream;
  int endFlag;
  std::uint64_t position;
  unsigned char* unpacked;  // the whole file, compressed files only
  unsigned char* packed;    // compressed bytes waiting to be decoded
  int asyncFlag;
  int pendingStep;
  bool failed;  // a deferred decode failed: reads give nothing
  std::uint64_t lastReadPosition;  // offset within the stored bytes
  unsigned char* lastReadDestination;
  std::size_t lastReadBytes;
};

// Opens the file at `path` (archive code page) inside an open archive. With `asyncFlag` the
// stored bytes are read in the background and finished on first use. 0, -1.
int OpenArchivedFile(ArchiveFileReader* file, ArchiveReader* archive, const void* path,
                     int asyncFlag);
// Opens the file of a raw file table entry (from FindArchiveEntry or a directory walk).
int OpenArchivedFileEntry(ArchiveFileReader* file, ArchiveReader* archive,
                          const unsigned char* raw, int asyncFlag);
int CloseArchivedFile(ArchiveFileReader* file);
std::uint64_t TellArchivedFile(ArchiveFileReader* file);
// Any origin but 1 (current) and 2 (end) counts from the start. 0.
int SeekArchivedFile(ArchiveFileReader* file, std::int64_t offset, int origin);
// Items read; a trailing partial item is copied but not counted.
std::size_t ReadArchivedFile(void* buffer, std::size_t itemSize, std::size_t itemCount,
                             ArchiveFileReader* file);
int AtEndArchivedFile(ArchiveFileReader* file);
int IdleCheckArchivedFile(ArchiveFileReader* file);

}  // namespace ViZav
