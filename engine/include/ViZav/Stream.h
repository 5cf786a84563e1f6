/// \file
/// ViZav read-only streams: the six-operation interface through which the image and sound
/// decoders read plain files, archived files and memory images alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

/// \name Seek origins
///@{

inline constexpr int kSeekSet = 0;      ///< From the start.
inline constexpr int kSeekCurrent = 1;  ///< From the current position.
inline constexpr int kSeekEnd = 2;      ///< From the end.

///@}

/// The operations of one kind of read-only stream; each takes the stream as `stream`.
struct StreamOps {
  /// The read position in bytes.
  std::uint64_t (*Tell)(void* stream);
  /// Moves the read position (origin kSeekSet, kSeekCurrent or kSeekEnd). 0.
  int (*Seek)(void* stream, std::int64_t offset, int origin);
  /// Reads up to `itemCount` items of `itemSize` bytes into `buffer`; returns the items read.
  std::size_t (*Read)(void* buffer, std::size_t itemSize, std::size_t itemCount, void* stream);
  /// Non-zero at the end.
  int (*AtEnd)(void* stream);
  /// 1 when no background request is pending.
  int (*IdleCheck)(void* stream);
  /// Closes the stream. 0.
  int (*Close)(void* stream);
};

/// Stream operations over files: forwards every slot to the engine's FileAccessOps table.
const StreamOps* GetFileStreamOps();
/// Stream operations that read a MemoryStream (CreateMemoryStream).
const StreamOps* GetMemoryStreamOps();
/// A stream over `size` bytes that the caller keeps owning; Close frees only the stream record.
/// \return The stream, nullptr when the record cannot be allocated.
void* CreateMemoryStream(const void* data, std::size_t size);

}  // namespace ViZav
VIZAV_API_END
