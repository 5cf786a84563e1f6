// The engine's start-up and shutdown with a real window under X (Xvfb in the test script): what
// they leave behind, the window's size and place, the message pump's five-event rule, closing,
// the inactive wait, the double-start check, the log of start-up and shutdown, and bad input.
#include <gtest/gtest.h>

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ViZav/AsyncLoad.h"
#include "ViZav/Engine.h"
#include "ViZav/Graphics.h"
#include "ViZav/Input.h"
#include "ViZav/Log.h"
#include "ViZav/Window.h"
#include "window_events.h"
#include "runtime/runtime.h"
#include "graphics/graphics_internal.h"
#include "loader/loader.h"
#include "platform/window.h"
#include "process_threads.h"
#include "temp_dir.h"

// Declared here so the second-instance test can copy the running process's environment into the
// child it spawns.
extern char** environ;

namespace {

using namespace ViZav;

// Holds the first instance's title for the spawned child. When it is absent, as in every ordinary
// run, EngineSecondInstance.Child skips itself.
constexpr const char* kSecondInstanceVariable = "KUMIPAZ_TEST_INSTANCE_TITLE";

// Copies each char into one char16_t unit, so only ASCII text comes through unchanged. The titles
// built by UniqueTitle are ASCII.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

using kumipaz_test::kInjectedMark;
using kumipaz_test::KeepOutForeignActivation;
using kumipaz_test::MainWindow;

// Builds a window event whose data1 carries kInjectedMark, like every event the tests inject. The
// window id is 0 when no window exists. A failed push ends only this helper, not the calling test.
void PushWindowEvent(Uint8 kind) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = kind;
  e.window.data1 = kInjectedMark;
  e.window.windowID = MainWindow() != nullptr ? SDL_GetWindowID(MainWindow()) : 0;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// With a null array and SDL_PEEKEVENT, SDL counts the matching events without removing them from
// the queue.
int QueuedEvents(Uint32 first, Uint32 last) {
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, first, last);
}

// Pumps until the queue has stayed empty for a while: the X server sends the new window's
// notices (map, expose, focus) some time after it was made.
void DrainEvents() {
  // Quiet means five empty checks in a row, at least 50 ms in all. The 500-round cap bounds the
  // wait when notices keep arriving.
  int quietRounds = 0;
  for (int i = 0; i < 500 && quietRounds < 5; ++i) {
    SDL_PumpEvents();
    if (QueuedEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == 0) {
      ++quietRounds;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      quietRounds = 0;
      // Events left in the queue are handed to the engine's pump, which takes at most five per
      // call, so a busy queue may need several rounds.
      PumpWindowMessages();
    }
  }
}

// The title names the program for the double-start check: unique per test and process, since
// the tests run side by side.
std::string UniqueTitle() {
  // For example, a test named TitleIsCutAt255Units in process 4242 gets
  // "KumipazRuntime-TitleIsCutAt255Units-4242".
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("KumipazRuntime-") + info->name() + "-" + std::to_string(getpid());
}

// All of these are set before EngineInit: windowed mode, a 1280x720 screen, scale 1.0 and the
// vertical-blank wait that later tests rely on.
void ApplyGameSettings(const std::string& title) {
  std::u16string wide = Widen(title);
  SetWindowTitle(wide.c_str());
  ChangeWindowMode(1);
  SetScreenMode(1280, 720, 32, 60);
  SetWindowSizeScale(1.0, -1.0);
  SetWaitVSync(1);
}

// EngineInit with the filter above in place (SDL forgets it whenever the engine stops SDL).
int StartEngine() {
  SDL_SetEventFilter(&KeepOutForeignActivation, nullptr);
  return EngineInit();
}

// SetUp only applies settings, so each test can change them before it starts the engine itself.
// TearDown's EngineEnd also runs after a test has already ended the engine, which returns 0 (see
// the second EngineEnd in the first test).
class EngineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    title_ = UniqueTitle();
    ApplyGameSettings(title_);
  }
  void TearDown() override { EngineEnd(); }
  std::string title_;
};

TEST_F(EngineWindowTest, StartAndEndLeaveNothingBehindAndRunTwice) {
  // Snapshot taken before any start. After each end, no thread outside this set may remain.
  const std::set<long> threadsBefore = kumipaz_test::ThreadIds();
  // Two rounds show that an ended engine can be started again with the same title and settings.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(StartEngine(), 0);
    SDL_Window* window = MainWindow();
    ASSERT_NE(window, nullptr);
    const Uint32 id = SDL_GetWindowID(window);
    EXPECT_STREQ(SDL_GetWindowTitle(window), title_.c_str());
    // The loaders, and whatever the platform's OpenGL runs while the window exists.
    EXPECT_GE(kumipaz_test::ThreadIds().size(), threadsBefore.size() + kLoaderThreadCount);
    EXPECT_EQ(StartEngine(), 0);  // already started: nothing changes
    EXPECT_EQ(MainWindow(), window);
    EXPECT_EQ(PumpWindowMessages(), 0);

    // After the end the window handle is gone and SDL's video subsystem is shut down.
    EXPECT_EQ(EngineEnd(), 0);
    EXPECT_EQ(GetMainWindowHandle(), nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    (void)id;
    EXPECT_TRUE(kumipaz_test::WaitUntilOnlyThreads(threadsBefore)) << "a thread outlived the end";
    // The per-user lock is free again.
    std::u16string wide = Widen(title_);
    // Taking the instance lock under the same title succeeds, with a token of 0 or more, only if
    // the engine let go of it.
    int token = PlatformAcquireInstanceLock(wide.c_str());
    EXPECT_GE(token, 0);
    PlatformReleaseInstanceLock(token);
    EXPECT_EQ(EngineEnd(), 0);  // not started: nothing to do
  }
}

// Expected client sizes truncate: 801 x 0.5 = 400.5 gives 400, and 601 x 0.5 = 300.5 gives 300.
struct ScaleCase {
  int screenWidth;
  int screenHeight;
  double scale;
  int clientWidth;
  int clientHeight;
};

class WindowScaleTest : public EngineWindowTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(WindowScaleTest, ClientAreaIsScreenTimesScaleCentred) {
  const ScaleCase& c = GetParam();
  // The screen mode has to be set before the start, because the window's full size comes from it.
  SetScreenMode(c.screenWidth, c.screenHeight, 32, 60);
  ASSERT_EQ(StartEngine(), 0);
  // After the start, the scale resizes the live window rather than the next one.
  EXPECT_EQ(SetWindowSizeScale(c.scale, -1.0), 0);
  int w = 0, h = 0;
  SDL_GetWindowSize(MainWindow(), &w, &h);
  EXPECT_EQ(w, c.clientWidth);
  EXPECT_EQ(h, c.clientHeight);
  SDL_Rect display{};
  ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowBordersSize(MainWindow(), &top, &left, &bottom, &right);
  // The X server applies a move asynchronously: the position is read once it has arrived. The
  // deadline only keeps a move that never comes from hanging the test.
  const int wantX = display.x + (display.w - (w + left + right)) / 2;
  const int wantY = display.y + (display.h - (h + top + bottom)) / 2;
  int x = 0, y = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    SDL_PumpEvents();
    SDL_GetWindowPosition(MainWindow(), &x, &y);
    if ((x == wantX && y == wantY) || std::chrono::steady_clock::now() > deadline) break;
    SDL_Delay(10);
  }
  EXPECT_EQ(x, wantX);
  EXPECT_EQ(y, wantY);
  // Size notices that come in later do not undo the scale.
  DrainEvents();
  SDL_GetWindowSize(MainWindow(), &w, &h);
  EXPECT_EQ(w, c.clientWidth);
  EXPECT_EQ(h, c.clientHeight);
  // Full size again.
  EXPECT_EQ(SetWindowSizeScale(1.0, -1.0), 0);
  SDL_GetWindowSize(MainWindow(), &w, &h);
  EXPECT_EQ(w, c.screenWidth);
  EXPECT_EQ(h, c.screenHeight);
}

// 0.5 of 1280x720 gives 640x360, and 0.75 gives 960x540.
INSTANTIATE_TEST_SUITE_P(Sizes, WindowScaleTest,
                         ::testing::Values(ScaleCase{1280, 720, 0.5, 640, 360},
                                           ScaleCase{801, 601, 0.5, 400, 300},
                                           ScaleCase{1280, 720, 0.75, 960, 540},
                                           // Zero or less is taken as 1.0.
                                           ScaleCase{1280, 720, 0.0, 1280, 720},
                                           ScaleCase{1280, 720, -2.0, 1280, 720}));

// A scale set before the start shapes the window as it is created: 0.5 of 1280x720 is 640x360.
TEST_F(EngineWindowTest, AStartWithAScaleMakesTheScaledWindow) {
  SetWindowSizeScale(0.5, -1.0);
  ASSERT_EQ(StartEngine(), 0);
  int w = 0, h = 0;
  SDL_GetWindowSize(MainWindow(), &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
}

TEST_F(EngineWindowTest, PresentingWaitsForTheVerticalBlank) {
  ASSERT_EQ(StartEngine(), 0);
  if (!IsHardwareActive()) GTEST_SKIP() << "no OpenGL 3.3 device";
  // The driver's own wait where it has one, else the simulated one (a virtual X server has no
  // vertical blank): swaps start at least a refresh period apart. A call returns when its swap
  // is done and swaps take varying time, so the clock starts before the first of the calls:
  // eight presentations then span at least seven periods.
  SDL_DisplayMode mode{};
  // Falls back to 60 Hz when SDL cannot report the mode or reports a rate of 0.
  const int hz = SDL_GetWindowDisplayMode(MainWindow(), &mode) == 0 && mode.refresh_rate > 0
                     ? mode.refresh_rate
                     : 60;
  // An untimed first presentation, outside the measured span.
  ASSERT_EQ(PresentScreen(), 0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) ASSERT_EQ(PresentScreen(), 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Less 1 ms for clock rounding.
  EXPECT_GE(elapsed, std::chrono::microseconds(7 * 1000000 / hz - 1000));
}

// The queue is drained first so the window's own notices do not use up the pump's five. Then 20
// user events leave 15, 10, 5 and 0 after frames 1 to 4.
TEST_F(EngineWindowTest, ABurstOfEventsIsDrainedFivePerPump) {
  ASSERT_EQ(StartEngine(), 0);
  DrainEvents();
  for (int i = 0; i < 20; ++i) {
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  for (int frame = 1; frame <= 4; ++frame) {
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(QueuedEvents(SDL_USEREVENT, SDL_USEREVENT), 20 - 5 * frame) << "frame " << frame;
  }
}

// A close takes the window away on the first pump, and every later pump returns -1. EngineEnd
// still returns 0 and shuts video down, and a pump after that also returns -1.
TEST_F(EngineWindowTest, AfterTheWindowIsClosedEveryPumpReturnsMinusOne) {
  ASSERT_EQ(StartEngine(), 0);
  DrainEvents();
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  EXPECT_EQ(PumpWindowMessages(), -1);
  EXPECT_EQ(GetMainWindowHandle(), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PumpWindowMessages(), -1);
  EXPECT_EQ(GetEngineState().ending.load(), 4);
  EXPECT_EQ(EngineEnd(), 0);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_EQ(PumpWindowMessages(), -1);
}

// A quit event makes the pump return -1, and so does the next pump.
TEST_F(EngineWindowTest, AQuitEventEndsTheProgram) {
  ASSERT_EQ(StartEngine(), 0);
  SDL_Event e{};
  e.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_EQ(PumpWindowMessages(), -1);
  EXPECT_EQ(PumpWindowMessages(), -1);
}

// name becomes the suffix of the parameterised test's name.
struct InactiveCase {
  const char* name;
  std::vector<Uint8> leave;   // events that take the window away
  std::vector<Uint8> back;    // events that bring it back
};

class InactiveWaitTest : public EngineWindowTest,
                         public ::testing::WithParamInterface<InactiveCase> {};

// Returns 7, a value no other path in this file stores into gLoadAnswer.
int AnswerOnMain(MainThreadRequest*) { return 7; }
std::atomic<int> gLoadAnswer{0};
// Stores what RunOnMainThread returns. The test expects 7 here, so the request has to be served
// while the main thread sits in WaitWhileInactive.
void LoadAskingTheMainThread(AsyncLoadRequest*) {
  MainThreadRequest ask{};
  ask.function = &AnswerOnMain;
  gLoadAnswer = RunOnMainThread(&ask);
}

TEST_P(InactiveWaitTest, EngineCallsHoldUntilTheWindowIsBackWhileLoadingGoesOn) {
  const InactiveCase& c = GetParam();
  ASSERT_EQ(StartEngine(), 0);
  DrainEvents();
  EXPECT_EQ(NeedsInactiveWait(), 0);
  WaitWhileInactive();  // active: returns at once
  // Injected events take effect only when pumped: NeedsInactiveWait goes from 0 to 1 across the
  // next pump.
  for (Uint8 kind : c.leave) PushWindowEvent(kind);
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(NeedsInactiveWait(), 1);

  // A load that needs the main thread finishes while the game is held.
  gLoadAnswer = 0;
  ASSERT_EQ(QueueAsyncLoad(CreateAsyncLoadRequest(&LoadAskingTheMainThread, 0)), 0);
  std::atomic<bool> pushedBack{false};
  // Waits up to 20 s for the load to finish, then 30 ms more, and only then sets the flag and
  // brings the window back. If the wait returned any earlier, pushedBack would still be false. If
  // the request were never served, the thread would wait out the full 20 s and the answer check
  // would fail.
  std::thread user([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (GetAsyncLoadCount() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pushedBack = true;
    SDL_Window* window = MainWindow();
    for (Uint8 kind : c.back) {
      SDL_Event e{};
      e.type = SDL_WINDOWEVENT;
      e.window.event = kind;
      e.window.data1 = kInjectedMark;
      e.window.windowID = SDL_GetWindowID(window);
      SDL_PushEvent(&e);
    }
  });
  // Blocks the main thread until the window is back. The load's main-thread request is answered
  // during this wait.
  WaitWhileInactive();
  EXPECT_TRUE(pushedBack.load());
  user.join();
  EXPECT_EQ(gLoadAnswer.load(), 7);
  EXPECT_EQ(NeedsInactiveWait(), 0);
  EXPECT_EQ(PumpWindowMessages(), 0);
}

// The minimised case sends back both a restore and a focus gain.
INSTANTIATE_TEST_SUITE_P(
    Ways, InactiveWaitTest,
    ::testing::Values(
        InactiveCase{"FocusLost", {SDL_WINDOWEVENT_FOCUS_LOST}, {SDL_WINDOWEVENT_FOCUS_GAINED}},
        InactiveCase{"Minimised",
                     {SDL_WINDOWEVENT_MINIMIZED},
                     {SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_FOCUS_GAINED}}),
    [](const ::testing::TestParamInfo<InactiveCase>& info) { return std::string(info.param.name); });

// Reading keys while inactive does not return until focus comes back 50 ms later, which pushedBack
// proves. The window id is read on the main thread before the helper starts.
TEST_F(EngineWindowTest, KeyReadingWaitsWhileInactive) {
  ASSERT_EQ(StartEngine(), 0);
  DrainEvents();
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_EQ(PumpWindowMessages(), 0);
  std::atomic<bool> pushedBack{false};
  const Uint32 id = SDL_GetWindowID(MainWindow());
  std::thread user([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pushedBack = true;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    e.window.data1 = kInjectedMark;
    e.window.windowID = id;
    SDL_PushEvent(&e);
  });
  char keys[kKeyStateArraySize];
  EXPECT_EQ(GetKeyStateAll(keys), 0);
  EXPECT_TRUE(pushedBack.load());
  user.join();
}

TEST_F(EngineWindowTest, FocusChangesDuringThePumpWaitInTheQueue) {
  ASSERT_EQ(StartEngine(), 0);
  DrainEvents();
  EngineState& s = GetEngineState();
  // Outside the pump a change is handled at once.
  QueueOrHandleFocusChange(0);
  EXPECT_EQ(s.active.load(), 0);
  QueueOrHandleFocusChange(1);
  EXPECT_EQ(s.active.load(), 1);
  // Inside it, changes wait; the 513th is handled at once.
  s.inPump = 1;
  // Fills the queue with alternating 0 and 1 while active stays 1. With 512 entries, the last
  // index 511 gives 511 % 2 = 1.
  for (int i = 0; i < kFocusQueueSize; ++i) QueueOrHandleFocusChange(i % 2);
  EXPECT_EQ(s.focusCount, kFocusQueueSize);
  EXPECT_EQ(s.active.load(), 1);
  // When the queue is full, the extra change is applied at once and is not counted.
  QueueOrHandleFocusChange(0);
  EXPECT_EQ(s.active.load(), 0);
  EXPECT_EQ(s.focusCount, kFocusQueueSize);
  s.inPump = 0;
  // The pump replays them oldest first; the last queued one (1) wins.
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(s.focusCount, 0);
  EXPECT_EQ(s.active.load(), 1);
}

// The test holds the lock under its own title, so the start must fail. The failed start must leave
// no window, no video subsystem and no stray thread, and later pumps must return -1.
TEST_F(EngineWindowTest, ASecondStartWithTheLockTakenFails) {
  std::u16string wide = Widen(title_);
  int token = PlatformAcquireInstanceLock(wide.c_str());
  ASSERT_GE(token, 0);
  const std::set<long> threadsBefore = kumipaz_test::ThreadIds();
  EXPECT_EQ(StartEngine(), -1);
  EXPECT_EQ(GetMainWindowHandle(), nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_TRUE(kumipaz_test::WaitUntilOnlyThreads(threadsBefore)) << "a failed start left a thread";
  EXPECT_EQ(PumpWindowMessages(), -1);
  PlatformReleaseInstanceLock(token);
  // Once the lock is released, the same process starts normally.
  EXPECT_EQ(StartEngine(), 0);
  EXPECT_NE(GetMainWindowHandle(), nullptr);
}

// Runs only as the second process of SecondInstanceFailsAndLeavesTheFirstAlone.
TEST(EngineSecondInstance, Child) {
  const char* title = std::getenv(kSecondInstanceVariable);
  if (title == nullptr) GTEST_SKIP() << "runs as the second instance of another test";
  // Uses the first instance's title, so the child competes for the same lock.
  ApplyGameSettings(title);
  EXPECT_EQ(StartEngine(), -1);
  EXPECT_EQ(GetMainWindowHandle(), nullptr);
  // Called even though the start failed, so the child exits cleanly.
  EngineEnd();
}

TEST_F(EngineWindowTest, SecondInstanceFailsAndLeavesTheFirstAlone) {
  ASSERT_EQ(StartEngine(), 0);
  SDL_Window* window = MainWindow();
  std::vector<std::string> environment;
  // Every string is added before any pointer is taken at the next step. Growing the vector later
  // could move the strings and leave envp pointing at freed memory.
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  environment.push_back(std::string(kSecondInstanceVariable) + "=" + title_);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Re-runs this test executable, filtered to the child test, with the title variable set.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=EngineSecondInstance.Child";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 0 means the child's expectations held, including that its own start failed.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the second instance did not fail its start-up";
  // The first instance goes on as before.
  EXPECT_EQ(MainWindow(), window);
  EXPECT_EQ(PumpWindowMessages(), 0);
}

TEST_F(EngineWindowTest, TitleIsCutAt255Units) {
  // 300 units, beginning with the unique title so the lock stays unique. All of them are ASCII, so
  // 255 bytes are 255 units.
  std::u16string longTitle(300, u'x');
  longTitle.replace(0, title_.size(), Widen(title_));
  SetWindowTitle(longTitle.c_str());
  ASSERT_EQ(StartEngine(), 0);
  std::string shown = SDL_GetWindowTitle(MainWindow());
  EXPECT_EQ(shown.size(), 255u);
  // A title set after the start changes the live window. SDL reports it as UTF-8.
  SetWindowTitle(u"かな");
  EXPECT_STREQ(SDL_GetWindowTitle(MainWindow()), "かな");
}

TEST_F(EngineWindowTest, ChangeWindowModeToTheSameModeChangesNothing) {
  ASSERT_EQ(StartEngine(), 0);
  int w = 0, h = 0;
  // Asking again for windowed mode keeps the size at 1280x720 and keeps the window's border.
  EXPECT_EQ(ChangeWindowMode(1), 0);
  SDL_GetWindowSize(MainWindow(), &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_EQ(SDL_GetWindowFlags(MainWindow()) & SDL_WINDOW_BORDERLESS, 0u);
}

TEST_F(EngineWindowTest, RegisterWindowIconChecksItsInput) {
  // A 32x32 buffer of one colour. The 16x16 row uses only its first 256 pixels.
  std::vector<std::uint32_t> pixels(32 * 32, 0xFF336699u);
  struct Row {
    int id;
    const std::uint32_t* pixels;
    int width;
    int height;
    int result;
  } rows[] = {
      {101, pixels.data(), 32, 32, 0},      {0, pixels.data(), 32, 32, -1},
      {70000, pixels.data(), 32, 32, -1},   {101, nullptr, 32, 32, -1},
      {101, pixels.data(), 0, 32, -1},      {101, pixels.data(), 32, -5, -1},
      {101, pixels.data(), 100000, 1, -1},  {102, pixels.data(), 16, 16, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(RegisterWindowIcon(r.id, r.pixels, r.width, r.height), r.result)
        << "id " << r.id << " size " << r.width << "x" << r.height;
  }
  // The icon id is chosen before the start, so the new window gets icon 101.
  SetWindowIconId(101);
  ASSERT_EQ(StartEngine(), 0);
  EXPECT_EQ(SetWindowIconId(102), 0);
  EXPECT_EQ(SetWindowIconId(999), 0);  // not registered: the window keeps its icon
  SetWindowIconId(0);
}

TEST_F(EngineWindowTest, StartUpAndShutdownWriteTheirStepsInOrder) {
  kumipaz_test::ScopedTempDir folder;
  SetLogOutputFlag(1);
  ASSERT_EQ(StartEngine(), 0);
  EngineEnd();
  SetLogOutputFlag(0);
  std::string bytes = kumipaz_test::ReadFileBytes(folder.path() / "Log.txt");
  ASSERT_GE(bytes.size(), 2u);
  std::u16string log;
  // The first two bytes are skipped, then each pair is read low byte first: 0x41 0x00 becomes
  // u'A'. A trailing odd byte is dropped.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    log.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  const std::u16string steps[] = {
      u"RAravavの初期化処理開始",
      u"ＣＯＭの初期化... 成功しました",
      u"ソフトの二重起動検査... 二重起動はされていませんでした",
      u"ウインドウモード起動用のウインドウを作成します",
      u"ウインドウの作成に成功しました",
      u"ＩＭＥを無効にしました",
      u"DirectInput関係初期化処理",
      u"DirectInput 関連の初期化は正常に終了しました",
      u"文字コードバッファの初期化を行います... 完了しました",
      u"RAravavの初期化処理終了",
      u"入力関連の終了処理... 完了",
      u"ウインドウを閉じようとしています",
      u"ウインドウが破棄されようとしています",
      u"ソフトを終了する準備が整いました",
      u"ＣＯＭを終了... 完了",
  };
  std::size_t at = 0;
  for (const std::u16string& step : steps) {
    // Each search starts where the previous step ended. That enforces the order while still
    // allowing other lines in between.
    std::size_t found = log.find(step, at);
    ASSERT_NE(found, std::u16string::npos)
        << "missing or out of order: step " << (&step - steps);
    at = found + step.size();
  }
}

// Runs without a fixture or a start. Zero or negative sizes and depths 24 and -8 are refused, and
// depth 0 is accepted and stored as 16.
TEST(EngineSettingsTest, OutOfRangeSettingsAreRefused) {
  EXPECT_EQ(SetScreenMode(0, 480, 32, 60), -1);
  EXPECT_EQ(SetScreenMode(800, 0, 32, 60), -1);
  EXPECT_EQ(SetScreenMode(800, 600, 24, 0), -1);
  EXPECT_EQ(SetScreenMode(800, 600, -8, 0), -1);
  EXPECT_EQ(SetScreenMode(800, 600, 0, 0), 0);
  EXPECT_EQ(GetEngineSettings().colorDepth, 16);
  // Backends 4 and -1 are refused. Backend 2 clears hardwareOff and sets direct3D11Off, while
  // backend 0 sets hardwareOff.
  EXPECT_EQ(SetGraphicsBackend(4), -1);
  EXPECT_EQ(SetGraphicsBackend(-1), -1);
  EXPECT_EQ(SetGraphicsBackend(2), 0);
  EXPECT_EQ(GetEngineSettings().hardwareOff, 0);
  EXPECT_EQ(GetEngineSettings().direct3D11Off, 1);
  EXPECT_EQ(GetEngineSettings().direct3D9ExOff, 0);
  EXPECT_EQ(SetGraphicsBackend(0), 0);
  EXPECT_EQ(GetEngineSettings().hardwareOff, 1);
  EXPECT_EQ(SetMidiMode(3), -1);
  EXPECT_EQ(SetMidiMode(-1), -1);
  EXPECT_EQ(SetMidiMode(1), 0);
  EXPECT_EQ(SetWindowTitle(nullptr), 0);
  // A huge scale is accepted, then scale 1.0 is set again at the end.
  EXPECT_EQ(SetWindowSizeScale(1e300, -1.0), 0);
  EXPECT_EQ(SetWindowSizeScale(1.0, -1.0), 0);
}

// Once started, backend, vertical-blank and XAudio2 changes are refused and the stored values stay
// as set before the start. The MIDI mode is still accepted.
TEST_F(EngineWindowTest, PreStartSettingsAreRefusedOnceStarted) {
  ASSERT_EQ(StartEngine(), 0);
  EXPECT_EQ(SetGraphicsBackend(2), -1);
  EXPECT_EQ(SetWaitVSync(0), -1);
  EXPECT_EQ(SetUseXAudio2(1), -1);
  EXPECT_EQ(GetEngineSettings().noVSyncWait, 0);
  EXPECT_EQ(GetEngineSettings().useXAudio2, 0);
  EXPECT_EQ(SetMidiMode(2), 0);
}

// Nothing has been started here: key reads and CheckKey fail even for the valid code 1, and
// ChangeWindowMode returns 0 without starting SDL video.
TEST(EngineBadCallsTest, CallsBeforeStartUpDoNothingHarmful) {
  EXPECT_EQ(EngineEnd(), 0);
  // 0, or -1 when an earlier start in this process has ended: never a wait.
  const int pumped = PumpWindowMessages();
  EXPECT_TRUE(pumped == 0 || pumped == -1);
  EXPECT_EQ(GetMainWindowHandle(), nullptr);
  EXPECT_EQ(NeedsInactiveWait(), 0);
  WaitWhileInactive();
  char keys[kKeyStateArraySize];
  EXPECT_EQ(GetKeyStateAll(keys), -1);
  EXPECT_EQ(GetKeyStateAll(nullptr), -1);
  EXPECT_EQ(CheckKey(1), -1);
  EXPECT_EQ(CheckKey(256), -1);
  EXPECT_EQ(ChangeWindowMode(1), 0);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(EngineWindowTest, CallsFromOtherThreadsNeitherBlockNorTouchTheWindow) {
  ASSERT_EQ(StartEngine(), 0);
  SDL_Window* window = MainWindow();
  // Each result starts at 1, so a 0 shows the other thread really wrote it. join makes the writes
  // visible before they are read.
  int pumped = 1, ended = 1, started = 1, keys = 1, serve = 1;
  std::thread other([&] {
    pumped = PumpWindowMessages();
    ended = EngineEnd();
    started = EngineInit();
    char state[kKeyStateArraySize];
    keys = GetKeyStateAll(state);
    serve = ServeMainThreadRequests();
    SetWindowSizeScale(0.5, -1.0);  // left for the main thread's next pump
  });
  other.join();
  EXPECT_EQ(pumped, 0);
  EXPECT_EQ(ended, -1);
  // EngineInit from another thread returns 0 but creates nothing: the window stays the same one.
  EXPECT_EQ(started, 0);
  EXPECT_EQ(keys, -1);
  EXPECT_EQ(serve, -1);
  EXPECT_EQ(MainWindow(), window);
  // The main thread's next pump applies the scale left by the other thread, giving 640x360.
  EXPECT_EQ(PumpWindowMessages(), 0);
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
}

// After the end, pumps and key reads fail, while the scale and title setters still return 0 and
// WaitWhileInactive returns.
TEST_F(EngineWindowTest, AfterShutdownCallsReturnTheirFailures) {
  ASSERT_EQ(StartEngine(), 0);
  ASSERT_EQ(EngineEnd(), 0);
  EXPECT_EQ(PumpWindowMessages(), -1);
  char keys[kKeyStateArraySize];
  EXPECT_EQ(GetKeyStateAll(keys), -1);
  EXPECT_EQ(GetMainWindowHandle(), nullptr);
  EXPECT_EQ(SetWindowSizeScale(0.5, -1.0), 0);
  EXPECT_EQ(SetWindowTitle(u"x"), 0);
  WaitWhileInactive();
}

}  // namespace
