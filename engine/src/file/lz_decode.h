// The archive format's LZ decoder: a bounds-checked reader of the marker-byte LZ stream that
// archive entries and the packed code tables are stored in. Depends on nothing but the standard
// library. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ViZav {

// With a null destination returns the unpacked size read from the head. Otherwise decodes into
// `destination` and returns the unpacked size, or -1 when the stream is malformed or does not fit.
std::int64_t DecodeLZ(const void* source, std::size_t sourceBytes, void* destination,
                      std::size_t destinationBytes);

}  // namespace ViZav
