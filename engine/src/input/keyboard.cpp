// Keyboard and joypads: input start and stop, the one key state array (fed by the key events the
// message pump passes on, in engine key codes), the key refresh (at most once per millisecond of
// the timer, optionally pumping the window's events first, never re-entering itself), and the
// key state handed to the game as 0/1 bytes indexed by key code. Joypads are found at start-up
// and refreshed each frame; nothing reads them. Main thread. Depends on the platform's input
// seam, the window's pump and inactive wait (public API), the main-thread record, the log, the
// clocks and the character-code conversion.
#include "ViZav/CharCode.h"
#include "ViZav/Engine.h"
#include "ViZav/Input.h"
#include "ViZav/Log.h"
#include "ViZav/Time.h"
#include "ViZav/Window.h"
#include "core/main_thread.h"
#include "input/keyboard.h"
#include "platform/game_controllers.h"

namespace ViZav {
namespace {

inline constexpr int kMaxPads = 16;
inline constexpr int kPadDirections = 4;
inline constexpr int kPadButtons = 32;

// Key codes assigned to a pad's directions and buttons, two per entry, -1 when empty.
struct PadKeyAssignment {
  int directions[kPadDirections][2];  // down, left, right, up
  int buttons[kPadButtons][2];
};

struct KeyboardRecord {
  unsigned char keyState[256];  // bit 7 set while down, by engine key code
  InputConfig config;           // from the last start
  int lastRefresh;
  int refreshInProgress;
  int started;
  int assignmentMade;
  int padCount;
  PadKeyAssignment pad1;
};

KeyboardRecord gKeyboard{};

// Pad 1's default keyboard assignment, made on the first start only.
void AssignDefaultPadKeys() {
  PadKeyAssignment& a = gKeyboard.pad1;
  for (auto& d : a.directions) d[0] = d[1] = -1;
  for (auto& b : a.buttons) b[0] = b[1] = -1;
  const int directions[kPadDirections][2] = {{80, 208}, {75, 203}, {77, 205}, {72, 200}};
  for (int i = 0; i < kPadDirections; ++i) {
    a.directions[i][0] = directions[i][0];
    a.directions[i][1] = directions[i][1];
  }
  const int buttons[10] = {44, 45, 46, 30, 31, 32, 16, 17, 1, 57};
  for (int i = 0; i < 10; ++i) a.buttons[i][0] = buttons[i];
}

void SetUpPads() {
  LogAdd(u"ジョイパッドの初期化... \n");
  gKeyboard.padCount = PlatformOpenControllers(kMaxPads);
  for (int i = 0; i < gKeyboard.padCount; ++i) {
    char16_t name[256];
    if (ConvertStringCharCode(PlatformControllerName(i), kCodePageUtf8, name, sizeof name,
                              kCodePageUtf16LE) <= 0) {
      name[0] = 0;
    }
    LogAdd(u"入力装置を見つけました\n");
    LogFormat(u"Device Instance Name : %s", name);
    LogFormat(u"Device Product Name  : %s", name);
  }
  LogAdd(u"ジョイパッドの初期化は正常に終了しました\n");
}

int Ask(int (*question)()) { return question != nullptr ? question() : 0; }

// What a key read does first: waits while the window is inactive, refuses before start-up and
// after shutdown, starts input on demand, and refreshes the state. 0 when the state may be read,
// else 1 with the result to give.
int PrepareRead(int* result) {
  const InputConfig& config = gKeyboard.config;
  if (!Ask(config.windowActive)) WaitWhileInactive();
  // Before start-up and after shutdown there is no keyboard to read.
  if (!Ask(config.engineRunning)) {
    *result = -1;
    return 1;
  }
  if (!gKeyboard.started) {
    if (Ask(config.windowClosed)) {
      *result = -1;
      return 1;
    }
    *result = StartInput(config);
    return 1;
  }
  if (!gKeyboard.refreshInProgress) {
    gKeyboard.refreshInProgress = 1;
    KeyboardRefresh(1);
    gKeyboard.refreshInProgress = 0;
  }
  return 0;
}

}  // namespace

int StartInput(const InputConfig& config) {
  gKeyboard.config = config;
  if (gKeyboard.started) return 0;
  LogAdd(u"DirectInput関係初期化処理\n");
  LogIndent();
  // The keyboard is read from the platform's key state; there is no DirectInput device.
  LogAdd(u"DirectInput を使用しません。\n");
  SetUpPads();
  gKeyboard.lastRefresh = GetTickMs();
  LogUnindent();
  LogAdd(u"DirectInput 関連の初期化は正常に終了しました\n");
  if (!gKeyboard.assignmentMade) {
    AssignDefaultPadKeys();
    gKeyboard.assignmentMade = 1;
  }
  gKeyboard.started = 1;
  return 0;
}

void StopInput() {
  if (!gKeyboard.started) return;
  PlatformCloseControllers();
  gKeyboard.padCount = 0;
  ReleaseAllKeys();
  gKeyboard.started = 0;
  LogAdd(u"入力関連の終了処理... 完了\n");
}

int IsInputStarted() { return gKeyboard.started; }

int KeyboardRefresh(int pumpFirst) {
  if (!IsEngineMainThread()) return 0;
  const int now = GetTickMs();
  if (now == gKeyboard.lastRefresh) return 0;
  gKeyboard.lastRefresh = now;
  if (pumpFirst && PumpWindowMessages() != 0) return 0;
  return 1;
}

void InputFrameService() {
  if (!gKeyboard.started) return;
  if (!gKeyboard.refreshInProgress) {
    gKeyboard.refreshInProgress = 1;
    KeyboardRefresh(0);
    gKeyboard.refreshInProgress = 0;
  }
  PlatformUpdateControllers();
}

void NoteKeyEvent(int code, int secondCode, int down) {
  const unsigned char state = down ? 0x80 : 0;
  if (code > 0 && code < kKeyStateArraySize) gKeyboard.keyState[code] = state;
  if (secondCode > 0 && secondCode < kKeyStateArraySize) gKeyboard.keyState[secondCode] = state;
}

void ReleaseAllKeys() {
  for (unsigned char& key : gKeyboard.keyState) key = 0;
}

int GetKeyStateAll(char* keyStateArray) {
  if (keyStateArray == nullptr) return -1;
  if (!IsEngineMainThread()) return -1;
  int result = 0;
  if (PrepareRead(&result)) return result;
  for (int i = 0; i < kKeyStateArraySize; ++i) {
    keyStateArray[i] = static_cast<char>(gKeyboard.keyState[i] >> 7);
  }
  return 0;
}

int CheckKey(int keyCode) {
  if (keyCode < 0 || keyCode >= kKeyStateArraySize) return -1;
  if (!IsEngineMainThread()) return -1;
  int result = 0;
  if (PrepareRead(&result)) return result < 0 ? -1 : 0;
  return (gKeyboard.keyState[keyCode] >> 7) & 1;
}

}  // namespace ViZav
