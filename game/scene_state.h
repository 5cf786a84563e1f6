// Kumipaz scene records: which scene and menu page run, the menu cursor, the chosen animal set,
// and the white fade that covers every change of scene. Plain global records of the game thread;
// the menus and the fade work on them, play reads and sets them. No dependencies.
#pragma once

enum Scene : int {
  SceneMenus = 0,
  ScenePlay = 1,
  SceneQuit = 2,
};

enum Page : int {
  PageTitle = 0,
  PageMainMenu = 1,
  PageAnimalSelect = 2,
  PageModeSelect = 3,
  PageRules = 4,
  PageRankingMenu = 5,
  PageRankingEasy = 6,
  PageRankingNormal = 7,
  PageRankingHard = 8,
  PageKeySettings = 9,
};

struct SceneStateRecord {
  int scene;
  int page;
  int cursor;
  int chosenAnimalSet;  // index into gAnimalCatalogue
};
extern SceneStateRecord gSceneState;

enum FadeStateValue : int {
  FadeIdle = 0,
  FadeToWhite = 1,
  FadeFromWhite = 2,
  FadeDone = 3,
};

struct FadeRecord {
  int state;
  int alpha;  // 0 to 255
};
extern FadeRecord gFade;

// Starts whitening the screen from alpha 0.
inline void StartFadeToWhite() {
  gFade.state = FadeToWhite;
  gFade.alpha = 0;
}
