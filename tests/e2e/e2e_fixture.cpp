// The end-to-end tests' fixture. Depends on e2e_fixture.h.
#include "e2e_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace kumipaz_e2e {

// Reads the whole file and splits it at fixed offsets: 8 bytes of magic, a 2-byte version at
// offset 8, the scores from offset 10 and the dates right after them. With 10 × 3 eight-byte
// scores (240 bytes) and 10 × 3 × 6 four-byte dates (720 bytes) the layout spans 8 + 2 + 240 + 720
// = 970 bytes, so any other length, an empty read included, gives nothing.
std::optional<SaveFile> ReadSaveFile(const std::filesystem::path& file) {
  const std::string bytes = kumipaz_test::ReadFileBytes(file);
  if (bytes.size() != 970) return std::nullopt;
  SaveFile save;
  save.magic = bytes.substr(0, 8);
  // memcpy takes the bytes as they lie, so the numbers come out in the host's byte order.
  std::memcpy(&save.version, bytes.data() + 8, 2);
  std::memcpy(save.scores, bytes.data() + 10, sizeof save.scores);
  std::memcpy(save.dates, bytes.data() + 10 + sizeof save.scores, sizeof save.dates);
  return save;
}

// Encodes each UTF-16 unit on its own as one, two or three UTF-8 bytes, so the text can be
// searched for in what the program wrote to standard error.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {  // the game's texts hold no surrogate pairs
    const unsigned code = unit;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      // Two bytes for U+0080 to U+07FF: 110 with the top five bits, then 10 with the low six;
      // U+00E9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      // Three bytes for the rest of the 16-bit range: 1110 with the top four bits, then two
      // continuation bytes of six bits each.
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// A build without the program skips every test instead of failing it; the Game is made only after
// the server has started, since it is given that server.
void GameTest::SetUp() {
  if (ProgramPath().empty()) GTEST_SKIP() << "the Kumipaz program is not part of this build";
  std::string error;
  ASSERT_TRUE(server_.Start(&error)) << error;
  game_ = std::make_unique<Game>(server_);
}

// The order matters: the folder must exist before adjust changes it, and the program starts only
// after adjust is done, so it reads the adjusted files. A GoogleTest assertion inside adjust
// cannot leave Launch, so HasFatalFailure picks it up here.
void GameTest::Launch(const std::function<void(const std::filesystem::path&)>& adjust,
                      Milliseconds pollEvery) {
  std::string error;
  ASSERT_TRUE(game_->Prepare(&error)) << error;
  if (adjust) {
    adjust(game_->folder());
    ASSERT_FALSE(HasFatalFailure()) << "the game folder could not be set up";
  }
  ASSERT_TRUE(game_->Start(&error, environment_)) << error;
  ASSERT_TRUE(game_->WaitForWindow(kStartTimeout, &error, pollEvery)) << error;
}

// The key stays down during the whole wait for exit; ReleaseAll lets it go afterwards whether or
// not the program ended.
std::optional<ExitStatus> GameTest::QuitWithEsc() {
  game_->KeyDown(keys::kEscape);
  const std::optional<ExitStatus> status = game_->WaitForExit(kExitTimeout);
  game_->ReleaseAll();
  return status;
}

void GameTest::ExpectScene(const std::string& name, const SceneCheck& check, Milliseconds timeout,
                           Screenshot* last) {
  std::string report;
  ASSERT_TRUE(game_->WaitForScene(name, check, timeout, &report, last)) << report;
}

namespace {

// The retry loop behind PressFor, ActFor and MoveFor. The first two attempts wait at most 4 s
// each, the third whatever is left: with kSceneTimeout that is 4 + 4 + about 12 s. After a miss,
// retry decides whether the press was lost; a press that evidently did something is never
// repeated, and the remaining time goes to one last wait.
void PressAndWait(Game& game, const std::function<void()>& press, const std::string& name,
                  const SceneCheck& check, Retry retry, Milliseconds timeout) {
  const Screenshot before = game.Capture();
  // Taken once before the first press, this is what kIfColumnsSame compares later captures with.
  const std::vector<int> columnsBefore = OccupiedColumns(before, 0, 420);
  const auto deadline = Clock::now() + timeout;
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    press();
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    const Milliseconds wait = attempt < kAttempts ? std::min(left, Milliseconds(4000)) : left;
    std::string report;
    if (game.WaitForScene(name, check, wait, &report)) return;
    const Screenshot now = game.Capture();
    bool lost = false;
    switch (retry) {
      case Retry::kIfStill:
        // An empty capture on either side never counts as still, so a missing window is not taken
        // for a lost press.
        lost = !now.empty() && !before.empty() &&
               now.CountDifferent(before, 0, 0, now.width, now.height, 2) == 0;
        break;
      case Retry::kIfColumnsSame:
        lost = OccupiedColumns(now, 0, 420) == columnsBefore;
        break;
      case Retry::kIfSceneMissing:
        lost = true;
        break;
    }
    // Retrying stops when the press was not lost, after the third attempt or at the deadline; a
    // press still judged lost then fails at once with the last report.
    if (!lost || attempt >= kAttempts || Clock::now() >= deadline) {
      if (lost) FAIL() << report;
      // The press did something: the scene may still come.
      std::string finalReport;
      // rest is negative once the deadline has passed; clamped to zero it still gives one capture
      // and one check.
      const auto rest = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
      ASSERT_TRUE(game.WaitForScene(name, check, std::max(rest, Milliseconds(0)), &finalReport))
          << finalReport;
      return;
    }
    std::printf("note: the press for \"%s\" was not taken; pressing again\n", name.c_str());
  }
}

}  // namespace

void GameTest::PressFor(unsigned long keysym, const std::string& name, const SceneCheck& check,
                        Retry retry, Milliseconds timeout) {
  // The hold and the gap span several frames, so the game's once-per-frame key read sees the press
  // edge.
  const auto press = [&] { game_->Press(keysym, kEdgeHold, kEdgeGap); };
  ASSERT_NO_FATAL_FAILURE(PressAndWait(*game_, press, name, check, retry, timeout));
}

void GameTest::ActFor(const std::function<void()>& press, const std::string& name,
                      const SceneCheck& check, Retry retry, Milliseconds timeout) {
  ASSERT_NO_FATAL_FAILURE(PressAndWait(*game_, press, name, check, retry, timeout));
}

void GameTest::MoveFor(unsigned long keysym, const std::string& name, const SceneCheck& check) {
  // Always judged by the falling pair's columns with the default scene timeout; kMoveHold lets the
  // key go before the repeat begins.
  const auto press = [&] { game_->Press(keysym, kMoveHold, kEdgeGap); };
  ASSERT_NO_FATAL_FAILURE(
      PressAndWait(*game_, press, name, check, Retry::kIfColumnsSame, kSceneTimeout));
}

// Every later capture is compared with the one taken before the first press, so a change caused by
// any attempt counts. A message box or the end of the program also counts as taken, since either
// replaces the page.
void GameTest::PressUntilTaken(unsigned long keysym, const std::string& name) {
  const Screenshot before = game_->Capture();
  const auto taken = [&] {
    std::string ignored;
    // A zero timeout checks for a box once without waiting.
    if (game_->WaitForMessageBox(Milliseconds(0), &ignored) || !game_->Running()) return true;
    const Screenshot now = game_->Capture();
    return !now.empty() && !before.empty() &&
           now.CountDifferent(before, 0, 0, now.width, now.height, 2) > 0;
  };
  constexpr int kAttempts = 3;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    game_->Press(keysym, kEdgeHold, kEdgeGap);
    // Polls every 60 ms: up to 4 s after each of the first two presses, kSceneTimeout after the
    // third.
    if (WaitUntil(taken, attempt < kAttempts ? Milliseconds(4000) : kSceneTimeout,
                  Milliseconds(60))) {
      return;
    }
    if (attempt < kAttempts) {
      std::printf("note: the press for \"%s\" was not taken; pressing again\n", name.c_str());
    }
  }
  // Reached only when all three presses changed nothing; the report names the capture kept from
  // before the first press.
  FAIL() << "the press for \"" << name << "\" changed nothing: " << KeepForReport(before, name);
}

// Compares captures 150 ms apart and returns the first that matches its predecessor within 2 per
// channel. The failure is not fatal: the last capture is still returned for the caller to check.
Screenshot GameTest::WaitForStill(Milliseconds timeout) {
  Screenshot previous = game_->Capture();
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(Milliseconds(150));
    Screenshot now = game_->Capture();
    if (!now.empty() && now.CountDifferent(previous, 0, 0, now.width, now.height, 2) == 0) {
      return now;
    }
    previous = std::move(now);
  }
  ADD_FAILURE() << "the picture kept changing for " << timeout.count()
                << " ms: " << KeepForReport(previous, "still");
  return previous;
}

void GameTest::ExpectErrorBox(const std::u16string& text, bool last, Milliseconds timeout) {
  std::string error;
  const std::optional<MessageBox> box = game_->WaitForMessageBox(timeout, &error);
  ASSERT_TRUE(box.has_value()) << error;
  EXPECT_EQ(box->caption, "Kumipaz");
  const std::string expected = Utf8(text);
  // The failure here does not stop the test, so the box is still dismissed afterwards.
  EXPECT_TRUE(game_->WaitForStderr(expected, Milliseconds(5000)))
      << "standard error lacks \"" << expected << "\"; it holds: " << game_->Stderr();
  ASSERT_TRUE(game_->Dismiss(*box, Milliseconds(10000))) << "the message box did not close";
  if (!last) return;
  const std::optional<ExitStatus> status = game_->WaitForExit(kExitTimeout);
  ASSERT_TRUE(status.has_value()) << "the program did not end after its box";
  // Only the low eight bits of an exit status reach the parent, so a status of -1 arrives as 255.
  EXPECT_TRUE(status->exited && status->code == 255)
      << "expected exit code -1, got " << Describe(*status) << "; stderr: " << game_->Stderr();
}

// Return leads to the animal page and then the mode page, whose cursor starts at 0; each Down
// moves it one step and is checked, so mode 2 takes two checked presses. The last Return starts
// play, which is given kStartTimeout.
void GameTest::StartGameFromMainMenu(int mode) {
  ASSERT_NO_FATAL_FAILURE(PressFor(keys::kReturn, "animal page", AnimalPage(0)));
  ASSERT_NO_FATAL_FAILURE(PressFor(keys::kReturn, "mode page", ModePage(0)));
  for (int cursor = 1; cursor <= mode; ++cursor) {
    ASSERT_NO_FATAL_FAILURE(PressFor(keys::kDown, "mode page", ModePage(cursor)));
  }
  ASSERT_NO_FATAL_FAILURE(PressFor(keys::kReturn, "rules page", RulesPage()));
  ASSERT_NO_FATAL_FAILURE(
      PressFor(keys::kReturn, "play screen", PlayScreen(mode), Retry::kIfStill, kStartTimeout));
}

void GameTest::PickGameStart() {
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  ASSERT_NO_FATAL_FAILURE(PressFor(keys::kReturn, "main menu", MainMenu(0)));
  // Either the animal page or a message box may follow, which one scene check cannot cover, so
  // only a change of picture is awaited.
  ASSERT_NO_FATAL_FAILURE(PressUntilTaken(keys::kReturn, "ゲームスタート"));
}

}  // namespace kumipaz_e2e
