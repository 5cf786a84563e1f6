// The archive format's LZ decoder. A stream is a 9-byte head (unpacked size, total compressed
// size including the head, both 32-bit little-endian, and a marker byte) followed by literals
// and marker-introduced matches. Every read and write is checked, so damaged archive data gives
// -1 instead of running off either buffer. Standard library only; any thread.
#include "file/lz_decode.h"

#include <cstring>

namespace ViZav {

namespace {

constexpr std::size_t kHeadBytes = 9;

std::uint32_t ReadLE32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// 1 when one of the eight bytes of `word` equals the byte repeated in `pattern`.
bool HasByte(std::uint64_t word, std::uint64_t pattern) {
  const std::uint64_t x = word ^ pattern;
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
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
  const std::uint64_t markerWord = 0x0101010101010101ull * marker;

  auto* out = static_cast<std::uint8_t*>(destination);
  std::size_t outPos = 0;
  std::size_t inPos = kHeadBytes;
  const std::size_t inEnd = packedSize;
  // The final distance of the previous match; selector 3 reuses it plus one.
  std::size_t lastDistance = 0;

  while (inPos < inEnd) {
    // A run of literals reaches up to the next marker byte. Eight bytes at a time while none
    // of them is the marker (and both buffers have room), then byte by byte up to it.
    if (in[inPos] != marker) {
      while (inEnd - inPos >= 8 && unpackedSize - outPos >= 8) {
        std::uint64_t word;
        std::memcpy(&word, in + inPos, 8);
        if (HasByte(word, markerWord)) break;
        std::memcpy(out + outPos, &word, 8);
        inPos += 8;
        outPos += 8;
      }
      while (inPos < inEnd && in[inPos] != marker) {
        if (outPos >= unpackedSize) return -1;
        out[outPos++] = in[inPos++];
      }
      continue;
    }
    ++inPos;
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
      field = in[inPos];
      if (fieldBytes >= 2) field |= static_cast<std::size_t>(in[inPos + 1]) << 8;
      if (fieldBytes == 3) field |= static_cast<std::size_t>(in[inPos + 2]) << 16;
      inPos += fieldBytes;
    }
    const std::size_t distance = field + 1;
    length += 4;
    lastDistance = distance;

    if (distance > outPos) return -1;
    if (length > unpackedSize - outPos) return -1;
    const std::uint8_t* from = out + (outPos - distance);
    std::uint8_t* to = out + outPos;
    if (distance >= 8 && unpackedSize - outPos >= ((length + 7) & ~std::size_t{7})) {
      // 8 bytes apart at least: each 8-byte step reads only bytes already written, so an
      // overlapping repeat comes out as byte-by-byte copying would make it. The last step may
      // write up to 7 bytes past the match; they lie inside the output and are written again
      // by what follows.
      for (std::size_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
    } else if (distance >= length) {
      std::memcpy(to, from, length);
    } else {
      // A distance shorter than 8 repeats the last few bytes: byte by byte.
      for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
    }
    outPos += length;
  }
  if (outPos != unpackedSize) return -1;
  return unpackedSize;
}

}  // namespace ViZav
