// The message box's fork: SDL shows the box from a child process it forks, and the hooks that
// hold the engine's threads still run right around that fork, and around no other fork of the
// process. Needs an X display (Xvfb in the test script); the child is ended by the test, so no
// one has to press the box's button.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ViZav/Window.h"
#include "platform/window.h"

namespace {

std::mutex gEventsMutex;
std::vector<std::string> gEvents;

void Record(const char* event) {
  std::lock_guard<std::mutex> hold(gEventsMutex);
  gEvents.push_back(event);
}

std::vector<std::string> Events() {
  std::lock_guard<std::mutex> hold(gEventsMutex);
  return gEvents;
}

// A child process of this one, or 0 when there is none (/proc/<pid>/stat: "pid (name) state
// ppid ...", the name may hold spaces and parentheses, so the fields are read after the last ')').
pid_t FindChild() {
  const pid_t self = getpid();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 &&
        parent == self) {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return 0;
}

class MessageBoxFork : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == 0) GTEST_SKIP() << "needs an X display";
    gEvents.clear();
    ViZav::SetMessageBoxForkHooks([] { Record("quiet"); }, [] { Record("resume"); });
  }
  void TearDown() override { ViZav::SetMessageBoxForkHooks(nullptr, nullptr); }
};

TEST_F(MessageBoxFork, HooksRunAroundTheBoxsForkOnly) {
  // A fork of the program's own is left alone.
  const pid_t own = fork();
  if (own == 0) _exit(0);
  ASSERT_GT(own, 0);
  int status = 0;
  ASSERT_EQ(waitpid(own, &status, 0), own);
  EXPECT_TRUE(Events().empty());

  // The box's child is ended as soon as it appears, which ends the box. (The box is shown on
  // this thread: SDL keeps per-thread state that a short-lived thread would leave behind.)
  std::thread ender([] {
    pid_t child = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while ((child = FindChild()) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (child != 0) kill(child, SIGKILL);
  });
  ViZav::ShowMessageBox(u"Kumipaz", u"テスト", 0);
  ender.join();
  // Each fork SDL made for the box (it may try another way once the first child failed) ran
  // between a quiet and a resume.
  const std::vector<std::string> events = Events();
  ASSERT_FALSE(events.empty()) << "the box's fork ran no hook";
  ASSERT_EQ(events.size() % 2, 0u);
  for (std::size_t i = 0; i < events.size(); i += 2) {
    EXPECT_EQ(events[i], "quiet");
    EXPECT_EQ(events[i + 1], "resume");
  }
}

}  // namespace
