// The archive key: how a key string becomes the 12-byte key that scrambles an archive, the
// default used without a key string, and the fallback key. Shared by the engine's archive
// reader and the archive writer tool, so the two always agree. Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ViZav {

inline constexpr int kArchiveKeyBytes = 12;
// Key strings longer than this are cut to their first bytes.
inline constexpr std::size_t kArchiveKeyStringMaxBytes = 12;
// Every byte of the key before its transform when no key string is set (or an empty one).
inline constexpr unsigned char kArchiveDefaultKeyByte = 0x5B;
// Every byte of the fallback key, tried when the magic does not read right under the derived key.
inline constexpr unsigned char kArchiveFallbackKeyByte = 0xA6;

namespace archive_key_detail {

constexpr unsigned char RotateLeft(unsigned char value, int bits) {
  return static_cast<unsigned char>((value << bits) | (value >> (8 - bits)));
}
constexpr unsigned char SwapNibbles(unsigned char value) {
  return static_cast<unsigned char>((value << 4) | (value >> 4));
}
constexpr unsigned char Complement(unsigned char value) {
  return static_cast<unsigned char>(~value);
}

// The fixed operation of each key position.
constexpr unsigned char TransformKeyByte(int position, unsigned char value) {
  switch (position) {
    case 0: return Complement(value);
    case 1: return SwapNibbles(value);
    case 2: return RotateLeft(value, 3);
    case 3: return static_cast<unsigned char>(value ^ 0x9C);
    case 4: return RotateLeft(Complement(value), 5);
    case 5: return static_cast<unsigned char>(SwapNibbles(value) ^ 0x3E);
    case 6: return RotateLeft(value, 1);
    case 7: return static_cast<unsigned char>(value ^ 0xD1);
    case 8: return Complement(SwapNibbles(value));
    case 9: return static_cast<unsigned char>(RotateLeft(value, 6) ^ 0x47);
    case 10: return RotateLeft(value, 2);
    default: return static_cast<unsigned char>(Complement(value) ^ 0x2B);
  }
}

}  // namespace archive_key_detail

// The key from a key string of `length` bytes (code page 932). A null or empty key string gives
// the default key. Longer strings are cut to 12 bytes; shorter ones repeat from their start.
inline void DeriveArchiveKey(const unsigned char* keyString, std::size_t length,
                             unsigned char key[kArchiveKeyBytes]) {
  if (length > kArchiveKeyStringMaxBytes) length = kArchiveKeyStringMaxBytes;
  for (int i = 0; i < kArchiveKeyBytes; ++i) {
    const unsigned char raw = (keyString == nullptr || length == 0)
                                  ? kArchiveDefaultKeyByte
                                  : keyString[static_cast<std::size_t>(i) % length];
    key[i] = archive_key_detail::TransformKeyByte(i, raw);
  }
}

inline void FillFallbackArchiveKey(unsigned char key[kArchiveKeyBytes]) {
  for (int i = 0; i < kArchiveKeyBytes; ++i) key[i] = kArchiveFallbackKeyByte;
}

// XORs byte i of the run with key byte ((keyPosition + i) mod 12). Scrambling and descrambling
// are the same operation.
inline void ScrambleArchiveBytes(void* bytes, std::uint64_t count, std::uint64_t keyPosition,
                                 const unsigned char key[kArchiveKeyBytes]) {
  unsigned char* p = static_cast<unsigned char*>(bytes);
  unsigned int k = static_cast<unsigned int>(keyPosition % kArchiveKeyBytes);
  for (std::uint64_t i = 0; i < count; ++i) {
    p[i] ^= key[k];
    if (++k == kArchiveKeyBytes) k = 0;
  }
}

}  // namespace ViZav
