// Kumipaz with a game controller, through the real engine and one of SDL's virtual joysticks:
// each pad input reaches the key snapshot as its own pad control and nothing else, and with the
// default bindings the game reads in play and in the menus the key it has always read for it
// (the d-pad and the left stick the arrows; in play the face buttons turn the pair, Start pauses,
// Back gives up; in the menus south and Start choose, east and Back go back). Every wait pumps
// the engine until the key state shows, with a cap that only fails the test.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ViZav/Engine.h"
#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Input.h"
#include "key_bindings.h"
#include "keys.h"
#include "game_assets.h"
#include "game_text.h"
#include "graphics/graphics_internal.h"
#include "pad_controls.h"
#include "pad_notice.h"
#include "save_notice.h"
#include "scene_state.h"
#include "settings_file.h"
#include "virtual_pad.h"

namespace {

using kumipaz_test::DownKeyCodes;
using kumipaz_test::PumpUntil;
using kumipaz_test::VirtualPad;

class PadControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    kumipaz_test::StartEngineForPads("KumipazPadControls");
    if (HasFatalFailure()) return;
    started_ = true;
    ResetPadControls();
  }
  void TearDown() override {
    ResetPadControls();
    gSceneState = SceneStateRecord{};
    if (started_) ViZav::EngineEnd();
  }

  bool started_ = false;
};

TEST_F(PadControlsTest, EachInputReachesTheGameAsItsControlAndActsAsBound) {
  VirtualPad pad("Kumipaz Pad Controls", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  ASSERT_TRUE(PumpUntil([] { return ViZav::GetPadCount() == 1; }));
  UpdatePadControls();
  const GameSettings defaults = DefaultGameSettings();

  struct Case {
    int scene;
    int button;  // an SDL controller button, or -1 for the stick below
    int axis;
    int value;
    int control;  // the pad control the engine reports
    int key;      // the key the game then reads
    const char* what;
  };
  constexpr int kFar = 32000;
  const Case cases[] = {
      {ScenePlay, SDL_CONTROLLER_BUTTON_A, -1, 0, kPadControlSouth, kKeyX, "south turns clockwise"},
      {ScenePlay, SDL_CONTROLLER_BUTTON_B, -1, 0, kPadControlEast, kKeyZ,
       "east turns anticlockwise"},
      {ScenePlay, SDL_CONTROLLER_BUTTON_START, -1, 0, kPadControlStart, kKeyTab, "Start pauses"},
      {ScenePlay, SDL_CONTROLLER_BUTTON_BACK, -1, 0, kPadControlBack, kKeyP, "Back gives up"},
      {ScenePlay, SDL_CONTROLLER_BUTTON_DPAD_LEFT, -1, 0, kPadControlDpadLeft, kKeyLeft,
       "d-pad left"},
      {ScenePlay, SDL_CONTROLLER_BUTTON_DPAD_DOWN, -1, 0, kPadControlDpadDown, kKeyDown,
       "d-pad down drops"},
      {ScenePlay, -1, SDL_CONTROLLER_AXIS_LEFTX, kFar, kPadControlStickRight, kKeyRight,
       "stick right"},
      {ScenePlay, -1, SDL_CONTROLLER_AXIS_LEFTY, kFar, kPadControlStickDown, kKeyDown,
       "stick down"},
      {SceneMenus, SDL_CONTROLLER_BUTTON_A, -1, 0, kPadControlSouth, kKeyEnter, "south chooses"},
      {SceneMenus, SDL_CONTROLLER_BUTTON_START, -1, 0, kPadControlStart, kKeyEnter,
       "Start chooses"},
      {SceneMenus, SDL_CONTROLLER_BUTTON_B, -1, 0, kPadControlEast, kKeyX, "east goes back"},
      {SceneMenus, SDL_CONTROLLER_BUTTON_BACK, -1, 0, kPadControlBack, kKeyX, "Back goes back"},
      {SceneMenus, SDL_CONTROLLER_BUTTON_DPAD_UP, -1, 0, kPadControlDpadUp, kKeyUp, "d-pad up"},
      {SceneMenus, -1, SDL_CONTROLLER_AXIS_LEFTY, -kFar, kPadControlStickUp, kKeyUp, "stick up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The scene is settled before the press, so the press is not one held over from another.
    ASSERT_TRUE(PumpUntil([] { return DownKeyCodes().empty(); }));
    ViZav::GetKeyStateAll(gKeyStates);
    ApplyKeyBindings(defaults, c.scene, false);
    if (c.button >= 0) {
      pad.Button(c.button, true);
    } else {
      pad.Axis(c.axis, c.value);
    }
    EXPECT_TRUE(
        PumpUntil([&] { return DownKeyCodes() == std::vector<int>{PadControlKey(c.control)}; }))
        << "held: " << ::testing::PrintToString(DownKeyCodes());
    ViZav::GetKeyStateAll(gKeyStates);
    ApplyKeyBindings(defaults, c.scene, false);
    std::vector<int> game;
    for (int code = 0; code < kKeyCount; ++code) {
      if (gKeyStates[code] != 0) game.push_back(code);
    }
    EXPECT_EQ(game, std::vector<int>{c.key});
    if (c.button >= 0) {
      pad.Button(c.button, false);
    } else {
      pad.Axis(c.axis, 0);
    }
    EXPECT_TRUE(PumpUntil([] { return DownKeyCodes().empty(); }))
        << "still held: " << ::testing::PrintToString(DownKeyCodes());
  }
}

// A pad plugged in is named in a notice across the bottom of the screen, and one pulled out is
// told of; with no change there is nothing new to tell.
TEST_F(PadControlsTest, APadComingAndGoingIsToldInANotice) {
  InitGameText();
  ResetPadNotice();
  gGameAssets.smallFont = ViZav::CreateFontToHandle(u"Meiryo", 24, 9, 19, -1, 2, 0, -1);
  ASSERT_GE(gGameAssets.smallFont, 0);
  UpdatePadNotice();
  EXPECT_EQ(gPadNotice.shownFrames, kNoticeFrames) << "no pad at start: nothing to tell";
  {
    VirtualPad pad("Kumipaz Notice Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    ASSERT_TRUE(PumpUntil([] { return ViZav::GetPadCount() == 1; }));
    UpdatePadNotice();
    EXPECT_EQ(gPadNotice.shownFrames, 0);
    EXPECT_EQ(gPadNotice.text, u"ゲームパッドを接続しました: Kumipaz Notice Pad");
    ViZav::ClearDrawTarget(nullptr);
    DrawPadNotice();
    ViZav::FlushBatch();
    std::vector<std::uint32_t> band(1280 * kNoticeBandHeight);
    ASSERT_EQ(0, ViZav::Gfx().backend->readScreen(0, 720 - kNoticeBandHeight, 1280,
                                                   kNoticeBandHeight, band.data()));
    int lit = 0;
    for (std::uint32_t p : band) lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 1280 * kNoticeBandHeight / 2) << "no band at the bottom";
    UpdatePadNotice();
    EXPECT_EQ(gPadNotice.shownFrames, 1) << "the same pads again start nothing";
  }
  ASSERT_TRUE(PumpUntil([] { return ViZav::GetPadCount() == 0; }));
  UpdatePadNotice();
  EXPECT_EQ(gPadNotice.shownFrames, 0);
  EXPECT_EQ(gPadNotice.text, u"ゲームパッドが外れました");
  ViZav::ReleaseFontHandle(gGameAssets.smallFont);
  gGameAssets.smallFont = -1;
  ResetPadNotice();
}

}  // namespace
