// Kumipaz end to end, where the game meets the player's files and folders: a "save.dat" the
// player made read-only is kept as it is while the game says once, in a band across the top of
// the screen, that the ranking cannot be saved. Depends on the end-to-end fixture.
#include <gtest/gtest.h>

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

  game_->KeyDown(keys::kEscape);
  const std::optional<ExitStatus> status = game_->WaitForExit(kExitTimeout);
  ASSERT_TRUE(status.has_value()) << "Esc did not end the program";
  EXPECT_TRUE(status->exited && status->code == 0) << Describe(*status);
  const std::string stderrText = game_->Stderr();
  EXPECT_EQ(stderrText.find(notice), stderrText.rfind(notice)) << "told twice: " << stderrText;
  fs::permissions(folder() / "save.dat", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(kumipaz_test::ReadFileBytes(folder() / "save.dat"), kept);
}

}  // namespace
}  // namespace kumipaz_e2e
