// Fuzz target for pictures with an alpha-mask companion: the "_a" file beside an image
// ("pic.png" and "pic_a.png"). The first input byte chooses the extension both files get
// (".png", ".bmp", ".dds" or none), the next two the main file's length; the main file takes
// that many bytes of the rest and the mask what is left. Both are written into a private
// temporary folder and loaded by absolute path, once as base images (LoadBaseImageWithAlphaMask,
// whose mask is read back at its corners) and once as a graphic on the software rasteriser
// (LoadImageFile, which lays the mask into the picture's alpha when the sizes agree), which is
// then drawn and deleted. Pictures larger than about a million pixels are only decoded, to keep
// each run short. Depends on the engine's image loaders, graphics internals (started once
// without a window), the log switch and fuzz_support.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ViZav/Graphics.h"
#include "ViZav/Image.h"
#include "ViZav/Log.h"
#include "fuzz_support.h"
#include "graphics/graphics_internal.h"

namespace {

constexpr std::int64_t kDrawnPixels = 1 << 20;
const char* const kExtensions[] = {".png", ".bmp", ".dds", ""};

const fuzz_support::PrivateFolder& Folder() {
  static const fuzz_support::PrivateFolder folder("alpha-mask");
  return folder;
}

void ReadCorners(ViZav::BaseImage* image) {
  if (image->pixels == nullptr) return;
  int r, g, b, a;
  ViZav::ReadBaseImagePixel(image, 0, 0, &r, &g, &b, &a);
  ViZav::ReadBaseImagePixel(image, image->width - 1, image->height - 1, &r, &g, &b, &a);
}

// Stops the graphics system before the process's static objects go.
void StopGraphics() { ViZav::StopGraphicsSystem(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ViZav::SetLogOutputFlag(0);
  Folder();
  ViZav::GraphicsConfig config{};
  config.screenWidth = 96;
  config.screenHeight = 64;
  config.colorDepth = 32;
  config.hardware = 0;
  if (ViZav::StartGraphicsSystem(config) != 0) __builtin_trap();
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  std::atexit(&StopGraphics);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InputReader input(data, size);
  const int control = input.Byte();
  std::size_t mainBytes = input.Word();
  if (mainBytes > input.restSize()) mainBytes = input.restSize();
  const std::string extension = kExtensions[control & 3];
  const std::string mainName = "pic" + extension;
  const std::string maskName = "pic_a" + extension;
  const fuzz_support::PrivateFolder& folder = Folder();
  if (!folder.Write(mainName, input.rest(), mainBytes) ||
      !folder.Write(maskName, input.rest() + mainBytes, input.restSize() - mainBytes)) {
    return 0;
  }
  const std::u16string path = folder.EnginePath(mainName);
  const bool small = fuzz_support::ClaimedPixels(path) <= kDrawnPixels &&
                     fuzz_support::ClaimedPixels(folder.EnginePath(maskName)) <= kDrawnPixels;

  ViZav::BaseImage image{};
  ViZav::BaseImage alpha{};
  const int loaded = ViZav::LoadBaseImageWithAlphaMask(nullptr, path.c_str(), &image, &alpha);
  if (loaded < -1 || loaded > 1) __builtin_trap();
  if (loaded == 0 && small) {
    if (alpha.colorData.format == 0 || ViZav::DecompressBaseImage(&alpha, 1) == 0) {
      ReadCorners(&alpha);
    }
  }
  ViZav::FreeBaseImage(&image);
  ViZav::FreeBaseImage(&alpha);
  if (loaded < 0 || !small) return 0;

  ViZav::SetTransparentColor(control & 0x10 ? 255 : 0, 0, control & 0x20 ? 255 : 0);
  const ViZav::Handle graph = ViZav::LoadImageFile(path.c_str(), 0);
  if (graph < 0) return 0;
  int width = 0;
  int height = 0;
  if (ViZav::GetImageSize(graph, &width, &height) != 0) __builtin_trap();
  ViZav::SetBlendMode((control >> 6) & 1, 255);
  ViZav::DrawImage(-width / 2, -height / 2, graph, (control >> 7) & 1);
  ViZav::DrawImageRotated(48, 32, 0.5, 1.0, graph, 1, 0);
  ViZav::FlushBatch();
  if (ViZav::DeleteGraph(graph) != 0) __builtin_trap();
  return 0;
}
