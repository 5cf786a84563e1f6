// Shared pieces of the content generators: errors, text sources, files. Depends on
// content_common.h.
#include "content_common.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kumipaz_content {

namespace fs = std::filesystem;

// With an empty position the message stands alone; otherwise it reads "where: message", as in
// "sets.txt:3: set listed twice".
void Fail(const std::string& where, const std::string& message) {
  throw ContentError(where.empty() ? message : where + ": " + message);
}

namespace {

// '\r' counts as white space, so CR LF files read like LF files: getline keeps the CR, and it only
// ends the last token.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::vector<SourceLine> ReadSourceLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail(file.string(), "cannot be read");
  std::vector<SourceLine> lines;
  std::string text;
  // Counts every physical line, blank or comment, so Where() gives the line number an editor
  // shows.
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    SourceLine line;
    line.file = file.filename().string();
    line.number = number;
    std::string token;
    // Runs one step past the end and treats that position as a space, so the last token is pushed.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      const char c = i < text.size() ? text[i] : ' ';
      // '#' opens a comment only when it stands alone as a word: "x # note" gives just "x", while
      // "#a0b0c0" and "a#b" stay ordinary tokens.
      const bool comment = c == '#' && (i == 0 || IsSpace(text[i - 1])) &&
                           (i + 1 >= text.size() || IsSpace(text[i + 1]));
      if (comment) break;
      if (IsSpace(c)) {
        if (!token.empty()) line.tokens.push_back(token);
        token.clear();
      } else {
        token += c;
      }
    }
    if (!token.empty()) line.tokens.push_back(token);
    // Lines with no tokens are dropped, so callers may read tokens[0].
    if (!line.tokens.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

double ParseNumber(const std::string& text, const std::string& where) {
  if (text.empty()) Fail(where, "a number is missing");
  char* end = nullptr;
  // errno is cleared first so that an ERANGE left over from an earlier call is not taken for this
  // one.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be consumed, so "12px" fails; value != value catches NaN, and the ±1e9
  // bound also rejects infinities.
  if (end != text.c_str() + text.size() || errno != 0 || value != value ||
      value > 1e9 || value < -1e9) {
    Fail(where, "\"" + text + "\" is not a number");
  }
  return value;
}

int ParseInt(const std::string& text, const std::string& where) {
  const double value = ParseNumber(text, where);
  // A round trip through long long catches fractions: "2.5" fails while "1e3" passes as 1000; the
  // ±1e8 bound keeps the value within int.
  if (value != static_cast<double>(static_cast<long long>(value)) || value > 1e8 || value < -1e8) {
    Fail(where, "\"" + text + "\" is not a whole number");
  }
  return static_cast<int>(value);
}

std::vector<std::uint8_t> ReadFileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail(file.string(), "cannot be read");
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

void WriteFileBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check makes a failed final flush show up in the stream state.
  out.close();
  if (!out) Fail(file.string(), "cannot be written");
}

std::vector<fs::path> SortedFiles(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code error;
  // With an error code, a missing or unreadable folder yields no entries and sets error, which is
  // reported after the loop.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) {
      files.push_back(entry.path());
    }
  }
  if (error) Fail(folder.string(), "cannot be listed");
  std::sort(files.begin(), files.end());
  return files;
}

std::u16string Utf8ToUtf16(const std::string& text, const std::string& where) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    char32_t code = 0;
    int extra = 0;
    if (byte < 0x80) {
      code = byte;
    } else if ((byte & 0xE0) == 0xC0) {
      code = byte & 0x1F;
      extra = 1;
    } else if ((byte & 0xF0) == 0xE0) {
      code = byte & 0x0F;
      extra = 2;
    } else if ((byte & 0xF8) == 0xF0) {
      code = byte & 0x07;
      extra = 3;
    } else {
      Fail(where, "malformed UTF-8");
    }
    // All continuation bytes must lie inside the text: a three-byte lead such as E2 in one of the
    // last two bytes fails.
    if (extra > 0 && i + extra >= text.size()) Fail(where, "malformed UTF-8");
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) Fail(where, "malformed UTF-8");
      code = (code << 6) | (next & 0x3F);
    }
    // The smallest value each length may encode; anything smaller is an overlong form, so C0 80
    // for U+0000 fails, as do values above U+10FFFF and surrogate halves.
    const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      Fail(where, "malformed UTF-8");
    }
    // Values above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving D83D
    // then DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += 1 + extra;
  }
  return out;
}

}  // namespace kumipaz_content
