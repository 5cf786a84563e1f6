// Engine-internal side of asynchronous loading: the request table that the load operations of
// every handle type queue into, the argument packing of those requests, the pool of 32 loader
// threads that runs them, and the main-thread queue through which a loader hands work that only
// the main thread may do back to it. Depends on the tracked allocator, the engine lock, the log,
// the clocks and the handle manager (whose loader hooks it fills).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ViZav {

inline constexpr int kLoaderThreadCount = 32;
inline constexpr int kAsyncRequestSlots = 32768;
inline constexpr int kMainThreadQueueSize = 32;

struct AsyncLoadRequest;
// Runs one request on a loader thread, without the pool lock.
using AsyncLoadWork = void (*)(AsyncLoadRequest* request);

// One queued load: this header, then the packed arguments in the same block.
struct AsyncLoadRequest {
  int slot;            // index in the request table, -1 until queued
  int running;         // 1 once a loader thread has taken it
  int enqueued;        // GetTickMs when it was queued
  int handle;          // the handle whose load it is (QueueAsyncLoadForHandle), else -1
  AsyncLoadWork work;
  int argumentBytes;   // size of the arguments area
  void* userData;      // free for the work function (not packed)
};
// The arguments area of a request (16-byte aligned, `argumentBytes` long).
unsigned char* GetAsyncLoadArguments(AsyncLoadRequest* request);

// A request with room for `argumentBytes` (0 or more) of packed arguments, or nullptr after
// logging the failed allocation. Frees with FreeAsyncLoadRequest until it is queued.
AsyncLoadRequest* CreateAsyncLoadRequest(AsyncLoadWork work, int argumentBytes);
void FreeAsyncLoadRequest(AsyncLoadRequest* request);

// Queues the request (the table then owns it; its slot is stored in it) and wakes a loader.
// 0; a full table is fatal. -1 for a null request or one without work.
int QueueAsyncLoad(AsyncLoadRequest* request);
// QueueAsyncLoad for the load of one handle: also raises the handle's loading count and records
// the slot in it (BeginHandleLoading) before any loader can take the request, so the work's
// EndHandleLoading always comes after. 0; -1 when the request or the handle is not valid (the
// request is then freed).
int QueueAsyncLoadForHandle(AsyncLoadRequest* request, int handle);
// 0 removed (and freed); -1 no such request; -2 it is running and `refuseIfRunning` was set.
int CancelAsyncLoad(int slot, int refuseIfRunning);
// The handle manager's cancel: removes the queued request in `slot` only when it is a load of
// `handle`. A handle with several loads (a file's queued reads) may still record the slot of one
// that has finished, and the slot may hold another handle's load by now. 0 removed; -1 no such
// request of the handle; -2 it is running.
int CancelHandleLoad(int slot, int handle);
// Blocks while requests are queued or running, serving main-thread requests. Main thread.
void WaitAllAsyncLoads();

// Work for the main thread, built on the requesting loader's stack. Derive from it to carry
// arguments.
struct MainThreadRequest {
  int (*function)(MainThreadRequest* request);
  int thread;  // index of the requesting loader thread
  int result;
};
// From a loader thread: waits until the main thread has run the request; its result. A call
// from any other thread is fatal.
int RunOnMainThread(MainThreadRequest* request);
// From a loader thread, for a load of `handle` that failed: on the main thread, ends the load's
// loading count and deletes the handle, so that a handle never disappears while the main thread
// is using it.
void FailHandleLoadOnMainThread(int handle);
// Runs waiting main-thread requests for up to about 2 ms and keeps the loaders busy.
// 0; -1 when not called on the main thread.
int ServeMainThreadRequests();
// 1 on one of the pool's loader threads, else 0.
int IsLoaderThread();
// Holds the loader threads still, as a fork needs them (a forked child must not inherit a lock
// that a loader held): from the call on, no thread starts or resumes a request, and the call
// returns once no other thread is inside a request's work (threads waiting for the main thread
// are still), or after 5 seconds at most. Holds nest; ReleaseLoaderThreads ends one and, with the
// last, wakes threads for what is queued. Any thread.
void HoldLoaderThreads();
void ReleaseLoaderThreads();

// Pool start and stop (window start and stop). StartLoaderPool records the calling thread as
// the engine's main thread (core/main_thread.h) and StopLoaderPool clears the record; the
// running limit is processors - 1, at least 1. 0 or -1.
int StartLoaderPool(int processorCount);
void StopLoaderPool();
// Diagnosis and tests: threads running now (not suspended), the running limit, and the highest
// number of threads that ran at once since the pool started (threads waiting for the main
// thread not counted).
int GetLoaderRunningCount();
int GetLoaderRunningLimit();
int GetLoaderPeakRunning();

// --- Argument packing. The same sequence of Pack calls is run twice: first with a null buffer
// to measure, then into the request. A record that cannot be represented (text or block too
// long for its 16-bit size) marks the packer failed.
struct AsyncArgPacker {
  unsigned char* buffer;  // null while measuring
  int capacity;           // bytes of `buffer`
  int offset;
  int failed;
};
void PackInt(AsyncArgPacker* packer, int value);
void PackInt64(AsyncArgPacker* packer, std::int64_t value);
void PackPointer(AsyncArgPacker* packer, const void* pointer);
void PackText(AsyncArgPacker* packer, const char16_t* text);
void PackBytes(AsyncArgPacker* packer, const void* data, int bytes);

// Reads the records in packing order. A read past the area marks the reader failed and yields
// 0 or nullptr.
struct AsyncArgReader {
  const unsigned char* buffer;
  int size;
  int offset;
  int failed;
};
AsyncArgReader MakeAsyncArgReader(AsyncLoadRequest* request);
int UnpackInt(AsyncArgReader* reader);
std::int64_t UnpackInt64(AsyncArgReader* reader);
void* UnpackPointer(AsyncArgReader* reader);
// The text in place (no copy); nullptr for an empty record.
const char16_t* UnpackText(AsyncArgReader* reader);
// The block in place and its length.
const void* UnpackBytes(AsyncArgReader* reader, int* bytes);

}  // namespace ViZav
