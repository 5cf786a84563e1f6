// Handle manager: the 32 per-type tables behind every Handle, handle creation and deletion, the
// validity rule and the loading counts. Depends on the tracked allocator (entries and tables),
// the log (the two failure messages), character code conversion (the type's name for those
// messages), PlatformYield and, through HandleLoaderHooks, the asynchronous loader.
#include "core/handle_manager.h"

#include <atomic>
#include <cstring>

#include "ViZav/CharCode.h"
#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "platform/platform.h"

namespace ViZav {

namespace {

HandleManager gHandleManagers[kHandleTypeCount];

// Written by the loader at its start and stop, read by any thread that deletes or waits.
std::atomic<int (*)(int, Handle)> gCancelRequestHook{nullptr};
std::atomic<void (*)()> gServeMainThreadHook{nullptr};

HandleManager* ManagerOfType(int typeNumber) {
  if (typeNumber < 0 || typeNumber >= kHandleTypeCount) return nullptr;
  return &gHandleManagers[typeNumber];
}

// The manager named by a handle's type bits; nullptr for a negative handle.
HandleManager* ManagerOfHandle(Handle handle) {
  if (handle < 0) return nullptr;
  return &gHandleManagers[(handle & kHandleTypeMask) >> kHandleTypeShift];
}

// The entry of `handle` when it is valid, else nullptr. The caller holds the manager's lock or
// owns the handle's use.
HandleEntry* ValidEntry(const HandleManager* manager, Handle handle) {
  if (manager->setUp == 0 || handle < 0) return nullptr;
  if ((handle & kHandleTypeMask) != manager->typeBits) return nullptr;
  const int index = handle & kHandleIndexMask;
  if (index >= manager->maximum) return nullptr;
  HandleEntry* entry = manager->entries[index];
  if (entry == nullptr) return nullptr;
  if ((entry->checkId << kHandleCheckShift) != (handle & kHandleCheckMask)) return nullptr;
  return entry;
}

// Waits until the handle's loading count is 0, releasing the lock between looks so that the
// work holding the count can finish, and serving the loader's main-thread requests because that
// work may itself be waiting for the main thread. Called and returns with the lock held once by
// this thread. The entry afterwards, or nullptr when the handle stopped being valid meanwhile.
HandleEntry* WaitLoadingDoneLocked(HandleManager* manager, Handle handle) {
  HandleEntry* entry = ValidEntry(manager, handle);
  while (entry != nullptr && entry->loadingCount > 0) {
    VZ_UNLOCK(manager->lock);
    if (void (*serve)() = gServeMainThreadHook.load()) serve();
    PlatformYield();
    VZ_LOCK(manager->lock);
    entry = ValidEntry(manager, handle);
  }
  return entry;
}

// Frees an entry and gives its slot back. Lock held.
void FreeEntryLocked(HandleManager* manager, HandleEntry* entry) {
  if (entry->lostFlag != nullptr) *entry->lostFlag = -1;
  RemoveHandleListNode(&entry->listNode);
  const int index = entry->handle & kHandleIndexMask;
  manager->entries[index] = nullptr;
  VZ_FREE(entry);
  manager->count -= 1;

  if (manager->count == 0) {
    manager->lowestIndex = 0;
    manager->highestIndex = 0;
  } else if (index == manager->highestIndex) {
    int highest = index - 1;
    while (manager->entries[highest] == nullptr) --highest;
    manager->highestIndex = highest;
  } else if (index == manager->lowestIndex) {
    int lowest = index + 1;
    while (manager->entries[lowest] == nullptr) ++lowest;
    manager->lowestIndex = lowest;
  }
}

// The slot for a new entry: the wanted one when free, else above the highest, below the
// lowest, or the first free one. The table has a free slot. Lock held.
int ChooseSlotLocked(const HandleManager* manager, Handle wanted) {
  if (wanted >= 0) {
    const int index = wanted & kHandleIndexMask;
    if (index < manager->maximum && manager->entries[index] == nullptr) return index;
  }
  if (manager->count == 0) return 0;
  if (manager->highestIndex + 1 < manager->maximum) return manager->highestIndex + 1;
  if (manager->lowestIndex - 1 >= 1) return manager->lowestIndex - 1;
  int index = 0;
  while (manager->entries[index] != nullptr) ++index;
  return index;
}

// Resets every field except the lock and the next check id.
void ClearManagerLocked(HandleManager* manager) {
  manager->setUp = 0;
  manager->entries = nullptr;
  InitHandleList(&manager->list);
  manager->typeBits = 0;
  manager->entrySize = 0;
  manager->maximum = 0;
  manager->count = 0;
  manager->lowestIndex = 0;
  manager->highestIndex = 0;
  manager->createCallback = nullptr;
  manager->deleteCallback = nullptr;
  std::memset(manager->name, 0, sizeof manager->name);
  std::memset(manager->nameWide, 0, sizeof manager->nameWide);
}

}  // namespace

HandleManager* GetHandleManager(int typeNumber) { return ManagerOfType(typeNumber); }

int RegisterHandleType(int typeNumber, int entrySize, int maximum,
                       HandleCreateCallback createCallback, HandleDeleteCallback deleteCallback,
                       const char* name) {
  HandleManager* manager = ManagerOfType(typeNumber);
  if (manager == nullptr) return -1;
  if (entrySize < static_cast<int>(sizeof(HandleEntry))) return -1;
  if (maximum < 1 || maximum > kHandleMaxSlots) return -1;

  VZ_LOCK_SCOPE(manager->lock);
  if (manager->setUp != 0) return -1;
  auto** table = static_cast<HandleEntry**>(
      VZ_ALLOC_ZEROED(sizeof(HandleEntry*) * static_cast<std::size_t>(maximum)));
  if (table == nullptr) return -1;

  ClearManagerLocked(manager);
  manager->entries = table;
  manager->typeBits = typeNumber << kHandleTypeShift;
  manager->entrySize = entrySize;
  manager->maximum = maximum;
  manager->createCallback = createCallback;
  manager->deleteCallback = deleteCallback;
  if (name != nullptr) {
    for (std::size_t i = 0; i + 1 < sizeof manager->name && name[i] != '\0'; ++i) {
      manager->name[i] = name[i];
    }
    // The 128-byte buffer holds at most 63 units and the terminator.
    ConvertStringCharCode(name, GetDefaultNarrowCodePage(), manager->nameWide,
                          sizeof manager->nameWide, kCodePageUtf16LE);
  }
  manager->setUp = 1;
  return 0;
}

int UnregisterHandleType(int typeNumber) {
  HandleManager* manager = ManagerOfType(typeNumber);
  if (manager == nullptr) return -1;
  {
    VZ_LOCK_SCOPE(manager->lock);
    if (manager->setUp == 0) return -1;
  }
  DeleteAllHandles(typeNumber, nullptr);

  VZ_LOCK_SCOPE(manager->lock);
  if (manager->setUp == 0) return -1;
  // What the delete callback still keeps cannot outlive its table: free it without asking again.
  for (int index = 0; manager->count > 0 && index < manager->maximum; ++index) {
    if (manager->entries[index] != nullptr) FreeEntryLocked(manager, manager->entries[index]);
  }
  VZ_FREE(manager->entries);
  ClearManagerLocked(manager);
  return 0;
}

Handle CreateHandle(int typeNumber, int fromLoader, Handle wanted) {
  HandleManager* manager = ManagerOfType(typeNumber);
  if (manager == nullptr) return -1;
  VZ_LOCK_SCOPE(manager->lock);
  if (manager->setUp == 0) return -1;
  if (manager->count >= manager->maximum) {
    LogFormat(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません",
              manager->nameWide, manager->maximum);
    return -1;
  }

  const int index = ChooseSlotLocked(manager, wanted);
  auto* entry = static_cast<HandleEntry*>(
      VZ_ALLOC_ZEROED(static_cast<std::size_t>(manager->entrySize)));
  if (entry == nullptr) {
    LogFormat(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", manager->nameWide);
    return -1;
  }

  int checkId;
  if (wanted >= 0) {
    checkId = (wanted & kHandleCheckMask) >> kHandleCheckShift;
  } else {
    checkId = manager->nextCheckId + 1;
    if (checkId > kHandleMaxCheckId) checkId = 0;
    manager->nextCheckId = checkId;
  }

  entry->checkId = checkId;
  entry->dataSize = manager->entrySize;
  entry->lostFlag = nullptr;
  entry->loadingCount = fromLoader != 0 ? 1 : 0;
  entry->loadRequest = -1;
  const Handle handle = (checkId << kHandleCheckShift) | manager->typeBits | index;
  entry->handle = handle;

  manager->entries[index] = entry;
  manager->count += 1;
  if (manager->count == 1) {
    manager->lowestIndex = index;
    manager->highestIndex = index;
  } else {
    if (index < manager->lowestIndex) manager->lowestIndex = index;
    if (index > manager->highestIndex) manager->highestIndex = index;
  }

  entry->listNode.handle = handle;
  entry->listNode.data = entry;
  InsertHandleListNode(&manager->list.head, &entry->listNode);
  if (manager->createCallback != nullptr) manager->createCallback(entry);
  return handle;
}

HandleEntry* LookupHandle(Handle handle) {
  HandleManager* manager = ManagerOfHandle(handle);
  if (manager == nullptr) return nullptr;
  return ValidEntry(manager, handle);
}

HandleEntry* LookupHandleOfType(Handle handle, int typeNumber) {
  if (handle < 0 || ((handle & kHandleTypeMask) >> kHandleTypeShift) != typeNumber) return nullptr;
  return LookupHandle(handle);
}

int DeleteHandle(Handle handle) {
  HandleManager* manager = ManagerOfHandle(handle);
  if (manager == nullptr) return -1;
  VZ_LOCK_SCOPE(manager->lock);
  HandleEntry* entry = ValidEntry(manager, handle);
  if (entry == nullptr) return -1;

  if (entry->loadingCount > 0) {
    // A request still in the queue is taken out, and the count it held with it; one that is
    // running (or not known yet) is waited for.
    if (entry->loadRequest >= 0) {
      int (*cancel)(int, Handle) = gCancelRequestHook.load();
      if (cancel != nullptr && cancel(entry->loadRequest, handle) == 1) {
        entry = ValidEntry(manager, handle);
        if (entry == nullptr) return -1;
        if (entry->loadingCount > 0) entry->loadingCount -= 1;
        entry->loadRequest = -1;
      }
    }
    entry = WaitLoadingDoneLocked(manager, handle);
    if (entry == nullptr) return -1;
  }

  if (manager->deleteCallback != nullptr && manager->deleteCallback(entry) == 1) return 0;
  // The callback may have deleted the handle itself.
  if (ValidEntry(manager, handle) != entry) return 0;
  FreeEntryLocked(manager, entry);
  return 0;
}

int DeleteAllHandles(int typeNumber, HandleKeepFilter keep) {
  HandleManager* manager = ManagerOfType(typeNumber);
  if (manager == nullptr) return -1;
  {
    VZ_LOCK_SCOPE(manager->lock);
    if (manager->setUp == 0) return -1;
  }

  // Sweeps the slots upwards, deleting one handle at a time with the lock released in between
  // (a deletion may wait for a load). Sweeps again while a sweep deleted something, so handles
  // made meanwhile are caught; entries that the delete callback keeps end it instead of making
  // it spin.
  for (;;) {
    bool deletedAny = false;
    int cursor = 0;
    for (;;) {
      Handle victim = -1;
      {
        VZ_LOCK_SCOPE(manager->lock);
        if (manager->setUp == 0 || manager->count == 0) return 0;
        int index = cursor > manager->lowestIndex ? cursor : manager->lowestIndex;
        for (; index <= manager->highestIndex; ++index) {
          HandleEntry* entry = manager->entries[index];
          if (entry != nullptr && (keep == nullptr || keep(entry) == 0)) {
            victim = entry->handle;
            break;
          }
        }
        cursor = index + 1;
      }
      if (victim < 0) break;
      DeleteHandle(victim);
      VZ_LOCK_SCOPE(manager->lock);
      if (ValidEntry(manager, victim) == nullptr) deletedAny = true;
    }
    if (!deletedAny) return 0;
  }
}

int ResizeHandleEntry(Handle handle, int newSize) {
  HandleManager* manager = ManagerOfHandle(handle);
  if (manager == nullptr) return -1;
  VZ_LOCK_SCOPE(manager->lock);
  HandleEntry* entry = ValidEntry(manager, handle);
  if (entry == nullptr || newSize < static_cast<int>(sizeof(HandleEntry))) return -1;
  const int oldSize = entry->dataSize;
  if (newSize == oldSize) return 0;

  auto* moved = static_cast<HandleEntry*>(VZ_REALLOC(entry, static_cast<std::size_t>(newSize)));
  if (moved == nullptr) return -1;
  if (newSize > oldSize) {
    std::memset(reinterpret_cast<unsigned char*>(moved) + oldSize, 0,
                static_cast<std::size_t>(newSize - oldSize));
  }
  moved->dataSize = newSize;
  // The neighbours still point at the node's old address.
  moved->listNode.data = moved;
  moved->listNode.prev->next = &moved->listNode;
  moved->listNode.next->prev = &moved->listNode;
  manager->entries[handle & kHandleIndexMask] = moved;
  return 0;
}

int SetHandleLostFlag(Handle handle, int* lostFlag) {
  HandleManager* manager = ManagerOfHandle(handle);
  if (manager == nullptr) return -1;
  VZ_LOCK_SCOPE(manager->lock);
  HandleEntry* entry = ValidEntry(manager, handle);
  if (entry == nullptr) return -1;
  entry->lostFlag = lostFlag;
  return 0;
}

int IsHandleLoading(Handle handle) {
  HandleManager* manager = ManagerOfHandle(handle);
  if (manager == nullptr) return -1;
  VZ_LOCK_SCOPE(manager->lock);
  HandleEntry* entry = ValidEntry(manager, handle);
  if (entry == nullptr) return -1;
  return entry->loadingCount > 0 ? 1 : 0;
}

int BeginHandleLoading(Handle handle, int requestIndex) {
  HandleManager* manager = ManagerOfHandle(handle);
  if (manager == nullptr) return -1;
  VZ_LOCK_SCOPE(manager->lock);
  HandleEntry* entry = ValidEntry(manager, handle);
  if (entry == nullptr) return -1;
  entry->loadingCount += 1;
  entry->loadRequest = requestIndex;
  return 0;
}

int EndHandleLoading(Handle handle) {
  HandleManager* manager = ManagerOfHandle(handle);
  if (manager == nullptr) return -1;
  VZ_LOCK_SCOPE(manager->lock);
  HandleEntry* entry = ValidEntry(manager, handle);
  if (entry == nullptr || entry->loadingCount <= 0) return -1;
  entry->loadingCount -= 1;
  // With nothing pending the request is finished; its table slot may soon hold another one.
  if (entry->loadingCount == 0) entry->loadRequest = -1;
  return 0;
}

int WaitHandleLoaded(Handle handle) {
  HandleManager* manager = ManagerOfHandle(handle);
  if (manager == nullptr) return -1;
  VZ_LOCK_SCOPE(manager->lock);
  return WaitLoadingDoneLocked(manager, handle) != nullptr ? 0 : -1;
}

void SetHandleLoaderHooks(const HandleLoaderHooks* hooks) {
  gCancelRequestHook.store(hooks != nullptr ? hooks->cancelRequest : nullptr);
  gServeMainThreadHook.store(hooks != nullptr ? hooks->serveMainThreadRequests : nullptr);
}

}  // namespace ViZav
