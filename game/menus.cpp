// Kumipaz menus: the menu pages' key handling and drawing (the key settings page has its own
// unit), the quit scene's way out, the start of a game when the fade to play is nearly white, and
// the white fade itself. Texts that name a key name it as bound, and the rules page lists the
// controls of play. Depends on scene_state.h, game_state.h (StartGame, the mode), save_data.h
// (the ranking), animal_catalogue.h (LoadAnimalList, the set names), keys.h, menu_parts.h,
// key_settings_page.h, binding_labels.h, game_assets.h, game_text.h, program_exit.h,
// replay_session.h (the ranking pages' replays), screen_size.h and the engine's graphics, text,
// sound and input (the pad count).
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
#include "replay_session.h"
#include "save_data.h"
#include "scene_state.h"
#include "screen_size.h"

namespace {

using ViZav::Handle;

constexpr int kScreenCentreX = kScreenWidth / 2;

// The marker before the item under the cursor, and the room between it and the item.
constexpr char16_t kCursorMarker[] = u"▶";
constexpr int kCursorMarkerGap = 16;

// The fade moves by this much per frame; the scene changes once it has reached this alpha.
constexpr int kFadeStep = 10;
constexpr int kFadeChangeAlpha = 245;

// The main menu's items: start, rankings, key settings, quit.
constexpr int kMainMenuItems = 4;
constexpr int kMainMenuKeySettings = 2;
constexpr int kModeItems = 3;
constexpr int kRankingMenuItems = 4;  // the three modes and "戻る"
constexpr int kRankingMenuBack = 3;
// The ranking lines: the first at this height, one under the other, on a panel this much wider
// than the widest line on each side.
constexpr int kRankingTop = 260;
constexpr int kRankingStep = 32;
constexpr int kRankingPanelMargin = 24;

// Where the title logo (960 x 360) sits on the title page: centred, above the prompt.
constexpr int kTitleLogoX = (kScreenWidth - 960) / 2;
constexpr int kTitleLogoY = 90;

void StartTitleMusicIfSilent() {
  if (ViZav::IsSoundPlaying(gGameAssets.titleMusic) == 0) {
    ViZav::PlaySoundHandle(gGameAssets.titleMusic, ViZav::kPlayLoop, 1);
  }
}

bool FadeRunning() { return gFade.state != FadeIdle; }

// The parts pictures of the listed sets, for the animal page: loaded with each reading of the
// list (a set without one shows no animals).
Handle gAnimalPreviews[kAnimalSetCapacity] = {};
bool gAnimalPreviewsSet = false;

// Sets shown at once on the animal page, the column of their animals and the scroll marks.
constexpr int kAnimalRowsShown = 3;
constexpr int kPreviewLeft = 1010;
constexpr int kPreviewStep = 44;
constexpr int kScrollMarkX = 1200;

void LoadAnimalPreviews() {
  for (Handle& picture : gAnimalPreviews) {
    if (gAnimalPreviewsSet && picture >= 0) ViZav::DeleteGraph(picture);
    picture = -1;
  }
  gAnimalPreviewsSet = true;
  const int count = gAnimalCatalogue.count < kAnimalSetCapacity ? gAnimalCatalogue.count
                                                                : kAnimalSetCapacity;
  for (int i = 0; i < count; ++i) {
    gAnimalPreviews[i] = ViZav::LoadImageFile(gAnimalCatalogue.sets[i].partsPath, 0);
  }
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
      LoadAnimalPreviews();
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

// The back key (X, as on the animal page): one page back, with the choice made there under the
// cursor; the select 2 effect plays.
bool TakeBack(int page, int cursor) {
  if (!TakeKeyPress(kKeyX)) return false;
  PlayMenuEffect(gGameAssets.select2Effect);
  GoToPage(page, cursor);
  return true;
}

void UpdateModeSelect() {
  if (TakeBack(PageAnimalSelect, gSceneState.chosenAnimalSet)) return;
  MoveMenuCursor();
  ClampMenuCursor(kModeItems - 1);
  if (TakeMenuConfirm()) {
    gPlayState.mode = gSceneState.cursor;
    GoToPage(PageRules, 0);
  }
}

// Enter starts the fade into play (once: a second Enter during the fade does nothing); X goes
// back to the modes until then.
void UpdateRules() {
  if (FadeRunning()) return;
  if (TakeBack(PageModeSelect, gPlayState.mode)) return;
  if (TakeMenuConfirm()) StartFadeToWhite();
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

// Up and Down choose an entry and Space watches its replay (replay_session.h); Enter goes back.
void UpdateRanking() {
  StartTitleMusicIfSilent();
  const int mode = gSceneState.page - PageRankingEasy;
  if (UpdateRankingReplays(mode)) return;
  if (TakeMenuConfirm()) {
    ForgetRankingReplays();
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

// Item i of a list at y = top + step (i - first), highlighted under the cursor, which also has a
// marker before it, so that the choice reads without its colour. `first` is the list's first item
// on the page.
void DrawItem(const char16_t* text, int index, int top, int step, int first = 0) {
  const bool chosen = index == gSceneState.cursor;
  const Handle font = gGameAssets.mediumFont;
  const int y = top + step * (index - first);
  DrawCentred(text, y, chosen ? Highlight() : White(), font);
  if (!chosen || text == nullptr) return;
  const int width = ViZav::GetTextWidthToHandle(text, TextUnits(text), font, 0);
  const int markerWidth = ViZav::GetTextWidthToHandle(kCursorMarker, 1, font, 0);
  ViZav::DrawTextToHandle(kScreenCentreX - width / 2 - kCursorMarkerGap - markerWidth, y,
                          kCursorMarker, Highlight(), font, 0, 0);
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

// The four animals of set i (tiles 1 to 4 of its parts picture), small, in a column of their own
// right of the names, on the row at y.
void DrawAnimalPreview(int i, int y) {
  const Handle picture = gAnimalPreviewsSet ? gAnimalPreviews[i] : -1;
  if (picture < 0) return;
  constexpr double kScale = 0.6;
  for (int animal = 1; animal <= 4; ++animal) {
    ViZav::DrawImageRectRotated(kPreviewLeft + kPreviewStep * (animal - 1), y + 22, 64 * animal, 0,
                                64, 64, kScale, 0.0, picture, 1, 0);
  }
}

void DrawAnimalSelectPage() {
  DrawCentredText(TextChooseAnimal, 200, gGameAssets.smallFont);
  DrawCentred(TextWithBoundKey(TextXToGoBack, kActionMenuBack, u"X").c_str(), 240, White(),
              gGameAssets.smallFont);
  const int count = AnimalSetCount();
  // Three sets show at a time; the page scrolls to keep the cursor's set in sight.
  int first = gSceneState.cursor - (kAnimalRowsShown - 1);
  if (first > count - kAnimalRowsShown) first = count - kAnimalRowsShown;
  if (first < 0) first = 0;
  const int last = first + kAnimalRowsShown < count ? first + kAnimalRowsShown : count;
  for (int i = first; i < last; ++i) {
    char16_t* name = gAnimalCatalogue.sets[i].displayName;
    name[kAnimalNameUnits - 1] = 0;  // a name always ends inside its buffer
    const int y = 300 + 50 * (i - first);
    DrawItem(name, i, 300, 50, first);
    DrawAnimalPreview(i, y);
  }
  const Handle font = gGameAssets.mediumFont;
  if (first > 0) ViZav::DrawTextToHandle(kScrollMarkX, 300, u"▲", White(), font, 0, 0);
  if (last < count) ViZav::DrawTextToHandle(kScrollMarkX, 400, u"▼", White(), font, 0, 0);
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

// Every control as bound, in three small lines under the rules; pad bindings are shown while a
// pad is connected.
void DrawControls() {
  const bool pads = ViZav::GetPadCount() > 0;
  const auto label = [pads](int action) { return ActionLabels(action, pads); };
  const Handle font = gGameAssets.smallFont;
  const std::u16string line1[] = {label(kActionMoveLeft), label(kActionMoveRight),
                                  label(kActionSoftDrop), label(kActionRotateClockwise),
                                  label(kActionRotateAnticlockwise)};
  const std::u16string line2[] = {label(kActionPause), label(kActionGiveUp),
                                  label(kActionHalfSize)};
  const std::u16string line3[] = {label(kActionQuieter), label(kActionLouder),
                                  label(kActionFullScreen), label(kActionQuit)};
  DrawMenuPanel(200, 600, 1080, 698);
  DrawCentred(FormatText(gGameText[TextControlsLine1], line1).c_str(), 606, White(), font);
  DrawCentred(FormatText(gGameText[TextControlsLine2], line2).c_str(), 636, White(), font);
  DrawCentred(FormatText(gGameText[TextControlsLine3], line3).c_str(), 666, White(), font);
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

// The ten lines on a panel as wide as the widest line can be (16 digits) with room on both sides;
// an empty place shows "---". Then the replays' choice, result and keys.
void DrawRankingPage(int mode) {
  DrawCentredText(TextRankingEasy + mode, 200, gGameAssets.mediumFont);
  const Handle font = gGameAssets.smallFont;
  const char16_t* format = gGameText[TextRankingLine];
  const int widest = ViZav::GetFormatTextWidthToHandle(font, format, kRankingSize, kScoreLimit,
                                                       8888, 88, 88, 88, 88, 88);
  const int half = widest / 2 + kRankingPanelMargin;
  DrawMenuPanel(kScreenCentreX - half, kRankingTop - 8, kScreenCentreX + half,
                kRankingTop + kRankingStep * kRankingSize);
  for (int i = 0; i < kRankingSize; ++i) {
    std::uint32_t color;
    switch (i) {
      case 0: color = ViZav::MakeColor(252, 176, 63); break;
      case 1: color = ViZav::MakeColor(160, 160, 160); break;
      case 2: color = ViZav::MakeColor(160, 72, 48); break;
      default: color = White(); break;
    }
    const int y = kRankingTop + kRankingStep * i;
    if (RankingEntryIsEmpty(mode, i)) {
      const char16_t* empty = gGameText[TextRankingEmptyLine];
      const int width = ViZav::GetFormatTextWidthToHandle(font, empty, i + 1);
      ViZav::DrawFormatTextToHandle(kScreenCentreX - width / 2, y, color, font, empty, i + 1);
      continue;
    }
    const long long score = gRankingTable.scores[i][mode];
    const std::int32_t* d = gRankingTable.dates[i][mode];
    const int width = ViZav::GetFormatTextWidthToHandle(font, format, i + 1, score, d[0], d[1],
                                                        d[2], d[3], d[4], d[5]);
    ViZav::DrawFormatTextToHandle(kScreenCentreX - width / 2, y, color, font, format, i + 1,
                                  score, d[0], d[1], d[2], d[3], d[4], d[5]);
  }
  DrawRankingReplays(mode, kScreenCentreX - half);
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
