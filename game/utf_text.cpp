// Kumipaz's UTF-8 and UTF-16 conversions through the engine's code pages. Depends on
// utf_text.h and the engine's character codes.
#include "utf_text.h"

#include "ViZav/CharCode.h"

// The first call only measures: given no buffer, it returns the UTF-16 size in bytes with the
// two-byte terminating zero included, hence bytes / 2 units; 2 or less covers both empty text and
// a failed conversion.
std::u16string Utf8ToUtf16(const std::string& text) {
  const int bytes = ViZav::ConvertStringCharCode(text.c_str(), ViZav::kCodePageUtf8, nullptr, 0,
                                                 ViZav::kCodePageUtf16LE);
  if (bytes <= 2) return std::u16string();
  std::u16string out(static_cast<std::size_t>(bytes) / 2, u'\0');
  ViZav::ConvertStringCharCode(text.c_str(), ViZav::kCodePageUtf8, out.data(),
                               static_cast<std::size_t>(bytes), ViZav::kCodePageUtf16LE);
  // Drops the terminator the conversion wrote into the last unit: "ab" measures 6 bytes, fills 3
  // units and keeps 2.
  out.resize(out.size() - 1);
  return out;
}

std::string Utf16ToUtf8(const char16_t* text) {
  const int bytes = ViZav::ConvertStringCharCode(text, ViZav::kCodePageUtf16LE, nullptr, 0,
                                                 ViZav::kCodePageUtf8);
  if (bytes <= 1) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ViZav::ConvertStringCharCode(text, ViZav::kCodePageUtf16LE, out.data(),
                               static_cast<std::size_t>(bytes), ViZav::kCodePageUtf8);
  out.resize(out.size() - 1);
  return out;
}

bool DecodeUtf8Text(std::string_view text, std::u16string* out) {
  out->clear();
  // Every refusal goes through this, so a false return never leaves behind the units decoded
  // before the bad byte.
  const auto fail = [out] {
    out->clear();
    return false;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t point = lead;
    char32_t lowest = 0;
    if (lead == 0) return fail();
    // Leads C0 and C1 could only start overlong two-byte forms, and F5 and up only code points
    // past U+10FFFF, so they fail along with stray continuation bytes 80 to BF.
    if (lead >= 0x80) {
      if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, point = lead & 0x1F, lowest = 0x80;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, point = lead & 0x0F, lowest = 0x800;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, point = lead & 0x07, lowest = 0x10000;
      } else {
        return fail();
      }
    }
    if (text.size() - i <= extra) return fail();  // cut short
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return fail();
      point = point << 6 | (next & 0x3F);
    }
    // lowest catches the overlong forms the lead ranges let through: E0 80 80 decodes to 0, below
    // 0x800.
    if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return fail();
    if (point >= 0x10000) {
      // Past the BMP a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, which gives
      // 0xD83D and then 0xDE00.
      out->push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(point));
    }
    i += 1 + extra;
  }
  return true;
}
