// Kumipaz's key settings page, reached from the main menu: the bindable actions with their two
// bindings each, "restore defaults" and "back". Up and Down choose a row, Left and Right the
// first or second binding, the choose key waits for a new binding (the next key or pad input
// pressed; Esc gives up waiting), Delete or Backspace clears one, and the back key returns to the
// main menu. A new binding that another action of the same scenes already has is refused with a
// notice. Changes go into the player's settings at once and are written by the settings keeper.
// Depends on scene_state.h, keys.h, key_bindings.h, binding_labels.h, player_settings.h,
// game_text.h, game_assets.h, screen_size.h and the engine's graphics, text and sound.
#pragma once

#include "settings_file.h"

// The actions the page offers, in its order: GameAction 0 up to full screen.
inline constexpr int kKeySettingsActions = kActionFullScreen + 1;
// Rows after the actions.
inline constexpr int kKeySettingsRestoreRow = kKeySettingsActions;
inline constexpr int kKeySettingsBackRow = kKeySettingsActions + 1;
inline constexpr int kKeySettingsRows = kKeySettingsActions + 2;

struct KeySettingsPageRecord {
  int column;        // 0 or 1: the binding the cursor is on
  int capturing;     // 1 while the page waits for a new binding of the cursor's row and column
  int noticeFrames;  // frames left of the refusal notice
  int noticeAction;  // the action that has the refused input
  InputBinding noticeBinding;
};
extern KeySettingsPageRecord gKeySettingsPage;

// The page as it opens: first row, first binding, nothing waiting.
void OpenKeySettingsPage();
// Whether the page waits for a new binding: while it does, no key acts as any action.
bool IsCapturingBinding();
// One frame of the page (gSceneState.page == PageKeySettings); the cursor is gSceneState.cursor.
void UpdateKeySettingsPage();
void DrawKeySettingsPage();

// The action other than `action` that already has `binding` and can be asked for in a scene
// where `action` can (so one input would drive both), or -1 when there is none. The menus' own
// pad Start and Back count as taken by choosing and going back.
int ConflictingAction(const GameSettings& settings, int action, const InputBinding& binding);
