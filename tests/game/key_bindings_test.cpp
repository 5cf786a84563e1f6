// The player's key bindings at work and the key settings page, frame by frame on the game's
// records (no engine: the page's effects go to no sound): the snapshot each scene reads for a
// raw snapshot of keys and pad controls, pad controls carried over a change of scene, the page's
// wait for a new binding with its refusals, clearing, restoring the defaults and the way back,
// and the texts that name a key as bound.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "binding_labels.h"
#include "game_text.h"
#include "key_bindings.h"
#include "key_settings_page.h"
#include "keys.h"
#include "menus.h"
#include "platform/sdl_key_map.h"
#include "player_settings.h"
#include "scene_state.h"

namespace {

constexpr int kKeyJ = 36;
constexpr int kKeyK = 37;
constexpr int kKeySpace = 57;

int Pad(int control) { return PadControlKey(control); }

// The keys down in gKeyStates, in code order.
std::vector<int> DownKeys() {
  std::vector<int> down;
  for (int code = 0; code < kKeyCount; ++code) {
    if (gKeyStates[code] != 0) down.push_back(code);
  }
  return down;
}

class KeyBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    InitGameText();
    ClearKeyStates();
    ResetKeyBindings();
    gPlayerSettings = PlayerSettingsRecord{DefaultGameSettings(), DefaultGameSettings(), false, {}};
    gSceneState = {SceneMenus, PageTitle, 0, 0};
    gFade = FadeRecord{};
    OpenKeySettingsPage();
  }
  void TearDown() override {
    gPlayerSettings = PlayerSettingsRecord{DefaultGameSettings(), DefaultGameSettings(), false, {}};
    gSceneState = SceneStateRecord{};
    ClearKeyStates();
    ResetKeyBindings();
  }

  // The snapshot as the frame loop makes it from the raw inputs held.
  void Snapshot(const std::vector<int>& held) {
    std::memset(gKeyStates, 0, sizeof gKeyStates);
    for (int code : held) gKeyStates[code] = 1;
    ApplyKeyBindings(gPlayerSettings.current, gSceneState.scene, IsCapturingBinding());
  }
  // One frame of the menus with these raw inputs held.
  void MenuFrame(const std::vector<int>& held) {
    Snapshot(held);
    UpdateMenus();
    StorePrevKeyStates();
  }
  // Presses and lets go of one input on the page (two frames).
  void Press(int code) {
    MenuFrame({code});
    MenuFrame({});
  }
  void OpenPageAt(int row, int column) {
    gSceneState = {SceneMenus, PageKeySettings, row, 0};
    OpenKeySettingsPage();
    gKeySettingsPage.column = column;
  }
  ActionBindings& Bindings(int action) { return gPlayerSettings.current.bindings[action]; }
};

TEST_F(KeyBindings, EachSceneReadsItsActionsFromTheirBindings) {
  GameSettings rebound = DefaultGameSettings();
  rebound.bindings[kActionMoveLeft] = {InputBinding::Key(kKeyJ), {}};
  rebound.bindings[kActionRotateClockwise] = {InputBinding::Pad(kPadControlNorth),
                                              InputBinding::Key(kKeySpace)};
  const GameSettings defaults = DefaultGameSettings();
  const struct {
    const char* what;
    const GameSettings* settings;
    int scene;
    std::vector<int> held;
    std::vector<int> down;
  } cases[] = {
      {"default keys read as themselves", &defaults, ScenePlay,
       {kKeyLeft, kKeyX, kKeyTab, kKeyQ}, {kKeyTab, kKeyQ, kKeyX, kKeyLeft}},
      {"keys of no action pass", &defaults, ScenePlay, {kKeyJ, kKeyUp, kKeyLeftAlt},
       {kKeyJ, kKeyLeftAlt, kKeyUp}},
      {"pad south turns in play", &defaults, ScenePlay, {Pad(kPadControlSouth)}, {kKeyX}},
      {"pad Start pauses in play", &defaults, ScenePlay, {Pad(kPadControlStart)}, {kKeyTab}},
      {"the stick is the d-pad", &defaults, ScenePlay, {Pad(kPadControlStickLeft)}, {kKeyLeft}},
      {"pad south chooses in the menus", &defaults, SceneMenus, {Pad(kPadControlSouth)},
       {kKeyEnter}},
      {"pad Start chooses in the menus", &defaults, SceneMenus, {Pad(kPadControlStart)},
       {kKeyEnter}},
      {"pad Back goes back in the menus", &defaults, SceneMenus, {Pad(kPadControlBack)}, {kKeyX}},
      {"the d-pad moves the menu cursor", &defaults, SceneMenus, {Pad(kPadControlDpadDown)},
       {kKeyDown}},
      {"an unbound pad input does nothing", &defaults, ScenePlay, {Pad(kPadControlWest)}, {}},
      {"a rebound key acts (and, read by nothing, shows as itself too)", &rebound, ScenePlay,
       {kKeyJ}, {kKeyJ, kKeyLeft}},
      {"the old key no longer does", &rebound, ScenePlay, {kKeyLeft}, {}},
      {"a rebound pad input acts", &rebound, ScenePlay, {Pad(kPadControlNorth)}, {kKeyX}},
      {"the old pad input no longer does", &rebound, ScenePlay, {Pad(kPadControlSouth)}, {}},
      {"a second binding acts", &rebound, ScenePlay, {kKeySpace}, {kKeyX, kKeySpace}},
      {"X still goes back in the menus", &rebound, SceneMenus, {kKeyX}, {kKeyX}},
      {"the menus read the arrow keys as ever", &rebound, SceneMenus, {kKeyLeft}, {kKeyLeft}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetKeyBindings();
    gPlayerSettings.current = *c.settings;
    gSceneState.scene = c.scene;
    Snapshot({});  // the scene is settled: nothing is held over from before it
    Snapshot(c.held);
    std::vector<int> want = c.down;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(DownKeys(), want);
    // The raw snapshot is kept as it was read.
    for (int code : c.held) EXPECT_EQ(gRawKeyStates[code], 1) << code;
  }
}

TEST_F(KeyBindings, APadInputHeldAcrossASceneChangeActsOnlyWhenPressedAgain) {
  const int south = Pad(kPadControlSouth);
  gSceneState.scene = SceneMenus;
  Snapshot({});
  Snapshot({south});
  EXPECT_EQ(DownKeys(), std::vector<int>{kKeyEnter});
  gSceneState.scene = ScenePlay;
  Snapshot({south, kKeyZ});
  EXPECT_EQ(DownKeys(), std::vector<int>{kKeyZ}) << "south was held from the menus";
  Snapshot({south});
  EXPECT_EQ(DownKeys(), std::vector<int>{});
  Snapshot({});
  Snapshot({south});
  EXPECT_EQ(DownKeys(), std::vector<int>{kKeyX}) << "pressed again in play";
  // Keyboard keys are never held back: the game has always read them as they are.
  Snapshot({kKeyDown});
  gSceneState.scene = SceneMenus;
  Snapshot({kKeyDown});
  EXPECT_EQ(DownKeys(), std::vector<int>{kKeyDown});
}

TEST_F(KeyBindings, NoKeyOfTheKeyboardReadsAsAPadControl) {
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    int code = 0;
    int secondCode = 0;
    if (ViZav::SdlScancodeKeyCodes(scancode, &code, &secondCode) == 0) continue;
    EXPECT_LT(code, kPadControlKeyBase) << "scancode " << scancode;
    EXPECT_LT(secondCode, kPadControlKeyBase) << "scancode " << scancode;
  }
}

TEST_F(KeyBindings, ConflictsAreActionsThatCanBeAskedForTogether) {
  const GameSettings s = DefaultGameSettings();
  const struct {
    int action;
    InputBinding binding;
    int owner;
  } cases[] = {
      {kActionRotateClockwise, InputBinding::Key(kKeyZ), kActionRotateAnticlockwise},
      {kActionMoveLeft, InputBinding::Key(kKeyQ), kActionHalfSize},  // global in play
      {kActionHalfSize, InputBinding::Key(kKeyEnter), kActionMenuChoose},  // global in menus
      {kActionHalfSize, InputBinding::Key(kKeyLeft), kActionMoveLeft},
      {kActionPause, InputBinding::Pad(kPadControlSouth), kActionRotateClockwise},
      {kActionQuit, InputBinding::Pad(kPadControlStart), kActionPause},
      {kActionLouder, InputBinding::Pad(kPadControlBack), kActionGiveUp},
      {kActionFullScreen, InputBinding::Pad(kPadControlWest), -1},
      {kActionFullScreen, InputBinding::Pad(kPadControlStart), kActionPause},
      {kActionMoveLeft, InputBinding::Key(kKeyUp), -1},     // Up only moves menu cursors
      {kActionRotateClockwise, InputBinding::Key(kKeyEnter), -1},
      {kActionMoveLeft, InputBinding::Key(kKeyLeft), -1},   // its own binding
      {kActionMoveLeft, InputBinding{}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << GameActionId(c.action) << " " << c.binding.code);
    EXPECT_EQ(ConflictingAction(s, c.action, c.binding), c.owner);
  }
  // The menus' own Start and Back are kept from global actions even with no binding on them.
  GameSettings bare = s;
  bare.bindings[kActionPause] = {};
  EXPECT_EQ(ConflictingAction(bare, kActionQuit, InputBinding::Pad(kPadControlStart)),
            kActionMenuChoose);
  EXPECT_EQ(ConflictingAction(bare, kActionMoveLeft, InputBinding::Pad(kPadControlStart)), -1);
}

TEST_F(KeyBindings, ThePageTakesTheNextInputAsTheBinding) {
  OpenPageAt(kActionMoveLeft, 0);
  Press(kKeyEnter);
  ASSERT_TRUE(IsCapturingBinding());
  // While it waits, nothing acts: not even Esc, which would end the game.
  MenuFrame({kKeyEsc, kKeyJ});
  EXPECT_FALSE(IsCapturingBinding()) << "Esc gives up waiting";
  EXPECT_EQ(gKeyStates[kKeyEsc], 0);
  EXPECT_EQ(Bindings(kActionMoveLeft), DefaultGameSettings().bindings[kActionMoveLeft]);
  MenuFrame({});

  Press(kKeyEnter);
  ASSERT_TRUE(IsCapturingBinding());
  MenuFrame({kKeyJ});
  EXPECT_EQ(gKeyStates[kKeyJ], 0);
  EXPECT_FALSE(IsCapturingBinding());
  MenuFrame({});
  EXPECT_EQ(Bindings(kActionMoveLeft),
            (ActionBindings{InputBinding::Key(kKeyJ), InputBinding::Pad(kPadControlDpadLeft)}));
  EXPECT_EQ(gSceneState.page, PageKeySettings);

  // The second binding, by a pad: the stick counts as the d-pad.
  gKeySettingsPage.column = 1;
  Press(kKeyEnter);
  MenuFrame({Pad(kPadControlStickUp)});
  MenuFrame({});
  EXPECT_EQ(Bindings(kActionMoveLeft),
            (ActionBindings{InputBinding::Key(kKeyJ), InputBinding::Pad(kPadControlDpadUp)}));
}

TEST_F(KeyBindings, ThePageRefusesAnInputOfAnotherActionOfTheSameScenes) {
  OpenPageAt(kActionRotateClockwise, 0);
  Press(kKeyEnter);
  MenuFrame({kKeyZ});
  MenuFrame({});
  EXPECT_EQ(Bindings(kActionRotateClockwise),
            DefaultGameSettings().bindings[kActionRotateClockwise]);
  EXPECT_GT(gKeySettingsPage.noticeFrames, 0);
  EXPECT_EQ(gKeySettingsPage.noticeAction, kActionRotateAnticlockwise);
  EXPECT_EQ(gKeySettingsPage.noticeBinding, InputBinding::Key(kKeyZ));
  // A key of the menus only is free for play.
  Press(kKeyEnter);
  MenuFrame({kKeyUp});
  MenuFrame({});
  EXPECT_EQ(Bindings(kActionRotateClockwise)[0], InputBinding::Key(kKeyUp));
  EXPECT_EQ(gKeySettingsPage.noticeFrames, 0);
}

TEST_F(KeyBindings, ThePageClearsRestoresAndGoesBack) {
  // The same input on the other place moves there.
  OpenPageAt(kActionPause, 1);
  Press(kKeyEnter);
  MenuFrame({kKeyTab});
  MenuFrame({});
  EXPECT_EQ(Bindings(kActionPause), (ActionBindings{InputBinding::Key(kKeyTab), {}}));
  // Delete clears; a cleared first place takes the second's binding.
  gKeySettingsPage.column = 1;
  Press(kKeyEnter);
  MenuFrame({kKeyK});
  MenuFrame({});
  gKeySettingsPage.column = 0;
  Press(kKeyDelete);
  EXPECT_EQ(Bindings(kActionPause), (ActionBindings{InputBinding::Key(kKeyK), {}}));
  // Left and Right choose the place.
  Press(kKeyRight);
  EXPECT_EQ(gKeySettingsPage.column, 1);
  Press(kKeyLeft);
  EXPECT_EQ(gKeySettingsPage.column, 0);

  gSceneState.cursor = kKeySettingsRestoreRow;
  Press(kKeyEnter);
  EXPECT_EQ(gPlayerSettings.current.bindings, DefaultGameSettings().bindings);
  Press(kKeyDown);
  EXPECT_EQ(gSceneState.cursor, kKeySettingsBackRow);
  Press(kKeyDown);
  EXPECT_EQ(gSceneState.cursor, kKeySettingsBackRow);
  Press(kKeyEnter);
  EXPECT_EQ(gSceneState.page, PageMainMenu);
  EXPECT_EQ(gSceneState.cursor, 2);

  // The back key leaves from any row.
  OpenPageAt(kActionQuit, 0);
  Press(kKeyX);
  EXPECT_EQ(gSceneState.page, PageMainMenu);
}

TEST_F(KeyBindings, TextsNameTheKeysAsBound) {
  EXPECT_EQ(TextWithBoundKey(TextXToGoBack, kActionMenuBack, u"X"), u"Xキーで戻る");
  EXPECT_EQ(TextWithBoundKey(TextTabToResume, kActionPause, u"Tab"), u"Tabキーで一時停止解除");
  Bindings(kActionMenuBack) = {InputBinding::Key(kKeyBackspace), {}};
  Bindings(kActionPause) = {InputBinding::Pad(kPadControlStart), {}};
  Bindings(kActionGiveUp) = {};
  EXPECT_EQ(TextWithBoundKey(TextXToGoBack, kActionMenuBack, u"X"), u"Backspaceキーで戻る");
  EXPECT_EQ(TextWithBoundKey(TextTabToResume, kActionPause, u"Tab"), u"Pad Startで一時停止解除");
  EXPECT_EQ(TextWithBoundKey(TextPToTitle, kActionGiveUp, u"P"), u"---キーでタイトル画面へ戻る");
  EXPECT_EQ(ActionLabels(kActionMoveLeft, true), u"Left/Pad Left");
  EXPECT_EQ(ActionLabels(kActionMoveLeft, false), u"Left");
  EXPECT_EQ(ActionLabels(kActionGiveUp, true), u"---");
}

}  // namespace
