// The software backend (kind 0): the screen is an image in memory of the screen size in the
// screen's colour format, textures are A8R8G8B8 images, and every flushed batch is drawn by the
// software rasteriser. Presenting hands the screen image to the platform's window copy
// (platform/software_present.h). Textures may be made and filled on any thread; drawing
// and presenting happen on the main thread. Depends on the rasteriser, the base images and the
// tracked allocator.
#include <cstring>

#include "ViZav/Memory.h"
#include "graphics/render_backend.h"
#include "graphics/soft_raster.h"
#include "platform/software_present.h"

namespace ViZav {

namespace {

// A texture of this backend; BackendTexture is only ever a pointer to one of these.
struct SoftTexture {
  BaseImage image;
  int formatIndex;
};
SoftTexture* AsSoft(BackendTexture* texture) { return reinterpret_cast<SoftTexture*>(texture); }

struct SoftwareDevice {
  int started;
  BaseImage screen;
  void* window;
};
SoftwareDevice gSoft;

int SoftStart(const BackendStartConfig* config, RenderCaps* caps) {
  if (config == nullptr || config->screenWidth < 1 || config->screenHeight < 1) return -1;
  ColorData format;
  if (config->colorDepth == 16) {
    BuildColorData(&format, 16, 0xF800, 0x07E0, 0x001F, 0);
  } else {
    SetXrgb8ColorData(&format);
  }
  BaseImage screen{};
  if (AllocBaseImage(config->screenWidth, config->screenHeight, &format, &screen) != 0) return -1;
  gSoft.screen = screen;
  SoftClear(&gSoft.screen, nullptr);
  gSoft.window = config->window;
  gSoft.started = 1;
  if (caps != nullptr) {
    *caps = RenderCaps{};
    caps->maxTextureSize = kMaxImageDimension;
    caps->blendOperations = 1;
    caps->renderTargetCount = 1;
  }
  return 0;
}

void SoftStop() {
  FreeBaseImage(&gSoft.screen);
  gSoft = SoftwareDevice{};
}

BackendTexture* SoftCreateTexture(int formatIndex, int width, int height, int mipLevels) {
  (void)mipLevels;  // drawing samples the top level only
  if (width > kMaxImageDimension || height > kMaxImageDimension ||
      CheckImageSize(width, height) != 0) {
    return nullptr;
  }
  auto* texture = static_cast<SoftTexture*>(VZ_ALLOC_ZEROED(sizeof(SoftTexture)));
  if (texture == nullptr) return nullptr;
  if (AllocArgb8BaseImage(width, height, &texture->image) != 0) {
    VZ_FREE(texture);
    return nullptr;
  }
  std::memset(texture->image.pixels, 0,
              static_cast<std::size_t>(texture->image.pitch) * static_cast<std::size_t>(height));
  texture->formatIndex = formatIndex;
  return reinterpret_cast<BackendTexture*>(texture);
}

void SoftReleaseTexture(BackendTexture* handle) {
  SoftTexture* texture = AsSoft(handle);
  if (texture == nullptr) return;
  FreeBaseImage(&texture->image);
  VZ_FREE(texture);
}

int SoftUploadTexture(BackendTexture* handle, int level, int x, int y, int width, int height,
                      const void* pixels, int pitch) {
  SoftTexture* texture = AsSoft(handle);
  if (texture == nullptr || pixels == nullptr) return -1;
  if (level != 0) return 0;  // only the top level is drawn
  BaseImage& image = texture->image;
  if (x < 0 || y < 0 || width < 0 || height < 0 || width > image.width - x ||
      height > image.height - y) {
    return -1;
  }
  for (int row = 0; row < height; ++row) {
    std::memcpy(static_cast<std::uint8_t*>(image.pixels) +
                    static_cast<std::ptrdiff_t>(y + row) * image.pitch + x * 4,
                static_cast<const std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(row) * pitch,
                static_cast<std::size_t>(width) * 4);
  }
  return 0;
}

int SoftUploadCompressed(BackendTexture*, int, int, int, const void*, int) {
  return -1;  // block-compressed textures are decompressed before they reach this backend
}

void SoftFlush(const BatchState* state, int kind, const DrawVertex* vertices, int count) {
  (void)kind;
  if (!gSoft.started || state == nullptr) return;
  const BaseImage* texture = state->texture != nullptr ? &AsSoft(state->texture)->image : nullptr;
  SoftDrawQuads(&gSoft.screen, *state, texture, vertices, count);
}

int SoftClearTarget(const ImageRect* rect) {
  if (!gSoft.started) return -1;
  SoftClear(&gSoft.screen, rect);
  return 0;
}

int SoftPresent(const PresentLayout* layout, int again) {
  (void)again;  // the screen image still holds the last frame
  if (!gSoft.started) return -1;
  if (gSoft.window == nullptr || layout == nullptr) return 0;
  return PlatformPresentSoftwareScreen(gSoft.window, &gSoft.screen, layout);
}

void SoftWindowSize(int* width, int* height) {
  PlatformSoftwareWindowSize(gSoft.window, width, height);
}

int SoftReadScreen(int x, int y, int width, int height, std::uint32_t* out) {
  if (!gSoft.started) return -1;
  return SoftReadPixels(&gSoft.screen, x, y, width, height, out);
}

int SoftDeviceLost() { return 0; }

int SoftReadTexture(BackendTexture* handle, std::uint32_t* out) {
  SoftTexture* texture = AsSoft(handle);
  if (texture == nullptr || out == nullptr) return -1;
  const BaseImage& image = texture->image;
  for (int row = 0; row < image.height; ++row) {
    std::memcpy(out + static_cast<std::ptrdiff_t>(row) * image.width,
                static_cast<const std::uint8_t*>(image.pixels) +
                    static_cast<std::ptrdiff_t>(row) * image.pitch,
                static_cast<std::size_t>(image.width) * 4);
  }
  return 0;
}

int SoftReadWindow(int x, int y, int width, int height, std::uint32_t* out) {
  if (!gSoft.started) return -1;
  return PlatformReadSoftwareWindow(gSoft.window, x, y, width, height, out);
}

// The software screen is always its own image, presented by a copy.
int SoftDrawsIntoWindow() { return 0; }

const RenderBackend kSoftwareBackend = {
    .kind = kBackendSoftware,
    .name = u"ソフトウエアレンダリング",
    .mainThreadOnly = 0,
    .start = SoftStart,
    .stop = SoftStop,
    .createTexture = SoftCreateTexture,
    .releaseTexture = SoftReleaseTexture,
    .uploadTexture = SoftUploadTexture,
    .uploadCompressed = SoftUploadCompressed,
    .flush = SoftFlush,
    .clear = SoftClearTarget,
    .present = SoftPresent,
    .windowSize = SoftWindowSize,
    .readScreen = SoftReadScreen,
    .deviceLost = SoftDeviceLost,
    .readTexture = SoftReadTexture,
    .readWindow = SoftReadWindow,
    .drawsIntoWindow = SoftDrawsIntoWindow,
};

}  // namespace

const RenderBackend* GetSoftwareRenderBackend() { return &kSoftwareBackend; }

void GetTextureColorData(int formatIndex, ColorData* out) {
  (void)formatIndex;
  SetArgb8ColorData(out);
}

}  // namespace ViZav
