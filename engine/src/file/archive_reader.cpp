// The archive reader: opening an archive from a file or from a memory image (in place, copied,
// or kept scrambled and restored on close), the key and its fallback, descrambling, and path
// resolution through the name, file and directory tables. Every table access is checked against
// the header block and every stored region against the archive size.
// Depends on the plain-file stream, character codes and the tracked allocator.
#include <cstring>

#include "ViZav/CharCode.h"
#include "ViZav/Memory.h"
#include "file/archive.h"
#include "file/archive_format.h"
#include "file/file_internal.h"

namespace ViZav {
namespace {

// Longest path inside an archive handled, in bytes.
constexpr std::size_t kArchivePathBytes = 4096;
// Longest name component handled, in bytes.
constexpr std::size_t kArchiveNameBytes = 1536;

// Overflow-free range test: true when [offset, offset + length) lies inside [0, size). Comparing
// length with size - offset avoids forming the sum, so offset 10, length 2^64 - 5, size 100 is
// rejected instead of wrapping.
bool FitsIn(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// A null key string derives the key from zero bytes. Otherwise the string is measured up to its
// terminator but never past kArchiveKeyStringMaxBytes, so a longer string contributes only that
// prefix.
void DeriveKey(const char* keyString, unsigned char key[kArchiveKeyBytes]) {
  std::size_t length = 0;
  if (keyString != nullptr) {
    while (length < kArchiveKeyStringMaxBytes && keyString[length] != '\0') ++length;
  }
  DeriveArchiveKey(reinterpret_cast<const unsigned char*>(keyString), length, key);
}

// Reads `bytes` bytes at `position` from whichever source the reader has. The range check comes
// first, so neither the memory copy nor the file read goes past archiveSize. A short file read
// counts as failure.
bool ReadSource(ArchiveReader* reader, std::uint64_t position, void* out, std::size_t bytes) {
  if (!FitsIn(position, bytes, reader->archiveSize)) return false;
  if (reader->sourceKind == kArchiveSourceMemory) {
    std::memcpy(out, reader->image + position, bytes);
    return true;
  }
  if (PlainFileSeek(reader->stream, static_cast<std::int64_t>(position), 0) != 0) return false;
  return PlainFileRead(out, 1, bytes, reader->stream) == bytes;
}

// Reads and checks the header under the reader's key: 1 good, 0 wrong magic, -1 damaged.
int ParseHeader(ArchiveReader* reader) {
  unsigned char* head = reader->header;
  std::memset(head, 0, sizeof reader->header);
  // The first four bytes are descrambled at key position 0 on their own, so the magic can be
  // tested before the version, and with it the header length, is known.
  if (!ReadSource(reader, 0, head, 4)) return -1;
  Descramble(head, 4, 0, reader->key);
  if (ReadArchiveU16(head) != kArchiveMagic) return 0;
  const int version = ReadArchiveU16(head + 2);
  // A version above kArchiveMaxVersion counts as damaged (-1), not as a wrong key, so it never
  // triggers the fallback key.
  if (version > kArchiveMaxVersion) return -1;
  const std::size_t headerBytes = ArchiveHeaderBytes(version);
  // The rest of the header is descrambled from key position 4, continuing the key stream where the
  // first four bytes ended.
  if (!ReadSource(reader, 4, head + 4, headerBytes - 4)) return -1;
  Descramble(head + 4, headerBytes - 4, 4, reader->key);

  reader->version = version;
  // Version 6 and later store offsets in 64-bit fields. Earlier versions use 32-bit fields and
  // carry a code page only from version 4.
  reader->wideLayout = version >= 6;
  std::uint64_t codePage = kArchiveDefaultCodePage;
  reader->headerBlockSize = ReadArchiveU32(head + 4);
  if (reader->wideLayout) {
    reader->dataAreaStart = ReadArchiveU64(head + 8);
    reader->headerBlockStart = ReadArchiveU64(head + 16);
    reader->fileTableOffset = ReadArchiveU64(head + 24);
    reader->directoryTableOffset = ReadArchiveU64(head + 32);
    codePage = ReadArchiveU64(head + 40);
  } else {
    reader->dataAreaStart = ReadArchiveU32(head + 8);
    reader->headerBlockStart = ReadArchiveU32(head + 12);
    reader->fileTableOffset = ReadArchiveU32(head + 16);
    reader->directoryTableOffset = ReadArchiveU32(head + 20);
    if (version >= 4) codePage = ReadArchiveU32(head + 24);
  }
  // An unrecognised code page is replaced by the default rather than rejected.
  reader->codePage = IsAcceptedArchiveCodePage(codePage) ? static_cast<int>(codePage)
                                                         : kArchiveDefaultCodePage;

  // The header block must lie inside the archive and hold the root directory's entry.
  if (!FitsIn(reader->headerBlockStart, reader->headerBlockSize, reader->archiveSize)) return -1;
  // Bounding both table offsets by headerBlockSize here lets later code compute headerBlockSize
  // minus either offset without wrapping.
  if (reader->fileTableOffset > reader->headerBlockSize) return -1;
  if (!FitsIn(reader->directoryTableOffset, ArchiveDirectoryEntryBytes(version),
              reader->headerBlockSize)) {
    return -1;
  }
  return 1;
}

// Tries the derived key, then the fallback key. 0 or -1.
int ParseHeaderWithKeys(ArchiveReader* reader, const char* keyString) {
  // Only a wrong magic (0) retries with the fallback key; a damaged header (-1) under the derived
  // key fails at once. Whichever key parsed stays in reader->key, and every later descramble uses
  // it.
  DeriveKey(keyString, reader->key);
  int result = ParseHeader(reader);
  if (result == 0) {
    FillFallbackArchiveKey(reader->key);
    result = ParseHeader(reader);
  }
  return result == 1 ? 0 : -1;
}

std::uint64_t ReadField(const ArchiveReader* reader, const unsigned char* p) {
  return reader->wideLayout ? ReadArchiveU64(p) : ReadArchiveU32(p);
}

// A directory entry's four fields; false when it lies outside the block.
bool ReadDirectoryEntry(const ArchiveReader* reader, std::uint64_t directory,
                        std::uint64_t fields[4]) {
  // `directory` is a byte offset relative to the directory table. An entry is four fields of 4 or
  // 8 bytes, depending on layout. The callers here read field 1 as the parent, field 2 as the file
  // count and field 3 as the file-table offset.
  const std::size_t entryBytes = ArchiveDirectoryEntryBytes(reader->version);
  const std::uint64_t tableBytes = reader->headerBlockSize - reader->directoryTableOffset;
  if (!FitsIn(directory, entryBytes, tableBytes)) return false;
  const unsigned char* p = reader->headerBlock + reader->directoryTableOffset + directory;
  const std::size_t fieldBytes = reader->wideLayout ? 8 : 4;
  for (int i = 0; i < 4; ++i) fields[i] = ReadField(reader, p + i * fieldBytes);
  return true;
}

// ----- Characters of the archive's code page.

bool IsDoubleBytePage(int codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// Bytes of the character at `p`, never more than `remaining`.
std::size_t CharStep(int codePage, const unsigned char* p, std::size_t remaining) {
  const std::size_t unit = GetCodePageUnitSize(codePage) == 2 ? 2 : 1;
  std::size_t step = unit;
  // Only the listed double-byte pages look for two-byte characters, and only when the lead byte
  // has its high bit set and a non-zero byte follows; GetCharBytes then decides. The result is
  // clipped to `remaining`, so a lead byte in the last position steps one byte and never reads
  // past the end.
  if (IsDoubleBytePage(codePage) && p[0] >= 0x80 && remaining >= 2 && p[1] != 0) {
    const int bytes = GetCharBytes(p, codePage);
    if (bytes == 2) step = 2;
  }
  return step > remaining ? remaining : step;
}

// The unit value of a single-unit character.
std::uint32_t UnitValue(int codePage, const unsigned char* p) {
  // Page 1201 reads the first byte as the high one; every other two-byte page reads it as the low
  // one.
  if (GetCodePageUnitSize(codePage) == 2) {
    return codePage == 1201 ? static_cast<std::uint32_t>((p[0] << 8) | p[1])
                            : static_cast<std::uint32_t>(p[0] | (p[1] << 8));
  }
  return p[0];
}

std::size_t UnitSize(int codePage) { return GetCodePageUnitSize(codePage) == 2 ? 2 : 1; }

// Length in bytes of a zero-terminated string of the code page, scanning at most `limit` bytes;
// `limit` + 1 when no terminator was found.
std::size_t TextBytes(int codePage, const void* text, std::size_t limit) {
  const unsigned char* p = static_cast<const unsigned char*>(text);
  const std::size_t unit = UnitSize(codePage);
  std::size_t length = 0;
  // Only whole units are scanned, so on two-byte pages a terminator is two zero bytes at an even
  // offset. With limit 4096 and no terminator the result is 4097, which callers reject with ">
  // kArchivePathBytes".
  while (length + unit <= limit) {
    if (p[length] == 0 && (unit == 1 || p[length + 1] == 0)) return length;
    length += unit;
  }
  return limit + 1;
}

bool IsSeparatorAt(int codePage, const unsigned char* p, std::size_t step) {
  // Only a single-unit character can be a separator, so the second byte of a double-byte character
  // that equals the backslash code does not split the path.
  if (step != UnitSize(codePage)) return false;
  const std::uint32_t value = UnitValue(codePage, p);
  return value == '\\' || value == '/';
}

// A name in the form of the name table: upper-case copy, zero-padded to L units, and its sum.
struct NameForm {
  // The upper-cased name, zero-padded up to units * 4 bytes, which is the length compared against
  // the table.
  unsigned char bytes[kArchiveNameBytes + 4];
  // Count of 4-byte groups, as ArchiveNameUnits gives for the name's byte length; it is compared
  // directly with the count stored in the table.
  std::size_t units;
  // 16-bit wrapping sum of the upper-cased bytes. It is compared before the byte compare, so most
  // mismatches are rejected cheaply.
  std::uint16_t checkSum;
};

// Names longer than kArchiveNameBytes fail. Only single-unit ASCII a–z are upper-cased, so the
// bytes of double-byte characters stay as they are. Example: single-byte "ab" becomes "AB", with
// sum 0x41 + 0x42 = 0x83.
bool MakeNameForm(int codePage, const unsigned char* name, std::size_t bytes, NameForm* form) {
  if (bytes > kArchiveNameBytes) return false;
  form->units = ArchiveNameUnits(bytes);
  std::memset(form->bytes, 0, form->units * 4);
  std::memcpy(form->bytes, name, bytes);
  const std::size_t unit = UnitSize(codePage);
  for (std::size_t i = 0; i < bytes;) {
    const std::size_t step = CharStep(codePage, form->bytes + i, bytes - i);
    if (step == unit) {
      const std::uint32_t value = UnitValue(codePage, form->bytes + i);
      if (value >= 'a' && value <= 'z') {
        // The letter's byte is the low byte: first in little-endian units, last in big-endian.
        const std::size_t at = (unit == 2 && codePage == 1201) ? i + 1 : i;
        form->bytes[at] = static_cast<unsigned char>(form->bytes[at] - ('a' - 'A'));
      }
    }
    // A zero step would stall the loop; advancing one byte keeps it finite.
    i += step == 0 ? 1 : step;
  }
  std::uint16_t sum = 0;
  // The sum covers the name's own bytes only; the padding is zero and would not change it.
  for (std::size_t i = 0; i < bytes; ++i) sum = static_cast<std::uint16_t>(sum + form->bytes[i]);
  form->checkSum = sum;
  return true;
}

// Looks for the entry named `form` among the entries of a directory: directories when
// `wantDirectory`, files otherwise. The raw entry, or nullptr.
const unsigned char* SearchDirectory(const ArchiveReader* reader, std::uint64_t directory,
                                     const NameForm& form, bool wantDirectory) {
  // A linear scan of the directory's file list. Both sides use the upper-cased form, so ASCII
  // letters match regardless of case. The returned pointer points into the header block.
  const unsigned char* first;
  std::uint64_t count;
  if (!GetArchiveDirectoryFiles(reader, directory, &first, &count)) return nullptr;
  const std::size_t entryBytes = ArchiveFileEntryBytes(reader->version);
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char* raw = first + i * entryBytes;
    ArchiveFileEntry entry;
    DecodeArchiveFileEntry(reader, raw, &entry);
    if (entry.isDirectory != wantDirectory) continue;
    // A name record is a 2-byte unit count, a 2-byte sum, then units * 4 upper-cased bytes
    // followed by units * 4 original bytes. The count and sum are checked before the full record's
    // range, so the cheap rejects come first.
    if (!FitsIn(entry.nameOffset, 4, reader->headerBlockSize)) continue;
    const unsigned char* name = reader->headerBlock + entry.nameOffset;
    const std::size_t units = ReadArchiveU16(name);
    if (units != form.units || ReadArchiveU16(name + 2) != form.checkSum) continue;
    if (!FitsIn(entry.nameOffset + 4, units * 8, reader->headerBlockSize)) continue;
    // Only the upper-cased copy is compared.
    if (std::memcmp(name + 4, form.bytes, units * 4) == 0) return raw;
  }
  return nullptr;
}

// Moves the current directory by one component. 0, -1.
int StepDirectory(ArchiveReader* reader, const unsigned char* name, std::size_t bytes) {
  const std::size_t unit = UnitSize(reader->codePage);
  // "." leaves the directory as it is. ".." moves to the parent and fails wherever
  // GetArchiveDirectoryParent finds none.
  if (bytes == unit && UnitValue(reader->codePage, name) == '.') return 0;
  if (bytes == 2 * unit && UnitValue(reader->codePage, name) == '.' &&
      UnitValue(reader->codePage, name + unit) == '.') {
    std::uint64_t parent;
    if (!GetArchiveDirectoryParent(reader, reader->currentDirectory, &parent)) return -1;
    reader->currentDirectory = parent;
    return 0;
  }
  NameForm form;
  if (!MakeNameForm(reader->codePage, name, bytes, &form)) return -1;
  // Only entries flagged as directories match, so a file with the same name is never entered.
  const unsigned char* raw = SearchDirectory(reader, reader->currentDirectory, form, true);
  if (raw == nullptr) return -1;
  ArchiveFileEntry entry;
  DecodeArchiveFileEntry(reader, raw, &entry);
  std::uint64_t fields[4];
  // For a directory entry, dataPosition is an offset in the directory table. It is checked before
  // it becomes currentDirectory, so on any failure currentDirectory is unchanged.
  if (!ReadDirectoryEntry(reader, entry.dataPosition, fields)) return -1;
  reader->currentDirectory = entry.dataPosition;
  return 0;
}

// Splits a path into components. `next` is called with each component (possibly empty) and
// whether a separator follows it.
template <typename Visit>
bool ForEachComponent(int codePage, const unsigned char* path, std::size_t bytes, Visit visit) {
  // "a/b/" gives ("a", true), ("b", true), ("", false); "/x" gives ("", true), then ("x", false).
  // The walk stops as soon as `visit` returns false, and the function then returns false.
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < bytes) {
    const std::size_t step = CharStep(codePage, path + i, bytes - i);
    if (IsSeparatorAt(codePage, path + i, step)) {
      if (!visit(path + start, i - start, true)) return false;
      start = i + step;
    }
    i += step == 0 ? 1 : step;
  }
  return visit(path + start, bytes - start, false);
}

bool HasSeparator(int codePage, const unsigned char* path, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes;) {
    const std::size_t step = CharStep(codePage, path + i, bytes - i);
    if (IsSeparatorAt(codePage, path + i, step)) return true;
    i += step == 0 ? 1 : step;
  }
  return false;
}

bool AddRegion(ArchiveReader* reader, std::uint64_t offset, std::uint64_t size,
               std::uint64_t keyPosition, std::size_t* capacity) {
  // The array starts at 16 entries and doubles. `capacity` belongs to the caller, so every region
  // added during one open shares it. If reallocation fails, the old array and count are kept and
  // false is returned.
  if (reader->regionCount == *capacity) {
    const std::size_t grown = *capacity == 0 ? 16 : *capacity * 2;
    void* regions = VZ_REALLOC(reader->regions, grown * sizeof(ArchiveScrambledRegion));
    if (regions == nullptr) return false;
    reader->regions = static_cast<ArchiveScrambledRegion*>(regions);
    *capacity = grown;
  }
  reader->regions[reader->regionCount++] = {offset, size, keyPosition};
  return true;
}

// Descrambles a region of the image in place and remembers it for the close.
bool DescrambleInPlace(ArchiveReader* reader, std::uint64_t offset, std::uint64_t size,
                       std::uint64_t keyPosition, std::size_t* capacity) {
  // The region is recorded before it is descrambled. A failed recording therefore leaves the image
  // bytes as they were, and everything descrambled is known to RestoreRegions.
  if (!AddRegion(reader, offset, size, keyPosition, capacity)) return false;
  Descramble(reader->image + offset, size, keyPosition, reader->key);
  return true;
}

void RestoreRegions(ArchiveReader* reader) {
  // Each recorded region goes through Descramble again at the key position it was descrambled at,
  // most recent first, so the caller's image returns to its stored form. The count is then
  // cleared, so a second call does nothing.
  for (std::size_t i = reader->regionCount; i > 0; --i) {
    const ArchiveScrambledRegion& region = reader->regions[i - 1];
    Descramble(reader->image + region.offset, region.size, region.keyPosition, reader->key);
  }
  reader->regionCount = 0;
}

// Descrambles the stored bytes of every file reachable from the root, each once, in place.
bool DescrambleFilesInPlace(ArchiveReader* reader, std::size_t* capacity) {
  // Walks directories depth-first with an explicit stack, starting at the root. Two bitmaps mark
  // visited directory slots and file-table slots, so a directory or file reached by more than one
  // path, or through a loop, is handled once and the walk ends.
  const std::size_t directoryBytes = ArchiveDirectoryEntryBytes(reader->version);
  const std::size_t fileBytes = ArchiveFileEntryBytes(reader->version);
  const std::uint64_t directorySlots =
      (reader->headerBlockSize - reader->directoryTableOffset) / directoryBytes;
  const std::uint64_t fileSlots =
      (reader->headerBlockSize - reader->fileTableOffset) / fileBytes + 1;
  // One bit per slot, plus a whole spare byte as rounding.
  const std::size_t directoryMapBytes = static_cast<std::size_t>(directorySlots / 8 + 1);
  const std::size_t fileMapBytes = static_cast<std::size_t>(fileSlots / 8 + 1);
  unsigned char* directoryMap = static_cast<unsigned char*>(VZ_ALLOC_ZEROED(directoryMapBytes));
  unsigned char* fileMap = static_cast<unsigned char*>(VZ_ALLOC_ZEROED(fileMapBytes));
  std::size_t stackCapacity = 64;
  std::uint64_t* stack = static_cast<std::uint64_t*>(VZ_ALLOC(stackCapacity * 8));
  bool good = directoryMap != nullptr && fileMap != nullptr && stack != nullptr;
  std::size_t depth = 0;
  if (good) {
    stack[depth++] = kArchiveRootDirectory;
    directoryMap[0] |= 1;
  }
  const unsigned char* fileTable = reader->headerBlock + reader->fileTableOffset;
  while (good && depth > 0) {
    const std::uint64_t directory = stack[--depth];
    const unsigned char* first;
    std::uint64_t count;
    // A directory whose entry cannot be read is skipped, not treated as an error.
    if (!GetArchiveDirectoryFiles(reader, directory, &first, &count)) continue;
    for (std::uint64_t i = 0; i < count && good; ++i) {
      const unsigned char* raw = first + i * fileBytes;
      // A file's slot is its distance from the start of the file table in whole entries.
      const std::uint64_t index = static_cast<std::uint64_t>(raw - fileTable) / fileBytes;
      if (index >= fileSlots || (fileMap[index / 8] & (1u << (index % 8))) != 0) continue;
      fileMap[index / 8] |= static_cast<unsigned char>(1u << (index % 8));
      ArchiveFileEntry entry;
      DecodeArchiveFileEntry(reader, raw, &entry);
      if (entry.isDirectory) {
        std::uint64_t fields[4];
        // A subdirectory must have a readable entry and is marked before it is pushed, so each is
        // pushed at most once.
        if (!ReadDirectoryEntry(reader, entry.dataPosition, fields)) continue;
        const std::uint64_t slot = entry.dataPosition / directoryBytes;
        if (slot >= directorySlots || (directoryMap[slot / 8] & (1u << (slot % 8))) != 0) continue;
        directoryMap[slot / 8] |= static_cast<unsigned char>(1u << (slot % 8));
        // The stack doubles when full. If growth fails, the walk stops and false is returned.
        if (depth == stackCapacity) {
          void* grown = VZ_REALLOC(stack, stackCapacity * 2 * 8);
          if (grown == nullptr) {
            good = false;
            break;
          }
          stack = static_cast<std::uint64_t*>(grown);
          stackCapacity *= 2;
        }
        stack[depth++] = entry.dataPosition;
        continue;
      }
      // Compressed files are descrambled over their compressed size, others over dataSize. The key
      // position comes from the version, the absolute start and dataSize.
      const std::uint64_t stored = entry.compressed ? entry.compressedSize : entry.dataSize;
      // Data positions are relative to dataAreaStart. An entry whose region would pass the
      // archive's end is left scrambled rather than failing the open.
      if (!FitsIn(reader->dataAreaStart, entry.dataPosition, reader->archiveSize)) continue;
      const std::uint64_t start = reader->dataAreaStart + entry.dataPosition;
      if (!FitsIn(start, stored, reader->archiveSize)) continue;  // fails when read
      good = DescrambleInPlace(reader, start, stored,
                               ArchiveDataKeyPosition(reader->version, start, entry.dataSize, 0),
                               capacity);
    }
  }
  // The maps and the stack are freed on every path out of the walk.
  VZ_FREE(directoryMap);
  VZ_FREE(fileMap);
  VZ_FREE(stack);
  return good;
}

// Undoes whatever an open did. For a file it closes the stream. For a memory image it frees a
// copied image, or restores the descrambled regions of a borrowed one before the region list is
// freed. It then frees the owned header block and zeroes the whole reader.
void ReleaseReader(ArchiveReader* reader) {
  if (reader->sourceKind == kArchiveSourceFile && reader->stream != nullptr) {
    PlainFileClose(reader->stream);
  }
  if (reader->sourceKind == kArchiveSourceMemory) {
    if (reader->imageCopied) {
      VZ_FREE(reader->image);
    } else {
      RestoreRegions(reader);
    }
  }
  VZ_FREE(reader->ownedHeaderBlock);
  VZ_FREE(reader->regions);
  std::memset(reader, 0, sizeof *reader);
}

// Keeps the archive's path for the streams its files open of their own; false when it does not
// fit, since a cut path could name another file.
bool CopyPath(ArchiveReader* reader, const char16_t* path) {
  if (path == nullptr) return true;
  // One unit is kept for the terminator. The copy succeeds only if the source's terminator is
  // reached within that limit. A null path succeeds and leaves the path empty.
  const std::size_t limit = sizeof reader->path / sizeof reader->path[0] - 1;
  std::size_t i = 0;
  for (; i < limit && path[i] != 0; ++i) reader->path[i] = path[i];
  reader->path[i] = 0;
  return path[i] == 0;
}

}  // namespace

void Descramble(void* bytes, std::uint64_t count, std::uint64_t keyPosition,
                const unsigned char key[kArchiveKeyBytes]) {
  ScrambleArchiveBytes(bytes, count, keyPosition, key);
}

int OpenArchiveFile(ArchiveReader* reader, const char16_t* path, const char* keyString) {
  // The reader must be in its not-opened state; an open reader is rejected rather than
  // overwritten.
  if (reader == nullptr || reader->sourceKind != kArchiveSourceNone || path == nullptr) return -1;
  std::memset(reader, 0, sizeof *reader);
  if (!CopyPath(reader, path)) {
    // The partial copy is cleared so no cut path is left behind.
    reader->path[0] = 0;
    return -1;
  }
  reader->stream = PlainFileOpen(path, 0, 0);
  if (reader->stream == nullptr) return -1;
  reader->sourceKind = kArchiveSourceFile;
  reader->archiveSize = PlainFileSize(reader->stream);
  // A header block size of zero is rejected as well.
  if (ParseHeaderWithKeys(reader, keyString) != 0 || reader->headerBlockSize == 0) {
    ReleaseReader(reader);
    return -1;
  }
  // The header block is read into owned memory and descrambled there at its version-specific key
  // position; the archive file itself is never written.
  reader->ownedHeaderBlock =
      static_cast<unsigned char*>(VZ_ALLOC(static_cast<std::size_t>(reader->headerBlockSize)));
  if (reader->ownedHeaderBlock == nullptr ||
      !ReadSource(reader, reader->headerBlockStart, reader->ownedHeaderBlock,
                  static_cast<std::size_t>(reader->headerBlockSize))) {
    ReleaseReader(reader);
    return -1;
  }
  Descramble(reader->ownedHeaderBlock, reader->headerBlockSize,
             ArchiveHeaderBlockKeyPosition(reader->version, reader->headerBlockStart),
             reader->key);
  reader->headerBlock = reader->ownedHeaderBlock;
  // Every open starts path resolution at the root.
  reader->currentDirectory = kArchiveRootDirectory;
  return 0;
}

// Holds the image in one of three ways. A copied image is owned and freed on close. A borrowed
// image kept scrambled gets only a descrambled copy of the header block. Any other image is
// descrambled in place, each region recorded so close can restore it. keepScrambled is read only
// when copyImage is zero, so a copied image is always descrambled in place.
int OpenArchiveMemory(ArchiveReader* reader, void* image, std::uint64_t imageSize, int copyImage,
                      int keepScrambled, const char* keyString, const char16_t* path) {
  if (reader == nullptr || reader->sourceKind != kArchiveSourceNone || image == nullptr ||
      imageSize == 0) {
    return -1;
  }
  std::memset(reader, 0, sizeof *reader);
  reader->sourceKind = kArchiveSourceMemory;
  // The result is not checked here; the path is kept only for streams opened later.
  CopyPath(reader, path);
  if (copyImage) {
    reader->image = static_cast<unsigned char*>(VZ_ALLOC(static_cast<std::size_t>(imageSize)));
    if (reader->image == nullptr) {
      // Nothing else has been set up yet, so clearing the reader is enough.
      std::memset(reader, 0, sizeof *reader);
      return -1;
    }
    std::memcpy(reader->image, image, static_cast<std::size_t>(imageSize));
    reader->imageCopied = true;
  } else {
    reader->image = static_cast<unsigned char*>(image);
    reader->keepScrambled = keepScrambled != 0;
  }
  reader->imageSize = imageSize;
  reader->archiveSize = imageSize;
  if (ParseHeaderWithKeys(reader, keyString) != 0 || reader->headerBlockSize == 0) {
    ReleaseReader(reader);
    return -1;
  }

  // One capacity is shared by every DescrambleInPlace call of this open, so it stays in step with
  // reader->regions.
  std::size_t capacity = 0;
  bool good = true;
  if (reader->keepScrambled) {
    // Only the tables are descrambled, in a copy; the image stays untouched.
    reader->ownedHeaderBlock =
        static_cast<unsigned char*>(VZ_ALLOC(static_cast<std::size_t>(reader->headerBlockSize)));
    good = reader->ownedHeaderBlock != nullptr;
    if (good) {
      std::memcpy(reader->ownedHeaderBlock, reader->image + reader->headerBlockStart,
                  static_cast<std::size_t>(reader->headerBlockSize));
      Descramble(reader->ownedHeaderBlock, reader->headerBlockSize,
                 ArchiveHeaderBlockKeyPosition(reader->version, reader->headerBlockStart),
                 reader->key);
      reader->headerBlock = reader->ownedHeaderBlock;
    }
  } else if (reader->version <= 4) {
    // Every byte sits at its absolute key position: descramble the whole image at once.
    good = DescrambleInPlace(reader, 0, imageSize, 0, &capacity);
    reader->headerBlock = reader->image + reader->headerBlockStart;
  } else {
    // From version 5 on, the header block is descrambled at its own key position, followed by each
    // reachable file's stored bytes.
    good = DescrambleInPlace(reader, reader->headerBlockStart, reader->headerBlockSize,
                             ArchiveHeaderBlockKeyPosition(reader->version,
                                                           reader->headerBlockStart),
                             &capacity);
    reader->headerBlock = reader->image + reader->headerBlockStart;
    good = good && DescrambleFilesInPlace(reader, &capacity);
  }
  if (!good) {
    // ReleaseReader also restores any regions already descrambled, so a borrowed image is handed
    // back as it was.
    ReleaseReader(reader);
    return -1;
  }
  reader->currentDirectory = kArchiveRootDirectory;
  return 0;
}

int CloseArchive(ArchiveReader* reader) {
  // Only a null reader fails; otherwise everything the open acquired is released.
  if (reader == nullptr) return -1;
  ReleaseReader(reader);
  return 0;
}

// Wide layout: eight 64-bit fields at 8-byte steps. Narrow layout: a 32-bit name offset and
// attributes, three 64-bit times, then 32-bit position and size. From version 2 a 32-bit
// compressed size follows; before that, the none value stands in its place.
void DecodeArchiveFileEntry(const ArchiveReader* reader, const unsigned char* raw,
                            ArchiveFileEntry* entry) {
  const int version = reader->version;
  if (reader->wideLayout) {
    entry->nameOffset = ReadArchiveU64(raw);
    entry->attributes = ReadArchiveU64(raw + 8);
    entry->creationTime = ReadArchiveU64(raw + 16);
    entry->lastAccessTime = ReadArchiveU64(raw + 24);
    entry->lastWriteTime = ReadArchiveU64(raw + 32);
    entry->dataPosition = ReadArchiveU64(raw + 40);
    entry->dataSize = ReadArchiveU64(raw + 48);
    entry->compressedSize = ReadArchiveU64(raw + 56);
  } else {
    entry->nameOffset = ReadArchiveU32(raw);
    entry->attributes = ReadArchiveU32(raw + 4);
    entry->creationTime = ReadArchiveU64(raw + 8);
    entry->lastAccessTime = ReadArchiveU64(raw + 16);
    entry->lastWriteTime = ReadArchiveU64(raw + 24);
    entry->dataPosition = ReadArchiveU32(raw + 32);
    entry->dataSize = ReadArchiveU32(raw + 36);
    entry->compressedSize = version >= 2 ? ReadArchiveU32(raw + 40) : ArchiveNoneValue(version);
  }
  entry->isDirectory = (entry->attributes & kArchiveDirectoryAttribute) != 0;
  // A file is compressed only when its compressed size differs from the version's none value.
  entry->compressed = version >= 2 && entry->compressedSize != ArchiveNoneValue(version);
}

// Field 3 is the list's byte offset in the file table and field 2 its entry count. An offset past
// the table gives an empty list with success. The count is clipped to the entries that fit: with
// tableBytes 1000, offset 800 and 64-byte entries, 3 fit, so a stored count of 10 yields 3.
bool GetArchiveDirectoryFiles(const ArchiveReader* reader, std::uint64_t directory,
                              const unsigned char** first, std::uint64_t* count) {
  std::uint64_t fields[4];
  if (!ReadDirectoryEntry(reader, directory, fields)) return false;
  const std::size_t entryBytes = ArchiveFileEntryBytes(reader->version);
  const std::uint64_t tableBytes = reader->headerBlockSize - reader->fileTableOffset;
  const std::uint64_t offset = fields[3];
  if (offset > tableBytes) {
    *first = nullptr;
    *count = 0;
    return true;
  }
  const std::uint64_t fitting = (tableBytes - offset) / entryBytes;
  *first = reader->headerBlock + reader->fileTableOffset + offset;
  *count = fields[2] < fitting ? fields[2] : fitting;
  return true;
}

bool GetArchiveDirectoryParent(const ArchiveReader* reader, std::uint64_t directory,
                               std::uint64_t* parent) {
  std::uint64_t fields[4];
  if (!ReadDirectoryEntry(reader, directory, fields)) return false;
  // Field 1 holds the parent's offset. The none value marks a directory without a parent, and the
  // parent must itself be a readable entry.
  const std::uint64_t candidate = fields[1];
  if (candidate == ArchiveNoneValue(reader->version)) return false;
  if (!ReadDirectoryEntry(reader, candidate, fields)) return false;
  *parent = candidate;
  return true;
}

const unsigned char* GetArchiveEntryNameBytes(const ArchiveReader* reader,
                                              const ArchiveFileEntry& entry, bool upperCase,
                                              std::size_t* bytes) {
  // `upperCase` picks the first, upper-cased copy; otherwise the original copy that follows it is
  // used. The length runs to the first terminator but never past units * 4 bytes, because
  // TextBytes returns units * 4 + 1 when there is no terminator.
  if (!FitsIn(entry.nameOffset, 4, reader->headerBlockSize)) return nullptr;
  const unsigned char* name = reader->headerBlock + entry.nameOffset;
  const std::size_t units = ReadArchiveU16(name);
  if (!FitsIn(entry.nameOffset + 4, units * 8, reader->headerBlockSize)) return nullptr;
  const unsigned char* text = name + 4 + (upperCase ? 0 : units * 4);
  const std::size_t length = TextBytes(reader->codePage, text, units * 4);
  *bytes = length > units * 4 ? units * 4 : length;
  return text;
}

bool GetArchiveEntryName(const ArchiveReader* reader, const ArchiveFileEntry& entry,
                         bool upperCase, char16_t* buffer, std::size_t units) {
  if (units == 0) return false;
  buffer[0] = 0;
  std::size_t bytes;
  const unsigned char* text = GetArchiveEntryNameBytes(reader, entry, upperCase, &bytes);
  if (text == nullptr) return false;
  // The name is cut to 2048 bytes and four zero bytes follow it, giving a terminator whether units
  // are one or two bytes wide.
  unsigned char copy[2048 + 4];
  if (bytes > 2048) bytes = 2048;
  std::memcpy(copy, text, bytes);
  std::memset(copy + bytes, 0, 4);
  ConvertStringCharCode(copy, reader->codePage, buffer, units * sizeof(char16_t),
                        kCodePageUtf16LE);
  // The last unit is zeroed so the result is terminated even when conversion fills the buffer.
  buffer[units - 1] = 0;
  return true;
}

int ChangeArchiveDirectory(ArchiveReader* reader, const void* path) {
  if (reader == nullptr || reader->sourceKind == kArchiveSourceNone || path == nullptr) return -1;
  // The path is in the archive's code page and must end within kArchivePathBytes.
  const std::size_t bytes = TextBytes(reader->codePage, path, kArchivePathBytes);
  if (bytes > kArchivePathBytes) return -1;
  const unsigned char* text = static_cast<const unsigned char*>(path);
  bool first = true;
  const bool ok = ForEachComponent(
      reader->codePage, text, bytes,
      [&](const unsigned char* name, std::size_t length, bool separatorFollows) {
        const bool leading = first;
        first = false;
        // A leading separator resets to the root; other empty components, from doubled or trailing
        // separators, are ignored. Steps take effect as they come, so a failing component leaves
        // currentDirectory at the last directory reached.
        if (length == 0) {
          if (leading && separatorFollows) reader->currentDirectory = kArchiveRootDirectory;
          return true;
        }
        return StepDirectory(reader, name, length) == 0;
      });
  return ok ? 0 : -1;
}

const unsigned char* FindArchiveEntry(ArchiveReader* reader, const void* path) {
  if (reader == nullptr || reader->sourceKind == kArchiveSourceNone || path == nullptr) {
    return nullptr;
  }
  const std::size_t bytes = TextBytes(reader->codePage, path, kArchivePathBytes);
  if (bytes > kArchivePathBytes) return nullptr;
  const unsigned char* text = static_cast<const unsigned char*>(path);
  NameForm form;
  // Without separators, the name is looked up as a file in the current directory.
  if (!HasSeparator(reader->codePage, text, bytes)) {
    if (!MakeNameForm(reader->codePage, text, bytes, &form)) return nullptr;
    return SearchDirectory(reader, reader->currentDirectory, form, false);
  }
  // The walk moves currentDirectory; it is restored afterwards, so a lookup never changes it.
  const std::uint64_t saved = reader->currentDirectory;
  const unsigned char* found = nullptr;
  bool first = true;
  ForEachComponent(reader->codePage, text, bytes,
                   [&](const unsigned char* name, std::size_t length, bool separatorFollows) {
                     const bool leading = first;
                     first = false;
                     if (length == 0) {
                       if (leading && separatorFollows) {
                         reader->currentDirectory = kArchiveRootDirectory;
                       }
                       return true;  // an empty last component: the path names a directory
                     }
                     // Each component is first tried as a subdirectory.
                     if (StepDirectory(reader, name, length) == 0) return true;
                     // Not a subdirectory: the file to look for; the rest is not examined.
                     if (MakeNameForm(reader->codePage, name, length, &form)) {
                       found = SearchDirectory(reader, reader->currentDirectory, form, false);
                     }
                     return false;
                   });
  reader->currentDirectory = saved;
  return found;
}

int LocateArchiveFile(ArchiveReader* reader, int codePage, const void* name,
                      std::uint64_t* offset, std::uint64_t* size) {
  if (reader == nullptr || reader->sourceKind == kArchiveSourceNone || name == nullptr) return -1;
  unsigned char converted[kArchivePathBytes + 4];
  // The first call, with no buffer, measures the converted name; names that need more than
  // kArchivePathBytes are refused before converting.
  const int needed = ConvertStringCharCode(name, codePage, nullptr, 0, reader->codePage);
  if (needed <= 0 || static_cast<std::size_t>(needed) > kArchivePathBytes) return -1;
  ConvertStringCharCode(name, codePage, converted, kArchivePathBytes, reader->codePage);
  // Four zero bytes after the buffer ensure that FindArchiveEntry's scan finds a terminator.
  std::memset(converted + kArchivePathBytes, 0, 4);
  const unsigned char* raw = FindArchiveEntry(reader, converted);
  if (raw == nullptr) return -1;
  ArchiveFileEntry entry;
  DecodeArchiveFileEntry(reader, raw, &entry);
  // The absolute offset is dataAreaStart + dataPosition, and this check rejects sums that would
  // pass 2^64. The size reported is the uncompressed dataSize.
  if (!FitsIn(reader->dataAreaStart, entry.dataPosition, ~0ull)) return -1;
  if (offset != nullptr) *offset = reader->dataAreaStart + entry.dataPosition;
  if (size != nullptr) *size = entry.dataSize;
  return 0;
}

}  // namespace ViZav
