// Game controllers over SDL2's game-controller subsystem: opening those present, following
// controllers plugged in or pulled out (noted from SDL_CONTROLLERDEVICEADDED / REMOVED by the
// window's event queue, applied by a rescan), their names, their held inputs in the engine's pad
// input numbering, their per-frame update and closing them. SDL's controller database (its
// built-in one plus SDL_GAMECONTROLLERCONFIG from the environment, read by SDL when the
// subsystem starts) decides which joysticks are controllers; the others are left alone.
// Controller buttons and axes are read as state, so their SDL events are kept out of the window's
// queue. Main thread. Depends on SDL2 and the pad input numbering of ViZav/Input.h.
#include <SDL.h>

#include "ViZav/Input.h"
#include "platform/game_controllers.h"

namespace ViZav {
namespace {

inline constexpr int kControllerMax = 16;

SDL_GameController* gControllers[kControllerMax];
SDL_JoystickID gControllerIds[kControllerMax];
int gControllerCount = 0;
int gControllerMaximum = 0;
int gControllerSubsystem = 0;  // 1 while this unit holds SDL's controller subsystem
int gDevicesChanged = 0;       // a device event came in since the last rescan

// High-rate input events: the state is read instead, and a moving stick must not crowd the
// window's events out of a pump.
constexpr Uint32 kStateEvents[] = {
    SDL_JOYAXISMOTION,
    SDL_JOYBALLMOTION,
    SDL_JOYHATMOTION,
    SDL_JOYBUTTONDOWN,
    SDL_JOYBUTTONUP,
    SDL_CONTROLLERAXISMOTION,
    SDL_CONTROLLERBUTTONDOWN,
    SDL_CONTROLLERBUTTONUP,
    SDL_CONTROLLERTOUCHPADDOWN,
    SDL_CONTROLLERTOUCHPADMOTION,
    SDL_CONTROLLERTOUCHPADUP,
    SDL_CONTROLLERSENSORUPDATE,
};

void SetStateEvents(int state) {
  for (Uint32 type : kStateEvents) SDL_EventState(type, state);
}

// SDL's buttons in the order of the pad inputs kPadButtonSouth ... kPadDpadRight.
constexpr SDL_GameControllerButton kButtons[] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_GUIDE,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
};
static_assert(sizeof kButtons / sizeof kButtons[0] == kPadDpadRight + 1);

std::uint32_t Bit(int input) { return std::uint32_t{1} << input; }

// A stick's two axes as its four directions (up, down, left, right from `firstInput` on).
std::uint32_t StickInputs(SDL_GameController* controller, SDL_GameControllerAxis xAxis,
                          SDL_GameControllerAxis yAxis, int firstInput, int threshold) {
  const int x = SDL_GameControllerGetAxis(controller, xAxis);
  const int y = SDL_GameControllerGetAxis(controller, yAxis);
  std::uint32_t held = 0;
  if (y < -threshold) held |= Bit(firstInput);
  if (y > threshold) held |= Bit(firstInput + 1);
  if (x < -threshold) held |= Bit(firstInput + 2);
  if (x > threshold) held |= Bit(firstInput + 3);
  return held;
}

int IsOpen(SDL_JoystickID id) {
  for (int i = 0; i < gControllerCount; ++i) {
    if (gControllerIds[i] == id) return 1;
  }
  return 0;
}

// Opens the mappable joysticks not open yet, up to the maximum. The number opened.
int OpenNewControllers(void (*report)(const char* nameUtf8, int opened)) {
  int opened = 0;
  const int joysticks = SDL_NumJoysticks();
  for (int i = 0; i < joysticks && gControllerCount < gControllerMaximum; ++i) {
    if (!SDL_IsGameController(i) || IsOpen(SDL_JoystickGetDeviceInstanceID(i))) continue;
    SDL_GameController* controller = SDL_GameControllerOpen(i);
    if (controller == nullptr) continue;
    gControllers[gControllerCount] = controller;
    gControllerIds[gControllerCount] =
        SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    ++gControllerCount;
    ++opened;
    if (report != nullptr) report(PlatformControllerName(gControllerCount - 1), 1);
  }
  return opened;
}

}  // namespace

int PlatformOpenControllers(int maximum) {
  if (maximum > kControllerMax) maximum = kControllerMax;
  if (gControllerSubsystem) return gControllerCount;
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return 0;
  gControllerSubsystem = 1;
  gControllerMaximum = maximum;
  gDevicesChanged = 0;
  SetStateEvents(SDL_IGNORE);
  OpenNewControllers(nullptr);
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

void PlatformNoteControllerDevicesChanged() { gDevicesChanged = 1; }

int PlatformSyncControllers(void (*report)(const char* nameUtf8, int opened)) {
  if (!gControllerSubsystem || !gDevicesChanged) return 0;
  gDevicesChanged = 0;
  int changes = 0;
  // Gone first, so that their places are free for new ones.
  int kept = 0;
  for (int i = 0; i < gControllerCount; ++i) {
    if (SDL_GameControllerGetAttached(gControllers[i])) {
      gControllers[kept] = gControllers[i];
      gControllerIds[kept] = gControllerIds[i];
      ++kept;
      continue;
    }
    // Entry i is still in place: only places before it were written.
    if (report != nullptr) report(PlatformControllerName(i), 0);
    SDL_GameControllerClose(gControllers[i]);
    ++changes;
  }
  gControllerCount = kept;
  return changes + OpenNewControllers(report);
}

int PlatformControllerCount() { return gControllerCount; }

std::uint32_t PlatformControllerHeldInputs(int index, int deadZonePermille) {
  if (index < 0 || index >= gControllerCount) return 0;
  SDL_GameController* controller = gControllers[index];
  if (!SDL_GameControllerGetAttached(controller)) return 0;
  std::uint32_t held = 0;
  for (int i = 0; i <= kPadDpadRight; ++i) {
    if (SDL_GameControllerGetButton(controller, kButtons[i])) held |= Bit(i);
  }
  const int threshold = SDL_JOYSTICK_AXIS_MAX * deadZonePermille / 1000;
  held |= StickInputs(controller, SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY,
                      kPadLeftStickUp, threshold);
  held |= StickInputs(controller, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY,
                      kPadRightStickUp, threshold);
  if (SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > threshold) {
    held |= Bit(kPadLeftTrigger);
  }
  if (SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > threshold) {
    held |= Bit(kPadRightTrigger);
  }
  return held;
}

void PlatformCloseControllers() {
  for (int i = 0; i < gControllerCount; ++i) SDL_GameControllerClose(gControllers[i]);
  gControllerCount = 0;
  gDevicesChanged = 0;
  if (gControllerSubsystem) {
    gControllerSubsystem = 0;
    SetStateEvents(SDL_ENABLE);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
}

}  // namespace ViZav
