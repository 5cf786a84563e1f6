// Glyph cache costs at the game's three font settings ("Meiryo", sizes 96, 36 and 24, thickness
// 9, type 19, edges 3, 3 and 2): the cache-miss path (glyphs rasterised per second: render,
// 4 x 4 coverage, edge, levels, cell upload) on the OpenGL device and on the software path,
// drawing cached text (characters per second), and, as the reference measured in the same run,
// FreeType used alone (FT_Load_Glyph + FT_Render_Glyph in mono) for the same glyphs of the same
// face at the same pixel size x 4. Goals: a miss costs at most 1.5 x FreeType's own render, and
// a cached character is at least 50 x cheaper than a miss. Also the cost of creating (and
// deleting) each of the three fonts, and of creating all three once, as start-up does: run
// GameFontsOnce alone (--benchmark_filter=GameFontsOnce/GL) in a new process each time, since
// memory that the process has already used and freed makes later creations cheaper. Prints the ratios at the end (run
// with --benchmark_repetitions=5 on a shared machine: medians are used). The OpenGL cases need
// an X display (Xvfb and Mesa are enough).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Log.h"
#include "font/font_internal.h"
#include "graphics/graphics_internal.h"
#include "platform/font_rasterizer.h"
#include "platform/window.h"

namespace {

struct Setting {
  int size;
  int edge;
};
constexpr Setting kSettings[3] = {{96, 3}, {36, 3}, {24, 2}};

// Hiragana, katakana, ASCII and the kanji of the game's labels: more distinct glyphs than any of
// the three caches holds, so that walking them in a cycle misses on every lookup.
std::vector<char32_t> GlyphCycle() {
  std::vector<char32_t> codes;
  for (char32_t c = 0x3041; c <= 0x3093; ++c) codes.push_back(c);
  for (char32_t c = 0x30A1; c <= 0x30F6; ++c) codes.push_back(c);
  for (char32_t c = 0x21; c <= 0x7E; ++c) codes.push_back(c);
  for (char32_t c : std::u32string(U"読込中難易度普通遊選択終了記録得点最高")) codes.push_back(c);
  return codes;
}

// The graphics system on one backend with the font layer, for the life of the object.
class Engine {
 public:
  explicit Engine(int hardware) {
    ViZav::SetLogOutputFlag(0);
    ViZav::GraphicsConfig config{};
    config.screenWidth = 1280;
    config.screenHeight = 720;
    config.colorDepth = 32;
    config.hardware = hardware;
    if (hardware) {
      if (ViZav::PlatformVideoStart() != 0) return;
      video_ = true;
      window_ = ViZav::PlatformCreateWindow("bench_fonts", 0, 0, 1280, 720, 0);
      if (window_ == nullptr) return;
      config.window = window_;
    }
    if (ViZav::StartGraphicsSystem(config) != 0) return;
    graphics_ = true;
    if (hardware && !ViZav::Gfx().hardwareActive) return;
    ok_ = ViZav::StartFontLayer() == 0;
    ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  }
  ~Engine() {
    if (ok_) ViZav::StopFontLayer();
    if (graphics_) ViZav::StopGraphicsSystem();
    if (window_ != nullptr) ViZav::PlatformDestroyWindow(window_);
    if (video_) ViZav::PlatformVideoStop();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false, graphics_ = false, video_ = false;
  void* window_ = nullptr;
};

ViZav::Handle GameFont(const Setting& s) {
  return ViZav::CreateFontToHandle(u"Meiryo", s.size, 9, ViZav::kFontTypeAntialiasingEdge4x4, -1,
                                   s.edge);
}

void CacheMiss(benchmark::State& state, int hardware) {
  const Setting setting = kSettings[state.range(0)];
  Engine engine(hardware);
  if (!engine.ok()) {
    state.SkipWithError("graphics could not start");
    return;
  }
  const ViZav::Handle font = GameFont(setting);
  ViZav::FontRecord* record = ViZav::GetReadyFont(font);
  if (record == nullptr) {
    state.SkipWithError("font could not be created");
    return;
  }
  const std::vector<char32_t> codes = GlyphCycle();
  std::size_t next = 0;
  for (auto _ : state) {
    ViZav::GlyphEntry* entry = ViZav::FindGlyph(record, codes[next], 0);
    benchmark::DoNotOptimize(entry);
    next = next + 1 == codes.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["cells"] = record->capacity;
}

// The cell upload alone (a body and an edge rectangle of a full-width glyph's size), to show
// how much of a miss the device's texture upload takes.
void CellUpload(benchmark::State& state, int hardware) {
  const Setting setting = kSettings[state.range(0)];
  Engine engine(hardware);
  if (!engine.ok()) {
    state.SkipWithError("graphics could not start");
    return;
  }
  ViZav::FontRecord* record = ViZav::GetReadyFont(GameFont(setting));
  if (record == nullptr) {
    state.SkipWithError("font could not be created");
    return;
  }
  const int side = setting.size + 2 * setting.edge + 2;
  const int pitch = record->cellSize * 4;
  for (auto _ : state) {
    ViZav::WriteGraphPixels(record->cacheGraph, 1, 1, side, side, record->cellPixels, pitch);
    ViZav::WriteGraphPixels(record->cacheGraph, record->edgeOffsetX + 1, 1, side, side,
                            record->cellPixels, pitch);
  }
  state.SetItemsProcessed(state.iterations());
}

// Creating a font of the setting and deleting it: the face opened and measured, the work planes
// and the glyph cache with its cache graphic made (no glyph rasterised yet).
void FontCreation(benchmark::State& state, int hardware) {
  const Setting setting = kSettings[state.range(0)];
  Engine engine(hardware);
  if (!engine.ok()) {
    state.SkipWithError("graphics could not start");
    return;
  }
  for (auto _ : state) {
    const ViZav::Handle font = GameFont(setting);
    if (font < 0) {
      state.SkipWithError("font could not be created");
      return;
    }
    ViZav::ReleaseFontHandle(font);
  }
  state.SetItemsProcessed(state.iterations());
}

// The three game fonts created once, each time in a new engine.
void GameFontsOnce(benchmark::State& state, int hardware) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      Engine engine(hardware);
      if (!engine.ok()) {
        state.SkipWithError("graphics could not start");
        return;
      }
      state.ResumeTiming();
      for (const Setting& setting : kSettings) {
        if (GameFont(setting) < 0) {
          state.SkipWithError("font could not be created");
          return;
        }
      }
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

void FreeTypeAlone(benchmark::State& state) {
  const Setting setting = kSettings[state.range(0)];
  // The face and pixel size the engine uses for this setting (software path: no window needed).
  char file[1024] = {};
  int faceIndex = 0;
  ViZav::FontFaceMetrics metrics{};
  {
    Engine engine(0);
    ViZav::FontRecord* record = engine.ok() ? ViZav::GetReadyFont(GameFont(setting)) : nullptr;
    if (record == nullptr ||
        ViZav::PlatformGetFontFaceSource(record->face, file, sizeof file, &faceIndex) != 0 ||
        ViZav::PlatformGetFontFaceMetrics(record->face, &metrics) != 0) {
      state.SkipWithError("font could not be created");
      return;
    }
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, file, faceIndex, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(metrics.emPixels)) != 0) {
    state.SkipWithError("FreeType could not open the face");
    return;
  }
  const std::vector<char32_t> codes = GlyphCycle();
  std::size_t next = 0;
  for (auto _ : state) {
    const FT_UInt index = FT_Get_Char_Index(face, codes[next]);
    FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
    benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    next = next + 1 == codes.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["em_pixels"] = metrics.emPixels;
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// A line of the game's kind, drawn again and again once its glyphs are cached: white with a
// black edge (the edge pass and the body pass of each line are two batches, since the colour
// change switches colour modulation on and off), or with `oneColour` edge and body alike, so
// that every line joins one batch and the figure is the text layer's own cost per character.
void CachedText(benchmark::State& state, int hardware, bool oneColour) {
  const Setting setting = kSettings[state.range(0)];
  Engine engine(hardware);
  if (!engine.ok()) {
    state.SkipWithError("graphics could not start");
    return;
  }
  const ViZav::Handle font = GameFont(setting);
  const char16_t* text = setting.size == 96 ? u"ゲームスタート" : u"読み込み中... 100％";
  const int chars = ViZav::CountChars(text);
  const std::uint32_t white = ViZav::MakeColor(255, 255, 255);
  const std::uint32_t edge = oneColour ? white : ViZav::MakeColor(0, 0, 0);
  ViZav::DrawTextToHandle(0, 0, text, white, font, edge);
  int line = 0;
  for (auto _ : state) {
    ViZav::DrawTextToHandle(20, 40 + (line & 7) * 8, text, white, font, edge);
    // The batch is drawn as a frame would draw it.
    if (++line % 16 == 0) ViZav::FlushBatch();
  }
  ViZav::FlushBatch();
  state.SetItemsProcessed(state.iterations() * chars);
}

// Medians of items per second by benchmark name, for the summary.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      const auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      std::string key = name.substr(0, name.find("_median"));
      if (aggregate || !rates_.count(key)) rates_[key] = it->second.value;
    }
  }
  void Print() const {
    std::printf("\nper setting (rates are items per second):\n");
    for (int i = 0; i < 3; ++i) {
      const std::string arg = "/" + std::to_string(i);
      const double ft = Rate("FreeTypeAlone" + arg);
      for (const char* backend : {"GL", "Soft"}) {
        const double miss = Rate(std::string("CacheMiss/") + backend + arg);
        if (miss <= 0 || ft <= 0) continue;
        std::printf(
            "size %3d %-4s: miss %8.0f/s  FreeType alone %8.0f/s  miss cost / FreeType %.2f"
            " (goal <= 1.5)\n",
            kSettings[i].size, backend, miss, ft, ft / miss);
        const double upload = Rate(std::string("CellUpload/") + backend + arg);
        if (upload > 0) {
          std::printf("          of which the device's cell upload: %.2f x FreeType alone\n",
                      ft / upload);
        }
        for (const char* kind : {"", "OneBatch"}) {
          const double cached = Rate(std::string("CachedText/") + backend + kind + arg);
          if (cached <= 0) continue;
          std::printf(
              "          cached text%-9s %10.0f chars/s  miss cost / cached cost %.0f"
              " (goal >= 50)\n",
              kind, cached, cached / miss);
        }
      }
    }
  }

 private:
  double Rate(const std::string& name) const {
    for (const auto& [key, value] : rates_) {
      if (key.rfind(name, 0) == 0) return value;
    }
    return 0.0;
  }
  std::map<std::string, double> rates_;
};

}  // namespace

BENCHMARK(FreeTypeAlone)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CacheMiss, GL, 1)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CacheMiss, Soft, 0)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CellUpload, GL, 1)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FontCreation, GL, 1)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FontCreation, Soft, 0)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GameFontsOnce, GL, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GameFontsOnce, Soft, 0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CachedText, GL, 1, false)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CachedText, Soft, 0, false)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CachedText, GLOneBatch, 1, true)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  summary.Print();
  benchmark::Shutdown();
  return 0;
}
