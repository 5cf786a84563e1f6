// Kumipaz key states: the press-edge convention over the frame's key snapshot. Depends on keys.h.
#include "keys.h"

char KeyStates[KeyCount];
int PrevKeyStates[KeyCount];

namespace {

bool IsValidKey(int key) { return key >= 0 && key < KeyCount; }

}  // namespace

bool IsKeyDown(int key) { return IsValidKey(key) && KeyStates[key] != 0; }

bool IsKeyPressEdge(int key) {
  return IsValidKey(key) && KeyStates[key] == 1 && PrevKeyStates[key] == 0;
}

bool TakeKeyPress(int key) {
  if (!IsKeyPressEdge(key)) return false;
  PrevKeyStates[key] = 1;
  return true;
}

void StorePrevKeyStates() {
  for (int k = 0; k < KeyCount; ++k) PrevKeyStates[k] = static_cast<signed char>(KeyStates[k]);
}

void ClearKeyStates() {
  for (int k = 0; k < KeyCount; ++k) {
    KeyStates[k] = 0;
    PrevKeyStates[k] = 0;
  }
}
