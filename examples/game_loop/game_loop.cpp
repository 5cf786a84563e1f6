// game_loop: the shape of a game's main loop. Each frame reads the keys, moves a square with the
// arrow keys, draws and presents, then waits for the frame's due time so that the loop runs at a
// steady 60 frames per second whatever the drawing costs. Esc or closing the window ends it.
// Depends on the engine's public headers only.
//
// Arguments (all optional): --frames N --capture FILE, run N frames, save the last one as a PNG
// file and exit (that is how the tests run it).
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "ViZav/Engine.h"
#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Input.h"
#include "ViZav/Log.h"
#include "ViZav/Time.h"
#include "ViZav/Window.h"

namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kSquareSide = 40;
constexpr int kSpeed = 4;  // pixels per frame

struct Options {
  int frames = 0;  // 0: run until Esc or the window is closed
  std::filesystem::path capture;
};

Options ReadOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--frames") options.frames = std::stoi(argv[i + 1]);
    if (name == "--capture") options.capture = argv[i + 1];
  }
  return options;
}

// Frame k of a second is due 1000 * k / 60 ms after the second began: whole milliseconds do not
// divide a second into 60 equal frames, so each due time is taken from the second's start.
struct FramePacer {
  int secondStart = ViZav::GetTickMs();
  int frameInSecond = 0;

  void WaitForNextFrame() {
    ++frameInSecond;
    const int wait = secondStart + frameInSecond * 1000 / 60 - ViZav::GetTickMs();
    if (wait > 0) ViZav::WaitMs(wait);
    if (frameInSecond == 60) {
      // A new second starts from now, so a long stall is not made up for with a burst of frames.
      secondStart = ViZav::GetTickMs();
      frameInSecond = 0;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);

  ViZav::SetLogOutputFlag(0);
  ViZav::SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);
  ViZav::ChangeWindowMode(1);
  ViZav::SetWindowTitle(u"ViZav game loop");
  if (ViZav::EngineInit() != 0) return 1;
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);

  // The square starts in the middle of the screen.
  int x = (kScreenWidth - kSquareSide) / 2;
  int y = (kScreenHeight - kSquareSide) / 2;
  FramePacer pacer;

  for (int frame = 1; ViZav::PumpWindowMessages() == 0; ++frame) {
    // Input: CheckKey is 1 while the key is held down.
    if (ViZav::CheckKey(ViZav::kKeyEscape) == 1) break;
    if (ViZav::CheckKey(ViZav::kKeyLeft) == 1) x -= kSpeed;
    if (ViZav::CheckKey(ViZav::kKeyRight) == 1) x += kSpeed;
    if (ViZav::CheckKey(ViZav::kKeyUp) == 1) y -= kSpeed;
    if (ViZav::CheckKey(ViZav::kKeyDown) == 1) y += kSpeed;
    x = std::clamp(x, 0, kScreenWidth - kSquareSide);
    y = std::clamp(y, 0, kScreenHeight - kSquareSide);

    // Drawing: clear, draw the frame's picture, present.
    ViZav::ClearDrawTarget(nullptr);
    ViZav::DrawRect(x, y, x + kSquareSide, y + kSquareSide, ViZav::MakeColor(255, 160, 0), 1);
    ViZav::DrawFormatTextToHandle(10, 10, ViZav::MakeColor(255, 255, 255), ViZav::kDefaultFont,
                                  u"Arrow keys move the square, Esc ends.  x %d  y %d  frame %d", x,
                                  y, frame);
    ViZav::PresentScreen();

    if (frame == options.frames) {
      const bool saved = ViZav::SaveScreenToPng(options.capture.u16string().c_str()) == 0;
      ViZav::EngineEnd();
      return saved ? 0 : 1;
    }
    pacer.WaitForNextFrame();
  }
  ViZav::EngineEnd();
  return 0;
}
