// Fonts created on the engine's loader threads while the main thread keeps drawing text with
// another font (so both threads use the rasteriser at once), on the software path and on the
// OpenGL device (whose cache textures the loaders have the main thread create): the handles
// come back at once and refuse text while loading, a failed creation and a font deleted while
// loading leave invalid handles, and the finished fonts draw exactly as fonts created
// synchronously with the same parameters. Runs the whole engine (EngineInit with a real window
// under X), whose shutdown deletes the fonts before graphics stop. The loaders are held for the
// first frames, so that text is drawn while the fonts load however fast the loaders are.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "ViZav/AsyncLoad.h"
#include "ViZav/Engine.h"
#include "ViZav/Window.h"
#include "runtime/runtime.h"
#include "font_fixtures.h"
#include "loader_hold.h"
#include "window_events.h"

// Mesa's software OpenGL driver is not built with the thread sanitizer: its own threads hand
// work to each other through paths the sanitizer cannot see, so reports inside it are noise.
extern "C" const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n"
         "race:libgallium\n"
         "called_from_lib:swrast_dri.so\n"
         "called_from_lib:libgallium\n";
}

namespace {

using namespace font_fixtures;
using graphics_fixtures::ReadScreenRect;

class AsyncFonts : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    const std::string title =
        "KumipazFonts-" + std::to_string(GetParam()) + "-" + std::to_string(getpid());
    const std::u16string wide(title.begin(), title.end());
    ViZav::SetWindowTitle(wide.c_str());
    ViZav::ChangeWindowMode(1);
    ViZav::SetScreenMode(1280, 720, 32, 60);
    ViZav::SetWindowSizeScale(1.0, -1.0);
    ViZav::SetGraphicsBackend(GetParam());
    ViZav::SetWaitVSync(0);
    SDL_SetEventFilter(&kumipaz_test::KeepOutForeignActivation, nullptr);
    ASSERT_EQ(0, ViZav::EngineInit());
    started_ = true;
    if (GetParam() != 0 && !ViZav::IsHardwareActive()) GTEST_SKIP() << "no OpenGL device";
  }
  void TearDown() override {
    if (started_) {
      ViZav::EngineEnd();
      ViZav::HandleManager* fonts = ViZav::GetHandleManager(ViZav::kHandleFont);
      EXPECT_EQ(0, fonts->setUp) << "the font type stops with the engine";
    }
    ViZav::SetGraphicsBackend(3);
  }
  bool started_ = false;
};

struct Setting {
  int size, edge;
};
constexpr Setting kSettings[3] = {{96, 3}, {36, 3}, {24, 2}};
const char16_t* const kLabels[3] = {u"ゲームスタート", u"ランキング", u"読み込み中... 100％"};

Picture DrawLabel(int i, Handle font) {
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  ViZav::ClearDrawTarget(nullptr);
  EXPECT_EQ(0, ViZav::DrawTextToHandle(10, 10, kLabels[i], ViZav::MakeColor(255, 255, 255), font,
                                       ViZav::MakeColor(0, 0, 0)));
  return ReadScreenRect(0, 0, 800, 200);
}

TEST_P(AsyncFonts, FontsArriveWhileTheMainThreadDrawsText) {
  const Handle busy = ViZav::CreateFontToHandle(u"Meiryo", 20, 6, 19, -1, 2);
  ASSERT_GE(busy, 0);

  kumipaz_test::LoaderHold hold;
  ASSERT_TRUE(hold.Hold()) << "the loader threads did not start";
  constexpr int kHeldFrames = 3;
  ASSERT_EQ(0, ViZav::SetAsyncLoadFlag(1));
  Handle fonts[3];
  for (int i = 0; i < 3; ++i) {
    fonts[i] =
        ViZav::CreateFontToHandle(u"Meiryo", kSettings[i].size, 9, 19, -1, kSettings[i].edge);
    ASSERT_GE(fonts[i], 0) << i;
  }
  const Handle failing = ViZav::CreateFontToHandle(u"Meiryo", 100000, 9, 19);
  const Handle deleted = ViZav::CreateFontToHandle(u"Meiryo", 50, 9, 19, -1, 3);
  ASSERT_GE(failing, 0);
  ASSERT_GE(deleted, 0);
  ASSERT_EQ(0, ViZav::SetAsyncLoadFlag(0));
  EXPECT_EQ(0, ViZav::ReleaseFontHandle(deleted));
  EXPECT_EQ(-1, ViZav::IsHandleLoading(deleted));

  // The deadline only turns loads that never end into a failure: under the thread sanitizer on a
  // busy machine the loaders, which run at a low priority, have taken over 100 seconds.
  int frames = 0, refused = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(8);
  while (ViZav::GetAsyncLoadCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(0, ViZav::PumpWindowMessages());
    ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
    ViZav::ClearDrawTarget(nullptr);
    // New glyphs every frame: the main thread rasterises while the loaders open faces.
    const char16_t line[3] = {static_cast<char16_t>(0x4E00 + frames % 3000),
                              static_cast<char16_t>(0x5E00 + frames % 3000), 0};
    EXPECT_EQ(0, ViZav::DrawTextToHandle(10, 300, line, ViZav::MakeColor(255, 255, 0), busy));
    // While the loaders are held, every font is still loading and refuses text. (Once they run,
    // a font may arrive between any two calls.)
    if (frames < kHeldFrames) {
      for (Handle font : fonts) {
        EXPECT_EQ(1, ViZav::IsHandleLoading(font));
        refused += ViZav::DrawTextToHandle(10, 10, u"A", 0xFFFFFFFFu, font) == -1 ? 1 : 0;
        EXPECT_EQ(-1, ViZav::GetTextWidthToHandle(u"A", 1, font));
      }
    }
    ASSERT_EQ(0, ViZav::PresentScreen());
    ++frames;
    if (frames == kHeldFrames) hold.Release();
  }
  ASSERT_EQ(0, ViZav::GetAsyncLoadCount()) << "the fonts did not arrive";
  ViZav::PumpWindowMessages();
  EXPECT_EQ(refused, 3 * kHeldFrames);
  EXPECT_EQ(-1, ViZav::IsHandleLoading(failing));
  EXPECT_EQ(-1, ViZav::DrawTextToHandle(0, 0, u"A", 0xFFFFFFFFu, failing));

  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, ViZav::IsHandleLoading(fonts[i])) << i;
    EXPECT_EQ(kSettings[i].size, ViZav::GetFontSizeToHandle(fonts[i]));
    const Picture loaded = DrawLabel(i, fonts[i]);
    const Handle direct =
        ViZav::CreateFontToHandle(u"Meiryo", kSettings[i].size, 9, 19, -1, kSettings[i].edge);
    ASSERT_GE(direct, 0);
    const Picture expected = DrawLabel(i, direct);
    EXPECT_FALSE(FindBox(expected, NotBlack).empty());
    EXPECT_EQ(expected.pixels, loaded.pixels) << "label " << i;
  }
  std::printf("[ fonts ] 3 fonts created on loader threads over %d frames\n", frames);
}

INSTANTIATE_TEST_SUITE_P(Backends, AsyncFonts, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "Software" : "OpenGL");
                         });

}  // namespace
