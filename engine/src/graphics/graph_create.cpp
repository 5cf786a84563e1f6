// Graphic handles on the device side: dividing an image into texture tiles within the device's
// limits, choosing the texture format, creating the shared texture set, computing each graphic's
// draw quads, transferring pixels into the textures (with the edge extension that keeps filtered
// sampling at a tile's edge defined, mip-map levels and block-compressed copies), the alpha
// cells that tell drawing which parts of a set are clear or opaque, sub-graphics that share a
// set, and releasing and re-creating the textures when the device is re-created.
// A transfer is staged first (converted into the texture format, edges extended, mip levels
// halved) without the device, then uploaded in one backend call; creating a graphic together
// with its pixels stages before it creates, so that one backend call makes and fills every
// texture of the picture. Creation and transfer may run on a loader thread for the loader's own
// handle; every backend call then goes through RunBackendCall, which hands it to the main thread
// when the device is bound to it. Depends on the handle manager, the base images, the render
// backend seam, the log and the tracked allocator.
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

// One block of pixels waiting to be written into a texture. The tile's texture is read when
// uploading, so that a transfer can be staged before its textures exist.
struct StagedUpload {
  const Tile* tile;
  int level;
  int x, y, width, height;
  void* pixels;
  int pitch;
  int compressedBytes;  // > 0: `pixels` holds blocks for a whole level
  int ownsPixels;       // 1: `pixels` is a staging block of this transfer
};

// Everything one transfer writes, converted off the device: the uploads, and the decompressed
// copy of a block-compressed picture going into plain textures.
struct StagedTransfer {
  StagedUpload* uploads;  // room for one per tile and mip level
  int count;
  BaseImage plain;
  int ownsPlain;
};

void FreeStagedTransfer(StagedTransfer* staged) {
  for (int i = 0; i < staged->count; ++i) {
    if (staged->uploads[i].ownsPixels) VZ_FREE(staged->uploads[i].pixels);
  }
  VZ_FREE(staged->uploads);
  if (staged->ownsPlain) FreeBaseImage(&staged->plain);
  *staged = StagedTransfer{};
}

// Writes every staged block into its texture. 0, or -1 when any write failed.
int UploadStagedOnDevice(const StagedTransfer& staged) {
  const RenderBackend* backend = Gfx().backend;
  int result = 0;
  for (int i = 0; i < staged.count; ++i) {
    const StagedUpload& u = staged.uploads[i];
    const int r = u.compressedBytes > 0
                      ? backend->uploadCompressed(u.tile->texture, u.level, u.width, u.height,
                                                  u.pixels, u.compressedBytes)
                      : backend->uploadTexture(u.tile->texture, u.level, u.x, u.y, u.width,
                                               u.height, u.pixels, u.pitch);
    if (r != 0) result = -1;
  }
  return result;
}

int UploadOnDevice(void* argument) {
  return UploadStagedOnDevice(*static_cast<const StagedTransfer*>(argument));
}

// Creating a set's textures and writing a staged transfer into them, as one call: a loader
// thread then hands the main thread one request per picture.
struct CreateAndUploadCall {
  TextureSet* set;
  const StagedTransfer* staged;  // null: create only
  int created;                   // 1 when every texture was made
  int uploadResult;              // 0, or -1 when a write failed
};

int CreateAndUploadOnDevice(void* argument) {
  auto* call = static_cast<CreateAndUploadCall*>(argument);
  CreateTexturesCall create{call->set, 0};
  call->created = CreateTexturesOnDevice(&create) == 0 ? 1 : 0;
  call->uploadResult = 0;
  if (call->created && call->staged != nullptr && call->staged->count > 0) {
    call->uploadResult = UploadStagedOnDevice(*call->staged);
  }
  return call->created ? call->uploadResult : -1;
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

// --- Staging a transfer: what each texture receives, converted off the device.

// How staging a transfer ended. Failures are logged by the caller, where the transfer reports
// them (LogStageFailure).
enum class StageResult {
  kStaged,            // the uploads are ready (there may be none)
  kNothingToWrite,    // the image lies outside the graphic
  kRefused,           // the image does not fit these textures (not logged)
  kPlainIntoBlocks,   // an uncompressed image for block-compressed textures
  kNoStagingMemory,
  kNoPlainMemory,     // decompressing the picture failed
};

void LogStageFailure(StageResult result) {
  switch (result) {
    case StageResult::kPlainIntoBlocks:
      LogAdd(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
      break;
    case StageResult::kNoStagingMemory:
      LogAdd(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
      break;
    case StageResult::kNoPlainMemory:
      LogAdd(u"標準イメージ用のメモリ確保に失敗しました\n");
      break;
    default:
      break;
  }
}

// What a transfer returns once staged and, if staged, uploaded (`uploadResult`); logs its
// failure.
int TransferResult(StageResult staging, int uploadResult) {
  if (staging == StageResult::kNothingToWrite) return 0;
  if (staging != StageResult::kStaged) {
    LogStageFailure(staging);
    return -1;
  }
  if (uploadResult != 0) {
    LogAdd(u"テクスチャのロックに失敗しました\n");
    return -1;
  }
  return 0;
}

// Where a graphic lies in its texture set.
struct GraphPlace {
  int x, y, width, height;
};

// The rectangle an image put at (x, y) of a graphic covers in the texture set, clipped to the
// graphic, and where the image's (0, 0) lies in set coordinates.
struct TransferArea {
  long long left, top, right, bottom;
  long long originX, originY;
};

TransferArea PlaceImageInGraph(const GraphPlace& graph, int x, int y, const BaseImage& image) {
  const long long gx = graph.x, gy = graph.y;
  TransferArea area{};
  area.left = std::max<long long>(gx + x, gx);
  area.top = std::max<long long>(gy + y, gy);
  area.right = std::min<long long>(gx + x + image.width, gx + graph.width);
  area.bottom = std::min<long long>(gy + y + image.height, gy + graph.height);
  area.originX = gx + x;
  area.originY = gy + y;
  return area;
}

// Room for one upload per tile and mip level. 0 or -1.
int ReserveUploads(const TextureSet& set, StagedTransfer* staged) {
  const int capacity = set.tileCount * set.settings.mipLevels;
  staged->uploads = static_cast<StagedUpload*>(
      VZ_ALLOC_ZEROED(sizeof(StagedUpload) * static_cast<std::size_t>(capacity)));
  return staged->uploads != nullptr ? 0 : -1;
}

StagedUpload& AddUpload(StagedTransfer* staged) { return staged->uploads[staged->count++]; }

// Block-compressed textures take the blocks of every level as they are: the set has one tile of
// the image's size, and the image must fill it from (0, 0) in the same block format.
StageResult StageBlockLevels(TextureSet* set, const BaseImage& image, const TransferArea& area,
                             StagedTransfer* staged) {
  if (image.colorData.format != set->settings.blockFormat || area.originX != 0 ||
      area.originY != 0 || image.width != set->width || image.height != set->height) {
    return StageResult::kRefused;
  }
  NoteAlphaCells(set, 0, 0, set->width, set->height, nullptr, 0);
  const int blockBytes = image.colorData.format == 1 ? 8 : 16;
  std::size_t offset = 0;
  int w = image.width, h = image.height;
  for (int level = 0; level < set->settings.mipLevels; ++level) {
    const int levelBytes = ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
    StagedUpload& u = AddUpload(staged);
    u.tile = &set->tiles[0];
    u.level = level;
    u.width = w;
    u.height = h;
    u.pixels = static_cast<std::uint8_t*>(image.pixels) + offset;
    u.compressedBytes = levelBytes;
    offset += static_cast<std::size_t>(levelBytes);
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }
  return StageResult::kStaged;
}

// The part of a transfer that one tile receives, in set coordinates, and whether one more
// column or row repeats the last one because the texture continues past the image there.
struct TileSpan {
  int left, top, right, bottom;
  int extendX, extendY;
};

// The tile's span of the area; false when the area misses the tile.
bool SpanInTile(const Tile& tile, const TransferArea& area, TileSpan* span) {
  const long long left = std::max<long long>(area.left, tile.x);
  const long long top = std::max<long long>(area.top, tile.y);
  const long long right = std::min<long long>(area.right, tile.x + tile.usedWidth);
  const long long bottom = std::min<long long>(area.bottom, tile.y + tile.usedHeight);
  if (left >= right || top >= bottom) return false;
  span->left = static_cast<int>(left);
  span->top = static_cast<int>(top);
  span->right = static_cast<int>(right);
  span->bottom = static_cast<int>(bottom);
  span->extendX = right == tile.x + tile.usedWidth && tile.textureWidth > tile.usedWidth ? 1 : 0;
  span->extendY =
      bottom == tile.y + tile.usedHeight && tile.textureHeight > tile.usedHeight ? 1 : 0;
  return true;
}

// Copies the last column of a width x height block of 32-bit texels into the column after it
// and the last row, that column included, into the row below, so that filtered sampling at the
// image's edge reads the edge and not undefined texels.
void ExtendEdges(std::uint8_t* rows, int pitch, int width, int height, int extendX, int extendY) {
  if (extendX) {
    for (int row = 0; row < height; ++row) {
      std::memcpy(rows + static_cast<std::ptrdiff_t>(row) * pitch + width * 4,
                  rows + static_cast<std::ptrdiff_t>(row) * pitch + (width - 1) * 4, 4);
    }
  }
  if (extendY) {
    std::memcpy(rows + static_cast<std::ptrdiff_t>(height) * pitch,
                rows + static_cast<std::ptrdiff_t>(height - 1) * pitch,
                static_cast<std::size_t>(pitch));
  }
}

// Adds mip levels 1 and up of the tile's last staged upload, each halving the level above
// (whole tiles only, see creation). A level that cannot be made ends the chain; the texture's
// further levels then keep what they held.
void StageMipLevels(const ColorData& textureFormat, const Tile* tile, int levels,
                    StagedTransfer* staged) {
  int lw = staged->uploads[staged->count - 1].width;
  int lh = staged->uploads[staged->count - 1].height;
  for (int level = 1; level < levels; ++level) {
    const StagedUpload& above = staged->uploads[staged->count - 1];
    const int nw = std::max(1, lw / 2), nh = std::max(1, lh / 2);
    void* next = VZ_ALLOC(static_cast<std::size_t>(nw) * 4 * static_cast<std::size_t>(nh));
    if (next == nullptr ||
        HalveBaseImage(&textureFormat, above.pixels, above.pitch, lw, lh, next, nw * 4) != 0) {
      VZ_FREE(next);
      break;
    }
    StagedUpload& m = AddUpload(staged);
    m.tile = tile;
    m.level = level;
    m.width = nw;
    m.height = nh;
    m.pixels = next;
    m.pitch = nw * 4;
    m.ownsPixels = 1;
    lw = nw;
    lh = nh;
  }
}

// The pixels a transfer converts: the picture (decompressed when its blocks go into plain
// textures), its alpha mask and the texture format.
struct TransferSource {
  const BaseImage* plain;
  const BaseImage* alphaImage;  // null: none
  ColorData textureFormat;
};

// Converts the tile's span of the picture into the texture format, records its alpha cells,
// extends its edges and stages it with its mip levels.
StageResult StageTile(TextureSet* set, const Tile& tile, const TileSpan& span,
                      const TransferArea& area, const TransferSource& source,
                      StagedTransfer* staged) {
  const int w = span.right - span.left, h = span.bottom - span.top;
  const int sw = w + span.extendX, sh = h + span.extendY;
  const int pitch = sw * 4;
  void* staging = VZ_ALLOC(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(sh));
  if (staging == nullptr) return StageResult::kNoStagingMemory;
  const ImageRect rect{static_cast<int>(span.left - area.originX),
                       static_cast<int>(span.top - area.originY),
                       static_cast<int>(span.right - area.originX),
                       static_cast<int>(span.bottom - area.originY)};
  const BaseImage* alpha = source.alphaImage;
  if (ConvertPixels(staging, pitch, &source.textureFormat, source.plain->pixels,
                    source.plain->pitch, &source.plain->colorData,
                    alpha != nullptr ? alpha->pixels : nullptr, alpha != nullptr ? alpha->pitch : 0,
                    alpha != nullptr ? &alpha->colorData : nullptr, 0, 0, &rect,
                    set->settings.useTransparentColor, set->transparentColor, 0, 0, 0, 0) != 0) {
    VZ_FREE(staging);
    return StageResult::kRefused;
  }
  auto* rows = static_cast<std::uint8_t*>(staging);
  const bool alphaOnTop =
      source.textureFormat.alphaWidth == 8 && source.textureFormat.alphaLocation == 24;
  NoteAlphaCells(set, span.left, span.top, span.right, span.bottom, alphaOnTop ? rows : nullptr,
                 pitch);
  ExtendEdges(rows, pitch, w, h, span.extendX, span.extendY);
  StagedUpload& u = AddUpload(staged);
  u.tile = &tile;
  u.level = 0;
  u.x = span.left - tile.x;
  u.y = span.top - tile.y;
  u.width = sw;
  u.height = sh;
  u.pixels = staging;
  u.pitch = pitch;
  u.ownsPixels = 1;
  StageMipLevels(source.textureFormat, &tile, set->settings.mipLevels, staged);
  return StageResult::kStaged;
}

// Ordinary textures: every tile the area touches gets its span converted.
StageResult StagePlainTiles(TextureSet* set, const BaseImage& image, const BaseImage* alphaImage,
                            const TransferArea& area, StagedTransfer* staged) {
  // A compressed picture going into ordinary textures is decompressed first.
  staged->plain = image;
  if (image.colorData.format != 0) {
    if (DecompressBaseImage(&staged->plain, 0) != 0) return StageResult::kNoPlainMemory;
    staged->ownsPlain = 1;
  }
  TransferSource source{&staged->plain, alphaImage, ColorData{}};
  GetTextureColorData(set->formatIndex, &source.textureFormat);
  for (int i = 0; i < set->tileCount; ++i) {
    TileSpan span{};
    if (!SpanInTile(set->tiles[i], area, &span)) continue;
    const StageResult result = StageTile(set, set->tiles[i], span, area, source, staged);
    if (result != StageResult::kStaged) return result;
  }
  return StageResult::kStaged;
}

// Stages the writing of `image` (and its alpha mask, left out when it has no pixels or another
// size) put at (x, y) of the graphic at `place` in `set`. Needs no device: the textures may not
// exist yet. What was staged is freed by FreeStagedTransfer, whatever the result.
StageResult StageTransfer(TextureSet* set, const GraphPlace& place, const BaseImage* image,
                          const BaseImage* alphaImage, int x, int y, StagedTransfer* staged) {
  if (alphaImage != nullptr && alphaImage->pixels == nullptr) alphaImage = nullptr;
  if (alphaImage != nullptr &&
      (alphaImage->width != image->width || alphaImage->height != image->height)) {
    alphaImage = nullptr;
  }
  const TransferArea area = PlaceImageInGraph(place, x, y, *image);
  if (area.left >= area.right || area.top >= area.bottom) return StageResult::kNothingToWrite;
  const bool textureCompressed = set->settings.blockFormat != 0;
  if (textureCompressed && image->colorData.format == 0) return StageResult::kPlainIntoBlocks;
  if (ReserveUploads(*set, staged) != 0) return StageResult::kNoStagingMemory;
  return textureCompressed ? StageBlockLevels(set, *image, area, staged)
                           : StagePlainTiles(set, *image, alphaImage, area, staged);
}

// Writes the staged blocks, on the main thread when the device is bound to it. 0 or -1.
int UploadStaged(StagedTransfer* staged) {
  if (staged->count == 0) return 0;
  return RunBackendCall(UploadOnDevice, staged);
}

// --- Creation.

// Checks the image and makes its texture set without textures: settings, format, tiles and
// alpha cells. Null when the graphic cannot be made (logged as creation logs it).
TextureSet* PlanTextureSet(const BaseImage* image, const BaseImage* alphaImage, Handle graph,
                           const GraphSettings& graphSettings) {
  GraphicsSystem& g = Gfx();
  if (CheckImageSize(image->width, image->height) != 0) {
    LogAdd(u"テクスチャの作成に失敗しました\n");
    return nullptr;
  }
  if (alphaImage != nullptr && alphaImage->pixels == nullptr) alphaImage = nullptr;
  if (alphaImage != nullptr &&
      (alphaImage->width != image->width || alphaImage->height != image->height)) {
    return nullptr;
  }
  if (LookupGraph(graph) == nullptr) return nullptr;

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
    return nullptr;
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
    return nullptr;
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
  return set;
}

// Gives the graphic the whole set and its draw quads. 0 or -1 (logged; the record keeps the
// set, which the graphic's termination releases).
int AttachTextureSet(Handle graph, TextureSet* set) {
  PublishGraph(graph, set, 0, 0, set->width, set->height);
  return BuildDrawQuads(graph, set, 0, 0, set->width, set->height);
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

namespace {

// Makes the planned set's textures on the device and gives them to the graph; 0 or -1 (the set
// is freed then).
int CreateAndAttachTextures(TextureSet* set, Handle graph) {
  CreateTexturesCall call{set, 0};
  if (RunBackendCall(CreateTexturesOnDevice, &call) != 0) {
    LogAdd(u"テクスチャの作成に失敗しました\n");
    FreeTextureSetMemory(set);
    return -1;
  }
  return AttachTextureSet(graph, set);
}

}  // namespace

int CreateGraphFromBaseImageWith(const BaseImage* image, const BaseImage* alphaImage,
                                 Handle graph, const GraphSettings& graphSettings) {
  if (!Gfx().started || image == nullptr) return -1;
  TextureSet* set = PlanTextureSet(image, alphaImage, graph, graphSettings);
  if (set == nullptr) return -1;
  return CreateAndAttachTextures(set, graph);
}

int CreateWhiteAlphaGraph(int width, int height, Handle graph) {
  if (!Gfx().started) return -1;
  BaseImage shape{};
  SetArgb8ColorData(&shape.colorData);
  shape.width = width;
  shape.height = height;
  shape.pitch = width * 4;
  TextureSet* set = PlanTextureSet(&shape, nullptr, graph, CurrentGraphSettings());
  if (set == nullptr) return -1;
  set->formatIndex = kTextureFormatWhiteAlpha;
  return CreateAndAttachTextures(set, graph);
}

int CreateGraphWithImage(const BaseImage* image, const BaseImage* alphaImage, Handle graph,
                         const GraphSettings& graphSettings) {
  if (!Gfx().started || image == nullptr) return -1;
  TextureSet* set = PlanTextureSet(image, alphaImage, graph, graphSettings);
  if (set == nullptr) return -1;
  // The pixels are staged before the textures exist, so that one backend call makes and fills
  // them. A staging or upload failure is reported after creation succeeded, where the separate
  // transfer would report it.
  StagedTransfer staged{};
  const StageResult staging =
      image->pixels != nullptr
          ? StageTransfer(set, GraphPlace{0, 0, set->width, set->height}, image, alphaImage, 0,
                          0, &staged)
          : StageResult::kRefused;
  CreateAndUploadCall call{set, staging == StageResult::kStaged ? &staged : nullptr, 0, 0};
  RunBackendCall(CreateAndUploadOnDevice, &call);
  if (!call.created) {
    LogAdd(u"テクスチャの作成に失敗しました\n");
    FreeStagedTransfer(&staged);
    FreeTextureSetMemory(set);
    return -1;
  }
  const int attached = AttachTextureSet(graph, set);
  FreeStagedTransfer(&staged);
  if (attached != 0) return -1;
  return TransferResult(staging, call.uploadResult);
}

int TransferBaseImageToGraph(const BaseImage* image, const BaseImage* alphaImage, int x, int y,
                             Handle graph) {
  GraphRecord* record = LookupGraph(graph);
  if (!Gfx().started || record == nullptr || record->textureSet == nullptr || image == nullptr ||
      image->pixels == nullptr) {
    return -1;
  }
  StagedTransfer staged{};
  const StageResult staging =
      StageTransfer(record->textureSet,
                    GraphPlace{record->x, record->y, record->width, record->height}, image,
                    alphaImage, x, y, &staged);
  const int uploadResult = staging == StageResult::kStaged ? UploadStaged(&staged) : 0;
  FreeStagedTransfer(&staged);
  return TransferResult(staging, uploadResult);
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
  if (backend != nullptr && backend->mainThreadOnly && !IsOutsideLoaderThreads()) {
    // The device is the main thread's: the set waits there for the next frame's upkeep.
    VZ_LOCK_SCOPE(gDeferredLock);
    set->nextDeferred = gDeferredSets;
    gDeferredSets = set;
    return;
  }
  // Vertices still waiting in the batch may use these textures.
  if (IsOutsideLoaderThreads()) FlushBatch();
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
