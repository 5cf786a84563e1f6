// Steps of play for tests that run the game's records alone: StartGame without a parts picture,
// and the white fade stepped as the menus step it once per frame, without drawing it.
// Header-only; needs the game library and GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include "game_state.h"
#include "program_exit.h"
#include "scene_state.h"

namespace kumipaz_test {

// StartGame as the menus call it. No parts picture can be loaded here, so it ends with animal data
// error 5 once the play state is set up: the program's exit is caught and its box's text dropped.
inline void StartGameWithoutPicture() {
  struct Exit {};
  const ExitProgramHook previous = SetExitProgramHook([](int) { throw Exit{}; });
  testing::internal::CaptureStderr();
  try {
    StartGame();
  } catch (const Exit&) {
  }
  testing::internal::GetCapturedStderr();
  SetExitProgramHook(previous);
}

inline void StepFadeWithoutDrawing() {
  if (gFade.state == FadeToWhite) {
    gFade.alpha += 10;
    if (gFade.alpha >= 255) {
      gFade.alpha = 255;
      gFade.state = FadeFromWhite;
    }
  } else if (gFade.state == FadeFromWhite) {
    gFade.alpha -= 10;
    if (gFade.alpha <= 0) {
      gFade.alpha = 0;
      gFade.state = FadeDone;
    }
  } else if (gFade.state == FadeDone) {
    gFade.state = FadeIdle;
  }
}

}  // namespace kumipaz_test
