// The growable byte ring. Depends on the tracked allocator and the log.
#include "sound/ring_buffer.h"

#include <cstring>

#include "ViZav/Log.h"
#include "ViZav/Memory.h"

namespace ViZav {

void InitRingBuffer(RingBuffer* ring) { *ring = RingBuffer{}; }

void FreeRingBuffer(RingBuffer* ring) {
  VZ_FREE(ring->data);
  *ring = RingBuffer{};
}

// Returns at once when the free space already holds `bytes` more. Otherwise it moves the content
// into a new block of count * 3 / 2 + bytes + 1000 bytes; for example, count 2000 and bytes 500
// give 4500.
int ReserveRingBuffer(RingBuffer* ring, std::size_t bytes) {
  if (ring->capacity >= ring->count + bytes && bytes <= ring->capacity) return 0;
  const std::size_t size = ring->count * 3 / 2 + bytes + 1000;
  // A size no larger than count or bytes can only come from the sum wrapping around, so it is
  // treated like a failed allocation.
  auto* block = size > ring->count && size > bytes ? static_cast<unsigned char*>(VZ_ALLOC(size))
                                                   : nullptr;
  if (block == nullptr) {
    LogFormat(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)",
              static_cast<int>(size));
    // On failure the ring is freed and left empty, so the bytes it held are lost.
    FreeRingBuffer(ring);
    return -1;
  }
  // Copies the content in order: first from readPos to the end of the storage, then the wrapped
  // rest from its start. After this, readPos is 0 and writePos equals count.
  if (ring->count > 0) {
    const std::size_t first = ring->capacity - ring->readPos < ring->count
                                  ? ring->capacity - ring->readPos
                                  : ring->count;
    std::memcpy(block, ring->data + ring->readPos, first);
    std::memcpy(block + first, ring->data, ring->count - first);
  }
  VZ_FREE(ring->data);
  ring->data = block;
  ring->capacity = size;
  ring->readPos = 0;
  ring->writePos = ring->count;
  return 0;
}

int AddRingBuffer(RingBuffer* ring, const void* data, std::size_t bytes) {
  if (bytes == 0) return 0;
  if (ReserveRingBuffer(ring, bytes) != 0) return -1;
  const auto* in = static_cast<const unsigned char*>(data);
  // The write is split at the end of the storage. When it does not wrap, the second copy moves
  // zero bytes.
  const std::size_t first = ring->capacity - ring->writePos < bytes ? ring->capacity - ring->writePos
                                                                    : bytes;
  std::memcpy(ring->data + ring->writePos, in, first);
  std::memcpy(ring->data, in + first, bytes - first);
  ring->writePos = (ring->writePos + bytes) % ring->capacity;
  ring->count += bytes;
  return 0;
}

// With peek set, the bytes are copied but readPos and count stay as they were. A request larger
// than count copies nothing and returns -1.
int TakeRingBuffer(RingBuffer* ring, void* destination, std::size_t bytes, int peek) {
  if (bytes > ring->count) return -1;
  if (bytes == 0) return 0;
  auto* out = static_cast<unsigned char*>(destination);
  const std::size_t first = ring->capacity - ring->readPos < bytes ? ring->capacity - ring->readPos
                                                                   : bytes;
  std::memcpy(out, ring->data + ring->readPos, first);
  std::memcpy(out + first, ring->data, bytes - first);
  if (!peek) {
    ring->readPos = (ring->readPos + bytes) % ring->capacity;
    ring->count -= bytes;
  }
  return 0;
}

}  // namespace ViZav
