// Shared helpers of the image area: little-endian pixel access, exact stream reads, size checks
// against the decoders' limits, and the portable decoders that the loader chain tries. Depends on
// ViZav/Image.h and ViZav/Stream.h only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/Image.h"
#include "ViZav/Stream.h"

namespace ViZav {

// Index of the palette entry nearest to the colour (squared distance; the first of equals).
int NearestPaletteIndex(const ColorData* colorData, int red, int green, int blue);

// A pixel of 1 to 4 bytes as a little-endian integer.
inline std::uint32_t LoadPixel(const std::uint8_t* p, int bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
    case 3: return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    default:
      return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
             (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
}

inline void StorePixel(std::uint8_t* p, int bytes, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  if (bytes > 1) p[1] = static_cast<std::uint8_t>(value >> 8);
  if (bytes > 2) p[2] = static_cast<std::uint8_t>(value >> 16);
  if (bytes > 3) p[3] = static_cast<std::uint8_t>(value >> 24);
}

inline std::uint16_t ReadLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadLE32(const std::uint8_t* p) { return LoadPixel(p, 4); }

// A float channel value (0.0 to 1.0) as 0..255, truncated toward zero; values outside the
// range (and NaN) are clamped.
inline int FloatChannelTo8(float value) {
  const float scaled = value * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<int>(scaled);
}

// True for an 8-bit palette (mask-form, 1 byte per pixel, uncompressed) format.
inline bool IsPaletteFormat(const ColorData& c) {
  return c.format == 0 && c.channelCount == 0 && c.bytesPerPixel == 1;
}

// Widens or narrows a channel value from `from` bits to `to` bits: narrowing drops low bits,
// widening scales so that a full channel stays full (a 4-bit 15 becomes 255).
inline std::uint32_t ResizeChannel(std::uint32_t value, int from, int to) {
  if (to <= 0 || from <= 0) return 0;
  if (from == to) return value;
  if (from > to) return value >> (from - to);
  const int d = to - from;
  const std::uint64_t v = value;
  const std::uint64_t sourceFull = (1ull << from) - 1;
  return static_cast<std::uint32_t>((v << d) + v * ((1ull << d) - 1) / sourceFull);
}

// Bytes of a width x height block of `bytesPerPixel` pixels, or 0 when CheckImageSize refuses
// the size, a side exceeds kMaxImageDimension or the block would exceed kMaxImageBytes.
std::uint64_t CheckedImageBytes(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel);
// Bytes of `rows` rows of `rowBytes` each, or 0 when either is not positive or the block would
// exceed kMaxImageBytes.
std::uint64_t CheckedBlockBytes(std::uint64_t rowBytes, std::int64_t rows);

// --- Streams. Reads in 1-byte items, so short reads are exact.
// True when exactly `bytes` bytes were read.
bool StreamReadExact(const StreamOps* ops, void* stream, void* buffer, std::size_t bytes);
// Bytes read (may be fewer at the end).
std::size_t StreamReadSome(const StreamOps* ops, void* stream, void* buffer, std::size_t bytes);
// Total size of the stream; leaves the position where it was.
std::uint64_t StreamSize(const StreamOps* ops, void* stream);
bool StreamSeekTo(const StreamOps* ops, void* stream, std::uint64_t position);

// --- Portable decoders: 0 when the data was accepted and decoded into `out`, else -1 with
// nothing left allocated.
int DecodeBmpImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly);
int DecodeTgaImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly);
int DecodeDdsImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly);
int DecodeBgraImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly);

// Allocates an uninitialised pixel block of `bytes` (> 0, at most kMaxImageBytes) from the
// tracked allocator.
void* AllocPixelBlock(std::uint64_t bytes);

}  // namespace ViZav
