// Kumipaz with a game controller, through the real engine and one of SDL's virtual joysticks:
// in play and in the menus, each pad input presses the key the game reads for it (the d-pad and
// the left stick the arrows; in play the face buttons turn the pair, Start pauses, Back gives up;
// in the menus south and Start choose, east and Back go back), and nothing else. Every wait pumps
// the engine until the key state shows, with a cap that only fails the test.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "ViZav/Engine.h"
#include "ViZav/Input.h"
#include "keys.h"
#include "pad_controls.h"
#include "scene_state.h"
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

TEST_F(PadControlsTest, EachInputPressesTheKeyOfItsSceneAndNothingElse) {
  VirtualPad pad("Kumipaz Pad Controls", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  ASSERT_TRUE(PumpUntil([] { return ViZav::GetPadCount() == 1; }));

  struct Case {
    int scene;
    int button;  // an SDL controller button, or -1 for the stick below
    int axis;
    int value;
    int key;
    const char* what;
  };
  constexpr int kFar = 32000;
  const Case cases[] = {
      {ScenePlay, SDL_CONTROLLER_BUTTON_A, -1, 0, kKeyX, "south turns clockwise"},
      {ScenePlay, SDL_CONTROLLER_BUTTON_B, -1, 0, kKeyZ, "east turns anticlockwise"},
      {ScenePlay, SDL_CONTROLLER_BUTTON_START, -1, 0, kKeyTab, "Start pauses"},
      {ScenePlay, SDL_CONTROLLER_BUTTON_BACK, -1, 0, kKeyP, "Back gives up"},
      {ScenePlay, SDL_CONTROLLER_BUTTON_DPAD_LEFT, -1, 0, kKeyLeft, "d-pad left"},
      {ScenePlay, SDL_CONTROLLER_BUTTON_DPAD_DOWN, -1, 0, kKeyDown, "d-pad down drops"},
      {ScenePlay, -1, SDL_CONTROLLER_AXIS_LEFTX, kFar, kKeyRight, "stick right"},
      {ScenePlay, -1, SDL_CONTROLLER_AXIS_LEFTY, kFar, kKeyDown, "stick down"},
      {SceneMenus, SDL_CONTROLLER_BUTTON_A, -1, 0, kKeyEnter, "south chooses"},
      {SceneMenus, SDL_CONTROLLER_BUTTON_START, -1, 0, kKeyEnter, "Start chooses"},
      {SceneMenus, SDL_CONTROLLER_BUTTON_B, -1, 0, kKeyX, "east goes back"},
      {SceneMenus, SDL_CONTROLLER_BUTTON_BACK, -1, 0, kKeyX, "Back goes back"},
      {SceneMenus, SDL_CONTROLLER_BUTTON_DPAD_UP, -1, 0, kKeyUp, "d-pad up"},
      {SceneMenus, -1, SDL_CONTROLLER_AXIS_LEFTY, -kFar, kKeyUp, "stick up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gSceneState.scene = c.scene;
    UpdatePadControls();
    if (c.button >= 0) {
      pad.Button(c.button, true);
    } else {
      pad.Axis(c.axis, c.value);
    }
    EXPECT_TRUE(PumpUntil([&] { return DownKeyCodes() == std::vector<int>{c.key}; }))
        << "held: " << ::testing::PrintToString(DownKeyCodes());
    if (c.button >= 0) {
      pad.Button(c.button, false);
    } else {
      pad.Axis(c.axis, 0);
    }
    EXPECT_TRUE(PumpUntil([] { return DownKeyCodes().empty(); }))
        << "still held: " << ::testing::PrintToString(DownKeyCodes());
  }
}

}  // namespace
