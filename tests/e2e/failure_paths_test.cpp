// Kumipaz end to end, the ways the program ends on bad data: a member missing from "Data.bin"
// (during loading), a damaged "save.dat" (after loading), the animal list's errors (when
// "ゲームスタート" is picked) and the chosen set's parts picture (when the game starts). Each
// ends with its message box, and after the box with exit code -1, without hanging.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "archive_writer.h"
#include "e2e_fixture.h"

namespace kumipaz_e2e {
namespace {

namespace fs = std::filesystem;

class FailurePath : public GameTest {};

// --- A member missing from the archive ------------------------------------------------------

struct MissingMember {
  const char* name;
  const char* member;  // under the Data folder
  const char16_t* message;
};
void PrintTo(const MissingMember& c, std::ostream* out) { *out << c.name; }

class MissingArchiveMember : public FailurePath,
                             public ::testing::WithParamInterface<MissingMember> {};

// Packs the built Data folder again without `member`, with the build's key, over the copy's
// Data.bin. Members are stored uncompressed: packing stays quick.
void PackWithout(const fs::path& game, const std::string& member) {
  const fs::path staged = game / "staged-Data";
  fs::copy(BuiltGameDir() / "Data", staged, fs::copy_options::recursive);
  ASSERT_TRUE(fs::remove(staged / member)) << member << " is not in the built Data folder";
  kumipaz_tools::ArchiveWriteOptions options;
  options.keyString = ArchiveKey();
  options.compress = false;
  kumipaz_tools::WriteBytes(game / "Data.bin", kumipaz_tools::PackFolder(staged, options));
  fs::remove_all(staged);
}

TEST_P(MissingArchiveMember, EndsLoadingWithItsMessage) {
  const MissingMember& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(
      Launch([&](const fs::path& game) { ASSERT_NO_FATAL_FAILURE(PackWithout(game, c.member)); }));
  ASSERT_NO_FATAL_FAILURE(ExpectErrorBox(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Members, MissingArchiveMember,
    ::testing::Values(MissingMember{"TitleLogo", "Texture/TitleLogo.dds",
                                    u"テクスチャデータの読み込みに失敗しました。"},
                      MissingMember{"GameMusic", "Bgm/GameMain.mp3",
                                    u"音楽データの読み込みに失敗しました。"},
                      MissingMember{"GameOverEffect", "Se/GameOver.mp3",
                                    u"効果音データの読み込みに失敗しました。"}),
    [](const ::testing::TestParamInfo<MissingMember>& info) { return info.param.name; });

// --- A damaged save file ----------------------------------------------------------------------

struct DamagedSave {
  const char* name;
  std::string bytes;
  const char16_t* message;
};
void PrintTo(const DamagedSave& c, std::ostream* out) { *out << c.name; }

class DamagedSaveFile : public FailurePath, public ::testing::WithParamInterface<DamagedSave> {};

std::string SaveBytes(const std::string& magic, unsigned version) {
  std::string bytes = magic;
  bytes += static_cast<char>(version & 0xFF);
  bytes += static_cast<char>(version >> 8);
  return bytes + std::string(960, '\0');
}

TEST_P(DamagedSaveFile, EndsAfterLoadingWithItsMessageAndKeepsTheFile) {
  const DamagedSave& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(
      Launch([&](const fs::path& game) { ASSERT_TRUE(WriteFile(game / "save.dat", c.bytes)); }));
  ASSERT_NO_FATAL_FAILURE(ExpectErrorBox(c.message));
  EXPECT_EQ(kumipaz_test::ReadFileBytes(folder() / "save.dat"), c.bytes)
      << "the damaged save file was changed";
}

INSTANTIATE_TEST_SUITE_P(
    Saves, DamagedSaveFile,
    ::testing::Values(DamagedSave{"WrongMagic", SaveBytes("SAVEKMZ1", 257),
                                  u"セーブデータの読み書きに失敗しました。\nエラー コード0"},
                      DamagedSave{"Version258", SaveBytes("SAVEKMZ0", 258),
                                  u"セーブデータの読み書きに失敗しました。\nエラー コード1"}),
    [](const ::testing::TestParamInfo<DamagedSave>& info) { return info.param.name; });

// --- The animal list --------------------------------------------------------------------------

struct ListCase {
  const char* name;
  bool present;
  std::string bytes;  // the list file's bytes when present
  int code;
};
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class AnimalListError : public FailurePath, public ::testing::WithParamInterface<ListCase> {};

std::u16string AnimalDataError(int code) {
  return u"アニマルデータの読み込みに失敗しました。\nエラー コード" +
         std::u16string(1, static_cast<char16_t>(u'0' + code));
}

TEST_P(AnimalListError, EndsWhenGameStartIsPicked) {
  const ListCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Launch([&](const fs::path& game) {
    fs::remove(game / "Animal" / "list.txt");
    if (c.present) {
      ASSERT_TRUE(WriteFile(game / "Animal" / "list.txt", c.bytes));
    }
  }));
  ASSERT_NO_FATAL_FAILURE(PickGameStart());
  ASSERT_NO_FATAL_FAILURE(ExpectErrorBox(AnimalDataError(c.code)));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AnimalListError,
    ::testing::Values(ListCase{"Missing", false, "", 0},
                      ListCase{"Utf8WithoutMark", true, "Land\r\n\xE9\x99\xB8\r\n", 1},
                      ListCase{"NoLineEnd", true, Utf16LeWithMark(u"Land"), 2},
                      ListCase{"LastLineWithoutLineEnd", true,
                               Utf16LeWithMark(u"Land\r\n陸のどうぶつ"), 3}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

// A listed folder that does not exist: first a box with its full path, then error 4.
TEST_F(FailurePath, ListedFolderMissingShowsItsPathThenError4) {
  ASSERT_NO_FATAL_FAILURE(Launch([](const fs::path& game) {
    ASSERT_TRUE(WriteFile(game / "Animal" / "list.txt",
                          Utf16LeWithMark(u"Land\r\n陸\r\nNowhere\r\nどこにも\r\n")));
  }));
  ASSERT_NO_FATAL_FAILURE(PickGameStart());
  const std::string path = (fs::canonical(folder()) / "Animal" / "Nowhere").string();
  ASSERT_NO_FATAL_FAILURE(ExpectErrorBox(std::u16string(path.begin(), path.end()), false));
  ASSERT_NO_FATAL_FAILURE(ExpectErrorBox(AnimalDataError(4), true, kSceneTimeout));
}

// --- The chosen set's parts picture ----------------------------------------------------------

struct PartsCase {
  const char* name;
  int width, height;  // 0: no picture at all
  int code;
};
void PrintTo(const PartsCase& c, std::ostream* out) { *out << c.name; }

class PartsPicture : public FailurePath, public ::testing::WithParamInterface<PartsCase> {};

// The first listed set is the one the game starts with.
TEST_P(PartsPicture, EndsWhenTheGameStarts) {
  const PartsCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Launch([&](const fs::path& game) {
    const fs::path parts = game / "Animal" / "Land" / "Parts.png";
    ASSERT_TRUE(fs::remove(parts));
    if (c.width > 0) {
      ASSERT_TRUE(WritePng(parts, c.width, c.height));
    }
  }));
  ASSERT_NO_FATAL_FAILURE(PickGameStart());
  ASSERT_NO_FATAL_FAILURE(ExpectScene("animal page", AnimalPage(0)));
  ASSERT_NO_FATAL_FAILURE(PressFor(keys::kReturn, "mode page", ModePage(0)));
  ASSERT_NO_FATAL_FAILURE(PressFor(keys::kReturn, "rules page", RulesPage()));
  game_->Press(keys::kReturn, Milliseconds(200), Milliseconds(150));
  ASSERT_NO_FATAL_FAILURE(ExpectErrorBox(AnimalDataError(c.code), true, kSceneTimeout));
}

INSTANTIATE_TEST_SUITE_P(Pictures, PartsPicture,
                         ::testing::Values(PartsCase{"Missing", 0, 0, 5},
                                           PartsCase{"OneColumnShort", 767, 64, 6},
                                           PartsCase{"OneRowShort", 768, 63, 6}),
                         [](const ::testing::TestParamInfo<PartsCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kumipaz_e2e
