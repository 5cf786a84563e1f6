// Kumipaz menus: the menu pages' key handling and drawing (the key settings page has its own
// unit), the quit scene's way out, the start of a game when the fade to play is nearly white, and
// the white fade itself. Texts that name a key name it as bound, and the rules page lists the
// controls of play. Depends on scene_state.h, game_state.h (StartGame, the mode), save_data.h
// (the ranking), animal_catalogue.h (LoadAnimalList, the set names), keys.h, menu_parts.h,
// key_settings_page.h, binding_labels.h, game_assets.h, game_text.h, program_exit.h,
// screen_size.h and the engine's graphics, text, sound and input (the pad count).
#include "menus.h"

#include <cstdint>

#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Input.h"
#include "ViZav/Sound.h"
#include "animal_catalogue.h"
#include "binding_labels.h"
#include "game_assets.h"
#include "game_state.h"
#include "game_text.h"
#include "key_settings_page.h"
#include "keys.h"
#include "menu_parts.h"
#include "program_exit.h"
#include "save_data.h"
#include "scene_state.h"
#include "screen_size.h"

namespace {

using ViZav::Handle;

constexpr int kScreenCentreX = kScreenWidth / 2;

// The fade moves by this much per frame; the scene changes once it has reached this alpha.
constexpr int kFadeStep = 10;
constexpr int kFadeChangeAlpha = 245;

// The main menu's items: start, rankings, key settings, quit.
constexpr int kMainMenuItems = 4;
constexpr int kMainMenuKeySettings = 2;
constexpr int kModeItems = 3;
constexpr int kRankingMenuItems = 4;  // the three modes and "戻る"
constexpr int kRankingMenuBack = 3;

// Where the title logo (960 x 360) sits on the title page: centred, above the prompt.
constexpr int kTitleLogoX = (kScreenWidth - 960) / 2;
constexpr int kTitleLogoY = 90;

void StartTitleMusicIfSilent() {
  if (ViZav::IsSoundPlaying(gGameAssets.titleMusic) == 0) {
    ViZav::PlaySoundHandle(gGameAssets.titleMusic, ViZav::kPlayLoop, 1);
  }
}

bool FadeRunning() { return gFade.state != FadeIdle; }

// The animal sets the catalogue really holds (a count past its room is read as full).
int AnimalSetCount() {
  const int count = gAnimalCatalogue.count;
  if (count < 0) return 0;
  return count > kAnimalSetCapacity ? kAnimalSetCapacity : count;
}

// The title and the main menu ignore keys while a fade runs; false then, and the remaining
// pages are skipped for this frame.
bool UpdateTitle() {
  if (FadeRunning()) return false;
  StartTitleMusicIfSilent();
  if (TakeMenuConfirm()) GoToPage(PageMainMenu, 0);
  return true;
}

bool UpdateMainMenu() {
  if (FadeRunning()) return false;
  MoveMenuCursor();
  ClampMenuCursor(kMainMenuItems - 1);
  if (!TakeMenuConfirm()) return true;
  switch (gSceneState.cursor) {
    case 0:
      LoadAnimalList();
      GoToPage(PageAnimalSelect, 0);
      break;
    case 1:
      GoToPage(PageRankingMenu, 0);
      break;
    case kMainMenuKeySettings:
      OpenKeySettingsPage();
      GoToPage(PageKeySettings, 0);
      break;
    default:
      gSceneState.scene = SceneQuit;
      StartFadeToWhite();
      break;
  }
  return true;
}

void UpdateAnimalSelect() {
  MoveMenuCursor();
  if (TakeKeyPress(kKeyX)) {
    PlayMenuEffect(gGameAssets.select2Effect);
    // Back on the main menu: this page's Enter no longer applies in the same frame.
    GoToPage(PageMainMenu, 0);
    return;
  }
  const int last = AnimalSetCount() - 1;
  ClampMenuCursor(last < 0 ? 0 : last);
  if (TakeMenuConfirm()) {
    gSceneState.chosenAnimalSet = gSceneState.cursor;
    GoToPage(PageModeSelect, 0);
  }
}

void UpdateModeSelect() {
  MoveMenuCursor();
  ClampMenuCursor(kModeItems - 1);
  if (TakeMenuConfirm()) {
    gPlayState.mode = gSceneState.cursor;
    GoToPage(PageRules, 0);
  }
}

// Enter starts the fade into play (once: a second Enter during the fade does nothing).
void UpdateRules() {
  if (!FadeRunning() && TakeMenuConfirm()) StartFadeToWhite();
}

void UpdateRankingMenu() {
  MoveMenuCursor();
  ClampMenuCursor(kRankingMenuItems - 1);
  if (!TakeMenuConfirm()) return;
  if (gSceneState.cursor == kRankingMenuBack) {
    GoToPage(PageMainMenu, 1);  // "ハイスコアランキング" stays highlighted
  } else {
    GoToPage(PageRankingEasy + gSceneState.cursor, 0);
  }
}

void UpdateRanking() {
  StartTitleMusicIfSilent();
  if (TakeMenuConfirm()) {
    const int mode = gSceneState.page - PageRankingEasy;
    GoToPage(PageRankingMenu, mode);
  }
}

// At the fade's peak: the quit scene ends the program, the menus start the game.
void FinishFade() {
  if (gFade.alpha < kFadeChangeAlpha || gFade.state != FadeToWhite) return;
  if (gSceneState.scene == SceneQuit) {
    ExitProgram(0);
  }
  StartGame();
  gSceneState.scene = ScenePlay;
}

// --- Drawing.

std::uint32_t White() { return MenuWhite(); }
std::uint32_t Highlight() { return MenuHighlight(); }

void DrawCentredText(int id, int y, Handle font) { DrawCentred(gGameText[id], y, White(), font); }

// Item i of a list at y = top + step i, highlighted under the cursor.
void DrawItem(const char16_t* text, int index, int top, int step) {
  const std::uint32_t color = index == gSceneState.cursor ? Highlight() : White();
  DrawCentred(text, top + step * index, color, gGameAssets.mediumFont);
}

bool CursorIn(int count) { return gSceneState.cursor >= 0 && gSceneState.cursor < count; }

void DrawTitlePage() {
  ViZav::DrawImage(kTitleLogoX, kTitleLogoY, gGameAssets.titleLogo, 1);
  DrawCentred(TextWithBoundKey(TextPressEnter, kActionMenuChoose, u"Enter").c_str(), 540, White(),
              gGameAssets.largeFont);
}

void DrawMainMenuPage() {
  static constexpr int kItems[kMainMenuItems] = {TextMenuStart, TextMenuRanking,
                                                 TextMenuKeySettings, TextMenuQuit};
  static constexpr int kInfo[kMainMenuItems] = {TextMenuStartInfo, TextMenuRankingInfo,
                                                TextMenuKeySettingsInfo, TextMenuQuitInfo};
  if (CursorIn(kMainMenuItems)) {
    DrawCentredText(kInfo[gSceneState.cursor], 200, gGameAssets.smallFont);
  }
  for (int i = 0; i < kMainMenuItems; ++i) DrawItem(gGameText[kItems[i]], i, 300, 50);
}

void DrawAnimalSelectPage() {
  DrawCentredText(TextChooseAnimal, 200, gGameAssets.smallFont);
  DrawCentred(TextWithBoundKey(TextXToGoBack, kActionMenuBack, u"X").c_str(), 240, White(),
              gGameAssets.smallFont);
  const int count = AnimalSetCount();
  for (int i = 0; i < count; ++i) {
    char16_t* name = gAnimalCatalogue.sets[i].displayName;
    name[kAnimalNameUnits - 1] = 0;  // a name always ends inside its buffer
    DrawItem(name, i, 300, 50);
  }
}

void DrawModeSelectPage() {
  if (CursorIn(kModeItems)) {
    const int first = TextEasyInfo1 + 3 * gSceneState.cursor;
    for (int line = 0; line < 3; ++line) {
      DrawCentredText(first + line, 200 + 30 * line, gGameAssets.smallFont);
    }
  }
  for (int i = 0; i < kModeItems; ++i) DrawItem(gGameText[TextModeEasy + i], i, 300, 50);
}

// The controls of play as bound, in two small lines under the rules; pad bindings are shown
// while a pad is connected.
void DrawControls() {
  const bool pads = ViZav::GetPadCount() > 0;
  const auto label = [pads](int action) { return ActionLabels(action, pads); };
  const Handle font = gGameAssets.smallFont;
  const std::u16string line1[] = {label(kActionMoveLeft), label(kActionMoveRight),
                                  label(kActionSoftDrop), label(kActionRotateClockwise),
                                  label(kActionRotateAnticlockwise)};
  const std::u16string line2[] = {label(kActionPause), label(kActionGiveUp),
                                  label(kActionHalfSize), label(kActionQuieter),
                                  label(kActionLouder)};
  const std::u16string first = FormatText(gGameText[TextControlsLine1], line1);
  const std::u16string second = FormatText(gGameText[TextControlsLine2], line2);
  DrawMenuPanel(200, 612, 1080, 692);
  DrawCentred(first.c_str(), 620, White(), font);
  DrawCentred(second.c_str(), 656, White(), font);
}

void DrawRulesPage() {
  DrawCentredText(TextRules, 200, gGameAssets.mediumFont);
  for (int line = 0; line < 5; ++line) {
    DrawCentredText(TextRules1 + line, 300 + 50 * line, gGameAssets.mediumFont);
  }
  DrawCentred(TextWithBoundKey(TextRules6, kActionMenuChoose, u"Enter").c_str(), 550, White(),
              gGameAssets.mediumFont);
  DrawControls();
}

void DrawRankingMenuPage() {
  DrawCentredText(TextRankingTitle, 200, gGameAssets.mediumFont);
  for (int i = 0; i < kModeItems; ++i) DrawItem(gGameText[TextModeEasy + i], i, 300, 50);
  DrawItem(gGameText[TextBack], kRankingMenuBack, 300, 50);
}

void DrawRankingPage(int mode) {
  DrawCentredText(TextRankingEasy + mode, 200, gGameAssets.mediumFont);
  const Handle font = gGameAssets.smallFont;
  const char16_t* format = gGameText[TextRankingLine];
  for (int i = 0; i < kRankingSize; ++i) {
    std::uint32_t color;
    switch (i) {
      case 0: color = ViZav::MakeColor(252, 176, 63); break;
      case 1: color = ViZav::MakeColor(160, 160, 160); break;
      case 2: color = ViZav::MakeColor(160, 72, 48); break;
      default: color = White(); break;
    }
    const long long score = gRankingTable.scores[i][mode];
    const std::int32_t* d = gRankingTable.dates[i][mode];
    const int width = ViZav::GetFormatTextWidthToHandle(font, format, i + 1, score, d[0], d[1],
                                                        d[2], d[3], d[4], d[5]);
    ViZav::DrawFormatTextToHandle(kScreenCentreX - width / 2, 260 + 32 * i, color, font, format,
                                  i + 1, score, d[0], d[1], d[2], d[3], d[4], d[5]);
  }
}

}  // namespace

void UpdateMenus() {
  // The pages in order; a page reached by a press earlier in this frame runs too, and the
  // presses already taken are marked so they do not act twice.
  bool goOn = true;
  if (gSceneState.page == PageTitle) goOn = UpdateTitle();
  if (goOn && gSceneState.page == PageMainMenu) goOn = UpdateMainMenu();
  if (goOn) {
    if (gSceneState.page == PageAnimalSelect) UpdateAnimalSelect();
    if (gSceneState.page == PageModeSelect) UpdateModeSelect();
    if (gSceneState.page == PageRules) UpdateRules();
    if (gSceneState.page == PageRankingMenu) UpdateRankingMenu();
    if (gSceneState.page >= PageRankingEasy && gSceneState.page <= PageRankingHard) UpdateRanking();
    if (gSceneState.page == PageKeySettings) UpdateKeySettingsPage();
  }
  FinishFade();
}

void DrawMenus() {
  ViZav::DrawImage(0, 0, gGameAssets.titleBackground, 1);
  switch (gSceneState.page) {
    case PageTitle: DrawTitlePage(); break;
    case PageMainMenu: DrawMainMenuPage(); break;
    case PageAnimalSelect: DrawAnimalSelectPage(); break;
    case PageModeSelect: DrawModeSelectPage(); break;
    case PageRules: DrawRulesPage(); break;
    case PageRankingMenu: DrawRankingMenuPage(); break;
    case PageRankingEasy:
    case PageRankingNormal:
    case PageRankingHard: DrawRankingPage(gSceneState.page - PageRankingEasy); break;
    case PageKeySettings: DrawKeySettingsPage(); break;
    default: break;
  }
}

void UpdateFade() {
  switch (gFade.state) {
    case FadeToWhite:
      gFade.alpha += kFadeStep;
      if (gFade.alpha >= 255) {
        gFade.alpha = 255;
        gFade.state = FadeFromWhite;
      }
      break;
    case FadeFromWhite:
      gFade.alpha -= kFadeStep;
      if (gFade.alpha <= 0) {
        gFade.alpha = 0;
        gFade.state = FadeDone;
      }
      break;
    case FadeDone:
      gFade.state = FadeIdle;
      return;
    default:
      return;
  }
  ViZav::SetDrawClipRect(-1, -1, kScreenWidth, kScreenHeight);
  ViZav::SetBlendMode(1, gFade.alpha);
  ViZav::DrawRect(0, 0, kScreenWidth, kScreenHeight, White(), 1);
  ViZav::SetBlendMode(0, 0);
}
