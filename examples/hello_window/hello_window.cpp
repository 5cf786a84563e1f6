// hello_window: the smallest complete ViZav program. It opens a 640 x 480 window, loads a picture
// and a sound from the assets folder, draws the picture and a line of text in a font the engine
// makes, and plays the sound at start and again whenever Enter is pressed. Esc or closing the
// window ends it. Depends on the engine's public headers only.
//
// Arguments (all optional): --assets DIR, the folder of picture.png and chime.wav (default: the
// folder "assets" beside the program); --frames N --capture FILE, draw N frames, save the last
// one as a PNG file and exit (that is how the tests run it).
#include <filesystem>
#include <string>
#include <string_view>

#include "ViZav/Engine.h"
#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Input.h"
#include "ViZav/Log.h"
#include "ViZav/Sound.h"
#include "ViZav/Time.h"
#include "ViZav/Window.h"

namespace {

struct Options {
  std::filesystem::path assets;
  int frames = 0;  // 0: run until Esc or the window is closed
  std::filesystem::path capture;
};

Options ReadOptions(int argc, char** argv) {
  Options options;
  std::error_code ignored;
  options.assets =
      std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() / "assets";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--assets") options.assets = argv[i + 1];
    if (name == "--frames") options.frames = std::stoi(argv[i + 1]);
    if (name == "--capture") options.capture = argv[i + 1];
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);

  // Settings come before start-up: no Log.txt in the current folder, a 640 x 480 window.
  ViZav::SetLogOutputFlag(0);
  ViZav::SetScreenMode(640, 480, 32, 60);
  ViZav::ChangeWindowMode(1);
  ViZav::SetWindowTitle(u"Hello, ViZav");
  if (ViZav::EngineInit() != 0) return 1;
  // Draw into the back buffer; PresentScreen shows it.
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);

  // The engine takes UTF-16 paths. Every loader returns a handle, or -1 when it fails.
  const ViZav::Handle picture =
      ViZav::LoadImageFile((options.assets / "picture.png").u16string().c_str(), 0);
  const ViZav::Handle chime =
      ViZav::LoadSoundFile((options.assets / "chime.wav").u16string().c_str(), 1, -1);
  // The default face at 28 pixels, anti-aliased with an edge.
  const ViZav::Handle font =
      ViZav::CreateFontToHandle(nullptr, 28, -1, ViZav::kFontTypeAntialiasingEdge);
  if (picture == -1 || chime == -1 || font == -1) {
    ViZav::EngineEnd();
    return 1;
  }
  ViZav::PlaySoundHandle(chime, ViZav::kPlayBack, 1);

  constexpr std::u16string_view kGreeting = u"Hello, ViZav!";
  const int greetingWidth =
      ViZav::GetTextWidthToHandle(kGreeting.data(), static_cast<int>(kGreeting.size()), font);
  bool enterWasDown = false;

  // One pass per frame. PumpWindowMessages handles the window's events and returns -1 once the
  // window was closed.
  for (int frame = 1; ViZav::PumpWindowMessages() == 0; ++frame) {
    if (ViZav::CheckKey(ViZav::kKeyEscape) == 1) break;
    // Play the sound again when Enter goes down (not on every frame it is held).
    const bool enterDown = ViZav::CheckKey(ViZav::kKeyReturn) == 1;
    if (enterDown && !enterWasDown) ViZav::PlaySoundHandle(chime, ViZav::kPlayBack, 1);
    enterWasDown = enterDown;

    ViZav::ClearDrawTarget(nullptr);
    ViZav::DrawImage(288, 150, picture, 1);
    ViZav::DrawTextToHandle(320 - greetingWidth / 2, 250, kGreeting.data(),
                            ViZav::MakeColor(255, 255, 255), font, ViZav::MakeColor(0, 0, 160));
    ViZav::PresentScreen();

    if (frame == options.frames) {
      const bool saved = ViZav::SaveScreenToPng(options.capture.u16string().c_str()) == 0;
      ViZav::EngineEnd();
      return saved ? 0 : 1;
    }
    ViZav::WaitMs(16);  // about 60 frames per second; game_loop shows exact pacing
  }
  ViZav::EngineEnd();
  return 0;
}
