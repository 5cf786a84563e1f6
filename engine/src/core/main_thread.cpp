// The record of the engine's main thread. Depends on nothing but the standard library.
#include "core/main_thread.h"

#include <atomic>
#include <thread>

namespace ViZav {
namespace {

std::atomic<std::thread::id> gMainThread{};

}  // namespace

void SetEngineMainThread() { gMainThread.store(std::this_thread::get_id()); }

void ClearEngineMainThread() { gMainThread.store(std::thread::id()); }

int IsEngineMainThread() {
  const std::thread::id main = gMainThread.load();
  return main != std::thread::id() && main == std::this_thread::get_id() ? 1 : 0;
}

}  // namespace ViZav
