// Archive lookup: the archive-aware default FileAccessOps. Open finds out whether a directory on
// the path exists as an archive file ("Data" as "Data.bin"), serves the file out of it, and opens
// the loose file only when no archive holds the path. Opened archives stay in a cache shared by
// every file read from them; a last-hit memory skips the walk for repeated reads from the same
// archive. Also the directory search over archives and folders and the archive settings.
// Depends on the archive reader, the plain-file stream, the platform file system, character
// codes, the log, the tracked allocator and the engine lock.
#include <cstring>

#include "ViZav/CharCode.h"
#include "ViZav/File.h"
#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "ViZav/Stream.h"
#include "core/engine_lock.h"
#include "file/archive.h"
#include "file/archive_format.h"
#include "file/archive_lookup.h"
#include "file/file_internal.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "text/wide_text.h"

namespace ViZav {
namespace {

constexpr int kArchiveCacheSlots = 4096;
// An archive is named by a full engine path, as long as any other.
constexpr int kArchiveNameUnits = kFilePathUnits;
constexpr int kOpenFileSlots = kMaxOpenFiles;
constexpr int kExtensionUnits = 64;
constexpr std::size_t kInnerPathBytes = 1536;
// The stream pointer Open hands out: the slot index with the top four bits set, never null.
constexpr std::uintptr_t kStreamTag = static_cast<std::uintptr_t>(0xF) << (sizeof(void*) * 8 - 4);

struct CachedArchive {
  ArchiveReader reader;
  int referenceCount;
  char16_t name[kArchiveNameUnits];
  PlatformFileIdentity identity;  // to notice that the file was removed or replaced
  char platformPath[4096];        // where the name led when the archive was opened
  bool stale;                     // no longer found by name; closed once unreferenced
};

enum OpenFileKind : int { kLooseFile = 0, kArchivedFile = 1 };

struct OpenFileRecord {
  int kind;
  void* plain;     // loose file
  int cacheSlot;   // archived file
  ArchiveFileReader file;
};

struct FindRecord {
  FindRecord* nextLive;
  bool platform;
  std::intptr_t platformSearch;
  int cacheSlot;
  std::uint64_t directory;
  const unsigned char* first;
  std::uint64_t count;
  std::uint64_t next;
  int pseudo;  // 0: "." next, 1: ".." next, 2: entries
  char16_t pattern[260];
};

// The archive layer's state. Every field is guarded by `Lock()`, except that the open-file slot
// of a file in use is read without it by the thread that uses the file.
struct ArchiveLayer {
  CachedArchive* cache[kArchiveCacheSlots];
  int cacheUsed;
  OpenFileRecord* files[kOpenFileSlots];
  int fileCount;
  int firstFreeFile;  // no free slot below this one
  char16_t lastHitPrefix[kFilePathUnits];
  int lastHitLength;
  int lastHitSlot;  // -1: nothing remembered
  char16_t extension[kExtensionUnits];  // empty: "ZUZ"
  char keyString[kArchiveKeyStringMaxBytes + 1];
  bool keySet;
  FindRecord* searches;
};

ArchiveLayer gLayer = {{}, 0, {}, 0, 0, {}, 0, -1, {}, {}, false, nullptr};

EngineLock& Lock() {
  static EngineLock lock;
  return lock;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool Equal(const char16_t* a, const char16_t* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

bool SameIdentity(const PlatformFileIdentity& a, const PlatformFileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedNs == b.modifiedNs;
}

void FreeCacheSlot(int slot) {
  CachedArchive* cached = gLayer.cache[slot];
  CloseArchive(&cached->reader);
  VZ_FREE(cached);
  gLayer.cache[slot] = nullptr;
  --gLayer.cacheUsed;
  if (gLayer.lastHitSlot == slot) gLayer.lastHitSlot = -1;
}

void CloseUnreferencedArchives() {
  for (int slot = 0; slot < kArchiveCacheSlots; ++slot) {
    if (gLayer.cache[slot] != nullptr && gLayer.cache[slot]->referenceCount < 1) {
      FreeCacheSlot(slot);
    }
  }
}

void ReleaseArchive(int slot) {
  CachedArchive* cached = gLayer.cache[slot];
  if (cached == nullptr) return;
  if (cached->referenceCount > 0) --cached->referenceCount;
  // A stale archive can never be found again: close it as soon as nobody reads from it.
  if (cached->stale && cached->referenceCount < 1) FreeCacheSlot(slot);
}

// Takes a reference on the archive named `name`, opening it into the cache when needed.
// The slot, or -1.
int AcquireArchive(const char16_t* name, int hint) {
  if (Utf16Length(name) >= static_cast<std::size_t>(kArchiveNameUnits)) return -1;
  int slot = -1;
  if (hint >= 0 && gLayer.cache[hint] != nullptr && !gLayer.cache[hint]->stale &&
      Equal(gLayer.cache[hint]->name, name)) {
    slot = hint;
  } else {
    for (int i = 0; i < kArchiveCacheSlots; ++i) {
      if (gLayer.cache[i] != nullptr && !gLayer.cache[i]->stale &&
          Equal(gLayer.cache[i]->name, name)) {
        slot = i;
        break;
      }
    }
  }
  if (slot >= 0) {
    // The archive file may have been removed or replaced since it was opened: an open file
    // stays readable here after its name is gone, so compare what the name names now.
    PlatformFileIdentity now;
    if (PlatformGetNativePathIdentity(gLayer.cache[slot]->platformPath, &now) == 0 &&
        SameIdentity(now, gLayer.cache[slot]->identity)) {
      ++gLayer.cache[slot]->referenceCount;
      return slot;
    }
    gLayer.cache[slot]->stale = true;
    if (gLayer.cache[slot]->referenceCount < 1) FreeCacheSlot(slot);
  }

  PlatformFileIdentity identity;
  if (PlatformGetPathIdentity(name, &identity) != 0) return -1;  // nothing by that name
  if (gLayer.cacheUsed >= kArchiveCacheSlots) {
    CloseUnreferencedArchives();
    if (gLayer.cacheUsed >= kArchiveCacheSlots) return -1;
  }
  CachedArchive* cached = static_cast<CachedArchive*>(VZ_ALLOC_ZEROED(sizeof(CachedArchive)));
  if (cached == nullptr) return -1;
  if (OpenArchiveFile(&cached->reader, name, gLayer.keySet ? gLayer.keyString : nullptr) != 0) {
    VZ_FREE(cached);
    return -1;
  }
  if (PlatformResolvePath(name, cached->platformPath, sizeof cached->platformPath) < 0) {
    CloseArchive(&cached->reader);
    VZ_FREE(cached);
    return -1;
  }
  cached->referenceCount = 1;
  cached->identity = identity;
  std::memcpy(cached->name, name, (Utf16Length(name) + 1) * sizeof(char16_t));
  for (slot = 0; slot < kArchiveCacheSlots; ++slot) {
    if (gLayer.cache[slot] == nullptr) break;
  }
  gLayer.cache[slot] = cached;
  ++gLayer.cacheUsed;
  return slot;
}

// `directory` + "." + extension into `name`. false when it does not fit.
bool MakeArchiveName(const char16_t* directory, std::size_t length, char16_t* name) {
  const char16_t* extension = gLayer.extension[0] != 0 ? gLayer.extension : u"ZUZ";
  const std::size_t extensionLength = Utf16Length(extension);
  if (length + 1 + extensionLength >= static_cast<std::size_t>(kArchiveNameUnits)) return false;
  std::memcpy(name, directory, length * sizeof(char16_t));
  name[length] = u'.';
  std::memcpy(name + length + 1, extension, (extensionLength + 1) * sizeof(char16_t));
  return true;
}

// Converts the part of the path inside the archive into the archive's code page.
bool ConvertInnerPath(int slot, const char16_t* rest, unsigned char* inner) {
  const int codePage = gLayer.cache[slot]->reader.codePage;
  const int needed = ConvertStringCharCode(rest, kCodePageUtf16LE, nullptr, 0, codePage);
  if (needed <= 0 || static_cast<std::size_t>(needed) > kInnerPathBytes) return false;
  ConvertStringCharCode(rest, kCodePageUtf16LE, inner, kInnerPathBytes, codePage);
  return true;
}

// Finds the archive that holds `path`: takes a reference on its cache slot and gives the part of
// the path inside it (upper-cased UTF-16 in `rest`, converted in `inner`). false when no
// archive holds the path. Called with the lock held.
bool ResolveArchivePath(const char16_t* path, int* slotOut, char16_t* rest,
                        unsigned char* inner) {
  char16_t current[kFilePathUnits];
  char16_t full[kFilePathUnits];
  if (path == nullptr || PlatformCurrentDirectory(current, kFilePathUnits) < 0) return false;
  if (BuildFullPath(path, full, kFilePathUnits, current, true) != 0) return false;
  const std::size_t length = Utf16Length(full);
  char16_t name[kArchiveNameUnits];

  // The last hit: a path in the same archive skips the walk.
  if (gLayer.lastHitSlot >= 0) {
    const std::size_t prefix = static_cast<std::size_t>(gLayer.lastHitLength);
    if (length > prefix && IsSeparator(full[prefix]) &&
        std::memcmp(full, gLayer.lastHitPrefix, prefix * sizeof(char16_t)) == 0 &&
        MakeArchiveName(full, prefix, name)) {
      const int slot = AcquireArchive(name, gLayer.lastHitSlot);
      if (slot >= 0) {
        std::memcpy(rest, full + prefix + 1, (length - prefix) * sizeof(char16_t));
        if (!ConvertInnerPath(slot, rest, inner)) {
          ReleaseArchive(slot);
          return false;
        }
        gLayer.lastHitSlot = slot;
        *slotOut = slot;
        return true;
      }
      gLayer.lastHitSlot = -1;
    }
  }

  // The walk: each directory on the path is tried as an archive.
  std::size_t i = 0;
  if (full[0] == u'\\' && full[1] == u'\\') {
    i = 2;
  } else if (full[0] == u'\\') {
    i = 1;  // the root of the file system
  }
  for (;;) {
    const std::size_t start = i;
    while (full[i] != 0 && !IsSeparator(full[i])) ++i;
    if (full[i] == 0 || i == start) return false;  // the last component, or an empty one
    if (MakeArchiveName(full, i, name)) {
      const int slot = AcquireArchive(name, -1);
      if (slot >= 0) {
        std::memcpy(rest, full + i + 1, (length - i) * sizeof(char16_t));
        if (!ConvertInnerPath(slot, rest, inner)) {
          ReleaseArchive(slot);
          return false;
        }
        std::memcpy(gLayer.lastHitPrefix, full, i * sizeof(char16_t));
        gLayer.lastHitLength = static_cast<int>(i);
        gLayer.lastHitSlot = slot;
        *slotOut = slot;
        return true;
      }
    }
    ++i;
  }
}

OpenFileRecord* RecordOf(void* stream) {
  const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(stream);
  if ((value & kStreamTag) != kStreamTag) return nullptr;
  const std::uintptr_t index = value & ~kStreamTag;
  if (index >= static_cast<std::uintptr_t>(kOpenFileSlots)) return nullptr;
  return gLayer.files[index];
}

// ----- The archive-aware slots.

void* ArchiveOpen(const char16_t* path, int cacheFlag, int, int asyncFlag) {
  if (path == nullptr) return nullptr;
  VZ_LOCK_SCOPE(Lock());
  if (gLayer.fileCount >= kOpenFileSlots) {
    LogAdd(u"同時に開けるファイルの数が限界を超えました\n");
    return nullptr;
  }
  int index = gLayer.firstFreeFile;
  while (gLayer.files[index] != nullptr) ++index;  // a free slot exists below the limit
  OpenFileRecord* record = static_cast<OpenFileRecord*>(VZ_ALLOC_ZEROED(sizeof(OpenFileRecord)));
  if (record == nullptr) {
    LogAdd(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
    return nullptr;
  }
  bool opened = false;
  int slot;
  char16_t rest[kFilePathUnits];
  unsigned char inner[kInnerPathBytes + 4];
  if (ResolveArchivePath(path, &slot, rest, inner)) {
    if (OpenArchivedFile(&record->file, &gLayer.cache[slot]->reader, inner, asyncFlag) == 0) {
      record->kind = kArchivedFile;
      record->cacheSlot = slot;
      opened = true;
    } else {
      ReleaseArchive(slot);
    }
  }
  if (!opened) {
    record->plain = PlainFileOpen(path, cacheFlag, asyncFlag);
    record->kind = kLooseFile;
    opened = record->plain != nullptr;
  }
  if (!opened) {
    VZ_FREE(record);
    return nullptr;
  }
  gLayer.files[index] = record;
  ++gLayer.fileCount;
  gLayer.firstFreeFile = index + 1;
  return reinterpret_cast<void*>(kStreamTag | static_cast<std::uintptr_t>(index));
}

int ArchiveClose(void* stream) {
  VZ_LOCK_SCOPE(Lock());
  OpenFileRecord* record = RecordOf(stream);
  if (record == nullptr) return -1;
  const int index = static_cast<int>(reinterpret_cast<std::uintptr_t>(stream) & ~kStreamTag);
  if (record->kind == kArchivedFile) {
    CloseArchivedFile(&record->file);
    ReleaseArchive(record->cacheSlot);
  } else {
    PlainFileClose(record->plain);
  }
  VZ_FREE(record);
  gLayer.files[index] = nullptr;
  --gLayer.fileCount;
  if (index < gLayer.firstFreeFile) gLayer.firstFreeFile = index;
  return 0;
}

std::uint64_t ArchiveTell(void* stream) {
  OpenFileRecord* record = RecordOf(stream);
  if (record == nullptr) return 0;
  return record->kind == kArchivedFile ? TellArchivedFile(&record->file)
                                       : PlainFileTell(record->plain);
}

int ArchiveSeek(void* stream, std::int64_t offset, int origin) {
  OpenFileRecord* record = RecordOf(stream);
  if (record == nullptr) return -1;
  return record->kind == kArchivedFile ? SeekArchivedFile(&record->file, offset, origin)
                                       : PlainFileSeek(record->plain, offset, origin);
}

std::size_t ArchiveRead(void* buffer, std::size_t itemSize, std::size_t itemCount, void* stream) {
  OpenFileRecord* record = RecordOf(stream);
  if (record == nullptr || buffer == nullptr) return 0;
  return record->kind == kArchivedFile
             ? ReadArchivedFile(buffer, itemSize, itemCount, &record->file)
             : PlainFileRead(buffer, itemSize, itemCount, record->plain);
}

int ArchiveAtEnd(void* stream) {
  OpenFileRecord* record = RecordOf(stream);
  if (record == nullptr) return -1;
  return record->kind == kArchivedFile ? AtEndArchivedFile(&record->file)
                                       : PlainFileAtEnd(record->plain);
}

int ArchiveIdleCheck(void* stream) {
  OpenFileRecord* record = RecordOf(stream);
  if (record == nullptr) return 1;
  return record->kind == kArchivedFile ? IdleCheckArchivedFile(&record->file)
                                       : PlainFileIdleCheck(record->plain);
}

// ----- Directory search.

bool IsLiveSearch(FindRecord* record) {
  for (FindRecord* live = gLayer.searches; live != nullptr; live = live->nextLive) {
    if (live == record) return true;
  }
  return false;
}

void UnlinkSearch(FindRecord* record) {
  for (FindRecord** link = &gLayer.searches; *link != nullptr; link = &(*link)->nextLive) {
    if (*link == record) {
      *link = record->nextLive;
      return;
    }
  }
}

void FillPseudoEntry(FileFindInfo* info, const char16_t* name) {
  if (info == nullptr) return;
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->name, name, (Utf16Length(name) + 1) * sizeof(char16_t));
}

// The next result of an archive search. false when none is left. Lock held.
bool NextArchiveResult(FindRecord* record, FileFindInfo* info) {
  if (record->pseudo == 0) {
    record->pseudo = record->directory == kArchiveRootDirectory ? 2 : 1;
    FillPseudoEntry(info, u".");
    return true;
  }
  if (record->pseudo == 1) {
    record->pseudo = 2;
    FillPseudoEntry(info, u"..");
    return true;
  }
  const ArchiveReader& reader = gLayer.cache[record->cacheSlot]->reader;
  const std::size_t entryBytes = ArchiveFileEntryBytes(reader.version);
  while (record->next < record->count) {
    const unsigned char* raw = record->first + record->next * entryBytes;
    ++record->next;
    ArchiveFileEntry entry;
    DecodeArchiveFileEntry(&reader, raw, &entry);
    char16_t upper[260];
    if (!GetArchiveEntryName(&reader, entry, true, upper, 260)) continue;
    if (!MatchWildcard(record->pattern, upper, 0)) continue;
    if (info != nullptr) {
      std::memset(info, 0, sizeof *info);
      GetArchiveEntryName(&reader, entry, false, info->name, 260);
      info->isDirectory = entry.isDirectory ? 1 : 0;
      info->size = entry.dataSize;
      PlatformFileTimeToLocalDate(entry.creationTime, &info->creationTime);
      PlatformFileTimeToLocalDate(entry.lastWriteTime, &info->lastWriteTime);
    }
    return true;
  }
  return false;
}

std::intptr_t ArchiveFindFirst(const char16_t* pattern, FileFindInfo* info) {
  if (pattern == nullptr) return -1;
  FindRecord* record = static_cast<FindRecord*>(VZ_ALLOC_ZEROED(sizeof(FindRecord)));
  if (record == nullptr) return -1;
  VZ_LOCK_SCOPE(Lock());
  int slot;
  char16_t rest[kFilePathUnits];
  unsigned char inner[kInnerPathBytes + 4];
  if (!ResolveArchivePath(pattern, &slot, rest, inner)) {
    record->platform = true;
    record->platformSearch = PlatformFindFirst(pattern, info);
    if (record->platformSearch == -1) {
      VZ_FREE(record);
      return -1;
    }
  } else {
    // Split the inner path into its folder and the name pattern.
    std::size_t split = Utf16Length(rest);
    while (split > 0 && !IsSeparator(rest[split - 1])) --split;
    const char16_t* namePattern = rest + split;
    if (Utf16Length(namePattern) >= 260) {
      ReleaseArchive(slot);
      VZ_FREE(record);
      return -1;
    }
    std::memcpy(record->pattern, namePattern, (Utf16Length(namePattern) + 1) * sizeof(char16_t));
    ArchiveReader* reader = &gLayer.cache[slot]->reader;
    const std::uint64_t saved = reader->currentDirectory;
    bool found = true;
    if (split > 0) {
      rest[split] = 0;  // keep the trailing separator: "A\" walks into A
      found = ConvertInnerPath(slot, rest, inner) && ChangeArchiveDirectory(reader, inner) == 0;
    }
    record->directory = reader->currentDirectory;
    reader->currentDirectory = saved;
    if (!found || !GetArchiveDirectoryFiles(reader, record->directory, &record->first,
                                            &record->count)) {
      ReleaseArchive(slot);
      VZ_FREE(record);
      return -1;
    }
    record->cacheSlot = slot;
    NextArchiveResult(record, info);  // "." always comes first
  }
  record->nextLive = gLayer.searches;
  gLayer.searches = record;
  return reinterpret_cast<std::intptr_t>(record);
}

int ArchiveFindNext(std::intptr_t search, FileFindInfo* info) {
  FindRecord* record = reinterpret_cast<FindRecord*>(search);
  VZ_LOCK_SCOPE(Lock());
  if (!IsLiveSearch(record)) return -1;
  if (record->platform) return PlatformFindNext(record->platformSearch, info);
  return NextArchiveResult(record, info) ? 0 : -1;
}

int ArchiveFindClose(std::intptr_t search) {
  FindRecord* record = reinterpret_cast<FindRecord*>(search);
  VZ_LOCK_SCOPE(Lock());
  if (!IsLiveSearch(record)) return 0;
  UnlinkSearch(record);
  if (record->platform) {
    PlatformFindClose(record->platformSearch);
  } else {
    ReleaseArchive(record->cacheSlot);
  }
  VZ_FREE(record);
  return 0;
}

const FileAccessOps kArchiveFileAccessOps = {
    .Open = ArchiveOpen,
    .Close = ArchiveClose,
    .Tell = ArchiveTell,
    .Seek = ArchiveSeek,
    .Read = ArchiveRead,
    .AtEnd = ArchiveAtEnd,
    .IdleCheck = ArchiveIdleCheck,
    .SetCurrentDir =
        [](const char16_t* path) { return GetPlainFileAccessOps()->SetCurrentDir(path); },
    .GetCurrentDir =
        [](char16_t* buffer) { return GetPlainFileAccessOps()->GetCurrentDir(buffer); },
    .GetCurrentDirSized =
        [](char16_t* buffer, std::size_t bytes) {
          return GetPlainFileAccessOps()->GetCurrentDirSized(buffer, bytes);
        },
    .FindFirst = ArchiveFindFirst,
    .FindNext = ArchiveFindNext,
    .FindClose = ArchiveFindClose,
};

}  // namespace

const FileAccessOps* GetArchiveFileAccessOps() { return &kArchiveFileAccessOps; }

int SetArchiveExtension(const char16_t* extension) {
  VZ_LOCK_SCOPE(Lock());
  std::size_t length = 0;
  if (extension != nullptr) {
    while (length < static_cast<std::size_t>(kExtensionUnits) && extension[length] != 0) ++length;
  }
  if (length == 0 || length >= static_cast<std::size_t>(kExtensionUnits)) {
    gLayer.extension[0] = 0;  // the default, "ZUZ"
  } else {
    std::memcpy(gLayer.extension, extension, length * sizeof(char16_t));
    gLayer.extension[length] = 0;
  }
  return 0;
}

int SetArchiveKeyString(const char16_t* keyString) {
  VZ_LOCK_SCOPE(Lock());
  if (keyString == nullptr) {
    gLayer.keySet = false;
    std::memset(gLayer.keyString, 0, sizeof gLayer.keyString);
    return 0;
  }
  char converted[64] = {};
  ConvertStringCharCode(keyString, kCodePageUtf16LE, converted, sizeof converted - 1,
                        kCodePageShiftJis);
  std::memcpy(gLayer.keyString, converted, kArchiveKeyStringMaxBytes);
  gLayer.keyString[kArchiveKeyStringMaxBytes] = '\0';
  gLayer.keySet = true;
  return 0;
}

int TerminateArchiveLayer() {
  VZ_LOCK_SCOPE(Lock());
  CloseUnreferencedArchives();
  gLayer.lastHitSlot = -1;
  return 0;
}

int GetOpenFileCount() {
  VZ_LOCK_SCOPE(Lock());
  return gLayer.fileCount;
}

int GetCachedArchiveCount() {
  VZ_LOCK_SCOPE(Lock());
  return gLayer.cacheUsed;
}

}  // namespace ViZav
