// Shared pieces of the content generators: the error type that carries a source position, an
// RGBA picture in memory, reading text sources line by line into tokens, and writing files
// (creating their folders). Depends on the C++ standard library only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kumipaz_content {

// A failure of a generator, with the source position ("file:line: ") in its message when known.
class ContentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& where, const std::string& message);

// An 8-bit RGBA picture with straight (not premultiplied) alpha, rows top first, no padding.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  Picture() = default;
  Picture(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}
  std::uint8_t* At(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  const std::uint8_t* At(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  }
};

// One line of a text source split into tokens; comments and blank lines never appear.
struct SourceLine {
  std::string file;
  int number = 0;
  std::vector<std::string> tokens;
  std::string Where() const { return file + ":" + std::to_string(number); }
};

// Reads a UTF-8 text source. A "#" at the start of a line or after white space, followed by
// white space or the end of the line, starts a comment ("#a0b0c0" stays a colour).
std::vector<SourceLine> ReadSourceLines(const std::filesystem::path& file);

// Number parsing with a clear error naming the position.
double ParseNumber(const std::string& text, const std::string& where);
int ParseInt(const std::string& text, const std::string& where);

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file);
// Writes the bytes, creating the parent folders.
void WriteFileBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// The source files of a folder with the extension, sorted by name (so output never depends on
// the order in which the file system lists them).
std::vector<std::filesystem::path> SortedFiles(const std::filesystem::path& folder,
                                               const std::string& extension);

// UTF-8 to UTF-16 code units; malformed input is an error.
std::u16string Utf8ToUtf16(const std::string& text, const std::string& where);

}  // namespace kumipaz_content
