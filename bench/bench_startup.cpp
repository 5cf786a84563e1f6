// Start-up time of the built game against a bare window: starts the Kumipaz program (from a
// temporary run folder that links the built Data.bin and Animal folder) and the minimal frame
// program with --bare (a window cleared to one non-black colour each frame) as child processes
// on this display, five times each, interleaved, and times from the spawn to:
//   - the window: mapped, 1280 x 720, with its name and the child's process id;
//   - its first frame: the first picture whose bottom band (y 680 to 720, where the loading
//     screen's first frame already shows its progress text) is not all black;
//   - for the game, its first title frame: eight sample points of the title picture's sky and
//     grass (taken from a capture of the title) near their colours; the loading screen is black
//     there.
// The pictures come from Xlib's XGetImage on the window, polled every 2 ms. Prints each run and
// the medians, with the goals: the game's first title frame at most 1.5x the bare window's first
// frame, and the game's first loading frame within 0.2 s of it. The children are killed once
// measured. Needs a display (an X server; Xvfb will do). Depends on Xlib, POSIX and the built
// programs (KUMIPAZ_GAME_PROGRAM, KUMIPAZ_MINIMAL_GL_FRAMES, KUMIPAZ_GAME_DIR).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kBandTop = 680;
constexpr double kGiveUpSeconds = 60;
constexpr double kTitleGoal = 1.5;    // game first title frame / bare first frame
constexpr double kLoadingGoal = 0.2;  // seconds, game first loading frame - bare first frame

struct SamplePoint {
  int x, y;
  int r, g, b;
};
// Flat stretches of the title background (sky at the top, lighter sky lower down, grass), away
// from the logo, the prompt and the animals.
constexpr SamplePoint kTitlePoints[] = {
    {20, 20, 112, 200, 247},   {1260, 20, 112, 200, 247},  {40, 200, 150, 215, 251},
    {1240, 200, 150, 215, 251}, {20, 440, 197, 234, 255},   {1260, 440, 197, 234, 255},
    {100, 560, 170, 223, 132},  {1180, 560, 170, 223, 132},
};
constexpr int kTolerance = 20;

// Seconds from the spawn; negative when not seen.
struct Timings {
  double window = -1;
  double firstFrame = -1;
  double title = -1;
};

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Starts `program` with `args` in `folder`, its output discarded.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const fs::path& folder) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(folder.c_str()) != 0) _exit(127);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

long WindowPid(Display* display, Window window) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success &&
      data != nullptr && format == 32 && items == 1) {
    pid = static_cast<long>(*reinterpret_cast<const unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return pid;
}

// The child's viewable 1280 x 720 top-level window called `name`, or 0.
Window FindWindow(Display* display, pid_t pid, const char* name) {
  Window root = 0, parent = 0, found = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return 0;
  }
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    char* title = nullptr;
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable && attributes.width == kWidth &&
        attributes.height == kHeight && XFetchName(display, children[i], &title) != 0 &&
        title != nullptr && std::strcmp(title, name) == 0 &&
        WindowPid(display, children[i]) == pid) {
      found = children[i];
    }
    if (title != nullptr) XFree(title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Whether the window's bottom band has a pixel that is not black.
bool BandLit(Display* display, Window window) {
  XImage* image =
      XGetImage(display, window, 0, kBandTop, kWidth, kHeight - kBandTop, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool lit = false;
  for (int y = 0; y < kHeight - kBandTop && !lit; ++y) {
    for (int x = 0; x < kWidth && !lit; ++x) lit = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
  }
  XDestroyImage(image);
  return lit;
}

bool ShowsTitle(Display* display, Window window) {
  for (const SamplePoint& p : kTitlePoints) {
    XImage* image = XGetImage(display, window, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const int r = static_cast<int>(pixel >> 16 & 0xFF), g = static_cast<int>(pixel >> 8 & 0xFF),
              b = static_cast<int>(pixel & 0xFF);
    if (std::abs(r - p.r) > kTolerance || std::abs(g - p.g) > kTolerance ||
        std::abs(b - p.b) > kTolerance) {
      return false;
    }
  }
  return true;
}

// Starts the program and polls its window until it has seen what it times (the first frame, and
// for the game the title), the child ended, or time ran out; then kills the child.
Timings Measure(Display* display, const std::string& program,
                const std::vector<std::string>& args, const fs::path& folder, const char* name,
                bool wantTitle) {
  Timings t;
  const Clock::time_point start = Clock::now();
  const pid_t pid = Spawn(program, args, folder);
  if (pid < 0) return t;
  Window window = 0;
  while (Since(start) < kGiveUpSeconds) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return t;
    if (window == 0) {
      window = FindWindow(display, pid, name);
      if (window != 0) t.window = Since(start);
    }
    if (window != 0 && t.firstFrame < 0 && BandLit(display, window)) t.firstFrame = Since(start);
    if (window != 0 && wantTitle && t.firstFrame >= 0 && ShowsTitle(display, window)) {
      t.title = Since(start);
    }
    if (t.firstFrame >= 0 && (!wantTitle || t.title >= 0)) break;
    const timespec pause{0, 2000000};
    nanosleep(&pause, nullptr);
  }
  Kill(pid);
  XSync(display, False);
  return t;
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string LoadAverage() {
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  return load;
}

}  // namespace

int main() {
  const fs::path built = KUMIPAZ_GAME_DIR;
  if (!fs::exists(built / "Data.bin") || !fs::exists(built / "Animal")) {
    std::fprintf(stderr, "bench_startup: no Data.bin and Animal in %s\n", built.c_str());
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "bench_startup: no X display\n");
    return 1;
  }
  // A window may vanish between finding it and reading it: such a read fails and is retried.
  XSetErrorHandler(&IgnoreXErrors);

  const fs::path folder = game_folder::Make(built, "bench_startup");
  if (folder.empty()) return 1;

  const std::string loadBefore = LoadAverage();
  std::vector<double> bareFirst, gameWindow, gameLoading, gameTitle, bareWindow;
  bool complete = true;
  for (int run = 0; run < kRuns; ++run) {
    // Alternate which goes first, so that neither always follows the other's teardown.
    for (int turn = 0; turn < 2; ++turn) {
      const bool game = (run + turn) % 2 == 0;
      const Timings t =
          game ? Measure(display, KUMIPAZ_GAME_PROGRAM, {}, folder, "Kumipaz", true)
               : Measure(display, KUMIPAZ_MINIMAL_GL_FRAMES, {"--bare", "--frames", "100000"},
                         folder, "minimal_gl_frames", false);
      std::printf("run %d %-5s window %6.3f s  first frame %6.3f s", run + 1,
                  game ? "game" : "bare", t.window, t.firstFrame);
      if (game) std::printf("  first title frame %6.3f s", t.title);
      std::printf("\n");
      if (t.firstFrame < 0 || (game && t.title < 0)) {
        complete = false;
        continue;
      }
      (game ? gameWindow : bareWindow).push_back(t.window);
      (game ? gameLoading : bareFirst).push_back(t.firstFrame);
      if (game) gameTitle.push_back(t.title);
      const timespec settle{0, 300000000};  // the X server and the driver let go of the last one
      nanosleep(&settle, nullptr);
    }
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  XCloseDisplay(display);

  const double bare = Median(bareFirst), loading = Median(gameLoading), title = Median(gameTitle);
  std::printf("medians over %zu game and %zu bare runs:\n", gameTitle.size(), bareFirst.size());
  std::printf("  window mapped: game %.3f s, bare %.3f s\n", Median(gameWindow),
              Median(bareWindow));
  std::printf("  bare window first frame       %.3f s\n", bare);
  std::printf("  game first loading frame      %.3f s\n", loading);
  std::printf("  game first title frame        %.3f s\n", title);
  const double ratio = bare > 0 ? title / bare : 0;
  std::printf("game first title frame / bare first frame: %.2fx (goal at most %.1fx: %s)\n", ratio,
              kTitleGoal, ratio <= kTitleGoal ? "met" : "not met");
  std::printf("game first loading frame - bare first frame: %+.3f s (goal within %.1f s: %s)\n",
              loading - bare, kLoadingGoal, loading - bare <= kLoadingGoal ? "met" : "not met");
  std::printf("load average before: %s\n", loadBefore.c_str());
  std::printf("load average after:  %s\n", LoadAverage().c_str());
  return complete ? 0 : 1;
}
