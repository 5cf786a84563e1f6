// Tests of the archive reader over archives made by the archive writer: every version 0 to 6,
// compressed and stored, names in code pages 932 and 65001 (with a Shift_JIS trail byte that
// equals "\"), read from a file and from memory in place, copied and kept scrambled (and the
// caller's image given back byte for byte); the fallback key; code page acceptance; name lookup
// without regard to ASCII case only; directory changes; LocateArchiveFile.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ViZav/CharCode.h"
#include "archive_writer.h"
#include "file/archive.h"
#include "file/archive_format.h"
#include "file/archive_key.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Creates the parent folders first so nested member paths such as "Texture/Sub/Deep.txt" can be
// written, and writes in binary so the bytes land unchanged.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reinterprets the literal's bytes as char8_t so std::filesystem reads them as UTF-8 rather than
// in the native narrow encoding, which the Japanese member names need.
fs::path U8(const char* text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text)));
}

// Repeats one sentence and then truncates to exactly `size` bytes, so the result is highly
// repetitive and compresses well; for example, Compressible(1000) gives 1000 bytes.
std::string Compressible(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "the well spouts a new bottom row of animals; ";
  text.resize(size);
  return text;
}

// A seeded mt19937 gives the same bytes for the same seed on every run, and each char keeps the
// low 8 bits of a 32-bit draw, so the data does not compress.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The members of the test tree: UTF-8 path inside the archive and contents.
struct Member {
  const char* path;
  std::string content;
};

// Later code reads members by position: [0] is the 70000-byte logo and [2] is the 5000-byte noise,
// so the order of this list matters.
std::vector<Member> TreeMembers() {
  return {{"Texture/TitleLogo.dds", Compressible(70000)},
          {"Texture/Sub/Deep.txt", Compressible(1000)},
          {"Se/Get.mp3", Noise(5000, 3)},
          {"Mixed.Case.txt", "Mixed case"},
          {"empty.bin", ""},
          {"日本語/ソース.txt", Compressible(300)},
          {"ソ/表.txt", "trail bytes equal to a backslash"}};
}

void MakeTree(const fs::path& root) {
  for (const Member& member : TreeMembers()) WriteFile(root / U8(member.path), member.content);
}

const char* kKey = "kumiKEY";

// Fills the writer options and returns the whole archive image in memory; the code page defaults
// to 932 and the fallback key is off unless asked for.
Bytes Pack(const fs::path& folder, int version, bool compress, int codePage = 932,
           bool fallback = false) {
  kumipaz_tools::ArchiveWriteOptions options;
  options.version = version;
  options.compress = compress;
  options.codePage = codePage;
  options.keyString = kKey;
  options.fallbackKey = fallback;
  return kumipaz_tools::PackFolder(folder, options);
}

// A UTF-8 path in the archive's code page, zero-terminated.
Bytes InArchive(const ViZav::ArchiveReader& reader, const std::string& utf8) {
  // The buffer starts zeroed and the converter is given four bytes less than its size, so the
  // converted name is followed by zero bytes.
  Bytes out(4096, 0);
  ViZav::ConvertStringCharCode(utf8.c_str(), ViZav::kCodePageUtf8, out.data(), out.size() - 4,
                               reader.codePage);
  return out;
}

// Looks the member up in the archive's own code page, opens it from its raw entry, and reads
// exactly entry.dataSize bytes; a missing member returns "<missing>" so the caller's comparison
// fails with a readable value.
std::string ReadMember(ViZav::ArchiveReader* reader, const std::string& path) {
  const Bytes name = InArchive(*reader, path);
  const unsigned char* raw = ViZav::FindArchiveEntry(reader, name.data());
  EXPECT_NE(raw, nullptr) << path;
  if (raw == nullptr) return "<missing>";
  ViZav::ArchiveFileReader file;
  EXPECT_EQ(ViZav::OpenArchivedFileEntry(&file, reader, raw, 0), 0) << path;
  std::string content(static_cast<std::size_t>(file.entry.dataSize), '\0');
  // empty.bin has a dataSize of 0, so no read is made and the expected count is 0.
  std::size_t got = content.empty() ? 0 : ViZav::ReadArchivedFile(content.data(), 1, content.size(), &file);
  EXPECT_EQ(got, content.size()) << path;
  ViZav::CloseArchivedFile(&file);
  return content;
}

// The two memory flags passed to OpenArchiveMemory come from these values: kMemoryCopied sets the
// copy flag and kMemoryKeptScrambled sets the keep-scrambled flag.
enum class Source { kFile, kMemoryInPlace, kMemoryCopied, kMemoryKeptScrambled };

struct VersionCase {
  int version;
  bool compress;
  int codePage;
  Source source;
};

// For example, version 5, compressed, code page 932, copied gives "V5PackedCp932Copied". The
// `sources` array must follow the enum's order.
std::string CaseName(const ::testing::TestParamInfo<VersionCase>& info) {
  static const char* sources[] = {"File", "InPlace", "Copied", "Scrambled"};
  return "V" + std::to_string(info.param.version) + (info.param.compress ? "Packed" : "Stored") +
         "Cp" + std::to_string(info.param.codePage) +
         sources[static_cast<int>(info.param.source)];
}

class ArchiveVersions : public ::testing::TestWithParam<VersionCase> {
 protected:
  kumipaz_test::ScopedTempDir dir_;
};

TEST_P(ArchiveVersions, ReadsEveryMemberAndGivesTheImageBack) {
  const VersionCase& c = GetParam();
  MakeTree("tree");
  const Bytes packed = Pack("tree", c.version, c.compress, c.codePage);
  const std::string key = kumipaz_tools::KeyStringBytes(kKey);
  // The reader works on a copy, so the test can later check that the caller's bytes are given back
  // unchanged.
  Bytes image = packed;
  ViZav::ArchiveReader reader = {};
  if (c.source == Source::kFile) {
    kumipaz_tools::WriteBytes("a.bin", packed);
    ASSERT_EQ(ViZav::OpenArchiveFile(&reader, u"a.bin", key.c_str()), 0);
  } else {
    ASSERT_EQ(ViZav::OpenArchiveMemory(&reader, image.data(), image.size(),
                                       c.source == Source::kMemoryCopied,
                                       c.source == Source::kMemoryKeptScrambled, key.c_str(),
                                       nullptr),
              0);
  }
  EXPECT_EQ(reader.version, c.version);
  // Archives below version 4 always report 932. AllVersions only builds 932 cases for those
  // versions anyway.
  EXPECT_EQ(reader.codePage, c.version >= 4 ? c.codePage : 932);
  // A reader that holds an archive refuses a second open.
  EXPECT_EQ(ViZav::OpenArchiveFile(&reader, u"a.bin", key.c_str()), -1);
  for (const Member& member : TreeMembers()) {
    EXPECT_EQ(ReadMember(&reader, member.path), member.content) << member.path;
  }
  // Compression is used where it pays, and never before version 2.
  const Bytes logo = InArchive(reader, "Texture/TitleLogo.dds");
  ViZav::ArchiveFileEntry entry;
  // Decodes the raw entry into `entry` so its compressed flag can be checked. The 70000-byte logo
  // is compressible, so it is compressed whenever the writer may compress.
  ViZav::DecodeArchiveFileEntry(&reader, ViZav::FindArchiveEntry(&reader, logo.data()), &entry);
  EXPECT_EQ(entry.compressed, c.compress && c.version >= 2);
  const Bytes noise = InArchive(reader, "Se/Get.mp3");
  ViZav::DecodeArchiveFileEntry(&reader, ViZav::FindArchiveEntry(&reader, noise.data()), &entry);
  // The noise member is stored in every case, because compressing it does not pay.
  EXPECT_FALSE(entry.compressed);
  // The in-place memory open of versions 0 to 5 is the only case whose buffer is checked for a
  // change while the archive is open.
  if (c.source != Source::kFile && c.source != Source::kMemoryCopied && c.version != 6 &&
      c.source != Source::kMemoryKeptScrambled) {
    EXPECT_NE(image, packed);  // descrambled in place while open
  }
  EXPECT_EQ(ViZav::CloseArchive(&reader), 0);
  // After CloseArchive the caller's image equals the packed bytes for every source, including the
  // in-place ones.
  EXPECT_EQ(image, packed);
  EXPECT_EQ(reader.sourceKind, ViZav::kArchiveSourceNone);
}

// Versions 0 to 3 give 2 compress settings × 1 code page × 4 sources = 8 cases each, and versions
// 4 to 6 give 16 each, so there are 80 cases in all.
std::vector<VersionCase> AllVersions() {
  std::vector<VersionCase> cases;
  for (int version = 0; version <= 6; ++version) {
    for (bool compress : {true, false}) {
      for (int codePage : {932, 65001}) {
        if (version < 4 && codePage != 932) continue;
        for (Source source : {Source::kFile, Source::kMemoryInPlace, Source::kMemoryCopied,
                              Source::kMemoryKeptScrambled}) {
          cases.push_back({version, compress, codePage, source});
        }
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(All, ArchiveVersions, ::testing::ValuesIn(AllVersions()), CaseName);

// Every test here works on one version 6, compressed, code page 932 archive, opened in memory with
// both flags 0, so reader_ works directly on image_.
class ArchiveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTree("tree");
    packed_ = Pack("tree", 6, true);
    image_ = packed_;
    key_ = kumipaz_tools::KeyStringBytes(kKey);
    // image_ must outlive the open reader; TearDown closes reader_ before the fixture's members
    // are destroyed.
    ASSERT_EQ(ViZav::OpenArchiveMemory(&reader_, image_.data(), image_.size(), 0, 0, key_.c_str(),
                                       nullptr),
              0);
  }
  void TearDown() override { ViZav::CloseArchive(&reader_); }
  // Lookup starts from reader_'s current directory, so results depend on earlier Change calls in
  // the same test.
  bool Has(const std::string& path) {
    const Bytes name = InArchive(reader_, path);
    return ViZav::FindArchiveEntry(&reader_, name.data()) != nullptr;
  }
  // Returns the ChangeArchiveDirectory result: 0 on success and -1 on failure in the tests below.
  int Change(const std::string& path) {
    const Bytes name = InArchive(reader_, path);
    return ViZav::ChangeArchiveDirectory(&reader_, name.data());
  }
  kumipaz_test::ScopedTempDir dir_;
  Bytes packed_;
  Bytes image_;
  std::string key_;
  ViZav::ArchiveReader reader_ = {};
};

TEST_F(ArchiveReaderTest, NamesMatchWithoutRegardToAsciiCaseOnly) {
  // Both the backslash separator and the case differences in ASCII letters are accepted.
  EXPECT_TRUE(Has("texture\\titlelogo.DDS"));
  EXPECT_TRUE(Has("MIXED.CASE.TXT"));
  EXPECT_TRUE(Has("mixed.case.txt"));
  // An extra trailing character makes the lookup fail, so the whole name must match.
  EXPECT_FALSE(Has("Mixed.Case.txt2"));
  WriteFile("wide/ａ.txt", "fullwidth");
  // This archive uses code page 65001, so the fullwidth letter is stored as multi-byte UTF-8; it
  // is opened with the copy flag set.
  Bytes wide = Pack("wide", 6, false, 65001);
  ViZav::ArchiveReader reader = {};
  ASSERT_EQ(ViZav::OpenArchiveMemory(&reader, wide.data(), wide.size(), 1, 0, key_.c_str(), nullptr), 0);
  EXPECT_EQ(ReadMember(&reader, "ａ.txt"), "fullwidth");
  const Bytes upper = InArchive(reader, "Ａ.txt");  // a multi-byte letter's case matters
  EXPECT_EQ(ViZav::FindArchiveEntry(&reader, upper.data()), nullptr);
  ViZav::CloseArchive(&reader);
}

TEST_F(ArchiveReaderTest, FindsFilesButNotDirectoriesAndKeepsTheCurrentDirectory) {
  struct Case {
    const char* path;
    bool found;
  };
  const Case cases[] = {{"Texture", false},
                        {"Texture\\", false},
                        {"Texture\\Sub", false},
                        {"Texture/Sub/Deep.txt", true},
                        {"\\Se\\Get.mp3", true},
                        {"Se\\.\\Get.mp3", true},
                        {"Texture\\..\\Se\\Get.mp3", true},
                        {"Se\\Missing.mp3", false},
                        {"Nope\\Get.mp3", false},
                        {"", false},
                        // The first component that is not a folder is the file looked for.
                        {"Se\\Get.mp3\\ignored", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(Has(c.path), c.found) << c.path;
    // A lookup that walks through folders, "." or ".." never moves the reader's current directory,
    // whether or not it finds the file.
    EXPECT_EQ(reader_.currentDirectory, ViZav::kArchiveRootDirectory) << c.path;
  }
  // After this call, relative names resolve from Texture, while a leading backslash still starts
  // at the root.
  ASSERT_EQ(Change("Texture"), 0);
  EXPECT_TRUE(Has("Sub\\Deep.txt"));
  EXPECT_TRUE(Has("TitleLogo.dds"));
  EXPECT_FALSE(Has("Get.mp3"));
  EXPECT_TRUE(Has("\\Se\\Get.mp3"));
}

TEST_F(ArchiveReaderTest, ChangesDirectories) {
  EXPECT_EQ(Change(".."), -1);  // the root has no parent
  EXPECT_EQ(Change("."), 0);
  EXPECT_EQ(reader_.currentDirectory, ViZav::kArchiveRootDirectory);
  // Both forward slashes and ASCII case differences are accepted in directory walks.
  ASSERT_EQ(Change("TEXTURE/sub"), 0);
  EXPECT_TRUE(Has("Deep.txt"));
  ASSERT_EQ(Change(".."), 0);
  EXPECT_TRUE(Has("TitleLogo.dds"));
  ASSERT_EQ(Change("\\"), 0);
  EXPECT_EQ(reader_.currentDirectory, ViZav::kArchiveRootDirectory);
  // A failing walk stops at the directory it reached.
  EXPECT_EQ(Change("Texture\\Nope\\Sub"), -1);
  // The failed walk left the reader in Texture, so TitleLogo.dds resolves relatively.
  EXPECT_TRUE(Has("TitleLogo.dds"));
  ASSERT_EQ(Change("/Se"), 0);
  EXPECT_TRUE(Has("Get.mp3"));
  // A file is no directory.
  EXPECT_EQ(Change("Get.mp3"), -1);
}

TEST_F(ArchiveReaderTest, LocatesFilesFromAnyCodePage) {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  // The name's code page is passed with the name, so the same archive is searched with a UTF-16LE
  // name here and a UTF-8 name below.
  ASSERT_EQ(ViZav::LocateArchiveFile(&reader_, ViZav::kCodePageUtf16LE, u"Texture\\Sub\\Deep.txt",
                                     &offset, &size),
            0);
  EXPECT_EQ(size, 1000u);
  ASSERT_EQ(ViZav::LocateArchiveFile(&reader_, ViZav::kCodePageUtf8, "Se/Get.mp3", &offset, &size),
            0);
  EXPECT_EQ(size, 5000u);
  // The stored bytes of an uncompressed file sit at the offset (descrambled in place).
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image_.data() + offset), 5000),
            TreeMembers()[2].content);
  // A directory name has no file data, so locating it fails.
  EXPECT_EQ(ViZav::LocateArchiveFile(&reader_, ViZav::kCodePageUtf8, "Se", &offset, &size), -1);
}

TEST(ArchiveKeys, TheFallbackKeyOpensWhateverKeyIsGiven) {
  kumipaz_test::ScopedTempDir dir;
  MakeTree("tree");
  // A version 5 archive packed with the fallback key; the loop opens it with the right key, a
  // different key and a null key.
  const Bytes packed = Pack("tree", 5, true, 932, true);
  for (const char* key : {"kumiKEY", "other", static_cast<const char*>(nullptr)}) {
    Bytes image = packed;
    ViZav::ArchiveReader reader = {};
    ASSERT_EQ(ViZav::OpenArchiveMemory(&reader, image.data(), image.size(), 0, 0, key, nullptr), 0);
    EXPECT_EQ(ReadMember(&reader, "Texture/TitleLogo.dds"), TreeMembers()[0].content);
    ViZav::CloseArchive(&reader);
    // Each open and close leaves the caller's bytes as packed.
    EXPECT_EQ(image, packed);
  }
  // A keyed archive opens only with its key.
  Bytes keyed = Pack("tree", 6, true);
  ViZav::ArchiveReader reader = {};
  EXPECT_EQ(ViZav::OpenArchiveMemory(&reader, keyed.data(), keyed.size(), 0, 0, "wrong", nullptr), -1);
  EXPECT_EQ(ViZav::OpenArchiveMemory(&reader, keyed.data(), keyed.size(), 0, 0, nullptr, nullptr), -1);
  // The failed opens leave the buffer untouched. The check compares against a fresh pack, which
  // relies on the writer giving the same bytes for the same input.
  EXPECT_EQ(keyed, Pack("tree", 6, true));
}

TEST(ArchiveKeys, KeyStringsRepeatToTwelveBytesAndEmptyMeansDefault) {
  unsigned char a[12], b[12], c[12], d[12];
  const unsigned char seven[] = "abcdefg";
  const unsigned char twelve[] = "abcdefgabcde";
  // Seven bytes repeated to 12 give "abcdefgabcde", so `a` must equal the key derived from
  // `twelve`.
  ViZav::DeriveArchiveKey(seven, 7, a);
  ViZav::DeriveArchiveKey(twelve, 12, b);
  EXPECT_EQ(std::memcmp(a, b, 12), 0);
  ViZav::DeriveArchiveKey(twelve, 12, b);
  const unsigned char longer[] = "abcdefgabcdeXYZ";
  // Only the first 12 bytes count, so the trailing "XYZ" changes nothing.
  ViZav::DeriveArchiveKey(longer, 15, c);
  EXPECT_EQ(std::memcmp(b, c, 12), 0);
  ViZav::DeriveArchiveKey(nullptr, 0, c);
  // A null string and a non-null string of length 0 both give the default key, which differs from
  // the key derived from "abcdefg".
  ViZav::DeriveArchiveKey(seven, 0, d);
  EXPECT_EQ(std::memcmp(c, d, 12), 0);
  EXPECT_NE(std::memcmp(a, c, 12), 0);
  // Every position transforms its byte differently: a constant string gives no constant key.
  const unsigned char same[] = "xxxxxxxxxxxx";
  ViZav::DeriveArchiveKey(same, 12, d);
  int distinct = 0;
  // Counts the positions 1 to 11 whose key byte differs from d[0]; at least 9 of the 11 must
  // differ.
  for (int i = 1; i < 12; ++i) distinct += d[i] != d[0];
  EXPECT_GT(distinct, 8);
}

struct CodePageCase {
  // `stored` is the raw value written into the header and `expected` is what reader.codePage must
  // report.
  std::uint32_t stored;
  int expected;
};

class ArchiveCodePages : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(ArchiveCodePages, AcceptsKnownCodePagesOnly) {
  kumipaz_test::ScopedTempDir dir;
  WriteFile("tree/a.txt", "a");
  Bytes image = Pack("tree", 4, false);
  // Rewrite the code page field (offset 24; versions 0 to 4 scramble at absolute positions).
  unsigned char key[12];
  const std::string keyBytes = kumipaz_tools::KeyStringBytes(kKey);
  ViZav::DeriveArchiveKey(reinterpret_cast<const unsigned char*>(keyBytes.data()), keyBytes.size(), key);
  for (int i = 0; i < 4; ++i) {
    // Writes the value little-endian and XORs each byte with the key byte of its absolute
    // position; for example, i = 0 uses key[24 % 12] = key[0].
    image[24 + i] = static_cast<std::uint8_t>((GetParam().stored >> (8 * i)) ^ key[(24 + i) % 12]);
  }
  ViZav::ArchiveReader reader = {};
  ASSERT_EQ(ViZav::OpenArchiveMemory(&reader, image.data(), image.size(), 1, 0, keyBytes.c_str(), nullptr), 0);
  EXPECT_EQ(reader.codePage, GetParam().expected);
  ViZav::CloseArchive(&reader);
}

INSTANTIATE_TEST_SUITE_P(Values, ArchiveCodePages,
                         ::testing::Values(CodePageCase{1252, 1252}, CodePageCase{1234, 932},
                                           CodePageCase{65001, 65001}, CodePageCase{0, 932},
                                           CodePageCase{1200, 1200}, CodePageCase{32765, 32765}));

TEST(ArchiveDescramble, XorsWithTheKeyByteOfEachPosition) {
  unsigned char key[12];
  // The key bytes are 1, 18, 35 and so on, so every position has a different byte.
  for (int i = 0; i < 12; ++i) key[i] = static_cast<unsigned char>(i * 17 + 1);
  unsigned char bytes[30] = {};
  // The start position 2^32 + 7 only fits in 64 bits. Since 2^32 ≡ 4 (mod 12), byte 0 uses key[11]
  // = 188.
  ViZav::Descramble(bytes, 30, 0x100000000ull + 7, key);  // 64-bit positions
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(bytes[i], key[(0x100000000ull + 7 + i) % 12]) << i;
  }
  // XOR is its own inverse, so a second pass over the same positions restores the zeros.
  ViZav::Descramble(bytes, 30, 0x100000000ull + 7, key);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(bytes[i], 0);
}

}  // namespace
