// Kumipaz menus: the nine menu pages' key handling and drawing, the quit scene's way out, the
// start of a game when the fade to play is nearly white, and the white fade itself.
// Depends on scene_state.h, game_state.h (StartGame, the mode), save_data.h (the ranking),
// animal_catalogue.h (LoadAnimalList, the set names), keys.h, game_assets.h, game_text.h,
// program_exit.h, screen_size.h and the engine's graphics, text and sound.
#include "menus.h"

#include <cstdint>

#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Sound.h"
#include "animal_catalogue.h"
#include "game_assets.h"
#include "game_state.h"
#include "game_text.h"
#include "keys.h"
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

constexpr int kMainMenuItems = 3;
constexpr int kModeItems = 3;
constexpr int kRankingMenuItems = 4;  // the three modes and "戻る"
constexpr int kRankingMenuBack = 3;

// Where the title logo (960 x 360) sits on the title page: centred, above the prompt.
constexpr int kTitleLogoX = (kScreenWidth - 960) / 2;
constexpr int kTitleLogoY = 90;

void PlayEffect(Handle effect) { ViZav::PlaySoundHandle(effect, ViZav::kPlayBack, 1); }

void StartTitleMusicIfSilent() {
  if (ViZav::IsSoundPlaying(gGameAssets.titleMusic) == 0) {
    ViZav::PlaySoundHandle(gGameAssets.titleMusic, ViZav::kPlayLoop, 1);
  }
}

bool FadeRunning() { return gFade.state != FadeIdle; }

// Up and Down presses move the cursor, each with the select 1 effect; no clamping here.
void MoveCursor() {
  if (TakeKeyPress(kKeyUp)) {
    PlayEffect(gGameAssets.select1Effect);
    --gSceneState.cursor;
  }
  if (TakeKeyPress(kKeyDown)) {
    PlayEffect(gGameAssets.select1Effect);
    ++gSceneState.cursor;
  }
}

void ClampCursor(int highest) {
  if (gSceneState.cursor > highest) gSceneState.cursor = highest;
  if (gSceneState.cursor < 0) gSceneState.cursor = 0;
}

// Enter, acted on: the select 2 effect plays.
bool TakeConfirm() {
  if (!TakeKeyPress(kKeyEnter)) return false;
  PlayEffect(gGameAssets.select2Effect);
  return true;
}

void GoToPage(int page, int cursor) {
  gSceneState.page = page;
  gSceneState.cursor = cursor;
}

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
  if (TakeConfirm()) GoToPage(PageMainMenu, 0);
  return true;
}

bool UpdateMainMenu() {
  if (FadeRunning()) return false;
  MoveCursor();
  ClampCursor(kMainMenuItems - 1);
  if (!TakeConfirm()) return true;
  switch (gSceneState.cursor) {
    case 0:
      LoadAnimalList();
      GoToPage(PageAnimalSelect, 0);
      break;
    case 1:
      GoToPage(PageRankingMenu, 0);
      break;
    default:
      gSceneState.scene = SceneQuit;
      StartFadeToWhite();
      break;
  }
  return true;
}

void UpdateAnimalSelect() {
  MoveCursor();
  if (TakeKeyPress(kKeyX)) {
    PlayEffect(gGameAssets.select2Effect);
    // Back on the main menu: this page's Enter no longer applies in the same frame.
    GoToPage(PageMainMenu, 0);
    return;
  }
  const int last = AnimalSetCount() - 1;
  ClampCursor(last < 0 ? 0 : last);
  if (TakeConfirm()) {
    gSceneState.chosenAnimalSet = gSceneState.cursor;
    GoToPage(PageModeSelect, 0);
  }
}

void UpdateModeSelect() {
  MoveCursor();
  ClampCursor(kModeItems - 1);
  if (TakeConfirm()) {
    gPlayState.mode = gSceneState.cursor;
    GoToPage(PageRules, 0);
  }
}

// Enter starts the fade into play (once: a second Enter during the fade does nothing).
void UpdateRules() {
  if (!FadeRunning() && TakeConfirm()) StartFadeToWhite();
}

void UpdateRankingMenu() {
  MoveCursor();
  ClampCursor(kRankingMenuItems - 1);
  if (!TakeConfirm()) return;
  if (gSceneState.cursor == kRankingMenuBack) {
    GoToPage(PageMainMenu, 1);  // "ハイスコアランキング" stays highlighted
  } else {
    GoToPage(PageRankingEasy + gSceneState.cursor, 0);
  }
}

void UpdateRanking() {
  StartTitleMusicIfSilent();
  if (TakeConfirm()) {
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

std::uint32_t White() { return ViZav::MakeColor(255, 255, 255); }
std::uint32_t Highlight() { return ViZav::MakeColor(80, 200, 255); }

int TextUnits(const char16_t* text) {
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Draws `text` centred on the screen at height y. The width is measured over the whole text in
// UTF-16 units, so names with characters beyond U+FFFF are centred on their full width.
void DrawCentred(const char16_t* text, int y, std::uint32_t color, Handle font) {
  if (text == nullptr) return;
  const int width = ViZav::GetTextWidthToHandle(text, TextUnits(text), font, 0);
  ViZav::DrawTextToHandle(kScreenCentreX - width / 2, y, text, color, font, 0, 0);
}

void DrawCentredText(int id, int y, Handle font) { DrawCentred(gGameText[id], y, White(), font); }

// Item i of a list at y = top + step i, highlighted under the cursor.
void DrawItem(const char16_t* text, int index, int top, int step) {
  const std::uint32_t color = index == gSceneState.cursor ? Highlight() : White();
  DrawCentred(text, top + step * index, color, gGameAssets.mediumFont);
}

bool CursorIn(int count) { return gSceneState.cursor >= 0 && gSceneState.cursor < count; }

void DrawTitlePage() {
  ViZav::DrawImage(kTitleLogoX, kTitleLogoY, gGameAssets.titleLogo, 1);
  DrawCentredText(TextPressEnter, 540, gGameAssets.largeFont);
}

void DrawMainMenuPage() {
  static constexpr int kInfo[kMainMenuItems] = {TextMenuStartInfo, TextMenuRankingInfo,
                                                TextMenuQuitInfo};
  if (CursorIn(kMainMenuItems)) {
    DrawCentredText(kInfo[gSceneState.cursor], 200, gGameAssets.smallFont);
  }
  for (int i = 0; i < kMainMenuItems; ++i) DrawItem(gGameText[TextMenuStart + i], i, 300, 50);
}

void DrawAnimalSelectPage() {
  DrawCentredText(TextChooseAnimal, 200, gGameAssets.smallFont);
  DrawCentredText(TextXToGoBack, 240, gGameAssets.smallFont);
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

void DrawRulesPage() {
  DrawCentredText(TextRules, 200, gGameAssets.mediumFont);
  for (int line = 0; line < 6; ++line) {
    DrawCentredText(TextRules1 + line, 300 + 50 * line, gGameAssets.mediumFont);
  }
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
