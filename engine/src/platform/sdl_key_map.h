// Inside the platform layer: the engine key codes of an SDL scancode (sdl_key_map.cpp), used by
// the event poll so that key events leave the platform already in engine codes.
#pragma once

namespace ViZav {

// The key's engine code and second code (0 when it has one code). 1 when the key has a code;
// 0, with both codes 0, when it has none.
int SdlScancodeKeyCodes(int scancode, int* code, int* secondCode);

}  // namespace ViZav
