// The end-to-end tests' fixture: an X server per test, the game folder prepared (and adjusted by
// the test) and the program started (with extra environment), key presses (or presses the test
// makes on another device) that wait for the scene they lead to, the message box expectations,
// and the reading of "save.dat". Depends on e2e_harness.h, e2e_scenes.h and GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_harness.h"
#include "e2e_scenes.h"

namespace kumipaz_e2e {

// Scene waits: loading takes several seconds under the sanitizers on a busy machine.
inline constexpr Milliseconds kStartTimeout{120000};
inline constexpr Milliseconds kSceneTimeout{20000};
inline constexpr Milliseconds kExitTimeout{30000};

// Presses of keys that only act on their press edge: long enough for several frames even on a
// slow machine.
inline constexpr Milliseconds kEdgeHold{200};
inline constexpr Milliseconds kEdgeGap{150};
// Left and Right move again from the tenth frame held (167 ms at full speed).
inline constexpr Milliseconds kMoveHold{100};

// "save.dat" read back: the ranking of each mode.
struct SaveFile {
  std::string magic;
  std::uint16_t version = 0;
  std::int64_t scores[10][3] = {};
  std::int32_t dates[10][3][6] = {};
};
// Nothing when the file is missing or not 970 bytes long.
std::optional<SaveFile> ReadSaveFile(const std::filesystem::path& file);

// Text as the program writes it to standard error.
std::string Utf8(const std::u16string& text);

// When a press that the scene has not followed yet is taken as lost and made again. The game
// reads the keys once per frame, so a press shorter than a slow frame goes unseen.
enum class Retry {
  kIfStill,         // the picture has not changed at all (menus, the pause)
  kIfColumnsSame,   // the falling pair's columns have not changed (moves, turns)
  kIfSceneMissing,  // the scene has not come within a few seconds (pausing and resuming)
};

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Prepares a copy of the game folder, lets `adjust` change it, starts the program (with
  // `environment_` added to its environment) and waits for its window. Fatal failure when any
  // step fails.
  void Launch(const std::function<void(const std::filesystem::path&)>& adjust = {},
              Milliseconds pollEvery = Milliseconds(20));
  // Waits for the scene; fatal failure with the report when it does not come.
  void ExpectScene(const std::string& name, const SceneCheck& check,
                   Milliseconds timeout = kSceneTimeout, Screenshot* last = nullptr);
  // Presses a key and waits for the scene it leads to, pressing again (twice at most) when the
  // press was evidently lost.
  void PressFor(unsigned long keysym, const std::string& name, const SceneCheck& check,
                Retry retry = Retry::kIfStill, Milliseconds timeout = kSceneTimeout);
  // As PressFor, with the press made by `press` (one of another device, such as a game pad):
  // it presses and lets go, spanning a few frames.
  void ActFor(const std::function<void()>& press, const std::string& name, const SceneCheck& check,
              Retry retry = Retry::kIfStill, Milliseconds timeout = kSceneTimeout);
  // Left and Right repeat from the tenth frame held: their presses stay shorter than that.
  void MoveFor(unsigned long keysym, const std::string& name, const SceneCheck& check);
  // Presses a key on a still page and waits until the game has evidently taken it: its picture
  // changed or a message box came up. Presses again (twice at most) while neither happened.
  void PressUntilTaken(unsigned long keysym, const std::string& name);
  // Holds Esc until the program has ended (a press shorter than a slow frame would go unseen),
  // then lets it go. The program's exit status, nothing when it did not end in kExitTimeout.
  std::optional<ExitStatus> QuitWithEsc();
  // Waits until two captures a few frames apart are the same (a fade has run out).
  Screenshot WaitForStill(Milliseconds timeout = kSceneTimeout);
  // Expects a message box captioned "Kumipaz" whose text reaches standard error, dismisses it
  // with Return; `last` expects the program to end with exit code -1 afterwards.
  void ExpectErrorBox(const std::u16string& text, bool last = true,
                      Milliseconds timeout = kStartTimeout);
  // From the main menu with its cursor on "ゲームスタート" to the play screen of `mode`, with the
  // first animal set.
  void StartGameFromMainMenu(int mode);
  // From the title, picks "ゲームスタート" in the main menu (the animal list is read then): the
  // animal page or a message box follows.
  void PickGameStart();

  const std::filesystem::path& folder() const { return game_->folder(); }

  XServer server_;
  std::unique_ptr<Game> game_;
  // Entries Launch adds to the program's environment.
  std::vector<std::pair<std::string, std::string>> environment_;
};

}  // namespace kumipaz_e2e
