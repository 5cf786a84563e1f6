// The white fade stepped as the menus step it once per frame, without drawing it, for tests that
// run frames of play on the game's records alone. Header-only; needs the game library.
#pragma once

#include "scene_state.h"

namespace kumipaz_test {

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
