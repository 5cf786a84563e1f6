// Keyboard and joypads: input start and stop, the one key state array (fed by the key events the
// message pump passes on, in engine key codes), the key refresh (at most once per millisecond of
// the timer, optionally pumping the window's events first, never re-entering itself), and the
// key state handed to the game as 0/1 bytes indexed by key code. Joypads are found at start-up,
// followed as they are plugged in or pulled out (each frame service applies what the pump
// noted) and read through the pad-to-key assignment: a key reads as down while the keyboard or
// any connected pad holds it. Pad keys are worked out at each read from the pads' live state, so
// a pad that goes leaves no key behind. When the environment names a virtual pad feed (a test
// aid, platform/virtual_pad_feed.h), it is opened at input start and read by each frame service
// before the pads' update. Main thread. Depends on the platform's input seams, the window's
// pump and inactive wait (public API), the main-thread record, the log, the clocks and the
// character-code conversion.
#include <cstdint>
#include <cstring>

#include "ViZav/CharCode.h"
#include "ViZav/Engine.h"
#include "ViZav/Input.h"
#include "ViZav/Log.h"
#include "ViZav/Time.h"
#include "ViZav/Window.h"
#include "core/main_thread.h"
#include "input/keyboard.h"
#include "platform/game_controllers.h"
#include "platform/virtual_pad_feed.h"

namespace ViZav {
namespace {

// The pad-to-key assignment and the pads' settings: set by the game at any time, kept across
// engine starts.
struct PadRecord {
  int keyPlusOne[kPadInputCount];      // the assigned key code + 1 by pad input; 0 for none
  int assigned;                        // inputs with a key
  int deadZone = kDefaultPadDeadZone;  // thousandths of full deflection
  int changeCount;                     // pads opened or closed so far
};

struct KeyboardRecord {
  unsigned char keyState[256];  // bit 7 set while down, by engine key code
  InputConfig config;           // from the last start
  int lastRefresh;
  int refreshInProgress;
  int started;
  int padCount;
};

KeyboardRecord gKeyboard{};
PadRecord gPads{};

// A pad opened or closed after start-up: one line, then the count moves.
void ReportPadChange(const char* nameUtf8, int opened) {
  char16_t name[256];
  if (ConvertStringCharCode(nameUtf8, kCodePageUtf8, name, sizeof name, kCodePageUtf16LE) <= 0) {
    name[0] = 0;
  }
  LogFormat(opened ? u"入力装置を接続しました : %s" : u"入力装置が外されました : %s", name);
  gPads.changeCount += 1;
}

// Marks with 0x80 in `keys` every key that an assigned input of a connected pad holds.
void MarkPadKeys(unsigned char* keys) {
  if (gPads.assigned == 0 || !gKeyboard.started) return;
  std::uint32_t held = 0;
  const int pads = PlatformControllerCount();
  for (int i = 0; i < pads; ++i) held |= PlatformControllerHeldInputs(i, gPads.deadZone);
  for (int input = 0; input < kPadInputCount; ++input) {
    if ((held >> input & 1) != 0 && gPads.keyPlusOne[input] != 0) {
      keys[gPads.keyPlusOne[input] - 1] = 0x80;
    }
  }
}

// A line of the virtual pad feed's (UTF-8) into the log.
void LogPadFeed(const char* textUtf8) {
  char16_t text[512];
  if (ConvertStringCharCode(textUtf8, kCodePageUtf8, text, sizeof text, kCodePageUtf16LE) <= 0) {
    text[0] = 0;
  }
  LogFormat(u"%s", text);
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
  gPads.changeCount += gKeyboard.padCount;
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
  PlatformOpenVirtualPadFeed(&LogPadFeed);
  gKeyboard.lastRefresh = GetTickMs();
  LogUnindent();
  LogAdd(u"DirectInput 関連の初期化は正常に終了しました\n");
  gKeyboard.started = 1;
  return 0;
}

void StopInput() {
  if (!gKeyboard.started) return;
  PlatformCloseVirtualPadFeed();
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
  PlatformServiceVirtualPadFeed();
  PlatformUpdateControllers();
  PlatformSyncControllers(&ReportPadChange);
  gKeyboard.padCount = PlatformControllerCount();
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
  unsigned char keys[kKeyStateArraySize];
  std::memcpy(keys, gKeyboard.keyState, sizeof keys);
  MarkPadKeys(keys);
  for (int i = 0; i < kKeyStateArraySize; ++i) {
    keyStateArray[i] = static_cast<char>(keys[i] >> 7);
  }
  return 0;
}

int CheckKey(int keyCode) {
  if (keyCode < 0 || keyCode >= kKeyStateArraySize) return -1;
  if (!IsEngineMainThread()) return -1;
  int result = 0;
  if (PrepareRead(&result)) return result < 0 ? -1 : 0;
  if ((gKeyboard.keyState[keyCode] >> 7) & 1) return 1;
  unsigned char keys[kKeyStateArraySize] = {};
  MarkPadKeys(keys);
  return (keys[keyCode] >> 7) & 1;
}

int SetPadKeyAssignment(int padInput, int keyCode) {
  if (padInput < 0 || padInput >= kPadInputCount) return -1;
  if (keyCode != -1 && (keyCode < 1 || keyCode >= kKeyStateArraySize)) return -1;
  int& slot = gPads.keyPlusOne[padInput];
  gPads.assigned += (keyCode != -1 ? 1 : 0) - (slot != 0 ? 1 : 0);
  slot = keyCode + 1;
  return 0;
}

int GetPadKeyAssignment(int padInput) {
  if (padInput < 0 || padInput >= kPadInputCount) return -1;
  return gPads.keyPlusOne[padInput] - 1;
}

int ClearPadKeyAssignments() {
  for (int& slot : gPads.keyPlusOne) slot = 0;
  gPads.assigned = 0;
  return 0;
}

int GetPadCount() {
  if (!gKeyboard.started || !IsEngineMainThread()) return 0;
  return PlatformControllerCount();
}

int GetPadName(int pad, char16_t* name, int capacity) {
  if (name == nullptr || capacity < 1) return -1;
  if (!gKeyboard.started || !IsEngineMainThread()) return -1;
  if (pad < 0 || pad >= PlatformControllerCount()) return -1;
  char16_t full[256];
  if (ConvertStringCharCode(PlatformControllerName(pad), kCodePageUtf8, full, sizeof full,
                            kCodePageUtf16LE) <= 0) {
    full[0] = 0;
  }
  int length = 0;
  while (full[length] != 0 && length < capacity - 1) {
    name[length] = full[length];
    ++length;
  }
  // A cut never leaves half of a surrogate pair.
  if (length > 0 && full[length] != 0 && full[length - 1] >= 0xD800 && full[length - 1] < 0xDC00) {
    --length;
  }
  name[length] = 0;
  return length;
}

int GetPadChangeCount() { return gPads.changeCount; }

int SetPadDeadZone(int permille) {
  if (permille < 0 || permille > 999) return -1;
  gPads.deadZone = permille;
  return 0;
}

int GetPadDeadZone() { return gPads.deadZone; }

}  // namespace ViZav
