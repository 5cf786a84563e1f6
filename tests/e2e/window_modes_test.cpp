// Kumipaz end to end, the window modes and the music level bar: F11 and Alt+Enter switch the real
// game between its 1280 x 720 window and full screen on an X screen of another shape (1600 x
// 1200), where the picture fills the screen's width and sits centred between black bars, read
// back from the screen's pixels; the cursor hides in full screen; Alt+Enter never chooses in the
// menus; Q in full screen changes only the size the window comes back at; Esc ends the game from
// full screen; full screen kept in settings.ini makes the window full screen from the start. Holding A or S shows the bar in the lower right corner, its gauge following the
// volume, and it goes again after release. Every step waits for what it reads. Depends on
// e2e_fixture.h and the game's volume_bar.h (where the bar is).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "volume_bar.h"

namespace kumipaz_e2e {
namespace {

// A screen of 4:3, so that the 16:9 picture leaves bars above and below it: scaled by 1.25 to 1600
// x 900, with 150 rows of black on either side.
constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1200;
constexpr int kPictureHeight = 900;
constexpr int kBarRows = (kScreenHeight - kPictureHeight) / 2;

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kSky{112, 199, 247};  // the title background's sky, top left

bool IsBlack(const Rgb& c) { return Near(c, kBlack, 4); }

class WindowModes : public GameTest {
 protected:
  void SetUp() override {
    server_.SetScreenSize(kScreenWidth, kScreenHeight);
    GameTest::SetUp();
  }

  bool WindowIs(int width, int height) const {
    int w = 0, h = 0;
    return game_->WindowSize(&w, &h) && w == width && h == height;
  }

  std::string WindowSizeText() const {
    int w = 0, h = 0;
    game_->WindowSize(&w, &h);
    return std::to_string(w) + " x " + std::to_string(h);
  }

  // Holds the keys, in order, until the window has the size, then lets them go. Held, a press is
  // seen by the next frame; it acts on its press edge only, so it acts once. A press right after
  // the same key's release can still go unseen, when no frame read the keys in between: while the
  // window keeps its size, the keys are let go for a few frames and pressed again (twice at most).
  void SwitchWith(const std::vector<unsigned long>& keysyms, int width, int height,
                  const std::string& what) {
    constexpr int kAttempts = 3;
    bool switched = false;
    for (int attempt = 1; attempt <= kAttempts && !switched; ++attempt) {
      if (attempt > 1) {
        std::printf("note: %s was not taken; pressing again\n", what.c_str());
        std::this_thread::sleep_for(Milliseconds(150));
      }
      for (unsigned long keysym : keysyms) game_->KeyDown(keysym);
      switched = WaitUntil([&] { return WindowIs(width, height); },
                           attempt < kAttempts ? Milliseconds(4000) : kSceneTimeout);
      for (unsigned long keysym : keysyms) game_->KeyUp(keysym);
    }
    ASSERT_TRUE(switched) << what << " did not give a " << width << " x " << height
                          << " window; it is " << WindowSizeText();
  }

  // Waits until the whole screen shows the title page scaled to the screen's width between black
  // bars of kBarRows rows.
  void ExpectLetterboxedTitle(const std::string& what) {
    std::string mismatch = "no capture of the screen";
    Screenshot shot;
    const bool seen = WaitUntil(
        [&] {
          shot = server_.Capture(server_.Root());
          mismatch = LetterboxLook(shot);
          return mismatch.empty();
        },
        kSceneTimeout, Milliseconds(100));
    ASSERT_TRUE(seen) << what << ": " << mismatch << "; screen: " << KeepForReport(shot, what);
  }

  static std::string LetterboxLook(const Screenshot& shot) {
    if (shot.width != kScreenWidth || shot.height != kScreenHeight) {
      return "the screen is " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
    }
    const int barPixels = kScreenWidth * kBarRows;
    const int top = shot.Count(0, 0, kScreenWidth, kBarRows, IsBlack);
    const int bottom =
        shot.Count(0, kScreenHeight - kBarRows, kScreenWidth, kScreenHeight, IsBlack);
    if (top != barPixels || bottom != barPixels) {
      return "bars not all black (" + std::to_string(top) + " and " + std::to_string(bottom) +
             " of " + std::to_string(barPixels) + " pixels)";
    }
    // The picture starts right below the upper bar and ends right above the lower one.
    const int firstRow = shot.Count(0, kBarRows, kScreenWidth, kBarRows + 1, IsBlack);
    const int lastRow = shot.Count(0, kScreenHeight - kBarRows - 1, kScreenWidth,
                                   kScreenHeight - kBarRows, IsBlack);
    if (firstRow > kScreenWidth / 20 || lastRow > kScreenWidth / 20) {
      return "the picture's first or last row is black (" + std::to_string(firstRow) + ", " +
             std::to_string(lastRow) + " black pixels)";
    }
    const Rgb sky = shot.Mean(10, kBarRows + 10, 40, kBarRows + 40);
    if (!Near(sky, kSky, 30)) return "no title sky at the picture's top left: " + Describe(sky);
    return {};
  }

  // Waits for the cursor to show (or not), when the X server lets it be read.
  void ExpectCursor(bool visible, const std::string& what) {
    if (!server_.CursorVisible().has_value()) {
      std::printf("note: the cursor image cannot be read here; not checked\n");
      return;
    }
    EXPECT_TRUE(WaitUntil([&] { return server_.CursorVisible() == visible; }, kSceneTimeout))
        << what << ": the cursor is " << (visible ? "hidden" : "shown");
  }
};

// F11 makes the window cover the screen, with the picture letterboxed and the cursor hidden, and
// brings the 1280 x 720 window back. Q pressed in full screen leaves the screen covered and halves
// the window it comes back to. Esc ends the game from full screen.
TEST_F(WindowModes, F11SwitchesToALetterboxedFullScreenAndBack) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  // The pointer starts in the middle of the screen, over the window.
  ExpectCursor(true, "the window at start");

  ASSERT_NO_FATAL_FAILURE(SwitchWith({keys::kF11}, kScreenWidth, kScreenHeight, "F11"));
  ASSERT_NO_FATAL_FAILURE(ExpectLetterboxedTitle("full screen"));
  ExpectCursor(false, "full screen");

  ASSERT_NO_FATAL_FAILURE(SwitchWith({keys::kF11}, 1280, 720, "F11 in full screen"));
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title in the window again", TitlePage()));
  ExpectCursor(true, "the window again");

  // Q goes down first and stays down, so the game has taken its one press by the frame that sees
  // F11.
  ASSERT_NO_FATAL_FAILURE(SwitchWith({keys::kF11}, kScreenWidth, kScreenHeight, "F11 again"));
  ASSERT_NO_FATAL_FAILURE(ExpectLetterboxedTitle("full screen again"));
  game_->KeyDown(keys::kQ);
  EXPECT_TRUE(WindowIs(kScreenWidth, kScreenHeight)) << "Q changed the full-screen window";
  ASSERT_NO_FATAL_FAILURE(SwitchWith({keys::kF11}, 640, 360, "F11 with Q held"));
  game_->KeyUp(keys::kQ);
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title at half size", [](const Screenshot& shot) {
    const Rgb sky = shot.Mean(5, 5, 20, 20);
    if (shot.width != 640 || shot.height != 360) return std::string("not the half-size window");
    return Near(sky, kSky, 30) ? std::string() : "no title sky at the top left: " + Describe(sky);
  }));

  ASSERT_NO_FATAL_FAILURE(SwitchWith({keys::kF11}, kScreenWidth, kScreenHeight, "F11 at half"));
  ASSERT_NO_FATAL_FAILURE(ExpectLetterboxedTitle("full screen from the half-size window"));
  const std::optional<ExitStatus> status = QuitWithEsc();
  ASSERT_TRUE(status.has_value()) << "Esc did not end the game in full screen";
  EXPECT_TRUE(status->exited && status->code == 0) << Describe(*status);
}

// Alt+Enter, with either Alt key, switches like F11, and the Enter of it does not choose on the
// title page; Enter alone still does.
// Full screen kept in settings.ini: from the moment the window shows until the title, the window
// covers the screen (a window switched later would be seen at 1280 x 720 during the loading
// screen), and F11 brings the 1280 x 720 window.
TEST_F(WindowModes, SavedFullScreenOpensInFullScreen) {
  ASSERT_NO_FATAL_FAILURE(Launch([](const std::filesystem::path& folder) {
    std::ofstream(folder / "settings.ini") << "[window]\nfull_screen = 1\n";
  }));
  std::vector<std::string> otherSizes;
  std::string mismatch;
  Screenshot shot;
  const bool titled = WaitUntil(
      [&] {
        if (!WindowIs(kScreenWidth, kScreenHeight)) otherSizes.push_back(WindowSizeText());
        shot = server_.Capture(server_.Root());
        mismatch = LetterboxLook(shot);
        return mismatch.empty();
      },
      kStartTimeout, Milliseconds(20));
  ASSERT_TRUE(titled) << mismatch << "; screen: " << KeepForReport(shot, "start");
  EXPECT_TRUE(otherSizes.empty()) << "the window was seen at " << otherSizes.front();
  ExpectCursor(false, "full screen at start");
  ASSERT_NO_FATAL_FAILURE(SwitchWith({keys::kF11}, 1280, 720, "F11 in full screen"));
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title in the window", TitlePage()));
  const std::optional<ExitStatus> status = QuitWithEsc();
  ASSERT_TRUE(status.has_value()) << "Esc did not end the game";
}

TEST_F(WindowModes, AltEnterSwitchesWithoutChoosing) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  const struct {
    const char* what;
    unsigned long alt;
  } cases[] = {{"left Alt+Enter", keys::kLeftAlt}, {"right Alt+Enter", keys::kRightAlt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(
        SwitchWith({c.alt, keys::kReturn}, kScreenWidth, kScreenHeight, c.what));
    ASSERT_NO_FATAL_FAILURE(ExpectLetterboxedTitle(c.what));
    ASSERT_NO_FATAL_FAILURE(SwitchWith({c.alt, keys::kReturn}, 1280, 720, c.what));
    // Had the Enter chosen, the main menu would be showing by now: the page turns in the frame that
    // takes the press, before the window changes.
    ASSERT_NO_FATAL_FAILURE(ExpectScene("title after Alt+Enter", TitlePage()));
  }
  ASSERT_NO_FATAL_FAILURE(PressFor(keys::kReturn, "main menu", MainMenu(0)));
}

// Holding A shows the bar in its corner and lowers the music to 0, the gauge emptying; holding S
// raises it to 255, the gauge full. After each release the corner shows the page again. Nothing
// outside the bar's corner changes meanwhile.
TEST_F(WindowModes, VolumeBarShowsWhileAOrSIsHeld) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  const Screenshot before = WaitForStill();
  ASSERT_FALSE(HasFailure());

  constexpr int kLeft = kVolumeBarLeft, kTop = kVolumeBarTop;
  constexpr int kRight = kVolumeBarRight, kBottom = kVolumeBarBottom;
  const int barArea = (kRight - kLeft) * (kBottom - kTop);
  const int gaugeArea =
      (kVolumeGaugeRight - kVolumeGaugeLeft) * (kVolumeGaugeBottom - kVolumeGaugeTop);
  const Rgb gaugeFill{0, 255, 192};  // the gauge's colour, as the loading bar's
  const auto barShown = [&](const Screenshot& shot) {
    return shot.CountDifferent(before, kLeft, kTop, kRight, kBottom, 8) > barArea / 2;
  };
  const auto gauge = [&](const Screenshot& shot) {
    return shot.CountNear(kLeft, kTop, kRight, kBottom, gaugeFill, 12);
  };
  const auto outsideChanged = [&](const Screenshot& shot) {
    return shot.CountDifferent(before, 0, 0, shot.width, shot.height, 2) -
           shot.CountDifferent(before, kLeft, kTop, kRight, kBottom, 2);
  };

  const struct {
    unsigned long key;
    const char* what;
    bool full;  // the gauge ends full (S) or empty (A)
  } cases[] = {{keys::kA, "A", false}, {keys::kS, "S", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Screenshot shot;
    game_->KeyDown(c.key);
    const bool shown = WaitUntil(
        [&] {
          shot = game_->Capture();
          return barShown(shot);
        },
        kSceneTimeout, Milliseconds(60));
    ASSERT_TRUE(shown) << "no bar while " << c.what << " is held: " << KeepForReport(shot, c.what);
    EXPECT_EQ(outsideChanged(shot), 0) << KeepForReport(shot, c.what);
    // The music goes from 0 to 255 (or back) within a few hundred frames.
    const bool followed = WaitUntil(
        [&] {
          shot = game_->Capture();
          return barShown(shot) && gauge(shot) == (c.full ? gaugeArea : 0);
        },
        kSceneTimeout, Milliseconds(100));
    game_->ReleaseAll();
    ASSERT_TRUE(followed) << "the gauge did not follow " << c.what << " (" << gauge(shot) << " of "
                          << gaugeArea << " pixels filled): "
                          << KeepForReport(shot, std::string(c.what) + "-gauge");
    EXPECT_EQ(outsideChanged(shot), 0) << KeepForReport(shot, std::string(c.what) + "-outside");

    const bool gone = WaitUntil(
        [&] {
          shot = game_->Capture();
          return shot.CountDifferent(before, 0, 0, shot.width, shot.height, 2) == 0;
        },
        kSceneTimeout, Milliseconds(100));
    ASSERT_TRUE(gone) << "the bar stayed after " << c.what
                      << " was let go: " << KeepForReport(shot, std::string(c.what) + "-after");
  }
}

}  // namespace
}  // namespace kumipaz_e2e
