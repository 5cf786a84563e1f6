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
// The game runs from a temporary folder that links the built Data.bin and Animal folder, so its
// save file stays out of the build. Needs a display (an X server; Xvfb will do). Depends
// on the game library (program.h, keys.h, scene_state.h, game_state.h) and POSIX.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// One scripted key: held from `frame` for `frames` frames.
struct ScriptedKey {
  int frame;
  int key;
  int frames;
};

// Title → main menu → "ゲームスタート" → first animal set → "ふつう" → rules → the fade into play
// (about 25 frames), then play from frame 100 on.
constexpr ScriptedKey kMenuScript[] = {
    {10, kKeyEnter, 2}, {20, kKeyEnter, 2}, {30, kKeyEnter, 2},
    {40, kKeyDown, 2},  {50, kKeyEnter, 2}, {60, kKeyEnter, 2},
};

// Play: a repeating pattern of moves and turns, then a held drop, every 48 frames.
void ScriptPlay(int frame) {
  const int step = (frame - 100) % 48;
  const int round = (frame - 100) / 48;
  const int moves[] = {kKeyLeft, kKeyRight, kKeyZ, kKeyX, kKeyLeft, kKeyLeft, kKeyRight, kKeyX};
  if (step < 2) gKeyStates[moves[round % 8]] = 1;
  if (step >= 8 && step < 12) gKeyStates[moves[(round + 3) % 8]] = 1;
  if (step >= 20) gKeyStates[kKeyDown] = 1;
}

void Observe(int phase) {
  const Clock::time_point now = Clock::now();
  Recording& r = recording;
  if (phase == 0) {
    ++r.frame;
    r.frameStart = now;
    for (int k = 0; k < kKeyCount; ++k) gKeyStates[k] = 0;
    for (const ScriptedKey& key : kMenuScript) {
      if (r.frame >= key.frame && r.frame < key.frame + key.frames) gKeyStates[key.key] = 1;
    }
    if (r.frame >= 100 && r.frame <= kMeasuredFrames) ScriptPlay(r.frame);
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

}  // namespace

int main() {
  const fs::path built = KUMIPAZ_GAME_DIR;
  if (!fs::exists(built / "Data.bin") || !fs::exists(built / "Animal")) {
    std::fprintf(stderr, "bench_game_frames: no Data.bin and Animal in %s\n", built.c_str());
    return 1;
  }
  std::string pattern = (fs::temp_directory_path() / "kumipaz-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "bench_game_frames: cannot make a temporary folder\n");
    return 1;
  }
  const fs::path folder = pattern;
  fs::create_symlink(built / "Data.bin", folder / "Data.bin");
  fs::create_directory_symlink(built / "Animal", folder / "Animal");
  fs::current_path(folder);

  SetFrameObserver(&Observe);
  const int exitCode = RunKumipaz();
  SetFrameObserver(nullptr);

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
  return exitCode;
}
