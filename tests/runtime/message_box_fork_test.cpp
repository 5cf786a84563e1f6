// The message box's fork: SDL shows the box from a child process it forks, and the hooks that
// hold the engine's threads still run right around that fork, and around no other fork of the
// process. The box is asked for on a display that does not exist, so its child ends by itself
// without a window. The test runs in a process of its own: asking SDL for a box before its video
// starts leaves state behind that later window tests of this program trip over.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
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

// Asks for a box with recording hooks installed and checks the record; exits 0 when it holds,
// else prints what went wrong and exits 1.
[[noreturn]] void RunBoxFork() {
  setenv("DISPLAY", ":32000", 1);
  ViZav::SetMessageBoxForkHooks([] { Record("quiet"); }, [] { Record("resume"); });
  // A fork of the program's own is left alone.
  const pid_t own = fork();
  if (own == 0) _exit(0);
  int status = 0;
  if (own < 0 || waitpid(own, &status, 0) != own || !Events().empty()) {
    std::fprintf(stderr, "a fork outside the box ran the hooks\n");
    std::exit(1);
  }
  // No display answers, so no box shows.
  if (ViZav::ShowMessageBox(u"Kumipaz", u"テスト", 0) != -1) {
    std::fprintf(stderr, "a box showed without a display\n");
    std::exit(1);
  }
  // Each fork SDL made for the box (it may try another way once the first child failed) ran
  // between a quiet and a resume.
  const std::vector<std::string> events = Events();
  bool paired = !events.empty() && events.size() % 2 == 0;
  for (std::size_t i = 0; paired && i < events.size(); i += 2) {
    paired = events[i] == "quiet" && events[i + 1] == "resume";
  }
  if (!paired) {
    std::string seen;
    for (const std::string& e : events) seen += " " + e;
    std::fprintf(stderr, "hooks around the box's fork:%s\n", seen.c_str());
    std::exit(1);
  }
  std::fprintf(stderr, "the hooks ran around the box's fork\n");
  std::exit(0);
}

TEST(MessageBoxForkDeathTest, HooksRunAroundTheBoxsForkOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunBoxFork(), ::testing::ExitedWithCode(0), "the hooks ran around the box's fork");
}

}  // namespace
