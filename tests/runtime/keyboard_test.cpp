// The keyboard through the real window: SDL key events put into the queue reach the key state
// array with the engine's key codes, both Enter keys report 28 and 156, keys without a code stay
// 0, and the state is read at most once per millisecond.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ViZav/Engine.h"
#include "ViZav/Input.h"
#include "ViZav/Time.h"
#include "ViZav/Window.h"
#include "window_events.h"

namespace {

using namespace ViZav;

using kumipaz_test::kInjectedMark;
using kumipaz_test::KeepOutForeignActivation;
using kumipaz_test::MainWindow;

void PushKey(SDL_Scancode scancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.windowID = SDL_GetWindowID(MainWindow());
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// The state is refreshed once per millisecond: a read after the clock moved sees new events.
void WaitForNextMillisecond() {
  const int tick = GetTickMs();
  while (GetTickMs() == tick) {
  }
}

std::vector<int> DownCodes() {
  char keys[kKeyStateArraySize];
  WaitForNextMillisecond();
  EXPECT_EQ(GetKeyStateAll(keys), 0);
  std::vector<int> down;
  for (int i = 0; i < kKeyStateArraySize; ++i) {
    EXPECT_TRUE(keys[i] == 0 || keys[i] == 1) << "code " << i;
    if (keys[i] != 0) down.push_back(i);
  }
  return down;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string title = std::string("KumipazKeyboard-") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                        std::to_string(getpid());
    std::u16string wide(title.begin(), title.end());
    SetWindowTitle(wide.c_str());
    ChangeWindowMode(1);
    SetScreenMode(1280, 720, 32, 60);
    SetWindowSizeScale(1.0, -1.0);
    SDL_SetEventFilter(&KeepOutForeignActivation, nullptr);
    ASSERT_EQ(EngineInit(), 0);
    // Start from a quiet queue: the X server's notices about the new window (focus among them)
    // come in some time after it was made.
    int quietRounds = 0;
    for (int i = 0; i < 500 && quietRounds < 5; ++i) {
      SDL_PumpEvents();
      if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0) {
        ++quietRounds;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else {
        quietRounds = 0;
        PumpWindowMessages();
      }
    }
  }
  void TearDown() override { EngineEnd(); }
};

struct KeyCase {
  SDL_Scancode scancode;
  std::vector<int> codes;
};

TEST_F(KeyboardTest, KeyEventsReachTheStateArrayWithTheEngineCodes) {
  const KeyCase cases[] = {
      // The game's keys.
      {SDL_SCANCODE_ESCAPE, {1}},
      {SDL_SCANCODE_TAB, {15}},
      {SDL_SCANCODE_Q, {16}},
      {SDL_SCANCODE_P, {25}},
      {SDL_SCANCODE_RETURN, {28, 156}},
      {SDL_SCANCODE_A, {30}},
      {SDL_SCANCODE_S, {31}},
      {SDL_SCANCODE_Z, {44}},
      {SDL_SCANCODE_X, {45}},
      {SDL_SCANCODE_UP, {200}},
      {SDL_SCANCODE_LEFT, {203}},
      {SDL_SCANCODE_RIGHT, {205}},
      {SDL_SCANCODE_DOWN, {208}},
      // The rest of the key table, by kind.
      {SDL_SCANCODE_KP_ENTER, {28, 156}},
      {SDL_SCANCODE_B, {48}},
      {SDL_SCANCODE_0, {11}},
      {SDL_SCANCODE_1, {2}},
      {SDL_SCANCODE_MINUS, {12}},
      {SDL_SCANCODE_EQUALS, {144}},
      {SDL_SCANCODE_LEFTBRACKET, {145}},
      {SDL_SCANCODE_RIGHTBRACKET, {26}},
      {SDL_SCANCODE_BACKSLASH, {27}},
      {SDL_SCANCODE_SEMICOLON, {39}},
      {SDL_SCANCODE_APOSTROPHE, {146}},
      {SDL_SCANCODE_GRAVE, {148}},
      {SDL_SCANCODE_INTERNATIONAL1, {43}},
      {SDL_SCANCODE_INTERNATIONAL3, {125}},
      {SDL_SCANCODE_INTERNATIONAL2, {112}},
      {SDL_SCANCODE_INTERNATIONAL4, {121}},
      {SDL_SCANCODE_INTERNATIONAL5, {123}},
      {SDL_SCANCODE_COMMA, {51}},
      {SDL_SCANCODE_SLASH, {53}},
      {SDL_SCANCODE_SPACE, {57}},
      {SDL_SCANCODE_BACKSPACE, {14}},
      {SDL_SCANCODE_DELETE, {211}},
      {SDL_SCANCODE_PAGEUP, {201}},
      {SDL_SCANCODE_INSERT, {210}},
      {SDL_SCANCODE_NUMLOCKCLEAR, {69}},
      {SDL_SCANCODE_KP_0, {82}},
      {SDL_SCANCODE_KP_7, {71}},
      {SDL_SCANCODE_KP_DIVIDE, {181}},
      {SDL_SCANCODE_KP_MULTIPLY, {55}},
      {SDL_SCANCODE_LSHIFT, {42}},
      {SDL_SCANCODE_RSHIFT, {54}},
      {SDL_SCANCODE_LCTRL, {29}},
      {SDL_SCANCODE_RCTRL, {157}},
      {SDL_SCANCODE_LALT, {56}},
      {SDL_SCANCODE_RALT, {184}},
      {SDL_SCANCODE_SCROLLLOCK, {70}},
      {SDL_SCANCODE_APPLICATION, {221}},
      {SDL_SCANCODE_CAPSLOCK, {58}},
      {SDL_SCANCODE_PRINTSCREEN, {183}},
      {SDL_SCANCODE_PAUSE, {197}},
      {SDL_SCANCODE_LGUI, {219}},
      {SDL_SCANCODE_RGUI, {220}},
      {SDL_SCANCODE_F1, {59}},
      {SDL_SCANCODE_F10, {68}},
      {SDL_SCANCODE_F11, {87}},
      {SDL_SCANCODE_F12, {88}},
      // Keys the table leaves out get their usual codes.
      {SDL_SCANCODE_F13, {100}},
      {SDL_SCANCODE_KP_EQUALS, {141}},
      // A key without a code stays 0.
      {SDL_SCANCODE_F24, {}},
  };
  ASSERT_TRUE(DownCodes().empty());
  for (const KeyCase& c : cases) {
    PushKey(c.scancode, true);
    EXPECT_EQ(DownCodes(), c.codes) << SDL_GetScancodeName(c.scancode);
    for (int code : c.codes) EXPECT_EQ(CheckKey(code), 1) << SDL_GetScancodeName(c.scancode);
    PushKey(c.scancode, false);
    EXPECT_TRUE(DownCodes().empty()) << SDL_GetScancodeName(c.scancode);
  }
}

TEST_F(KeyboardTest, KeysHeldTogetherAreAllDown) {
  PushKey(SDL_SCANCODE_LEFT, true);
  PushKey(SDL_SCANCODE_Z, true);
  EXPECT_EQ(DownCodes(), (std::vector<int>{44, 203}));
  PushKey(SDL_SCANCODE_LEFT, false);
  EXPECT_EQ(DownCodes(), (std::vector<int>{44}));
  // Losing the focus lets go of every key.
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  e.window.data1 = kInjectedMark;
  e.window.windowID = SDL_GetWindowID(MainWindow());
  SDL_PushEvent(&e);
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  SDL_PushEvent(&e);
  EXPECT_TRUE(DownCodes().empty());
}

TEST_F(KeyboardTest, ReadsWithinOneMillisecondGiveTheSameSnapshot) {
  char first[kKeyStateArraySize];
  char second[kKeyStateArraySize];
  // Retried until both reads fall into one millisecond of the clock.
  for (int attempt = 0; attempt < 100; ++attempt) {
    WaitForNextMillisecond();
    const int tick = GetTickMs();
    ASSERT_EQ(GetKeyStateAll(first), 0);
    PushKey(SDL_SCANCODE_A, true);
    ASSERT_EQ(GetKeyStateAll(second), 0);
    const bool sameMillisecond = GetTickMs() == tick;
    PushKey(SDL_SCANCODE_A, false);
    (void)DownCodes();
    if (!sameMillisecond) continue;
    EXPECT_EQ(first[30], 0);
    EXPECT_EQ(second[30], 0) << "the second read of the same millisecond read again";
    return;
  }
  GTEST_SKIP() << "no two reads fell into one millisecond";
}

TEST_F(KeyboardTest, CheckKeyRefusesCodesOutsideTheArray) {
  EXPECT_EQ(CheckKey(-1), -1);
  EXPECT_EQ(CheckKey(256), -1);
  EXPECT_EQ(CheckKey(0), 0);
  EXPECT_EQ(GetKeyStateAll(nullptr), -1);
}

}  // namespace
