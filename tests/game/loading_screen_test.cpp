// The loading screen's drawing on the running engine with the game's real pictures: the "WAIT"
// sign stays whole on the screen wherever the progress puts it, from the first percent to the
// last. Depends on the game library, the engine (window, OpenGL) and the content built into the
// game's run folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ViZav/Graphics.h"
#include "program.h"
#include "screen_engine.h"
#include "temp_dir.h"

namespace {

// The sign's band: 120 rows around y 528, clear of the runner below it.
constexpr int kSignTop = 468;
constexpr int kSignHeight = 120;

class LoadingScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    screen_test::StartScreenEngine(dir_.path(), "KumipazLoadingScreen", &started_);
    if (HasFatalFailure() || IsSkipped()) return;
    runner_ = ViZav::LoadImageFile(u"Data\\Texture\\Tobelin.dds", 0);
    sign_ = ViZav::LoadImageFile(u"Data\\Texture\\Wait.dds", 0);
    ASSERT_GE(runner_, 0);
    ASSERT_GE(sign_, 0);
  }
  void TearDown() override {
    gLoadProgress = LoadProgressRecord{};
    if (started_) ViZav::EngineEnd();
  }

  // The sign's pixels on a black screen with the progress shown at `progress`.
  int SignPixelsAt(float progress) {
    gLoadProgress = LoadProgressRecord{};
    gLoadProgress.progress = progress;
    gLoadProgress.shownProgress = progress;
    ViZav::ClearDrawTarget(nullptr);
    DrawLoadingFrame(runner_, sign_);
    ViZav::FlushBatch();
    std::vector<std::uint32_t> band(static_cast<std::size_t>(1280) * kSignHeight);
    EXPECT_EQ(0, ViZav::Gfx().backend->readScreen(0, kSignTop, 1280, kSignHeight, band.data()));
    int lit = 0;
    for (std::uint32_t p : band) lit += (p & 0xFFFFFF) != 0;
    return lit;
  }

  kumipaz_test::ScopedTempDir dir_;
  bool started_ = false;
  ViZav::Handle runner_ = -1;
  ViZav::Handle sign_ = -1;
};

TEST_F(LoadingScreenTest, TheWaitSignIsWholeAtEveryProgress) {
  const int whole = SignPixelsAt(0.5f);
  ASSERT_GT(whole, 2000) << "no sign drawn";
  for (float progress : {0.0f, 0.02f, 0.05f, 0.95f, 1.0f}) {
    EXPECT_EQ(SignPixelsAt(progress), whole) << "at " << progress;
  }
}

}  // namespace
