// Tests of transparent archive lookup through the engine's FileAccessOps and File handles: round
// trips of every version through FileOpenRead/FileRead and FileStreamOps, the archive before the
// loose file and the loose file once the archive is gone, names found without regard to ASCII
// case (the archive file itself included), seeks of archived files, two readers of one member,
// directory search over archives and folders, the extension and key settings, and the limit of
// 32768 open files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ViZav/File.h"
#include "ViZav/Stream.h"
#include "archive_writer.h"
#include "file/archive_lookup.h"
#include "file/file_internal.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Creates "." when the path has no folder part, so create_directories is never given an empty
// path.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path().empty() ? "." : path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the bytes as UTF-8 whatever the narrow encoding, so the Japanese member names become the
// intended file names.
fs::path U8(const char* text) { return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text))); }

// Each piece is the seed plus 22 bytes; for "logo" that is 26 bytes, so 90000 needs 3462 pieces
// (90012 bytes) before the resize cuts it back to exactly 90000.
std::string Compressible(std::size_t size, const std::string& seed) {
  std::string text;
  while (text.size() < size) text += seed + " falls into the well; ";
  text.resize(size);
  return text;
}

// Deterministic for a seed and with no repetition to compress; each byte takes the low 8 bits of
// one draw.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

struct Member {
  const char* path;  // UTF-8, inside the Data folder
  std::string content;
};

// The set mixes a large compressible member, noise, a mixed-case name, non-ASCII names, an empty
// file and names whose Shift_JIS second byte is 0x5C, the backslash.
std::vector<Member> DataMembers() {
  return {{"Texture/TitleLogo.dds", Compressible(90000, "logo")},
          {"Texture/Anim/Frame01.png", Noise(3000, 1)},
          {"Se/Get.mp3", Noise(20000, 2)},
          {"Bgm/Title.ogg", Compressible(4000, "bgm")},
          {"MiXeD/CaSe.TxT", "mixed"},
          {"動物/ネコ.png", Compressible(500, "neko")},
          {"ソ/表示.txt", "0x5C trail bytes"},
          {"empty.dat", ""}};
}

// Converts UTF-8 to UTF-16 and turns each '/' into '\\', the separator engine paths use.
std::u16string EnginePath(const std::string& utf8) {
  std::u16string out = fs::path(std::u8string(utf8.begin(), utf8.end())).u16string();
  for (char16_t& c : out) {
    if (c == u'/') c = u'\\';
  }
  return out;
}

// Exactly 7 characters; SetUp widens exactly 7, so the two must change together.
const char* kKey = "LookKey";

Bytes Pack(const fs::path& folder, int version, bool compress, int codePage = 932) {
  kumipaz_tools::ArchiveWriteOptions options;
  options.version = version;
  options.compress = compress;
  options.codePage = codePage;
  options.keyString = kKey;
  return kumipaz_tools::PackFolder(folder, options);
}

// Every test starts with the default settings and leaves no archive cached.
class ArchiveLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Null selects the table that looks in archives, as the replacement test below relies on.
    ViZav::SetFileAccessOps(nullptr);
    ViZav::SetArchiveExtension(u"bin");
    // Widening char by char is only right because the key is ASCII.
    std::u16string key(kKey, kKey + 7);
    ViZav::SetArchiveKeyString(key.c_str());
  }
  void TearDown() override {
    ViZav::SetArchiveExtension(nullptr);
    ViZav::SetArchiveKeyString(nullptr);
    // The file layer is stopped first, so a test that leaks a handle or keeps an archive cached
    // fails here.
    ViZav::StopFileLayer();
    EXPECT_EQ(ViZav::GetOpenFileCount(), 0);
    EXPECT_EQ(ViZav::GetCachedArchiveCount(), 0);
  }
  // Builds "source/..." and packs it into "Data.bin" (the folder "Data" itself is not made).
  void MakeArchive(int version, bool compress, int codePage = 932) {
    for (const Member& member : DataMembers()) WriteFile("source" / U8(member.path), member.content);
    kumipaz_tools::WriteBytes("Data.bin", Pack("source", version, compress, codePage));
  }
  std::string ReadWithHandle(const std::u16string& path) {
    // FileOpenRead gives 0 on failure, so anything not positive is reported as unopenable.
    const ViZav::Handle file = ViZav::FileOpenRead(path.c_str(), 0);
    if (file <= 0) return "<cannot open>";
    // 200000 bytes is more than the largest member (90000), so one read takes everything and the
    // end flag must be set after it.
    std::string content(200000, '\0');
    const std::int64_t got = ViZav::FileRead(content.data(), content.size(), file);
    EXPECT_EQ(ViZav::FileAtEnd(file), 1);
    ViZav::FileClose(file);
    // A negative result counts as nothing read rather than a huge size.
    content.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return content;
  }
  std::string ReadWithStream(const std::u16string& path) {
    const ViZav::FileAccessOps* ops = ViZav::GetFileAccessOps();
    void* stream = ops->Open(path.c_str(), 0, 1, 0);
    if (stream == nullptr) return "<cannot open>";
    const ViZav::StreamOps* streamOps = ViZav::GetFileStreamOps();
    // The whole-file pattern of the sound loaders: size by seeking to the end, then one read.
    streamOps->Seek(stream, 0, ViZav::kSeekEnd);
    const std::uint64_t size = streamOps->Tell(stream);
    streamOps->Seek(stream, 0, ViZav::kSeekSet);
    std::string content(static_cast<std::size_t>(size), '\0');
    // An empty member skips the read, so a zero-length Read is never asked of the stream.
    const std::size_t got = size == 0 ? 0 : streamOps->Read(content.data(), 1, content.size(), stream);
    EXPECT_EQ(got, size);
    EXPECT_EQ(streamOps->IdleCheck(stream), 1);
    EXPECT_EQ(streamOps->Close(stream), 0);
    return content;
  }
  kumipaz_test::ScopedTempDir dir_;
};

struct VersionCase {
  int version;
  bool compress;
  int codePage;
};

class ArchiveLookupVersions : public ArchiveLookup,
                              public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ArchiveLookupVersions, ReadsEveryMemberThroughHandlesAndStreams) {
  MakeArchive(GetParam().version, GetParam().compress, GetParam().codePage);
  for (const Member& member : DataMembers()) {
    const std::u16string path = EnginePath(std::string("Data/") + member.path);
    EXPECT_EQ(ReadWithHandle(path), member.content) << member.path;
    EXPECT_EQ(ReadWithStream(path), member.content) << member.path;
    EXPECT_EQ(ViZav::GetFileSizeByName(path.c_str()), static_cast<std::int64_t>(member.content.size()));
  }
  // All members come through one cached archive, not one per lookup.
  EXPECT_EQ(ViZav::GetCachedArchiveCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    All, ArchiveLookupVersions,
    ::testing::Values(VersionCase{0, false, 932}, VersionCase{1, false, 932},
                      VersionCase{2, true, 932}, VersionCase{3, true, 932},
                      VersionCase{3, false, 932}, VersionCase{4, true, 65001},
                      VersionCase{4, false, 932}, VersionCase{5, true, 932},
                      VersionCase{5, false, 65001}, VersionCase{6, true, 932},
                      VersionCase{6, true, 65001}, VersionCase{6, false, 932}),
    [](const auto& info) {
      // Gives names such as "V6Packed932".
      return "V" + std::to_string(info.param.version) + (info.param.compress ? "Packed" : "Stored") +
             std::to_string(info.param.codePage);
    });

TEST_F(ArchiveLookup, ArchiveFirstThenLooseFileOnceTheArchiveIsGone) {
  MakeArchive(6, true);
  // Both loose files exist beside the archive; the first read must still come from Data.bin.
  WriteFile("Data/Se/Get.mp3", "loose copy");
  WriteFile("Data/Se/OnlyLoose.wav", "only loose");
  EXPECT_EQ(ReadWithHandle(u"Data\\Se\\Get.mp3"), DataMembers()[2].content);
  // A path missing from the archive falls back to the loose file.
  EXPECT_EQ(ReadWithHandle(u"Data\\Se\\OnlyLoose.wav"), "only loose");
  fs::remove("Data.bin");
  // With Data.bin deleted, the same path must now reach the loose copy.
  EXPECT_EQ(ReadWithHandle(u"Data\\Se\\Get.mp3"), "loose copy");
  // And a new archive under the same name is read afresh.
  WriteFile("source2/Se/Get.mp3", "second archive");
  kumipaz_tools::WriteBytes("Data.bin", Pack("source2", 6, true));
  // A new archive under the old name must give its own content, not the first archive's.
  EXPECT_EQ(ReadWithHandle(u"Data\\Se\\Get.mp3"), "second archive");
}

TEST_F(ArchiveLookup, NamesAreFoundWithoutRegardToAsciiCase) {
  MakeArchive(6, true);
  // The archive's own file name now differs in case from "Data" and must still be found.
  fs::rename("Data.bin", "dAtA.BiN");
  EXPECT_EQ(ReadWithHandle(u"data\\mixed\\case.txt"), "mixed");
  EXPECT_EQ(ReadWithHandle(u"DATA\\TEXTURE\\titlelogo.DDS"), DataMembers()[0].content);
  // Paths with "." and ".." and "/" lead to the same member.
  EXPECT_EQ(ReadWithHandle(u"Data/Bgm/../Se/./Get.mp3"), DataMembers()[2].content);
  // A path naming the archive's own folder is not inside it.
  EXPECT_EQ(ViZav::FileOpenRead(u"Data", 0), 0);
  EXPECT_EQ(ViZav::FileOpenRead(u"Data\\Texture", 0), 0);
  EXPECT_EQ(ViZav::FileOpenRead(u"Data\\Nothing.png", 0), 0);
}

TEST_F(ArchiveLookup, AbsolutePathsAndTheLastHitServeOtherFolders) {
  MakeArchive(6, true);
  fs::create_directories("inner/Data");
  WriteFile("inner/source/Se/Get.mp3", "inner archive");
  kumipaz_tools::WriteBytes("inner/Data.bin", Pack("inner/source", 6, true));
  const std::u16string absolute = EnginePath((fs::current_path() / "Data/Se/Get.mp3").string());
  EXPECT_EQ(ReadWithHandle(absolute), DataMembers()[2].content);
  // The last hit names the outer archive; a path in another one must not be served from it.
  EXPECT_EQ(ReadWithHandle(u"inner\\Data\\Se\\Get.mp3"), "inner archive");
  EXPECT_EQ(ReadWithHandle(u"Data\\Se\\Get.mp3"), DataMembers()[2].content);
  // One cached archive for each folder.
  EXPECT_EQ(ViZav::GetCachedArchiveCount(), 2);
}

// A run folder as deep as paths go: the archive beside the program is found from the current
// folder, by relative and by absolute paths, up to the engine's path limit.
class DeepRunFolder : public ArchiveLookup, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(DeepRunFolder, ServesTheArchiveBesideTheProgram) {
  const std::size_t depth = GetParam();
  fs::path deep = fs::current_path();
  const std::string part = "run-folder-of-a-patient-player";
  // Whole parts while a last one of at least one character still fits after them.
  while (deep.string().size() + 1 + part.size() + 2 <= depth) deep /= part;
  // depth - length - 1 characters after one separator make the path exactly depth long.
  deep /= std::string(depth - deep.string().size() - 1, 'x');
  ASSERT_EQ(deep.string().size(), depth);
  fs::create_directories(deep);
  MakeArchive(6, true);
  fs::rename("Data.bin", deep / "Data.bin");
  const fs::path previous = fs::current_path();
  // Relative paths below are resolved from the deep folder; the previous folder is restored at the
  // end.
  fs::current_path(deep);
  EXPECT_EQ(ReadWithHandle(u"Data\\Se\\Get.mp3"), DataMembers()[2].content);
  EXPECT_EQ(ReadWithStream(u"Data\\Texture\\TitleLogo.dds"), DataMembers()[0].content);
  const std::u16string absolute = EnginePath((deep / "Data/MiXeD/CaSe.TxT").string());
  EXPECT_EQ(ReadWithHandle(absolute), "mixed");
  fs::current_path(previous);
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepRunFolder, ::testing::Values(511u, 1000u, 1500u));

TEST_F(ArchiveLookup, TheExtensionAndTheKeyDecideWhichArchivesOpen) {
  MakeArchive(6, true);
  WriteFile("Data/Bgm/Title.ogg", "loose bgm");
  // The default extension "ZUZ" does not name Data.bin.
  ViZav::SetArchiveExtension(nullptr);
  EXPECT_EQ(ReadWithHandle(u"Data\\Bgm\\Title.ogg"), "loose bgm");
  const std::u16string tooLong(64, u'x');
  ViZav::SetArchiveExtension(tooLong.c_str());  // 64 units restore "ZUZ"
  EXPECT_EQ(ReadWithHandle(u"Data\\Bgm\\Title.ogg"), "loose bgm");
  // A copy with the default extension, so the archive is found once the extension is "ZUZ".
  fs::copy_file("Data.bin", "Data.ZUZ");
  // The read that expects Data.ZUZ comes after StopFileLayer, so it does not depend on what
  // earlier reads left in the layer.
  ViZav::StopFileLayer();
  EXPECT_EQ(ReadWithHandle(u"Data\\Bgm\\Title.ogg"), DataMembers()[3].content);
  // A wrong key leaves the archive unopened: the folder is an ordinary folder.
  ViZav::StopFileLayer();
  ViZav::SetArchiveKeyString(u"Wrong!!");
  EXPECT_EQ(ReadWithHandle(u"Data\\Bgm\\Title.ogg"), "loose bgm");
  // Get.mp3 has no loose copy, so with the archive unopened the open fails.
  EXPECT_EQ(ViZav::FileOpenRead(u"Data\\Se\\Get.mp3", 0), 0);
}

TEST_F(ArchiveLookup, SeeksOfArchivedFilesClampAndTakeAnyOrigin) {
  MakeArchive(6, true);
  for (const char16_t* path : {u"Data\\Se\\Get.mp3", u"Data\\Texture\\TitleLogo.dds"}) {
    const ViZav::Handle file = ViZav::FileOpenRead(path, 0);
    ASSERT_GT(file, 0);
    const std::int64_t size = ViZav::GetFileSizeByName(path);
    const ViZav::FileAccessOps* ops = ViZav::GetFileAccessOps();
    void* stream = ops->Open(path, 0, 1, 0);
    struct Case {
      std::int64_t offset;
      int origin;
      std::int64_t position;
    };
    // Positions clamp to 0 and size; origin 1 starts from 7, so -20 gives 0, 3 gives 10 and
    // INT64_MIN gives 0 without overflow; INT64_MAX from the end gives size; origin 7 counts from
    // the start.
    const Case cases[] = {{-5, 0, 0},       {size + 9, 0, size}, {10, 0, 10},     {-20, 1, 0},
                          {-1, 2, size - 1}, {7, 7, 7},          {3, 1, 10},      {INT64_MIN, 1, 0},
                          {INT64_MAX, 2, size}};
    for (const Case& c : cases) {
      // Fixes the base for every origin 1 case, whatever the previous case left.
      if (c.origin == 1) ops->Seek(stream, 7, 0);
      EXPECT_EQ(ops->Seek(stream, c.offset, c.origin), 0);
      EXPECT_EQ(static_cast<std::int64_t>(ops->Tell(stream)), c.position)
          << c.offset << " from " << c.origin;
    }
    // An archived file takes origin 7 as from the start, through the handle too.
    EXPECT_EQ(ViZav::FileSeek(file, 4, 7), 0);
    char byte = 0;
    // FileRead returns bytes read, here 1.
    EXPECT_EQ(ViZav::FileRead(&byte, 1, file), 1);
    ops->Seek(stream, 4, 0);
    char same = 0;
    ops->Read(&same, 1, 1, stream);
    EXPECT_EQ(byte, same);
    // Reading at the end sets the end flag; a seek clears it.
    ops->Seek(stream, 0, 2);
    EXPECT_EQ(ops->Read(&same, 1, 1, stream), 0u);
    // -1 once a read has hit the end; the seek that follows must clear it back to 0.
    EXPECT_EQ(ops->AtEnd(stream), -1);
    ops->Seek(stream, 0, 2);
    EXPECT_EQ(ops->AtEnd(stream), 0);
    ops->Close(stream);
    ViZav::FileClose(file);
  }
}

TEST_F(ArchiveLookup, TwoReadersOfOneMemberKeepTheirOwnPositions) {
  // Stored members, so both readers go through uncompressed data.
  MakeArchive(6, false);
  const std::string expected = DataMembers()[2].content;
  const ViZav::Handle a = ViZav::FileOpenRead(u"Data\\Se\\Get.mp3", 0);
  const ViZav::Handle b = ViZav::FileOpenRead(u"Data\\Se\\Get.mp3", 0);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Twelve reads of 777 bytes take 9324 bytes; b reads 10001 to 19324, still inside the 20000-byte
  // member, so both get whole chunks.
  ViZav::FileSeek(b, 10001, 0);
  std::string fromA;
  std::string fromB;
  char chunk[777];
  for (int i = 0; i < 12; ++i) {
    std::int64_t got = ViZav::FileRead(chunk, sizeof chunk, a);
    fromA.append(chunk, static_cast<std::size_t>(got));
    got = ViZav::FileRead(chunk, sizeof chunk, b);
    fromB.append(chunk, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(fromA, expected.substr(0, fromA.size()));
  EXPECT_EQ(fromB, expected.substr(10001, fromB.size()));
  EXPECT_EQ(fromA.size(), 12u * 777u);
  ViZav::FileClose(a);
  ViZav::FileClose(b);
}

TEST_F(ArchiveLookup, ReadsOfArchivedFilesCountWholeItems) {
  MakeArchive(6, false);
  const ViZav::FileAccessOps* ops = ViZav::GetFileAccessOps();
  void* stream = ops->Open(u"Data\\MiXeD\\CaSe.TxT", 0, 1, 0);  // "mixed", 5 bytes
  ASSERT_NE(stream, nullptr);
  char buffer[8] = {};
  // Four bytes make one item of 4 and the fifth is copied but not counted.
  EXPECT_EQ(ops->Read(buffer, 4, 2, stream), 1u);
  EXPECT_EQ(std::string(buffer, 5), "mixed");
  // The position moves past all 5 copied bytes, not only the counted item.
  EXPECT_EQ(ops->Tell(stream), 5u);
  // An item size of 0 counts nothing.
  EXPECT_EQ(ops->Read(buffer, 0, 2, stream), 0u);
  ops->Close(stream);
}

TEST_F(ArchiveLookup, AsynchronousOpensAndReadsFinishTheirPendingSteps) {
  MakeArchive(6, true);
  for (const Member& member : DataMembers()) {
    const std::u16string path = EnginePath(std::string("Data/") + member.path);
    const ViZav::FileAccessOps* ops = ViZav::GetFileAccessOps();
    // The last argument of 1 opens asynchronously, as the test name has it.
    void* stream = ops->Open(path.c_str(), 0, 1, 1);
    ASSERT_NE(stream, nullptr) << member.path;
    std::string content(member.content.size() + 10, '\0');
    std::string all;
    for (;;) {
      const std::size_t got = ops->Read(content.data(), 1, 1000, stream);
      // Waits until the pending step finishes before using got.
      while (ops->IdleCheck(stream) == 0) {
      }
      if (got == 0) break;
      all.append(content.data(), got);
    }
    EXPECT_EQ(all, member.content) << member.path;
    // After the read that returned 0 the end flag must be set.
    EXPECT_EQ(ops->AtEnd(stream), -1);
    ops->Close(stream);
  }
}

// Files become "name:size", folders "name/", and "." and ".." stay as they are; a set makes the
// order of results irrelevant.
std::set<std::string> Listing(const char16_t* pattern) {
  std::set<std::string> names;
  const ViZav::FileAccessOps* ops = ViZav::GetFileAccessOps();
  ViZav::FileFindInfo info;
  const std::intptr_t search = ops->FindFirst(pattern, &info);
  // -1 means nothing matched, giving an empty set.
  if (search == -1) return names;
  do {
    std::u16string name(info.name);
    const std::string utf8 = fs::path(name).string();
    if (utf8 == "." || utf8 == "..") {
      names.insert(utf8);
    } else if (info.isDirectory) {
      names.insert(utf8 + "/");
    } else {
      names.insert(utf8 + ":" + std::to_string(info.size));
    }
  } while (ops->FindNext(search, &info) == 0);
  // Once FindNext has failed, a further call must fail as well rather than restart.
  EXPECT_EQ(ops->FindNext(search, &info), -1);
  ops->FindClose(search);
  return names;
}

TEST_F(ArchiveLookup, SearchesArchivesAndFoldersAlike) {
  MakeArchive(6, true, 65001);
  using Names = std::set<std::string>;
  // The archive's root folder lists "." but no "..", unlike its subfolders below.
  EXPECT_EQ(Listing(u"Data\\*"),
            (Names{".", "Bgm/", "MiXeD/", "Se/", "Texture/", "empty.dat:0", "ソ/", "動物/"}));
  EXPECT_EQ(Listing(u"Data\\Texture\\*"), (Names{".", "..", "Anim/", "TitleLogo.dds:90000"}));
  EXPECT_EQ(Listing(u"data\\texture\\*.DDS"), (Names{".", "..", "TitleLogo.dds:90000"}));
  EXPECT_EQ(Listing(u"Data\\Texture\\Anim\\Frame??.png"), (Names{".", "..", "Frame01.png:3000"}));
  EXPECT_EQ(Listing(u"Data\\動物\\*"), (Names{".", "..", "ネコ.png:500"}));
  // A wildcard must match the whole name.
  EXPECT_EQ(Listing(u"Data\\Texture\\*.png"), (Names{".", ".."}));
  EXPECT_EQ(Listing(u"Data\\Nowhere\\*"), Names{});
  // The same tree as a folder: the platform search.
  for (const Member& member : DataMembers()) WriteFile("Loose" / U8(member.path), member.content);
  EXPECT_EQ(Listing(u"Loose\\Texture\\*"), (Names{".", "..", "Anim/", "TitleLogo.dds:90000"}));
  // The platform search lists "." and ".." only when the pattern matches them, so "*.dds" omits
  // them here.
  EXPECT_EQ(Listing(u"loose\\TEXTURE\\*.dds"), (Names{"TitleLogo.dds:90000"}));
  EXPECT_EQ(Listing(u"Loose\\動物\\*.*"), (Names{".", "..", "ネコ.png:500"}));
  EXPECT_EQ(Listing(u"Loose\\Nowhere\\*"), Names{});
  EXPECT_EQ(Listing(u"Loose\\Texture\\*.png"), Names{});
}

TEST_F(ArchiveLookup, SearchResultsCarryDates) {
  MakeArchive(6, true);
  ViZav::FileFindInfo info;
  const std::intptr_t search = ViZav::GetFileAccessOps()->FindFirst(u"Data\\Se\\*.mp3", &info);
  ASSERT_NE(search, -1);
  // FindFirst returned "." in this archive search; this step is "..", the next one the file.
  ASSERT_EQ(ViZav::GetFileAccessOps()->FindNext(search, &info), 0);  // ".."
  ASSERT_EQ(ViZav::GetFileAccessOps()->FindNext(search, &info), 0);
  EXPECT_EQ(std::u16string(info.name), u"Get.mp3");
  // Only checks that plausible dates are filled in.
  EXPECT_GE(info.lastWriteTime.year, 2020);
  EXPECT_GE(info.creationTime.month, 1);
  ViZav::GetFileAccessOps()->FindClose(search);
}

TEST_F(ArchiveLookup, The32769thOpenFailsWhileTheOthersStayValid) {
  MakeArchive(6, true);
  const ViZav::FileAccessOps* ops = ViZav::GetFileAccessOps();
  std::vector<void*> streams;
  // kMaxOpenFiles is the 32768-file limit.
  streams.reserve(ViZav::kMaxOpenFiles);
  for (int i = 0; i < ViZav::kMaxOpenFiles; ++i) {
    void* stream = ops->Open(u"Data\\MiXeD\\CaSe.TxT", 0, 1, 0);
    if (stream == nullptr) break;
    streams.push_back(stream);
  }
  // On a short count every stream is closed before failing, so TearDown's open count check is not
  // tripped as well.
  if (streams.size() != static_cast<std::size_t>(ViZav::kMaxOpenFiles)) {
    for (void* stream : streams) ops->Close(stream);
    FAIL() << "only " << streams.size() << " files opened";
  }
  EXPECT_EQ(ops->Open(u"Data\\MiXeD\\CaSe.TxT", 0, 1, 0), nullptr);
  EXPECT_EQ(ViZav::GetOpenFileCount(), ViZav::kMaxOpenFiles);
  // The first, a middle and the last stream must all still read after the refused open.
  for (void* stream : {streams.front(), streams[12345], streams.back()}) {
    char buffer[5];
    EXPECT_EQ(ops->Read(buffer, 1, 5, stream), 5u);
    EXPECT_EQ(std::string(buffer, 5), "mixed");
  }
  // A freed slot is taken again.
  ops->Close(streams[100]);
  // The slot freed by the close must be taken again.
  streams[100] = ops->Open(u"Data\\MiXeD\\CaSe.TxT", 0, 1, 0);
  EXPECT_NE(streams[100], nullptr);
  for (void* stream : streams) EXPECT_EQ(ops->Close(stream), 0);
  // A closed stream is refused, not used.
  char byte;
  // A second close of a closed stream gives -1, and a read of it returns 0 bytes.
  EXPECT_EQ(ops->Close(streams[0]), -1);
  EXPECT_EQ(ops->Read(&byte, 1, 1, streams[0]), 0u);
}

TEST_F(ArchiveLookup, AReplacementTableTakesOverEveryCall) {
  MakeArchive(6, true);
  WriteFile("Data/Se/Get.mp3", "loose");
  // The plain table: no archives.
  ViZav::SetFileAccessOps(ViZav::GetPlainFileAccessOps());
  EXPECT_EQ(ReadWithHandle(u"Data\\Se\\Get.mp3"), "loose");
  ViZav::SetFileAccessOps(nullptr);
  EXPECT_EQ(ReadWithHandle(u"Data\\Se\\Get.mp3"), DataMembers()[2].content);
  // Empty slots fail instead of crashing.
  ViZav::FileAccessOps empty = {};
  ViZav::SetFileAccessOps(&empty);
  EXPECT_EQ(ViZav::FileOpenRead(u"Data\\Se\\Get.mp3", 0), 0);
  char16_t path[64];
  EXPECT_EQ(ViZav::ConvertFullPath(u"x", path, sizeof path, nullptr), -1);
  ViZav::SetFileAccessOps(nullptr);
}

}  // namespace
