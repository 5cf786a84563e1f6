// A growable ring of bytes (used by software-sound players and networking). One user at a time.
// Depends on the tracked allocator.
#pragma once

#include <cstddef>

namespace ViZav {

struct RingBuffer {
  unsigned char* data;
  std::size_t readPos;
  std::size_t writePos;
  std::size_t count;     // bytes stored
  std::size_t capacity;
};

void InitRingBuffer(RingBuffer* ring);
void FreeRingBuffer(RingBuffer* ring);
// Makes room for `bytes` more: when it does not fit, the capacity becomes count * 3 / 2 +
// bytes + 1000 and the data moves unwrapped to the start. 0; -1 when memory runs out (logged,
// and the ring is emptied).
int ReserveRingBuffer(RingBuffer* ring, std::size_t bytes);
// Appends `bytes`, growing as needed. 0 or -1.
int AddRingBuffer(RingBuffer* ring, const void* data, std::size_t bytes);
// Copies the first `bytes` out (across the wrap) and, unless peeking, removes them. 0; -1 when
// fewer are stored.
int TakeRingBuffer(RingBuffer* ring, void* destination, std::size_t bytes, int peek);

}  // namespace ViZav
