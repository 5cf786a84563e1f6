// Tests of the ranking and "save.dat": creation on first run, the version and magic checks with
// their error boxes, short files, the file layout, entering scores, writes that fail half-way,
// damaged or hostile files, files that may not be replaced, saves that fail on a real file size
// limit, and symbolic links at the file's and the temporary file's names. Every test runs in a
// temporary folder of its own.
// Depends on the game library and the test support (temporary folders).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "game_state.h"
#include "game_text.h"
#include "program_exit.h"
#include "save_data.h"
#include "save_file.h"
#include "temp_dir.h"

namespace {

// Thrown by the exit hook instead of ending the process, so a test can catch a fatal error box and
// go on.
struct ProgramExit {
  int code;
};

void ThrowExit(int code) { throw ProgramExit{code}; }

using Bytes = std::string;

// Writes the low `size` bytes of value little-endian at offset; any higher bytes are dropped.
void PutLE(Bytes& bytes, std::size_t offset, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

std::uint64_t GetLE(const Bytes& bytes, std::size_t offset, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) {
    // Each char goes through unsigned char first, because a plain char of 0x80 or more would
    // otherwise sign-extend and set every higher bit.
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

// A whole save file: the magic, the version and a table in which every entry is distinct.
Bytes SaveFile(std::uint16_t version = 257, const char* magic = "SAVEKMZ0") {
  // 970 = 8 magic + 2 version + 30 scores of 8 bytes (240) + 30 dates of six 4-byte fields (720).
  Bytes bytes(970, '\0');
  std::memcpy(bytes.data(), magic, 8);
  // 257 is 0x0101, stored as the bytes 01 01.
  PutLE(bytes, 8, version, 2);
  for (int entry = 0; entry < 30; ++entry) {
    // Entry 0 holds 1000000000007 and entry 29 holds 30000000000007, so any shifted or swapped
    // entry shows.
    PutLE(bytes, 10 + entry * 8, 1000000000000ULL * (entry + 1) + 7, 8);
    // Dates follow all 240 score bytes; for example, entry 2's field 3 holds 203 at 10 + 240 + 48
    // + 12 = 310.
    for (int f = 0; f < 6; ++f) PutLE(bytes, 10 + 240 + entry * 24 + f * 4, 100 * entry + f, 4);
  }
  return bytes;
}

void WriteFile(const char* name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The table as the file's 960 bytes would hold it.
Bytes TableBytes() {
  Bytes bytes(960, '\0');
  for (int r = 0; r < kRankingSize; ++r) {
    for (int m = 0; m < 3; ++m) {
      // The entries interleave the modes: rank r of mode m is entry 3r + m, so rank 1 of mode 2 is
      // entry 5.
      const int entry = 3 * r + m;
      PutLE(bytes, entry * 8, static_cast<std::uint64_t>(gRankingTable.scores[r][m]), 8);
      for (int f = 0; f < 6; ++f) {
        // Offsets here are relative to the table; the matching file offsets are 10 bytes higher.
        PutLE(bytes, 240 + entry * 24 + f * 4,
              static_cast<std::uint32_t>(gRankingTable.dates[r][m][f]), 4);
      }
    }
  }
  return bytes;
}

class SaveDataTest : public testing::Test {
 protected:
  void SetUp() override {
    InitGameText();
    // Every test starts from an all-zero table and no recorded save problem.
    std::memset(&gRankingTable, 0, sizeof gRankingTable);
    gPlayState = {};
    gSaveProblem = SaveProblemRecord{};
    // Any exit the game asks for throws ProgramExit instead of ending the test process; TearDown
    // puts the previous hook back.
    previousHook_ = SetExitProgramHook(&ThrowExit);
  }
  void TearDown() override {
    // Puts the default writer back in case a test installed a failing one.
    SetSaveDataWriter(nullptr);
    SetExitProgramHook(previousHook_);
  }

  // Runs LoadSaveData: -1 when it returned, else the save data error code of the box shown.
  static int Load() {
    // The error box is written to standard error, and it is captured to tell which code it showed.
    testing::internal::CaptureStderr();
    int code = -1;
    try {
      LoadSaveData();
    } catch (const ProgramExit& exit) {
      // A box ends the program with code -1; the value 99 is kept when the box's text names
      // neither code 0 nor code 1.
      EXPECT_EQ(exit.code, -1);
      code = 99;
    }
    const std::string box = testing::internal::GetCapturedStderr();
    if (code == 99) {
      // Only the message followed by its code digit counts, so other output cannot pass for a box.
      if (box.find("セーブデータの読み書きに失敗しました。\nエラー コード0") != std::string::npos) code = 0;
      if (box.find("セーブデータの読み書きに失敗しました。\nエラー コード1") != std::string::npos) code = 1;
    }
    return code;
  }

  kumipaz_test::ScopedTempDir dir_;
  ExitProgramHook previousHook_ = nullptr;
};

TEST_F(SaveDataTest, FirstRunCreatesAnEmptyRanking) {
  ASSERT_EQ(Load(), -1);
  const Bytes file = kumipaz_test::ReadFileBytes("save.dat");
  // A missing file is created with the current version and an all-zero table, written through a
  // temporary name that must be gone afterwards.
  ASSERT_EQ(file.size(), 970u);
  EXPECT_EQ(file.substr(0, 8), "SAVEKMZ0");
  EXPECT_EQ(GetLE(file, 8, 2), 257u);
  EXPECT_EQ(file.substr(10), Bytes(960, '\0'));
  EXPECT_EQ(TableBytes(), Bytes(960, '\0'));
  EXPECT_FALSE(std::filesystem::exists("save.dat.tmp"));
}

struct VersionCase {
  std::uint16_t version;
  int error;  // -1 accepted
};

class SaveVersionTest : public SaveDataTest, public testing::WithParamInterface<VersionCase> {};

// 256 and 257 are read; every other version, including 0 and 65535, shows box 1.
TEST_P(SaveVersionTest, AcceptsTheTwoKnownVersionsOnly) {
  const Bytes file = SaveFile(GetParam().version);
  WriteFile("save.dat", file);
  EXPECT_EQ(Load(), GetParam().error);
  if (GetParam().error == -1) {
    EXPECT_EQ(TableBytes(), file.substr(10));
  }
  // Whether the file is accepted or refused, loading never rewrites it.
  EXPECT_EQ(kumipaz_test::ReadFileBytes("save.dat"), file);
}

INSTANTIATE_TEST_SUITE_P(Versions, SaveVersionTest,
                         testing::Values(VersionCase{256, -1}, VersionCase{257, -1},
                                         VersionCase{255, 1}, VersionCase{258, 1},
                                         VersionCase{0, 1}, VersionCase{65535, 1}));

class SaveMagicTest : public SaveDataTest, public testing::WithParamInterface<const char*> {};

TEST_P(SaveMagicTest, WrongMagicIsErrorZero) {
  WriteFile("save.dat", SaveFile(257, GetParam()));
  // A change of case, swapped halves and all-zero bytes each count as another magic and show box
  // 0.
  EXPECT_EQ(Load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Magics, SaveMagicTest,
                         testing::Values("SAVEKMZ1", "savekmz0", "KMZ0SAVE", "\0\0\0\0\0\0\0\0"));

class ShortSaveTest : public SaveDataTest, public testing::WithParamInterface<std::size_t> {};

// Bytes the file lacks count as the expected magic and version, and as zero table bytes.
TEST_P(ShortSaveTest, ShortFileIsAcceptedWithTheRestZero) {
  const std::size_t length = GetParam();
  const Bytes full = SaveFile(257);
  // Length 9 keeps only the version's low byte, and length 17 keeps 7 of the first score's 8
  // bytes.
  WriteFile("save.dat", full.substr(0, length));
  // The table is filled with 0x5A first, so any byte the load fails to zero shows up.
  std::memset(&gRankingTable, 0x5A, sizeof gRankingTable);  // nothing of this may survive
  ASSERT_EQ(Load(), -1);
  Bytes expected = full.substr(10);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Table byte i sits at file offset 10 + i, so every byte at or past the cut length must read
    // back as 0.
    if (10 + i >= length) expected[i] = '\0';
  }
  EXPECT_EQ(TableBytes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortSaveTest,
                         testing::Values(0u, 4u, 8u, 9u, 10u, 17u, 18u, 250u, 969u, 970u));

TEST_F(SaveDataTest, FileLayoutRoundTrips) {
  for (int r = 0; r < kRankingSize; ++r) {
    for (int m = 0; m < 3; ++m) {
      // Alternating signs and values wider than 32 bits check that scores are stored as signed
      // 8-byte fields.
      gRankingTable.scores[r][m] = (r % 2 == 0 ? 1 : -1) * (0x0123456789ABLL + 97 * r + m);
      // Dates go negative for the later ranks, which checks signed 4-byte fields.
      for (int f = 0; f < 6; ++f) gRankingTable.dates[r][m][f] = -7 * r + 1000 * m + f;
    }
  }
  const Bytes table = TableBytes();
  ASSERT_EQ(WriteSaveData(), 0);
  const Bytes file = kumipaz_test::ReadFileBytes("save.dat");
  ASSERT_EQ(file.size(), 970u);
  // Version 257, little-endian, is what gets written.
  EXPECT_EQ(file.substr(0, 10), Bytes("SAVEKMZ0\x01\x01", 10));
  // Rank 4 of mode 2 is entry 14, at 10 + 14 * 8 = 122.
  EXPECT_EQ(static_cast<std::int64_t>(GetLE(file, 10 + (3 * 4 + 2) * 8, 8)), gRankingTable.scores[4][2]);
  // Rank 9 of mode 1 is entry 28, and its sixth date field is at 10 + 240 + 28 * 24 + 20 = 942.
  EXPECT_EQ(static_cast<std::int32_t>(GetLE(file, 10 + 240 + (3 * 9 + 1) * 24 + 5 * 4, 4)),
            gRankingTable.dates[9][1][5]);
  EXPECT_EQ(file.substr(10), table);

  std::memset(&gRankingTable, 0, sizeof gRankingTable);
  ASSERT_EQ(Load(), -1);
  EXPECT_EQ(TableBytes(), table);
}

struct EntryCase {
  const char* name;
  int mode;
  std::vector<std::int64_t> before;  // ranks 1 onwards; the rest stay 0
  std::int64_t score;
  std::vector<std::int64_t> after;
  int enteredAt;  // -1 when not entered
};

class RegisterScoreTest : public SaveDataTest, public testing::WithParamInterface<EntryCase> {};

TEST_P(RegisterScoreTest, EntersAboveTheFirstLowerScore) {
  const EntryCase& c = GetParam();
  for (std::size_t r = 0; r < c.before.size(); ++r) {
    gRankingTable.scores[r][c.mode] = c.before[r];
    // Each rank's year is marked as 1990 + r, so the move of dates below a new entry can be
    // traced.
    gRankingTable.dates[r][c.mode][0] = static_cast<std::int32_t>(1990 + r);
  }
  // Rank 1 of the next mode holds 42 and must survive any entry.
  gRankingTable.scores[0][(c.mode + 1) % 3] = 42;  // another mode, untouched
  ASSERT_EQ(WriteSaveData(), 0);
  const Bytes oldFile = kumipaz_test::ReadFileBytes("save.dat");
  const RankingTableRecord old = gRankingTable;

  gPlayState.mode = c.mode;
  gPlayState.score = c.score;
  RegisterScore();

  std::vector<std::int64_t> scores;
  for (int r = 0; r < kRankingSize; ++r) scores.push_back(gRankingTable.scores[r][c.mode]);
  std::vector<std::int64_t> expected = c.after;
  expected.resize(kRankingSize, 0);
  EXPECT_EQ(scores, expected);
  EXPECT_EQ(gRankingTable.scores[0][(c.mode + 1) % 3], 42);
  // A score that is not entered leaves both the table and the file exactly as they were.
  if (c.enteredAt < 0) {
    EXPECT_EQ(std::memcmp(&gRankingTable, &old, sizeof old), 0);
    EXPECT_EQ(kumipaz_test::ReadFileBytes("save.dat"), oldFile);
    return;
  }
  // The new entry gets the current date, so its year is at least 2000 and its month at least 1.
  EXPECT_GE(gRankingTable.dates[c.enteredAt][c.mode][0], 2000);
  EXPECT_GE(gRankingTable.dates[c.enteredAt][c.mode][1], 1);
  // Below the new entry, every date has moved down one rank along with its score.
  for (int r = c.enteredAt + 1; r < kRankingSize; ++r) {
    EXPECT_EQ(gRankingTable.dates[r][c.mode][0], old.dates[r - 1][c.mode][0]);
  }
  // An entered score is saved to the file at once.
  EXPECT_EQ(kumipaz_test::ReadFileBytes("save.dat").substr(10), TableBytes());
}

// An equal score goes below the scores it equals: 300 into 500, 300, 300, 100 lands at index 3.
// Empty slots hold 0, so 0 and negative scores never rank. With ten scores, 1 ties the last entry
// and is not entered, while 5 enters at index 6 and pushes 1 out.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterScoreTest,
    testing::Values(
        EntryCase{"EqualScoreGoesBelow", 1, {500, 300, 300, 100}, 300,
                  {500, 300, 300, 300, 100}, 3},
        EntryCase{"NewBest", 2, {500, 300}, 501, {501, 500, 300}, 0},
        EntryCase{"IntoEmptyTable", 0, {}, 1, {1}, 0},
        EntryCase{"LastEntryDropsOut", 0, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 5,
                  {10, 9, 8, 7, 6, 5, 5, 4, 3, 2}, 6},
        EntryCase{"EleventhBestNotEntered", 1, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 1,
                  {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, -1},
        EntryCase{"ZeroIntoEmptyTableNotEntered", 2, {}, 0, {}, -1},
        EntryCase{"NegativeNotEntered", 0, {}, -5, {}, -1}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST_F(SaveDataTest, ScoreNotEnteredCreatesNoFile) {
  gPlayState.mode = ModeHard;
  gPlayState.score = 0;
  // A score that does not rank creates no file at all.
  RegisterScore();
  EXPECT_FALSE(std::filesystem::exists("save.dat"));
}

// A writer that fails on its n-th call after writing half of what it was given, as a full disk.
int failingCall = 0;
int writerCalls = 0;
// On the chosen call it writes half of the elements and returns count / 2, so the caller sees a
// short write on a real file; every other call writes in full.
std::size_t FailingWriter(const void* data, std::size_t size, std::size_t count, std::FILE* file) {
  // Calls are counted from 1, and writerCalls is reset before each use.
  if (++writerCalls == failingCall) {
    std::fwrite(data, size, count / 2, file);
    return count / 2;
  }
  return std::fwrite(data, size, count, file);
}

class FailedWriteTest : public SaveDataTest, public testing::WithParamInterface<int> {};

TEST_P(FailedWriteTest, FailureInTheMiddleLeavesTheOldFileIntact) {
  const Bytes oldFile = SaveFile(256);
  WriteFile("save.dat", oldFile);
  ASSERT_EQ(Load(), -1);

  // The parameter picks which of the save's writer calls fails: the first, the second or the
  // third.
  failingCall = GetParam();
  writerCalls = 0;
  SetSaveDataWriter(&FailingWriter);
  gPlayState.mode = ModeNormal;
  gPlayState.score = 999999999999999LL;
  RegisterScore();
  // The ranking in memory keeps the new best even though the save failed.
  EXPECT_EQ(gRankingTable.scores[0][ModeNormal], 999999999999999LL);  // kept for this run
  // The old file survives whole, and the temporary file is removed.
  EXPECT_EQ(kumipaz_test::ReadFileBytes("save.dat"), oldFile);
  EXPECT_FALSE(std::filesystem::exists("save.dat.tmp"));
  // Resetting the counter makes the same call fail again, and WriteSaveData now returns -1.
  writerCalls = 0;
  EXPECT_EQ(WriteSaveData(), -1);
  EXPECT_EQ(kumipaz_test::ReadFileBytes("save.dat"), oldFile);

  SetSaveDataWriter(nullptr);
  // With the normal writer back, the next save stores everything from this run.
  EXPECT_EQ(WriteSaveData(), 0);
  EXPECT_EQ(kumipaz_test::ReadFileBytes("save.dat").substr(10), TableBytes());
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedWriteTest, testing::Values(1, 2, 3));

TEST_F(SaveDataTest, DamagedFilesNeverCrash) {
  // A fixed seed gives the same 400 files on every run.
  std::mt19937 random(12345);
  for (int round = 0; round < 400; ++round) {
    Bytes bytes(random() % 1200, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    const Bytes valid = SaveFile(256 + static_cast<std::uint16_t>(random() % 2));
    // Copying up to 10 bytes of a valid head lets some rounds pass the magic and version checks
    // and reach a table of random bytes.
    const std::size_t keep = random() % 11;  // a valid head of 0 to 10 bytes
    for (std::size_t i = 0; i < keep && i < bytes.size(); ++i) bytes[i] = valid[i];
    WriteFile("save.dat", bytes);
    const int error = Load();
    // Any file, however damaged, ends in acceptance or in box 0 or 1, never in a crash.
    EXPECT_TRUE(error == -1 || error == 0 || error == 1) << "round " << round;
    if (error == -1) {
      gPlayState.mode = static_cast<int>(random() % 3);
      gPlayState.score = static_cast<std::int64_t>(random());
      RegisterScore();
      // Whatever scores the random table held, the best score stored after an entry stays within
      // kScoreLimit.
      EXPECT_LE(BestStoredScore(gPlayState.mode), kScoreLimit);
    }
  }
}

TEST_F(SaveDataTest, FolderInPlaceOfTheFileIsSurvived) {
  // A folder named save.dat can be neither read nor replaced; loading goes on with an empty table.
  std::filesystem::create_directory("save.dat");
  EXPECT_EQ(Load(), -1);
  gPlayState.mode = ModeEasy;
  gPlayState.score = 10;
  RegisterScore();
  // The score ranks in memory, the folder stays, no temporary file is left, and the problem is
  // recorded as a folder fault.
  EXPECT_EQ(gRankingTable.scores[0][ModeEasy], 10);
  EXPECT_TRUE(std::filesystem::is_directory("save.dat"));
  EXPECT_FALSE(std::filesystem::exists("save.dat.tmp"));
  EXPECT_EQ(gSaveProblem.fault, SaveFaultFolder);
}

namespace fs = std::filesystem;

// Every name in the current folder.
std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  // The names are sorted so the result can be compared with a fixed list.
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Enters a new best score of the normal mode, as the end of a game does, with standard error
// captured: what it wrote there.
std::string RegisterBestScore(std::int64_t score) {
  // Each call uses the normal mode with a score that ranks, so each call tries to save.
  gPlayState.mode = ModeNormal;
  gPlayState.score = score;
  testing::internal::CaptureStderr();
  RegisterScore();
  return testing::internal::GetCapturedStderr();
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Searching again from at + 1 also counts occurrences that overlap.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A "save.dat" the game may read but must never replace: how it is made, and the fault the
// player is told of.
struct KeptFileCase {
  const char* name;
  void (*make)(const Bytes& content);
  bool tableRead;      // the ranking in the file reaches memory
  int expectedFault;   // SaveFaultNone: as the process's rights make it (see the test)
};

const KeptFileCase kKeptFiles[] = {
    {"ReadOnlyFile",
     [](const Bytes& content) {
       WriteFile("save.dat", content);
       // Owner and group may only read: the game reads the table but must not replace the file.
       fs::permissions("save.dat", fs::perms::owner_read | fs::perms::group_read);
     },
     true, SaveFaultReadOnly},
    // Unreadable for a normal user; the superuser reads it, and finds it read-only.
    {"NoPermissions",
     [](const Bytes& content) {
       WriteFile("save.dat", content);
       // With no permission bits, whether the table is read depends on whether the process runs as
       // superuser; the test works out which.
       fs::permissions("save.dat", fs::perms::none);
     },
     false, SaveFaultNone},
    {"PipeInItsPlace", [](const Bytes&) { ASSERT_EQ(mkfifo("save.dat", 0644), 0); }, false,
     SaveFaultIo},
    // The kernel answers every read of this file at offset 0 with an I/O error.
    {"LinkToAFileThatFailsToRead",
     [](const Bytes&) { fs::create_symlink("/proc/self/mem", "save.dat"); }, false, SaveFaultIo},
};

class KeptSaveFileTest : public SaveDataTest, public testing::WithParamInterface<KeptFileCase> {};

TEST_P(KeptSaveFileTest, IsNeverReplacedAndThePlayerIsToldOnce) {
  const KeptFileCase& c = GetParam();
  const Bytes content = SaveFile(256);
  c.make(content);
  // The superuser reads the file anyway, so NoPermissions becomes a read-only fault with the table
  // loaded; for anyone else it is a permission fault with an empty table.
  const bool root = geteuid() == 0;
  const bool readable = c.tableRead || (std::string(c.name) == "NoPermissions" && root);
  int expectedFault = c.expectedFault;
  if (expectedFault == SaveFaultNone) expectedFault = root ? SaveFaultReadOnly : SaveFaultNoPermission;
  // symlink_status describes the name itself rather than its target, so a link or a pipe is
  // compared as such.
  const auto before = fs::symlink_status("save.dat");

  // Loading shows no box for any of these files; the fault is recorded, with keepFile set.
  ASSERT_EQ(Load(), -1);
  EXPECT_EQ(gSaveProblem.fault, expectedFault);
  EXPECT_TRUE(gSaveProblem.keepFile);
  EXPECT_EQ(TableBytes(), readable ? content.substr(10) : Bytes(960, '\0'));

  // The notice was already given during loading, so neither of the two later saves may repeat it.
  const std::string told = RegisterBestScore(8000000000000000LL) + RegisterBestScore(8000000000000000LL);
  EXPECT_EQ(gRankingTable.scores[0][ModeNormal], 8000000000000000LL);  // kept for this run
  EXPECT_EQ(Count(told, "ランキングを保存できません"), 0u) << "told again: " << told;
  EXPECT_EQ(fs::symlink_status("save.dat").type(), before.type());
  EXPECT_EQ(fs::symlink_status("save.dat").permissions(), before.permissions());
  if (before.type() == fs::file_type::regular) {
    // Read permission is given back only so that the test can compare the contents.
    fs::permissions("save.dat", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(kumipaz_test::ReadFileBytes("save.dat"), content);
  }
  // No temporary or other file is left beside it.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"save.dat"});
}

INSTANTIATE_TEST_SUITE_P(Files, KeptSaveFileTest, testing::ValuesIn(kKeptFiles),
                         [](const testing::TestParamInfo<KeptFileCase>& info) {
                           // The case names become the test names.
                           return std::string(info.param.name);
                         });

TEST_F(SaveDataTest, TheNoticeNamesTheReasonAndIsWrittenOnceOnStandardError) {
  fs::create_directory("save.dat");
  testing::internal::CaptureStderr();
  LoadSaveData();
  const std::string told = testing::internal::GetCapturedStderr();
  // The notice is the program's name, a colon and the reason, written once with a newline;
  // SaveNoticeText gives the same reason without the prefix.
  EXPECT_EQ(told, "Kumipaz: ランキングを保存できません(フォルダと同名)\n");
  EXPECT_EQ(SaveNoticeText(), u"ランキングを保存できません(フォルダと同名)");
}

// Lowers the process's file size limit to `bytes` while it lives, so that writing past it fails
// with "file too large" as a full disk would, on any machine and for any user.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // SIGXFSZ is ignored, so a write past the limit fails with EFBIG instead of ending the
    // process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit lowered = previous_;
    // Only the soft limit is lowered; the hard limit stays as it was, so the destructor can raise
    // the soft limit back.
    lowered.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  ~FileSizeLimit() {
    // The limit is restored before the handler, in the reverse order of setting them up.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(SaveDataTest, AFailedSaveIsToldOnceAndTheRankingStaysForThisRun) {
  const Bytes oldFile = SaveFile(257);
  WriteFile("save.dat", oldFile);
  ASSERT_EQ(Load(), -1);
  std::string told;
  {
    // 100 bytes is less than the 970 that a save needs, so every save in this block fails.
    FileSizeLimit limit(100);
    told = RegisterBestScore(888888888888888LL);
    told += RegisterBestScore(888888888888889LL);
  }
  EXPECT_EQ(Count(told, "Kumipaz: ランキングを保存できません(空き容量不足)\n"), 1u) << told;
  EXPECT_EQ(gSaveProblem.fault, SaveFaultDiskFull);
  // keepFile stays false, so the file may be replaced once saving works again.
  EXPECT_FALSE(gSaveProblem.keepFile);
  // Both scores stay in memory in order, while the file on disk is still the old one.
  EXPECT_EQ(gRankingTable.scores[0][ModeNormal], 888888888888889LL);
  EXPECT_EQ(gRankingTable.scores[1][ModeNormal], 888888888888888LL);
  EXPECT_EQ(kumipaz_test::ReadFileBytes("save.dat"), oldFile);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"save.dat"});

  // With room again, the next save keeps everything of this run.
  EXPECT_EQ(WriteSaveData(), 0);
  EXPECT_EQ(kumipaz_test::ReadFileBytes("save.dat").substr(10), TableBytes());
}

TEST_F(SaveDataTest, AFolderThePlayerCannotWriteIsTold) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  fs::create_directory("locked");
  WriteFile("locked/save.dat", SaveFile(257));
  // Read and search permission only: the old file can be read, but nothing can be created beside
  // it.
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_EQ(chdir("locked"), 0);
  ASSERT_EQ(Load(), -1);
  const std::string told = RegisterBestScore(8000000000000000LL);
  // The folder is left and made writable again before any expectation, so the temporary folder can
  // still be removed.
  ASSERT_EQ(chdir(".."), 0);
  fs::permissions("locked", fs::perms::owner_all);
  EXPECT_EQ(Count(told, "ランキングを保存できません(アクセス権なし)"), 1u) << told;
  EXPECT_EQ(gRankingTable.scores[0][ModeNormal], 8000000000000000LL);
  EXPECT_EQ(kumipaz_test::ReadFileBytes("locked/save.dat"), SaveFile(257));
}

TEST_F(SaveDataTest, ALinkAtTheOldTemporaryNameIsLeftUntouched) {
  const Bytes victim = "not the ranking";
  WriteFile("victim.txt", victim);
  // A link at the temporary name points at an unrelated file; saving must neither write through
  // the link nor remove it.
  fs::create_symlink("victim.txt", "save.dat.tmp");
  ASSERT_EQ(Load(), -1);
  RegisterBestScore(12345);
  // The save itself still succeeds, with no fault recorded.
  EXPECT_EQ(gSaveProblem.fault, SaveFaultNone);
  EXPECT_EQ(kumipaz_test::ReadFileBytes("victim.txt"), victim);
  EXPECT_TRUE(fs::is_symlink("save.dat.tmp"));
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"save.dat", "save.dat.tmp", "victim.txt"}));
  EXPECT_EQ(kumipaz_test::ReadFileBytes("save.dat").substr(10), TableBytes());
}

TEST_F(SaveDataTest, ASaveFileThatIsALinkIsWrittenThroughToItsTarget) {
  fs::create_directories("synced/deeper");
  const Bytes oldFile = SaveFile(257);
  WriteFile("synced/deeper/ranking.dat", oldFile);
  fs::permissions("synced/deeper/ranking.dat", fs::perms::owner_read | fs::perms::owner_write);
  // Each link's target is relative to the link's own folder, so the two links form a chain.
  fs::create_symlink("deeper/ranking.dat", "synced/link.dat");  // a chain of two links
  fs::create_symlink("synced/link.dat", "save.dat");
  ASSERT_EQ(Load(), -1);
  EXPECT_EQ(TableBytes(), oldFile.substr(10));
  // The save goes to the end of the chain: both links stay links, the target keeps its
  // permissions, and its folder holds no temporary file afterwards.
  RegisterBestScore(99999999999999999LL);
  EXPECT_EQ(gSaveProblem.fault, SaveFaultNone);
  EXPECT_TRUE(fs::is_symlink("save.dat"));
  EXPECT_TRUE(fs::is_symlink("synced/link.dat"));
  const Bytes written = kumipaz_test::ReadFileBytes("synced/deeper/ranking.dat");
  ASSERT_EQ(written.size(), 970u);
  EXPECT_EQ(written.substr(10), TableBytes());
  EXPECT_EQ(fs::status("synced/deeper/ranking.dat").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator("synced/deeper")) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"ranking.dat"});
}

TEST_F(SaveDataTest, ALinkToNothingGetsItsTargetCreated) {
  fs::create_directory("synced");
  // The link's target does not exist yet; the first load creates the 970-byte file at the target
  // and leaves the link in place.
  fs::create_symlink("synced/save.dat", "save.dat");
  ASSERT_EQ(Load(), -1);
  EXPECT_EQ(gSaveProblem.fault, SaveFaultNone);
  EXPECT_TRUE(fs::is_symlink("save.dat"));
  EXPECT_EQ(kumipaz_test::ReadFileBytes("synced/save.dat").size(), 970u);
}

}  // namespace
