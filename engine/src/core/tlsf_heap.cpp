// TLSF heap: blocks carved from platform chunks, free blocks filed by size class (first level:
// the highest set bit of the size; second level: the five bits below it) with one bitmap bit per
// non-empty class, so a fitting class is found with a few bit operations and neighbours are
// merged at once. Guards of 0xAA around each block catch overruns on release and in Check.
// Allocation and release start loading the cache lines they are going to touch as soon as
// their addresses are known, so that the misses of one operation overlap.
// Depends on the engine lock, the log, the formatter, HaltProgram and (for the default
// callbacks) the platform's virtual memory.
#include "core/tlsf_heap.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <new>

#include "ViZav/Format.h"
#include "ViZav/Log.h"
#include "core/halt.h"
#include "platform/platform.h"

namespace ViZav {
namespace {

static_assert(sizeof(MemoryTag) + sizeof(std::uint32_t) <= kTagAreaBytes);
static_assert(sizeof(HeapChunk) <= kChunkHeaderBytes);
static_assert(kMinSplitBytes == kTagAreaBytes + kMemoryGuardBytes);
static_assert(kChunkHeaderBytes % kBlockGranule == 0 && kTagAreaBytes % kBlockGranule == 0);

constexpr char16_t kMagicText[] =
    u" Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています";
constexpr char16_t kGuardText[] =
    u" Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます";
constexpr char16_t kDoubleReleaseText[] =
    u" Error : 解放済みのメモリに対して再度解放しようとしました";
constexpr char16_t kCheckCaller[] = u"HeapErrorCheck";
constexpr char16_t kCheckMagicText[] = u" Error : メモリタグの MagicID が不正です、メモリが破壊されています";
constexpr char16_t kCheckPlaceText[] = u" Error : メモリタグがチャンクの範囲外にあります";
constexpr char16_t kCheckOwnerText[] = u" Error : メモリタグの所属情報が不正です";
constexpr char16_t kCheckShapeText[] = u" Error : メモリタグのサイズか前後のつながりが不正です";
constexpr char16_t kSubHeapCaller[] = u"SubHeapMemory";
constexpr char16_t kSubHeapShapeText[] = u" Error : 空になったチャンクのタグ構成が不正です";
constexpr char16_t kSubHeapListText[] = u" Error : 空になったチャンクがヒープのチャンクリストにありません";

constexpr char kNoName[] = "NoName";

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

// The TLSF class of a block size: the highest set bit, then the five bits below it (for sizes
// under 32, the bits below it moved up to five places). A size of 0, which no block has, is
// taken as 1 so that the class stays inside the tables.
inline void ClassOf(std::uint32_t size, int* firstLevel, int* secondLevel) {
  int first = std::bit_width(size | 1u) - 1;
  *firstLevel = first;
  *secondLevel = static_cast<int>(((std::uint64_t{size} << 5) >> first) & 31u);
}

// Guard bytes are written and checked 16 at a time, as two 64-bit words.
constexpr std::uint64_t kGuardWord = 0xAAAAAAAAAAAAAAAAull;
static_assert(kMemoryGuardBytes == 16 && kMemoryGuardByte == 0xAA);

inline void StoreGuard16(std::uint8_t* at) {
  std::memcpy(at, &kGuardWord, 8);
  std::memcpy(at + 8, &kGuardWord, 8);
}

// Zero when the 16 bytes at `at` are all guard bytes.
inline std::uint64_t GuardDifference16(const std::uint8_t* at) {
  std::uint64_t low, high;
  std::memcpy(&low, at, 8);
  std::memcpy(&high, at + 8, 8);
  return (low ^ kGuardWord) | (high ^ kGuardWord);
}

// The first granule boundary after `from` that 16 bytes stored or checked at `from` do not
// reach.
inline std::uintptr_t NextGranuleAfter16(const std::uint8_t* from) {
  return (reinterpret_cast<std::uintptr_t>(from) + kBlockGranule) &
         ~std::uintptr_t{kBlockGranule - 1};
}

// Fills [from, end) with guard bytes. `end` is granule-aligned and at least 16 bytes past
// `from`. The range is the padding after the user data (under 16 bytes), any slack of a block
// not worth splitting and the 16-byte rear guard, so one unaligned 16-byte store at `from` and
// one at `end - 16` cover it unless there is slack, whose granules are filled in between.
inline void FillGuard(std::uint8_t* from, std::uint8_t* end) {
  StoreGuard16(from);
  StoreGuard16(end - kMemoryGuardBytes);
  auto last = reinterpret_cast<std::uintptr_t>(end - kMemoryGuardBytes);
  for (std::uintptr_t at = NextGranuleAfter16(from); at < last; at += kBlockGranule) {
    StoreGuard16(reinterpret_cast<std::uint8_t*>(at));
  }
}

// Whether every byte of [from, end) is a guard byte; the same shape of range as FillGuard.
inline bool GuardIntact(const std::uint8_t* from, const std::uint8_t* end) {
  std::uint64_t difference = GuardDifference16(from) | GuardDifference16(end - kMemoryGuardBytes);
  auto last = reinterpret_cast<std::uintptr_t>(end - kMemoryGuardBytes);
  for (std::uintptr_t at = NextGranuleAfter16(from); at < last; at += kBlockGranule) {
    difference |= GuardDifference16(reinterpret_cast<const std::uint8_t*>(at));
  }
  return difference == 0;
}

std::uint8_t* BlockEnd(MemoryTag* tag) { return reinterpret_cast<std::uint8_t*>(tag) + tag->size; }

// The end of the last block of a chunk.
std::uint8_t* ChunkEnd(const HeapChunk* chunk) {
  std::uint64_t payload = (chunk->size - kChunkHeaderBytes) & ~std::uint64_t{kBlockGranule - 1};
  if (payload > kMaxBlockBytes) payload = kMaxBlockBytes;
  return chunk->address + kChunkHeaderBytes + payload;
}

void SetNeighbourFlags(MemoryTag* tag) {
  std::uint8_t flags = tag->flags & static_cast<std::uint8_t>(~(kTagHasNext | kTagHasPrev));
  if (tag->next != nullptr) flags |= kTagHasNext;
  if (tag->prev != nullptr) flags |= kTagHasPrev;
  tag->flags = flags;
}

// Tells the block after `tag` whether `tag` is free.
void NoteStateForNext(MemoryTag* tag) {
  MemoryTag* next = tag->next;
  if (next == nullptr) return;
  if ((tag->flags & kTagInUse) != 0) {
    next->flags &= static_cast<std::uint8_t>(~kTagPrevFree);
  } else {
    next->flags |= kTagPrevFree;
  }
}

// Starts loading the cache line holding `offset` bytes past `base` for writing, so that the
// misses of a heap operation overlap instead of following one another. Never faults, whatever
// the address (null or stale pointers included); the sum is formed on integers for that reason.
inline void Prefetch(const void* base, std::size_t offset = 0) {
  __builtin_prefetch(
      reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(base) + offset), 1);
}

// Prefetches the fields of a free neighbour that merging reads and writes: size, next and the
// free-list links (offsets 32 to 87 of the tag, at most two cache lines).
inline void PrefetchMergeFields(const MemoryTag* tag) {
  Prefetch(tag, offsetof(MemoryTag, size));
  Prefetch(tag, offsetof(MemoryTag, listNext));
}

bool IsPowerOfTwo(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Stores the last 17 characters of `name`, zero-padded. Unit names are mostly source paths
// longer than that, which take one fixed-width copy.
void SetName(MemoryTag* tag, const char* name) {
  std::size_t length = std::strlen(name);
  if (length >= static_cast<std::size_t>(kMemoryTagNameLength)) {
    std::memcpy(tag->name, name + length - kMemoryTagNameLength, kMemoryTagNameLength);
    tag->name[kMemoryTagNameLength] = 0;
    return;
  }
  std::memset(tag->name, 0, sizeof tag->name);
  std::memcpy(tag->name, name, length);
}

// The name of a free block, stored as one fixed-width copy.
constexpr char kFreeNameField[kMemoryTagNameLength + 1] = {'F', 'r', 'e', 'e'};
static_assert(sizeof kFreeNameField == sizeof MemoryTag::name);

inline void SetFreeName(MemoryTag* tag) {
  std::memcpy(tag->name, kFreeNameField, sizeof kFreeNameField);
}

// Whether a tag's sizes and user address describe a block that lies inside [tag, limit).
bool TagShapeValid(const MemoryTag* tag, const std::uint8_t* limit) {
  const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(tag);
  if (tag->size < kMinSplitBytes || tag->size % kBlockGranule != 0) return false;
  if (tag->size > static_cast<std::uint64_t>(limit - base)) return false;
  if ((tag->flags & kTagInUse) == 0) return true;
  const std::uint8_t* user = tag->userAddress;
  if (user < base + kTagAreaBytes || user > base + tag->size - kMemoryGuardBytes) return false;
  return tag->userSize <= static_cast<std::uint64_t>(base + tag->size - kMemoryGuardBytes - user);
}

// The guards of a tag whose shape is valid: the front guard and, for a block in use, every byte
// from the end of the user data to the end of the block (the rear guard and the padding before
// it, so that even one byte written past the end is seen); for a free block its last 16 bytes.
inline bool GuardsIntact(MemoryTag* tag) {
  if (GuardDifference16(tag->frontGuard) != 0) return false;
  std::uint8_t* end = BlockEnd(tag);
  if ((tag->flags & kTagInUse) != 0) return GuardIntact(tag->userAddress + tag->userSize, end);
  return GuardDifference16(end - kMemoryGuardBytes) == 0;
}

void AppendText(char16_t* buffer, int capacity, int* length, const char16_t* text) {
  while (*text != 0 && *length < capacity - 1) buffer[(*length)++] = *text++;
  buffer[*length] = 0;
}

// Logs "<caller><text>", then the tag's dump line when a tag is given, and stops the program.
[[noreturn, gnu::cold, gnu::noinline]] void StopWithTag(const char16_t* caller,
                                                        const char16_t* text,
                                                        const MemoryTag* tag, bool withData) {
  constexpr int kCapacity = kTagLineUnits + 256;
  char16_t message[kCapacity];
  int length = 0;
  message[0] = 0;
  AppendText(message, kCapacity, &length, caller);
  AppendText(message, kCapacity, &length, text);
  if (tag != nullptr) {
    char16_t line[kTagLineUnits];
    FormatMemoryTagLineChecked(tag, line, kTagLineUnits, withData);
    AppendText(message, kCapacity, &length, u"\n");
    AppendText(message, kCapacity, &length, line);
  }
  HaltProgram(message);
}

// A free block smaller than the class it was filed in promised.
[[noreturn, gnu::cold, gnu::noinline]] void StopForClassError(std::uint32_t size) {
  char16_t message[128];
  FormatTextWide(message, 128, u"TLSF カテゴリ構造エラー 2  MemTag->Size %d",
                 static_cast<int>(size));
  HaltProgram(message);
}

void* FetchVirtualMemory(std::size_t bytes, std::size_t* obtained, void*) {
  void* address = PlatformReserveMemory(bytes);
  *obtained = address != nullptr ? bytes : 0;
  return address;
}

void GiveBackVirtualMemory(void* address, std::size_t bytes, void*) {
  PlatformReleaseMemory(address, bytes);
}

}  // namespace

HeapPlatform VirtualMemoryHeapPlatform() {
  return HeapPlatform{
      .fetch = &FetchVirtualMemory, .giveBack = &GiveBackVirtualMemory, .context = nullptr};
}

MemoryTag* MemoryTagOfUser(const void* user) {
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(user);
  std::uint32_t distance;
  std::memcpy(&distance, bytes - sizeof distance, sizeof distance);
  return reinterpret_cast<MemoryTag*>(const_cast<std::uint8_t*>(bytes - distance));
}

void FormatMemoryTagLine(const MemoryTag* tag, char16_t* buffer, int units) {
  FormatMemoryTagLineChecked(tag, buffer, units, true);
}

void FormatMemoryTagLineChecked(const MemoryTag* tag, char16_t* buffer, int units,
                                bool withData) {
  char16_t name[kMemoryTagNameLength + 1];
  int nameLength = 0;
  while (nameLength < kMemoryTagNameLength && tag->name[nameLength] != 0) {
    name[nameLength] = static_cast<unsigned char>(tag->name[nameLength]);
    ++nameLength;
  }
  name[nameLength] = 0;

  // Up to 16 user bytes, each as "%02x " with the last space turned into "]".
  char16_t data[16 * 3 + 2];
  int dataLength = 0;
  if (withData && tag->userAddress != nullptr) {
    std::uint32_t count = tag->userSize < 16 ? tag->userSize : 16;
    for (std::uint32_t i = 0; i < count; ++i) {
      FormatTextWide(data + dataLength, 4, u"%02x ", static_cast<int>(tag->userAddress[i]));
      dataLength += 3;
    }
  }
  if (dataLength > 0) {
    data[dataLength - 1] = u']';
  } else {
    data[dataLength++] = u']';
  }
  data[dataLength] = 0;

  int line = tag->line | ((tag->flags & kTagLineHighBits) << 16);
  auto address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(tag->userAddress));
  FormatTextWide(buffer, units,
                 u"\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  "
                 u"line:%-6d  ID:%-5d  addr:%08x  data:[%s",
                 static_cast<int>(tag->size), tag->size / 1024.0,
                 static_cast<int>(tag->userSize), tag->userSize / 1024.0,
                 static_cast<int>(tag->time), name, line, static_cast<int>(tag->id), address,
                 data);
}

[[noreturn]] void StopForWrongPointer(const char16_t* caller) {
  StopWithTag(caller, kMagicText, nullptr, false);
}

// ---------------------------------------------------------------------------------------------
// Set-up and shutdown.

void TlsfHeap::Setup(std::uint32_t growSize, std::uint32_t alignment,
                     const HeapPlatform& platform) {
  VZ_LOCK_SCOPE(lock_);
  if (chunks_ != nullptr) Shutdown();
  growSize_ = growSize;
  alignment_ = IsPowerOfTwo(alignment) && alignment >= 16 ? alignment : 16;
  platform_ = platform;
  nextId_ = 0;
  currentTime_ = 0;
}

void TlsfHeap::Shutdown() {
  VZ_LOCK_SCOPE(lock_);
  while (chunks_ != nullptr) {
    HeapChunk* chunk = chunks_;
    chunks_ = chunk->next;
    chunk->firstTag->magic = 0;
    if (platform_.giveBack != nullptr) {
      platform_.giveBack(chunk->address, chunk->size, platform_.context);
    }
  }
  chunkCount_ = 0;
  tagCount_ = 0;
  usedCount_ = 0;
  freeBytes_ = 0;
  firstBitmap_ = 0;
  std::memset(secondBitmaps_, 0, sizeof secondBitmaps_);
  std::memset(freeLists_, 0, sizeof freeLists_);
}

// ---------------------------------------------------------------------------------------------
// Free lists.

// Starts loading the head of the free list a block of `size` bytes is filed in: filing writes
// its back link.
[[gnu::always_inline]] inline void TlsfHeap::PrefetchListHead(std::uint32_t size) {
  int first, second;
  ClassOf(size, &first, &second);
  MemoryTag* head = freeLists_[first][second];
  if (head != nullptr) Prefetch(head, offsetof(MemoryTag, listPrev));
}

[[gnu::always_inline]] inline void TlsfHeap::FileFree(MemoryTag* tag) {
  int first, second;
  ClassOf(tag->size, &first, &second);
  tag->firstLevel = static_cast<std::uint8_t>(first);
  tag->secondLevel = static_cast<std::uint8_t>(second);
  MemoryTag* head = freeLists_[first][second];
  tag->listPrev = nullptr;
  tag->listNext = head;
  if (head != nullptr) head->listPrev = tag;
  freeLists_[first][second] = tag;
  secondBitmaps_[first] |= 1u << second;
  firstBitmap_ |= 1u << first;
}

[[gnu::always_inline]] inline void TlsfHeap::UnfileFree(MemoryTag* tag) {
  int first = tag->firstLevel;
  int second = tag->secondLevel;
  if (tag->listPrev != nullptr) {
    tag->listPrev->listNext = tag->listNext;
  } else {
    freeLists_[first][second] = tag->listNext;
  }
  if (tag->listNext != nullptr) tag->listNext->listPrev = tag->listPrev;
  tag->listPrev = nullptr;
  tag->listNext = nullptr;
  if (freeLists_[first][second] == nullptr) {
    secondBitmaps_[first] &= ~(1u << second);
    if (secondBitmaps_[first] == 0) firstBitmap_ &= ~(1u << first);
  }
}

// Good fit: the head of the request's own class when it is big enough, else the first block of
// the next non-empty class above (same first level, then higher first levels), whose blocks
// are all big enough.
[[gnu::always_inline]] inline MemoryTag* TlsfHeap::FindFree(std::uint32_t need) {
  int first, second;
  ClassOf(need, &first, &second);
  MemoryTag* head = freeLists_[first][second];
  if (head != nullptr && head->size >= need) return head;
  // The classes above: ~1u << n keeps the bits above n (none for n = 31).
  std::uint32_t secondMap = secondBitmaps_[first] & (~1u << second);
  if (secondMap == 0) {
    std::uint32_t firstMap = firstBitmap_ & (~1u << first);
    if (firstMap == 0) return nullptr;
    first = std::countr_zero(firstMap);
    secondMap = secondBitmaps_[first];
  }
  return freeLists_[first][std::countr_zero(secondMap)];
}

// ---------------------------------------------------------------------------------------------
// Chunks.

bool TlsfHeap::Grow(std::uint64_t need) {
  std::uint64_t bytes = RoundUp(kChunkHeaderBytes + need + growSize_, kBlockGranule);
  if (bytes < kMinChunkBytes) {
    LogFormat(u"ヒープの自動確保サイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です",
              static_cast<int>(bytes), static_cast<int>(kMinChunkBytes));
    return false;
  }
  if (bytes - kChunkHeaderBytes > kMaxBlockBytes || platform_.fetch == nullptr) {
    LogFormat(u"ヒープ用メモリの確保に失敗しました");
    return false;
  }
  std::size_t obtained = 0;
  void* address = platform_.fetch(static_cast<std::size_t>(bytes), &obtained, platform_.context);
  if (address != nullptr &&
      (obtained < bytes || reinterpret_cast<std::uintptr_t>(address) % kBlockGranule != 0)) {
    // A region too small or badly aligned is of no use.
    if (platform_.giveBack != nullptr) platform_.giveBack(address, obtained, platform_.context);
    address = nullptr;
  }
  if (address == nullptr) {
    LogFormat(u"ヒープ用メモリの確保に失敗しました");
    return false;
  }

  auto* chunk = new (address) HeapChunk{};
  chunk->address = static_cast<std::uint8_t*>(address);
  chunk->size = obtained;
  chunk->grown = 1;
  chunk->usedCount = 0;
  auto* tag = reinterpret_cast<MemoryTag*>(chunk->address + kChunkHeaderBytes);
  std::uint8_t* end = ChunkEnd(chunk);
  MakeFreeTag(tag, static_cast<std::uint32_t>(end - chunk->address - kChunkHeaderBytes), chunk);
  std::memset(end - kMemoryGuardBytes, kMemoryGuardByte, kMemoryGuardBytes);
  tag->prev = nullptr;
  tag->next = nullptr;
  SetNeighbourFlags(tag);
  chunk->firstTag = tag;
  chunk->prev = nullptr;
  chunk->next = chunks_;
  if (chunks_ != nullptr) chunks_->prev = chunk;
  chunks_ = chunk;
  ++chunkCount_;
  ++tagCount_;
  freeBytes_ += tag->size;
  FileFree(tag);
  return true;
}

void TlsfHeap::ReturnChunk(HeapChunk* chunk, MemoryTag* tag) {
  if (chunk->firstTag != tag || tag->prev != nullptr || tag->next != nullptr ||
      BlockEnd(tag) != ChunkEnd(chunk)) {
    StopWithTag(kSubHeapCaller, kSubHeapShapeText, tag, false);
  }
  HeapChunk* listed = chunks_;
  while (listed != nullptr && listed != chunk) listed = listed->next;
  if (listed == nullptr) StopWithTag(kSubHeapCaller, kSubHeapListText, nullptr, false);

  if (chunk->prev != nullptr) {
    chunk->prev->next = chunk->next;
  } else {
    chunks_ = chunk->next;
  }
  if (chunk->next != nullptr) chunk->next->prev = chunk->prev;
  --chunkCount_;
  --tagCount_;
  freeBytes_ -= tag->size;
  tag->magic = 0;
  platform_.giveBack(chunk->address, chunk->size, platform_.context);
}

[[gnu::always_inline]] inline HeapChunk* TlsfHeap::ChunkOf(const void* user) {
  auto address = reinterpret_cast<std::uintptr_t>(user);
  for (HeapChunk* chunk = chunks_; chunk != nullptr; chunk = chunk->next) {
    auto start = reinterpret_cast<std::uintptr_t>(chunk->address);
    if (address >= start && address - start < chunk->size) return chunk;
  }
  return nullptr;
}

bool TlsfHeap::Owns(const void* user) {
  VZ_LOCK_SCOPE(lock_);
  return ChunkOf(user) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Tags.

[[gnu::always_inline]] inline void TlsfHeap::MakeFreeTag(MemoryTag* tag, std::uint32_t size,
                                                         HeapChunk* chunk) {
  tag->magic = kMemoryTagMagic;
  SetFreeName(tag);
  tag->flags = 0;
  tag->reserved = 0;
  tag->firstLevel = 0;
  tag->secondLevel = 0;
  tag->id = 0;
  tag->time = currentTime_;
  tag->line = 0;
  tag->size = size;
  tag->userAddress = nullptr;
  tag->userSize = 0;
  tag->listPrev = nullptr;
  tag->listNext = nullptr;
  tag->heap = this;
  tag->chunk = chunk;
  std::memset(tag->frontGuard, kMemoryGuardByte, kMemoryGuardBytes);
}

[[gnu::always_inline]] inline void TlsfHeap::Label(MemoryTag* tag, const char* unit, int line) {
  SetName(tag, unit != nullptr && unit[0] != 0 ? unit : kNoName);
  unsigned stored = line < 0 ? 0u : static_cast<unsigned>(line);
  tag->line = static_cast<std::uint16_t>(stored & 0xFFFFu);
  tag->flags = static_cast<std::uint8_t>((tag->flags & ~kTagLineHighBits) |
                                         ((stored >> 16) & kTagLineHighBits));
  tag->id = nextId_++;
  tag->time = currentTime_;
}

// Makes the part of `tag`'s block from `usedEnd` on a free block of its own when it is big
// enough, merged with a free follower. The block's last 16 bytes are guard bytes already (a
// free block's rear guard, or a used block's guard area), so they serve the new block as is.
void TlsfHeap::SplitTail(MemoryTag* tag, std::uint8_t* usedEnd) {
  std::uint8_t* end = BlockEnd(tag);
  auto* tailStart = reinterpret_cast<std::uint8_t*>(
      RoundUp(reinterpret_cast<std::uintptr_t>(usedEnd), kBlockGranule));
  if (tailStart >= end || static_cast<std::size_t>(end - tailStart) < kMinSplitBytes) return;
  auto remainder = static_cast<std::uint32_t>(end - tailStart);
  auto* tail = reinterpret_cast<MemoryTag*>(tailStart);
  MemoryTag* follower = tag->next;
  tag->size -= remainder;
  MakeFreeTag(tail, remainder, tag->chunk);
  freeBytes_ += remainder;
  ++tagCount_;
  if (follower != nullptr && (follower->flags & kTagInUse) == 0) {
    UnfileFree(follower);
    tail->size += follower->size;
    follower = follower->next;
    --tagCount_;
  }
  tail->prev = tag;
  tail->next = follower;
  tag->next = tail;
  if (follower != nullptr) follower->prev = tail;
  SetNeighbourFlags(tag);
  SetNeighbourFlags(tail);
  NoteStateForNext(tail);
  FileFree(tail);
}

[[gnu::always_inline]] inline void TlsfHeap::ReleaseTag(MemoryTag* tag) {
  HeapChunk* chunk = tag->chunk;
  MemoryTag* next = tag->next;
  // A free predecessor is known from the flag, without reading it first.
  MemoryTag* prev = (tag->flags & kTagPrevFree) != 0 ? tag->prev : nullptr;
  bool nextFree = next != nullptr && (next->flags & kTagInUse) == 0;

  // Work out the merged block first and start loading every line the merge writes (the free
  // neighbours' list neighbours, the block after the merged one, the list it is filed in), so
  // that those misses overlap.
  MemoryTag* after = next;
  std::uint32_t mergedSize = tag->size;
  if (nextFree) {
    after = next->next;
    mergedSize += next->size;
    Prefetch(next->listPrev, offsetof(MemoryTag, listNext));
    Prefetch(next->listNext, offsetof(MemoryTag, listPrev));
    Prefetch(after, offsetof(MemoryTag, prev));
  }
  if (prev != nullptr) {
    mergedSize += prev->size;
    Prefetch(prev->listPrev, offsetof(MemoryTag, listNext));
    Prefetch(prev->listNext, offsetof(MemoryTag, listPrev));
  }
  if (mergedSize != tag->size) PrefetchListHead(mergedSize);

  tag->flags &= static_cast<std::uint8_t>(~kTagInUse);
  SetFreeName(tag);
  --chunk->usedCount;
  --usedCount_;
  freeBytes_ += tag->size;

  // Merged tags keep their magic and stale user address: a second release of their pointer is
  // then reported as such instead of as a wrong pointer.
  MemoryTag* block = tag;
  if (nextFree) {
    UnfileFree(next);
    tag->size += next->size;
    tag->next = after;
    --tagCount_;
  }
  if (prev != nullptr) {
    UnfileFree(prev);
    prev->size += tag->size;
    prev->next = after;
    --tagCount_;
    block = prev;
  }
  if (after != nullptr) {
    if (block != tag || nextFree) after->prev = block;
    // The block after keeps its own neighbour flags; it now follows a free block.
    after->flags |= kTagPrevFree;
  }
  SetNeighbourFlags(block);

  if (chunk->usedCount == 0 && chunk->grown != 0) {
    ReturnChunk(chunk, block);
    return;
  }
  FileFree(block);
}

// The tag of a pointer into `chunk` when everything about it is consistent, else nullptr.
[[gnu::always_inline]] inline MemoryTag* TlsfHeap::ValidTagOf(HeapChunk* chunk,
                                                              const void* user) {
  auto address = reinterpret_cast<std::uintptr_t>(user);
  auto first = reinterpret_cast<std::uintptr_t>(chunk->firstTag);
  auto end = reinterpret_cast<std::uintptr_t>(ChunkEnd(chunk));
  if ((address & 15u) != 0 || address < first + kTagAreaBytes ||
      address > end - kMemoryGuardBytes) {
    return nullptr;
  }
  std::uint32_t distance;
  std::memcpy(&distance, static_cast<const std::uint8_t*>(user) - sizeof distance,
              sizeof distance);
  // An unsigned difference catches distances below the tag area too. The address and the
  // distance are both multiples of 16, so the tag is granule-aligned.
  if (distance - kTagAreaBytes > kMaxHeapAlignment || (distance & 15u) != 0 ||
      address - distance < first) {
    return nullptr;
  }
  auto* tag = reinterpret_cast<MemoryTag*>(address - distance);
  if (tag->magic != kMemoryTagMagic || tag->userAddress != user || tag->chunk != chunk ||
      tag->heap != this || !TagShapeValid(tag, reinterpret_cast<const std::uint8_t*>(end))) {
    return nullptr;
  }
  return tag;
}

[[gnu::always_inline]] inline MemoryTag* TlsfHeap::TagForRelease(void* user,
                                                                 const char16_t* caller) {
  HeapChunk* chunk = ChunkOf(user);
  if (chunk == nullptr) return nullptr;
  MemoryTag* tag = ValidTagOf(chunk, user);
  if (tag == nullptr) StopWithTag(caller, kMagicText, nullptr, false);
  // The rear guard, the next tag and a free predecessor are read next: load them together.
  // The lines from 16 bytes before the block end to the next tag's list links are covered by
  // addresses 32 bytes apart.
  std::uint8_t* end = BlockEnd(tag);
  Prefetch(end - kMemoryGuardBytes);
  Prefetch(end, 16);
  Prefetch(end, 48);
  Prefetch(end, 80);
  if ((tag->flags & kTagPrevFree) != 0) PrefetchMergeFields(tag->prev);
  // Most released blocks have no free neighbour and are filed in their own class at once.
  PrefetchListHead(tag->size);
  if (!GuardsIntact(tag)) StopWithTag(caller, kGuardText, tag, true);
  if ((tag->flags & kTagInUse) == 0) StopWithTag(caller, kDoubleReleaseText, tag, true);
  return tag;
}

// ---------------------------------------------------------------------------------------------
// Allocation, release, reallocation.

void* TlsfHeap::Allocate(std::size_t size, std::size_t alignment, const char* unit, int line) {
  VZ_LOCK_SCOPE(lock_);
  if (size == 0 || size > kMaxBlockBytes) return nullptr;
  std::uint64_t align = alignment < alignment_ ? alignment_ : alignment;
  if (!IsPowerOfTwo(align) || align > kMaxHeapAlignment) return nullptr;
  std::uint64_t rounded = RoundUp(size, align);
  // Tags are granule-aligned, so the user data sits right after the tag area unless a larger
  // alignment asks for padding.
  std::uint64_t padding = align > kBlockGranule ? align - kBlockGranule : 0;
  std::uint64_t need = RoundUp(kTagAreaBytes + padding + rounded + kMemoryGuardBytes, kBlockGranule);
  if (need > kMaxBlockBytes) return nullptr;

  MemoryTag* block = FindFree(static_cast<std::uint32_t>(need));
  if (block == nullptr) {
    if (!Grow(need)) return nullptr;
    block = FindFree(static_cast<std::uint32_t>(need));
    if (block == nullptr) return nullptr;
  }
  auto* base = reinterpret_cast<std::uint8_t*>(block);
  auto* user = reinterpret_cast<std::uint8_t*>(
      RoundUp(reinterpret_cast<std::uintptr_t>(base) + sizeof(MemoryTag) + sizeof(std::uint32_t),
              align));
  // Where the free rest starts when the block is split (user data and rear guard are whole
  // granules); without a split, the follower's tag or the end of the block, written as well.
  // Start loading these lines before the block's own, then the list neighbour and the
  // follower, so that the misses overlap.
  std::uint8_t* tailStart = user + rounded + kMemoryGuardBytes;
  Prefetch(tailStart);
  Prefetch(tailStart, 64);
  Prefetch(tailStart, sizeof(MemoryTag) - 1);
  std::uint32_t blockSize = block->size;
  if (blockSize < need) [[unlikely]] StopForClassError(blockSize);
  MemoryTag* follower = block->next;
  Prefetch(block->listNext, offsetof(MemoryTag, listPrev));
  Prefetch(follower, offsetof(MemoryTag, flags));
  Prefetch(follower, offsetof(MemoryTag, prev));
  UnfileFree(block);
  freeBytes_ -= blockSize;

  auto remainder = static_cast<std::uint32_t>(base + blockSize - tailStart);
  if (remainder >= kMinSplitBytes) PrefetchListHead(remainder);
  bool followerInUse = follower == nullptr || (follower->flags & kTagInUse) != 0;
  if (remainder < kMinSplitBytes) {
    // The rest stays with the block.
    block->flags |= kTagInUse;
    if (follower != nullptr) follower->flags &= static_cast<std::uint8_t>(~kTagPrevFree);
  } else if (followerInUse) {
    // The usual split: the rest becomes a free block between this one and the follower.
    auto* tail = reinterpret_cast<MemoryTag*>(tailStart);
    MakeFreeTag(tail, remainder, block->chunk);
    tail->flags = follower != nullptr ? kTagHasPrev | kTagHasNext : kTagHasPrev;
    tail->prev = block;
    tail->next = follower;
    if (follower != nullptr) {
      follower->prev = tail;
      follower->flags |= kTagPrevFree;
    }
    block->size = blockSize - remainder;
    block->next = tail;
    block->flags |= kTagHasNext | kTagInUse;
    freeBytes_ += remainder;
    ++tagCount_;
    FileFree(tail);
  } else {
    // A free follower (never left so by this heap): the general path merges it into the rest.
    SplitTail(block, tailStart);
    block->flags |= kTagInUse;
    NoteStateForNext(block);
  }
  Label(block, unit, line);
  block->userAddress = user;
  block->userSize = static_cast<std::uint32_t>(size);
  auto distance = static_cast<std::uint32_t>(user - base);
  std::memcpy(user - sizeof distance, &distance, sizeof distance);
  FillGuard(user + size, BlockEnd(block));

  ++block->chunk->usedCount;
  ++usedCount_;
  return user;
}

bool TlsfHeap::Release(void* user, const char16_t* caller, std::uint32_t* userSize) {
  VZ_LOCK_SCOPE(lock_);
  MemoryTag* tag = TagForRelease(user, caller);
  if (tag == nullptr) return false;
  *userSize = tag->userSize;
  ReleaseTag(tag);
  return true;
}

bool TlsfHeap::Reallocate(void* user, std::size_t size, const char* unit, int line,
                          const char16_t* caller, void** result, std::uint32_t* oldUserSize,
                          std::uint32_t* newUserSize) {
  VZ_LOCK_SCOPE(lock_);
  MemoryTag* tag = TagForRelease(user, caller);
  if (tag == nullptr) return false;
  *result = nullptr;
  *oldUserSize = tag->userSize;
  *newUserSize = tag->userSize;
  if (size == 0 || size > kMaxBlockBytes) return true;

  if (size == tag->userSize) {
    Label(tag, unit, line);
    *result = user;
    return true;
  }

  auto* base = reinterpret_cast<std::uint8_t*>(tag);
  auto* bytes = static_cast<std::uint8_t*>(user);
  std::uint64_t usedEnd = static_cast<std::uint64_t>(bytes - base) + RoundUp(size, 16) +
                          kMemoryGuardBytes;
  bool fits = usedEnd <= tag->size;
  MemoryTag* follower = tag->next;
  if (!fits && follower != nullptr && (follower->flags & kTagInUse) == 0 &&
      usedEnd <= static_cast<std::uint64_t>(tag->size) + follower->size) {
    // Grow into the free follower.
    UnfileFree(follower);
    freeBytes_ -= follower->size;
    --tagCount_;
    tag->size += follower->size;
    tag->next = follower->next;
    if (tag->next != nullptr) tag->next->prev = tag;
    SetNeighbourFlags(tag);
    fits = true;
  }
  if (fits) {
    SplitTail(tag, base + usedEnd);
    NoteStateForNext(tag);
    tag->userSize = static_cast<std::uint32_t>(size);
    Label(tag, unit, line);
    std::memset(bytes + size, kMemoryGuardByte, static_cast<std::size_t>(BlockEnd(tag) - bytes - size));
    *result = user;
    *newUserSize = tag->userSize;
    return true;
  }

  void* moved = Allocate(size, alignment_, unit, line);
  if (moved == nullptr) return true;
  std::memcpy(moved, user, tag->userSize < size ? tag->userSize : size);
  ReleaseTag(tag);
  *result = moved;
  *newUserSize = static_cast<std::uint32_t>(size);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Checks, dumps and figures.

void TlsfHeap::Check() {
  VZ_LOCK_SCOPE(lock_);
  for (HeapChunk* chunk = chunks_; chunk != nullptr; chunk = chunk->next) {
    std::uint8_t* start = chunk->address + kChunkHeaderBytes;
    std::uint8_t* end = ChunkEnd(chunk);
    MemoryTag* prev = nullptr;
    MemoryTag* tag = chunk->firstTag;
    while (tag != nullptr) {
      auto* base = reinterpret_cast<std::uint8_t*>(tag);
      if (base < start || base > end - kMinSplitBytes ||
          reinterpret_cast<std::uintptr_t>(base) % kBlockGranule != 0) {
        StopWithTag(kCheckCaller, kCheckPlaceText, nullptr, false);
      }
      if (tag->magic != kMemoryTagMagic) StopWithTag(kCheckCaller, kCheckMagicText, tag, false);
      if (tag->chunk != chunk || tag->heap != this) {
        StopWithTag(kCheckCaller, kCheckOwnerText, tag, false);
      }
      MemoryTag* next = tag->next;
      bool prevFree = prev != nullptr && (prev->flags & kTagInUse) == 0;
      if (!TagShapeValid(tag, end) || tag->prev != prev ||
          prevFree != ((tag->flags & kTagPrevFree) != 0) ||
          (prevFree && (tag->flags & kTagInUse) == 0) ||
          (next == nullptr ? BlockEnd(tag) != end
                           : reinterpret_cast<std::uint8_t*>(next) != BlockEnd(tag))) {
        StopWithTag(kCheckCaller, kCheckShapeText, tag, false);
      }
      if (!GuardsIntact(tag)) {
        StopWithTag(kCheckCaller, kGuardText, tag, (tag->flags & kTagInUse) != 0);
      }
      prev = tag;
      tag = next;
    }
  }
}

void TlsfHeap::DumpUsed() {
  VZ_LOCK_SCOPE(lock_);
  // Oldest chunk first (new chunks go to the front of the list), blocks in address order.
  HeapChunk* chunk = chunks_;
  while (chunk != nullptr && chunk->next != nullptr) chunk = chunk->next;
  char16_t line[kTagLineUnits];
  for (; chunk != nullptr; chunk = chunk->prev) {
    for (MemoryTag* tag = chunk->firstTag; tag != nullptr; tag = tag->next) {
      if ((tag->flags & kTagInUse) == 0) continue;
      FormatMemoryTagLine(tag, line, kTagLineUnits);
      LogFormat(u"%s", line);
    }
  }
}

void TlsfHeap::SetCurrentTime(std::uint16_t seconds) {
  VZ_LOCK_SCOPE(lock_);
  currentTime_ = seconds;
}

int TlsfHeap::ChunkCount() {
  VZ_LOCK_SCOPE(lock_);
  return chunkCount_;
}

int TlsfHeap::TagCount() {
  VZ_LOCK_SCOPE(lock_);
  return tagCount_;
}

int TlsfHeap::UsedCount() {
  VZ_LOCK_SCOPE(lock_);
  return usedCount_;
}

std::uint64_t TlsfHeap::FreeBytes() {
  VZ_LOCK_SCOPE(lock_);
  return freeBytes_;
}

}  // namespace ViZav
