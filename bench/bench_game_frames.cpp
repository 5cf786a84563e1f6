// Frame timing of the whole game: runs Kumipaz in this process with scripted keys (title, menus,
// a normal game with moves, turns and drops) through the frame observer, and reports the frame
// intervals (one presentation to the next; the goal is a mean within 0.1 ms of 1000/60 ms with 99%
// of the intervals within 1 ms of it) and the game's own work per frame (from the key read to
// the end of presentation, without the pacing wait; the goal is under 2 ms on the OpenGL
// backend), split into update and draw (key read to the start of PresentScreen: the game, the
// engine's drawing and the driver's recording of the draw calls) and present (PresentScreen:
// where the driver finishes the frame, so with a software GL its rasterising, and the swap).
// The load average is printed with the figures, since other work on the machine shows in them,
// and so is the number of the kernel's data access monitors (DAMON) running: on a virtual
// machine their sampling every half second can stall a processor for milliseconds, which shows
// as pairs of long and short intervals.
// Esc ends the run after 600 frames; the scene and score reached show that the script played.
// With --hog, one busy-looping process per online processor runs at the lowest priority (nice 19)
// from before the game starts to its end, to show the pacing on a loaded machine (the goal there:
// 95% of the intervals within 1 ms of 1000/60); a last line says so.
// The game runs from a temporary folder that links the built Data.bin and Animal folder, so its
// save file stays out of the build. Needs a display (an X server; Xvfb will do). Depends
// on the game library (program.h, keys.h, scene_state.h, game_state.h), the shared key script
// (game_script.h) and POSIX (Linux's prctl for the busy processes).
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_folder.h"
#include "game_script.h"
#include "game_state.h"
#include "keys.h"
#include "program.h"
#include "scene_state.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMeasuredFrames = 600;
constexpr double kFrameMs = 1000.0 / 60.0;

struct Recording {
  int frame = 0;  // frames of the frame loop so far
  // Where the script got to by the last measured frame: the scene, the play phase and the score.
  int scene = -1;
  int phase = -1;
  long long score = 0;
  Clock::time_point frameStart;
  Clock::time_point drawEnd;
  Clock::time_point lastPresent;
  bool havePresent = false;
  std::vector<double> intervals;  // ms between consecutive presentations
  std::vector<double> work;       // ms from the key read to the end of presentation
  std::vector<double> draw;       // ms from the key read to the start of presentation
  std::vector<double> present;    // ms of presentation
};
Recording recording;

void Observe(int phase) {
  const Clock::time_point now = Clock::now();
  Recording& r = recording;
  if (phase == 0) {
    ++r.frame;
    r.frameStart = now;
    game_script::ApplyGameScript(r.frame, kMeasuredFrames);
    if (r.frame > kMeasuredFrames) gKeyStates[kKeyEsc] = 1;
    return;
  }
  if (phase == 2) {
    r.drawEnd = now;
    return;
  }
  if (r.frame > kMeasuredFrames) return;
  if (r.frame == kMeasuredFrames) {
    r.scene = gSceneState.scene;
    r.phase = gPlayState.phase;
    r.score = static_cast<long long>(gPlayState.score);
  }
  r.work.push_back(std::chrono::duration<double, std::milli>(now - r.frameStart).count());
  r.draw.push_back(std::chrono::duration<double, std::milli>(r.drawEnd - r.frameStart).count());
  r.present.push_back(std::chrono::duration<double, std::milli>(now - r.drawEnd).count());
  if (r.havePresent) {
    r.intervals.push_back(std::chrono::duration<double, std::milli>(now - r.lastPresent).count());
  }
  r.lastPresent = now;
  r.havePresent = true;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t index = std::min(
      values.size() - 1, static_cast<std::size_t>(std::ceil(fraction * values.size())) - 1);
  return values[index];
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

void Report(const char* what, const std::vector<double>& values) {
  std::printf("%-16s n=%zu  mean %.3f ms  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", what,
              values.size(), Mean(values), Percentile(values, 0.5), Percentile(values, 0.99),
              values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()));
}

// How many of the kernel's data access monitors are running (0 when the kernel has none).
int RunningMemoryMonitors() {
  int running = 0;
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator("/sys/kernel/mm/damon/admin/kdamonds", error)) {
    std::string state;
    std::getline(std::ifstream(entry.path() / "state"), state);
    running += state == "on" ? 1 : 0;
  }
  return running;
}

// Starts one busy-looping child per online processor at nice 19; each dies with this process.
std::vector<pid_t> StartHogs() {
  std::vector<pid_t> hogs;
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  const pid_t parent = getpid();
  for (long i = 0; i < processors; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      setpriority(PRIO_PROCESS, 0, 19);
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    if (pid > 0) hogs.push_back(pid);
  }
  return hogs;
}

void StopHogs(const std::vector<pid_t>& hogs) {
  for (pid_t pid : hogs) kill(pid, SIGKILL);
  for (pid_t pid : hogs) waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  bool hog = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hog") == 0) {
      hog = true;
    } else {
      std::fprintf(stderr, "usage: bench_game_frames [--hog]\n");
      return 2;
    }
  }
  const fs::path built = KUMIPAZ_GAME_DIR;
  if (!fs::exists(built / "Data.bin") || !fs::exists(built / "Animal")) {
    std::fprintf(stderr, "bench_game_frames: no Data.bin and Animal in %s\n", built.c_str());
    return 1;
  }
  const fs::path folder = game_folder::Make(built, "bench_game_frames");
  if (folder.empty()) return 1;
  fs::current_path(folder);

  const std::vector<pid_t> hogs = hog ? StartHogs() : std::vector<pid_t>{};
  SetFrameObserver(&Observe);
  const int exitCode = RunKumipaz();
  SetFrameObserver(nullptr);
  StopHogs(hogs);

  std::error_code ignored;
  fs::current_path(built, ignored);
  fs::remove_all(folder, ignored);

  const Recording& r = recording;
  std::printf(
      "frames of the loop: %d (measured: the first %d); at frame %d: scene %d (1 is "
      "play), phase %d, score %lld\n",
      r.frame, kMeasuredFrames, kMeasuredFrames, r.scene, r.phase, r.score);
  Report("frame interval", r.intervals);
  std::vector<double> deviation;
  int within = 0;
  for (double v : r.intervals) {
    deviation.push_back(std::fabs(v - kFrameMs));
    within += std::fabs(v - kFrameMs) <= 1.0 ? 1 : 0;
  }
  std::printf(
      "interval mean - 1000/60: %+.3f ms; within 1 ms of 1000/60: %d of %zu (%.1f%%); "
      "p99 deviation %.3f ms\n",
      Mean(r.intervals) - kFrameMs, within, r.intervals.size(),
      r.intervals.empty() ? 0.0 : 100.0 * within / static_cast<double>(r.intervals.size()),
      Percentile(deviation, 0.99));
  Report("work per frame", r.work);
  Report("  update+draw", r.draw);
  Report("  present", r.present);
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  std::printf("load average: %s\n", load.c_str());
  std::printf("kernel data access monitors (DAMON) running: %d\n", RunningMemoryMonitors());
  if (hog) {
    std::printf("ran with hogs: %zu busy-looping processes at nice 19, one per online processor\n",
                hogs.size());
  }
  return exitCode;
}
