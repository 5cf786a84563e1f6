// Handle manager: one table per handle type that turns a Handle back into its entry, checks that
// the handle is still alive, creates and deletes entries, and keeps the count of asynchronous
// work still pending on each handle. Type layers put their own data behind a HandleEntry header
// and register their type at start-up. Depends on the tracked allocator, the log, the engine lock
// and, through HandleLoaderHooks, on the asynchronous loader.
#pragma once

#include <cstddef>

#include "ViZav/Handle.h"
#include "core/engine_lock.h"

namespace ViZav {

// Value layout of a Handle.
inline constexpr int kHandleTypeShift = 26;
inline constexpr int kHandleTypeMask = 0x7C000000;
inline constexpr int kHandleCheckShift = 16;
inline constexpr int kHandleCheckMask = 0x03FF0000;
inline constexpr int kHandleIndexMask = 0x0000FFFF;
inline constexpr int kHandleTypeCount = 32;
// Check ids run 1, 2, ..., kHandleMaxCheckId, 0, 1, ...; the value 1023 is never handed out.
inline constexpr int kHandleMaxCheckId = 1022;
// The index has 16 bits, so a type has at most this many slots.
inline constexpr int kHandleMaxSlots = 0x10000;

// A node of a HandleList. Sentinel nodes carry the handle value -1 and no data.
struct HandleListNode {
  int handle;
  void* data;
  HandleListNode* prev;
  HandleListNode* next;
};

// A doubly linked list between two sentinel nodes. It points into itself: never copy or move it
// once initialised.
struct HandleList {
  HandleListNode head;
  HandleListNode tail;
};

// Makes `head` and `tail` an empty list (both sentinels, handle -1). Returns 0.
int InitHandleList(HandleListNode* head, HandleListNode* tail);
int InitHandleList(HandleList* list);
// Links `node` in right after `after`. Returns 0; -1 (nothing changed) when `after` is a tail.
int InsertHandleListNode(HandleListNode* after, HandleListNode* node);
// Unlinks `node` from its neighbours and clears its links. Returns 0; -1 (nothing changed) when
// the node is not linked between two others.
int RemoveHandleListNode(HandleListNode* node);

// The common header at the start of every entry; the type's own data follows it.
struct HandleEntry {
  int checkId;            // 0..1022
  int handle;             // the entry's own Handle value
  int dataSize;           // bytes of the whole entry, header included
  int* lostFlag;          // when set, receives -1 when the handle is deleted
  int loadingCount;       // asynchronous operations still pending; 0 = ready
  int loadRequest;        // index of the queued load request, -1 while not known
  HandleListNode listNode;  // membership in the manager's entry list
};

// Called with each new entry (result ignored).
using HandleCreateCallback = int (*)(HandleEntry* entry);
// Called with an entry before it is freed; a result of 1 keeps the entry alive.
using HandleDeleteCallback = int (*)(HandleEntry* entry);
// Non-zero keeps the entry (DeleteAllHandles).
using HandleKeepFilter = int (*)(HandleEntry* entry);

// The table of one handle type. Every field below `lock` is guarded by it, except that
// LookupHandle reads the table without it (see there).
struct HandleManager {
  int setUp;                 // 1 between RegisterHandleType and UnregisterHandleType
  HandleEntry** entries;     // `maximum` slots, null when free
  HandleList list;           // live entries, newest first
  int typeBits;              // type number << 26
  int entrySize;             // bytes of one entry, header included
  int maximum;               // number of slots
  int count;                 // live handles
  int lowestIndex;           // smallest used slot (0 when count is 0)
  int highestIndex;          // largest used slot (0 when count is 0)
  int nextCheckId;           // last check id handed out; survives unregister/register
  EngineLock lock;
  HandleCreateCallback createCallback;
  HandleDeleteCallback deleteCallback;
  char name[64];             // the name as given (cut to 63 bytes)
  char16_t nameWide[64];     // the name in UTF-16 (at most 63 units), for messages
};

// The manager record of a type number, or nullptr outside 0..31. For diagnosis and tests; take
// its lock before reading the guarded fields while other threads use the type.
HandleManager* GetHandleManager(int typeNumber);

// Sets up a type. `entrySize` must hold at least a HandleEntry and `maximum` lie in 1..65536.
// The name is a narrow string in the engine's default narrow code page (may be null).
// 0; -1 when the type is already set up, an argument is out of range, or the table cannot be
// allocated.
int RegisterHandleType(int typeNumber, int entrySize, int maximum,
                       HandleCreateCallback createCallback, HandleDeleteCallback deleteCallback,
                       const char* name);
// Deletes every handle of the type and tears the table down; the next check id is kept.
// Entries whose delete callback still keeps them are freed without a further callback.
// 0; -1 when the type is not set up.
int UnregisterHandleType(int typeNumber);

// A new handle of the type. `fromLoader` non-zero starts it with a loading count of 1 (made
// inside a loader thread's work, which ends it with EndHandleLoading). `wanted` (-1 for any)
// asks for that handle's slot and check id; when its slot is taken or out of range the slot is
// chosen as usual, still with the wanted check id. -1 when the type is not set up, is full
// (logged) or memory runs out (logged). Any thread.
Handle CreateHandle(int typeNumber, int fromLoader, Handle wanted);

// The entry of a valid handle, or nullptr. Takes no lock: call it from the thread that owns the
// handle's use, never for a handle another thread may be deleting.
HandleEntry* LookupHandle(Handle handle);
// As LookupHandle, and nullptr unless the handle is of type `typeNumber`.
HandleEntry* LookupHandleOfType(Handle handle, int typeNumber);

// Deletes a handle. While asynchronous work is pending on it, its queued load request is
// cancelled through the loader hook; when it cannot be cancelled (not known yet, already
// running) the call waits with the lock released, serving the loader's main-thread requests.
// 0 (also when the delete callback keeps the entry); -1 when the handle is not valid, or stopped
// being valid while it was waited for. Any thread.
int DeleteHandle(Handle handle);
// Deletes every handle of the type that `keep` (may be null) does not keep. Entries that the
// delete callback keeps are offered again only after a pass that deleted something.
// 0; -1 when the type is not set up.
int DeleteAllHandles(int typeNumber, HandleKeepFilter keep);
// Reallocates the entry to `newSize` bytes (at least a HandleEntry), keeping its contents and
// zero-filling any growth, and repairs its list node. The entry's address changes: look it up
// again. 0; -1 when the handle is not valid, the size too small, or memory runs out.
int ResizeHandleEntry(Handle handle, int newSize);
// Registers (or, with null, clears) the int that receives -1 when the handle is deleted.
int SetHandleLostFlag(Handle handle, int* lostFlag);

// Raises the loading count by one and records the load request index. 0 or -1.
int BeginHandleLoading(Handle handle, int requestIndex);
// Lowers the loading count by one; when it reaches 0 the request index is forgotten.
// 0; -1 when the handle is not valid or nothing is pending on it.
int EndHandleLoading(Handle handle);
// Waits (lock released, serving the loader's main-thread requests) until the loading count is
// 0. 0; -1 when the handle is not valid or is deleted while waited for.
int WaitHandleLoaded(Handle handle);

// What the handle manager needs from the asynchronous loader. Either pointer may be null.
struct HandleLoaderHooks {
  // Called under the handle type's lock with a handle's recorded load request and the handle.
  // Returns 1 when the request, a load of that handle, was removed from the queue before it
  // started: its work will then never run, so DeleteHandle lowers the loading count itself. Any
  // other result (running, already gone, the slot now holds another load) makes DeleteHandle
  // wait until the count is 0.
  int (*cancelRequest)(int requestIndex, Handle handle);
  // Runs pending main-thread requests; called on every round of a wait, without any lock.
  void (*serveMainThreadRequests)();
};
// Installs the loader's hooks (copied); null removes them.
void SetHandleLoaderHooks(const HandleLoaderHooks* hooks);

}  // namespace ViZav
