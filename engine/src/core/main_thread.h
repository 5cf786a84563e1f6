// The engine's main thread: the thread that started the engine owns the window, its events, the
// drawing device and the loader pool's hand-backs. This is the one place that records it; every
// area asks IsEngineMainThread. Any thread.
#pragma once

namespace ViZav {

// Records the calling thread as the main thread: the runtime does it when the window starts,
// and the loader pool when it starts (programs and tests may drive the pool alone).
void SetEngineMainThread();
// Forgets it (the loader pool's stop): no thread is the main thread until the next start.
void ClearEngineMainThread();
// 1 on the recorded main thread, 0 on any other thread or before one is recorded.
int IsEngineMainThread();

}  // namespace ViZav
