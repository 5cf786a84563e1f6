// Tests that damaged archives never crash, hang or read out of bounds: every truncation of a
// small archive, every table word and header field set to lying values, random byte flips, and
// compressed members whose LZ head lies about its sizes. Each archive is opened from a file and
// from memory in place, copied and kept scrambled, walked, looked up and read completely; an
// image used in place must come back unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "file/archive.h"
#include "file/archive_format.h"
#include "file/archive_key.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Makes the parent folders first so a nested member path such as "tree/A/B/Raw.bin" can be written
// in one call.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The list holds both files and the folders "A" and "A\\B", so every lookup, directory change and
// locate below is tried on a member and on a folder.
const char* kMemberNames[] = {"A\\PACKED.TXT", "A\\B\\RAW.BIN", "TOP.TXT", "A", "A\\B"};

// A small archive (no key string): a compressible member, a stored one, nested folders.
Bytes SmallArchive(int version) {
  kumipaz_test::ScopedTempDir dir;
  std::string text;
  while (text.size() < 600) text += "pairs of animals fall; ";
  WriteFile("tree/A/Packed.txt", text);
  WriteFile("tree/A/B/Raw.bin", std::string("\x01\x02\x03\x04\xFF\xFE", 6));
  WriteFile("tree/Top.txt", "top");
  kumipaz_tools::ArchiveWriteOptions options;
  options.version = version;
  // No key string here, so PlainView and the LZ head test can scramble and unscramble with the key
  // DeriveArchiveKey gives for a null, zero-length string.
  options.useKeyString = false;
  return kumipaz_tools::PackFolder("tree", options);
}

// Reads everything the reader offers, through every access path.
void Exercise(ViZav::ArchiveReader* reader) {
  // Large enough for the biggest read below: 1000 items of 1 byte, or 100 items of 7 bytes (700
  // bytes).
  std::vector<std::uint8_t> buffer(4096);
  auto readAll = [&](const unsigned char* raw) {
    ViZav::ArchiveFileReader file;
    // A damaged entry may refuse to open; a nonzero result skips it rather than reading from an
    // unopened reader.
    if (ViZav::OpenArchivedFileEntry(&file, reader, raw, 0) != 0) return;
    // Reads in 1000-byte steps until a read returns 0, so the whole member is decoded.
    while (ViZav::ReadArchivedFile(buffer.data(), 1, 1000, &file) > 0) {
    }
    // Seeks 3 bytes before the end (origin 2) and asks for 7-byte items, so a read whose last item
    // runs past the end is tried too.
    ViZav::SeekArchivedFile(&file, -3, 2);
    ViZav::ReadArchivedFile(buffer.data(), 7, 100, &file);
    ViZav::CloseArchivedFile(&file);
  };
  // Walk the tree to a few levels (a damaged table may make it a cycle).
  struct Walker {
    ViZav::ArchiveReader* reader;
    decltype(readAll)& read;
    void Visit(std::uint64_t directory, int depth) {
      const unsigned char* first;
      std::uint64_t count;
      // The depth limit of 6 here and the limit of 64 entries below bound the walk, so a table
      // whose entries point back at a parent cannot recurse without end.
      if (depth > 6 || !ViZav::GetArchiveDirectoryFiles(reader, directory, &first, &count)) return;
      // Entry size depends on the version, so entries are stepped by this width rather than by
      // sizeof(ArchiveFileEntry).
      const std::size_t entryBytes = ViZav::ArchiveFileEntryBytes(reader->version);
      for (std::uint64_t i = 0; i < count && i < 64; ++i) {
        ViZav::ArchiveFileEntry entry;
        ViZav::DecodeArchiveFileEntry(reader, first + i * entryBytes, &entry);
        char16_t name[260];
        ViZav::GetArchiveEntryName(reader, entry, false, name, 260);
        // The same name again with the flag set and a buffer of only 8 units, so a name longer
        // than its buffer is tried.
        ViZav::GetArchiveEntryName(reader, entry, true, name, 8);
        if (entry.isDirectory) {
          // A folder entry's dataPosition is passed on as the directory to list next.
          Visit(entry.dataPosition, depth + 1);
        } else {
          read(first + i * entryBytes);
        }
      }
      // The parent's result is not checked; only that asking for it with a damaged table returns.
      std::uint64_t parent;
      ViZav::GetArchiveDirectoryParent(reader, directory, &parent);
    }
  };
  Walker walker{reader, readAll};
  walker.Visit(ViZav::kArchiveRootDirectory, 0);
  for (const char* name : kMemberNames) {
    if (const unsigned char* raw = ViZav::FindArchiveEntry(reader, name)) readAll(raw);
    // Enters the name, then "..", then "\\", so each round begins again from the root whatever the
    // previous change did.
    ViZav::ChangeArchiveDirectory(reader, name);
    ViZav::ChangeArchiveDirectory(reader, "..");
    ViZav::ChangeArchiveDirectory(reader, "\\");
    std::uint64_t offset;
    std::uint64_t size;
    // 65001 is the UTF-8 code page; offset and size are not checked, only that the call returns.
    ViZav::LocateArchiveFile(reader, 65001, name, &offset, &size);
  }
}

// Opens `image` every way there is, exercises it, and checks an in-place image comes back.
void OpenEveryWay(const Bytes& image, const std::string& label) {
  SCOPED_TRACE(label);
  // Mode 0 opens from a file; modes 1 to 3 open the buffer in memory with both flags off, the
  // first flag on (mode 2) or the second on (mode 3).
  for (int mode = 0; mode < 4; ++mode) {
    Bytes copy = image;
    ViZav::ArchiveReader reader = {};
    int opened;
    if (mode == 0) {
      kumipaz_tools::WriteBytes("damaged.bin", image);
      opened = ViZav::OpenArchiveFile(&reader, u"damaged.bin", nullptr);
    } else {
      // An empty image passes null rather than data() of an empty vector, so the zero-length case
      // is one defined input.
      opened = ViZav::OpenArchiveMemory(&reader, copy.empty() ? nullptr : copy.data(), copy.size(),
                                        mode == 2, mode == 3, nullptr, nullptr);
    }
    // CloseArchive runs even when the open failed, so it is also exercised on a reader left by a
    // failed open.
    if (opened == 0) Exercise(&reader);
    ViZav::CloseArchive(&reader);
    // For mode 0 the copy is never handed over; for the memory modes this checks the reader left
    // the caller's buffer as it found it.
    EXPECT_EQ(copy, image) << "mode " << mode;
  }
}

// The header and the header block in the clear, to be damaged and scrambled again.
struct PlainView {
  Bytes image;
  int version;
  std::uint64_t blockStart;
  std::uint64_t blockSize;
  unsigned char key[12];

  // The version is not known yet, so the longest header (version 6's) is toggled to read the
  // version at byte 2, the block size at byte 4 and the block start at byte 16 (u64, version 6) or
  // 12 (u32). Toggling the same span twice leaves it as it was, so the second Toggle undoes the
  // first before Scramble toggles the header of the real version and the block.
  explicit PlainView(Bytes packed) : image(std::move(packed)) {
    ViZav::DeriveArchiveKey(nullptr, 0, key);
    Toggle(0, ViZav::ArchiveHeaderBytes(6), 0);
    version = ViZav::ReadArchiveU16(image.data() + 2);
    blockSize = ViZav::ReadArchiveU32(image.data() + 4);
    blockStart = version >= 6 ? ViZav::ReadArchiveU64(image.data() + 16)
                              : ViZav::ReadArchiveU32(image.data() + 12);
    Toggle(0, ViZav::ArchiveHeaderBytes(6), 0);
    Scramble();
  }
  void Toggle(std::uint64_t offset, std::uint64_t size, std::uint64_t keyPosition) {
    ViZav::ScrambleArchiveBytes(image.data() + offset, size, keyPosition, key);
  }
  // Toggles the header and the header block between scrambled and clear.
  void Scramble() {
    Toggle(0, ViZav::ArchiveHeaderBytes(version), 0);
    // The block's key position depends on the version and on where the block starts, so it is not
    // simply its offset.
    Toggle(blockStart, blockSize, ViZav::ArchiveHeaderBlockKeyPosition(version, blockStart));
  }
};

class ArchiveDamage : public ::testing::TestWithParam<int> {
 protected:
  kumipaz_test::ScopedTempDir dir_;
};

TEST_P(ArchiveDamage, EveryTruncation) {
  const Bytes packed = SmallArchive(GetParam());
  // The intact archive opens every way.
  Bytes intact = packed;
  ViZav::ArchiveReader reader = {};
  // The undamaged image must open, so failures below come from the truncation alone.
  ASSERT_EQ(ViZav::OpenArchiveMemory(&reader, intact.data(), intact.size(), 0, 0, nullptr, nullptr), 0);
  ViZav::CloseArchive(&reader);
  // Every length up to 64, then steps of 7 (64, 71, 78, ...); the full length is never reached
  // here, as the intact image was checked above.
  for (std::size_t length = 0; length < packed.size(); length += (length < 64 ? 1 : 7)) {
    OpenEveryWay(Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(length)),
                 "length " + std::to_string(length));
  }
}

TEST_P(ArchiveDamage, LyingHeaderFields) {
  const int version = GetParam();
  PlainView view(SmallArchive(version));
  const std::size_t header = ViZav::ArchiveHeaderBytes(version);
  const std::uint64_t size = view.image.size();
  // Values around the image size and block size catch off-by-one bounds; 0x7FFFFFFF, the all-ones
  // values and 0x8000000000000000 catch sign and overflow mistakes.
  const std::uint64_t values[] = {0, 1, 3, size - 1, size, size + 1, view.blockSize + 1,
                                  0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFull,
                                  0x8000000000000000ull};
  // Every even offset from 2 to the end of the header; each write goes to a fresh copy, so
  // overlapping fields never combine.
  for (std::size_t field = 2; field + 2 <= header; field += 2) {
    for (std::uint64_t value : values) {
      PlainView damaged = view;
      damaged.Scramble();
      // Version 6 fields from byte 8 on are 8 bytes, others 4, clipped at the header's end; at
      // field = header - 2 only 2 bytes are written.
      const std::size_t width = std::min<std::size_t>(version >= 6 && field >= 8 ? 8 : 4, header - field);
      for (std::size_t i = 0; i < width; ++i) {
        // Low byte first, truncated to the width, so with 4 bytes 0xFFFFFFFFFFFFFFFF writes the
        // same bytes as 0xFFFFFFFF and 0x8000000000000000 writes zeros.
        damaged.image[field + i] = static_cast<std::uint8_t>(value >> (8 * i));
      }
      damaged.Scramble();
      OpenEveryWay(damaged.image, "field " + std::to_string(field) + " = " + std::to_string(value));
    }
  }
}

TEST_P(ArchiveDamage, LyingTableWords) {
  const int version = GetParam();
  PlainView view(SmallArchive(version));
  // Table words are 8 bytes in version 6 and 4 before it.
  const int fieldBytes = version >= 6 ? 8 : 4;
  const std::uint64_t size = view.image.size();
  // Only whole words that end inside the block, so a write never spills past it.
  for (std::uint64_t at = 0; at + fieldBytes <= view.blockSize; at += fieldBytes) {
    PlainView clear = view;
    clear.Scramble();
    const std::uint8_t* word = clear.image.data() + clear.blockStart + at;
    const std::uint64_t original =
        fieldBytes == 8 ? ViZav::ReadArchiveU64(word) : ViZav::ReadArchiveU32(word);
    // original - 1 wraps to all ones when the word is 0; in a 4-byte word only the low 32 bits of
    // each value are written.
    for (std::uint64_t value : {original + 1, original - 1, original + 16, std::uint64_t{0},
                                size, view.blockSize, std::uint64_t{0x10}, std::uint64_t{0xFFFF},
                                std::uint64_t{0x7FFFFFFF}, ~std::uint64_t{0}}) {
      PlainView damaged = clear;
      for (int i = 0; i < fieldBytes; ++i) {
        damaged.image[damaged.blockStart + at + i] = static_cast<std::uint8_t>(value >> (8 * i));
      }
      damaged.Scramble();
      OpenEveryWay(damaged.image, "word " + std::to_string(at) + " = " + std::to_string(value));
    }
  }
}

TEST_P(ArchiveDamage, RandomByteFlips) {
  const Bytes packed = SmallArchive(GetParam());
  // The seed depends only on the version, so a failing round repeats on every run.
  std::mt19937 random(1234 + GetParam());
  for (int round = 0; round < 150; ++round) {
    Bytes damaged = packed;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      // The mask 1 to 255 always changes the byte it hits, though two flips at one index may
      // cancel.
      damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
    }
    OpenEveryWay(damaged, "round " + std::to_string(round));
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ArchiveDamage, ::testing::Values(0, 2, 4, 5, 6));

// The compressed member's LZ head, rewritten in the clear, in a version 6 archive.
TEST(ArchiveLzHead, AHeadThatLiesAboutItsSizesFailsTheMember) {
  kumipaz_test::ScopedTempDir dir;
  const Bytes packed = SmallArchive(6);
  Bytes probe = packed;
  ViZav::ArchiveReader reader = {};
  // The probe copy only finds where the member's data lies; the damaged images below start from
  // the untouched packed bytes.
  ASSERT_EQ(ViZav::OpenArchiveMemory(&reader, probe.data(), probe.size(), 1, 0, nullptr, nullptr), 0);
  const unsigned char* raw = ViZav::FindArchiveEntry(&reader, "A\\PACKED.TXT");
  ASSERT_NE(raw, nullptr);
  ViZav::ArchiveFileEntry entry;
  ViZav::DecodeArchiveFileEntry(&reader, raw, &entry);
  ASSERT_TRUE(entry.compressed);
  // The absolute offset of the member's head in the image.
  const std::uint64_t start = reader.dataAreaStart + entry.dataPosition;
  ViZav::CloseArchive(&reader);

  unsigned char key[12];
  ViZav::DeriveArchiveKey(nullptr, 0, key);
  struct Case {
    int offset;  // in the head: 0 unpacked size, 4 total size
    std::uint32_t value;
  };
  // Both sizes are cut to 32 bits to match the head's u32 fields.
  const std::uint32_t dataSize = static_cast<std::uint32_t>(entry.dataSize);
  const std::uint32_t packedSize = static_cast<std::uint32_t>(entry.compressedSize);
  const Case cases[] = {{0, dataSize + 1}, {0, dataSize - 1}, {0, 0}, {0, 0xFFFFFFFF},
                        {4, packedSize + 1}, {4, packedSize - 1}, {4, 0}, {4, 8},
                        {4, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    Bytes damaged = packed;
    std::uint8_t* head = damaged.data() + start;
    // Toggles the 9-byte head, rewrites one field and toggles again, so only the chosen field
    // differs from packed.
    ViZav::ScrambleArchiveBytes(head, 9, entry.dataSize, key);
    ViZav::WriteArchiveU32(head + c.offset, c.value);
    ViZav::ScrambleArchiveBytes(head, 9, entry.dataSize, key);
    for (int copy = 0; copy < 2; ++copy) {
      Bytes image = damaged;
      ASSERT_EQ(ViZav::OpenArchiveMemory(&reader, image.data(), image.size(), copy, 0, nullptr, nullptr), 0);
      ViZav::ArchiveFileReader file;
      // A lying head must make the open fail with -1, not a later read.
      EXPECT_EQ(ViZav::OpenArchivedFile(&file, &reader, "A\\PACKED.TXT", 0), -1)
          << c.offset << " = " << c.value;
      // The other members still read.
      ASSERT_EQ(ViZav::OpenArchivedFile(&file, &reader, "TOP.TXT", 0), 0);
      char top[8] = {};
      // The return counts items of 1 byte, so 3; top starts zeroed, so the comparison below finds
      // a terminator.
      EXPECT_EQ(ViZav::ReadArchivedFile(top, 1, 8, &file), 3u);
      EXPECT_STREQ(top, "top");
      ViZav::CloseArchivedFile(&file);
      ViZav::CloseArchive(&reader);
      EXPECT_EQ(image, damaged);
    }
  }
}

}  // namespace
