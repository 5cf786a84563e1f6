// Kumipaz's UTF-8 and UTF-16 conversions through the engine's code pages. Depends on
// utf_text.h and the engine's character codes.
#include "utf_text.h"

#include "ViZav/CharCode.h"

std::u16string Utf8ToUtf16(const std::string& text) {
  const int bytes = ViZav::ConvertStringCharCode(text.c_str(), ViZav::kCodePageUtf8, nullptr, 0,
                                                 ViZav::kCodePageUtf16LE);
  if (bytes <= 2) return std::u16string();
  std::u16string out(static_cast<std::size_t>(bytes) / 2, u'\0');
  ViZav::ConvertStringCharCode(text.c_str(), ViZav::kCodePageUtf8, out.data(),
                               static_cast<std::size_t>(bytes), ViZav::kCodePageUtf16LE);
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
