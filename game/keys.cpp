// Kumipaz key states: the press-edge convention over the frame's key snapshot. Depends on keys.h.
#include "keys.h"

char gKeyStates[kKeyCount];
int gPrevKeyStates[kKeyCount];

namespace {

bool IsValidKey(int key) { return key >= 0 && key < kKeyCount; }

}  // namespace

bool IsKeyDown(int key) { return IsValidKey(key) && gKeyStates[key] != 0; }

bool IsKeyPressEdge(int key) {
  return IsValidKey(key) && gKeyStates[key] == 1 && gPrevKeyStates[key] == 0;
}

bool TakeKeyPress(int key) {
  if (!IsKeyPressEdge(key)) return false;
  gPrevKeyStates[key] = 1;
  return true;
}

void StorePrevKeyStates() {
  for (int k = 0; k < kKeyCount; ++k) gPrevKeyStates[k] = static_cast<signed char>(gKeyStates[k]);
}

void ClearKeyStates() {
  for (int k = 0; k < kKeyCount; ++k) {
    gKeyStates[k] = 0;
    gPrevKeyStates[k] = 0;
  }
}
