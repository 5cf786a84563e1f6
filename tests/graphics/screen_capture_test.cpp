// Screenshots on both backends: a saved PNG, loaded again through the engine's own PNG decoder and
// drawn over a cleared screen, gives back the picture it was taken of; a file that cannot be
// written is refused and leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "graphics_fixtures.h"
#include "temp_dir.h"

namespace {

using namespace graphics_fixtures;

// Runs each test once on the software rasteriser (parameter 0) and once on the OpenGL device
// (parameter 1), with a 320 x 240 screen.
class ScreenCapture : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Only the OpenGL run needs a display, so the software run still goes ahead on a machine
    // without one.
    if (GetParam() != 0 && std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    graphics_ = std::make_unique<ScopedGraphics>(GetParam(), 320, 240);
    // ScopedGraphics can start on software when OpenGL is missing, so without this skip the OpenGL
    // run would quietly test the software path a second time.
    if (GetParam() != 0 && !graphics_->hardware()) GTEST_SKIP() << "no OpenGL 3.3 device";
    ASSERT_TRUE(graphics_->ok());
    ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  }
  // Resetting here stops the graphics system and closes any window before the next test starts its
  // own.
  void TearDown() override { graphics_.reset(); }

  std::unique_ptr<ScopedGraphics> graphics_;
};

TEST_P(ScreenCapture, SavedPictureComesBackPixelForPixel) {
  kumipaz_test::ScopedTempDir dir;
  const Picture picture = MakePicture(200, 150, Pattern);
  const Handle graph = MakeGraph(picture);
  ASSERT_GE(graph, 0);
  ViZav::ClearDrawTarget(nullptr);
  ASSERT_EQ(0, ViZav::DrawImage(30, 20, graph, 0));
  ASSERT_EQ(0, ViZav::DrawRect(250, 180, 300, 230, ViZav::MakeColor(255, 128, 0), 1));
  // Taken before the save, so it is the reference the reloaded file must reproduce.
  const Picture before = ReadScreen();
  // A file already there is replaced.
  { std::ofstream("shot.png") << "an older file"; }
  ASSERT_EQ(0, ViZav::SaveScreenToPng(u"shot.png"));

  ViZav::ClearDrawTarget(nullptr);
  // Pixel (30, 20) is the top-left corner of the drawn pattern, so reading 0 there shows the clear
  // removed it and a later match can only come from the loaded file.
  ASSERT_EQ(0u, ReadScreen().pixels[30 + 20 * 320]);
  const Handle saved = ViZav::LoadImageFile(u"shot.png", 0);
  ASSERT_GE(saved, 0);
  int width = 0, height = 0;
  ASSERT_EQ(0, ViZav::GetImageSize(saved, &width, &height));
  EXPECT_EQ(320, width);
  EXPECT_EQ(240, height);
  ASSERT_EQ(0, ViZav::DrawImage(0, 0, saved, 0));
  const Picture after = ReadScreen();
  int differing = 0;
  for (std::size_t i = 0; i < before.pixels.size(); ++i) {
    // Only the colour bits are compared, since the screen is read back as 0x00RRGGBB.
    if ((before.pixels[i] & 0xFFFFFFu) != (after.pixels[i] & 0xFFFFFFu)) ++differing;
  }
  EXPECT_EQ(0, differing);
  ViZav::DeleteGraph(saved);
  ViZav::DeleteGraph(graph);
}

TEST_P(ScreenCapture, UnwritableFileIsRefusedAndLeavesNothing) {
  kumipaz_test::ScopedTempDir dir;
  // A directory of this name means the save has to fail rather than replace it.
  std::filesystem::create_directory("folder.png");
  const struct {
    const char16_t* name;
    const char* why;
  } cases[] = {
      {u"missing/shot.png", "a folder that does not exist"},
      {u"folder.png", "a folder of that name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(-1, ViZav::SaveScreenToPng(c.name)) << c.why;
  }
  // A refused save makes no missing folder along the way and leaves the existing directory as it
  // was.
  EXPECT_FALSE(std::filesystem::exists("missing"));
  EXPECT_TRUE(std::filesystem::is_directory("folder.png"));
  EXPECT_EQ(-1, ViZav::SaveScreenToPng(nullptr));
}

// The parameter is turned into "Software" or "OpenGL" in the reported test names.
INSTANTIATE_TEST_SUITE_P(Backends, ScreenCapture, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "Software" : "OpenGL");
                         });

}  // namespace
