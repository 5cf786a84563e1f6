// What the font layer needs from the graphics layer beyond the public drawing operations:
// writing a rectangle of pixels straight into a graphic's textures, for the glyph caches that
// change one cell at a time. Depends on the graphic records, the vertex batch and the backend
// seam.
#include <algorithm>

#include "graphics/graphics_internal.h"

namespace ViZav {

namespace {

struct WritePixelsCall {
  const TextureSet* set;
  long long left, top, right, bottom;  // the rectangle in texture-set coordinates
  const std::uint32_t* pixels;         // pixel (left, top)
  int pitch;
};

int WritePixelsOnDevice(void* argument) {
  const auto* call = static_cast<const WritePixelsCall*>(argument);
  const RenderBackend* backend = Gfx().backend;
  if (backend == nullptr) return -1;
  int result = 0;
  for (int i = 0; i < call->set->tileCount; ++i) {
    const Tile& tile = call->set->tiles[i];
    const long long l = std::max<long long>(call->left, tile.x);
    const long long t = std::max<long long>(call->top, tile.y);
    const long long r = std::min<long long>(call->right, tile.x + tile.usedWidth);
    const long long b = std::min<long long>(call->bottom, tile.y + tile.usedHeight);
    if (l >= r || t >= b || tile.texture == nullptr) continue;
    const auto* first = reinterpret_cast<const std::uint8_t*>(call->pixels) +
                        (t - call->top) * call->pitch + (l - call->left) * 4;
    if (backend->uploadTexture(tile.texture, 0, static_cast<int>(l - tile.x),
                               static_cast<int>(t - tile.y), static_cast<int>(r - l),
                               static_cast<int>(b - t), first, call->pitch) != 0) {
      result = -1;
    }
  }
  return result;
}

}  // namespace

int WriteGraphPixels(Handle graph, int x, int y, int width, int height, const std::uint32_t* pixels,
                     int pitch) {
  if (!Gfx().started || pixels == nullptr || width < 1 || height < 1 || pitch < width * 4) {
    return -1;
  }
  auto* record = reinterpret_cast<GraphRecord*>(LookupHandleOfType(graph, kHandleGraph));
  if (record == nullptr || record->textureSet == nullptr ||
      record->textureSet->settings.blockFormat != 0) {
    return -1;
  }
  // Clipped to the graphic.
  const long long left = std::max<long long>(x, 0);
  const long long top = std::max<long long>(y, 0);
  const long long right = std::min<long long>(static_cast<long long>(x) + width, record->width);
  const long long bottom = std::min<long long>(static_cast<long long>(y) + height, record->height);
  if (left >= right || top >= bottom) return 0;
  if (IsOutsideLoaderThreads()) FlushBatch();
  WritePixelsCall call{};
  call.set = record->textureSet;
  call.left = record->x + left;
  call.top = record->y + top;
  call.right = record->x + right;
  call.bottom = record->y + bottom;
  call.pixels = reinterpret_cast<const std::uint32_t*>(
      reinterpret_cast<const std::uint8_t*>(pixels) + (top - y) * pitch + (left - x) * 4);
  call.pitch = pitch;
  // The cells written become mixed: classifying glyph pixels would cost more than the small
  // pictures of a glyph cache could save.
  NoteAlphaCells(record->textureSet, static_cast<int>(call.left), static_cast<int>(call.top),
                 static_cast<int>(call.right), static_cast<int>(call.bottom), nullptr, 0);
  return RunBackendCall(WritePixelsOnDevice, &call);
}

}  // namespace ViZav
