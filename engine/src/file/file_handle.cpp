// "File" handles (type 17): the game-facing file API over the engine's FileAccessOps table, the
// file layer's start and stop, and the seam through which the asynchronous loader takes over the
// queued forms of FileOpenRead, FileRead and FileSeek.
// Depends on the handle manager, the FileAccessOps table and the engine lock.
#include <cstring>
#include <mutex>

#include "ViZav/File.h"
#include "ViZav/Stream.h"
#include "core/handle_manager.h"
#include "file/file_internal.h"
#include "file/file_scan.h"
#include "platform/file_system.h"

namespace ViZav {
namespace {

constexpr int kMaxFileHandles = 32768;

struct FileHandleEntry {
  HandleEntry header;
  int kind;  // 0: the handle owns `stream`
  void* stream;
  std::int64_t result;  // written back by a queued request
};

// The loader's hooks; empty until the loader installs them.
FileAsyncHooks g_asyncHooks = {};

std::mutex& SetupMutex() {
  static std::mutex mutex;
  return mutex;
}

int DeleteFileEntry(HandleEntry* entry) {
  FileHandleEntry* file = reinterpret_cast<FileHandleEntry*>(entry);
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

bool AsyncLoadOn() {
  return g_asyncHooks.isAsyncLoadOn != nullptr && g_asyncHooks.isAsyncLoadOn() != 0;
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

void SetFileAsyncHooks(const FileAsyncHooks* hooks) {
  g_asyncHooks = hooks != nullptr ? *hooks : FileAsyncHooks{};
}

int FileOpenOnHandle(Handle handle, const char16_t* path, int asyncRead) {
  FileHandleEntry* file = LookupFile(handle);
  if (file == nullptr) return -1;
  void* stream = path == nullptr ? nullptr
                                 : GetFileAccessOps()->Open(path, 0, 1, asyncRead != 0 ? 1 : 0);
  if (stream == nullptr) {
    DeleteHandle(handle);
    return -1;
  }
  file->kind = 0;
  file->stream = stream;
  return 0;
}

std::int64_t FileReadOnHandle(Handle handle, void* buffer, std::size_t byteCount) {
  FileHandleEntry* file = LookupFile(handle);
  if (file == nullptr || file->stream == nullptr) return -1;
  file->result = static_cast<std::int64_t>(GetFileAccessOps()->Read(buffer, 1, byteCount,
                                                                     file->stream));
  return file->result;
}

std::int64_t FileSeekOnHandle(Handle handle, std::int64_t offset, int origin) {
  FileHandleEntry* file = LookupFile(handle);
  if (file == nullptr || file->stream == nullptr) return -1;
  file->result = GetFileAccessOps()->Seek(file->stream, offset, origin);
  return file->result;
}

std::int64_t GetFileHandleResult(Handle handle) {
  FileHandleEntry* file = LookupFile(handle);
  return file == nullptr ? -1 : file->result;
}

Handle FileOpenRead(const char16_t* path, int asyncRead) {
  if (StartFileHandles() != 0) return -1;
  const Handle handle = CreateHandle(kHandleFile, 0, -1);
  if (handle < 0) return -1;
  if (AsyncLoadOn() && g_asyncHooks.queueOpen != nullptr) {
    // Made absolute now, so that a later change of the current directory changes nothing.
    char16_t full[kFilePathUnits];
    if (path == nullptr || ConvertFullPath(path, full, sizeof full, nullptr) != 0) {
      DeleteHandle(handle);
      return 0;
    }
    if (g_asyncHooks.queueOpen(handle, full, asyncRead) != 0) {
      DeleteHandle(handle);
      return -1;
    }
    return handle;
  }
  return FileOpenOnHandle(handle, path, asyncRead) == 0 ? handle : 0;
}

std::int64_t FileRead(void* buffer, std::size_t byteCount, Handle handle) {
  if (AsyncLoadOn() && g_asyncHooks.queueRead != nullptr) {
    if (LookupFile(handle) == nullptr) return -1;
    return g_asyncHooks.queueRead(handle, buffer, byteCount) == 0 ? 0 : -1;
  }
  FileHandleEntry* file = LookupReadyFile(handle);
  if (file == nullptr || buffer == nullptr) return -1;
  return static_cast<std::int64_t>(GetFileAccessOps()->Read(buffer, 1, byteCount, file->stream));
}

int FileSeek(Handle handle, std::int64_t offset, int origin) {
  if (AsyncLoadOn() && g_asyncHooks.queueSeek != nullptr) {
    if (LookupFile(handle) == nullptr) return -1;
    return g_asyncHooks.queueSeek(handle, offset, origin) == 0 ? 0 : -1;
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
