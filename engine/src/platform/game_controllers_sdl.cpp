// Game controllers over SDL2's game-controller subsystem: opening those present, their names,
// their per-frame update and closing them. Main thread. Depends on SDL2.
#include <SDL.h>

#include "platform/game_controllers.h"

namespace ViZav {
namespace {

inline constexpr int kControllerMax = 16;

SDL_GameController* gControllers[kControllerMax];
int gControllerCount = 0;
int gControllerSubsystem = 0;  // 1 while this unit holds SDL's controller subsystem

}  // namespace

int PlatformOpenControllers(int maximum) {
  if (maximum > kControllerMax) maximum = kControllerMax;
  if (gControllerSubsystem) return gControllerCount;
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return 0;
  gControllerSubsystem = 1;
  const int joysticks = SDL_NumJoysticks();
  for (int i = 0; i < joysticks && gControllerCount < maximum; ++i) {
    if (!SDL_IsGameController(i)) continue;
    SDL_GameController* controller = SDL_GameControllerOpen(i);
    if (controller != nullptr) gControllers[gControllerCount++] = controller;
  }
  return gControllerCount;
}

const char* PlatformControllerName(int index) {
  if (index < 0 || index >= gControllerCount) return "";
  const char* name = SDL_GameControllerName(gControllers[index]);
  return name != nullptr ? name : "";
}

void PlatformUpdateControllers() {
  if (gControllerSubsystem) SDL_GameControllerUpdate();
}

void PlatformCloseControllers() {
  for (int i = 0; i < gControllerCount; ++i) SDL_GameControllerClose(gControllers[i]);
  gControllerCount = 0;
  if (gControllerSubsystem) {
    gControllerSubsystem = 0;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
}

}  // namespace ViZav
