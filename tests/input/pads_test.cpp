// Game pads through the real engine and SDL's virtual joysticks: pads plugged in after start-up
// are opened from the window's event pump, their inputs press the keys assigned to them in the
// key state (d-pad, face buttons, sticks against the dead zone, triggers), several pads and the
// keyboard press keys together, a pad pulled out mid-press lets go of its keys, joysticks that
// SDL cannot map are ignored, and with no assignment the key state is the keyboard's alone.
// Pads present at start-up keep their start-up log lines; later ones log a line each way; a
// mapping from SDL_GAMECONTROLLERCONFIG makes an unknown joystick a pad.
// Every wait pumps the engine until the state shows, with a cap that only fails the test.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ViZav/Engine.h"
#include "ViZav/Input.h"
#include "ViZav/Log.h"
#include "ViZav/Window.h"
#include "temp_dir.h"
#include "virtual_pad.h"
#include "window_events.h"

namespace {

using namespace ViZav;

using kumipaz_test::KeepOutForeignActivation;
using kumipaz_test::MainWindow;
using kumipaz_test::DownKeyCodes;
using kumipaz_test::PumpUntil;
using kumipaz_test::VirtualPad;

bool KeysAre(const std::vector<int>& codes) { return DownKeyCodes() == codes; }

void PushKey(SDL_Scancode scancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.windowID = SDL_GetWindowID(MainWindow());
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

std::string PadName(int pad) {
  char16_t name[128];
  const int length = GetPadName(pad, name, 128);
  if (length < 0) return "<none>";
  return std::string(name, name + length);
}

void StartEngine() { kumipaz_test::StartEngineForPads("KumipazPads"); }

class PadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearPadKeyAssignments();
    SetPadDeadZone(kDefaultPadDeadZone);
    StartEngine();
  }
  void TearDown() override {
    ClearPadKeyAssignments();
    SetPadDeadZone(kDefaultPadDeadZone);
    EngineEnd();
  }
};

TEST(PadAssignmentTest, RefusesInputsAndKeysOutOfRange) {
  ClearPadKeyAssignments();
  EXPECT_EQ(GetPadKeyAssignment(kPadDpadUp), -1);
  EXPECT_EQ(SetPadKeyAssignment(kPadDpadUp, kKeyUp), 0);
  EXPECT_EQ(GetPadKeyAssignment(kPadDpadUp), kKeyUp);
  EXPECT_EQ(SetPadKeyAssignment(kPadDpadUp, -1), 0);
  EXPECT_EQ(GetPadKeyAssignment(kPadDpadUp), -1);
  const int bad[][2] = {{-1, kKeyZ}, {kPadInputCount, kKeyZ}, {kPadButtonSouth, 0},
                        {kPadButtonSouth, -2}, {kPadButtonSouth, kKeyStateArraySize}};
  for (const auto& b : bad) {
    EXPECT_EQ(SetPadKeyAssignment(b[0], b[1]), -1) << b[0] << " " << b[1];
  }
  EXPECT_EQ(GetPadKeyAssignment(kPadButtonSouth), -1);
  EXPECT_EQ(GetPadKeyAssignment(kPadInputCount), -1);
  EXPECT_EQ(GetPadDeadZone(), kDefaultPadDeadZone);
  EXPECT_EQ(SetPadDeadZone(-1), -1);
  EXPECT_EQ(SetPadDeadZone(1000), -1);
  EXPECT_EQ(GetPadDeadZone(), kDefaultPadDeadZone);
  // Before the engine starts there are no pads.
  char16_t name[8];
  EXPECT_EQ(GetPadCount(), 0);
  EXPECT_EQ(GetPadName(0, name, 8), -1);
}

TEST_F(PadTest, APadPluggedInAfterStartPressesItsAssignedKey) {
  ASSERT_EQ(GetPadCount(), 0);
  const int changes = GetPadChangeCount();
  ASSERT_EQ(SetPadKeyAssignment(kPadButtonSouth, kKeyZ), 0);
  VirtualPad pad("Kumipaz Test Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  ASSERT_TRUE(PumpUntil([] { return GetPadCount() == 1; }));
  EXPECT_EQ(GetPadChangeCount(), changes + 1);
  EXPECT_EQ(PadName(0), "Kumipaz Test Pad");
  char16_t cut[5];
  EXPECT_EQ(GetPadName(0, cut, 5), 4);
  EXPECT_EQ(std::u16string(cut), u"Kumi");
  EXPECT_EQ(GetPadName(1, cut, 5), -1);
  EXPECT_EQ(GetPadName(0, cut, 0), -1);
  EXPECT_TRUE(DownKeyCodes().empty());

  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  ASSERT_TRUE(PumpUntil([] { return KeysAre({kKeyZ}); }));
  EXPECT_EQ(CheckKey(kKeyZ), 1);
  pad.Button(SDL_CONTROLLER_BUTTON_A, false);
  ASSERT_TRUE(PumpUntil([] { return KeysAre({}); }));
  EXPECT_EQ(CheckKey(kKeyZ), 0);
}

// One pad action: a button pressed, or an axis pushed from its rest to a value.
struct PadAction {
  const char* what;
  int input;   // the pad input assigned to the key
  int button;  // -1 for an axis action
  int axis;
  int value;
  int rest = 0;
};

TEST_F(PadTest, EachInputPressesItsKeyAndSticksCountBeyondTheDeadZone) {
  VirtualPad pad("Kumipaz Test Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  ASSERT_TRUE(PumpUntil([] { return GetPadCount() == 1; }));
  constexpr int kFull = SDL_JOYSTICK_AXIS_MAX;
  constexpr int kBeyond = kFull * 6 / 10;  // beyond the default dead zone
  const PadAction actions[] = {
      {"d-pad up", kPadDpadUp, SDL_CONTROLLER_BUTTON_DPAD_UP, 0, 0},
      {"d-pad down", kPadDpadDown, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, 0},
      {"d-pad left", kPadDpadLeft, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0, 0},
      {"d-pad right", kPadDpadRight, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, 0},
      {"south", kPadButtonSouth, SDL_CONTROLLER_BUTTON_A, 0, 0},
      {"east", kPadButtonEast, SDL_CONTROLLER_BUTTON_B, 0, 0},
      {"west", kPadButtonWest, SDL_CONTROLLER_BUTTON_X, 0, 0},
      {"north", kPadButtonNorth, SDL_CONTROLLER_BUTTON_Y, 0, 0},
      {"start", kPadButtonStart, SDL_CONTROLLER_BUTTON_START, 0, 0},
      {"back", kPadButtonBack, SDL_CONTROLLER_BUTTON_BACK, 0, 0},
      {"left shoulder", kPadButtonLeftShoulder, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0, 0},
      {"right shoulder", kPadButtonRightShoulder, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, 0},
      {"left stick press", kPadButtonLeftStick, SDL_CONTROLLER_BUTTON_LEFTSTICK, 0, 0},
      {"right stick press", kPadButtonRightStick, SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0, 0},
      {"left stick up", kPadLeftStickUp, -1, SDL_CONTROLLER_AXIS_LEFTY, -kBeyond},
      {"left stick down", kPadLeftStickDown, -1, SDL_CONTROLLER_AXIS_LEFTY, kBeyond},
      {"left stick left", kPadLeftStickLeft, -1, SDL_CONTROLLER_AXIS_LEFTX, -kBeyond},
      {"left stick right", kPadLeftStickRight, -1, SDL_CONTROLLER_AXIS_LEFTX, kBeyond},
      {"right stick up", kPadRightStickUp, -1, SDL_CONTROLLER_AXIS_RIGHTY, -kBeyond},
      {"right stick right", kPadRightStickRight, -1, SDL_CONTROLLER_AXIS_RIGHTX, kBeyond},
      // A trigger's raw axis runs from its rest at the low end to the high end.
      {"left trigger", kPadLeftTrigger, -1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, kFull / 2,
       VirtualPad::kTriggerRest},
      {"right trigger", kPadRightTrigger, -1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, kFull / 2,
       VirtualPad::kTriggerRest},
  };
  // Every input to its own key at once; the case's key is the only one down.
  for (int i = 0; i < kPadInputCount; ++i) ASSERT_EQ(SetPadKeyAssignment(i, 2 + i), 0);
  for (const PadAction& a : actions) {
    const int key = 2 + a.input;
    if (a.button >= 0) {
      pad.Button(a.button, true);
    } else {
      pad.Axis(a.axis, a.value);
    }
    EXPECT_TRUE(PumpUntil([key] { return KeysAre({key}); })) << a.what;
    if (a.button >= 0) {
      pad.Button(a.button, false);
    } else {
      pad.Axis(a.axis, a.rest);
    }
    EXPECT_TRUE(PumpUntil([] { return KeysAre({}); })) << a.what;
  }

  // Inside the dead zone a stick holds nothing. The button set in the same update marks when
  // SDL took the stick's new place in.
  const int inside = kFull * 3 / 10;
  const int marker = 2 + kPadButtonSouth;
  const int left = 2 + kPadLeftStickLeft;
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, -inside);
  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  ASSERT_TRUE(PumpUntil([&] { return CheckKey(marker) == 1; }));
  EXPECT_EQ(DownKeyCodes(), std::vector<int>{marker});
  // A smaller dead zone makes the same place count.
  ASSERT_EQ(SetPadDeadZone(200), 0);
  EXPECT_EQ(GetPadDeadZone(), 200);
  EXPECT_EQ(DownKeyCodes(), (std::vector<int>{marker, left}));
  ASSERT_EQ(SetPadDeadZone(kDefaultPadDeadZone), 0);
  EXPECT_EQ(DownKeyCodes(), std::vector<int>{marker});
}

TEST_F(PadTest, PadsAndTheKeyboardHoldKeysTogetherAndAPadPulledOutLetsGo) {
  ASSERT_EQ(SetPadKeyAssignment(kPadButtonSouth, kKeyZ), 0);
  ASSERT_EQ(SetPadKeyAssignment(kPadButtonEast, kKeyX), 0);
  const int changes = GetPadChangeCount();
  VirtualPad first("Kumipaz Test Pad One", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  VirtualPad second("Kumipaz Test Pad Two", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  ASSERT_TRUE(PumpUntil([] { return GetPadCount() == 2; }));
  EXPECT_EQ(GetPadChangeCount(), changes + 2);
  EXPECT_EQ(PadName(0), "Kumipaz Test Pad One");
  EXPECT_EQ(PadName(1), "Kumipaz Test Pad Two");

  // Each pad presses its own key; both hold Z.
  first.Button(SDL_CONTROLLER_BUTTON_A, true);
  second.Button(SDL_CONTROLLER_BUTTON_B, true);
  ASSERT_TRUE(PumpUntil([] { return KeysAre({kKeyZ, kKeyX}); }));
  second.Button(SDL_CONTROLLER_BUTTON_A, true);
  second.Button(SDL_CONTROLLER_BUTTON_B, false);
  ASSERT_TRUE(PumpUntil([] { return KeysAre({kKeyZ}); }));
  // The keyboard holds Z as well.
  PushKey(SDL_SCANCODE_Z, true);
  ASSERT_TRUE(PumpUntil([] { return KeysAre({kKeyZ}) && CheckKey(kKeyZ) == 1; }));

  // The first pad goes mid-press: Z stays, held by the second pad and the keyboard.
  first.Unplug();
  ASSERT_TRUE(PumpUntil([] { return GetPadCount() == 1; }));
  EXPECT_EQ(GetPadChangeCount(), changes + 3);
  EXPECT_EQ(PadName(0), "Kumipaz Test Pad Two");
  EXPECT_EQ(DownKeyCodes(), std::vector<int>{kKeyZ});
  // The keyboard lets go: the second pad still holds Z.
  PushKey(SDL_SCANCODE_Z, false);
  ASSERT_TRUE(PumpUntil([&] { return second.Shows(SDL_CONTROLLER_BUTTON_A, true); }));
  EXPECT_EQ(DownKeyCodes(), std::vector<int>{kKeyZ});
  // The second pad goes mid-press: nothing is left down.
  second.Unplug();
  ASSERT_TRUE(PumpUntil([] { return GetPadCount() == 0; }));
  EXPECT_EQ(GetPadChangeCount(), changes + 4);
  EXPECT_TRUE(DownKeyCodes().empty());
  EXPECT_EQ(CheckKey(kKeyZ), 0);
}

TEST_F(PadTest, WithoutAssignmentTheKeyStateIsTheKeyboardsAlone) {
  VirtualPad pad("Kumipaz Test Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  ASSERT_TRUE(PumpUntil([] { return GetPadCount() == 1; }));
  for (int b = 0; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b) pad.Button(b, true);
  for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) pad.Axis(a, SDL_JOYSTICK_AXIS_MAX);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  PushKey(SDL_SCANCODE_A, true);
  ASSERT_TRUE(PumpUntil([&] {
    return pad.Shows(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true) && CheckKey(kKeyA) == 1;
  }));
  EXPECT_EQ(DownKeyCodes(), std::vector<int>{kKeyA});
  // The pad was live all along: an assignment shows it at once.
  ASSERT_EQ(SetPadKeyAssignment(kPadDpadRight, kKeyRight), 0);
  EXPECT_EQ(DownKeyCodes(), (std::vector<int>{kKeyA, kKeyRight}));
  ASSERT_EQ(ClearPadKeyAssignments(), 0);
  EXPECT_EQ(DownKeyCodes(), std::vector<int>{kKeyA});
  PushKey(SDL_SCANCODE_A, false);
  ASSERT_TRUE(PumpUntil([] { return KeysAre({}); }));
}

TEST_F(PadTest, JoysticksSdlCannotMapAreIgnored) {
  ASSERT_EQ(SetPadKeyAssignment(kPadButtonSouth, kKeyZ), 0);
  VirtualPad unmapped("Kumipaz Unmapped Stick", SDL_JOYSTICK_TYPE_UNKNOWN);
  VirtualPad mapped("Kumipaz Test Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  // The device events come in the order of plugging, so the unmapped one was seen first.
  ASSERT_TRUE(PumpUntil([] { return GetPadCount() >= 1; }));
  EXPECT_EQ(GetPadCount(), 1);
  EXPECT_EQ(PadName(0), "Kumipaz Test Pad");
  unmapped.Button(0, true);
  mapped.Button(SDL_CONTROLLER_BUTTON_B, true);
  ASSERT_TRUE(PumpUntil([&] { return mapped.Shows(SDL_CONTROLLER_BUTTON_B, true); }));
  EXPECT_TRUE(DownKeyCodes().empty());
}

std::u16string ReadLog(const std::filesystem::path& file) {
  const std::string bytes = kumipaz_test::ReadFileBytes(file);
  std::u16string log;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    log.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return log;
}

TEST(PadStartUpTest, PadsPresentAtStartAndPluggedInLaterAreLoggedAndCounted) {
  kumipaz_test::ScopedTempDir folder;
  ClearPadKeyAssignments();
  // The test's own hold on SDL's joysticks lets a pad be there before the engine starts.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
  {
    VirtualPad early("Kumipaz Early Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    const int changes = GetPadChangeCount();
    SetLogOutputFlag(1);
    StartEngine();
    EXPECT_EQ(GetPadCount(), 1);
    EXPECT_EQ(GetPadChangeCount(), changes + 1);
    EXPECT_EQ(PadName(0), "Kumipaz Early Pad");
    // SDL's own notice of the pad present at start-up opens nothing twice.
    VirtualPad later("Kumipaz Later Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    EXPECT_TRUE(PumpUntil([] { return GetPadCount() == 2; }));
    EXPECT_EQ(GetPadChangeCount(), changes + 2);
    later.Unplug();
    EXPECT_TRUE(PumpUntil([] { return GetPadCount() == 1; }));
    EXPECT_EQ(GetPadChangeCount(), changes + 3);
    EngineEnd();
    SetLogOutputFlag(0);
    // The change count stays; the pads are closed with the engine.
    EXPECT_EQ(GetPadChangeCount(), changes + 3);
    EXPECT_EQ(GetPadCount(), 0);
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  const std::u16string log = ReadLog(folder.path() / "Log.txt");
  const std::u16string steps[] = {
      u"ジョイパッドの初期化... ",
      u"入力装置を見つけました",
      u"Device Instance Name : Kumipaz Early Pad",
      u"Device Product Name  : Kumipaz Early Pad",
      u"ジョイパッドの初期化は正常に終了しました",
      u"入力装置を接続しました : Kumipaz Later Pad",
      u"入力装置が外されました : Kumipaz Later Pad",
      u"入力関連の終了処理... 完了",
  };
  std::size_t at = 0;
  for (const std::u16string& step : steps) {
    const std::size_t found = log.find(step, at);
    ASSERT_NE(found, std::u16string::npos) << "missing or out of order: step " << (&step - steps);
    at = found + step.size();
  }
  EXPECT_EQ(log.find(u"入力装置を接続しました : Kumipaz Early Pad"), std::u16string::npos);
}

// In a process of its own, where SDL starts fresh: a joystick SDL cannot map by itself is put
// into SDL_GAMECONTROLLERCONFIG before the engine starts; the engine then opens it, and a second
// one like it plugged in later. Exits 0 when all held, else prints what went wrong and exits 1.
[[noreturn]] void RunMappedFromEnvironment() {
  // _exit: the engine's threads may still run, and static destructors must not wait for them.
  auto fail = [](const char* what) {
    std::fprintf(stderr, "%s (pads: %d, first: %s; SDL: %s)\n", what, GetPadCount(),
                 PadName(0).c_str(), SDL_GetError());
    _exit(1);
  };
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = 2;
  desc.nbuttons = 4;
  desc.vendor_id = 0x1209;
  desc.product_id = 0x4B50;
  desc.name = "Kumipaz Plain Stick";
  // The stick's GUID, from a first joystick start of SDL's. SDL reads its controller database
  // (the environment's entries with it) when the joystick subsystem starts, so the entry goes in
  // after this start has ended and before the next.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) fail("joystick start");
  int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) fail("attach");
  if (SDL_IsGameController(index)) fail("SDL mapped the plain stick by itself");
  char guid[64];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  const std::string mapping = std::string(guid) +
                              ",Kumipaz Mapped Stick,a:b2,b:b3,dpup:b0,dpdown:b1,leftx:a0,"
                              "lefty:a1,platform:Linux,";
  setenv("SDL_GAMECONTROLLERCONFIG", mapping.c_str(), 1);

  // One stick is there before the engine starts, one is plugged in while it runs.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) fail("joystick start again");
  index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) fail("attach again");
  SDL_Joystick* early = SDL_JoystickOpen(index);
  if (early == nullptr) fail("open");

  StartEngine();
  if (::testing::Test::HasFatalFailure()) fail("engine start");
  if (GetPadCount() != 1 || PadName(0) != "Kumipaz Mapped Stick") fail("not opened at start-up");
  SetPadKeyAssignment(kPadDpadUp, kKeyUp);
  SetPadKeyAssignment(kPadButtonSouth, kKeyZ);
  SetPadKeyAssignment(kPadLeftStickDown, kKeyDown);
  SDL_JoystickSetVirtualButton(early, 0, 1);
  SDL_JoystickSetVirtualAxis(early, 1, SDL_JOYSTICK_AXIS_MAX);
  if (!PumpUntil([] { return KeysAre({kKeyUp, kKeyDown}); })) fail("mapped inputs not seen");

  // A second one, plugged in while the engine runs, is mapped by the same entry.
  const int laterIndex = SDL_JoystickAttachVirtualEx(&desc);
  if (laterIndex < 0) fail("attach later");
  SDL_Joystick* later = SDL_JoystickOpen(laterIndex);
  if (later == nullptr) fail("open later");
  if (!PumpUntil([] { return GetPadCount() == 2; })) fail("not opened when plugged in");
  SDL_JoystickSetVirtualButton(later, 2, 1);
  if (!PumpUntil([] { return KeysAre({kKeyZ, kKeyUp, kKeyDown}); })) fail("second not seen");
  SDL_JoystickClose(later);
  SDL_JoystickClose(early);
  EngineEnd();
  std::fprintf(stderr, "the mapping from the environment held\n");
  _exit(0);
}

TEST(PadMappingDeathTest, AMappingFromTheEnvironmentMakesAnUnknownJoystickAPad) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunMappedFromEnvironment(), ::testing::ExitedWithCode(0),
              "the mapping from the environment held");
}

}  // namespace
