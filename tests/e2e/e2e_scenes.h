// Scene checks for the end-to-end tests: what each of Kumipaz's screens must show at a few key
// places of the 1280 x 720 window, measured robustly (pixel counts and small-area means with
// tolerances). The places come from the game's layout (menu texts centred at fixed heights, the
// white well at x 32-672 and y 40-680, the HUD texts) and from the content's look (the sky of the
// title background, the logo's letter colours, each mode's frame colours). Each check returns an
// empty text when the scene is there and otherwise says what it saw. Depends on e2e_harness.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace kumipaz_e2e {

using SceneCheck = std::function<std::string(const Screenshot&)>;

// Modes as the game numbers them.
inline constexpr int kEasy = 0;
inline constexpr int kNormal = 1;
inline constexpr int kHard = 2;

// The title page: sky background, the logo at its place, the start prompt.
SceneCheck TitlePage();
// The menu pages with the highlighted item under the cursor.
SceneCheck MainMenu(int cursor);
SceneCheck AnimalPage(int cursor);
SceneCheck ModePage(int cursor);
SceneCheck RulesPage();
SceneCheck RankingMenu(int cursor);
// A ranking page: the heading of the mode and the ten lines in their rank colours.
SceneCheck RankingPage(int mode);
// The key settings page with its cursor on `row` (0 to 13: the twelve actions, "restore
// defaults", "back"), by the marker beside the row, and whether it waits for a new binding on
// that row (the waiting text in its colour).
SceneCheck KeySettingsPage(int row, bool waiting);
// The play screen of a mode: the white well, the mode's frame, the mode's name on the HUD.
SceneCheck PlayScreen(int mode);
// The pause texts over the well (shown or not).
SceneCheck PauseTexts(bool shown);
// The falling pair on screen in the given well columns (1 to 10), nothing else above the stack,
// and the next pair at home beside the well (so the pair's spawn wait is over).
SceneCheck PairFalling(const std::vector<int>& columns);

// The game-over screen of a mode: the mode's frame, the next pair gone from beside the well and
// "ゲームオーバー" over the well.
SceneCheck GameOverScreen(int mode);
// The lines a replay shows on the play screen, right of the well (shown or not), and which of
// its titles they have: "リプレイ一時停止中" while paused, else "リプレイ再生中".
SceneCheck ReplayTexts(bool shown, bool paused);

// Well columns (1 to 10) holding a block anywhere between screen rows y0 and y1.
std::vector<int> OccupiedColumns(const Screenshot& shot, int y0, int y1);
// Dark (text edge) pixels of a band of the menus' middle area, x 300 to 980.
int DarkPixels(const Screenshot& shot, int y0, int y1);
// The region of one ranking line (rank 1 to 10).
struct Region {
  int x0, y0, x1, y1;
};
Region RankingLine(int rank);

}  // namespace kumipaz_e2e
