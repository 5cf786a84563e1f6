// Screenshots: the screen target read back from the backend and written as a PNG file by the
// platform's PNG writer. Main thread. Depends on the graphics layer's state and batch, the
// platform's path resolution and its PNG writer.
#include "ViZav/Graphics.h"
#include "ViZav/Memory.h"
#include "graphics/graphics_internal.h"
#include "platform/file_system.h"
#include "platform/image_codecs.h"

namespace ViZav {

int SaveScreenToPng(const char16_t* fileName) {
  GraphicsSystem& g = Gfx();
  if (!g.started || fileName == nullptr) return -1;
  char platformPath[4096];
  if (PlatformResolvePath(fileName, platformPath, sizeof platformPath) < 0) return -1;
  // What is still batched belongs to the picture.
  FlushBatch();
  const int width = g.screenWidth;
  const int height = g.screenHeight;
  const std::size_t bytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(std::uint32_t);
  auto* pixels = static_cast<std::uint32_t*>(VZ_ALLOC(bytes));
  if (pixels == nullptr) return -1;
  int result = g.backend->readScreen(0, 0, width, height, pixels);
  if (result == 0) result = EncodePngFile(platformPath, pixels, width, height);
  VZ_FREE(pixels);
  return result;
}

}  // namespace ViZav
