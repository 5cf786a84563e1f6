// Sprite throughput: N copies of one 64 x 64 alpha sprite per frame on a 1280 x 720 screen,
// drawn by our OpenGL backend and by SDL_Renderer's OpenGL driver (each in a window of its own
// on the same display, presented without waiting for the vertical blank), and by our software
// rasteriser and SDL_Renderer's software driver (into a screen in memory). Prints sprites per
// second for each and the ratios ours / SDL (medians when run with repetitions; on a shared
// machine use --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true). Needs an
// X display (Xvfb and Mesa are enough).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ViZav/Graphics.h"
#include "ViZav/Log.h"
#include "core/handle_manager.h"
#include "graphics/graphics_internal.h"
#include "platform/window.h"

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
constexpr int kSprite = 64;

// A round sprite with a soft edge: opaque inside, transparent outside, partial between.
std::vector<std::uint32_t> SpritePixels() {
  std::vector<std::uint32_t> p(kSprite * kSprite);
  for (int y = 0; y < kSprite; ++y) {
    for (int x = 0; x < kSprite; ++x) {
      const int dx = x * 2 - 63, dy = y * 2 - 63;
      const int d = dx * dx + dy * dy;
      // dx and dy are distances from the sprite centre in half pixels: x 0 gives -63 and x 63
      // gives 63. The alpha is 255 inside 50 units (25 px), 0 beyond 62 units, and falls linearly
      // between, since 2500 and 3844 are 50² and 62². For example, d 3000 gives 255 - 500 * 255 /
      // 1344 = 161.
      int a = d < 50 * 50 ? 255 : (d > 62 * 62 ? 0 : 255 - (d - 2500) * 255 / (3844 - 2500));
      if (a < 0) a = 0;
      // The pixel is packed as ARGB with alpha in the top byte, red rising with x, green rising
      // with y and blue fixed. This is the layout that MakeSdlSprite uploads as
      // SDL_PIXELFORMAT_ARGB8888.
      p[y * kSprite + x] = static_cast<std::uint32_t>(a) << 24 |
                           static_cast<std::uint32_t>(x * 4) << 16 |
                           static_cast<std::uint32_t>(y * 4) << 8 | 0x60u;
    }
  }
  return p;
}

struct Position {
  int x, y;
};

// The same positions for every contender.
std::vector<Position> Positions(int count) {
  std::vector<Position> p(static_cast<std::size_t>(count));
  // A fixed seed and a 32-bit linear congruential step, which wraps as unsigned, give the same
  // sequence on every call. So each contender draws the same scene for a given count.
  std::uint32_t seed = 12345;
  for (Position& q : p) {
    seed = seed * 1664525u + 1013904223u;
    // The shift drops the low bits, whose periods are short in such a generator. The modulo keeps
    // x in 0..1215 and y in 0..655, so every sprite lies wholly on the 1280 x 720 screen.
    q.x = static_cast<int>((seed >> 8) % (kScreenWidth - kSprite));
    seed = seed * 1664525u + 1013904223u;
    q.y = static_cast<int>((seed >> 8) % (kScreenHeight - kSprite));
  }
  return p;
}

ViZav::Handle MakeSpriteGraph() {
  const std::vector<std::uint32_t> pixels = SpritePixels();
  ViZav::BaseImage image{};
  ViZav::AllocArgb8BaseImage(kSprite, kSprite, &image);
  // The copy goes row by row because the image's pitch may exceed 256 bytes, while the source rows
  // are packed tightly at 64 * 4 bytes.
  for (int y = 0; y < kSprite; ++y) {
    std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch, &pixels[y * kSprite],
                kSprite * 4);
  }
  ViZav::Handle graph = ViZav::CreateHandle(ViZav::kHandleGraph, 0, -1);
  // The graph is created from the image's size, then the pixels are transferred into it. Only
  // after that is the base image freed.
  ViZav::CreateGraphFromBaseImage(&image, nullptr, graph);
  ViZav::TransferBaseImageToGraph(&image, nullptr, 0, 0, graph);
  ViZav::FreeBaseImage(&image);
  return graph;
}

void SetRate(benchmark::State& state, int sprites) {
  // kIsRate divides by the elapsed time, which is wall time under UseRealTime. For example, 1000
  // sprites over 600 frames in 2 s gives 300000 sprites/s.
  state.counters["sprites/s"] = benchmark::Counter(
      static_cast<double>(sprites) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// --- Ours.

void RunOurs(benchmark::State& state, int hardware) {
  const int sprites = static_cast<int>(state.range(0));
  void* window = nullptr;
  // Only the OpenGL backend needs a real window. The software path renders into memory with a null
  // window.
  if (hardware) {
    if (ViZav::PlatformVideoStart() != 0) {
      state.SkipWithError("no video");
      return;
    }
    window = ViZav::PlatformCreateWindow("ours", 0, 0, kScreenWidth, kScreenHeight, 0);
    ViZav::PlatformShowWindow(window);
  }
  ViZav::GraphicsConfig config{kScreenWidth, kScreenHeight, 32, hardware, 0, window, nullptr,
                               nullptr};
  // The run is skipped when the engine starts on a backend other than OpenGL. This keeps the
  // OpenGL figure from ever measuring software drawing.
  if (ViZav::StartGraphicsSystem(config) != 0 || (hardware && !ViZav::IsHardwareActive())) {
    state.SkipWithError("graphics did not start on the wanted backend");
  } else {
    ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
    const ViZav::Handle graph = MakeSpriteGraph();
    const std::vector<Position> positions = Positions(sprites);
    // Each iteration is one frame: clear, draw every sprite at its fixed position, present.
    for (auto _ : state) {
      ViZav::ClearDrawTarget(nullptr);
      for (const Position& p : positions) ViZav::DrawImage(p.x, p.y, graph, 1);
      ViZav::PresentFrame(0);
    }
    if (hardware) {
      std::uint32_t pixel = 0;  // waits for the device to finish
      ViZav::Gfx().backend->readScreen(0, 0, 1, 1, &pixel);
    }
    SetRate(state, sprites);
  }
  // Teardown reverses setup. StopGraphicsSystem runs even when the start failed.
  ViZav::StopGraphicsSystem();
  if (window != nullptr) ViZav::PlatformDestroyWindow(window);
  if (hardware) ViZav::PlatformVideoStop();
}

void BM_OursOpenGL(benchmark::State& state) { RunOurs(state, 1); }
void BM_OursSoftware(benchmark::State& state) { RunOurs(state, 0); }

// --- SDL_Renderer.

SDL_Texture* MakeSdlSprite(SDL_Renderer* renderer) {
  const std::vector<std::uint32_t> pixels = SpritePixels();
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, kSprite, kSprite);
  SDL_UpdateTexture(texture, nullptr, pixels.data(), kSprite * 4);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  return texture;
}

// DrawSdlFrames is shared by both SDL contenders, so the only difference between them is the
// renderer passed in.
void DrawSdlFrames(benchmark::State& state, SDL_Renderer* renderer, int sprites) {
  SDL_Texture* texture = MakeSdlSprite(renderer);
  const std::vector<Position> positions = Positions(sprites);
  for (auto _ : state) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    for (const Position& p : positions) {
      const SDL_Rect dest{p.x, p.y, kSprite, kSprite};
      SDL_RenderCopy(renderer, texture, nullptr, &dest);
    }
    SDL_RenderPresent(renderer);
  }
  std::uint32_t pixel = 0;  // waits for the device to finish
  const SDL_Rect one{0, 0, 1, 1};
  SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
  SDL_DestroyTexture(texture);
  SetRate(state, sprites);
}

void BM_SdlOpenGL(benchmark::State& state) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no video");
    return;
  }
  // The hints must be set before SDL_CreateRenderer to take effect.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
  SDL_Window* window = SDL_CreateWindow("SDL", 0, 0, kScreenWidth, kScreenHeight, SDL_WINDOW_OPENGL);
  SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
  SDL_RendererInfo info{};
  // The driver name is checked because SDL may pick another driver despite the hint, and then
  // OpenGL would be compared against something else.
  if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0 ||
      std::string(info.name) != "opengl") {
    state.SkipWithError("SDL's OpenGL renderer is not available");
  } else {
    DrawSdlFrames(state, renderer, static_cast<int>(state.range(0)));
  }
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  // Quitting the subsystem balances SDL_InitSubSystem, so each run starts video anew.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_SdlSoftware(benchmark::State& state) {
  // This is a 32-bit screen in memory that the software renderer draws into. It needs no display.
  SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32,
                                                       SDL_PIXELFORMAT_RGB888);
  SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
  SDL_Renderer* renderer = screen != nullptr ? SDL_CreateSoftwareRenderer(screen) : nullptr;
  if (renderer == nullptr) {
    state.SkipWithError("SDL's software renderer is not available");
  } else {
    DrawSdlFrames(state, renderer, static_cast<int>(state.range(0)));
    SDL_DestroyRenderer(renderer);
  }
  if (screen != nullptr) SDL_FreeSurface(screen);
}

BENCHMARK(BM_OursOpenGL)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdlOpenGL)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursSoftware)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdlSoftware)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Console output, then the ratios ours / SDL for every sprite count.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the median stands for the benchmark, else its single run.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // Among the aggregates only the median is kept; mean, stddev and the others are skipped.
      // Plain iteration runs also pass.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      auto it = run.counters.find("sprites/s");
      if (it == run.counters.end()) continue;
      const std::string name = run.run_name.str();
      // A median always overwrites the stored rate. A plain run writes only while that name has no
      // median yet. So with five repetitions each one overwrites the last until the median
      // arrives, and the median then stays.
      if (median || rates_.count(name) == 0 || !medians_.count(name)) {
        rates_[name] = it->second.value;
        if (median) medians_.insert(name);
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Each row holds a label, our benchmark's name and SDL's benchmark's name.
    const char* pairs[2][3] = {{"OpenGL", "BM_OursOpenGL", "BM_SdlOpenGL"},
                               {"software", "BM_OursSoftware", "BM_SdlSoftware"}};
    for (const auto& pair : pairs) {
      for (const char* count : {"1000", "5000"}) {
        // The key repeats the run name Google Benchmark gives: the function name, the argument,
        // then /real_time from UseRealTime.
        const std::string ours = std::string(pair[1]) + "/" + count + "/real_time";
        const std::string sdl = std::string(pair[2]) + "/" + count + "/real_time";
        // A pair is dropped when either side was skipped or failed, so no ratio divides by a
        // missing rate.
        if (rates_.count(ours) == 0 || rates_.count(sdl) == 0) continue;
        std::printf("%-8s %5s sprites/frame: ours %12.0f sprites/s, SDL %12.0f sprites/s, ratio %.2fx\n",
                    pair[0], count, rates_[ours], rates_[sdl], rates_[ours] / rates_[sdl]);
      }
    }
  }

 private:
  std::map<std::string, double> rates_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // Engine logging is switched off so that its output does not interleave with the console table.
  ViZav::SetLogOutputFlag(0);
  benchmark::Initialize(&argc, argv);
  // The custom reporter prints the usual table and, after all runs, the ratios.
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
