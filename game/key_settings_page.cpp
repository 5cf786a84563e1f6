// Kumipaz's key settings page: its rows, the wait for a new binding, refusals, and its drawing.
// Depends on key_settings_page.h, key_bindings.h, binding_labels.h, menu_parts.h,
// player_settings.h, scene_state.h, keys.h, game_text.h, game_assets.h, screen_size.h and the
// engine's graphics and text.
#include "key_settings_page.h"

#include <string>

#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "binding_labels.h"
#include "game_assets.h"
#include "game_text.h"
#include "key_bindings.h"
#include "keys.h"
#include "menu_parts.h"
#include "player_settings.h"
#include "scene_state.h"
#include "screen_size.h"

KeySettingsPageRecord gKeySettingsPage;

namespace {

// The refusal notice shows for two seconds.
constexpr int kNoticeFrames = 120;
// The main menu's cursor on return: its key settings item.
constexpr int kMainMenuKeySettingsItem = 2;

// Layout: rows from y 150, 34 pixels apart; the action's name right-aligned before x 560, the
// two bindings centred on x 720 and x 980.
constexpr int kRowTop = 150;
constexpr int kRowStep = 34;
constexpr int kNameRight = 560;
constexpr int kColumnCentre[kBindingsPerAction] = {720, 980};
constexpr int kMarkerX = 236;

GameSettings& Settings() { return gPlayerSettings.current; }

// A raw press edge of `code` this frame.
bool RawPressEdge(int code) { return gRawKeyStates[code] != 0 && gPrevRawKeyStates[code] == 0; }

// A press edge of a pad control, the left stick counting as the d-pad.
bool PadPressEdge(int dpadControl) {
  const int stick = dpadControl - kPadControlDpadUp + kPadControlStickUp;
  return RawPressEdge(PadControlKey(dpadControl)) || RawPressEdge(PadControlKey(stick));
}

// The first input pressed this frame, keys before pad controls; kNone when there is none. A
// stick direction is taken as the d-pad's, which it always drives too.
InputBinding FirstPressedInput() {
  for (int code = 1; code < kPadControlKeyBase; ++code) {
    if (RawPressEdge(code)) return InputBinding::Key(code);
  }
  for (int control = 0; control < kPadControlCount; ++control) {
    if (!RawPressEdge(PadControlKey(control))) continue;
    if (control >= kPadControlStickUp && control <= kPadControlStickRight) {
      return InputBinding::Pad(control - kPadControlStickUp + kPadControlDpadUp);
    }
    return InputBinding::Pad(control);
  }
  return {};
}

// Keeps an action's used bindings first.
void Compact(ActionBindings& bindings) {
  if (bindings[0].kind == InputBinding::kNone) {
    bindings[0] = bindings[1];
    bindings[1] = {};
  }
}

void SetBinding(int action, int column, const InputBinding& binding) {
  ActionBindings& bindings = Settings().bindings[action];
  // The same input twice is once.
  if (bindings[1 - column] == binding) bindings[1 - column] = {};
  bindings[column] = binding;
  Compact(bindings);
}

void Refuse(int owner, const InputBinding& binding) {
  gKeySettingsPage.noticeFrames = kNoticeFrames;
  gKeySettingsPage.noticeAction = owner;
  gKeySettingsPage.noticeBinding = binding;
  PlayMenuEffect(gGameAssets.select1Effect);
}

// The wait for a new binding: Esc gives up, any other input is taken or refused.
void UpdateCapture() {
  if (RawPressEdge(kKeyEsc)) {
    gKeySettingsPage.capturing = 0;
    return;
  }
  const InputBinding pressed = FirstPressedInput();
  if (pressed.kind == InputBinding::kNone) return;
  gKeySettingsPage.capturing = 0;
  const int action = gSceneState.cursor;
  const int owner = ConflictingAction(Settings(), action, pressed);
  if (owner >= 0) {
    Refuse(owner, pressed);
    return;
  }
  SetBinding(action, gKeySettingsPage.column, pressed);
  gKeySettingsPage.noticeFrames = 0;
  PlayMenuEffect(gGameAssets.select2Effect);
}

void MoveColumn() {
  if (TakeKeyPress(kKeyLeft) || PadPressEdge(kPadControlDpadLeft)) gKeySettingsPage.column = 0;
  if (TakeKeyPress(kKeyRight) || PadPressEdge(kPadControlDpadRight)) gKeySettingsPage.column = 1;
}

void RestoreDefaults() {
  Settings().bindings = DefaultGameSettings().bindings;
  gKeySettingsPage.noticeFrames = 0;
}

void Leave() {
  gKeySettingsPage = KeySettingsPageRecord{};
  GoToPage(PageMainMenu, kMainMenuKeySettingsItem);
}

void DrawRight(const std::u16string& text, int right, int y, std::uint32_t color) {
  const int width = ViZav::GetTextWidthToHandle(text.c_str(), static_cast<int>(text.size()),
                                                gGameAssets.smallFont, 0);
  ViZav::DrawTextToHandle(right - width, y, text.c_str(), color, gGameAssets.smallFont, 0, 0);
}

void DrawCentredAt(const std::u16string& text, int centre, int y, std::uint32_t color) {
  const int width = ViZav::GetTextWidthToHandle(text.c_str(), static_cast<int>(text.size()),
                                                gGameAssets.smallFont, 0);
  ViZav::DrawTextToHandle(centre - width / 2, y, text.c_str(), color, gGameAssets.smallFont, 0,
                          0);
}

std::uint32_t WaitingColour() { return ViZav::MakeColor(255, 220, 64); }

void DrawActionRow(int action, int y) {
  const bool onRow = gSceneState.cursor == action;
  DrawRight(gGameText[TextActionMoveLeft + action], kNameRight, y,
            onRow ? MenuHighlight() : MenuWhite());
  const ActionBindings& bindings = Settings().bindings[action];
  for (int column = 0; column < kBindingsPerAction; ++column) {
    const bool chosen = onRow && gKeySettingsPage.column == column;
    if (chosen && gKeySettingsPage.capturing != 0) {
      DrawCentredAt(gGameText[TextWaitingForKey], kColumnCentre[column], y, WaitingColour());
      continue;
    }
    DrawCentredAt(BindingLabel(bindings[column]), kColumnCentre[column], y,
                  chosen ? MenuHighlight() : MenuWhite());
  }
}

}  // namespace

void OpenKeySettingsPage() { gKeySettingsPage = KeySettingsPageRecord{}; }

bool IsCapturingBinding() {
  return gSceneState.scene == SceneMenus && gSceneState.page == PageKeySettings &&
         gKeySettingsPage.capturing != 0;
}

int ConflictingAction(const GameSettings& settings, int action, const InputBinding& binding) {
  if (binding.kind == InputBinding::kNone) return -1;
  for (int other = 0; other < kActionCount; ++other) {
    if (other == action || !ActionsShareAScene(action, other)) continue;
    for (const InputBinding& held : settings.bindings[other]) {
      if (held == binding) return other;
    }
  }
  // In the menus a pad's Start always chooses and its Back always goes back.
  if (binding.kind == InputBinding::kPad && ActionScopeOf(action) != kScopePlay) {
    if (binding.code == kPadControlStart) return kActionMenuChoose;
    if (binding.code == kPadControlBack) return kActionMenuBack;
  }
  return -1;
}

void UpdateKeySettingsPage() {
  if (gKeySettingsPage.noticeFrames > 0) --gKeySettingsPage.noticeFrames;
  if (gKeySettingsPage.capturing != 0) {
    UpdateCapture();
    return;
  }
  MoveMenuCursor();
  ClampMenuCursor(kKeySettingsRows - 1);
  MoveColumn();
  if (TakeKeyPress(kKeyX)) {
    PlayMenuEffect(gGameAssets.select2Effect);
    Leave();
    return;
  }
  const int row = gSceneState.cursor;
  if (row < kKeySettingsActions &&
      (RawPressEdge(kKeyDelete) || RawPressEdge(kKeyBackspace))) {
    ActionBindings& bindings = Settings().bindings[row];
    bindings[gKeySettingsPage.column] = {};
    Compact(bindings);
    PlayMenuEffect(gGameAssets.select1Effect);
  }
  if (!TakeMenuConfirm()) return;
  if (row < kKeySettingsActions) {
    gKeySettingsPage.capturing = 1;
    gKeySettingsPage.noticeFrames = 0;
  } else if (row == kKeySettingsRestoreRow) {
    RestoreDefaults();
  } else {
    Leave();
  }
}

void DrawKeySettingsPage() {
  DrawMenuPanel(170, 140, 1110, 650);
  DrawCentred(gGameText[TextKeySettingsTitle], 40, MenuWhite(), gGameAssets.mediumFont);
  const std::u16string help[] = {ActionLabel(kActionMenuChoose), ActionLabel(kActionMenuBack)};
  DrawCentred(FormatText(gGameText[TextKeySettingsHelp], help).c_str(), 96, MenuWhite(),
              gGameAssets.smallFont);
  for (int action = 0; action < kKeySettingsActions; ++action) {
    DrawActionRow(action, kRowTop + kRowStep * action);
  }
  for (int row = kKeySettingsRestoreRow; row < kKeySettingsRows; ++row) {
    const int text = row == kKeySettingsRestoreRow ? TextRestoreDefaults : TextBack;
    DrawCentred(gGameText[text], kRowTop + kRowStep * row + 8,
                gSceneState.cursor == row ? MenuHighlight() : MenuWhite(), gGameAssets.smallFont);
  }
  // A marker beside the chosen row, so the cursor reads without its colour.
  const int markerY = kRowTop + kRowStep * gSceneState.cursor +
                      (gSceneState.cursor >= kKeySettingsActions ? 8 : 0);
  if (gSceneState.cursor >= 0 && gSceneState.cursor < kKeySettingsRows) {
    DrawCentredAt(u"▶", kMarkerX, markerY, MenuHighlight());
  }
  if (gKeySettingsPage.capturing != 0) {
    DrawCentred(gGameText[TextPressNewKey], 670, WaitingColour(), gGameAssets.smallFont);
  } else if (gKeySettingsPage.noticeFrames > 0) {
    const std::u16string what = gGameText[TextActionMoveLeft + gKeySettingsPage.noticeAction];
    const std::u16string parts[] = {BindingLabel(gKeySettingsPage.noticeBinding), what};
    DrawCentred(FormatText(gGameText[TextKeyInUse], parts).c_str(), 670,
                ViZav::MakeColor(255, 120, 96), gGameAssets.smallFont);
  }
}
