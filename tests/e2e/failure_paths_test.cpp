// Kumipaz end to end, the ways the program ends on bad data: a member missing from "Data.bin"
// (during loading), a damaged "save.dat" (after loading), the animal list's errors (when
// "ゲームスタート" is picked) and the chosen set's parts picture (when the game starts: missing,
// the wrong size, or a small file declaring more pixels than any picture may have). Each ends
// with its message box, and after the box with exit code -1, without hanging. Depends on the
// end-to-end fixture, the archive writer and libpng.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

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
  // The box names the data file and what to do.
  const std::string advice = Utf8(u"ゲームのデータ ") + (folder() / "Data.bin").string() +
                             Utf8(u" が見つからないか壊れています。\nゲームを入れ直してください。");
  EXPECT_NE(game_->Stderr().find(Utf8(c.message) + "\n" + advice), std::string::npos)
      << game_->Stderr();
}

// A second copy of the game, started while the first runs, says so in its box (and names no
// graphics layer) and ends; the first goes on.
TEST_F(FailurePath, ASecondCopyIsToldTheGameRunsAlready) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  Game second(server_);
  std::string error;
  ASSERT_TRUE(second.Prepare(&error)) << error;
  // The copies share the folder where the one-copy lock lives.
  ASSERT_TRUE(second.Start(&error, {{"XDG_RUNTIME_DIR", folder().string()}})) << error;
  XWindow box = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (XWindow w : server_.ViewableTopLevels()) {
          if (w != game_->window()) box = w;
        }
        return box != 0;
      },
      kStartTimeout))
      << "no box from the second copy; its stderr: " << second.Stderr();
  EXPECT_EQ(server_.WindowName(box), "Kumipaz");
  const std::string text = Utf8(u"Kumipazはすでに起動しています。");
  EXPECT_TRUE(second.WaitForStderr(text, Milliseconds(5000))) << second.Stderr();
  EXPECT_EQ(second.Stderr().find("Direct3D"), std::string::npos) << second.Stderr();
  ASSERT_TRUE(second.Dismiss(MessageBox{box, "Kumipaz"}, Milliseconds(10000)));
  const std::optional<ExitStatus> status = second.WaitForExit(kExitTimeout);
  ASSERT_TRUE(status.has_value()) << "the second copy did not end after its box";
  EXPECT_TRUE(status->exited && status->code == 255) << Describe(*status);
  ASSERT_NO_FATAL_FAILURE(PressFor(keys::kReturn, "main menu in the first copy", MainMenu(0)));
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
                      ListCase{"NeitherUtf8NorUtf16", true, "Land\r\n\xE9\x99\r\n", 1},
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
  bool blankOneBit = false;  // a 1-bit grey picture of zeros: tens of KB for any size
};
void PrintTo(const PartsCase& c, std::ostream* out) { *out << c.name; }

class PartsPicture : public FailurePath, public ::testing::WithParamInterface<PartsCase> {};

// A complete, valid PNG of 1-bit grey zeros, written row by row: deflate shrinks it about a
// thousand times, so a picture of 16384 x 8192 takes some 16 KB.
bool WriteBlankOneBitPng(const fs::path& file, int width, int height) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  std::vector<png_byte> row((static_cast<std::size_t>(width) + 7) / 8, 0);
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0 && ok;
}

// The first listed set is the one the game starts with.
TEST_P(PartsPicture, EndsWhenTheGameStarts) {
  const PartsCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Launch([&](const fs::path& game) {
    const fs::path parts = game / "Animal" / "Land" / "Parts.png";
    ASSERT_TRUE(fs::remove(parts));
    if (c.blankOneBit) {
      ASSERT_TRUE(WriteBlankOneBitPng(parts, c.width, c.height));
      ASSERT_LT(fs::file_size(parts), 64u << 10) << "the picture should be a small file";
    } else if (c.width > 0) {
      ASSERT_TRUE(WritePng(parts, c.width, c.height));
    }
  }));
  ASSERT_NO_FATAL_FAILURE(PickGameStart());
  ASSERT_NO_FATAL_FAILURE(ExpectScene("animal page", AnimalPage(0)));
  ASSERT_NO_FATAL_FAILURE(PressFor(keys::kReturn, "mode page", ModePage(0)));
  ASSERT_NO_FATAL_FAILURE(PressFor(keys::kReturn, "rules page", RulesPage()));
  ASSERT_NO_FATAL_FAILURE(PressUntilTaken(keys::kReturn, "game start"));
  ASSERT_NO_FATAL_FAILURE(ExpectErrorBox(AnimalDataError(c.code), true, kSceneTimeout));
}

INSTANTIATE_TEST_SUITE_P(Pictures, PartsPicture,
                         ::testing::Values(PartsCase{"Missing", 0, 0, 5},
                                           PartsCase{"OneColumnShort", 767, 64, 6},
                                           PartsCase{"OneRowShort", 768, 63, 6},
                                           // Twice the pixel limit: refused as it is read.
                                           PartsCase{"DeclaresTwiceThePixelLimit", 16384, 8192,
                                                     5, true}),
                         [](const ::testing::TestParamInfo<PartsCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kumipaz_e2e
