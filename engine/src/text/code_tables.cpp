// Unpacking of the code page tables: each page's forward table is unpacked from its 7-bit
// characters and LZ stream the first time a conversion needs it, then inverted into the reverse
// table. Unpacked tables live in static storage for the life of the process. Depends on the LZ
// decoder and the tracked allocator (for the LZ bytes while unpacking). Any thread: each page is
// unpacked once under its own std::call_once.
#include "text/code_tables.h"

#include <cstring>
#include <mutex>

#include "ViZav/Memory.h"
#include "file/lz_decode.h"

namespace ViZav {

namespace {

constexpr int kTableEntries = 65536;

struct PageTables {
  int codePage;
  std::once_flag once;
  bool ready = false;
  CodeTable table{};
  std::uint16_t forward[kTableEntries];
  std::uint16_t reverse[kTableEntries];
};

PageTables g932{932, {}, false, {}, {}, {}};
PageTables g936{936, {}, false, {}, {}, {}};
PageTables g949{949, {}, false, {}, {}, {}};
PageTables g950{950, {}, false, {}, {}, {}};
PageTables g1252{1252, {}, false, {}, {}, {}};
PageTables g32764{32764, {}, false, {}, {}, {}};

PageTables* FindPage(int codePage) {
  switch (codePage) {
    case 932: return &g932;
    case 936: return &g936;
    case 949: return &g949;
    case 950: return &g950;
    case 1252: return &g1252;
    case 32764: return &g32764;
    default: return nullptr;
  }
}

const PackedCodeTable* FindPacked(int codePage) {
  for (int i = 0; i < kPackedCodeTableCount; ++i) {
    if (kPackedCodeTables[i].codePage == codePage) return &kPackedCodeTables[i];
  }
  return nullptr;
}

void Unpack(PageTables* page) {
  const PackedCodeTable* packed = FindPacked(page->codePage);
  if (packed == nullptr || packed->entries <= 0 || packed->entries > kTableEntries ||
      packed->lzBytes == 0) {
    return;
  }
  auto* lz = static_cast<std::uint8_t*>(VZ_ALLOC(packed->lzBytes));
  if (lz == nullptr) return;
  const std::size_t tableBytes = static_cast<std::size_t>(packed->entries) * 2;
  // The reverse table's storage holds the little-endian forward bytes until they are assembled.
  auto* bytes = reinterpret_cast<std::uint8_t*>(page->reverse);
  const bool unpacked =
      UnpackSevenBit(packed->packed, packed->packedChars, lz, packed->lzBytes) ==
          static_cast<std::int64_t>(packed->lzBytes) &&
      DecodeLZ(lz, packed->lzBytes, bytes, tableBytes) == static_cast<std::int64_t>(tableBytes);
  VZ_FREE(lz);
  if (!unpacked) {
    std::memset(page->reverse, 0, sizeof(page->reverse));
    return;
  }
  for (int code = 0; code < packed->entries; ++code) {
    page->forward[code] = static_cast<std::uint16_t>(bytes[2 * code] | bytes[2 * code + 1] << 8);
  }
  std::memset(page->reverse, 0, sizeof(page->reverse));
  // Increasing order, so the highest code wins where several codes map to one value. Codes
  // without a mapping are skipped: the value 0 stays the terminator's.
  for (int code = 1; code < packed->entries; ++code) {
    const std::uint16_t value = page->forward[code];
    if (value != 0) page->reverse[value] = static_cast<std::uint16_t>(code);
  }
  page->table = CodeTable{page->forward, packed->entries, page->reverse};
  page->ready = true;
}

}  // namespace

std::int64_t UnpackSevenBit(const char* packed, std::size_t chars, std::uint8_t* out,
                            std::size_t outBytes) {
  if (packed == nullptr || out == nullptr) return -1;
  std::uint32_t bits = 0;
  int bitCount = 0;
  std::size_t written = 0;
  for (std::size_t i = 0; i < chars && written < outBytes; ++i) {
    const auto c = static_cast<unsigned char>(packed[i]);
    if (c & 0x80) return -1;
    bits |= static_cast<std::uint32_t>(c) << bitCount;
    bitCount += 7;
    if (bitCount >= 8) {
      out[written++] = static_cast<std::uint8_t>(bits & 0xFF);
      bits >>= 8;
      bitCount -= 8;
    }
  }
  return written == outBytes ? static_cast<std::int64_t>(outBytes) : -1;
}

const CodeTable* GetCodeTable(int codePage) {
  PageTables* page = FindPage(codePage);
  if (page == nullptr) return nullptr;
  std::call_once(page->once, Unpack, page);
  return page->ready ? &page->table : nullptr;
}

}  // namespace ViZav
