// LZ encoder for the archive format's compressed streams: a 9-byte head (unpacked size, total
// size including the head, marker byte) followed by literals and marker-introduced matches, as
// the engine's DecodeLZ reads them. Used by the archive writer and the code table generator.
// Standard library only. Output is deterministic: the same input always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kumipaz_tools {

// Encodes `size` bytes into a complete stream (head included). The marker is the least frequent
// byte value (the lowest such value on ties); matches are found through hash chains, and a match
// whose distance is one more than the previous match's uses the short form without distance
// bytes. Throws std::length_error when the input or the stream would not fit 32-bit sizes.
std::vector<std::uint8_t> EncodeLZ(const std::uint8_t* data, std::size_t size);

}  // namespace kumipaz_tools
