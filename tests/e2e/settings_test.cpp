// Kumipaz end to end, the player's settings: the half-size window and the music volume set in
// one run are written to settings.ini and are in effect in the next run; a damaged settings.ini
// starts the game with the defaults and is left as it was. Every step waits for what it reads.
// Depends on e2e_fixture.h and the game's volume_bar.h (where the level is shown).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e_fixture.h"
#include "volume_bar.h"

namespace kumipaz_e2e {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PlayerSettings : public GameTest {
 protected:
  bool WindowIs(int width, int height) const {
    int w = 0, h = 0;
    return game_->WindowSize(&w, &h) && w == width && h == height;
  }

  void EndWithEsc() {
    const std::optional<ExitStatus> status = QuitWithEsc();
    ASSERT_TRUE(status.has_value()) << "Esc did not end the game";
    ASSERT_TRUE(status->exited && status->code == 0) << Describe(*status);
  }

  std::filesystem::path SettingsFile() const { return folder() / "settings.ini"; }
};

// The share of the volume gauge that is filled, 0 to 1, in a full-size window's picture.
double GaugeFilled(const Screenshot& shot) {
  const int area =
      (kVolumeGaugeRight - kVolumeGaugeLeft) * (kVolumeGaugeBottom - kVolumeGaugeTop);
  return static_cast<double>(shot.CountNear(kVolumeGaugeLeft, kVolumeGaugeTop, kVolumeGaugeRight,
                                            kVolumeGaugeBottom, Rgb{0, 255, 192}, 12)) /
         area;
}

TEST_F(PlayerSettings, WindowSizeAndMusicVolumeSurviveARestart) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  EXPECT_FALSE(std::filesystem::exists(SettingsFile())) << "written with nothing changed";

  // The music all the way up (S held until the gauge is full), then the window at half size.
  game_->KeyDown(keys::kS);
  Screenshot shot;
  const bool full = WaitUntil(
      [&] {
        shot = game_->Capture();
        return GaugeFilled(shot) == 1.0;
      },
      kSceneTimeout, Milliseconds(100));
  game_->ReleaseAll();
  ASSERT_TRUE(full) << "the gauge never filled: " << KeepForReport(shot, "louder");
  game_->KeyDown(keys::kQ);
  const bool halved = WaitUntil([&] { return WindowIs(640, 360); }, kSceneTimeout);
  game_->ReleaseAll();
  ASSERT_TRUE(halved) << "Q did not halve the window";
  std::string text;
  const bool written = WaitUntil(
      [&] {
        text = ReadText(SettingsFile());
        return text.find("music = 255") != std::string::npos &&
               text.find("half_size = 1") != std::string::npos;
      },
      kSceneTimeout, Milliseconds(100));
  ASSERT_TRUE(written) << "settings.ini holds:\n" << text;
  ASSERT_NO_FATAL_FAILURE(EndWithEsc());

  // The next run starts at half size; Q brings the full size back, and the first picture of the
  // bar under A shows the level near the top (from 255 down, where 128 would show half of it).
  std::string error;
  ASSERT_TRUE(game_->Start(&error)) << error;
  ASSERT_TRUE(game_->WaitForWindow(kStartTimeout, &error)) << error;
  ASSERT_TRUE(WaitUntil([&] { return WindowIs(640, 360); }, kSceneTimeout))
      << "the half-size window was not restored";
  game_->KeyDown(keys::kQ);
  const bool restored = WaitUntil([&] { return WindowIs(1280, 720); }, kSceneTimeout);
  game_->ReleaseAll();
  ASSERT_TRUE(restored) << "Q did not bring the full size back";
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage()));
  game_->KeyDown(keys::kA);
  double filled = 0.0;
  const bool shown = WaitUntil(
      [&] {
        shot = game_->Capture();
        filled = GaugeFilled(shot);
        return filled > 0.0;
      },
      kSceneTimeout, Milliseconds(20));
  game_->ReleaseAll();
  ASSERT_TRUE(shown) << "no bar under A: " << KeepForReport(shot, "quieter");
  EXPECT_GT(filled, 0.6) << "the music did not start at the stored level: "
                         << KeepForReport(shot, "quieter");
  ASSERT_NO_FATAL_FAILURE(EndWithEsc());
  text = ReadText(SettingsFile());
  EXPECT_NE(text.find("half_size = 0"), std::string::npos) << text;
}

TEST_F(PlayerSettings, DamagedFileStartsWithTheDefaultsAndIsKept) {
  static const char kDamagedStart[] =
      "\xff\xfe[window]\nhalf_size = 7\nfull_screen\n\0\0\x01 bytes";
  const std::string damaged =
      std::string(kDamagedStart, sizeof kDamagedStart - 1) + std::string(3000, '\xc3');
  ASSERT_NO_FATAL_FAILURE(Launch([&](const std::filesystem::path& folder) {
    std::ofstream(folder / "settings.ini", std::ios::binary) << damaged;
  }));
  ASSERT_NO_FATAL_FAILURE(ExpectScene("title", TitlePage(), kStartTimeout));
  EXPECT_TRUE(WindowIs(1280, 720)) << "not the default window size";
  ASSERT_NO_FATAL_FAILURE(EndWithEsc());
  EXPECT_EQ(ReadText(SettingsFile()), damaged) << "the game rewrote a file it changed nothing of";
}

}  // namespace
}  // namespace kumipaz_e2e
