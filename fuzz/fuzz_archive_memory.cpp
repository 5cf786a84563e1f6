// libFuzzer target over archives held in memory: the first byte chooses how the image is opened
// (in place, copied, kept scrambled) and with which key string, the rest is the image. An archive
// that opens is walked, its names are looked up, every member is read in several ways, and it is
// closed; an image used in place must then be byte for byte what it was (else the run traps).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "file/archive.h"
#include "file/archive_format.h"

namespace {

const char* const kNames[] = {"A", "A\\B", "A\\PACKED.TXT", "a\\b\\raw.bin", "\\TOP.TXT",
                              "..\\X", ".\\A\\..\\TOP.TXT", "A\\B\\C\\D\\E"};

void ReadMember(ViZav::ArchiveReader* reader, const unsigned char* raw, int async) {
  ViZav::ArchiveFileReader file;
  if (ViZav::OpenArchivedFileEntry(&file, reader, raw, async) != 0) return;
  std::uint8_t buffer[4096];
  std::size_t total = 0;
  std::size_t got;
  while ((got = ViZav::ReadArchivedFile(buffer, 1, sizeof buffer, &file)) > 0) {
    total += got;
    if (total > file.entry.dataSize) __builtin_trap();
  }
  ViZav::SeekArchivedFile(&file, -5, 2);
  ViZav::ReadArchivedFile(buffer, 3, 7, &file);
  ViZav::SeekArchivedFile(&file, INT64_MIN, 1);
  ViZav::AtEndArchivedFile(&file);
  ViZav::CloseArchivedFile(&file);
}

void Walk(ViZav::ArchiveReader* reader, std::uint64_t directory, int depth, int* budget) {
  const unsigned char* first;
  std::uint64_t count;
  if (depth > 8 || !ViZav::GetArchiveDirectoryFiles(reader, directory, &first, &count)) return;
  const std::size_t entryBytes = ViZav::ArchiveFileEntryBytes(reader->version);
  for (std::uint64_t i = 0; i < count && *budget > 0; ++i, --*budget) {
    ViZav::ArchiveFileEntry entry;
    ViZav::DecodeArchiveFileEntry(reader, first + i * entryBytes, &entry);
    char16_t name[260];
    ViZav::GetArchiveEntryName(reader, entry, false, name, 260);
    ViZav::GetArchiveEntryName(reader, entry, true, name, 3);
    if (entry.isDirectory) {
      Walk(reader, entry.dataPosition, depth + 1, budget);
    } else {
      ReadMember(reader, first + i * entryBytes, 0);
    }
  }
  std::uint64_t parent;
  ViZav::GetArchiveDirectoryParent(reader, directory, &parent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int options = data[0];
  std::vector<std::uint8_t> image(data + 1, data + size);
  const std::vector<std::uint8_t> original = image;
  const int copy = options & 1;
  const int keepScrambled = (options >> 1) & 1;
  const char* keys[] = {nullptr, "fuzzKey", "", "twelve bytes and more"};
  const char* key = keys[(options >> 2) & 3];

  ViZav::ArchiveReader reader = {};
  if (ViZav::OpenArchiveMemory(&reader, image.empty() ? nullptr : image.data(), image.size(), copy,
                               keepScrambled, key, nullptr) == 0) {
    int budget = 256;
    Walk(&reader, ViZav::kArchiveRootDirectory, 0, &budget);
    for (const char* name : kNames) {
      if (const unsigned char* raw = ViZav::FindArchiveEntry(&reader, name)) ReadMember(&reader, raw, 1);
      ViZav::ChangeArchiveDirectory(&reader, name);
      std::uint64_t offset;
      std::uint64_t bytes;
      ViZav::LocateArchiveFile(&reader, 65001, name, &offset, &bytes);
    }
    ViZav::ChangeArchiveDirectory(&reader, "\\");
  }
  ViZav::CloseArchive(&reader);
  if (image != original) __builtin_trap();
  return 0;
}
