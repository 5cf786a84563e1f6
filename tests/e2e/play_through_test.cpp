// Kumipaz end to end, one program run through its scenes with real key events: the title, the
// menus (cursor moves, clamping, the ways back), a game in each mode (the mode's play screen;
// moves, turns, pause and a drop in the easy game; quitting from the pause without entering the
// score), a hard game played to its end with the score in "save.dat" and on the ranking page,
// and the end through "おしまい" after the fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <thread>

#include "e2e_fixture.h"

namespace kumipaz_e2e {
namespace {

using keys::kDown;
using keys::kLeft;
using keys::kP;
using keys::kReturn;
using keys::kRight;
using keys::kTab;
using keys::kUp;
using keys::kX;
using keys::kZ;

constexpr Milliseconds kGameTimeout{300000};

class PlayThrough : public GameTest {
 protected:
  // From the title to the play screen of `mode`, with the first animal set.
  void StartGameFromTitle(int mode) {
    ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "main menu", MainMenu(0)));
    ASSERT_NO_FATAL_FAILURE(StartGameFromMainMenu(mode));
  }

  // Pauses the falling pair and leaves the game from the pause: back to the title, once the
  // fade from white has run out. The title shows through the fade's last frames already, but
  // ignores keys until the fade has ended. A press made then would be lost, and not made again,
  // since the picture changed after it. The fade is over when the title looks exactly as it did
  // at start-up, which had no fade (a picture that merely stays the same for a while could be a
  // game held up by a busy machine).
  void QuitFromPause() {
    ASSERT_NO_FATAL_FAILURE(PressFor(kTab, "paused", PauseTexts(true), Retry::kIfSceneMissing));
    ASSERT_NO_FATAL_FAILURE(PressFor(kP, "title after quitting", TitlePage()));
    ASSERT_NO_FATAL_FAILURE(ExpectScene("title after the fade", SameAs(firstTitle_, 2)));
  }

  // The picture `expected`, every pixel within `tolerance`.
  static SceneCheck SameAs(const Screenshot& expected, int tolerance) {
    return [expected, tolerance](const Screenshot& shot) -> std::string {
      if (shot.width != expected.width || shot.height != expected.height) return "another size";
      const int differ = shot.CountDifferent(expected, 0, 0, shot.width, shot.height, tolerance);
      return differ == 0 ? "" : std::to_string(differ) + " pixels differ";
    };
  }

  Screenshot firstTitle_;  // the title as start-up shows it
};

// Seconds between a ranking entry's date and now (local time).
double SecondsSince(const std::int32_t (&date)[6]) {
  std::tm when{};
  when.tm_year = date[0] - 1900;
  when.tm_mon = date[1] - 1;
  when.tm_mday = date[2];
  when.tm_hour = date[3];
  when.tm_min = date[4];
  when.tm_sec = date[5];
  when.tm_isdst = -1;
  return std::difftime(std::time(nullptr), std::mktime(&when));
}

TEST_F(PlayThrough, MenusGamesInEachModeRankingAndQuit) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout, &firstTitle_));

  // Without a save file, an empty ranking is written at start-up.
  const std::string emptySave = kumipaz_test::ReadFileBytes(folder() / "save.dat");
  const std::optional<SaveFile> created = ReadSaveFile(folder() / "save.dat");
  ASSERT_TRUE(created.has_value()) << "save.dat holds " << emptySave.size() << " bytes";
  EXPECT_EQ(created->magic, "SAVEKMZ0");
  EXPECT_EQ(created->version, 257);
  EXPECT_EQ(emptySave.substr(10), std::string(960, '\0'));

  // Main menu: the cursor moves and stays within the four items.
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "main menu", MainMenu(0)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kUp, "main menu at the top", MainMenu(0)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "main menu", MainMenu(1)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "main menu", MainMenu(2)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "main menu", MainMenu(3)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "main menu at the bottom", MainMenu(3)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kUp, "main menu", MainMenu(2)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kUp, "main menu", MainMenu(1)));

  // Ranking menu and the hard ranking before any game: every line empty.
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "ranking menu", RankingMenu(0)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "ranking menu", RankingMenu(1)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "ranking menu", RankingMenu(2)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "hard ranking", RankingPage(kHard)));
  const Screenshot rankingBefore = WaitForStill();
  // Back: the ranking menu with its cursor on the mode shown, then "戻る" to the main menu with
  // "ハイスコアランキング" highlighted.
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "ranking menu", RankingMenu(2)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "ranking menu", RankingMenu(3)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "main menu", MainMenu(1)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kUp, "main menu", MainMenu(0)));

  // Animal page: the cursor moves; X goes back to the main menu.
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "animal page", AnimalPage(0)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "animal page", AnimalPage(1)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kX, "main menu after X", MainMenu(0)));

  // Easy game: the pair appears in columns 5 and 6, moves a column per press, turns, pauses.
  ASSERT_NO_FATAL_FAILURE(StartGameFromMainMenu(kEasy));
  ASSERT_NO_FATAL_FAILURE(ExpectScene("first pair", PairFalling({5, 6}), kStartTimeout));
  ASSERT_NO_FATAL_FAILURE(MoveFor(kLeft, "pair moved left", PairFalling({4, 5})));
  ASSERT_NO_FATAL_FAILURE(MoveFor(kLeft, "pair moved left", PairFalling({3, 4})));
  ASSERT_NO_FATAL_FAILURE(MoveFor(kRight, "pair moved right", PairFalling({4, 5})));
  ASSERT_NO_FATAL_FAILURE(
      PressFor(kZ, "pair turned upright", PairFalling({4}), Retry::kIfColumnsSame));
  ASSERT_NO_FATAL_FAILURE(
      PressFor(kX, "pair turned back", PairFalling({4, 5}), Retry::kIfColumnsSame));
  ASSERT_NO_FATAL_FAILURE(PressFor(kTab, "paused", PauseTexts(true), Retry::kIfSceneMissing));
  const Screenshot paused = game_->Capture();
  std::this_thread::sleep_for(Milliseconds(600));
  EXPECT_EQ(game_->Capture().CountDifferent(paused, 32, 0, 672, 680, 2), 0)
      << "the well changed during the pause";
  ASSERT_NO_FATAL_FAILURE(PressFor(kTab, "resumed", PauseTexts(false), Retry::kIfSceneMissing));
  EXPECT_TRUE(
      WaitUntil([&] { return game_->Capture().CountDifferent(paused, 32, 0, 672, 680, 2) > 100; },
                kSceneTimeout))
      << "the pair did not fall on after the pause";
  // Down drops the pair onto the stack (which changes, whether or not the pair clears
  // anything); the next one comes in at the spawn cells.
  const Screenshot beforeDrop = game_->Capture();
  game_->KeyDown(kDown);
  ASSERT_NO_FATAL_FAILURE(
      ExpectScene("next pair after a drop", PairFalling({5, 6}), kStartTimeout));
  game_->KeyUp(kDown);
  EXPECT_GT(game_->Capture().CountDifferent(beforeDrop, 32, 488, 672, 680, 8), 500)
      << "the stack did not change after the drop";
  // Quitting from the pause enters nothing into the ranking.
  ASSERT_NO_FATAL_FAILURE(QuitFromPause());
  EXPECT_EQ(kumipaz_test::ReadFileBytes(folder() / "save.dat"), emptySave);

  // Normal game: its own frame and level name; quit again.
  ASSERT_NO_FATAL_FAILURE(StartGameFromTitle(kNormal));
  ASSERT_NO_FATAL_FAILURE(ExpectScene("first pair", PairFalling({5, 6}), kStartTimeout));
  ASSERT_NO_FATAL_FAILURE(QuitFromPause());
  EXPECT_EQ(kumipaz_test::ReadFileBytes(folder() / "save.dat"), emptySave);

  // Hard game, Down held from the start until the game is over: the ranking page of the mode
  // follows the count-down and the fade. Without moves or turns every pair lands in the spawn
  // columns and the animals come from the mode's fixed seed, so this game plays out the same on
  // every run, clearing blocks (a score above 0) before the stack reaches the top.
  ASSERT_NO_FATAL_FAILURE(StartGameFromTitle(kHard));
  game_->KeyDown(kDown);
  ASSERT_NO_FATAL_FAILURE(
      ExpectScene("hard ranking after game over", RankingPage(kHard), kGameTimeout));
  game_->KeyUp(kDown);
  // The page comes in with a fade from white; it is compared once lines 2 to 10 look as they
  // did before the game, that is once the fade is over.
  const auto linesTwoToTenAsBefore = [&](const Screenshot& shot) -> std::string {
    for (int rank = 2; rank <= 10; ++rank) {
      const Region line = RankingLine(rank);
      const int changed = shot.CountDifferent(rankingBefore, line.x0, line.y0, line.x1, line.y1, 8);
      if (changed >= 10) {
        return "ranking line " + std::to_string(rank) + ": " + std::to_string(changed) +
               " pixels differ from before the game";
      }
    }
    return "";
  };
  Screenshot rankingAfter;
  ASSERT_NO_FATAL_FAILURE(ExpectScene("hard ranking after the fade", linesTwoToTenAsBefore,
                                      kSceneTimeout, &rankingAfter));

  const std::optional<SaveFile> saved = ReadSaveFile(folder() / "save.dat");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->magic, "SAVEKMZ0");
  EXPECT_EQ(saved->version, 257);
  EXPECT_GT(saved->scores[0][kHard], 0) << "the game's score is not rank 1 of the hard mode";
  const double age = SecondsSince(saved->dates[0][kHard]);
  EXPECT_TRUE(age >= -2 && age < 900) << "rank 1 is dated " << age << " s ago";
  for (int rank = 0; rank < 10; ++rank) {
    for (int mode = 0; mode < 3; ++mode) {
      if (rank == 0 && mode == kHard) continue;
      EXPECT_EQ(saved->scores[rank][mode], 0) << "rank " << rank + 1 << " of mode " << mode;
    }
  }
  // On the page, line 1 now shows the score and its date; the other lines are as they were.
  for (int rank = 1; rank <= 10; ++rank) {
    const Region line = RankingLine(rank);
    const int changed =
        rankingAfter.CountDifferent(rankingBefore, line.x0, line.y0, line.x1, line.y1, 8);
    if (rank == 1) {
      EXPECT_GT(changed, 100) << "ranking line 1 unchanged: "
                              << KeepForReport(rankingAfter, "ranking-after");
    } else {
      EXPECT_LT(changed, 10) << "ranking line " << rank
                             << " changed: " << KeepForReport(rankingAfter, "ranking-after");
    }
  }

  // "おしまい": the screen whitens, then the program ends with exit code 0.
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "ranking menu", RankingMenu(2)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "ranking menu", RankingMenu(3)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "main menu", MainMenu(1)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "main menu", MainMenu(2)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "main menu", MainMenu(3)));
  const Rgb skyBefore = game_->Capture().Mean(0, 0, 40, 40);
  game_->KeyDown(kReturn);
  int whitest = 0;
  WaitUntil(
      [&] {
        const Screenshot shot = game_->Capture();
        if (!shot.empty()) whitest = std::max(whitest, shot.Mean(0, 0, 40, 40).r);
        return !game_->Running();
      },
      kExitTimeout, Milliseconds(1));
  game_->KeyUp(kReturn);
  const std::optional<ExitStatus> status = game_->WaitForExit(kExitTimeout);
  ASSERT_TRUE(status.has_value()) << "the program did not end after \"おしまい\"";
  EXPECT_TRUE(status->exited && status->code == 0)
      << Describe(*status) << "; stderr: " << game_->Stderr();
  EXPECT_GT(whitest, skyBefore.r + 40) << "no fade to white before the end";
  EXPECT_EQ(ReadSaveFile(folder() / "save.dat")->scores[0][kHard], saved->scores[0][kHard]);
}

}  // namespace
}  // namespace kumipaz_e2e
