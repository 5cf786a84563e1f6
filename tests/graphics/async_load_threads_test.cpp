// Loading many pictures on the engine's loader threads while the main thread keeps drawing
// frames, on the software rasteriser and on the OpenGL device (whose texture work the loaders
// hand to the main thread): the handles come back at once, refuse to be drawn while loading,
// report -1 for a missing file, can be deleted while queued, and finally draw their pictures;
// and a picture needs only one frame of the main thread's services before it can be drawn.
// Runs the whole engine (EngineInit with a real window under X). One load is held back by a named
// pipe for the first frames, so that frames are drawn while loads are in flight however fast the
// loader threads are; the one-frame test steps from one resting state of the loaders to the
// next, so that it decides from what the loaders did, not from how fast they did it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "window_events.h"
#include "ViZav/AsyncLoad.h"
#include "ViZav/Engine.h"
#include "ViZav/Window.h"
#include "runtime/runtime.h"
#include "graphics_fixtures.h"
#include "loader/loader.h"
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

// Waits until no loader thread runs. Each one is then idle or waits for the main thread to
// serve its request, and stays so until the main thread queues or serves something: the loads
// have gone as far as they can without the main thread. The bound only turns a loader that never
// stops into a failure; the polling pace decides nothing.
bool WaitUntilLoadersStop() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (ViZav::GetLoaderRunningCount() > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The loaders run at the lowest priority: sleeping, not spinning, lets them on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A DXT1 block of one colour (R5G6B5 for both endpoints, all indices 0): its pixels are that
// colour exactly, decoded by the device or decompressed by the engine.
void PutDxt1Block(std::string& out, std::uint16_t color) {
  const char bytes[8] = {static_cast<char>(color), static_cast<char>(color >> 8),
                         static_cast<char>(color), static_cast<char>(color >> 8), 0, 0, 0, 0};
  out.append(bytes, 8);
}

// A DDS file of DXT1 blocks with the full mip-map chain; the top level's blocks take turns
// through five colours whose R5G6B5 form widens to 8 bits without rounding. Returns the top
// level as a picture.
Picture WriteDxt1DdsFile(const std::string& path, int width, int height) {
  static const std::uint16_t kColors[5] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFE0};
  static const std::uint32_t kWide[5] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu, 0xFFFF00u};
  auto blockColor = [](int bx, int by) { return (bx + 2 * by) % 5; };
  int levels = 1;
  for (int w = width, h = height; w > 1 || h > 1; w = std::max(1, w / 2), h = std::max(1, h / 2)) {
    ++levels;
  }
  std::string file = "DDS ";
  auto put32 = [&file](std::uint32_t v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    file.append(b, 4);
  };
  put32(124);
  put32(0x1007 | 0x20000);  // caps, height, width, pixel format, mip-map count
  put32(static_cast<std::uint32_t>(height));
  put32(static_cast<std::uint32_t>(width));
  put32(0);  // pitch
  put32(0);  // depth
  put32(static_cast<std::uint32_t>(levels));
  for (int i = 0; i < 11; ++i) put32(0);
  put32(32);   // pixel format size
  put32(0x4);  // four-character code
  file += "DXT1";
  for (int i = 0; i < 5; ++i) put32(0);     // bit count, masks
  put32(0x1000 | 0x8 | 0x400000);          // texture, complex, mip-map
  for (int i = 0; i < 4; ++i) put32(0);     // caps2..4, reserved
  for (int level = 0, w = width, h = height; level < levels; ++level) {
    for (int by = 0; by < (h + 3) / 4; ++by) {
      for (int bx = 0; bx < (w + 3) / 4; ++bx) PutDxt1Block(file, kColors[blockColor(bx, by)]);
    }
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }
  std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
  Picture top;
  top.width = width;
  top.height = height;
  top.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) top.at(x, y) = 0xFF000000u | kWide[blockColor(x / 4, y / 4)];
  }
  return top;
}

// Texture limits narrowed for one part of a test, and the device's own again at its end.
struct ScopedTextureLimit {
  explicit ScopedTextureLimit(int maxTextureSize) {
    ViZav::OverrideTextureLimits(maxTextureSize, 0, 0);
  }
  ~ScopedTextureLimit() { ViZav::OverrideTextureLimits(0, 0, 0); }
};

// Everything the main thread does for one picture loaded on a loader thread (making its
// textures and writing every tile, mip level and block-compressed level) is one request: the
// first frame after the loader has gone as far as it can alone lets the load end, and the frame
// after that draws the picture. On the software rasteriser the loader needs no frame at all.
TEST_P(AsyncGraphLoad, APictureNeedsOneFrameOfTheMainThread) {
  if (GetParam() != 0 && !ViZav::IsHardwareActive()) GTEST_SKIP() << "no OpenGL 3.3 device";
  kumipaz_test::ScopedTempDir dir;
  struct Case {
    const char* name;
    const char16_t* file;
    int textureLimit;  // 0: the device's own
    Picture picture;
  };
  Case cases[] = {
      {"one texture", u"one.bgra", 0, Numbered(1, 96, 64)},
      {"tiles", u"tiles.bgra", 64, Numbered(2, 200, 150)},
      {"block-compressed with mip levels", u"blocks.dds", 0,
       WriteDxt1DdsFile("blocks.dds", 64, 32)},
  };
  WriteBgraFile("one.bgra", cases[0].picture);
  WriteBgraFile("tiles.bgra", cases[1].picture);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedTextureLimit limit(c.textureLimit);
    ASSERT_TRUE(WaitUntilLoadersStop()) << "a loader never stopped";
    ASSERT_EQ(0, ViZav::SetAsyncLoadFlag(1));
    const Handle graph = ViZav::LoadImageFile(c.file, 0);
    ASSERT_EQ(0, ViZav::SetAsyncLoadFlag(0));
    ASSERT_GE(graph, 0);

    // The loader decodes the picture and goes as far as it can without the main thread: on the
    // OpenGL device the textures wait for it, the software rasteriser needs nothing of it.
    ASSERT_TRUE(WaitUntilLoadersStop()) << "the loader never stopped";
    EXPECT_EQ(GetParam() != 0 ? 1 : 0, ViZav::IsHandleLoading(graph));

    // One frame, whose services run what the loader handed to the main thread ...
    ASSERT_EQ(0, ViZav::PumpWindowMessages());
    ASSERT_EQ(0, ViZav::PresentScreen());
    // ... after which the loader finishes the load by itself.
    ASSERT_TRUE(WaitUntilLoadersStop()) << "the loader never stopped";
    ASSERT_EQ(0, ViZav::IsHandleLoading(graph)) << "the load waits for a further frame";

    // The next frame draws the picture.
    ASSERT_EQ(0, ViZav::PumpWindowMessages());
    ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
    ViZav::ClearDrawTarget(nullptr);
    ASSERT_EQ(0, ViZav::DrawImage(3, 5, graph, 0));
    const Picture& p = c.picture;
    const Picture shown = ReadScreenRect(3, 5, p.width, p.height);
    int wrong = 0;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) wrong += shown.at(x, y) != (p.at(x, y) & 0xFFFFFFu);
    }
    EXPECT_EQ(0, wrong) << "pixels differ";
    ASSERT_EQ(0, ViZav::PresentScreen());
    EXPECT_EQ(0, ViZav::DeleteGraph(graph));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, AsyncGraphLoad, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "Software" : "OpenGL");
                         });

}  // namespace
