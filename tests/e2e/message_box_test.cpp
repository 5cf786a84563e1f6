// The engine's message box under an X server of the test's own (the program's own box, shown by
// this test process): the box is a top-level window titled with the caption, centred on the main
// window, or on the screen before there is one; its text is drawn in one face at one size (the
// ink of a kanji run and of capitals has the heights and the baseline the box's face gives them);
// Return, Enter on the keypad, Space, Escape, the OK button and the window's close each dismiss
// it, and the call then returns 0. Without a face for it, SDL's simple box stands in. A watcher thread finds the box, reads its picture and place
// from the X server and answers it while the test's thread waits in the box.
// Set KUMIPAZ_KEEP_BOX_SHOTS to a folder to keep the pictures read for a look by eye.
// Depends on the end-to-end harness's X server, Xlib with XTest, SDL (video state), the engine's
// lifecycle and message box, and the glyph rasteriser.
#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "ViZav/Engine.h"
#include "ViZav/Graphics.h"
#include "ViZav/Window.h"
#include "e2e_harness.h"
#include "platform/font_rasterizer.h"
#include "platform/message_box_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kumipaz_e2e {
namespace {

constexpr const char* kCaption = "Kumipaz";
constexpr const char* kOwnerTitle = "MessageBoxOwner";
// The box's first line: a kanji run then capitals, measured against the box's face.
constexpr const char16_t* kText =
    u"漢字ABC\n\"Data.bin\" が見つかりません。ゲームのフォルダーに Data.bin "
    u"があるか確かめてから、もう一度起動してください。";
const Milliseconds kBoxTimeout(30000);

// How the watcher answers the box.
enum class Answer { kReturn, kKeypadEnter, kSpace, kEscape, kButton, kClose };

// What the watcher saw of the box.
struct BoxSeen {
  std::string error;  // empty when the box was seen, read and closed
  int x = 0, y = 0;   // the box's place on the screen
  int width = 0, height = 0;
  Screenshot picture;  // the box's own picture, once drawn
  Screenshot screen;   // the whole screen at that moment
};

bool IsInk(const Rgb& c) {
  const int high = std::max({c.r, c.g, c.b}), low = std::min({c.r, c.g, c.b});
  return high < 192 && high - low < 40;
}

bool IsMarkRed(const Rgb& c) { return c.r > 160 && c.g < 90 && c.b < 90; }

bool IsButtonRing(const Rgb& c) { return Near(c, Rgb{0x00, 0x78, 0xD7}, 24); }

// Drawn: the mark, ink and the button's ring are all in the picture.
bool Drawn(const Screenshot& s) {
  return !s.empty() && s.Count(0, 0, s.width, s.height, IsMarkRed) > 50 &&
         s.Count(0, 0, s.width, s.height, IsInk) > 50 &&
         s.Count(0, 0, s.width, s.height, IsButtonRing) > 50;
}

// The watcher's own connection to the server, for places and the pointer.
class XPlaces {
 public:
  explicit XPlaces(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~XPlaces() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XPlaces(const XPlaces&) = delete;
  XPlaces& operator=(const XPlaces&) = delete;
  bool ok() const { return display_ != nullptr; }
  // The window's top-left corner on the screen.
  bool Place(XWindow window, int* x, int* y) const {
    ::Window child = 0;
    return XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, x, y,
                                 &child) != 0;
  }
  void Click(int x, int y) const {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

std::optional<XWindow> FindWindow(const XServer& server, const std::string& name,
                                  XWindow except) {
  for (XWindow w : server.ViewableTopLevels()) {
    if (w != except && server.WindowName(w) == name) return w;
  }
  return std::nullopt;
}

// Waits for the box (a window named kCaption other than `owner`), reads it once drawn, then
// answers it until it is gone. Runs on a thread of its own while the test's thread is in the box.
BoxSeen WatchBox(const XServer& server, XWindow owner, Answer answer, bool drawn = true) {
  BoxSeen seen;
  XPlaces places(server.DisplayName());
  std::optional<XWindow> box;
  WaitUntil([&] { return (box = FindWindow(server, kCaption, owner)).has_value(); }, kBoxTimeout);
  if (!box || !places.ok()) {
    seen.error = "no window named \"Kumipaz\" appeared";
    return seen;
  }
  if (!drawn) {
    seen.picture = server.Capture(*box);
  } else if (!WaitUntil([&] { return Drawn(seen.picture = server.Capture(*box)); },
                        kBoxTimeout)) {
    seen.error = "the box's picture never showed its mark, text and button: " +
                 KeepForReport(seen.picture, "message_box");
  }
  seen.screen = server.Capture(server.Root());
  server.WindowSize(*box, &seen.width, &seen.height);
  places.Place(*box, &seen.x, &seen.y);

  const auto gone = [&] { return !FindWindow(server, kCaption, owner).has_value(); };
  const auto press = [&](unsigned long keysym) {
    server.Focus(*box);
    server.SendKey(keysym, true);
    server.SendKey(keysym, false);
  };
  bool closed = false;
  for (int attempt = 0; attempt < 20 && !closed; ++attempt) {
    switch (answer) {
      case Answer::kReturn: press(keys::kReturn); break;
      case Answer::kKeypadEnter: press(0xff8d); break;  // XK_KP_Enter
      case Answer::kSpace: press(' '); break;
      case Answer::kEscape: press(keys::kEscape); break;
      case Answer::kClose: server.SendClose(*box); break;
      case Answer::kButton: {
        // The button is where its ring is.
        int left = seen.picture.width, top = seen.picture.height, right = -1, bottom = -1;
        for (int y = 0; y < seen.picture.height; ++y) {
          for (int x = 0; x < seen.picture.width; ++x) {
            if (!IsButtonRing(seen.picture.At(x, y))) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
          }
        }
        server.Focus(*box);
        places.Click(seen.x + (left + right) / 2, seen.y + (top + bottom) / 2);
        break;
      }
    }
    closed = WaitUntil(gone, Milliseconds(1500));
  }
  if (!closed && seen.error.empty()) seen.error = "the box stayed after its answer";
  if (!closed) server.SendClose(*box);  // let the test's thread go on
  return seen;
}

// Shows the box on this thread while a watcher answers it. The box's call result goes to
// `result`.
BoxSeen ShowAndWatch(const XServer& server, XWindow owner, Answer answer, int* result) {
  BoxSeen seen;
  std::thread watcher([&] { seen = WatchBox(server, owner, answer); });
  *result = ViZav::ShowMessageBox(u"Kumipaz", kText, 16);
  watcher.join();
  return seen;
}

void KeepForLook(const Screenshot& shot, const char* name) {
  const char* folder = std::getenv("KUMIPAZ_KEEP_BOX_SHOTS");
  if (folder != nullptr && folder[0] != 0) {
    shot.SavePng(std::filesystem::path(folder) / name);
  }
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    setenv("DISPLAY", server_.DisplayName().c_str(), 1);
  }
  void TearDown() override { ViZav::EngineEnd(); }
  XServer server_;
};

struct AnswerCase {
  const char* name;
  Answer answer;
};
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class MessageBoxAnswer : public MessageBoxTest,
                         public ::testing::WithParamInterface<AnswerCase> {};

// Before the engine has a window (and before SDL's video runs) the box is centred on the screen;
// each way of answering it closes it, the call returns 0 and the video it started is stopped.
TEST_P(MessageBoxAnswer, ClosesTheBoxCentredOnTheScreen) {
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  int result = -1;
  const BoxSeen seen = ShowAndWatch(server_, 0, GetParam().answer, &result);
  ASSERT_EQ(seen.error, "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  int screenWidth = 0, screenHeight = 0;
  ASSERT_TRUE(server_.WindowSize(server_.Root(), &screenWidth, &screenHeight));
  EXPECT_NEAR(seen.x + seen.width / 2, screenWidth / 2, 2);
  EXPECT_NEAR(seen.y + seen.height / 2, screenHeight / 2, 2);
  if (GetParam().answer == Answer::kReturn) KeepForLook(seen.picture, "box_alone.png");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MessageBoxAnswer,
    ::testing::Values(AnswerCase{"Return", Answer::kReturn},
                      AnswerCase{"KeypadEnter", Answer::kKeypadEnter},
                      AnswerCase{"Space", Answer::kSpace}, AnswerCase{"Escape", Answer::kEscape},
                      AnswerCase{"Button", Answer::kButton}, AnswerCase{"Close", Answer::kClose}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

constexpr Sint32 kWaitingMark = 0x424F5821;

// Fills the engine's screen with `colour`, presents it and waits until the window shows it.
bool ShowColour(const XServer& server, XWindow window, const Rgb& colour) {
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  ViZav::DrawRect(0, 0, 1280, 720, ViZav::MakeColor(colour.r, colour.g, colour.b), 1);
  if (ViZav::PresentScreen() != 0) return false;
  return WaitUntil(
      [&] {
        const Screenshot shot = server.Capture(window);
        return !shot.empty() && Near(shot.Mean(0, 0, shot.width, shot.height), colour, 4);
      },
      kBoxTimeout);
}

// Without a face that draws Japanese the box falls back to SDL's simple box, which shows and
// closes on Return with 0 all the same. In a process of its own, since the font configuration
// is read once per process.
[[noreturn]] void ShowWithoutFaces(const XServer& server) {
  const std::filesystem::path config = std::filesystem::temp_directory_path() /
                                       ("no-fonts-" + std::to_string(getpid()) + ".conf");
  WriteFile(config, "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  setenv("FONTCONFIG_FILE", config.c_str(), 1);
  BoxSeen seen;
  std::thread watcher([&] { seen = WatchBox(server, 0, Answer::kReturn, false); });
  const int result = ViZav::ShowMessageBox(u"Kumipaz", kText, 16);
  watcher.join();
  std::filesystem::remove(config);
  if (!seen.error.empty() || result != 0) {
    std::fprintf(stderr, "fallback box: %s, result %d\n", seen.error.c_str(), result);
    std::exit(1);
  }
  std::fprintf(stderr, "the simple box stood in\n");
  std::exit(0);
}

TEST_F(MessageBoxTest, WithoutAFaceTheSimpleBoxStandsIn) {
  EXPECT_EXIT(ShowWithoutFaces(server_), ::testing::ExitedWithCode(0), "the simple box stood in");
}

// Ink rows of the columns [x0, x1) of the band of rows [y0, y1): the first and one past the last.
std::pair<int, int> InkRows(const Screenshot& s, int x0, int x1, int y0, int y1) {
  int first = -1, last = -1;
  for (int y = y0; y < y1; ++y) {
    if (s.Count(x0, y, x1, y + 1, IsInk) == 0) continue;
    if (first < 0) first = y;
    last = y + 1;
  }
  return {first, last};
}

// The ink of a run of characters in `face`: its top above the baseline and its bottom (both in
// pixels, up positive), and the advance of the whole run.
struct RunInk {
  int top = -1000, bottom = 1000, advance = 0, firstOriginX = 0;
};
RunInk MeasureRun(ViZav::FontFace* face, const std::u32string& run) {
  RunInk ink;
  for (std::size_t i = 0; i < run.size(); ++i) {
    ViZav::GlyphBitmap glyph{};
    EXPECT_EQ(ViZav::PlatformRenderGlyph(face, run[i], 0, ViZav::kGlyphGrey65, &glyph), 0);
    if (i == 0) ink.firstOriginX = glyph.originX;
    ink.top = std::max(ink.top, glyph.originY);
    ink.bottom = std::min(ink.bottom, glyph.originY - glyph.height);
    ink.advance += glyph.advance;
  }
  return ink;
}

// Over a 1280 x 720 engine window the box is centred on it, draws a kanji run and capitals with
// the heights and the common baseline of one face at one size, closes on Return with 0, and the
// engine's window and video are still there afterwards.
TEST_F(MessageBoxTest, CentredOnTheMainWindowInOneFaceAndSize) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ViZav::SetWindowTitle(u"MessageBoxOwner");
  ViZav::ChangeWindowMode(1);
  ViZav::SetScreenMode(1280, 720, 32, 60);
  ViZav::SetWindowSizeScale(1.0, -1.0);
  ASSERT_EQ(ViZav::EngineInit(), 0);
  std::optional<XWindow> owner;
  ASSERT_TRUE(WaitUntil([&] { return (owner = FindWindow(server_, kOwnerTitle, 0)).has_value(); },
                        kBoxTimeout));
  // The engine's picture shows in its window before the box.
  ASSERT_TRUE(ShowColour(server_, *owner, Rgb{40, 90, 140}));
  // An event of the main window waiting in the queue while the box is up.
  SDL_Event waiting{};
  waiting.type = SDL_WINDOWEVENT;
  waiting.window.event = SDL_WINDOWEVENT_MOVED;
  waiting.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(ViZav::GetMainWindowHandle()));
  waiting.window.data1 = kWaitingMark;
  ASSERT_EQ(SDL_PushEvent(&waiting), 1);

  int result = -1;
  const BoxSeen seen = ShowAndWatch(server_, *owner, Answer::kReturn, &result);
  ASSERT_EQ(seen.error, "");
  EXPECT_EQ(result, 0);
  KeepForLook(seen.screen, "box_over_window.png");

  // The main window's event is still queued for the engine, and the engine still draws.
  SDL_Event queued[64];
  const int count =
      SDL_PeepEvents(queued, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  EXPECT_TRUE(std::any_of(queued, queued + std::max(count, 0), [&](const SDL_Event& e) {
    return e.window.windowID == waiting.window.windowID && e.window.data1 == kWaitingMark;
  }));
  EXPECT_TRUE(ShowColour(server_, *owner, Rgb{150, 60, 30}));

  // Centred on the owner.
  XPlaces places(server_.DisplayName());
  int ownerX = 0, ownerY = 0, ownerWidth = 0, ownerHeight = 0;
  ASSERT_TRUE(places.Place(*owner, &ownerX, &ownerY));
  ASSERT_TRUE(server_.WindowSize(*owner, &ownerWidth, &ownerHeight));
  EXPECT_EQ(ownerWidth, 1280);
  EXPECT_NEAR(seen.x + seen.width / 2, ownerX + ownerWidth / 2, 2);
  EXPECT_NEAR(seen.y + seen.height / 2, ownerY + ownerHeight / 2, 2);

  // The first line's ink against the face the box asks for.
  ViZav::FontFace* face = ViZav::PlatformOpenFontFace(ViZav::FontFaceRequest{
      ViZav::kMessageBoxFaceFamily, ViZav::kMessageBoxFaceLanguage, 400, 0,
      ViZav::kMessageBoxTextCellHeight});
  ASSERT_NE(face, nullptr);
  const RunInk kanji = MeasureRun(face, U"漢字");
  const RunInk capitals = MeasureRun(face, U"ABC");
  ViZav::PlatformCloseFontFace(face);
  const Screenshot& s = seen.picture;
  // The first line is the top band of ink rows.
  const std::pair<int, int> all = InkRows(s, 0, s.width, 0, s.height);
  ASSERT_GE(all.first, 0);
  int bandEnd = all.first;
  while (bandEnd < s.height && s.Count(0, bandEnd, s.width, bandEnd + 1, IsInk) > 0) ++bandEnd;
  int left = -1;
  for (int x = 0; x < s.width && left < 0; ++x) {
    if (s.Count(x, all.first, x + 1, bandEnd, IsInk) > 0) left = x;
  }
  const int pen = left - kanji.firstOriginX;
  const int split = pen + kanji.advance;
  const std::pair<int, int> kanjiRows = InkRows(s, left, split, all.first, bandEnd);
  const std::pair<int, int> capitalRows = InkRows(s, split, split + capitals.advance, all.first,
                                                  bandEnd);
  ASSERT_GE(kanjiRows.first, 0);
  ASSERT_GE(capitalRows.first, 0);
  const int kanjiHeight = kanjiRows.second - kanjiRows.first;
  const int capitalHeight = capitalRows.second - capitalRows.first;
  EXPECT_NEAR(kanjiHeight, kanji.top - kanji.bottom, 1) << KeepForReport(s, "message_box");
  EXPECT_NEAR(capitalHeight, capitals.top - capitals.bottom, 1) << KeepForReport(s, "message_box");
  // One baseline: the capitals' top sits where the face puts it against the kanji's top.
  EXPECT_NEAR(capitalRows.first - kanjiRows.first, kanji.top - capitals.top, 1);

  // The engine's window and video are still there for it.
  EXPECT_NE(ViZav::GetMainWindowHandle(), nullptr);
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_TRUE(FindWindow(server_, kOwnerTitle, 0).has_value());
  EXPECT_EQ(ViZav::EngineEnd(), 0);
}

}  // namespace
}  // namespace kumipaz_e2e
