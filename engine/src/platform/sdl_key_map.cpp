// The engine key codes of SDL's scancodes. SDL scancodes name physical key positions; each is
// given the engine key code (a PC scan code as the DirectInput keyboard numbers it) of the key
// at that position on the Japanese layout the engine's key table is written for, so every code
// of that table has a key, and the keys the table leaves out get their usual codes. Both Enter
// keys report 28 and 156, as the engine's key table has it. The event poll (window_sdl.cpp)
// translates each key event once, here. Depends on SDL2.
#include "platform/sdl_key_map.h"

#include <SDL.h>

namespace ViZav {
namespace {

struct KeyMapping {
  SDL_Scancode scancode;
  int code;
  int secondCode;  // 0 when the key has one code
};

constexpr KeyMapping kKeyMap[] = {
    // Letters.
    {SDL_SCANCODE_A, 30, 0}, {SDL_SCANCODE_B, 48, 0}, {SDL_SCANCODE_C, 46, 0},
    {SDL_SCANCODE_D, 32, 0}, {SDL_SCANCODE_E, 18, 0}, {SDL_SCANCODE_F, 33, 0},
    {SDL_SCANCODE_G, 34, 0}, {SDL_SCANCODE_H, 35, 0}, {SDL_SCANCODE_I, 23, 0},
    {SDL_SCANCODE_J, 36, 0}, {SDL_SCANCODE_K, 37, 0}, {SDL_SCANCODE_L, 38, 0},
    {SDL_SCANCODE_M, 50, 0}, {SDL_SCANCODE_N, 49, 0}, {SDL_SCANCODE_O, 24, 0},
    {SDL_SCANCODE_P, 25, 0}, {SDL_SCANCODE_Q, 16, 0}, {SDL_SCANCODE_R, 19, 0},
    {SDL_SCANCODE_S, 31, 0}, {SDL_SCANCODE_T, 20, 0}, {SDL_SCANCODE_U, 22, 0},
    {SDL_SCANCODE_V, 47, 0}, {SDL_SCANCODE_W, 17, 0}, {SDL_SCANCODE_X, 45, 0},
    {SDL_SCANCODE_Y, 21, 0}, {SDL_SCANCODE_Z, 44, 0},
    // Digits.
    {SDL_SCANCODE_1, 2, 0}, {SDL_SCANCODE_2, 3, 0}, {SDL_SCANCODE_3, 4, 0},
    {SDL_SCANCODE_4, 5, 0}, {SDL_SCANCODE_5, 6, 0}, {SDL_SCANCODE_6, 7, 0},
    {SDL_SCANCODE_7, 8, 0}, {SDL_SCANCODE_8, 9, 0}, {SDL_SCANCODE_9, 10, 0},
    {SDL_SCANCODE_0, 11, 0},
    // Arrows and the editing block.
    {SDL_SCANCODE_LEFT, 203, 0}, {SDL_SCANCODE_UP, 200, 0}, {SDL_SCANCODE_RIGHT, 205, 0},
    {SDL_SCANCODE_DOWN, 208, 0}, {SDL_SCANCODE_PAGEUP, 201, 0}, {SDL_SCANCODE_PAGEDOWN, 209, 0},
    {SDL_SCANCODE_END, 207, 0}, {SDL_SCANCODE_HOME, 199, 0}, {SDL_SCANCODE_INSERT, 210, 0},
    {SDL_SCANCODE_DELETE, 211, 0},
    // Punctuation, by the Japanese layout's keys at these positions.
    {SDL_SCANCODE_MINUS, 12, 0},         // - =
    {SDL_SCANCODE_EQUALS, 144, 0},       // ^ ~
    {SDL_SCANCODE_LEFTBRACKET, 145, 0},  // @ `
    {SDL_SCANCODE_RIGHTBRACKET, 26, 0},  // [ {
    {SDL_SCANCODE_BACKSLASH, 27, 0},     // ] }
    {SDL_SCANCODE_NONUSHASH, 27, 0},     // ] }
    {SDL_SCANCODE_SEMICOLON, 39, 0},     // ; +
    {SDL_SCANCODE_APOSTROPHE, 146, 0},   // : *
    {SDL_SCANCODE_GRAVE, 148, 0},        // half-width / full-width
    {SDL_SCANCODE_COMMA, 51, 0},
    {SDL_SCANCODE_PERIOD, 52, 0},
    {SDL_SCANCODE_SLASH, 53, 0},
    {SDL_SCANCODE_INTERNATIONAL1, 43, 0},  // \ _
    {SDL_SCANCODE_NONUSBACKSLASH, 43, 0},
    {SDL_SCANCODE_INTERNATIONAL3, 125, 0},  // yen
    {SDL_SCANCODE_INTERNATIONAL2, 112, 0},  // katakana / hiragana
    {SDL_SCANCODE_LANG3, 112, 0},
    {SDL_SCANCODE_LANG4, 112, 0},
    {SDL_SCANCODE_INTERNATIONAL4, 121, 0},  // convert
    {SDL_SCANCODE_INTERNATIONAL5, 123, 0},  // no convert
    {SDL_SCANCODE_LANG5, 148, 0},
    // Control keys.
    {SDL_SCANCODE_ESCAPE, 1, 0}, {SDL_SCANCODE_SPACE, 57, 0}, {SDL_SCANCODE_BACKSPACE, 14, 0},
    {SDL_SCANCODE_TAB, 15, 0}, {SDL_SCANCODE_RETURN, 28, 156}, {SDL_SCANCODE_CAPSLOCK, 58, 0},
    {SDL_SCANCODE_PRINTSCREEN, 183, 0}, {SDL_SCANCODE_SCROLLLOCK, 70, 0},
    {SDL_SCANCODE_PAUSE, 197, 0}, {SDL_SCANCODE_LGUI, 219, 0}, {SDL_SCANCODE_RGUI, 220, 0},
    {SDL_SCANCODE_APPLICATION, 221, 0},
    {SDL_SCANCODE_LSHIFT, 42, 0}, {SDL_SCANCODE_RSHIFT, 54, 0}, {SDL_SCANCODE_LCTRL, 29, 0},
    {SDL_SCANCODE_RCTRL, 157, 0}, {SDL_SCANCODE_LALT, 56, 0}, {SDL_SCANCODE_RALT, 184, 0},
    // Numeric pad.
    {SDL_SCANCODE_NUMLOCKCLEAR, 69, 0}, {SDL_SCANCODE_KP_0, 82, 0}, {SDL_SCANCODE_KP_1, 79, 0},
    {SDL_SCANCODE_KP_2, 80, 0}, {SDL_SCANCODE_KP_3, 81, 0}, {SDL_SCANCODE_KP_4, 75, 0},
    {SDL_SCANCODE_KP_5, 76, 0}, {SDL_SCANCODE_KP_6, 77, 0}, {SDL_SCANCODE_KP_7, 71, 0},
    {SDL_SCANCODE_KP_8, 72, 0}, {SDL_SCANCODE_KP_9, 73, 0}, {SDL_SCANCODE_KP_MULTIPLY, 55, 0},
    {SDL_SCANCODE_KP_PLUS, 78, 0}, {SDL_SCANCODE_KP_MINUS, 74, 0},
    {SDL_SCANCODE_KP_PERIOD, 83, 0}, {SDL_SCANCODE_KP_DIVIDE, 181, 0},
    {SDL_SCANCODE_KP_ENTER, 28, 156}, {SDL_SCANCODE_KP_EQUALS, 141, 0},
    {SDL_SCANCODE_KP_COMMA, 179, 0},
    // Function keys.
    {SDL_SCANCODE_F1, 59, 0}, {SDL_SCANCODE_F2, 60, 0}, {SDL_SCANCODE_F3, 61, 0},
    {SDL_SCANCODE_F4, 62, 0}, {SDL_SCANCODE_F5, 63, 0}, {SDL_SCANCODE_F6, 64, 0},
    {SDL_SCANCODE_F7, 65, 0}, {SDL_SCANCODE_F8, 66, 0}, {SDL_SCANCODE_F9, 67, 0},
    {SDL_SCANCODE_F10, 68, 0}, {SDL_SCANCODE_F11, 87, 0}, {SDL_SCANCODE_F12, 88, 0},
    {SDL_SCANCODE_F13, 100, 0}, {SDL_SCANCODE_F14, 101, 0}, {SDL_SCANCODE_F15, 102, 0},
    // System and media keys.
    {SDL_SCANCODE_POWER, 222, 0}, {SDL_SCANCODE_SLEEP, 223, 0}, {SDL_SCANCODE_MUTE, 160, 0},
    {SDL_SCANCODE_AUDIOMUTE, 160, 0}, {SDL_SCANCODE_VOLUMEDOWN, 174, 0},
    {SDL_SCANCODE_VOLUMEUP, 176, 0}, {SDL_SCANCODE_AUDIONEXT, 153, 0},
    {SDL_SCANCODE_AUDIOPREV, 144, 0}, {SDL_SCANCODE_AUDIOSTOP, 164, 0},
    {SDL_SCANCODE_AUDIOPLAY, 162, 0}, {SDL_SCANCODE_MEDIASELECT, 237, 0},
    {SDL_SCANCODE_CALCULATOR, 161, 0}, {SDL_SCANCODE_MAIL, 236, 0},
    {SDL_SCANCODE_COMPUTER, 235, 0}, {SDL_SCANCODE_WWW, 178, 0}, {SDL_SCANCODE_AC_HOME, 178, 0},
    {SDL_SCANCODE_AC_SEARCH, 229, 0}, {SDL_SCANCODE_AC_BOOKMARKS, 230, 0},
    {SDL_SCANCODE_AC_REFRESH, 231, 0}, {SDL_SCANCODE_AC_STOP, 232, 0},
    {SDL_SCANCODE_AC_FORWARD, 233, 0}, {SDL_SCANCODE_AC_BACK, 234, 0},
};

}  // namespace

int SdlScancodeKeyCodes(int scancode, int* code, int* secondCode) {
  for (const KeyMapping& m : kKeyMap) {
    if (static_cast<int>(m.scancode) != scancode) continue;
    *code = m.code;
    *secondCode = m.secondCode;
    return 1;
  }
  *code = 0;
  *secondCode = 0;
  return 0;
}

}  // namespace ViZav
