// The archive writer: packs a folder into an archive of any version 0 to 6 (scrambled with the
// key the engine derives from the same key string, members LZ-compressed when that pays), and
// lists or extracts an archive through the engine's own reader. Output is byte-identical for the
// same input. Depends on the engine (archive format, key, reader, character codes) and the LZ
// encoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kumipaz_tools {

struct ArchiveWriteOptions {
  int version = 6;
  bool compress = true;
  // The key string (UTF-8 here; the archive uses its code page 932 bytes, at most 12).
  // `useKeyString` false packs with the default key, as the engine reads without a key string.
  bool useKeyString = true;
  std::string keyString;
  // Scramble with the fallback key instead of the derived one.
  bool fallbackKey = false;
  // The code page of the names (versions 4 to 6; versions 0 to 3 always use 932).
  int codePage = 932;
};

// What went wrong, for the tool's message.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The archive of the folder's contents (the folder itself is the archive's root).
std::vector<std::uint8_t> PackFolder(const std::filesystem::path& folder,
                                     const ArchiveWriteOptions& options);
void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

struct ArchiveListEntry {
  std::string path;  // UTF-8, "/" separators, directories end in "/"
  bool isDirectory = false;
  std::uint64_t size = 0;
  std::uint64_t storedSize = 0;
  bool compressed = false;
};

// Reads an archive with the engine's reader. `keyString`: code page 932 bytes (see
// KeyStringBytes), null for none.
std::vector<ArchiveListEntry> ListArchive(const std::filesystem::path& archive,
                                          const char* keyString);
// Writes every member under `folder` (created when missing). Refuses names that would leave it.
void ExtractArchive(const std::filesystem::path& archive, const char* keyString,
                    const std::filesystem::path& folder);

// A UTF-8 key string as the code page 932 bytes the engine derives the key from.
std::string KeyStringBytes(const std::string& utf8);

}  // namespace kumipaz_tools
