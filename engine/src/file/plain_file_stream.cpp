// PlainFileStream: a file opened straight from the file system for reading. In direct mode each
// call goes to the platform at once; in threaded mode (cache or asynchronous flag) a file access
// thread of its own does the platform work, exchanging one command at a time with the caller
// through a "request" and a "done" signal, and keeps a 128 KiB read-ahead cache when asked.
// Depends on the platform file system, the tracked allocator and the log.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "ViZav/Stream.h"
#include "file/file_internal.h"
#include "platform/file_system.h"
#include "platform/platform.h"

namespace ViZav {
namespace {

constexpr std::size_t kReadCacheBytes = 0x20000;

enum FileCommand : int {
  kCommandOpen = 0,
  kCommandCloseFile = 1,
  kCommandRead = 2,
  kCommandSeek = 3,
  kCommandEnd = 4,
};

struct PlainFileStream {
  int endFlag = 0;
  std::uint64_t position = 0;
  std::uint64_t fileSize = 0;
  int asyncFlag = 0;
  int threaded = 0;
  int cacheFlag = 0;
  // Direct mode: the caller's file. Threaded mode: the thread's file (touched by it only).
  PlatformFile file = kNoPlatformFile;

  // The two signals and the command, guarded by `mutex`.
  std::mutex mutex;
  std::condition_variable changed;
  bool request = false;  // manual reset, initially clear
  bool done = true;      // manual reset, initially set
  int command = kCommandOpen;
  bool threadEnded = false;
  bool openFailed = false;
  std::thread thread;

  char16_t path[kFilePathUnits] = {};
  // Read request (written by the caller while "done" is set, read by the thread).
  unsigned char* readDestination = nullptr;
  std::uint64_t readPosition = 0;
  std::size_t readBytes = 0;
  std::size_t readDone = 0;
  // Seek request.
  std::uint64_t seekTarget = 0;

  // Read cache, touched by the thread only (and freed after it has ended).
  unsigned char* cache = nullptr;
  std::uint64_t cacheStart = 0;
  std::uint64_t cacheValid = 0;
};

void WaitDone(PlainFileStream* stream) {
  std::unique_lock<std::mutex> lock(stream->mutex);
  stream->changed.wait(lock, [stream] { return stream->done; });
}

// Hands a command to the thread. The caller has waited for "done" and filled the arguments.
void PostCommand(PlainFileStream* stream, int command) {
  std::lock_guard<std::mutex> lock(stream->mutex);
  stream->command = command;
  stream->done = false;
  stream->request = true;
  stream->changed.notify_all();
}

// Reads what the cache is missing from the file behind its valid bytes.
void FillCache(PlainFileStream* stream) {
  const std::uint64_t from = stream->cacheStart + stream->cacheValid;
  if (from >= stream->fileSize) return;
  std::uint64_t wanted = kReadCacheBytes - stream->cacheValid;
  if (wanted > stream->fileSize - from) wanted = stream->fileSize - from;
  stream->cacheValid += PlatformReadFileAt(stream->file, from, stream->cache + stream->cacheValid,
                                           static_cast<std::size_t>(wanted));
}

bool CacheWantsFilling(const PlainFileStream* stream) {
  return stream->cache != nullptr && stream->file != kNoPlatformFile &&
         stream->cacheValid < kReadCacheBytes &&
         stream->cacheStart + stream->cacheValid < stream->fileSize;
}

void ExecuteRead(PlainFileStream* stream) {
  unsigned char* destination = stream->readDestination;
  std::uint64_t position = stream->readPosition;
  std::size_t wanted = stream->readBytes;
  std::size_t done = 0;
  if (stream->cache != nullptr && position == stream->cacheStart) {
    const std::size_t fromCache =
        static_cast<std::size_t>(stream->cacheValid < wanted ? stream->cacheValid : wanted);
    std::memcpy(destination, stream->cache, fromCache);
    destination += fromCache;
    position += fromCache;
    wanted -= fromCache;
    done += fromCache;
    stream->cacheStart += fromCache;
    stream->cacheValid -= fromCache;
    std::memmove(stream->cache, stream->cache + fromCache, stream->cacheValid);
  }
  if (wanted > 0) {
    const std::size_t got = PlatformReadFileAt(stream->file, position, destination, wanted);
    done += got;
    stream->cacheStart = position + got;
    stream->cacheValid = 0;
  }
  stream->readDone = done;
}

// The file access thread.
void FileAccessThread(PlainFileStream* stream) {
  PlatformLowerThreadPriority();
  std::unique_lock<std::mutex> lock(stream->mutex);
  for (;;) {
    if (!stream->request) {
      if (CacheWantsFilling(stream)) {
        // Idle with room in the cache: read ahead every 100 ms until a command comes.
        stream->changed.wait_for(lock, std::chrono::milliseconds(100),
                                 [stream] { return stream->request; });
        if (!stream->request) {
          lock.unlock();
          FillCache(stream);
          lock.lock();
          continue;
        }
      } else {
        stream->changed.wait(lock, [stream] { return stream->request; });
      }
    }
    stream->request = false;
    stream->done = false;
    const int command = stream->command;
    lock.unlock();
    switch (command) {
      case kCommandOpen:
        stream->file = PlatformOpenFileForRead(stream->path);
        if (stream->file == kNoPlatformFile) {
          lock.lock();
          stream->openFailed = true;
          stream->done = true;
          stream->threadEnded = true;
          stream->changed.notify_all();
          return;
        }
        break;
      case kCommandCloseFile:
        PlatformCloseFile(stream->file);
        stream->file = kNoPlatformFile;
        break;
      case kCommandRead:
        ExecuteRead(stream);
        break;
      case kCommandSeek:
        stream->cacheStart = stream->seekTarget;
        stream->cacheValid = 0;
        break;
      case kCommandEnd:
      default:
        PlatformCloseFile(stream->file);
        stream->file = kNoPlatformFile;
        lock.lock();
        stream->done = true;
        stream->threadEnded = true;
        stream->changed.notify_all();
        return;
    }
    lock.lock();
    stream->done = true;
    stream->changed.notify_all();
  }
}

void DestroyStream(PlainFileStream* stream) {
  VZ_FREE(stream->cache);
  stream->~PlainFileStream();
  VZ_FREE(stream);
}

}  // namespace

void* PlainFileOpen(const char16_t* path, int cacheFlag, int asyncFlag) {
  if (path == nullptr) return nullptr;
  std::size_t length = 0;
  while (path[length] != 0) {
    if (++length >= static_cast<std::size_t>(kFilePathUnits)) return nullptr;
  }
  void* memory = VZ_ALLOC(sizeof(PlainFileStream));
  if (memory == nullptr) return nullptr;
  PlainFileStream* stream = new (memory) PlainFileStream();
  std::memcpy(stream->path, path, (length + 1) * sizeof(char16_t));
  stream->asyncFlag = asyncFlag != 0;
  stream->cacheFlag = cacheFlag != 0;
  stream->threaded = (cacheFlag != 0 || asyncFlag != 0) ? 1 : 0;

  // Take the size; direct mode keeps the file open.
  PlatformFile file = PlatformOpenFileForRead(path);
  const std::int64_t size = file == kNoPlatformFile ? -1 : PlatformFileSize(file);
  if (size < 0) {
    PlatformCloseFile(file);
    DestroyStream(stream);
    return nullptr;
  }
  stream->fileSize = static_cast<std::uint64_t>(size);
  if (!stream->threaded) {
    stream->file = file;
    return stream;
  }
  PlatformCloseFile(file);

  if (stream->cacheFlag) {
    stream->cache = static_cast<unsigned char*>(VZ_ALLOC(kReadCacheBytes));
    if (stream->cache == nullptr) {
      LogAdd(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
      DestroyStream(stream);
      return nullptr;
    }
  }
  // The thread starts on the open command.
  stream->command = kCommandOpen;
  stream->request = true;
  stream->done = false;
  try {
    stream->thread = std::thread(FileAccessThread, stream);
  } catch (const std::system_error&) {
    LogAdd(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
    DestroyStream(stream);
    return nullptr;
  }
  WaitDone(stream);
  bool failed;
  {
    std::lock_guard<std::mutex> lock(stream->mutex);
    failed = stream->openFailed;
  }
  if (failed) {
    stream->thread.join();
    DestroyStream(stream);
    LogAdd(u"ファイルのオープンに失敗しました\n");
    return nullptr;
  }
  return stream;
}

int PlainFileClose(void* handle) {
  PlainFileStream* stream = static_cast<PlainFileStream*>(handle);
  if (stream == nullptr) return -1;
  if (stream->threaded) {
    WaitDone(stream);
    PostCommand(stream, kCommandEnd);
    WaitDone(stream);
    stream->thread.join();
  } else {
    PlatformCloseFile(stream->file);
  }
  DestroyStream(stream);
  return 0;
}

std::uint64_t PlainFileTell(void* handle) {
  return static_cast<PlainFileStream*>(handle)->position;
}

std::uint64_t PlainFileSize(void* handle) {
  return static_cast<PlainFileStream*>(handle)->fileSize;
}

int PlainFileSeek(void* handle, std::int64_t offset, int origin) {
  PlainFileStream* stream = static_cast<PlainFileStream*>(handle);
  std::uint64_t base;
  switch (origin) {
    case kSeekSet: base = 0; break;
    case kSeekCurrent: base = stream->position; break;
    case kSeekEnd: base = stream->fileSize; break;
    default: return -1;
  }
  // Clamp base + offset to 0 ... file size without overflowing.
  std::uint64_t target;
  if (offset < 0) {
    const std::uint64_t back = 0 - static_cast<std::uint64_t>(offset);
    target = back >= base ? 0 : base - back;
  } else {
    const std::uint64_t forward = static_cast<std::uint64_t>(offset);
    target = forward >= stream->fileSize - base ? stream->fileSize : base + forward;
  }
  if (stream->threaded) {
    WaitDone(stream);
    stream->seekTarget = target;
    PostCommand(stream, kCommandSeek);  // not waited for
  }
  stream->position = target;
  stream->endFlag = 0;
  return 0;
}

std::size_t PlainFileRead(void* buffer, std::size_t itemSize, std::size_t itemCount,
                          void* handle) {
  PlainFileStream* stream = static_cast<PlainFileStream*>(handle);
  if (itemSize == 0) return 0;
  if (stream->position >= stream->fileSize) {
    stream->endFlag = 1;
    return 0;
  }
  const std::uint64_t remaining = stream->fileSize - stream->position;
  std::size_t count = itemCount;
  if (count > remaining / itemSize) count = static_cast<std::size_t>(remaining / itemSize);
  if (count == 0) {
    // A trailing partial item is never returned.
    stream->endFlag = 1;
    return 0;
  }
  const std::size_t bytes = itemSize * count;
  std::size_t got;
  if (!stream->threaded) {
    got = PlatformReadFileAt(stream->file, stream->position, buffer, bytes);
  } else {
    WaitDone(stream);
    stream->readDestination = static_cast<unsigned char*>(buffer);
    stream->readPosition = stream->position;
    stream->readBytes = bytes;
    stream->readDone = 0;
    PostCommand(stream, kCommandRead);
    if (stream->asyncFlag) {
      got = bytes;  // lands in the buffer once the stream is idle again
    } else {
      WaitDone(stream);
      got = stream->readDone;
    }
  }
  stream->position += got;
  return got / itemSize;
}

std::size_t PlainFileReadAt(void* handle, std::uint64_t position, void* buffer,
                            std::size_t bytes) {
  PlainFileStream* stream = static_cast<PlainFileStream*>(handle);
  if (stream->threaded || position >= stream->fileSize) return 0;
  if (bytes > stream->fileSize - position) {
    bytes = static_cast<std::size_t>(stream->fileSize - position);
  }
  return PlatformReadFileAt(stream->file, position, buffer, bytes);
}

int PlainFileAtEnd(void* handle) {
  return static_cast<PlainFileStream*>(handle)->endFlag ? -1 : 0;
}

int PlainFileIdleCheck(void* handle) {
  PlainFileStream* stream = static_cast<PlainFileStream*>(handle);
  if (!stream->threaded) return 1;
  std::lock_guard<std::mutex> lock(stream->mutex);
  return stream->done ? 1 : 0;
}

}  // namespace ViZav
