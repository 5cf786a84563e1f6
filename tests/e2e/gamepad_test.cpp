// Kumipaz end to end with a game controller: a virtual pad plugged into the running game through
// its virtual pad feed (a file named by VIZAV_VIRTUAL_PAD_FEED) after the title shows, the menus
// driven with the pad alone into an easy game, the pair moved, turned and dropped with it until
// it locks, then the pad pulled out while it holds the d-pad: the game lets go of the held key
// (the next pair stays in its spawn columns as it falls) and plays on. The feed's notes on
// standard error tell when the game's controllers took the pad up and let it go (the game keeps
// no log). Depends on e2e_fixture.h, POSIX file writes and GoogleTest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"

namespace kumipaz_e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kPadName[] = "Kumipaz E2E Pad";

class Gamepad : public GameTest {
 protected:
  // Starts the game with a feed file of its own, empty so far.
  void LaunchWithFeed() {
    ASSERT_NO_FATAL_FAILURE(Launch([&](const fs::path& game) {
      feed_ = game / "pad-feed.txt";
      ASSERT_TRUE(WriteFile(feed_, ""));
      environment_ = {{"VIZAV_VIRTUAL_PAD_FEED", feed_.string()}};
    }));
  }

  // Appends one line to the feed; the game reads it in its next frame.
  void Send(const std::string& line) {
    const int fd = open(feed_.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0) << "cannot open " << feed_;
    const std::string text = line + "\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }

  // SDL takes pad presses only while one of the program's windows has the focus.
  void KeepFocus() {
    if (server_.FocusedWindow() != game_->window()) server_.Focus(game_->window());
  }

  // Holds a pad button for `hold`, then leaves it up for a gap, as a key press does.
  void Tap(const std::string& button, Milliseconds hold = kEdgeHold) {
    KeepFocus();
    Send("press " + button);
    std::this_thread::sleep_for(hold);
    Send("release " + button);
    std::this_thread::sleep_for(kEdgeGap);
  }
  std::function<void()> TapOf(const std::string& button, Milliseconds hold = kEdgeHold) {
    return [this, button, hold] { Tap(button, hold); };
  }

  // Waits until the feed's notes on standard error hold `line`.
  void ExpectNote(const std::string& line) {
    ASSERT_TRUE(game_->WaitForStderr(line, kSceneTimeout))
        << "standard error lacks \"" << line << "\"; it holds:\n"
        << game_->Stderr();
  }

  fs::path feed_;
};

// The falling pair in either of the given column sets.
SceneCheck PairFallingIn(const std::vector<int>& one, const std::vector<int>& other) {
  return [a = PairFalling(one), b = PairFalling(other)](const Screenshot& shot) -> std::string {
    const std::string first = a(shot);
    return first.empty() || b(shot).empty() ? "" : first;
  };
}

TEST_F(Gamepad, APadPluggedInLaterPlaysAndLetsGoOfItsKeysWhenPulledOut) {
  ASSERT_NO_FATAL_FAILURE(LaunchWithFeed());
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  ASSERT_NO_FATAL_FAILURE(Send(std::string("plug ") + kPadName));
  ASSERT_NO_FATAL_FAILURE(
      ExpectNote(std::string("仮想パッドが入力装置として開かれました : ") + kPadName));

  // The menus with the pad alone: south chooses, the d-pad moves, east goes back.
  ASSERT_NO_FATAL_FAILURE(ActFor(TapOf("south"), "main menu", MainMenu(0)));
  ASSERT_NO_FATAL_FAILURE(ActFor(TapOf("south"), "animal page", AnimalPage(0)));
  ASSERT_NO_FATAL_FAILURE(ActFor(TapOf("down"), "animal page", AnimalPage(1)));
  ASSERT_NO_FATAL_FAILURE(ActFor(TapOf("east"), "main menu after east", MainMenu(0)));
  ASSERT_NO_FATAL_FAILURE(ActFor(TapOf("south"), "animal page", AnimalPage(0)));
  ASSERT_NO_FATAL_FAILURE(ActFor(TapOf("south"), "mode page", ModePage(0)));
  ASSERT_NO_FATAL_FAILURE(ActFor(TapOf("down"), "mode page", ModePage(1)));
  ASSERT_NO_FATAL_FAILURE(ActFor(TapOf("up"), "mode page", ModePage(0)));
  ASSERT_NO_FATAL_FAILURE(ActFor(TapOf("south"), "rules page", RulesPage()));
  ASSERT_NO_FATAL_FAILURE(
      ActFor(TapOf("south"), "play screen", PlayScreen(kEasy), Retry::kIfStill, kStartTimeout));

  // In play: the d-pad moves the pair, south and east turn it one way and back.
  ASSERT_NO_FATAL_FAILURE(ExpectScene("first pair", PairFalling({5, 6}), kStartTimeout));
  ASSERT_NO_FATAL_FAILURE(ActFor(TapOf("left", kMoveHold), "pair moved left", PairFalling({4, 5}),
                                 Retry::kIfColumnsSame));
  ASSERT_NO_FATAL_FAILURE(ActFor(TapOf("south"), "pair turned upright", PairFallingIn({4}, {5}),
                                 Retry::kIfColumnsSame));
  ASSERT_NO_FATAL_FAILURE(
      ActFor(TapOf("east"), "pair turned back", PairFalling({4, 5}), Retry::kIfColumnsSame));

  // The d-pad held down drops the pair until it locks; the next pair comes in at the spawn
  // cells.
  const Screenshot beforeDrop = game_->Capture();
  KeepFocus();
  ASSERT_NO_FATAL_FAILURE(Send("press down"));
  Screenshot spawned;
  ASSERT_NO_FATAL_FAILURE(
      ExpectScene("next pair after a drop", PairFalling({5, 6}), kStartTimeout, &spawned));
  ASSERT_NO_FATAL_FAILURE(Send("release down"));
  EXPECT_GT(spawned.CountDifferent(beforeDrop, 32, 488, 672, 680, 8), 500)
      << "the stack did not change after the drop: " << KeepForReport(spawned, "after-drop");

  // Left held on the d-pad walks the pair to the wall; the pad is pulled out while it holds.
  KeepFocus();
  ASSERT_NO_FATAL_FAILURE(Send("press left"));
  ASSERT_NO_FATAL_FAILURE(ExpectScene("pair walked to the wall", PairFalling({1, 2})));
  ASSERT_NO_FATAL_FAILURE(Send("unplug"));
  ASSERT_NO_FATAL_FAILURE(
      ExpectNote(std::string("仮想パッドの入力装置が閉じられました : ") + kPadName));

  // The game plays on: Down on the keyboard drops the pair. The next one is not pushed by the
  // pulled pad any more: by the time it has fallen clear of the top rows it is still in its
  // spawn columns (a held Left would have moved it within a few frames of its coming in).
  game_->KeyDown(keys::kDown);
  ASSERT_NO_FATAL_FAILURE(
      ExpectScene("next pair after the pad went", PairFalling({5, 6}), kStartTimeout));
  game_->KeyUp(keys::kDown);
  const auto fallenClearOfTheTop = [](const Screenshot& shot) -> std::string {
    if (!OccupiedColumns(shot, 0, 120).empty()) return "the pair is still in the top rows";
    return OccupiedColumns(shot, 120, 420).empty() ? "no pair above the stack" : "";
  };
  Screenshot fallen;
  ASSERT_NO_FATAL_FAILURE(ExpectScene("the pair fallen clear of the top rows", fallenClearOfTheTop,
                                      kStartTimeout, &fallen));
  EXPECT_EQ(OccupiedColumns(fallen, 120, 420), (std::vector<int>{5, 6}))
      << "the pair left its spawn columns after the pad was pulled out: "
      << KeepForReport(fallen, "after-unplug");

  const std::optional<ExitStatus> status = QuitWithEsc();
  ASSERT_TRUE(status.has_value()) << "Esc did not end the program";
  EXPECT_TRUE(status->exited && status->code == 0)
      << Describe(*status) << "; stderr: " << game_->Stderr();
}

}  // namespace
}  // namespace kumipaz_e2e
