// Kumipaz end to end, where the game meets the player's files and folders: a "save.dat" the
// player made read-only is kept as it is while the game says once, in a band across the top of
// the screen, that the ranking cannot be saved; and a run folder 1,000 characters deep, from
// which the game loads its archive and whose long paths fit in a message box on the screen.
// Depends on the end-to-end fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "e2e_fixture.h"
#include "temp_dir.h"

namespace kumipaz_e2e {
namespace {

namespace fs = std::filesystem;

class SaveAndPaths : public GameTest {};

// A save file with the magic, version 257 and a best easy score of 12345.
std::string SaveWithOneScore() {
  std::string bytes(970, '\0');
  bytes.replace(0, 8, "SAVEKMZ0");
  bytes[8] = 1;
  bytes[9] = 1;
  bytes[10] = static_cast<char>(12345 & 0xFF);
  bytes[11] = static_cast<char>(12345 >> 8);
  return bytes;
}

// The notice's band: the sky under it darkened, and its light text in the middle of it.
SceneCheck NoticeBand() {
  return [](const Screenshot& shot) -> std::string {
    const Rgb corner = shot.Mean(0, 0, 40, 40);
    const int text = shot.Count(200, 4, 1080, 40, [](const Rgb& c) {
      return c.r > 200 && c.g > 160 && c.b < 170;
    });
    if (corner.r + corner.g + corner.b < 300 && text > 300) return "";
    return "notice band: top left " + Describe(corner) + ", " + std::to_string(text) +
           " text pixels";
  };
}

TEST_F(SaveAndPaths, AReadOnlySaveFileIsKeptAndThePlayerIsToldOnce) {
  const std::string kept = SaveWithOneScore();
  ASSERT_NO_FATAL_FAILURE(Launch([&](const fs::path& game) {
    ASSERT_TRUE(WriteFile(game / "save.dat", kept));
    fs::permissions(game / "save.dat", fs::perms::owner_read | fs::perms::group_read);
  }));
  const std::string notice = "Kumipaz: ランキングを保存できません(読み取り専用)\n";
  EXPECT_TRUE(game_->WaitForStderr(notice, kStartTimeout)) << "stderr: " << game_->Stderr();
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title with the notice", NoticeBand(), kStartTimeout));
  // The notice goes after a few seconds, and the title shows as ever.
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title without the notice", TitlePage(), kStartTimeout));

  const std::optional<ExitStatus> status = QuitWithEsc();
  ASSERT_TRUE(status.has_value()) << "Esc did not end the program";
  EXPECT_TRUE(status->exited && status->code == 0) << Describe(*status);
  const std::string stderrText = game_->Stderr();
  EXPECT_EQ(stderrText.find(notice), stderrText.rfind(notice)) << "told twice: " << stderrText;
  fs::permissions(folder() / "save.dat", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(kumipaz_test::ReadFileBytes(folder() / "save.dat"), kept);
}

// The game started from a folder whose path is 1,000 characters long loads everything from its
// "Data.bin" and reaches the title; a missing animal folder's box then names the whole deep path
// in lines that keep the box inside the screen.
TEST_F(SaveAndPaths, ARunFolderAThousandCharactersDeepStartsAndItsBoxFitsTheScreen) {
  constexpr std::size_t kDepth = 1000;
  // The copy goes below a test folder "<temporary folder>/kumipaz-test-XXXXXX": whole parts,
  // then one that makes the path exactly as long as wanted.
  const std::size_t base = fs::canonical(fs::temp_directory_path()).string().size() +
                           std::strlen("/kumipaz-test-XXXXXX");
  const std::string part = "folder-of-a-patient-player";
  std::string deep;
  while (base + deep.size() + 1 + part.size() + 2 < kDepth) deep += "/" + part;
  deep += "/" + std::string(kDepth - base - deep.size() - 1, 'k');
  std::string error;
  ASSERT_TRUE(game_->Prepare(&error, deep.substr(1))) << error;
  ASSERT_EQ(fs::canonical(folder()).string().size(), kDepth) << folder();
  ASSERT_TRUE(WriteFile(folder() / "Animal" / "list.txt",
                        Utf16LeWithMark(u"Land\r\n陸\r\nNowhere\r\nどこにも\r\n")));
  ASSERT_TRUE(game_->Start(&error)) << error;
  ASSERT_TRUE(game_->WaitForWindow(kStartTimeout, &error)) << error;

  ASSERT_NO_FATAL_FAILURE(PickGameStart());
  const std::string path = (fs::canonical(folder()) / "Animal" / "Nowhere").string();
  const std::optional<MessageBox> box = game_->WaitForMessageBox(kSceneTimeout, &error);
  ASSERT_TRUE(box.has_value()) << error;
  EXPECT_TRUE(game_->WaitForStderr("Kumipaz: " + path + "\n", kSceneTimeout))
      << "stderr: " << game_->Stderr();
  int width = 0, height = 0;
  ASSERT_TRUE(server_.WindowSize(box->window, &width, &height));
  EXPECT_LE(width, 1920) << "the box is wider than the screen";
  EXPECT_LE(height, 1080) << "the box is taller than the screen";
  ASSERT_TRUE(game_->Dismiss(*box, kSceneTimeout)) << "the message box did not close";
  ASSERT_NO_FATAL_FAILURE(
      ExpectErrorBox(u"アニマルデータの読み込みに失敗しました。\nエラー コード4"));
}

}  // namespace
}  // namespace kumipaz_e2e
