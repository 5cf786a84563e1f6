// Build-time generator of the engine's packed code page tables. For each table page it asks the
// C library's iconv converters for the Unicode value of every character code, LZ-encodes the
// little-endian 16-bit forward table and writes it as a 7-bit string literal into the generated
// unit (usage: make_code_tables <output.cpp>). Depends on iconv and the LZ encoder. The output is
// deterministic.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lz_encoder.h"

namespace {

struct PageSource {
  int codePage;
  std::vector<const char*> iconvNames;  // tried in order
  bool multiByte;
};

// Lead bytes of a two-byte character, as the engine reads the page.
bool IsLeadByte(int codePage, unsigned byte) {
  if (codePage == 932) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  return byte >= 0x80;
}

// The single BMP code point that `bytes` decode to, or 0.
std::uint16_t DecodeOne(iconv_t converter, const unsigned char* bytes, std::size_t count) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char input[2] = {static_cast<char>(bytes[0]), count > 1 ? static_cast<char>(bytes[1]) : '\0'};
  char output[16] = {};
  char* in = input;
  char* out = output;
  std::size_t inLeft = count;
  std::size_t outLeft = sizeof(output);
  if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  if (iconv(converter, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  if (inLeft != 0 || sizeof(output) - outLeft != 4) return 0;
  const std::uint32_t code = static_cast<unsigned char>(output[0]) |
                             static_cast<unsigned char>(output[1]) << 8 |
                             static_cast<unsigned char>(output[2]) << 16 |
                             static_cast<std::uint32_t>(static_cast<unsigned char>(output[3])) << 24;
  return code <= 0xFFFF ? static_cast<std::uint16_t>(code) : 0;
}

bool BuildForwardTable(const PageSource& page, std::vector<std::uint16_t>* table) {
  iconv_t converter = reinterpret_cast<iconv_t>(-1);
  for (const char* name : page.iconvNames) {
    converter = iconv_open("UTF-32LE", name);
    if (converter != reinterpret_cast<iconv_t>(-1)) break;
  }
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "make_code_tables: no iconv converter for code page %d\n", page.codePage);
    return false;
  }
  table->assign(page.multiByte ? 65536 : 256, 0);
  for (unsigned code = 1; code < table->size(); ++code) {
    unsigned char bytes[2];
    if (code < 0x100) {
      if (page.multiByte && IsLeadByte(page.codePage, code)) continue;
      bytes[0] = static_cast<unsigned char>(code);
      (*table)[code] = DecodeOne(converter, bytes, 1);
    } else {
      if (!IsLeadByte(page.codePage, code >> 8)) continue;
      bytes[0] = static_cast<unsigned char>(code >> 8);
      bytes[1] = static_cast<unsigned char>(code & 0xFF);
      (*table)[code] = DecodeOne(converter, bytes, 2);
    }
  }
  iconv_close(converter);
  return true;
}

// 7 bits per character, least significant bits first.
std::vector<std::uint8_t> PackSevenBit(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> chars;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (std::uint8_t byte : bytes) {
    bits |= static_cast<std::uint32_t>(byte) << bitCount;
    bitCount += 8;
    while (bitCount >= 7) {
      chars.push_back(static_cast<std::uint8_t>(bits & 0x7F));
      bits >>= 7;
      bitCount -= 7;
    }
  }
  if (bitCount > 0) chars.push_back(static_cast<std::uint8_t>(bits & 0x7F));
  return chars;
}

// A string literal split over lines; characters that are not plain printable ASCII (and the
// quote, backslash and question mark) are written as three-digit octal escapes.
std::string Literal(const std::vector<std::uint8_t>& chars) {
  std::string text;
  std::string line = "    \"";
  for (std::uint8_t c : chars) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      line += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\%03o", c);
      line += escape;
    }
    if (line.size() >= 96) {
      text += line + "\"\n";
      line = "    \"";
    }
  }
  text += line + "\"";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_code_tables <output.cpp>\n");
    return 1;
  }
  const std::vector<PageSource> pages = {
      {932, {"CP932"}, true},
      {936, {"CP936", "GBK"}, true},
      {949, {"CP949", "UHC"}, true},
      {950, {"CP950", "BIG5"}, true},
      {1252, {"CP1252"}, false},
      {32764, {"CP1251"}, false},  // the engine's further single-byte page: Cyrillic
  };

  std::string body;
  std::string index;
  for (const PageSource& page : pages) {
    std::vector<std::uint16_t> table;
    if (!BuildForwardTable(page, &table)) return 1;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(table.size() * 2);
    for (std::uint16_t value : table) {
      bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    const std::vector<std::uint8_t> lz = kumipaz_tools::EncodeLZ(bytes.data(), bytes.size());
    const std::string name = "kPacked" + std::to_string(page.codePage);
    body += "const char " + name + "[] =\n" + Literal(PackSevenBit(lz)) + ";\n\n";
    index += "    {" + std::to_string(page.codePage) + ", " + std::to_string(table.size()) + ", " +
             std::to_string(lz.size()) + ", " + name + ", sizeof(" + name + ") - 1},\n";
  }

  const std::string tmpPath = std::string(argv[1]) + ".tmp";
  std::FILE* out = std::fopen(tmpPath.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "make_code_tables: cannot write %s\n", tmpPath.c_str());
    return 1;
  }
  std::fprintf(out,
               "// Generated by make_code_tables from the C library's iconv converters: the packed\n"
               "// forward code page tables (LZ stream, 7 bits per character). Do not edit.\n"
               "#include \"text/code_tables.h\"\n\n"
               "namespace ViZav {\n\nnamespace {\n\n%s}  // namespace\n\n"
               "extern const PackedCodeTable kPackedCodeTables[] = {\n%s};\n"
               "extern const int kPackedCodeTableCount = %zu;\n\n"
               "}  // namespace ViZav\n",
               body.c_str(), index.c_str(), pages.size());
  const bool ok = std::fclose(out) == 0;
  if (!ok || std::rename(tmpPath.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "make_code_tables: cannot write %s\n", argv[1]);
    std::remove(tmpPath.c_str());
    return 1;
  }
  return 0;
}
