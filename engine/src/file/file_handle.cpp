// "File" handles (type 17): the game-facing file API over the engine's FileAccessOps table, the
// file layer's start and stop, and the queued forms of FileOpenRead, FileRead and FileSeek that
// run on a loader thread while the asynchronous-load flag is on.
// Depends on the handle manager, the FileAccessOps table, the loader and the engine lock.
#include <cstring>
#include <mutex>

#include "ViZav/AsyncLoad.h"
#include "ViZav/File.h"
#include "ViZav/Memory.h"
#include "ViZav/Stream.h"
#include "core/engine_lock.h"
#include "core/handle_manager.h"
#include "file/file_internal.h"
#include "file/file_scan.h"
#include "loader/loader.h"
#include "platform/file_system.h"

namespace ViZav {
namespace {

constexpr int kMaxFileHandles = 32768;

// One queued open, read or seek of a handle, waiting its turn.
enum FileRequestKind : int { kFileRequestOpen, kFileRequestRead, kFileRequestSeek };
struct FileRequest {
  FileRequest* next;
  int kind;
  int asyncRead;           // open
  void* buffer;            // read
  std::size_t byteCount;   // read
  std::int64_t offset;     // seek
  int origin;              // seek
  char16_t path[1];        // open: the absolute path, NUL-terminated (allocated longer)
};

struct FileHandleEntry {
  HandleEntry header;
  int kind;  // 0: the handle owns `stream`
  void* stream;
  std::int64_t result;  // written back by a queued request
  // Queued requests in the caller's order. Each has its own loader request, but whichever of
  // them a loader runs carries out the oldest one, so they take effect in the order made.
  FileRequest* pendingHead;
  FileRequest* pendingTail;
  int openFailed;  // a queued open failed: the handle is deleted once nothing is pending
  int deleting;    // the work that deletes it has been chosen
};

// Guards the pending lists and runs queued requests one at a time, so that two requests of one
// handle never overlap. Taken after a handle lookup, never while the handle lock is wanted.
EngineLock& FileRequestLock() {
  static EngineLock lock;
  return lock;
}

std::mutex& SetupMutex() {
  static std::mutex mutex;
  return mutex;
}

int DeleteFileEntry(HandleEntry* entry) {
  FileHandleEntry* file = reinterpret_cast<FileHandleEntry*>(entry);
  {
    // Requests whose loader requests were cancelled with the handle never ran.
    VZ_LOCK_SCOPE(FileRequestLock());
    while (FileRequest* request = file->pendingHead) {
      file->pendingHead = request->next;
      VZ_FREE(request);
    }
    file->pendingTail = nullptr;
  }
  if (file->stream != nullptr) {
    GetFileAccessOps()->Close(file->stream);
    file->stream = nullptr;
  }
  return 0;
}

FileHandleEntry* LookupFile(Handle handle) {
  return reinterpret_cast<FileHandleEntry*>(LookupHandleOfType(handle, kHandleFile));
}

// A handle ready for a synchronous operation: valid, not loading, with a stream.
FileHandleEntry* LookupReadyFile(Handle handle) {
  FileHandleEntry* file = LookupFile(handle);
  if (file == nullptr || file->header.loadingCount > 0 || file->stream == nullptr) return nullptr;
  return file;
}

bool AsyncLoadOn() { return GetAsyncLoadFlag() != 0; }

// Opens `path` into the handle's stream. 0, or -1 when the file cannot be opened.
int OpenIntoHandle(FileHandleEntry* file, const char16_t* path, int asyncRead) {
  void* stream = GetFileAccessOps()->Open(path, 0, 1, asyncRead != 0 ? 1 : 0);
  if (stream == nullptr) return -1;
  file->kind = 0;
  file->stream = stream;
  return 0;
}

// Carries out one request on the handle (no lock needed: requests of a handle never overlap).
// For an open, 0 or -1; otherwise the result stored in the handle.
std::int64_t RunFileRequest(FileHandleEntry* file, const FileRequest& request) {
  const FileAccessOps* ops = GetFileAccessOps();
  switch (request.kind) {
    case kFileRequestOpen:
      return OpenIntoHandle(file, request.path, request.asyncRead);
    case kFileRequestRead:
      file->result = file->stream == nullptr
                         ? -1
                         : static_cast<std::int64_t>(
                               ops->Read(request.buffer, 1, request.byteCount, file->stream));
      return file->result;
    default:
      file->result = file->stream == nullptr
                         ? -1
                         : ops->Seek(file->stream, request.offset, request.origin);
      return file->result;
  }
}

// The loader's work for one queued request of a handle: runs the handle's oldest pending
// request and ends one loading count. After a failed open the handle is deleted, on the main
// thread, for the work that empties its pending list: by then every other request of the handle
// is running or done, so the deletion never waits for a request that needs a loader thread this
// one occupies.
void FileRequestWork(AsyncLoadRequest* loaderRequest) {
  AsyncArgReader reader = MakeAsyncArgReader(loaderRequest);
  const Handle handle = UnpackInt(&reader);
  // Alive: this request's loading count keeps a deletion waiting.
  FileHandleEntry* file = LookupFile(handle);
  if (file == nullptr) return;
  bool deleteHandle = false;
  {
    VZ_LOCK_SCOPE(FileRequestLock());
    FileRequest* request = file->pendingHead;
    if (request != nullptr) {
      file->pendingHead = request->next;
      if (file->pendingHead == nullptr) file->pendingTail = nullptr;
      const std::int64_t result = RunFileRequest(file, *request);
      if (request->kind == kFileRequestOpen && result != 0) file->openFailed = 1;
      VZ_FREE(request);
    }
    if (file->openFailed && file->pendingHead == nullptr && !file->deleting) {
      file->deleting = 1;
      deleteHandle = true;
    }
  }
  if (deleteHandle) {
    // The main thread may be looking the handle up right now: it ends this load and deletes
    // the handle itself.
    FailHandleLoadOnMainThread(handle);
    return;
  }
  EndHandleLoading(handle);
}

// Appends a request to the handle's pending list and queues a loader request to run it. 0, or
// -1 (nothing queued) when memory runs out or the handle is gone.
int QueueFileRequest(Handle handle, const FileRequest& request, const char16_t* path) {
  FileHandleEntry* file = LookupFile(handle);
  if (file == nullptr) return -1;
  std::size_t pathUnits = 0;
  if (path != nullptr) {
    while (path[pathUnits] != 0) ++pathUnits;
  }
  auto* copy =
      static_cast<FileRequest*>(VZ_ALLOC(sizeof(FileRequest) + pathUnits * sizeof(char16_t)));
  if (copy == nullptr) return -1;
  *copy = request;
  copy->next = nullptr;
  if (path != nullptr) std::memcpy(copy->path, path, (pathUnits + 1) * sizeof(char16_t));
  AsyncArgPacker measure{nullptr, 0, 0, 0};
  PackInt(&measure, handle);
  AsyncLoadRequest* loaderRequest = CreateAsyncLoadRequest(FileRequestWork, measure.offset);
  if (loaderRequest == nullptr) {
    VZ_FREE(copy);
    return -1;
  }
  AsyncArgPacker packer{GetAsyncLoadArguments(loaderRequest), loaderRequest->argumentBytes, 0, 0};
  PackInt(&packer, handle);
  {
    VZ_LOCK_SCOPE(FileRequestLock());
    // A handle whose open failed takes nothing more: it is about to be deleted.
    if (file->openFailed) {
      VZ_FREE(copy);
      FreeAsyncLoadRequest(loaderRequest);
      return -1;
    }
    if (file->pendingTail != nullptr) {
      file->pendingTail->next = copy;
    } else {
      file->pendingHead = copy;
    }
    file->pendingTail = copy;
  }
  if (QueueAsyncLoadForHandle(loaderRequest, handle) != 0) {
    // Not queued: take the request back out (it is the last one; no loader has seen it).
    VZ_LOCK_SCOPE(FileRequestLock());
    FileRequest** link = &file->pendingHead;
    FileRequest* previous = nullptr;
    while (*link != copy) {
      previous = *link;
      link = &(*link)->next;
    }
    *link = nullptr;
    file->pendingTail = previous;
    VZ_FREE(copy);
    return -1;
  }
  return 0;
}

}  // namespace

int StartFileLayer() {
  // Every loose file and every archive holds a descriptor: allow as many as the system lets us.
  PlatformRaiseOpenFileLimit();
  return SetFileAccessOps(nullptr);
}

int StopFileLayer() { return TerminateArchiveLayer(); }

int StartFileHandles() {
  std::lock_guard<std::mutex> lock(SetupMutex());
  HandleManager* manager = GetHandleManager(kHandleFile);
  if (manager != nullptr && manager->setUp) return 0;
  return RegisterHandleType(kHandleFile, sizeof(FileHandleEntry), kMaxFileHandles, nullptr,
                            DeleteFileEntry, "File");
}

int StopFileHandles() {
  std::lock_guard<std::mutex> lock(SetupMutex());
  HandleManager* manager = GetHandleManager(kHandleFile);
  if (manager == nullptr || !manager->setUp) return 0;
  UnregisterHandleType(kHandleFile);
  return 0;
}

std::int64_t GetFileHandleResult(Handle handle) {
  FileHandleEntry* file = LookupFile(handle);
  return file == nullptr ? -1 : file->result;
}

Handle FileOpenRead(const char16_t* path, int asyncRead) {
  if (StartFileHandles() != 0) return -1;
  const Handle handle = CreateHandle(kHandleFile, 0, -1);
  if (handle < 0) return -1;
  if (AsyncLoadOn()) {
    // Made absolute now, so that a later change of the current directory changes nothing.
    char16_t full[kFilePathUnits];
    if (path == nullptr || ConvertFullPath(path, full, sizeof full, nullptr) != 0) {
      DeleteHandle(handle);
      return 0;
    }
    FileRequest request{};
    request.kind = kFileRequestOpen;
    request.asyncRead = asyncRead;
    if (QueueFileRequest(handle, request, full) != 0) {
      DeleteHandle(handle);
      return -1;
    }
    return handle;
  }
  FileHandleEntry* file = LookupFile(handle);
  if (file == nullptr || path == nullptr || OpenIntoHandle(file, path, asyncRead) != 0) {
    DeleteHandle(handle);
    return 0;
  }
  return handle;
}

std::int64_t FileRead(void* buffer, std::size_t byteCount, Handle handle) {
  if (AsyncLoadOn()) {
    if (buffer == nullptr) return -1;
    FileRequest request{};
    request.kind = kFileRequestRead;
    request.buffer = buffer;
    request.byteCount = byteCount;
    return QueueFileRequest(handle, request, nullptr) == 0 ? 0 : -1;
  }
  FileHandleEntry* file = LookupReadyFile(handle);
  if (file == nullptr || buffer == nullptr) return -1;
  return static_cast<std::int64_t>(GetFileAccessOps()->Read(buffer, 1, byteCount, file->stream));
}

int FileSeek(Handle handle, std::int64_t offset, int origin) {
  if (AsyncLoadOn()) {
    FileRequest request{};
    request.kind = kFileRequestSeek;
    request.offset = offset;
    request.origin = origin;
    return QueueFileRequest(handle, request, nullptr) == 0 ? 0 : -1;
  }
  FileHandleEntry* file = LookupReadyFile(handle);
  if (file == nullptr) return -1;
  return GetFileAccessOps()->Seek(file->stream, offset, origin) == 0 ? 0 : -1;
}

int FileAtEnd(Handle handle) {
  FileHandleEntry* file = LookupReadyFile(handle);
  if (file == nullptr) return -1;
  const FileAccessOps* ops = GetFileAccessOps();
  const std::uint64_t position = ops->Tell(file->stream);
  ops->Seek(file->stream, 0, kSeekEnd);
  const std::uint64_t end = ops->Tell(file->stream);
  ops->Seek(file->stream, static_cast<std::int64_t>(position), kSeekSet);
  return position == end ? 1 : 0;
}

int FileScanFormat(Handle handle, const char16_t* format, ...) {
  FileHandleEntry* file = LookupReadyFile(handle);
  if (file == nullptr || format == nullptr) return -1;
  va_list arguments;
  va_start(arguments, format);
  const int result = ScanStreamFormat(GetFileAccessOps(), file->stream, format, arguments);
  va_end(arguments);
  return result;
}

int FileClose(Handle handle) { return DeleteHandle(handle); }

std::int64_t GetFileSizeByName(const char16_t* path) {
  if (path == nullptr) return -1;
  const FileAccessOps* ops = GetFileAccessOps();
  void* stream = ops->Open(path, 0, 1, 0);
  if (stream == nullptr) return -1;
  ops->Seek(stream, 0, kSeekEnd);
  const std::uint64_t size = ops->Tell(stream);
  ops->Close(stream);
  return static_cast<std::int64_t>(size);
}

}  // namespace ViZav
