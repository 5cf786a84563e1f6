// The engine call lock: serialises EngineInit, EngineEnd and PumpWindowMessages between threads.
// FIFO between threads, recursive for the owner. Any thread. Implemented in call_lock.cpp.
#pragma once

namespace ViZav {

void LockEngineCall(const char* unit, int line);
void UnlockEngineCall();
// The owner's recursion count (0 when the calling thread does not hold it).
int EngineCallLockDepth();
// Threads queued for the lock (diagnosis and tests).
int EngineCallLockWaiting();

}  // namespace ViZav
