// Graphic handles on the device side: dividing an image into texture tiles within the device's
// limits, choosing the texture format, creating the shared texture set, computing each graphic's
// draw quads, transferring pixels into the textures (with the edge extension that keeps filtered
// sampling at a tile's edge defined, mip-map levels and block-compressed copies), the alpha
// cells that tell drawing which parts of a set are clear or opaque, sub-graphics that share a
// set, and releasing and re-creating the textures when the device is re-created.
// Creation and transfer may run on a loader thread for the loader's own handle; every backend
// call then goes through RunBackendCall. Depends on the handle manager, the base images, the
// render backend seam, the log and the tracked allocator.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "graphics/graphics_internal.h"

namespace ViZav {

namespace {

// At most this many tiles along one side of an image.
constexpr int kMaxTilesPerAxis = 64;

EngineLock gDeferredLock;
TextureSet* gDeferredSets = nullptr;  // guarded by gDeferredLock

// Texture format indexes.
constexpr int kFormat16 = 6, kFormat32 = 7, kFormatAlpha16 = 8, kFormatAlpha32 = 9,
              kFormatKey16 = 10, kFormatKey32 = 11, kFormatDxt1 = 12;

int ChooseFormatIndex(const TextureSettings& s) {
  if (s.blockFormat != 0) return kFormatDxt1 + s.blockFormat - 1;
  if (s.alpha) return s.colorDepth == 32 ? kFormatAlpha32 : kFormatAlpha16;
  if (s.useTransparentColor) return s.colorDepth == 32 ? kFormatKey32 : kFormatKey16;
  return s.colorDepth == 32 ? kFormat32 : kFormat16;
}

// How many mip levels halving can make from a texture of this size.
int HalvableLevels(int width, int height) {
  int levels = 1;
  while ((width > 1 || height > 1) && (width == 1 || width % 2 == 0) &&
         (height == 1 || height % 2 == 0)) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    ++levels;
  }
  return levels;
}

struct TileSize {
  int x, y, width, height;  // position in the image, texture size
};

// The tiles of an image, row after row; square-only devices get square pieces. The count, or -1
// when there would be too many.
int PlanTiles(int width, int height, const RenderCaps& caps, TileSize* out, int capacity) {
  int xs[kMaxTilesPerAxis], ys[kMaxTilesPerAxis];
  const int limit = caps.maxTextureSize > 0 ? caps.maxTextureSize : 256;
  const int nx = SplitTextureSize(width, limit, caps.powerOfTwoOnly,
                                  caps.conditionalNonPowerOfTwo, xs, kMaxTilesPerAxis);
  const int ny = SplitTextureSize(height, limit, caps.powerOfTwoOnly,
                                  caps.conditionalNonPowerOfTwo, ys, kMaxTilesPerAxis);
  if (nx < 1 || ny < 1 || nx > kMaxTilesPerAxis || ny > kMaxTilesPerAxis) return -1;
  int count = 0;
  int y = 0;
  for (int row = 0; row < ny; ++row) {
    int x = 0;
    for (int column = 0; column < nx; ++column) {
      const int tw = xs[column], th = ys[row];
      const int side = caps.squareOnly ? std::min(tw, th) : 0;
      const int piecesX = side != 0 && tw > th ? (tw + side - 1) / side : 1;
      const int piecesY = side != 0 && th > tw ? (th + side - 1) / side : 1;
      for (int py = 0; py < piecesY; ++py) {
        for (int px = 0; px < piecesX; ++px) {
          TileSize t{x, y, tw, th};
          if (side != 0) {
            t = TileSize{x + px * side, y + py * side, side, side};
          }
          if (t.x >= width || t.y >= height) continue;
          if (count >= capacity) return -1;
          out[count++] = t;
        }
      }
      x += tw;
    }
    y += ys[row];
  }
  return count;
}

// --- Backend calls that may have to run on the main thread.

struct CreateTexturesCall {
  TextureSet* set;
  int ok;
};

int CreateTexturesOnDevice(void* argument) {
  auto* call = static_cast<CreateTexturesCall*>(argument);
  TextureSet* set = call->set;
  const RenderBackend* backend = Gfx().backend;
  call->ok = 1;
  for (int i = 0; i < set->tileCount; ++i) {
    Tile& tile = set->tiles[i];
    tile.texture = backend->createTexture(set->formatIndex, tile.textureWidth, tile.textureHeight,
                                          set->settings.mipLevels);
    if (tile.texture == nullptr) {
      call->ok = 0;
      break;
    }
  }
  if (!call->ok) {
    for (int i = 0; i < set->tileCount; ++i) {
      if (set->tiles[i].texture != nullptr) backend->releaseTexture(set->tiles[i].texture);
      set->tiles[i].texture = nullptr;
    }
  }
  return call->ok ? 0 : -1;
}

int ReleaseTexturesOnDevice(void* argument) {
  auto* set = static_cast<TextureSet*>(argument);
  const RenderBackend* backend = Gfx().backend;
  for (int i = 0; i < set->tileCount; ++i) {
    if (set->tiles[i].texture != nullptr && backend != nullptr) {
      backend->releaseTexture(set->tiles[i].texture);
    }
    set->tiles[i].texture = nullptr;
  }
  return 0;
}

// One block of pixels waiting to be written into a texture.
struct StagedUpload {
  BackendTexture* texture;
  int level;
  int x, y, width, height;
  void* pixels;
  int pitch;
  int compressedBytes;  // > 0: `pixels` holds blocks for a whole level
};

struct UploadCall {
  StagedUpload* uploads;
  int count;
};

int UploadOnDevice(void* argument) {
  auto* call = static_cast<UploadCall*>(argument);
  const RenderBackend* backend = Gfx().backend;
  int result = 0;
  for (int i = 0; i < call->count; ++i) {
    const StagedUpload& u = call->uploads[i];
    const int r = u.compressedBytes > 0
                      ? backend->uploadCompressed(u.texture, u.level, u.width, u.height, u.pixels,
                                                  u.compressedBytes)
                      : backend->uploadTexture(u.texture, u.level, u.x, u.y, u.width, u.height,
                                               u.pixels, u.pitch);
    if (r != 0) result = -1;
  }
  return result;
}

void FreeTextureSetMemory(TextureSet* set) {
  set->~TextureSet();
  VZ_FREE(set);
}

GraphRecord* LookupGraph(Handle graph) {
  return reinterpret_cast<GraphRecord*>(LookupHandleOfType(graph, kHandleGraph));
}

// Fills the draw quads of a graphic at (x, y, width, height) of `set`. The record may move.
int BuildDrawQuads(Handle graph, TextureSet* set, int x, int y, int width, int height) {
  TileQuad quads[kMaxTilesPerAxis * 4];
  int count = 0;
  TileQuad* many = nullptr;
  const int capacity = set->tileCount;
  TileQuad* out = quads;
  if (capacity > kMaxTilesPerAxis * 4) {
    many = static_cast<TileQuad*>(VZ_ALLOC(sizeof(TileQuad) * static_cast<std::size_t>(capacity)));
    if (many == nullptr) {
      LogAdd(u"画像描画情報格納用メモリの確保に失敗しました\n");
      return -1;
    }
    out = many;
  }
  for (int i = 0; i < set->tileCount; ++i) {
    Tile& tile = set->tiles[i];
    const int left = std::max(x, tile.x), right = std::min(x + width, tile.x + tile.usedWidth);
    const int top = std::max(y, tile.y), bottom = std::min(y + height, tile.y + tile.usedHeight);
    if (left >= right || top >= bottom) continue;
    TileQuad& q = out[count++];
    q.destX = left - x;
    q.destY = top - y;
    q.sourceX = left - tile.x;
    q.sourceY = top - tile.y;
    q.width = right - left;
    q.height = bottom - top;
    const float x0 = static_cast<float>(q.destX), x1 = static_cast<float>(q.destX + q.width);
    const float y0 = static_cast<float>(q.destY), y1 = static_cast<float>(q.destY + q.height);
    const float u0 = static_cast<float>(q.sourceX) / static_cast<float>(tile.textureWidth);
    const float u1 = static_cast<float>(q.sourceX + q.width) / static_cast<float>(tile.textureWidth);
    const float v0 = static_cast<float>(q.sourceY) / static_cast<float>(tile.textureHeight);
    const float v1 =
        static_cast<float>(q.sourceY + q.height) / static_cast<float>(tile.textureHeight);
    q.x[0] = x0; q.x[1] = x1; q.x[2] = x0; q.x[3] = x1;
    q.y[0] = y0; q.y[1] = y0; q.y[2] = y1; q.y[3] = y1;
    q.u[0] = u0; q.u[1] = u1; q.u[2] = u0; q.u[3] = u1;
    q.v[0] = v0; q.v[1] = v0; q.v[2] = v1; q.v[3] = v1;
    q.tile = &tile;
  }
  int result = 0;
  if (count == 0) {
    LogAdd(u"テクスチャ描画情報の作成に失敗しました\n");
    result = -1;
  } else if (count > kGraphInlineQuads &&
             ResizeHandleEntry(graph, static_cast<int>(sizeof(GraphRecord) +
                                                       sizeof(TileQuad) * static_cast<std::size_t>(
                                                                              count - kGraphInlineQuads))) != 0) {
    LogAdd(u"画像描画情報格納用メモリの確保に失敗しました\n");
    result = -1;
  }
  if (result == 0) {
    GraphRecord* record = LookupGraph(graph);
    if (record == nullptr) {
      result = -1;
    } else {
      std::memcpy(record->quads, out, sizeof(TileQuad) * static_cast<std::size_t>(count));
      record->quadCount = count;
    }
  }
  if (many != nullptr) VZ_FREE(many);
  return result;
}

// Writes the record's place and size; its size is read by other threads under the lock.
void PublishGraph(Handle graph, TextureSet* set, int x, int y, int width, int height) {
  HandleManager* manager = GetHandleManager(kHandleGraph);
  VZ_LOCK_SCOPE(manager->lock);
  GraphRecord* record = LookupGraph(graph);
  if (record == nullptr) return;
  record->textureSet = set;
  record->x = x;
  record->y = y;
  record->width = width;
  record->height = height;
}

}  // namespace

int SplitTextureSize(int size, int maxSize, int powerOfTwoOnly, int conditionalNonPowerOfTwo,
                     int* out, int capacity) {
  if (size < 1 || maxSize < 1) return -1;
  int count = 0;
  auto put = [&](int tile) {
    if (count < capacity && out != nullptr) out[count] = tile;
    ++count;
  };
  if ((powerOfTwoOnly && !conditionalNonPowerOfTwo) || size > maxSize) {
    int e = maxSize;
    while (e > 1 && size < e) e /= 2;
    if (2LL * e > maxSize) {
      // Divide into tiles of e, finishing with smaller ones, or one doubled tile when the rest
      // is too large for halves.
      int remaining = size;
      int last = 0;
      for (;;) {
        put(e);
        last = e;
        remaining -= e;
        if (remaining <= 0) break;
        if (4LL * remaining > 3LL * e && e < maxSize) break;
        while (e > remaining && e > 1) e /= 2;
      }
      if (remaining > 0 && out != nullptr && count <= capacity && count > 0) {
        out[count - 1] = last * 2;
      }
      if (out != nullptr && count >= 2 && count <= capacity && out[count - 1] == out[count - 2] &&
          2LL * out[count - 1] <= maxSize) {
        out[count - 2] *= 2;
        --count;
      }
      return count;
    }
    put(e < size ? e * 2 : e);
    return count;
  }
  put(size);
  return count;
}

GraphSettings CurrentGraphSettings() {
  const GraphicsSystem& g = Gfx();
  return GraphSettings{g.transparentColor, g.useTransparentColor};
}

int CreateGraphFromBaseImage(const BaseImage* image, const BaseImage* alphaImage, Handle graph) {
  return CreateGraphFromBaseImageWith(image, alphaImage, graph, CurrentGraphSettings());
}

int CreateGraphFromBaseImageWith(const BaseImage* image, const BaseImage* alphaImage,
                                 Handle graph, const GraphSettings& graphSettings) {
  GraphicsSystem& g = Gfx();
  if (!g.started || image == nullptr) return -1;
  if (CheckImageSize(image->width, image->height) != 0) {
    LogAdd(u"テクスチャの作成に失敗しました\n");
    return -1;
  }
  if (alphaImage != nullptr && alphaImage->pixels == nullptr) alphaImage = nullptr;
  if (alphaImage != nullptr &&
      (alphaImage->width != image->width || alphaImage->height != image->height)) {
    return -1;
  }
  if (LookupGraph(graph) == nullptr) return -1;

  TextureSettings settings{};
  settings.hardware = g.hardwareActive;
  const int imageAlpha = image->colorData.format != 0 || image->colorData.alphaWidth > 0 ||
                         (image->colorData.channelCount >= 4);
  settings.alpha = imageAlpha || alphaImage != nullptr ? 1 : 0;
  settings.channelKind = image->colorData.channelCount == 0 ? 0 : (image->colorData.floatFlag ? 2 : 1);
  settings.colorDepth = settings.alpha || g.screenDepth != 16 ? 32 : 16;
  settings.useTransparentColor = graphSettings.useTransparentColor && !settings.alpha ? 1 : 0;
  settings.mipLevels = image->mipMapCount > 1 ? image->mipMapCount : 1;
  settings.cubeMap = image->faceCount == 6 ? 1 : 0;

  TileSize plan[kMaxTilesPerAxis * kMaxTilesPerAxis / 4];
  const int tileCount = PlanTiles(image->width, image->height, g.caps, plan,
                                  static_cast<int>(sizeof(plan) / sizeof(plan[0])));
  if (tileCount < 1) {
    LogAdd(u"テクスチャの作成に失敗しました\n");
    return -1;
  }

  // Blocks are copied as they are only into one texture of exactly the image's size.
  const int blockFormat = image->colorData.format;
  if (blockFormat >= 1 && blockFormat <= 5 && g.caps.blockCompression && tileCount == 1 &&
      plan[0].width == image->width && plan[0].height == image->height) {
    settings.blockFormat = blockFormat;
  }
  int formatIndex = ChooseFormatIndex(settings);
  if (settings.blockFormat == 0 && blockFormat >= 1 && blockFormat <= 5) {
    formatIndex = blockFormat == 1 ? kFormatKey16 : kFormatAlpha32;
  }
  // Mip levels are made by halving whole tiles.
  if (settings.mipLevels > 1) {
    int levels = settings.mipLevels;
    for (int i = 0; i < tileCount; ++i) {
      const int usedW = std::min(plan[i].width, image->width - plan[i].x);
      const int usedH = std::min(plan[i].height, image->height - plan[i].y);
      if (usedW != plan[i].width || usedH != plan[i].height) levels = 1;
      levels = std::min(levels, HalvableLevels(plan[i].width, plan[i].height));
    }
    settings.mipLevels = std::max(1, levels);
  }

  const int cellColumns = (image->width + kAlphaCellSize - 1) / kAlphaCellSize;
  const int cellRows = (image->height + kAlphaCellSize - 1) / kAlphaCellSize;
  const std::size_t cellsOffset =
      sizeof(TextureSet) + sizeof(Tile) * static_cast<std::size_t>(tileCount - 1);
  const std::size_t bytes = cellsOffset + static_cast<std::size_t>(cellColumns) *
                                              static_cast<std::size_t>(cellRows);
  void* memory = VZ_ALLOC_ZEROED(bytes);
  if (memory == nullptr) {
    LogAdd(u"テクスチャの作成に失敗しました\n");
    return -1;
  }
  TextureSet* set = new (memory) TextureSet();
  set->refCount.store(1);
  set->settings = settings;
  set->formatIndex = formatIndex;
  set->width = image->width;
  set->height = image->height;
  set->hasAlpha = settings.alpha || settings.useTransparentColor ? 1 : 0;
  set->transparentColor = graphSettings.transparentColor & 0x00FFFFFFu;
  set->alphaCellColumns = cellColumns;
  set->alphaCellRows = cellRows;
  set->alphaCells = static_cast<std::uint8_t*>(memory) + cellsOffset;
  std::memset(set->alphaCells, kAlphaCellMixed, bytes - cellsOffset);
  set->tileCount = tileCount;
  for (int i = 0; i < tileCount; ++i) {
    Tile& t = set->tiles[i];
    t.x = plan[i].x;
    t.y = plan[i].y;
    t.textureWidth = plan[i].width;
    t.textureHeight = plan[i].height;
    t.usedWidth = std::min(plan[i].width, image->width - plan[i].x);
    t.usedHeight = std::min(plan[i].height, image->height - plan[i].y);
  }

  CreateTexturesCall call{set, 0};
  if (RunBackendCall(CreateTexturesOnDevice, &call) != 0) {
    LogAdd(u"テクスチャの作成に失敗しました\n");
    FreeTextureSetMemory(set);
    return -1;
  }
  PublishGraph(graph, set, 0, 0, image->width, image->height);
  if (BuildDrawQuads(graph, set, 0, 0, image->width, image->height) != 0) {
    // The record keeps the set; the graphic's termination releases it.
    return -1;
  }
  return 0;
}

int TransferBaseImageToGraph(const BaseImage* image, const BaseImage* alphaImage, int x, int y,
                             Handle graph) {
  GraphRecord* record = LookupGraph(graph);
  if (!Gfx().started || record == nullptr || record->textureSet == nullptr || image == nullptr ||
      image->pixels == nullptr) {
    return -1;
  }
  TextureSet* set = record->textureSet;
  if (alphaImage != nullptr && alphaImage->pixels == nullptr) alphaImage = nullptr;
  if (alphaImage != nullptr &&
      (alphaImage->width != image->width || alphaImage->height != image->height)) {
    alphaImage = nullptr;
  }

  // The image's rectangle inside the texture set, clipped to the graphic.
  const long long gx = record->x, gy = record->y;
  const long long left = std::max<long long>(gx + x, gx);
  const long long top = std::max<long long>(gy + y, gy);
  const long long right = std::min<long long>(gx + x + image->width, gx + record->width);
  const long long bottom = std::min<long long>(gy + y + image->height, gy + record->height);
  if (left >= right || top >= bottom) return 0;
  const long long originX = gx + x, originY = gy + y;  // image (0, 0) in set coordinates

  const int textureCompressed = set->settings.blockFormat != 0;
  const int imageCompressed = image->colorData.format != 0;
  if (textureCompressed && !imageCompressed) {
    LogAdd(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
    return -1;
  }

  const int levels = set->settings.mipLevels;
  const int maxUploads = set->tileCount * levels;
  auto* uploads = static_cast<StagedUpload*>(
      VZ_ALLOC_ZEROED(sizeof(StagedUpload) * static_cast<std::size_t>(maxUploads)));
  if (uploads == nullptr) {
    LogAdd(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  int uploadCount = 0;
  int result = 0;

  if (textureCompressed) {
    // The blocks of every level go in unchanged; the set has one tile of the image's size.
    if (image->colorData.format != set->settings.blockFormat || originX != 0 || originY != 0 ||
        image->width != set->width || image->height != set->height) {
      VZ_FREE(uploads);
      return -1;
    }
    NoteAlphaCells(set, 0, 0, set->width, set->height, nullptr, 0);
    const int blockBytes = image->colorData.format == 1 ? 8 : 16;
    std::size_t offset = 0;
    int w = image->width, h = image->height;
    for (int level = 0; level < levels; ++level) {
      const int levelBytes = ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
      StagedUpload& u = uploads[uploadCount++];
      u.texture = set->tiles[0].texture;
      u.level = level;
      u.width = w;
      u.height = h;
      u.pixels = static_cast<std::uint8_t*>(image->pixels) + offset;
      u.compressedBytes = levelBytes;
      offset += static_cast<std::size_t>(levelBytes);
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
    }
    UploadCall call{uploads, uploadCount};
    result = RunBackendCall(UploadOnDevice, &call);
    VZ_FREE(uploads);
    if (result != 0) LogAdd(u"テクスチャのロックに失敗しました\n");
    return result;
  }

  // A compressed picture going into ordinary textures is decompressed first.
  BaseImage plain = *image;
  bool ownPlain = false;
  if (imageCompressed) {
    if (DecompressBaseImage(&plain, 0) != 0) {
      LogAdd(u"標準イメージ用のメモリ確保に失敗しました\n");
      VZ_FREE(uploads);
      return -1;
    }
    ownPlain = true;
  }
  ColorData textureFormat;
  GetTextureColorData(set->formatIndex, &textureFormat);
  const int useKey = set->settings.useTransparentColor;
  const ColorData* alphaFormat = alphaImage != nullptr ? &alphaImage->colorData : nullptr;

  for (int i = 0; i < set->tileCount && result == 0; ++i) {
    const Tile& tile = set->tiles[i];
    const long long il = std::max<long long>(left, tile.x);
    const long long it = std::max<long long>(top, tile.y);
    const long long ir = std::min<long long>(right, tile.x + tile.usedWidth);
    const long long ib = std::min<long long>(bottom, tile.y + tile.usedHeight);
    if (il >= ir || it >= ib) continue;
    const int w = static_cast<int>(ir - il), h = static_cast<int>(ib - it);
    // One more column or row repeats the last one where the texture continues past the image.
    const int extendX = ir == tile.x + tile.usedWidth && tile.textureWidth > tile.usedWidth ? 1 : 0;
    const int extendY =
        ib == tile.y + tile.usedHeight && tile.textureHeight > tile.usedHeight ? 1 : 0;
    const int sw = w + extendX, sh = h + extendY;
    const int pitch = sw * 4;
    void* staging = VZ_ALLOC(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(sh));
    if (staging == nullptr) {
      LogAdd(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
      result = -1;
      break;
    }
    const ImageRect source{static_cast<int>(il - originX), static_cast<int>(it - originY),
                           static_cast<int>(ir - originX), static_cast<int>(ib - originY)};
    if (ConvertPixels(staging, pitch, &textureFormat, plain.pixels, plain.pitch, &plain.colorData,
                      alphaImage != nullptr ? alphaImage->pixels : nullptr,
                      alphaImage != nullptr ? alphaImage->pitch : 0, alphaFormat, 0, 0, &source,
                      useKey, set->transparentColor, 0, 0, 0, 0) != 0) {
      VZ_FREE(staging);
      result = -1;
      break;
    }
    auto* rows = static_cast<std::uint8_t*>(staging);
    const bool alphaOnTop = textureFormat.alphaWidth == 8 && textureFormat.alphaLocation == 24;
    NoteAlphaCells(set, static_cast<int>(il), static_cast<int>(it), static_cast<int>(ir),
                   static_cast<int>(ib), alphaOnTop ? rows : nullptr, pitch);
    if (extendX) {
      for (int row = 0; row < h; ++row) {
        std::memcpy(rows + static_cast<std::ptrdiff_t>(row) * pitch + w * 4,
                    rows + static_cast<std::ptrdiff_t>(row) * pitch + (w - 1) * 4, 4);
      }
    }
    if (extendY) {
      std::memcpy(rows + static_cast<std::ptrdiff_t>(h) * pitch,
                  rows + static_cast<std::ptrdiff_t>(h - 1) * pitch, static_cast<std::size_t>(pitch));
    }
    StagedUpload& u = uploads[uploadCount++];
    u.texture = tile.texture;
    u.level = 0;
    u.x = static_cast<int>(il - tile.x);
    u.y = static_cast<int>(it - tile.y);
    u.width = sw;
    u.height = sh;
    u.pixels = staging;
    u.pitch = pitch;
    // Further levels, halving the level above (whole tiles only, see creation).
    int lw = sw, lh = sh;
    for (int level = 1; level < levels; ++level) {
      const StagedUpload& above = uploads[uploadCount - 1];
      const int nw = std::max(1, lw / 2), nh = std::max(1, lh / 2);
      void* next = VZ_ALLOC(static_cast<std::size_t>(nw) * 4 * static_cast<std::size_t>(nh));
      if (next == nullptr ||
          HalveBaseImage(&textureFormat, above.pixels, above.pitch, lw, lh, next, nw * 4) != 0) {
        VZ_FREE(next);
        break;
      }
      StagedUpload& m = uploads[uploadCount++];
      m.texture = tile.texture;
      m.level = level;
      m.width = nw;
      m.height = nh;
      m.pixels = next;
      m.pitch = nw * 4;
      lw = nw;
      lh = nh;
    }
  }
  if (result == 0 && uploadCount > 0) {
    UploadCall call{uploads, uploadCount};
    result = RunBackendCall(UploadOnDevice, &call);
    if (result != 0) LogAdd(u"テクスチャのロックに失敗しました\n");
  }
  for (int i = 0; i < uploadCount; ++i) VZ_FREE(uploads[i].pixels);
  VZ_FREE(uploads);
  if (ownPlain) FreeBaseImage(&plain);
  return result;
}

void NoteAlphaCells(TextureSet* set, int left, int top, int right, int bottom,
                    const std::uint8_t* pixels, int pitch) {
  if (set == nullptr || set->alphaCells == nullptr) return;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, set->width);
  bottom = std::min(bottom, set->height);
  if (left >= right || top >= bottom) return;
  const int firstColumn = left / kAlphaCellSize, lastColumn = (right - 1) / kAlphaCellSize;
  const int firstRow = top / kAlphaCellSize, lastRow = (bottom - 1) / kAlphaCellSize;
  for (int row = firstRow; row <= lastRow; ++row) {
    const int cellTop = row * kAlphaCellSize;
    const int cellBottom = std::min(cellTop + kAlphaCellSize, set->height);
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const int cellLeft = column * kAlphaCellSize;
      const int cellRight = std::min(cellLeft + kAlphaCellSize, set->width);
      std::uint8_t& cell =
          set->alphaCells[static_cast<std::size_t>(row) * set->alphaCellColumns + column];
      // A cell written only in part also keeps texels written before: nothing is known.
      if (pixels == nullptr || cellLeft < left || cellTop < top || cellRight > right ||
          cellBottom > bottom) {
        cell = kAlphaCellMixed;
        continue;
      }
      bool someNotOpaque = false, someNotClear = false;
      for (int y = cellTop; y < cellBottom && !(someNotOpaque && someNotClear); ++y) {
        const std::uint8_t* texel = pixels + static_cast<std::ptrdiff_t>(y - top) * pitch +
                                    static_cast<std::ptrdiff_t>(cellLeft - left) * 4;
        for (int x = cellLeft; x < cellRight; ++x, texel += 4) {
          std::uint32_t value;
          std::memcpy(&value, texel, 4);
          const std::uint32_t alpha = value >> 24;
          someNotOpaque = someNotOpaque || alpha != 255;
          someNotClear = someNotClear || alpha != 0;
        }
      }
      cell = someNotOpaque && someNotClear
                 ? kAlphaCellMixed
                 : (someNotClear ? kAlphaCellOpaque : kAlphaCellClear);
    }
  }
}

Handle CreateSubGraph(Handle parent, int sx, int sy, int width, int height) {
  GraphRecord* source = GetReadyGraph(parent);
  if (source == nullptr || width < 1 || height < 1) return -1;
  if (sx < 0 || sy < 0 || sx >= source->width || sy >= source->height) return -1;
  width = std::min(width, source->width - sx);
  height = std::min(height, source->height - sy);
  const Handle graph = CreateHandle(kHandleGraph, 0, -1);
  if (graph < 0) return -1;
  source = GetReadyGraph(parent);
  GraphRecord* record = LookupGraph(graph);
  TextureSet* set = source->textureSet;
  set->refCount.fetch_add(1);
  record->textureSet = set;
  record->source = source->source;
  if (record->source != nullptr) record->source->refCount.fetch_add(1);
  const int x = source->x + sx, y = source->y + sy;
  PublishGraph(graph, set, x, y, width, height);
  if (BuildDrawQuads(graph, set, x, y, width, height) != 0) {
    DeleteHandle(graph);
    return -1;
  }
  return graph;
}

void ReleaseTextureSet(TextureSet* set) {
  if (set == nullptr || set->refCount.fetch_sub(1) != 1) return;
  const RenderBackend* backend = Gfx().backend;
  if (backend != nullptr && backend->mainThreadOnly && !IsMainThreadForGraphics()) {
    // The device is the main thread's: the set waits there for the next frame's upkeep.
    VZ_LOCK_SCOPE(gDeferredLock);
    set->nextDeferred = gDeferredSets;
    gDeferredSets = set;
    return;
  }
  // Vertices still waiting in the batch may use these textures.
  if (IsMainThreadForGraphics()) FlushBatch();
  ReleaseTexturesOnDevice(set);
  FreeTextureSetMemory(set);
}

void ReleaseDeferredTextureSets() {
  TextureSet* list = nullptr;
  {
    VZ_LOCK_SCOPE(gDeferredLock);
    list = gDeferredSets;
    gDeferredSets = nullptr;
  }
  while (list != nullptr) {
    TextureSet* next = list->nextDeferred;
    ReleaseTexturesOnDevice(list);
    FreeTextureSetMemory(list);
    list = next;
  }
}

namespace {

// Calls `visit` once for every texture set of a live graphic.
template <typename Visit>
void ForEachTextureSet(Visit visit) {
  HandleManager* manager = GetHandleManager(kHandleGraph);
  if (manager == nullptr || !manager->setUp || manager->count == 0) return;
  for (int i = manager->lowestIndex; i <= manager->highestIndex; ++i) {
    auto* record = reinterpret_cast<GraphRecord*>(manager->entries[i]);
    if (record != nullptr && record->textureSet != nullptr) record->textureSet->mark = 0;
  }
  for (int i = manager->lowestIndex; i <= manager->highestIndex; ++i) {
    auto* record = reinterpret_cast<GraphRecord*>(manager->entries[i]);
    if (record == nullptr || record->textureSet == nullptr || record->textureSet->mark) continue;
    record->textureSet->mark = 1;
    visit(record->textureSet);
  }
}

}  // namespace

void ReleaseAllTextures() {
  FlushBatch();
  ForEachTextureSet([](TextureSet* set) { ReleaseTexturesOnDevice(set); });
}

int RecreateAllTextures() {
  int result = 0;
  ForEachTextureSet([&result](TextureSet* set) {
    // New textures hold nothing known until the graphics are restored.
    NoteAlphaCells(set, 0, 0, set->width, set->height, nullptr, 0);
    CreateTexturesCall call{set, 0};
    if (CreateTexturesOnDevice(&call) != 0) {
      LogAdd(u"テクスチャの作成に失敗しました\n");
      result = -1;
    }
  });
  return result;
}

}  // namespace ViZav
