// SDL's virtual joysticks as game pads for tests that drive the real engine: the engine started
// with a window of the test's own that sees its pads, a wait that pumps the engine's window until
// a state shows, and the key codes the engine reads as down. Header-only; needs SDL and GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ViZav/Engine.h"
#include "ViZav/Input.h"
#include "ViZav/Window.h"
#include "window_events.h"

namespace kumipaz_test {

// Pump rounds a state may take to show; reaching it fails the test, it never passes one.
inline constexpr int kPumpCap = 200000;

template <class Done>
bool PumpUntil(Done done) {
  for (int i = 0; i < kPumpCap; ++i) {
    if (done()) return true;
    if (ViZav::PumpWindowMessages() != 0) return false;
  }
  return done();
}

// Starts the engine with a 1280 x 720 window titled after the test, so that no other test
// program's window events reach it. SDL drops pad presses while none of its windows has the X
// focus, and other tests' windows on the shared display take it: the test window sees its pads
// all the same.
inline void StartEngineForPads(const char* titlePrefix) {
  const std::string title = std::string(titlePrefix) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                            "-" + std::to_string(getpid());
  const std::u16string wide(title.begin(), title.end());
  ViZav::SetWindowTitle(wide.c_str());
  ViZav::ChangeWindowMode(1);
  ViZav::SetScreenMode(1280, 720, 32, 60);
  ViZav::SetWindowSizeScale(1.0, -1.0);
  SDL_SetEventFilter(&KeepOutForeignActivation, nullptr);
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  ASSERT_EQ(ViZav::EngineInit(), 0);
}

// The key codes GetKeyStateAll reads as down, in order.
inline std::vector<int> DownKeyCodes() {
  char keys[ViZav::kKeyStateArraySize];
  EXPECT_EQ(ViZav::GetKeyStateAll(keys), 0);
  std::vector<int> down;
  for (int i = 0; i < ViZav::kKeyStateArraySize; ++i) {
    if (keys[i] != 0) down.push_back(i);
  }
  return down;
}

// A virtual joystick of SDL's, with 15 buttons and 6 axes in SDL's standard order. As a game
// controller SDL maps it by itself; as an unknown joystick only a database entry can map it.
class VirtualPad {
 public:
  VirtualPad(const char* name, SDL_JoystickType type, Uint16 vendor = 0, Uint16 product = 0) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = static_cast<Uint16>(type);
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
      ADD_FAILURE() << "attaching a virtual joystick: " << SDL_GetError();
      return;
    }
    id_ = SDL_JoystickGetDeviceInstanceID(index);
    joystick_ = SDL_JoystickOpen(index);
    if (joystick_ == nullptr) ADD_FAILURE() << "opening a virtual joystick: " << SDL_GetError();
    // Triggers rest at the low end of the raw axis (its middle is a half-pulled trigger).
    Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, kTriggerRest);
    Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, kTriggerRest);
  }
  static constexpr int kTriggerRest = SDL_JOYSTICK_AXIS_MIN;
  ~VirtualPad() { Unplug(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  void Button(int button, bool down) {
    ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0), 0);
  }
  void Axis(int axis, int value) {
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(value)), 0);
  }
  // Whether SDL's state of the joystick shows the button (the pump has taken it in).
  bool Shows(int button, bool down) const {
    return SDL_JoystickGetButton(joystick_, button) == (down ? 1 : 0);
  }
  void Unplug() {
    if (joystick_ == nullptr) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id_) {
        EXPECT_EQ(SDL_JoystickDetachVirtual(i), 0);
        break;
      }
    }
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
  }

 private:
  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID id_ = -1;
};

}  // namespace kumipaz_test
