// Tests of the unpacked code page tables against the C library's iconv converters, code by code
// in both directions (the packing, the LZ stream and the inversion all stand behind these), and
// of the 7-bit unpacking on damaged input.
#include "text/code_tables.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <vector>

#include "ViZav/CharCode.h"

namespace {

// One page under test: the engine's page number, the iconv converter it is checked against, and
// whether codes may be two bytes, which makes the expected table 65536 entries instead of 256.
struct Page {
  int codePage;
  const char* iconvName;
  bool multiByte;
};

const Page kPages[] = {
    {932, "CP932", true},   {936, "GBK", true},     {949, "CP949", true},
    {950, "BIG5", true},    {1252, "CP1252", false}, {32764, "CP1251", false},
};

// Lead bytes of the two-byte pages: page 932 has two lead ranges, 0x81–0x9F and 0xE0–0xFC, and the
// other pages treat every byte from 0x80 up as a lead. It is only consulted for multi-byte pages,
// since a 256-entry table never reaches a two-byte code.
bool IsLead(int codePage, unsigned byte) {
  if (codePage == 932) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  return byte >= 0x80;
}

// What iconv makes of one code: a single BMP code point, or 0.
std::uint32_t IconvDecode(iconv_t converter, const std::vector<char>& bytes) {
  // Resets the converter's state so nothing left by the previous code, failed or not, affects this
  // one.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> input = bytes;
  char output[16];
  char* in = input.data();
  char* out = output;
  std::size_t inLeft = input.size();
  std::size_t outLeft = sizeof(output);
  if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  if (iconv(converter, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  // Exactly one UTF-32 unit must come out with all input used, so a code that iconv turns into two
  // code points is also reported as 0.
  if (inLeft != 0 || sizeof(output) - outLeft != 4) return 0;
  std::uint32_t code = 0;
  // Assembles the little-endian unit from its highest byte down: bytes 0x42 0x30 0x00 0x00 give
  // 0x3042.
  for (int i = 3; i >= 0; --i) code = code << 8 | static_cast<unsigned char>(output[i]);
  // Code points above U+FFFF count as unmapped, since the reverse array covers only 65536 values.
  return code <= 0xFFFF ? code : 0;
}

// Builds the expected code-to-Unicode table: single bytes at their own index, two-byte codes at
// lead*256+trail, and 0 wherever iconv gives no single BMP character.
std::vector<std::uint32_t> ExpectedForward(const Page& page) {
  iconv_t converter = iconv_open("UTF-32LE", page.iconvName);
  // A missing converter fails the test but still returns the all-zero table, so the comparisons
  // below run on and report mismatches.
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << page.iconvName;
  std::vector<std::uint32_t> table(page.multiByte ? 65536 : 256, 0);
  if (converter == reinterpret_cast<iconv_t>(-1)) return table;
  for (unsigned code = 1; code < table.size(); ++code) {
    if (code < 0x100) {
      // A lone lead byte is no complete character in a multi-byte page, so its entry stays 0.
      if (!(page.multiByte && IsLead(page.codePage, code))) {
        table[code] = IconvDecode(converter, {static_cast<char>(code)});
      }
    } else if (IsLead(page.codePage, code >> 8)) {
      table[code] = IconvDecode(converter, {static_cast<char>(code >> 8),
                                            static_cast<char>(code & 0xFF)});
    }
  }
  iconv_close(converter);
  return table;
}

}  // namespace

TEST(CodeTablesTest, EveryCodeMapsAsIconvSaysBothWays) {
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.codePage);
    const std::vector<std::uint32_t> forward = ExpectedForward(page);
    // The reverse mapping: the highest code wins where several map to one value.
    std::vector<std::uint32_t> reverse(65536, 0);
    // The ascending order is what lets a later, higher code overwrite an earlier one; code 0 is
    // skipped so reverse[0] stays 0.
    for (std::uint32_t code = 1; code < forward.size(); ++code) {
      if (forward[code] != 0) reverse[forward[code]] = code;
    }
    int forwardMismatches = 0;
    for (std::uint32_t code = 0; code < forward.size(); ++code) {
      const std::uint32_t got = ViZav::ConvertCharCode(code, page.codePage, ViZav::kCodePageUtf16LE);
      if (got != forward[code] && ++forwardMismatches <= 5) {
        ADD_FAILURE() << "code " << std::hex << code << " gives " << got << ", iconv "
                      << forward[code];
      }
    }
    EXPECT_EQ(forwardMismatches, 0);
    int reverseMismatches = 0;
    // Runs every 16-bit value, surrogates included; a value that no code maps to must convert back
    // to 0.
    for (std::uint32_t unicode = 0; unicode < 65536; ++unicode) {
      const std::uint32_t got = ViZav::ConvertCharCode(unicode, ViZav::kCodePageUtf16LE,
                                                       page.codePage);
      if (got != reverse[unicode] && ++reverseMismatches <= 5) {
        ADD_FAILURE() << "U+" << std::hex << unicode << " gives " << got << ", expected "
                      << reverse[unicode];
      }
    }
    EXPECT_EQ(reverseMismatches, 0);
    // ASCII stays itself in every page (paths and formats rely on it).
    for (std::uint32_t code = 1; code < 0x80; ++code) {
      EXPECT_EQ(ViZav::ConvertCharCode(code, ViZav::kCodePageUtf16LE, page.codePage), code);
    }
  }
}

TEST(CodeTablesTest, SevenBitUnpackingRefusesDamagedCharacters) {
  // "A" then "B": 0x41 0x42 in 7-bit groups, least significant bits first.
  const char good[] = {0x41, 0x04, 0x01};
  struct Case {
    const char* name;
    std::vector<char> chars;
    std::size_t outBytes;
    std::int64_t expected;
  };
  // Expected results are the byte count written or -1. Worked: 0x41 | 0x42 << 8 is 0x4241, whose
  // 7-bit groups from the low end are 0x41, 0x04 and 0x01. Two characters carry only 14 of the 16
  // bits asked, and 0x84 has its top bit set, so both are refused.
  const std::vector<Case> cases = {
      {"whole", {good, good + 3}, 2, 2},
      {"too few characters", {good, good + 2}, 2, -1},
      {"top bit set", {good[0], static_cast<char>(0x84), good[2]}, 2, -1},
      {"nothing asked", {good, good + 3}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(ViZav::UnpackSevenBit(c.chars.data(), c.chars.size(), out, c.outBytes), c.expected);
    if (c.expected == 2) {
      EXPECT_EQ(out[0], 0x41);
      EXPECT_EQ(out[1], 0x42);
    }
    // No case asks for more than two bytes, so the third byte must keep its sentinel whatever the
    // result.
    EXPECT_EQ(out[2], 0xEE) << "wrote past the asked bytes";
  }
}

TEST(CodeTablesTest, OnlyTablePagesHaveTables) {
  for (int codePage : {1200, 1201, 65001, 32765, 32766, 32767, 437, 0, -1}) {
    EXPECT_EQ(ViZav::GetCodeTable(codePage), nullptr) << codePage;
  }
}
