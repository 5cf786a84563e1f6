// Graphic handles as callers see them: the "Graph" handle type and its termination, loading
// image files synchronously or on a loader thread, size queries, deletion, the transparent
// colour, the sources graphics are restored from, and restoring every graphic after the device
// was re-created. A failed asynchronous load is finished on the main thread, so that a handle
// never disappears while the main thread is drawing with it. Depends on the handle manager, the
// asynchronous loader, the image loaders, the file layer (full paths, opening), the log and the
// tracked allocator.
#include <cstring>
#include <new>

#include "ViZav/AsyncLoad.h"
#include "ViZav/File.h"
#include "ViZav/Format.h"
#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "ViZav/Window.h"
#include "graphics/graphics_internal.h"
#include "loader/loader.h"
#include "text/wide_text.h"

namespace ViZav {

namespace {

constexpr int kFullPathUnits = 2048;
void (*gRestoredCallback)() = nullptr;

GraphRecord* LookupGraph(Handle graph) {
  return reinterpret_cast<GraphRecord*>(LookupHandleOfType(graph, kHandleGraph));
}

int InitGraphRecord(HandleEntry* entry) {
  auto* record = reinterpret_cast<GraphRecord*>(entry);
  record->movieHandle = -1;
  return 0;
}

void ReleaseGraphSource(GraphSource* source) {
  if (source == nullptr || source->refCount.fetch_sub(1) != 1) return;
  VZ_FREE(source->path);
  source->~GraphSource();
  VZ_FREE(source);
}

// The graphic's termination, run by the handle manager before the entry is freed.
int TerminateGraph(HandleEntry* entry) {
  auto* record = reinterpret_cast<GraphRecord*>(entry);
  // No graphic is ever a draw target, so the target stays as it is.
  TextureSet* set = record->textureSet;
  record->textureSet = nullptr;
  record->quadCount = 0;
  ReleaseTextureSet(set);
  ReleaseGraphSource(record->source);
  record->source = nullptr;
  return 0;
}

int MinimalEntry(HandleEntry*) { return 0; }

bool SameText(const char16_t* a, const char16_t* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Logs `format` with one text argument exactly as given (no line feed added).
void LogWithText(const char16_t* format, const char16_t* text) {
  char16_t line[kFullPathUnits + 128];
  FormatTextWide(line, static_cast<int>(sizeof(line) / sizeof(line[0])), format, text);
  LogAdd(line);
}

bool FileOpens(const char16_t* path) {
  const FileAccessOps* ops = GetFileAccessOps();
  if (ops == nullptr || ops->Open == nullptr) return false;
  void* stream = ops->Open(path, 0, 1, 0);
  if (stream == nullptr) return false;
  ops->Close(stream);
  return true;
}

// Decodes the file and sets the graphic up from it. 0 or -1 (logged).
int LoadGraphFromFile(Handle graph, const char16_t* fileName, const char16_t* fullPath,
                      const GraphSettings& settings) {
  ImageLoadOptions options;
  InitImageLoadOptions(&options);
  BaseImage image{}, alpha{};
  if (LoadBaseImageWithAlphaMask(&options, fullPath, &image, &alpha) < 0) {
    if (!FileOpens(fullPath)) {
      LogWithText(u"画像ファイル %s がありません\n", fullPath);
    } else {
      // Movies are not part of this engine: a file no decoder accepts is a load error.
      LogWithText(u"Image File Load Error : %s \n", fileName);
    }
    return -1;
  }
  // On a loader thread the textures are made and filled in one main-thread request, so the
  // picture can be drawn in the frame after its load ends.
  int result = CreateGraphWithImage(&image, alpha.pixels != nullptr ? &alpha : nullptr, graph,
                                    settings);
  if (result == 0) result = SetGraphFileSource(graph, fullPath);
  FreeBaseImage(&image);
  FreeBaseImage(&alpha);
  return result;
}

void LoadGraphWork(AsyncLoadRequest* request) {
  AsyncArgReader reader = MakeAsyncArgReader(request);
  const Handle graph = UnpackInt(&reader);
  const char16_t* fullPath = UnpackText(&reader);
  const char16_t* fileName = UnpackText(&reader);
  GraphSettings settings{};
  settings.transparentColor = static_cast<std::uint32_t>(UnpackInt(&reader));
  settings.useTransparentColor = UnpackInt(&reader);
  int result = -1;
  if (!reader.failed && fullPath != nullptr) {
    result = LoadGraphFromFile(graph, fileName != nullptr ? fileName : fullPath, fullPath,
                               settings);
  }
  if (result == 0) {
    EndHandleLoading(graph);
    return;
  }
  FailHandleLoadOnMainThread(graph);
}

void PackLoad(AsyncArgPacker* packer, Handle graph, const char16_t* fullPath,
              const char16_t* fileName, const GraphSettings& settings) {
  PackInt(packer, graph);
  PackText(packer, fullPath);
  PackText(packer, fileName);
  PackInt(packer, static_cast<int>(settings.transparentColor));
  PackInt(packer, settings.useTransparentColor);
}

}  // namespace

int RegisterGraphHandleTypes() {
  if (RegisterHandleType(kHandleGraph, static_cast<int>(sizeof(GraphRecord)), 0x8000,
                         InitGraphRecord, TerminateGraph, "Graph") != 0) {
    return -1;
  }
  // Types of the graphics layer that nothing here creates, registered in this order.
  RegisterHandleType(kHandleShader, static_cast<int>(sizeof(HandleEntry)), 4096, MinimalEntry,
                     nullptr, "Shader");
  RegisterHandleType(kHandleShaderConstantBuffer, static_cast<int>(sizeof(HandleEntry)), 8192,
                     MinimalEntry, nullptr, "ShaderConstantBuffer");
  RegisterHandleType(kHandleVertexBuffer, static_cast<int>(sizeof(HandleEntry)), 16384,
                     MinimalEntry, nullptr, "VertexBuffer");
  RegisterHandleType(kHandleIndexBuffer, static_cast<int>(sizeof(HandleEntry)), 16384,
                     MinimalEntry, nullptr, "IndexBuffer");
  RegisterHandleType(kHandleShadowMap, static_cast<int>(sizeof(HandleEntry)), 8192, MinimalEntry,
                     nullptr, "ShadowMap");
  return 0;
}

void UnregisterGraphHandleTypes() {
  for (int type : {kHandleShadowMap, kHandleVertexBuffer, kHandleIndexBuffer, kHandleShader,
                   kHandleShaderConstantBuffer, kHandleGraph}) {
    UnregisterHandleType(type);
  }
}

GraphRecord* GetReadyGraph(Handle graph) {
  HandleManager* manager = GetHandleManager(kHandleGraph);
  if (graph < 0 || manager == nullptr) return nullptr;
  VZ_LOCK_SCOPE(manager->lock);
  GraphRecord* record = LookupGraph(graph);
  if (record == nullptr || record->header.loadingCount != 0 || record->textureSet == nullptr ||
      record->quadCount == 0) {
    return nullptr;
  }
  return record;
}

int SetGraphFileSource(Handle graph, const char16_t* fullPath) {
  GraphRecord* record = LookupGraph(graph);
  if (record == nullptr || fullPath == nullptr) return -1;
  const std::size_t units = Utf16Length(fullPath) + 1;
  void* memory = VZ_ALLOC_ZEROED(sizeof(GraphSource));
  auto* path = static_cast<char16_t*>(VZ_ALLOC(units * sizeof(char16_t)));
  if (memory == nullptr || path == nullptr) {
    VZ_FREE(memory);
    VZ_FREE(path);
    return -1;
  }
  std::memcpy(path, fullPath, units * sizeof(char16_t));
  auto* source = new (memory) GraphSource();
  source->refCount.store(1);
  source->kind = kGraphSourceFile;
  source->path = path;
  ReleaseGraphSource(record->source);
  record->source = source;
  return 0;
}

void SetGraphicsRestoredCallback(void (*callback)()) { gRestoredCallback = callback; }

Handle LoadImageFile(const char16_t* fileName, int flag) {
  (void)flag;
  if (!Gfx().started || fileName == nullptr || fileName[0] == 0) return -1;
  WaitWhileInactive();
  const GraphSettings settings = CurrentGraphSettings();
  char16_t fullPath[kFullPathUnits];
  if (ConvertFullPath(fileName, fullPath, sizeof(fullPath), nullptr) != 0) {
    LogWithText(u"画像ファイル %s がありません\n", fileName);
    return -1;
  }
  const Handle graph = CreateHandle(kHandleGraph, 0, -1);
  if (graph < 0) return -1;

  if (GetAsyncLoadFlag()) {
    AsyncArgPacker measure{nullptr, 0, 0, 0};
    PackLoad(&measure, graph, fullPath, fileName, settings);
    AsyncLoadRequest* request =
        measure.failed ? nullptr : CreateAsyncLoadRequest(LoadGraphWork, measure.offset);
    if (request == nullptr) {
      DeleteHandle(graph);
      return -1;
    }
    AsyncArgPacker packer{GetAsyncLoadArguments(request), request->argumentBytes, 0, 0};
    PackLoad(&packer, graph, fullPath, fileName, settings);
    if (packer.failed) {
      FreeAsyncLoadRequest(request);
      DeleteHandle(graph);
      return -1;
    }
    if (QueueAsyncLoadForHandle(request, graph) != 0) {
      DeleteHandle(graph);
      return -1;
    }
    return graph;
  }

  if (LoadGraphFromFile(graph, fileName, fullPath, settings) != 0) {
    DeleteHandle(graph);
    return -1;
  }
  return graph;
}

int GetImageSize(Handle handle, int* width, int* height) {
  if (handle == kDrawTargetBackBuffer || handle == kDrawTargetFrontScreen) {
    GetScreenModeSetting(width, height, nullptr);
    return 0;
  }
  HandleManager* manager = GetHandleManager(kHandleGraph);
  if (handle < 0 || manager == nullptr) return -1;
  VZ_LOCK_SCOPE(manager->lock);
  GraphRecord* record = LookupGraph(handle);
  if (record == nullptr) return -1;
  if (width != nullptr) *width = record->width;
  if (height != nullptr) *height = record->height;
  return 0;
}

int DeleteGraph(Handle handle) {
  if (((handle & kHandleTypeMask) >> kHandleTypeShift) != kHandleGraph || handle < 0) return -1;
  return DeleteHandle(handle);
}

int SetTransparentColor(int red, int green, int blue) {
  GraphicsSystem& g = Gfx();
  int depth = 0;
  GetScreenModeSetting(nullptr, nullptr, &depth);
  if (depth == 8) return 0;
  g.transparentColor = (static_cast<std::uint32_t>(red & 0xFF) << 16) |
                       (static_cast<std::uint32_t>(green & 0xFF) << 8) |
                       static_cast<std::uint32_t>(blue & 0xFF);
  return 0;
}

int RestoreAllGraphs() {
  LogAdd(u"グラフィックを復帰します\n");
  HandleManager* manager = GetHandleManager(kHandleGraph);
  BaseImage image{}, alpha{};
  const char16_t* decodedPath = nullptr;
  bool decoded = false;
  ImageLoadOptions options;
  InitImageLoadOptions(&options);
  if (manager != nullptr && manager->setUp && manager->count > 0) {
    for (int i = manager->lowestIndex; i <= manager->highestIndex; ++i) {
      auto* record = reinterpret_cast<GraphRecord*>(manager->entries[i]);
      if (record == nullptr || record->header.loadingCount != 0 || record->source == nullptr ||
          record->textureSet == nullptr) {
        continue;
      }
      const char16_t* path = record->source->path;
      // Consecutive graphics of one file decode it once.
      if (decodedPath == nullptr || !SameText(decodedPath, path)) {
        FreeBaseImage(&image);
        FreeBaseImage(&alpha);
        decodedPath = path;
        decoded = LoadBaseImageWithAlphaMask(&options, path, &image, &alpha) >= 0;
        if (!decoded) LogWithText(u"Image File Load Error : %s\n", path);
      }
      if (!decoded) continue;
      TransferBaseImageToGraph(&image, alpha.pixels != nullptr ? &alpha : nullptr, -record->x,
                               -record->y, record->header.handle);
    }
  }
  FreeBaseImage(&image);
  FreeBaseImage(&alpha);
  LogAdd(u"グラフィックの復帰が完了しました\n");
  if (gRestoredCallback != nullptr) gRestoredCallback();
  return 0;
}

}  // namespace ViZav
