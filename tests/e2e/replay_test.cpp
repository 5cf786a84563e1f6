// Kumipaz end to end, replays: a hard game played to a ranked score with real key events, the
// program ended and started again, and the entry's replay watched from the ranking page (paused,
// resumed, fast-forwarded) until it ends with the same board and score as the game it recorded,
// back on the ranking page, with "save.dat" untouched; and a damaged replay file that the ranking
// page refuses cleanly. With KUMIPAZ_E2E_SHOT_DIR set, the ranking page and a replay playing are
// also kept there as PNG files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "e2e_fixture.h"

namespace kumipaz_e2e {
namespace {

using keys::kDown;
using keys::kReturn;
using keys::kTab;

constexpr Milliseconds kGameTimeout{300000};
constexpr unsigned long kSpace = ' ';

// The well on the screen.
constexpr Region kWell{32, 40, 672, 680};
// The score under "スコア" on the play screen.
constexpr Region kScoreLine{740, 232, 1180, 280};

class ReplayTest : public GameTest {
 protected:
  void OpenHardRanking() {
    ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "main menu", MainMenu(0)));
    ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "main menu", MainMenu(1)));
    ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "ranking menu", RankingMenu(0)));
    ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "ranking menu", RankingMenu(1)));
    ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "ranking menu", RankingMenu(2)));
    ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "hard ranking", RankingPage(kHard)));
  }

  // The game-over screen once it stands still (the count-down, before the fade).
  Screenshot GameOverStill(const std::string& name) {
    Screenshot shot;
    for (int attempt = 0; attempt < 3; ++attempt) {
      ExpectScene(name, GameOverScreen(kHard), kGameTimeout);
      if (HasFatalFailure()) return shot;
      shot = WaitForStill();
      if (GameOverScreen(kHard)(shot).empty()) return shot;
    }
    ADD_FAILURE() << name << ": no still game-over screen: " << KeepForReport(shot, "game-over");
    return shot;
  }

  void KeepShot(const Screenshot& shot, const std::string& name) {
    const char* dir = std::getenv("KUMIPAZ_E2E_SHOT_DIR");
    if (dir == nullptr || *dir == '\0') return;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(shot.SavePng(std::filesystem::path(dir) / (name + ".png")));
  }
};

std::string Digits16(std::int64_t score) {
  char text[32];
  std::snprintf(text, sizeof text, "%016lld", static_cast<long long>(score));
  return text;
}

TEST_F(ReplayTest, RankedGameIsWatchedAfterARestartAndEndsAsItWasPlayed) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));

  // A hard game with Down held from the start: it ends the same way on every run, with a score.
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "main menu", MainMenu(0)));
  ASSERT_NO_FATAL_FAILURE(StartGameFromMainMenu(kHard));
  game_->KeyDown(kDown);
  const Screenshot played = GameOverStill("game over");
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(
      ExpectScene("hard ranking after game over", RankingPage(kHard), kGameTimeout));
  game_->KeyUp(kDown);

  const std::optional<SaveFile> saved = ReadSaveFile(folder() / "save.dat");
  ASSERT_TRUE(saved.has_value());
  const std::int64_t score = saved->scores[0][kHard];
  ASSERT_GT(score, 0);
  int replays = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("replay-2-", 0) == 0) {
      ++replays;
      EXPECT_NE(name.find("-" + std::to_string(score) + ".kmr"), std::string::npos) << name;
    }
  }
  EXPECT_EQ(replays, 1) << "one replay file for the one ranked game";

  // A new run of the program: the replay is watched from the hard ranking, rank 1 chosen.
  const std::optional<ExitStatus> ended = QuitWithEsc();
  ASSERT_TRUE(ended.has_value() && ended->exited && ended->code == 0);
  const std::string saveBefore = kumipaz_test::ReadFileBytes(folder() / "save.dat");
  std::string error;
  ASSERT_TRUE(game_->Start(&error, environment_)) << error;
  ASSERT_TRUE(game_->WaitForWindow(kStartTimeout, &error)) << error;
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  ASSERT_NO_FATAL_FAILURE(OpenHardRanking());
  KeepShot(WaitForStill(), "ranking-with-choice");

  ASSERT_NO_FATAL_FAILURE(PressFor(kSpace, "replay on the play screen", PlayScreen(kHard),
                                   Retry::kIfStill, kStartTimeout));
  KeepShot(game_->Capture(), "replay-playing");
  ASSERT_NO_FATAL_FAILURE(ExpectScene("replay playing", ReplayTexts(true, false)));
  // Paused: the picture stands still with the pause line; resumed, it moves on.
  ASSERT_NO_FATAL_FAILURE(
      PressFor(kTab, "replay paused", ReplayTexts(true, true), Retry::kIfSceneMissing));
  const Screenshot paused = WaitForStill();
  EXPECT_TRUE(ReplayTexts(true, true)(paused).empty()) << KeepForReport(paused, "paused");
  KeepShot(paused, "replay-paused");
  ASSERT_NO_FATAL_FAILURE(
      PressFor(kTab, "replay resumed", ReplayTexts(true, false), Retry::kIfSceneMissing));
  // Fast-forward to the end: the same board and score as the game played.
  game_->KeyDown(kDown);
  const Screenshot replayed = GameOverStill("replay's game over");
  game_->KeyUp(kDown);
  ASSERT_FALSE(HasFailure());
  EXPECT_LT(replayed.CountDifferent(played, kWell.x0, kWell.y0, kWell.x1, kWell.y1, 8), 20)
      << "the boards differ: " << KeepForReport(played, "played") << " "
      << KeepForReport(replayed, "replayed");
  EXPECT_LT(replayed.CountDifferent(played, kScoreLine.x0, kScoreLine.y0, kScoreLine.x1,
                                    kScoreLine.y1, 8),
            5)
      << "the scores differ: " << KeepForReport(played, "played") << " "
      << KeepForReport(replayed, "replayed");

  // Back on the ranking page with the result, which the program also reports.
  ASSERT_NO_FATAL_FAILURE(ExpectScene("hard ranking after the replay", RankingPage(kHard)));
  const std::string result = Utf8(u"リプレイ終了 スコア ") + Digits16(score) + Utf8(u" (記録 ") +
                             Digits16(score) + ") " + Utf8(u"記録と一致しました");
  EXPECT_TRUE(game_->WaitForStderr(result, kSceneTimeout))
      << "standard error lacks \"" << result << "\": " << game_->Stderr();
  KeepShot(WaitForStill(), "ranking-after-replay");
  EXPECT_EQ(kumipaz_test::ReadFileBytes(folder() / "save.dat"), saveBefore);
  // The page still goes back as before.
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "ranking menu", RankingMenu(2)));
  const std::optional<ExitStatus> status = QuitWithEsc();
  ASSERT_TRUE(status.has_value() && status->exited && status->code == 0);
}

// A ranking of one hard entry, 4321 points made on 2026/01/02 03:04:05, in "save.dat".
std::string SaveWithOneHardEntry() {
  std::string bytes = "SAVEKMZ0";
  bytes += '\x01';
  bytes += '\x01';
  std::string table(960, '\0');
  const std::int64_t score = 4321;
  std::memcpy(table.data() + 2 * 8, &score, 8);
  const std::int32_t date[6] = {2026, 1, 2, 3, 4, 5};
  std::memcpy(table.data() + 240 + 2 * 24, date, sizeof date);
  return bytes + table;
}

TEST_F(ReplayTest, DamagedReplayFileIsRefusedAndTheRankingGoesOn) {
  const std::string save = SaveWithOneHardEntry();
  // The entry's file, its frames cut short: its size no longer matches its header.
  std::string damaged = "KMZREPLY";
  damaged += std::string("\x01\x00\x02\x00", 4);
  damaged += std::string(80, '\x03');
  ASSERT_NO_FATAL_FAILURE(Launch([&](const std::filesystem::path& dir) {
    ASSERT_TRUE(WriteFile(dir / "save.dat", save));
    ASSERT_TRUE(WriteFile(dir / "replay-2-20260102-030405-4321.kmr", damaged));
  }));
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  ASSERT_NO_FATAL_FAILURE(OpenHardRanking());
  EXPECT_TRUE(
      game_->WaitForStderr("replay file replay-2-20260102-030405-4321.kmr refused", kSceneTimeout))
      << game_->Stderr();
  // Space does not start it (Enter still goes back at once); nothing is written.
  game_->Press(kSpace);
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "ranking menu", RankingMenu(2)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "hard ranking again", RankingPage(kHard)));
  EXPECT_EQ(kumipaz_test::ReadFileBytes(folder() / "save.dat"), save);
  EXPECT_EQ(kumipaz_test::ReadFileBytes(folder() / "replay-2-20260102-030405-4321.kmr"), damaged);
  const std::optional<ExitStatus> status = QuitWithEsc();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited && status->code == 0) << Describe(*status);
}

}  // namespace
}  // namespace kumipaz_e2e
