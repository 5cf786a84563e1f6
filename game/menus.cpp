// Kumipaz menus: the nine menu pages' key handling and drawing, the quit scene's way out, the
// start of a game when the fade to play is nearly white, and the white fade itself.
// Depends on scene_state.h, game_state.h (StartGame, the mode), save_data.h (the ranking),
// animal_catalogue.h (LoadAnimalList, the set names), keys.h, game_assets.h, game_text.h,
// program_exit.h and the engine's graphics, text and sound.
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

namespace {

using ViZav::Handle;

constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 720;
constexpr int ScreenCentreX = ScreenWidth / 2;

// The fade moves by this much per frame; the scene changes once it has reached this alpha.
constexpr int FadeStep = 10;
constexpr int FadeChangeAlpha = 245;

constexpr int MainMenuItems = 3;
constexpr int ModeItems = 3;
constexpr int RankingMenuItems = 4;  // the three modes and "戻る"
constexpr int RankingMenuBack = 3;

// Where the title logo (960 x 360) sits on the title page: centred, above the prompt.
constexpr int TitleLogoX = 160;
constexpr int TitleLogoY = 90;

void PlayEffect(Handle effect) { ViZav::PlaySoundHandle(effect, ViZav::kPlayBack, 1); }

void StartTitleMusicIfSilent() {
  if (ViZav::IsSoundPlaying(GameAssets.titleMusic) == 0) {
    ViZav::PlaySoundHandle(GameAssets.titleMusic, ViZav::kPlayLoop, 1);
  }
}

bool FadeRunning() { return Fade.state != FadeIdle; }

// Up and Down presses move the cursor, each with the select 1 effect; no clamping here.
void MoveCursor() {
  if (TakeKeyPress(KeyUp)) {
    PlayEffect(GameAssets.select1Effect);
    --SceneState.cursor;
  }
  if (TakeKeyPress(KeyDown)) {
    PlayEffect(GameAssets.select1Effect);
    ++SceneState.cursor;
  }
}

void ClampCursor(int highest) {
  if (SceneState.cursor > highest) SceneState.cursor = highest;
  if (SceneState.cursor < 0) SceneState.cursor = 0;
}

// Enter, acted on: the select 2 effect plays.
bool TakeConfirm() {
  if (!TakeKeyPress(KeyEnter)) return false;
  PlayEffect(GameAssets.select2Effect);
  return true;
}

void GoToPage(int page, int cursor) {
  SceneState.page = page;
  SceneState.cursor = cursor;
}

// The animal sets the catalogue really holds (a count past its room is read as full).
int AnimalSetCount() {
  const int count = AnimalCatalogue.count;
  if (count < 0) return 0;
  return count > AnimalSetCapacity ? AnimalSetCapacity : count;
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
  ClampCursor(MainMenuItems - 1);
  if (!TakeConfirm()) return true;
  switch (SceneState.cursor) {
    case 0:
      LoadAnimalList();
      GoToPage(PageAnimalSelect, 0);
      break;
    case 1:
      GoToPage(PageRankingMenu, 0);
      break;
    default:
      SceneState.scene = SceneQuit;
      StartFadeToWhite();
      break;
  }
  return true;
}

void UpdateAnimalSelect() {
  MoveCursor();
  if (TakeKeyPress(KeyX)) {
    PlayEffect(GameAssets.select2Effect);
    // Back on the main menu: this page's Enter no longer applies in the same frame.
    GoToPage(PageMainMenu, 0);
    return;
  }
  const int last = AnimalSetCount() - 1;
  ClampCursor(last < 0 ? 0 : last);
  if (TakeConfirm()) {
    SceneState.chosenAnimalSet = SceneState.cursor;
    GoToPage(PageModeSelect, 0);
  }
}

void UpdateModeSelect() {
  MoveCursor();
  ClampCursor(ModeItems - 1);
  if (TakeConfirm()) {
    PlayState.mode = SceneState.cursor;
    GoToPage(PageRules, 0);
  }
}

// Enter starts the fade into play (once: a second Enter during the fade does nothing).
void UpdateRules() {
  if (!FadeRunning() && TakeConfirm()) StartFadeToWhite();
}

void UpdateRankingMenu() {
  MoveCursor();
  ClampCursor(RankingMenuItems - 1);
  if (!TakeConfirm()) return;
  if (SceneState.cursor == RankingMenuBack) {
    GoToPage(PageMainMenu, 1);  // "ハイスコアランキング" stays highlighted
  } else {
    GoToPage(PageRankingEasy + SceneState.cursor, 0);
  }
}

void UpdateRanking() {
  StartTitleMusicIfSilent();
  if (TakeConfirm()) {
    const int mode = SceneState.page - PageRankingEasy;
    GoToPage(PageRankingMenu, mode);
  }
}

// At the fade's peak: the quit scene ends the program, the menus start the game.
void FinishFade() {
  if (Fade.alpha < FadeChangeAlpha || Fade.state != FadeToWhite) return;
  if (SceneState.scene == SceneQuit) {
    ExitProgram(0);
  }
  StartGame();
  SceneState.scene = ScenePlay;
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
  ViZav::DrawTextToHandle(ScreenCentreX - width / 2, y, text, color, font, 0, 0);
}

void DrawCentredText(int id, int y, Handle font) { DrawCentred(GameText[id], y, White(), font); }

// Item i of a list at y = top + step i, highlighted under the cursor.
void DrawItem(const char16_t* text, int index, int top, int step) {
  const std::uint32_t color = index == SceneState.cursor ? Highlight() : White();
  DrawCentred(text, top + step * index, color, GameAssets.mediumFont);
}

bool CursorIn(int count) { return SceneState.cursor >= 0 && SceneState.cursor < count; }

void DrawTitlePage() {
  ViZav::DrawImage(TitleLogoX, TitleLogoY, GameAssets.titleLogo, 1);
  DrawCentredText(TextPressEnter, 540, GameAssets.largeFont);
}

void DrawMainMenuPage() {
  static constexpr int Info[MainMenuItems] = {TextMenuStartInfo, TextMenuRankingInfo,
                                              TextMenuQuitInfo};
  if (CursorIn(MainMenuItems)) DrawCentredText(Info[SceneState.cursor], 200, GameAssets.smallFont);
  for (int i = 0; i < MainMenuItems; ++i) DrawItem(GameText[TextMenuStart + i], i, 300, 50);
}

void DrawAnimalSelectPage() {
  DrawCentredText(TextChooseAnimal, 200, GameAssets.smallFont);
  DrawCentredText(TextXToGoBack, 240, GameAssets.smallFont);
  const int count = AnimalSetCount();
  for (int i = 0; i < count; ++i) {
    char16_t* name = AnimalCatalogue.sets[i].displayName;
    name[AnimalNameUnits - 1] = 0;  // a name always ends inside its buffer
    DrawItem(name, i, 300, 50);
  }
}

void DrawModeSelectPage() {
  if (CursorIn(ModeItems)) {
    const int first = TextEasyInfo1 + 3 * SceneState.cursor;
    for (int line = 0; line < 3; ++line) {
      DrawCentredText(first + line, 200 + 30 * line, GameAssets.smallFont);
    }
  }
  for (int i = 0; i < ModeItems; ++i) DrawItem(GameText[TextModeEasy + i], i, 300, 50);
}

void DrawRulesPage() {
  DrawCentredText(TextRules, 200, GameAssets.mediumFont);
  for (int line = 0; line < 6; ++line) {
    DrawCentredText(TextRules1 + line, 300 + 50 * line, GameAssets.mediumFont);
  }
}

void DrawRankingMenuPage() {
  DrawCentredText(TextRankingTitle, 200, GameAssets.mediumFont);
  for (int i = 0; i < ModeItems; ++i) DrawItem(GameText[TextModeEasy + i], i, 300, 50);
  DrawItem(GameText[TextBack], RankingMenuBack, 300, 50);
}

void DrawRankingPage(int mode) {
  DrawCentredText(TextRankingEasy + mode, 200, GameAssets.mediumFont);
  const Handle font = GameAssets.smallFont;
  const char16_t* format = GameText[TextRankingLine];
  for (int i = 0; i < RankingSize; ++i) {
    std::uint32_t color;
    switch (i) {
      case 0: color = ViZav::MakeColor(252, 176, 63); break;
      case 1: color = ViZav::MakeColor(160, 160, 160); break;
      case 2: color = ViZav::MakeColor(160, 72, 48); break;
      default: color = White(); break;
    }
    const long long score = RankingTable.scores[i][mode];
    const std::int32_t* d = RankingTable.dates[i][mode];
    const int width = ViZav::GetFormatTextWidthToHandle(font, format, i + 1, score, d[0], d[1],
                                                        d[2], d[3], d[4], d[5]);
    ViZav::DrawFormatTextToHandle(ScreenCentreX - width / 2, 260 + 32 * i, color, font, format,
                                  i + 1, score, d[0], d[1], d[2], d[3], d[4], d[5]);
  }
}

}  // namespace

void UpdateMenus() {
  // The pages in order; a page reached by a press earlier in this frame runs too, and the
  // presses already taken are marked so they do not act twice.
  bool goOn = true;
  if (SceneState.page == PageTitle) goOn = UpdateTitle();
  if (goOn && SceneState.page == PageMainMenu) goOn = UpdateMainMenu();
  if (goOn) {
    if (SceneState.page == PageAnimalSelect) UpdateAnimalSelect();
    if (SceneState.page == PageModeSelect) UpdateModeSelect();
    if (SceneState.page == PageRules) UpdateRules();
    if (SceneState.page == PageRankingMenu) UpdateRankingMenu();
    if (SceneState.page >= PageRankingEasy && SceneState.page <= PageRankingHard) UpdateRanking();
  }
  FinishFade();
}

void DrawMenus() {
  ViZav::DrawImage(0, 0, GameAssets.titleBackground, 1);
  switch (SceneState.page) {
    case PageTitle: DrawTitlePage(); break;
    case PageMainMenu: DrawMainMenuPage(); break;
    case PageAnimalSelect: DrawAnimalSelectPage(); break;
    case PageModeSelect: DrawModeSelectPage(); break;
    case PageRules: DrawRulesPage(); break;
    case PageRankingMenu: DrawRankingMenuPage(); break;
    case PageRankingEasy:
    case PageRankingNormal:
    case PageRankingHard: DrawRankingPage(SceneState.page - PageRankingEasy); break;
    default: break;
  }
}

void UpdateFade() {
  switch (Fade.state) {
    case FadeToWhite:
      Fade.alpha += FadeStep;
      if (Fade.alpha >= 255) {
        Fade.alpha = 255;
        Fade.state = FadeFromWhite;
      }
      break;
    case FadeFromWhite:
      Fade.alpha -= FadeStep;
      if (Fade.alpha <= 0) {
        Fade.alpha = 0;
        Fade.state = FadeDone;
      }
      break;
    case FadeDone:
      Fade.state = FadeIdle;
      return;
    default:
      return;
  }
  ViZav::SetDrawClipRect(-1, -1, ScreenWidth, ScreenHeight);
  ViZav::SetBlendMode(1, Fade.alpha);
  ViZav::DrawRect(0, 0, ScreenWidth, ScreenHeight, White(), 1);
  ViZav::SetBlendMode(0, 0);
}
