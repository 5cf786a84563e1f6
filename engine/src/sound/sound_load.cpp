// LoadSoundFile: the whole file is read through the engine's file table (archives included),
// decoded to PCM and held in one to ten buffers that share the samples; PCM of more than 180
// whole seconds, or a sound whose buffers cannot be made, is streamed from the file image
// instead. With asynchronous loading on, the work runs on a loader thread. Depends on the file
// table, memory streams, the converter, the buffers, the streams, the handle manager, the
// loader and the log.
#include <cstring>

#include "ViZav/AsyncLoad.h"
#include "ViZav/File.h"
#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "loader/loader.h"
#include "sound/sound_internal.h"

namespace ViZav {
namespace {

constexpr std::size_t kPathUnits = 1536;

// Reads the whole file into `*data` (nullptr for an empty file). 0, or -1 after logging.
int ReadWholeFile(const char16_t* path, unsigned char** data, std::size_t* bytes) {
  *data = nullptr;
  *bytes = 0;
  const FileAccessOps* ops = GetFileAccessOps();
  void* file = ops->Open(path, 0, 1, 0);
  if (file == nullptr) {
    LogFormat(u"File Open Error : %s", path);
    return -1;
  }
  ops->Seek(file, 0, kSeekEnd);
  const std::uint64_t size = ops->Tell(file);
  ops->Seek(file, 0, kSeekSet);
  if (size == 0) {
    ops->Close(file);
    return 0;
  }
  // The memory stream over the image holds 32-bit sizes.
  unsigned char* block = nullptr;
  if (size <= 0xFFFFFFFFu) block = static_cast<unsigned char*>(VZ_ALLOC(size));
  if (block == nullptr) {
    LogFormat(u"File Load : Memory Alloc Error : %s", path);
    ops->Close(file);
    return -1;
  }
  const std::size_t got = ops->Read(block, 1, static_cast<std::size_t>(size), file);
  ops->Close(file);
  if (got != size) {
    LogFormat(u"File Open Error : %s", path);
    VZ_FREE(block);
    return -1;
  }
  *data = block;
  *bytes = static_cast<std::size_t>(size);
  return 0;
}

// Buffer 0 with the PCM, then duplicates; fewer duplicates when one cannot be made. 0, or -1
// when buffer 0 cannot be made (-2 when its samples cannot be written).
int CreateMemoryBuffers(SoundRecord* r, const SoundPcm& pcm, int bufferCount) {
  if (CreateSoundBuffer(&r->buffers[0], &pcm.format, pcm.bytes, 0) != 0) {
    LogAdd(u"DirectSoundBuffer の作成に失敗しました\n");
    return -1;
  }
  int count = 1;
  while (count < bufferCount && DuplicateSoundBuffer(&r->buffers[count], &r->buffers[0]) == 0) {
    ++count;
  }
  r->bufferCount = count;
  // The duplicates share buffer 0's samples, so one write fills them all.
  void* p1 = nullptr;
  void* p2 = nullptr;
  std::size_t n1 = 0;
  std::size_t n2 = 0;
  if (LockSoundBuffer(&r->buffers[0], 0, pcm.bytes, &p1, &n1, &p2, &n2) != 0) {
    LogFormat(u"サウンドデータの転送に失敗しました_1");
    return -2;
  }
  std::memcpy(p1, pcm.data, n1);
  if (n2 > 0) std::memcpy(p2, pcm.data + n1, n2);
  if (UnlockSoundBuffer(&r->buffers[0]) != 0) {
    LogFormat(u"サウンドデータの転送に失敗しました_2");
    return -2;
  }
  r->samples = GetSoundBufferSamples(&r->buffers[0]);
  RetainSoundSamples(r->samples);
  r->format = pcm.format;
  r->streamFlag = 0;
  return 0;
}

void ReleaseBuffers(SoundRecord* r) {
  for (SoundBuffer& b : r->buffers) ReleaseSoundBuffer(&b);
  r->bufferCount = 0;
}

// Loads the file into the handle's record: reads it, decodes it to PCM (or keeps it for
// streaming when it lasts longer than the in-memory limit) and makes its buffers. 0 or -1
// (logged).
int LoadIntoRecord(SoundRecord* r, const char16_t* path, int bufferCount) {
  std::size_t bytes = 0;
  unsigned char* image = nullptr;
  if (ReadWholeFile(path, &image, &bytes) != 0) {
    LogFormat(u"Sound File Load Error : %s", path);
    return -1;
  }
  if (image == nullptr) {
    LogFormat(u"音声ファイルのＰＣＭへの変換に失敗しました");
    return -1;
  }
  SoundSystem& sys = GetSoundSystem();
  void* stream = CreateMemoryStream(image, bytes);
  SoundConverter converter{};
  if (stream == nullptr ||
      SetupSoundConverter(&converter, GetMemoryStreamOps(), stream, sys.load.disableFlags,
                          sys.load.oggBytesPerSample, sys.load.oggDecoderOption) != 0) {
    LogFormat(u"音声ファイルのＰＣＭへの変換に失敗しました");
    if (stream != nullptr) GetMemoryStreamOps()->Close(stream);
    VZ_FREE(image);
    return -1;
  }
  const WaveFormat format = GetConvertedFormat(&converter);
  // Decoding stops as soon as the PCM is known to last more than 180 whole seconds.
  const std::uint64_t streamFrom =
      static_cast<std::uint64_t>(kSoundMemoryMaxSeconds + 1) * format.avgBytesPerSec;
  bool streamIt = GetConvertedLength(&converter) >= streamFrom;
  SoundPcm pcm{};
  if (!streamIt) {
    if (ConvertSoundAll(&converter, &pcm, static_cast<std::size_t>(streamFrom)) != 0) {
      LogFormat(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
      CloseSoundConverter(&converter);
      GetMemoryStreamOps()->Close(stream);
      VZ_FREE(image);
      return -1;
    }
    streamIt = pcm.truncated || pcm.bytes / format.avgBytesPerSec > kSoundMemoryMaxSeconds;
  }
  CloseSoundConverter(&converter);
  GetMemoryStreamOps()->Close(stream);
  if (!streamIt) {
    const int made = CreateMemoryBuffers(r, pcm, bufferCount);
    VZ_FREE(pcm.data);
    if (made == 0) {
      VZ_FREE(image);
      return 0;
    }
    ReleaseBuffers(r);
    if (made == -2) {
      VZ_FREE(image);
      return -1;
    }
  }
  VZ_FREE(pcm.data);
  // Streamed from the file image, which the stream source takes over.
  if (AddStreamSoundImage(r, image, bytes, 0) != 0) return -1;
  return PrepareStreamSound(r) == 0 ? 0 : -1;
}

// The load of one handle, on the calling thread. 0 or -1 (logged, handle not deleted).
int LoadSoundHandle(Handle handle, const char16_t* path, int bufferCount) {
  auto* r = reinterpret_cast<SoundRecord*>(LookupHandleOfType(handle, kHandleSound));
  if (r == nullptr) return -1;
  if (LoadIntoRecord(r, path, bufferCount) != 0) {
    LogFormat(u"Sound File Setup Error : %s", path);
    return -1;
  }
  ListSoundRecord(r);
  return 0;
}

void LoadSoundWork(AsyncLoadRequest* request) {
  AsyncArgReader reader = MakeAsyncArgReader(request);
  const Handle handle = UnpackInt(&reader);
  const char16_t* path = UnpackText(&reader);
  const int bufferCount = UnpackInt(&reader);
  int result = -1;
  if (!reader.failed && path != nullptr) result = LoadSoundHandle(handle, path, bufferCount);
  if (result != 0) {
    // The main thread may be using the handle right now: it ends the load and deletes it there.
    FailHandleLoadOnMainThread(handle);
    return;
  }
  EndHandleLoading(handle);
}

void PackLoadArguments(AsyncArgPacker* packer, Handle handle, const char16_t* path,
                       int bufferCount) {
  PackInt(packer, handle);
  PackText(packer, path);
  PackInt(packer, bufferCount);
}

}  // namespace

Handle LoadSoundFile(const char16_t* path, int bufferCount, Handle unionHandle) {
  // The union handle only matters to loads that stream from the start; memory loads ignore it.
  (void)unionHandle;
  if (!GetSoundSystem().initialised || path == nullptr) return -1;
  if (bufferCount > kSoundMaxBufferCount) bufferCount = kSoundMaxBufferCount;
  if (bufferCount < 1) bufferCount = 1;
  if (GetAsyncLoadFlag()) {
    char16_t full[kPathUnits];
    if (ConvertFullPath(path, full, sizeof full, nullptr) != 0) return -1;
    const Handle handle = CreateHandle(kHandleSound, 0, -1);
    if (handle < 0) return -1;
    AsyncArgPacker measure{nullptr, 0, 0, 0};
    PackLoadArguments(&measure, handle, full, bufferCount);
    AsyncLoadRequest* request = measure.failed ? nullptr
                                               : CreateAsyncLoadRequest(LoadSoundWork, measure.offset);
    if (request == nullptr) {
      DeleteHandle(handle);
      return -1;
    }
    AsyncArgPacker packer{GetAsyncLoadArguments(request), request->argumentBytes, 0, 0};
    PackLoadArguments(&packer, handle, full, bufferCount);
    if (packer.failed || QueueAsyncLoadForHandle(request, handle) != 0) {
      if (packer.failed) FreeAsyncLoadRequest(request);
      DeleteHandle(handle);
      return -1;
    }
    return handle;
  }
  const Handle handle = CreateHandle(kHandleSound, 0, -1);
  if (handle < 0) return -1;
  if (LoadSoundHandle(handle, path, bufferCount) != 0) {
    DeleteHandle(handle);
    return -1;
  }
  return handle;
}

}  // namespace ViZav
