// Mapping tables between the multi-byte and single-byte code pages and Unicode. The forward
// tables are compiled into the engine in packed form (LZ stream, then 7 bits per character of a
// string literal; the generated unit code_tables_packed.cpp holds them) and are unpacked, with
// their reverse tables, on the first use of each page. Depends on the LZ decoder and the tracked
// allocator. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ViZav {

// One packed forward table as the generator writes it.
struct PackedCodeTable {
  int codePage;
  int entries;             // 65536 for multi-byte pages, 256 for single-byte pages
  std::size_t lzBytes;     // length of the LZ stream the characters carry
  const char* packed;      // 7-bit characters, least significant bits first
  std::size_t packedChars;
};

extern const PackedCodeTable kPackedCodeTables[];
extern const int kPackedCodeTableCount;

// Unpacks `chars` 7-bit characters into exactly `outBytes` bytes. Returns `outBytes`, or -1 when
// a character has its top bit set or the characters carry too few bits.
std::int64_t UnpackSevenBit(const char* packed, std::size_t chars, std::uint8_t* out,
                            std::size_t outBytes);

// An unpacked page: forward maps a character code to a UTF-16 value, reverse a UTF-16 value to
// the character code (the highest code wins when several map to one value; 0 when none does).
struct CodeTable {
  const std::uint16_t* forward;
  int forwardEntries;
  const std::uint16_t* reverse;  // 65536 entries
};

// The tables of a table page (932, 936, 949, 950, 1252, 32764), unpacked on first use;
// nullptr for other pages or when the packed data cannot be unpacked.
const CodeTable* GetCodeTable(int codePage);

}  // namespace ViZav
