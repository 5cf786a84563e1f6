// ViZav read-only streams: the six-operation interface through which the image and sound
// decoders read plain files, archived files and memory images alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

// Seek origins.
inline constexpr int kSeekSet = 0;
inline constexpr int kSeekCurrent = 1;
inline constexpr int kSeekEnd = 2;

struct StreamOps {
  std::uint64_t (*Tell)(void* stream);
  int (*Seek)(void* stream, std::int64_t offset, int origin);  // 0
  std::size_t (*Read)(void* buffer, std::size_t itemSize, std::size_t itemCount, void* stream);
  int (*AtEnd)(void* stream);      // non-zero at the end
  int (*IdleCheck)(void* stream);  // 1 when no background request is pending
  int (*Close)(void* stream);      // 0
};

// Forwards every slot to the engine's FileAccessOps table.
const StreamOps* GetFileStreamOps();
// Reads a MemoryStream.
const StreamOps* GetMemoryStreamOps();
// A stream over `size` bytes that the caller keeps owning; Close frees only the stream record.
// Returns nullptr when the record cannot be allocated.
void* CreateMemoryStream(const void* data, std::size_t size);

}  // namespace ViZav
VIZAV_API_END
