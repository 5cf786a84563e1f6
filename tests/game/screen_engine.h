// For the tests that draw the game's screens: starts the engine as the game runs it (a real
// window with the OpenGL device, sound to the capture output that nobody drains), links the
// built Data.bin and Animal folder into the test's temporary folder, and sets the game's archive
// settings, texts and three fonts. Header-only; used by the menu and play-screen tests.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ViZav/Engine.h"
#include "ViZav/File.h"
#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Sound.h"
#include "ViZav/Window.h"
#include "build_archive_key.h"
#include "game_assets.h"
#include "game_text.h"
#include "graphics/graphics_internal.h"
#include "play_drawing.h"
#include "screen_size.h"
#include "sound/sound_output.h"
#include "window_events.h"

namespace screen_test {

// Call from SetUp, then return at once when the test has a fatal failure or was skipped.
// `*started` is set once EngineInit succeeded (EndScreenEngine then ends it).
inline void StartScreenEngine(const std::filesystem::path& dir, const char* titlePrefix,
                              bool* started) {
  namespace fs = std::filesystem;
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  const fs::path game = KUMIPAZ_SCREENS_GAME_DIR;
  ASSERT_TRUE(fs::exists(game / "Data.bin")) << "content not built in " << game;
  fs::create_symlink(game / "Data.bin", dir / "Data.bin");
  fs::create_directory_symlink(game / "Animal", dir / "Animal");

  // A title of its own, so that the window events of one test program never reach another.
  const std::string title = std::string(titlePrefix) + "-" +
                            testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                            std::to_string(getpid());
  const std::u16string wide(title.begin(), title.end());
  ViZav::SetWindowTitle(wide.c_str());
  ViZav::ChangeWindowMode(1);
  ViZav::SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);
  ViZav::SetWindowSizeScale(1.0, -1.0);
  ViZav::SetGraphicsBackend(2);
  ViZav::SetWaitVSync(0);
  ViZav::SetSoundOutputKind(ViZav::kSoundOutputCapture);
  SDL_SetEventFilter(&kumipaz_test::KeepOutForeignActivation, nullptr);
  ASSERT_EQ(0, ViZav::EngineInit());
  *started = true;
  if (!ViZav::IsHardwareActive()) GTEST_SKIP() << "no OpenGL device";
  ViZav::SetArchiveExtension(u"bin");
  ViZav::SetArchiveKeyString(kumipaz_test::BuildArchiveKey());
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  ViZav::SetDrawClipRect(0, 0, kScreenWidth, kScreenHeight);

  InitGameText();
  gGameAssets.largeFont = ViZav::CreateFontToHandle(u"Meiryo", 96, 9, 19, -1, 3, 0, -1);
  gGameAssets.mediumFont = ViZav::CreateFontToHandle(u"Meiryo", 36, 9, 19, -1, 3, 0, -1);
  gGameAssets.smallFont = ViZav::CreateFontToHandle(u"Meiryo", 24, 9, 19, -1, 2, 0, -1);
  gGameAssets.wellFont =
      ViZav::CreateFontToHandle(u"Meiryo", kWellFontSize, 9, 19, -1, 3, 0, -1);
  for (ViZav::Handle h : {gGameAssets.largeFont, gGameAssets.mediumFont, gGameAssets.smallFont,
                          gGameAssets.wellFont}) {
    ASSERT_GE(h, 0);
  }
}

}  // namespace screen_test
