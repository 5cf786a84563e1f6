// Kumipaz end to end, the ways in and out of the frame loop: the window's icon, the window scale
// toggled by Q and the end with Esc from the title, and the window closed while the game is
// still loading.
#include <gtest/gtest.h>

#include <thread>

#include "e2e_fixture.h"

namespace kumipaz_e2e {
namespace {

class StartAndEnd : public GameTest {};

// The window carries the game's icon. Q held for many frames halves the window once; pressed
// again, it restores it. Esc then ends the program with exit code 0, leaving the save file that
// start-up created.
TEST_F(StartAndEnd, QTogglesTheScaleOnceWhileHeldAndEscEnds) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  int width = 0, height = 0;
  ASSERT_TRUE(game_->WindowSize(&width, &height));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  // The window shows the game's icon: a pink block above a yellow one, ringed in ink, on a
  // transparent ground.
  const Screenshot icon = game_->WindowIcon();
  ASSERT_EQ(icon.width, 48) << "the window has no icon of the game's";
  ASSERT_EQ(icon.height, 48);
  const auto argbAt = [&](int x, int y) {
    return icon.pixels[static_cast<std::size_t>(y) * 48 + x];
  };
  EXPECT_EQ(argbAt(0, 0) >> 24, 0u);
  EXPECT_EQ(argbAt(24, 14), 0xFFF9A3B5u);
  EXPECT_EQ(argbAt(24, 36), 0xFFFFE04Au);
  EXPECT_EQ(argbAt(24, 2), 0xFF2B2233u);

  const auto sizeIs = [&](int w, int h) {
    return game_->WindowSize(&width, &height) && width == w && height == h;
  };
  game_->KeyDown(keys::kQ);
  ASSERT_TRUE(WaitUntil([&] { return sizeIs(640, 360); }, kSceneTimeout))
      << "Q did not halve the window: " << width << " x " << height;
  // Still held for about 40 more frames at full speed: the size must not flip back.
  const auto holdUntil = Clock::now() + Milliseconds(700);
  while (Clock::now() < holdUntil) {
    ASSERT_TRUE(sizeIs(640, 360)) << "held Q toggled again: " << width << " x " << height;
    std::this_thread::sleep_for(Milliseconds(20));
  }
  game_->KeyUp(keys::kQ);
  std::this_thread::sleep_for(Milliseconds(300));
  EXPECT_TRUE(sizeIs(640, 360)) << "releasing Q changed the size: " << width << " x " << height;

  // The game reads the keys once a frame, so on a slow machine it may miss a press (or the
  // release before it): a press after which the window stays at half size is made again, twice
  // at most. A press the game took shows as the resize within moments.
  bool restored = false;
  for (int attempt = 1; attempt <= 3 && !restored; ++attempt) {
    game_->Press(keys::kQ, Milliseconds(200), Milliseconds(150));
    restored = WaitUntil([&] { return sizeIs(1280, 720); },
                         attempt < 3 ? Milliseconds(4000) : kSceneTimeout);
  }
  ASSERT_TRUE(restored) << "a second Q did not restore the window: " << width << " x " << height;
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title at full size", TitlePage()));

  const std::optional<ExitStatus> status = QuitWithEsc();
  ASSERT_TRUE(status.has_value()) << "Esc did not end the program";
  EXPECT_TRUE(status->exited && status->code == 0)
      << Describe(*status) << "; stderr: " << game_->Stderr();
  const std::optional<SaveFile> save = ReadSaveFile(folder() / "save.dat");
  ASSERT_TRUE(save.has_value()) << "no 970-byte save.dat";
  EXPECT_EQ(save->magic, "SAVEKMZ0");
}

// Closing the window while the pictures and sounds are still loading ends the program without
// entering the frame loop (no title is ever drawn), but the save data is still loaded, and
// created when there is none.
TEST_F(StartAndEnd, ClosingDuringLoadingCreatesSaveDataAndSkipsTheLoop) {
  ASSERT_NO_FATAL_FAILURE(Launch({}, Milliseconds(1)));
  game_->SendClose();
  int titles = 0;
  const SceneCheck title = TitlePage();
  WaitUntil(
      [&] {
        const Screenshot shot = game_->Capture();
        if (!shot.empty() && title(shot).empty()) ++titles;
        return !game_->Running();
      },
      kStartTimeout, Milliseconds(1));
  const std::optional<ExitStatus> status = game_->WaitForExit(kExitTimeout);
  ASSERT_TRUE(status.has_value()) << "closing the window did not end the program";
  EXPECT_TRUE(status->exited && status->code == 0)
      << Describe(*status) << "; stderr: " << game_->Stderr();
  EXPECT_EQ(titles, 0) << "the title was drawn after the window was closed";
  const std::optional<SaveFile> save = ReadSaveFile(folder() / "save.dat");
  ASSERT_TRUE(save.has_value()) << "no 970-byte save.dat after closing during loading";
  EXPECT_EQ(save->magic, "SAVEKMZ0");
  EXPECT_EQ(save->version, 257);
  EXPECT_EQ(kumipaz_test::ReadFileBytes(folder() / "save.dat").substr(10), std::string(960, '\0'));
}

}  // namespace
}  // namespace kumipaz_e2e
