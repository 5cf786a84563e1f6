// The threads of the test process as the kernel lists them (/proc/self/task), for tests of what
// starting and stopping leave behind. A thread that has been joined can still be listed for a
// moment, while the kernel finishes its exit; so "no thread is left" is waited for, not read
// once. Header-only; Linux, the standard library.
#pragma once

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace kumipaz_test {

// The kernel's ids of the process's threads now.
inline std::set<long> ThreadIds() {
  std::set<long> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(std::stol(entry.path().filename().string()));
  }
  return ids;
}

// Waits until every thread listed is one of `allowed`. False when others are still listed after
// a minute: the bound only turns a thread that never ends into a failure instead of a hang.
inline bool WaitUntilOnlyThreads(const std::set<long>& allowed) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    bool onlyAllowed = true;
    for (long id : ThreadIds()) onlyAllowed = onlyAllowed && allowed.count(id) != 0;
    if (onlyAllowed) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace kumipaz_test
