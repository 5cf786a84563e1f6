// The archive format's LZ decoder. A stream is a 9-byte head (unpacked size, total compressed
// size including the head, both 32-bit little-endian, and a marker byte) followed by literals
// and marker-introduced matches. Every read and write is checked, so damaged archive data gives
// -1 instead of running off either buffer. Standard library only; any thread.
#include "file/lz_decode.h"

namespace ViZav {

namespace {

constexpr std::size_t kHeadBytes = 9;

std::uint32_t ReadLE32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::int64_t DecodeLZ(const void* source, std::size_t sourceBytes, void* destination,
                      std::size_t destinationBytes) {
  if (source == nullptr || sourceBytes < kHeadBytes) return -1;
  const auto* in = static_cast<const std::uint8_t*>(source);
  const std::uint32_t unpackedSize = ReadLE32(in);
  if (destination == nullptr) return unpackedSize;

  const std::uint32_t packedSize = ReadLE32(in + 4);
  if (packedSize < kHeadBytes || packedSize > sourceBytes) return -1;
  if (unpackedSize > destinationBytes) return -1;
  const std::uint8_t marker = in[8];

  auto* out = static_cast<std::uint8_t*>(destination);
  std::size_t outPos = 0;
  std::size_t inPos = kHeadBytes;
  const std::size_t inEnd = packedSize;
  // The final distance of the previous match; selector 3 reuses it plus one.
  std::size_t lastDistance = 0;

  while (inPos < inEnd) {
    const std::uint8_t byte = in[inPos++];
    if (byte != marker) {
      if (outPos >= unpackedSize) return -1;
      out[outPos++] = byte;
      continue;
    }
    if (inPos >= inEnd) return -1;
    unsigned code = in[inPos++];
    if (code == marker) {
      if (outPos >= unpackedSize) return -1;
      out[outPos++] = marker;
      continue;
    }
    // The marker's own value is never a code, so codes above it are stored one higher.
    if (code > marker) --code;

    std::size_t length = code >> 3;
    if (code & 4) {
      if (inPos >= inEnd) return -1;
      length |= static_cast<std::size_t>(in[inPos++]) << 5;
    }
    std::size_t field = 0;
    const unsigned selector = code & 3;
    if (selector == 3) {
      field = lastDistance;
    } else {
      const std::size_t fieldBytes = selector + 1;
      if (inEnd - inPos < fieldBytes) return -1;
      for (std::size_t i = 0; i < fieldBytes; ++i) {
        field |= static_cast<std::size_t>(in[inPos++]) << (8 * i);
      }
    }
    const std::size_t distance = field + 1;
    length += 4;
    lastDistance = distance;

    if (distance > outPos) return -1;
    if (length > unpackedSize - outPos) return -1;
    // Byte by byte on purpose: a distance shorter than the length repeats the last bytes.
    const std::uint8_t* from = out + (outPos - distance);
    std::uint8_t* to = out + outPos;
    for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
    outPos += length;
  }
  if (outPos != unpackedSize) return -1;
  return unpackedSize;
}

}  // namespace ViZav
