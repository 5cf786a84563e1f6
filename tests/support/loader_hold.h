// Holds the engine's loader pool for a test: every loader the pool may run at once is kept busy
// by a work item that waits until the hold is released. Loads queued meanwhile stay queued, and
// their handles report loading, for exactly as long as the test wants, however fast the machine.
// Header-only, for test programs that see the engine's sources (loader/loader.h); uses the
// standard thread library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "loader/loader.h"

namespace kumipaz_test {

class LoaderHold {
 public:
  LoaderHold() = default;
  ~LoaderHold() { Release(); }
  LoaderHold(const LoaderHold&) = delete;
  LoaderHold& operator=(const LoaderHold&) = delete;

  // Queues one held item for every loader the started pool may run at once, and waits until all
  // of them run. False when they have not all started within a minute: that bound only turns a
  // broken pool into a failure instead of a hang.
  bool Hold() {
    const int slots = ViZav::GetLoaderRunningLimit();
    for (int i = 0; i < slots; ++i) {
      ViZav::AsyncLoadRequest* request = ViZav::CreateAsyncLoadRequest(&HeldWork, 0);
      if (request == nullptr) return false;
      // Each item keeps the state alive for itself: it may still be waking up after the hold
      // that queued it is gone.
      request->userData = new std::shared_ptr<State>(state_);
      ViZav::QueueAsyncLoad(request);
    }
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::minutes(1),
                                    [&] { return state_->running == slots; });
  }

  // Lets the held items end; the loaders go on with what was queued behind them.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->released = true;
    }
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    bool released = false;
  };

  static void HeldWork(ViZav::AsyncLoadRequest* request) {
    const std::unique_ptr<std::shared_ptr<State>> keep(
        static_cast<std::shared_ptr<State>*>(request->userData));
    State& state = **keep;
    std::unique_lock<std::mutex> lock(state.mutex);
    state.running += 1;
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return state.released; });
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kumipaz_test
