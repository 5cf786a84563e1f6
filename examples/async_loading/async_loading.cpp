// async_loading: loading files in the background while the screen stays alive. With the engine's
// asynchronous loading switched on, every load returns its handle at once and the file is read
// on the engine's loader threads; each frame draws a progress bar from the number of loads still
// pending, and once none is left the program shows what it loaded. Esc or closing the window
// ends it. Depends on the engine's public headers only.
//
// Arguments (all optional): --assets DIR, the folder of the pictures and the sound (default: the
// folder "assets" beside the program); --frames N --capture FILE, once loading is done draw N
// frames, save the last one as a PNG file and exit (that is how the tests run it).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "ViZav/AsyncLoad.h"
#include "ViZav/Engine.h"
#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Handle.h"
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

constexpr const char* kPictureFiles[] = {"picture.png", "stripes.png", "ring.png"};

// A white frame with a green fill that grows from the left as loads finish.
void DrawProgressBar(int done, int total) {
  constexpr int kLeft = 40, kTop = 400, kRight = 600, kBottom = 430;
  const int fill = total > 0 ? (kRight - kLeft - 4) * done / total : kRight - kLeft - 4;
  ViZav::DrawRect(kLeft, kTop, kRight, kBottom, ViZav::MakeColor(255, 255, 255), 0);
  ViZav::DrawRect(kLeft + 2, kTop + 2, kLeft + 2 + fill, kBottom - 2, ViZav::MakeColor(40, 200, 80),
                  1);
}

// Each picture with its name and size. IsHandleLoading is 0 for a finished load and -1 for a
// failed one, whose size then reads as 0 x 0.
void DrawResults(const ViZav::Handle (&pictures)[3], ViZav::Handle sound) {
  const std::uint32_t white = ViZav::MakeColor(255, 255, 255);
  for (int i = 0; i < 3; ++i) {
    int width = 0, height = 0;
    if (ViZav::IsHandleLoading(pictures[i]) == 0) {
      ViZav::GetImageSize(pictures[i], &width, &height);
      ViZav::DrawImage(60 + i * 180, 120, pictures[i], 1);
    }
    // In a UTF-16 format, %S takes a narrow string and %s a UTF-16 one.
    ViZav::DrawFormatTextToHandle(60 + i * 180, 250, white, ViZav::kDefaultFont, u"%S\n%d x %d",
                                  kPictureFiles[i], width, height);
  }
  const bool soundLoaded = ViZav::IsHandleLoading(sound) == 0;
  ViZav::DrawFormatTextToHandle(60, 320, white, ViZav::kDefaultFont, u"chime.wav: %s",
                                soundLoaded ? u"loaded" : u"failed");
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);

  ViZav::SetLogOutputFlag(0);
  ViZav::SetScreenMode(640, 480, 32, 60);
  ViZav::ChangeWindowMode(1);
  ViZav::SetWindowTitle(u"ViZav asynchronous loading");
  if (ViZav::EngineInit() != 0) return 1;
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);

  // Every load requested while the flag is on is queued for the loader threads.
  ViZav::SetAsyncLoadFlag(1);
  ViZav::Handle pictures[3];
  for (int i = 0; i < 3; ++i) {
    pictures[i] = ViZav::LoadImageFile((options.assets / kPictureFiles[i]).u16string().c_str(), 0);
  }
  const ViZav::Handle chime =
      ViZav::LoadSoundFile((options.assets / "chime.wav").u16string().c_str(), 1, -1);
  ViZav::SetAsyncLoadFlag(0);
  const int total = ViZav::GetAsyncLoadCount();  // the loads not finished yet

  int framesAfterLoading = 0;
  while (ViZav::PumpWindowMessages() == 0 && ViZav::CheckKey(ViZav::kKeyEscape) != 1) {
    const int pending = ViZav::GetAsyncLoadCount();
    ViZav::ClearDrawTarget(nullptr);
    DrawProgressBar(total - pending, total);
    if (pending > 0) {
      ViZav::DrawFormatTextToHandle(40, 370, ViZav::MakeColor(255, 255, 255), ViZav::kDefaultFont,
                                    u"Loading... %d of %d", total - pending, total);
    } else {
      DrawResults(pictures, chime);
      // The first frame after loading plays the sound once.
      if (++framesAfterLoading == 1) ViZav::PlaySoundHandle(chime, ViZav::kPlayBack, 1);
    }
    ViZav::PresentScreen();

    if (options.frames > 0 && framesAfterLoading == options.frames) {
      const bool saved = ViZav::SaveScreenToPng(options.capture.u16string().c_str()) == 0;
      ViZav::EngineEnd();
      return saved ? 0 : 1;
    }
    ViZav::WaitMs(16);
  }
  ViZav::EngineEnd();
  return 0;
}
