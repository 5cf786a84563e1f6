// The archive format's byte layout: header sizes, table entry sizes, the magic, the accepted code
// pages, the key position of every region, and little-endian field access. Shared by the
// engine's archive reader and the archive writer tool. Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ViZav {

inline constexpr std::uint16_t kArchiveMagic = 0x5844;  // "DX"
inline constexpr int kArchiveMaxVersion = 6;
inline constexpr std::uint64_t kArchiveDirectoryAttribute = 0x10;
inline constexpr int kArchiveDefaultCodePage = 932;

inline constexpr std::size_t ArchiveHeaderBytes(int version) {
  return version < 4 ? 24 : version < 6 ? 28 : 48;
}
inline constexpr std::size_t ArchiveFileEntryBytes(int version) {
  return version < 2 ? 40 : version < 6 ? 44 : 64;
}
inline constexpr std::size_t ArchiveDirectoryEntryBytes(int version) {
  return version < 6 ? 16 : 32;
}
// The "none" value of a 32-bit or 64-bit field (root's parent, an uncompressed file's
// compressed size).
inline constexpr std::uint64_t ArchiveNoneValue(int version) {
  return version < 6 ? 0xFFFFFFFFull : 0xFFFFFFFFFFFFFFFFull;
}

inline constexpr bool IsAcceptedArchiveCodePage(std::uint64_t codePage) {
  switch (codePage) {
    case 932: case 936: case 949: case 950: case 1200: case 1201: case 1252: case 65001:
    case 32764: case 32765:
      return true;
    default:
      return false;
  }
}

// Key position of the header block: its absolute offset up to version 4, 0 from version 5 on.
inline constexpr std::uint64_t ArchiveHeaderBlockKeyPosition(int version,
                                                             std::uint64_t headerBlockStart) {
  return version < 5 ? headerBlockStart : 0;
}
// Key position of a file's stored byte at `offsetInStored`, whose stored bytes begin at the
// absolute offset `storedStart`: absolute up to version 4, data size + offset from version 5 on.
inline constexpr std::uint64_t ArchiveDataKeyPosition(int version, std::uint64_t storedStart,
                                                      std::uint64_t dataSize,
                                                      std::uint64_t offsetInStored) {
  return version < 5 ? storedStart + offsetInStored : dataSize + offsetInStored;
}

// Name table entry: L (16 bits), check sum (16 bits), upper-case copy, the name as written, each
// copy 4 * L bytes with 1 to 4 zero bytes of padding.
inline constexpr std::size_t ArchiveNameUnits(std::size_t nameBytes) { return (nameBytes + 4) / 4; }

inline std::uint16_t ReadArchiveU16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadArchiveU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t ReadArchiveU64(const unsigned char* p) {
  return static_cast<std::uint64_t>(ReadArchiveU32(p)) |
         (static_cast<std::uint64_t>(ReadArchiveU32(p + 4)) << 32);
}
inline void WriteArchiveU16(unsigned char* p, std::uint16_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
}
inline void WriteArchiveU32(unsigned char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}
inline void WriteArchiveU64(unsigned char* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace ViZav
