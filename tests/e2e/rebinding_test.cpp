// Kumipaz end to end, the player's key bindings: a key bound on the key settings page (reached
// from the main menu) moves the falling pair and the key it replaced no longer does, the new
// binding is written to settings.ini, and a binding read from settings.ini at start-up is in
// force. Every step waits for what it reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e_fixture.h"

namespace kumipaz_e2e {
namespace {

using keys::kDown;
using keys::kLeft;
using keys::kReturn;
using keys::kUp;
using keys::kX;

constexpr unsigned long kJ = 'j';

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Rebinding : public GameTest {
 protected:
  // From the main menu with its cursor on the first item to the easy game's first pair.
  void StartEasyGame() {
    ASSERT_NO_FATAL_FAILURE(StartGameFromMainMenu(kEasy));
    ASSERT_NO_FATAL_FAILURE(ExpectScene("first pair", PairFalling({5, 6}), kStartTimeout));
  }

  // J moves the pair left; a press of Left before it is not taken, or the pair would be a
  // column further on.
  void JMovesAndLeftDoesNot() {
    game_->Press(kLeft, kMoveHold);
    ASSERT_NO_FATAL_FAILURE(MoveFor(kJ, "pair moved left by J", PairFalling({4, 5})));
    game_->Press(kLeft, kMoveHold);
    ASSERT_NO_FATAL_FAILURE(MoveFor(kJ, "pair moved left by J", PairFalling({3, 4})));
  }

  void EndWithEsc() {
    const std::optional<ExitStatus> status = QuitWithEsc();
    ASSERT_TRUE(status.has_value()) << "Esc did not end the game";
    ASSERT_TRUE(status->exited && status->code == 0) << Describe(*status);
  }
};

TEST_F(Rebinding, AKeyBoundOnTheSettingsPageMovesThePairInsteadOfTheOldOne) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "main menu", MainMenu(0)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "main menu", MainMenu(1)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kDown, "main menu", MainMenu(2)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "key settings", KeySettingsPage(0, false)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "waiting for a key", KeySettingsPage(0, true)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kJ, "J taken", KeySettingsPage(0, false)));
  // X goes back with the key settings item highlighted.
  ASSERT_NO_FATAL_FAILURE(PressFor(kX, "main menu", MainMenu(2)));
  std::string text;
  const bool written = WaitUntil(
      [&] {
        text = ReadText(folder() / "settings.ini");
        return text.find("\nmove_left = J, pad:dpad_left\n") != std::string::npos;
      },
      kSceneTimeout, Milliseconds(100));
  EXPECT_TRUE(written) << "settings.ini holds:\n" << text;

  ASSERT_NO_FATAL_FAILURE(PressFor(kUp, "main menu", MainMenu(1)));
  ASSERT_NO_FATAL_FAILURE(PressFor(kUp, "main menu", MainMenu(0)));
  ASSERT_NO_FATAL_FAILURE(StartEasyGame());
  ASSERT_NO_FATAL_FAILURE(JMovesAndLeftDoesNot());
  ASSERT_NO_FATAL_FAILURE(EndWithEsc());
}

TEST_F(Rebinding, ABindingInTheSettingsFileIsInForceFromTheStart) {
  ASSERT_NO_FATAL_FAILURE(Launch([](const std::filesystem::path& folder) {
    std::ofstream(folder / "settings.ini") << "[keys]\nmove_left = J\n";
  }));
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  ASSERT_NO_FATAL_FAILURE(PressFor(kReturn, "main menu", MainMenu(0)));
  ASSERT_NO_FATAL_FAILURE(StartEasyGame());
  ASSERT_NO_FATAL_FAILURE(JMovesAndLeftDoesNot());
  ASSERT_NO_FATAL_FAILURE(EndWithEsc());
}

}  // namespace
}  // namespace kumipaz_e2e
