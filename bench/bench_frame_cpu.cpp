// Process CPU time per presented frame of the whole game, against the minimal frame program
// (bench/peers/minimal_gl_frames: one full-screen texture, swap, 60 frames per second) in the
// same run. The game runs in this process with the frame observer: first the idle title (300
// frames, counted from 120 frames after the title appears, so loading's after-effects are over),
// then the key script of bench_game_frames takes it into a normal game, and 500 frames of play
// are counted from the script's first play frame. CPU time is getrusage(RUSAGE_SELF) between the
// ends of two presentations: every thread of the process, the driver's (Mesa's rasteriser) and
// the engine's (loaders, sound) included. The minimal program runs as a child process before
// the game for the title's frame count and after it for play's, and reports the same figure.
// Prints CPU ms per frame and wall ms per frame for each, the ratios game / minimal for title and
// play with their goals (title at most 1.1x, play at most 1.2x), and the load average before and
// after. The game runs from a temporary folder that links the built Data.bin and Animal folder.
// Needs a display (an X server; Xvfb will do). Depends on the game library (program.h,
// scene_state.h, game_state.h), the shared key script (game_script.h), the built minimal
// program (KUMIPAZ_MINIMAL_GL_FRAMES) and POSIX.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game_folder.h"
#include "game_script.h"
#include "game_state.h"
#include "keys.h"
#include "program.h"
#include "scene_state.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTitleSkip = 120;     // frames of the title before counting starts
constexpr int kTitleFrames = 300;   // frames of the title counted
constexpr int kPlayFrames = 500;    // frames of play counted
constexpr double kTitleGoal = 1.1;  // game / minimal
constexpr double kPlayGoal = 1.2;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU and wall time over a stretch of frames, from one presentation's end to another's.
struct Stretch {
  int frames = 0;
  double cpu = 0;   // seconds
  double wall = 0;  // seconds
  double CpuMsPerFrame() const { return frames > 0 ? 1000.0 * cpu / frames : 0; }
  double WallMsPerFrame() const { return frames > 0 ? 1000.0 * wall / frames : 0; }
};

struct Mark {
  double cpu = 0;
  Clock::time_point wall;
};

Mark Now() { return Mark{CpuSeconds(), Clock::now()}; }

Stretch Between(const Mark& from, const Mark& to, int frames) {
  return Stretch{frames, to.cpu - from.cpu,
                 std::chrono::duration<double>(to.wall - from.wall).count()};
}

struct Recording {
  int frame = 0;           // frames of the frame loop so far
  int titleStart = 0;      // the first frame that showed the title
  bool titleHeld = true;   // every counted title frame was the title page
  bool playHeld = true;    // every counted play frame was play
  int scriptStart = 0;     // the frame before the script's first frame
  Mark titleFrom, playFrom;
  Stretch title, play;
  long long score = 0;
};
Recording recording;

// Frames of the stretches, from the title's first frame: skip, title, script up to play, play.
int TitleFrom() { return recording.titleStart + kTitleSkip; }
int TitleTo() { return TitleFrom() + kTitleFrames; }
int PlayFrom() { return TitleTo() + game_script::kPlayStart; }
int PlayTo() { return PlayFrom() + kPlayFrames; }

void Observe(int phase) {
  Recording& r = recording;
  if (phase == 0) {
    ++r.frame;
    const bool onTitle = gSceneState.scene == SceneMenus && gSceneState.page == PageTitle;
    if (r.titleStart == 0) {
      for (int k = 0; k < kKeyCount; ++k) gKeyStates[k] = 0;
      if (onTitle) r.titleStart = r.frame;
      return;
    }
    if (r.frame > TitleFrom() && r.frame <= TitleTo()) r.titleHeld = r.titleHeld && onTitle;
    if (r.frame > PlayFrom() && r.frame <= PlayTo()) {
      r.playHeld = r.playHeld && gSceneState.scene == ScenePlay;
    }
    const int scripted = r.frame - TitleTo();
    game_script::ApplyGameScript(scripted > 0 ? scripted : 0, PlayTo() - TitleTo());
    if (r.frame > PlayTo()) gKeyStates[kKeyEsc] = 1;
    return;
  }
  if (phase != 1 || r.titleStart == 0) return;
  if (r.frame == TitleFrom()) r.titleFrom = Now();
  if (r.frame == TitleTo()) r.title = Between(r.titleFrom, Now(), kTitleFrames);
  if (r.frame == PlayFrom()) r.playFrom = Now();
  if (r.frame == PlayTo()) {
    r.play = Between(r.playFrom, Now(), kPlayFrames);
    r.score = static_cast<long long>(gPlayState.score);
  }
}

// Runs the minimal program for `frames` measured frames; false when it did not report.
bool RunMinimal(int frames, Stretch* out) {
  const std::string command = std::string("'") + KUMIPAZ_MINIMAL_GL_FRAMES + "' --frames " +
                              std::to_string(frames);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char line[512];
  bool found = false;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    int measured = 0;
    double cpu = 0, wall = 0;
    if (std::sscanf(line, "minimal_gl_frames: frames=%d cpu_s=%lf wall_s=%lf", &measured, &cpu,
                    &wall) == 3) {
      *out = Stretch{measured, cpu, wall};
      found = true;
    }
  }
  return pclose(pipe) == 0 && found && out->frames == frames;
}

std::string LoadAverage() {
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  return load;
}

void Report(const char* what, const Stretch& s) {
  std::printf("%-22s %4d frames  CPU %.3f ms/frame  wall %.3f ms/frame\n", what, s.frames,
              s.CpuMsPerFrame(), s.WallMsPerFrame());
}

void Ratio(const char* what, const Stretch& game, const Stretch& minimal, double goal) {
  const double ratio =
      minimal.CpuMsPerFrame() > 0 ? game.CpuMsPerFrame() / minimal.CpuMsPerFrame() : 0;
  std::printf("%s game / minimal CPU per frame: %.2fx (goal at most %.1fx: %s)\n", what, ratio,
              goal, ratio <= goal ? "met" : "not met");
}

}  // namespace

int main() {
  const fs::path built = KUMIPAZ_GAME_DIR;
  if (!fs::exists(built / "Data.bin") || !fs::exists(built / "Animal")) {
    std::fprintf(stderr, "bench_frame_cpu: no Data.bin and Animal in %s\n", built.c_str());
    return 1;
  }
  const std::string loadBefore = LoadAverage();

  Stretch minimalTitle, minimalPlay;
  if (!RunMinimal(kTitleFrames, &minimalTitle)) {
    std::fprintf(stderr, "bench_frame_cpu: the minimal program did not run\n");
    return 1;
  }

  const fs::path folder = game_folder::Make(built, "bench_frame_cpu");
  if (folder.empty()) return 1;
  fs::current_path(folder);
  SetFrameObserver(&Observe);
  const int exitCode = RunKumipaz();
  SetFrameObserver(nullptr);
  std::error_code ignored;
  fs::current_path(built, ignored);
  fs::remove_all(folder, ignored);

  if (!RunMinimal(kPlayFrames, &minimalPlay)) {
    std::fprintf(stderr, "bench_frame_cpu: the minimal program did not run\n");
    return 1;
  }
  const std::string loadAfter = LoadAverage();

  const Recording& r = recording;
  std::printf("game: title from frame %d of the loop; %s; %s (score %lld)\n", r.titleStart,
              r.titleHeld ? "the title stayed while counted" : "the title did NOT stay",
              r.playHeld ? "play went on while counted" : "play did NOT go on", r.score);
  Report("game, idle title", r.title);
  Report("minimal, same frames", minimalTitle);
  Report("game, play", r.play);
  Report("minimal, same frames", minimalPlay);
  Ratio("title:", r.title, minimalTitle, kTitleGoal);
  Ratio("play: ", r.play, minimalPlay, kPlayGoal);
  std::printf("load average before: %s\n", loadBefore.c_str());
  std::printf("load average after:  %s\n", loadAfter.c_str());
  const bool complete = r.titleHeld && r.playHeld && r.title.frames > 0 && r.play.frames > 0;
  return exitCode != 0 ? exitCode : (complete ? 0 : 1);
}
