// MemoryStream: a read-only stream over a block the caller keeps owning, behind MemoryStreamOps,
// so that decoders run the same code over memory images as over files. Depends on the tracked
// allocator only. A stream is used by one thread at a time.
#include <cstring>

#include "ViZav/Memory.h"
#include "ViZav/Stream.h"

namespace ViZav {
namespace {

struct MemoryStream {
  const unsigned char* data;
  std::size_t size;
  std::size_t position;
  int endFlag;
};

std::uint64_t MemoryTell(void* stream) { return static_cast<MemoryStream*>(stream)->position; }

int MemorySeek(void* stream, std::int64_t offset, int origin) {
  MemoryStream* memory = static_cast<MemoryStream*>(stream);
  std::uint64_t base = 0;
  if (origin == kSeekCurrent) {
    base = memory->position;
  } else if (origin == kSeekEnd) {
    base = memory->size;
  } else if (origin != kSeekSet) {
    // An unknown origin puts the position at the start.
    memory->position = 0;
    memory->endFlag = 0;
    return 0;
  }
  // Clamp base + offset to 0 ... size without overflowing.
  std::uint64_t target;
  if (offset < 0) {
    const std::uint64_t back = 0 - static_cast<std::uint64_t>(offset);
    target = back >= base ? 0 : base - back;
  } else {
    const std::uint64_t forward = static_cast<std::uint64_t>(offset);
    target = forward >= memory->size - base ? memory->size : base + forward;
  }
  memory->position = static_cast<std::size_t>(target);
  memory->endFlag = 0;
  return 0;
}

std::size_t MemoryRead(void* buffer, std::size_t itemSize, std::size_t itemCount, void* stream) {
  MemoryStream* memory = static_cast<MemoryStream*>(stream);
  if (memory->position >= memory->size) {
    memory->endFlag = 1;
    return 0;
  }
  if (itemSize == 0 || itemCount == 0) return 0;
  const std::size_t remaining = memory->size - memory->position;
  std::size_t count = itemCount;
  if (count > remaining / itemSize) count = remaining / itemSize;
  std::size_t bytes;
  std::size_t result;
  if (count == 0) {
    // Less than one whole item is left: hand out what remains as one item.
    bytes = remaining;
    result = 1;
  } else {
    bytes = itemSize * count;
    result = count;
  }
  std::memcpy(buffer, memory->data + memory->position, bytes);
  memory->position += bytes;
  memory->endFlag = 0;
  return result;
}

int MemoryAtEnd(void* stream) { return static_cast<MemoryStream*>(stream)->endFlag; }

int MemoryIdleCheck(void*) { return 1; }

int MemoryClose(void* stream) {
  VZ_FREE(stream);
  return 0;
}

const StreamOps kMemoryStreamOps = {
    .Tell = MemoryTell,
    .Seek = MemorySeek,
    .Read = MemoryRead,
    .AtEnd = MemoryAtEnd,
    .IdleCheck = MemoryIdleCheck,
    .Close = MemoryClose,
};

}  // namespace

const StreamOps* GetMemoryStreamOps() { return &kMemoryStreamOps; }

void* CreateMemoryStream(const void* data, std::size_t size) {
  MemoryStream* memory = static_cast<MemoryStream*>(VZ_ALLOC(sizeof(MemoryStream)));
  if (memory == nullptr) return nullptr;
  memory->data = static_cast<const unsigned char*>(data);
  memory->size = data == nullptr ? 0 : size;
  memory->position = 0;
  memory->endFlag = 0;
  return memory;
}

}  // namespace ViZav
