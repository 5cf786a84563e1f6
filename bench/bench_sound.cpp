// Sound benchmark, in one run: the mixer's cost per active voice per second of audio (voices at
// the output rate, copied, and voices of another rate, resampled), and decoding speed: MP3
// through the engine's path (its own frame walk, libmpg123 fed in portions) against libmpg123
// used alone on the same file, and the WAVE, Ogg Vorbis and Ogg Opus paths. The files are made
// at start from a known signal with lame, oggenc and opusenc.
// It also times a main-thread buffer call (a volume change, or a stop and play) while another
// thread mixes as a device does, one period after another in real time.
// Counters: "s_per_voice_s" is seconds of mixing per voice per second of audio; "x_realtime" is
// seconds of audio decoded per second; "max_us" is the slowest main-thread call seen, in
// microseconds. Depends on the engine's sound layer, libmpg123 and Google Benchmark.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "ViZav/Stream.h"
#include "sound/sound_buffer.h"
#include "sound/sound_converter.h"

namespace {

using namespace ViZav;

constexpr int kSeconds = 30;
constexpr int kRate = 44100;

void Put(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// A stereo tune-like signal: two tones and a little noise.
std::string MakeWave(int rate, int seconds) {
  std::string pcm;
  std::uint32_t x = 1;
  for (int i = 0; i < rate * seconds; ++i) {
    const double t = static_cast<double>(i) / rate;
    x = x * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(x >> 16) / 65536.0 - 0.5) * 0.05;
    const double l = 0.3 * std::sin(2 * std::numbers::pi * 440 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1320 * t) + noise;
    const double r = 0.3 * std::sin(2 * std::numbers::pi * 660 * t) + 0.2 * std::sin(2 * std::numbers::pi * 990 * t) + noise;
    Put(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(l * 32767)), 2);
    Put(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(r * 32767)), 2);
  }
  std::string s = "RIFF";
  Put(s, static_cast<std::uint32_t>(36 + pcm.size()), 4);
  s += "WAVEfmt ";
  Put(s, 16, 4);
  Put(s, 1, 2);
  Put(s, 2, 2);
  Put(s, static_cast<std::uint32_t>(rate), 4);
  Put(s, static_cast<std::uint32_t>(rate * 4), 4);
  Put(s, 4, 2);
  Put(s, 16, 2);
  s += "data";
  Put(s, static_cast<std::uint32_t>(pcm.size()), 4);
  return s + pcm;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Files {
  std::string wave, mp3, vorbis, opus;
};

const Files& GetFiles() {
  static const Files files = [] {
    SetLogOutputFlag(0);
    Files f;
    const auto dir = std::filesystem::temp_directory_path() / "kumipaz_bench_sound";
    std::filesystem::create_directories(dir);
    f.wave = MakeWave(kRate, kSeconds);
    std::ofstream(dir / "in.wav", std::ios::binary).write(f.wave.data(), static_cast<std::streamsize>(f.wave.size()));
    const std::string in = (dir / "in.wav").string();
    auto run = [&](const std::string& command, const char* out) {
      if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) return std::string();
      return ReadAll(dir / out);
    };
    f.mp3 = run("lame --silent -b 192 " + in + " " + (dir / "a.mp3").string(), "a.mp3");
    f.vorbis = run("oggenc -Q -q 5 -o " + (dir / "a.ogg").string() + " " + in, "a.ogg");
    f.opus = run("opusenc --quiet " + in + " " + (dir / "a.opus").string(), "a.opus");
    std::filesystem::remove_all(dir);
    return f;
  }();
  return files;
}

// Output block shared by the decoding runs, touched once so that page faults of fresh memory
// stay out of the comparison.
std::vector<unsigned char>& OutputBlock() {
  static std::vector<unsigned char> block(static_cast<std::size_t>(kSeconds + 2) * kRate * 4, 1);
  return block;
}

// Decodes a whole file through the engine's converter into `out`, or (null) into a block of its
// own as a load does; the PCM bytes.
std::size_t DecodeWithConverter(const std::string& file, std::vector<unsigned char>* out) {
  void* stream = CreateMemoryStream(file.data(), file.size());
  SoundConverter c{};
  std::size_t bytes = 0;
  if (SetupSoundConverter(&c, GetMemoryStreamOps(), stream, 0, 2, 0) == 0) {
    if (out != nullptr) {
      bytes = ReadConvertedSound(&c, out->data(), out->size());
    } else {
      SoundPcm pcm{};
      if (ConvertSoundAll(&c, &pcm) == 0) {
        bytes = pcm.bytes;
        VZ_FREE(pcm.data);
      }
    }
    CloseSoundConverter(&c);
  }
  GetMemoryStreamOps()->Close(stream);
  return bytes;
}

void DecodeBenchmark(benchmark::State& state, const std::string& file, bool ownBlock) {
  if (file.empty()) {
    state.SkipWithError("encoder not available");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = DecodeWithConverter(file, ownBlock ? nullptr : &OutputBlock());
    benchmark::DoNotOptimize(bytes);
  }
  if (bytes == 0) state.SkipWithError("decoding failed");
  state.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeMp3Engine(benchmark::State& state) { DecodeBenchmark(state, GetFiles().mp3, false); }
void BM_DecodeWaveEngine(benchmark::State& state) { DecodeBenchmark(state, GetFiles().wave, false); }
void BM_DecodeVorbisEngine(benchmark::State& state) { DecodeBenchmark(state, GetFiles().vorbis, false); }
void BM_DecodeOpusEngine(benchmark::State& state) { DecodeBenchmark(state, GetFiles().opus, false); }
// As a load decodes: into a new block from the engine's allocator, whose fresh pages fault in.
void BM_ConvertAllMp3Engine(benchmark::State& state) { DecodeBenchmark(state, GetFiles().mp3, true); }

// libmpg123 alone: the whole file fed at once, all PCM read into the same output block.
void BM_DecodeMp3Mpg123Alone(benchmark::State& state) {
  const std::string& file = GetFiles().mp3;
  if (file.empty()) {
    state.SkipWithError("lame not available");
    return;
  }
  mpg123_init();
  std::vector<unsigned char>& out = OutputBlock();
  for (auto _ : state) {
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(h);
    mpg123_format(h, kRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    mpg123_feed(h, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    std::size_t total = 0;
    for (;;) {
      std::size_t done = 0;
      const int r = mpg123_read(h, out.data() + total, out.size() - total, &done);
      total += done;
      if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && total < out.size())) continue;
      break;
    }
    benchmark::DoNotOptimize(total);
    mpg123_delete(h);
  }
  state.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// `voices` looping buffers of one second each, playing.
std::vector<SoundBuffer> PlayLoopingBuffers(int voices, int sourceRate) {
  std::vector<SoundBuffer> buffers(static_cast<std::size_t>(voices));
  const WaveFormat f = MakePcm16Format(2, static_cast<std::uint32_t>(sourceRate));
  for (SoundBuffer& b : buffers) {
    CreateSoundBuffer(&b, &f, static_cast<std::size_t>(sourceRate) * 4, 0);
    void* p1;
    void* p2;
    std::size_t n1;
    std::size_t n2;
    LockSoundBuffer(&b, 0, static_cast<std::size_t>(sourceRate) * 4, &p1, &n1, &p2, &n2);
    auto* s = static_cast<std::int16_t*>(p1);
    for (std::size_t i = 0; i < n1 / 2; ++i) s[i] = static_cast<std::int16_t>(3000 * std::sin(i * 0.01));
    UnlockSoundBuffer(&b);
    SetSoundBufferVolume(&b, 0, -600);
    SetSoundBufferVolume(&b, 1, -600);
    PlaySoundBuffer(&b, 1);
  }
  return buffers;
}

// Mixes one second of output with `voices` looping buffers of one second each.
void BM_MixerOneSecond(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int sourceRate = static_cast<int>(state.range(1));
  std::vector<SoundBuffer> buffers = PlayLoopingBuffers(voices, sourceRate);
  std::vector<std::int16_t> out(static_cast<std::size_t>(kRate) * 2);
  for (auto _ : state) {
    MixSoundBuffers(out.data(), kRate);
    benchmark::DoNotOptimize(out.data());
  }
  for (SoundBuffer& b : buffers) ReleaseSoundBuffer(&b);
  state.counters["s_per_voice_s"] = benchmark::Counter(
      voices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One main-thread call on a playing buffer while a device thread mixes `voices` resampled
// voices (48000 per second), a period of 1024 frames at a time, each period started when the
// last one is due to have played. The calls come 200 microseconds apart, so they fall at any
// moment of the device's cycle, as a game's do; only the call is timed. Argument 1: 0 changes
// the volume, 1 stops and plays again.
void BM_CallWhileDeviceMixes(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const bool play = state.range(1) != 0;
  std::vector<SoundBuffer> buffers = PlayLoopingBuffers(voices, 48000);
  std::atomic<bool> stop{false};
  std::thread device([&stop] {
    constexpr int kPeriod = 1024;
    std::vector<std::int16_t> out(kPeriod * 2);
    const auto period = std::chrono::microseconds(1000000LL * kPeriod / kRate);
    auto due = std::chrono::steady_clock::now();
    while (!stop.load()) {
      MixSoundBuffers(out.data(), kPeriod);
      benchmark::DoNotOptimize(out.data());
      due += period;
      std::this_thread::sleep_until(due);
    }
  });
  SoundBuffer* b = &buffers[0];
  int volume = 0;
  double slowest = 0.0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto start = std::chrono::steady_clock::now();
    if (play) {
      StopSoundBuffer(b);
      PlaySoundBuffer(b, 1);
    } else {
      volume = volume == 0 ? -100 : 0;
      SetSoundBufferVolume(b, 0, volume);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    if (took.count() > slowest) slowest = took.count();
  }
  stop.store(true);
  device.join();
  for (SoundBuffer& buffer : buffers) ReleaseSoundBuffer(&buffer);
  state.counters["max_us"] = slowest * 1e6;
}

}  // namespace

BENCHMARK(BM_CallWhileDeviceMixes)->Args({16, 0})->Args({16, 1})->UseManualTime()
    ->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixerOneSecond)->Args({1, 44100})->Args({16, 44100})->Args({1, 48000})
    ->Args({16, 48000})->Args({1, 22050})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMp3Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMp3Mpg123Alone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertAllMp3Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWaveEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeVorbisEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOpusEngine)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
