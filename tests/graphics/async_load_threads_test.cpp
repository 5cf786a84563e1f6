// Loading many pictures on the engine's loader threads while the main thread keeps drawing
// frames, on the software rasteriser and on the OpenGL device (whose texture work the loaders
// hand to the main thread): the handles come back at once, refuse to be drawn while loading,
// report -1 for a missing file, can be deleted while queued, and finally draw their pictures.
// Runs the whole engine (EngineInit with a real window under X). One load is held back by a named
// pipe for the first frames, so that frames are drawn while loads are in flight however fast the
// loader threads are.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "window_events.h"
#include "ViZav/AsyncLoad.h"
#include "ViZav/Engine.h"
#include "ViZav/Window.h"
#include "core/lifecycle.h"
#include "graphics_fixtures.h"
#include "temp_dir.h"

// Mesa's software OpenGL driver is not built with the thread sanitizer: its own threads hand
// work to each other through paths the sanitizer cannot see, so reports inside it are noise.
extern "C" const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n"
         "race:libgallium\n"
         "called_from_lib:swrast_dri.so\n"
         "called_from_lib:libgallium\n";
}

namespace {

using namespace graphics_fixtures;

using kumipaz_test::KeepOutForeignActivation;

// A picture of its own for every index.
Picture Numbered(int index, int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.at(x, y) = 0xFF000000u | static_cast<std::uint32_t>(index * 5) << 16 |
                   static_cast<std::uint32_t>(x & 0xFF) << 8 | static_cast<std::uint32_t>(y & 0xFF);
    }
  }
  return p;
}

// A named pipe posing as a picture file: a loader's open of it waits until a writer comes.
// Release() opens it for reading and writing, which never blocks on Linux, and so lets the waiting
// open go on; the load then fails, since a pipe is not a regular file. At its end the gate
// releases, then removes the pipe before closing it, so that no later open can wait for ever.
class LoadGate {
 public:
  explicit LoadGate(std::string path) : path_(std::move(path)) {
    made_ = mkfifo(path_.c_str(), 0600) == 0;
  }
  ~LoadGate() {
    Release();
    unlink(path_.c_str());
    if (fd_ >= 0) close(fd_);
  }
  LoadGate(const LoadGate&) = delete;
  LoadGate& operator=(const LoadGate&) = delete;

  bool made() const { return made_; }
  void Release() {
    if (made_ && fd_ < 0) fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }

 private:
  std::string path_;
  bool made_ = false;
  int fd_ = -1;
};

class AsyncGraphLoad : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    const std::string title = "KumipazGraphics-" + std::to_string(GetParam()) + "-" +
                              std::to_string(getpid());
    const std::u16string wide(title.begin(), title.end());
    ViZav::SetWindowTitle(wide.c_str());
    ViZav::ChangeWindowMode(1);
    ViZav::SetScreenMode(1280, 720, 32, 60);
    ViZav::SetWindowSizeScale(1.0, -1.0);
    ViZav::SetGraphicsBackend(GetParam());
    ViZav::SetWaitVSync(0);
    ViZav::RegisterGraphicsLayerHooks(ViZav::GetEngineHooks());
    SDL_SetEventFilter(&KeepOutForeignActivation, nullptr);
    ASSERT_EQ(0, ViZav::EngineInit());
    started_ = true;
  }
  void TearDown() override {
    if (started_) ViZav::EngineEnd();
    ViZav::SetGraphicsBackend(3);
  }
  bool started_ = false;
};

TEST_P(AsyncGraphLoad, ManyPicturesArriveWhileTheMainThreadDraws) {
  if (GetParam() == 0) {
    EXPECT_EQ(0, ViZav::IsHardwareActive());
  }
  if (GetParam() != 0 && !ViZav::IsHardwareActive()) GTEST_SKIP() << "no OpenGL 3.3 device";
  kumipaz_test::ScopedTempDir dir;
  constexpr int kCount = 40;
  std::vector<Picture> pictures;
  for (int i = 0; i < kCount; ++i) {
    // Some are wide enough to need several tiles on small devices.
    pictures.push_back(Numbered(i, i % 8 == 0 ? 700 : 60 + i, i % 8 == 0 ? 300 : 40 + i));
    WriteBgraFile("pic" + std::to_string(i) + ".bgra", pictures.back());
  }

  LoadGate gate("held.bgra");
  ASSERT_TRUE(gate.made()) << "no named pipe";
  constexpr int kHeldFrames = 3;

  ASSERT_EQ(0, ViZav::SetAsyncLoadFlag(1));
  const Handle held = ViZav::LoadImageFile(u"held.bgra", 0);
  ASSERT_GE(held, 0);
  std::vector<Handle> handles;
  for (int i = 0; i < kCount; ++i) {
    const std::string narrow = "pic" + std::to_string(i) + ".bgra";
    const std::u16string name(narrow.begin(), narrow.end());
    handles.push_back(ViZav::LoadImageFile(name.c_str(), 0));
    ASSERT_GE(handles.back(), 0) << i;
  }
  const Handle missing = ViZav::LoadImageFile(u"not_there.bgra", 0);
  const Handle cancelled = ViZav::LoadImageFile(u"pic1.bgra", 0);
  ASSERT_GE(missing, 0);
  ASSERT_GE(cancelled, 0);
  ASSERT_EQ(0, ViZav::SetAsyncLoadFlag(0));
  // Deleting a load still in flight waits for it or takes it out of the queue.
  EXPECT_EQ(0, ViZav::DeleteGraph(cancelled));
  EXPECT_EQ(-1, ViZav::IsHandleLoading(cancelled));

  // The deadline only turns loads that never end into a failure: under the thread sanitizer on a
  // busy machine the loaders, which run at a low priority, have taken nearly a minute.
  int frames = 0, framesWhileLoading = 0, refusedDraws = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(8);
  while (ViZav::GetAsyncLoadCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(0, ViZav::PumpWindowMessages());
    ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
    ViZav::ClearDrawTarget(nullptr);
    ViZav::DrawRect(frames % 1000, 10, frames % 1000 + 50, 60, ViZav::MakeColor(255, 255, 255), 1);
    for (Handle h : handles) {
      int w = 0, hgt = 0;
      EXPECT_EQ(0, ViZav::GetImageSize(h, &w, &hgt));
      if (ViZav::DrawImage(0, 100, h, 0) != 0) ++refusedDraws;
    }
    if (ViZav::DrawImage(0, 100, held, 0) != 0) ++refusedDraws;
    ASSERT_EQ(0, ViZav::PresentScreen());
    ++frames;
    if (ViZav::GetAsyncLoadCount() > 0) ++framesWhileLoading;
    if (frames == kHeldFrames) gate.Release();
  }
  ASSERT_EQ(0, ViZav::GetAsyncLoadCount()) << "loads did not finish";
  ViZav::PumpWindowMessages();
  EXPECT_GE(framesWhileLoading, kHeldFrames);
  EXPECT_GE(refusedDraws, kHeldFrames);
  EXPECT_EQ(-1, ViZav::IsHandleLoading(missing));
  EXPECT_EQ(-1, ViZav::IsHandleLoading(held)) << "a named pipe loaded as a picture";
  EXPECT_EQ(-1, ViZav::DrawImage(0, 0, missing, 0));

  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(0, ViZav::IsHandleLoading(handles[i])) << i;
    int w = 0, h = 0;
    ASSERT_EQ(0, ViZav::GetImageSize(handles[i], &w, &h));
    EXPECT_EQ(pictures[i].width, w);
    EXPECT_EQ(pictures[i].height, h);
    ViZav::ClearDrawTarget(nullptr);
    ASSERT_EQ(0, ViZav::DrawImage(5, 7, handles[i], 0)) << i;
    const Picture shown = ReadScreenRect(5, 7, w, h);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) wrong += shown.at(x, y) != (pictures[i].at(x, y) & 0xFFFFFFu);
    }
    EXPECT_EQ(0, wrong) << "picture " << i;
  }
  std::printf("[ loads ] %d pictures in %d frames (%d while loading)\n", kCount, frames,
              framesWhileLoading);
}

INSTANTIATE_TEST_SUITE_P(Backends, AsyncGraphLoad, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "Software" : "OpenGL");
                         });

}  // namespace
