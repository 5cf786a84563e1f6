// The engine's heap: a two-level segregated fit (TLSF) allocator over large regions of platform
// memory. Every block starts with a MemoryTag (label, sizes, neighbours, guard bytes) and ends
// with a rear guard; free blocks are filed in 32 x 32 size classes found through two levels of
// bitmaps, so allocation and release take constant time apart from fetching a chunk.
// Depends on the engine lock, the log and formatter (for messages and dumps) and HaltProgram.
// Memory comes only from the platform callbacks given at set-up: the heap never allocates
// through the tracked allocator. Thread-safe: every operation holds the heap's own lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/engine_lock.h"

namespace ViZav {

class TlsfHeap;
struct HeapChunk;

inline constexpr std::uint32_t kMemoryTagMagic = 0x4741545Du;  // "]TAG"
inline constexpr int kMemoryTagNameLength = 17;
inline constexpr int kMemoryGuardBytes = 16;
inline constexpr std::uint8_t kMemoryGuardByte = 0xAA;

// MemoryTag flag bits.
inline constexpr std::uint8_t kTagLineHighBits = 0x03;  // bits 16-17 of the source line
inline constexpr std::uint8_t kTagInUse = 0x04;
inline constexpr std::uint8_t kTagHasNext = 0x08;  // a block follows in the same chunk
inline constexpr std::uint8_t kTagHasPrev = 0x10;  // a block precedes in the same chunk
inline constexpr std::uint8_t kTagPrevFree = 0x20;  // the block before is free (saves reading it)

// The header in front of every block. The user data starts at the first suitably aligned
// address that leaves room for a 32-bit word after the tag; that word, right before the user
// data, holds the distance back to the tag.
struct MemoryTag {
  std::uint32_t magic;
  char name[kMemoryTagNameLength + 1];  // last 17 characters of the unit, "NoName", or "Free"
  std::uint8_t flags;
  std::uint8_t reserved;
  std::uint8_t firstLevel;   // TLSF class while free
  std::uint8_t secondLevel;
  std::uint16_t id;
  std::uint16_t time;
  std::uint16_t line;         // low 16 bits of the source line
  std::uint32_t size;         // whole block, from this tag to the next
  std::uint8_t* userAddress;
  std::uint32_t userSize;
  MemoryTag* prev;            // neighbours in address order within the chunk
  MemoryTag* next;
  MemoryTag* listPrev;        // neighbours in the free list or the used list
  MemoryTag* listNext;
  TlsfHeap* heap;
  HeapChunk* chunk;
  std::uint8_t frontGuard[kMemoryGuardBytes];
};

// A region of platform memory owned by a heap. The record sits at the start of the region,
// the first tag right after it.
struct HeapChunk {
  std::uint8_t* address;
  std::size_t size;
  std::uint8_t grown;       // 1: fetched by growing, returned to the platform when empty
  std::uint32_t usedCount;  // tags in use
  MemoryTag* firstTag;
  HeapChunk* prev;
  HeapChunk* next;
};

// Where a heap gets its chunks: `fetch` reserves and commits at least `bytes` of read-write
// memory and reports its address and the size obtained; `giveBack` returns one.
struct HeapPlatform {
  void* (*fetch)(std::size_t bytes, std::size_t* obtained, void* context);
  void (*giveBack)(void* address, std::size_t bytes, void* context);
  void* context;
};

// The platform's virtual memory as a HeapPlatform.
HeapPlatform VirtualMemoryHeapPlatform();

// Size arithmetic shared with tests.
inline constexpr std::size_t kChunkHeaderBytes = 64;
inline constexpr std::size_t kTagAreaBytes = 128;       // tag, padding and the distance word
inline constexpr std::size_t kMinSplitBytes = 144;      // smallest free block split off
// Blocks (and so tags) start at multiples of this.
inline constexpr std::size_t kBlockGranule = 16;
// The smallest block: tag area, 16 bytes of data and the rear guard, rounded to the granule.
inline constexpr std::size_t kMinBlockBytes =
    (kTagAreaBytes + 16 + 16 + kBlockGranule - 1) / kBlockGranule * kBlockGranule;
inline constexpr std::size_t kMinChunkBytes = 64 + kMinBlockBytes;  // header and one block
inline constexpr std::size_t kMaxHeapAlignment = 65536;
inline constexpr std::uint32_t kMaxBlockBytes = 0x7FFFFFF0u;  // block sizes stay printable as int

// Largest text of one dump line, terminator included.
inline constexpr int kTagLineUnits = 320;

// Writes the dump line of a tag (without a final line feed) into `buffer`.
void FormatMemoryTagLine(const MemoryTag* tag, char16_t* buffer, int units);
// The same; the user bytes are shown only when `withData` is set (a damaged tag's user address
// is not to be trusted).
void FormatMemoryTagLineChecked(const MemoryTag* tag, char16_t* buffer, int units,
                                bool withData);
// Stops the program with "<caller> Error : " and the wrong-pointer text.
[[noreturn]] void StopForWrongPointer(const char16_t* caller);
// The tag in front of a user pointer returned by a heap (no checks).
MemoryTag* MemoryTagOfUser(const void* user);

class TlsfHeap {
 public:
  TlsfHeap() = default;
  TlsfHeap(const TlsfHeap&) = delete;
  TlsfHeap& operator=(const TlsfHeap&) = delete;

  // Prepares an empty heap. `growSize` is added to every request when a chunk is fetched;
  // `alignment` (a power of two, at least 16) is the default alignment of user data.
  void Setup(std::uint32_t growSize, std::uint32_t alignment, const HeapPlatform& platform);
  // Gives every chunk back to the platform and empties the heap.
  void Shutdown();

  // `size` bytes aligned to `alignment` (0: the default), labelled with the unit and line;
  // nullptr for a size of 0, a size or alignment out of range, or when no memory can be had.
  void* Allocate(std::size_t size, std::size_t alignment, const char* unit, int line);

  // Whether `user` lies in one of this heap's chunks.
  bool Owns(const void* user);

  // Releases a block of this heap. Returns false, doing nothing, when `user` lies in none of
  // its chunks. A wrong pointer, a broken guard or a block not in use stops the program with a
  // message starting with `caller` (for example u"FreeMemory").
  bool Release(void* user, const char16_t* caller, std::uint32_t* userSize);

  // Resizes a block of this heap, in place when it can, else by moving it within the heap.
  // Returns false, doing nothing, when `user` lies in none of its chunks; otherwise stores the
  // new pointer in `result` (nullptr on failure, the block then unchanged) and the user sizes
  // before and after. Damage stops the program as Release does.
  bool Reallocate(void* user, std::size_t size, const char* unit, int line,
                  const char16_t* caller, void** result, std::uint32_t* oldUserSize,
                  std::uint32_t* newUserSize);

  // Walks every tag of every chunk; damage stops the program ("HeapErrorCheck Error : ...").
  void Check();
  // Logs the dump line of every block in use, in allocation order.
  void DumpUsed();
  // Seconds stamped into new tags.
  void SetCurrentTime(std::uint16_t seconds);

  // Figures for diagnosis and tests.
  int ChunkCount();
  int TagCount();
  int UsedCount();
  std::uint64_t FreeBytes();

 private:
  void MakeFreeTag(MemoryTag* tag, std::uint32_t size, HeapChunk* chunk);
  void PrefetchListHead(std::uint32_t size);
  void FileFree(MemoryTag* tag);
  void UnfileFree(MemoryTag* tag);
  MemoryTag* FindFree(std::uint32_t need);
  bool Grow(std::uint64_t need);
  HeapChunk* ChunkOf(const void* user);
  MemoryTag* ValidTagOf(HeapChunk* chunk, const void* user);
  MemoryTag* TagForRelease(void* user, const char16_t* caller);
  void Label(MemoryTag* tag, const char* unit, int line);
  void SplitTail(MemoryTag* tag, std::uint8_t* usedEnd);
  void ReleaseTag(MemoryTag* tag);
  void ReturnChunk(HeapChunk* chunk, MemoryTag* tag);

  EngineLock lock_;
  HeapPlatform platform_{};
  std::uint32_t growSize_ = 0;
  std::uint32_t alignment_ = 16;
  std::uint16_t nextId_ = 0;
  std::uint16_t currentTime_ = 0;
  HeapChunk* chunks_ = nullptr;
  int chunkCount_ = 0;
  int tagCount_ = 0;
  int usedCount_ = 0;
  std::uint64_t freeBytes_ = 0;
  std::uint32_t firstBitmap_ = 0;
  std::uint32_t secondBitmaps_[32] = {};
  MemoryTag* freeLists_[32][32] = {};
};

}  // namespace ViZav
