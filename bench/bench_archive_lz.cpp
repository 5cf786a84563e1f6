// Archive LZ benchmark: on one mixed corpus (text, image-like and sound-like bytes, plus the
// game's own content files when the content folder holds any), measures the decoding speed of
// DecodeLZ against zlib's inflate (data deflated at level 6) and LZ4's safe decoder, and reports
// each method's compressed size. Every method works on the same bytes in the same run.
// Goals: DecodeLZ at least 2x inflate's speed and at least 0.25x LZ4's.
// Depends on the engine's DecodeLZ, the archive writer's LZ encoder, zlib, liblz4 and Google
// Benchmark.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "file/lz_decode.h"
#include "lz_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Text: sentences drawn from a small vocabulary, like scripts, lists and logs.
Bytes MakeText(std::size_t size, std::mt19937& random) {
  // Besides words, the vocabulary holds operators, braces and numbers, so the text mixes word and
  // symbol tokens the way scripts and settings files do.
  static const char* const kWords[] = {
      "the", "pair", "falls", "into", "well", "of", "ten", "cells", "animal", "block", "chain",
      "score", "rabbit", "cat", "dog", "bear", "spout", "row", "turn", "mode", "ranking", "easy",
      "normal", "hard", "texture", "sound", "load", "frame", "draw", "fade", "menu", "title",
      "=", "{", "}", ";", "0", "1", "16", "255", "1280", "720"};
  std::string text;
  while (text.size() < size) {
    // `random() % 12` is 0 to 11, so each sentence has 3 to 14 tokens; every token but the last is
    // followed by a space, and the last by ".\r\n".
    const int length = 3 + static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) {
      text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
      text += i + 1 < length ? " " : ".\r\n";
    }
  }
  // The loop overshoots by up to one sentence, so the text is cut back to exactly `size` bytes,
  // possibly mid-word.
  text.resize(size);
  return Bytes(text.begin(), text.end());
}

// Image-like: 32-bit pixels of smooth gradients, flat areas and some noise.
Bytes MakeImage(int width, int height, std::mt19937& random) {
  Bytes pixels(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      // The picture is split into 64 x 64 tiles, and a tile is flat when its column plus its row
      // is a multiple of 3. For example, tile (0,0) is flat and tile (1,0) is not, so about a
      // third of the tiles hold one constant colour with no noise.
      const bool flat = ((x / 64) + (y / 64)) % 3 == 0;
      // Outside flat tiles, each pixel gets noise from -2 to +2.
      const int noise = flat ? 0 : static_cast<int>(random() % 5) - 2;
      // This is a horizontal ramp: at x = 256 of 512 it gives 256 * 255 / 512 = 127. The `& 0xFF`
      // wraps negative values, so x = 0 with noise -2 stores 254.
      p[0] = static_cast<std::uint8_t>(flat ? 40 : (x * 255 / width + noise) & 0xFF);
      p[1] = static_cast<std::uint8_t>(flat ? 200 : (y * 255 / height + noise) & 0xFF);
      p[2] = static_cast<std::uint8_t>(flat ? 90 : ((x + y) * 127 / (width + height) + noise) & 0xFF);
      // Alpha is only 0 or 255. It is 255 inside a disc centred on the picture where dx² + dy² <
      // width² / 5; for width 512 that limit is 52428, a radius of about 229 pixels.
      p[3] = static_cast<std::uint8_t>(((x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2)) <
                                               (width * width / 5)
                                           ? 255
                                           : 0);
    }
  }
  return pixels;
}

// Sound-like: 16-bit stereo PCM, two tones with an envelope and a little noise.
Bytes MakeSound(std::size_t frames, std::mt19937& random) {
  // Each frame takes 4 bytes: two channels of 16-bit samples.
  Bytes samples(frames * 4);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    // The envelope swings between 0 and 1 with a period of pi seconds. The 262144 frames last
    // about 5.9 s, which is close to two periods.
    const double envelope = 0.5 + 0.5 * std::sin(t * 2.0);
    // The two tones peak at 0.6 together and the noise adds at most about ±0.003, so `value` stays
    // inside ±1 and the int16 conversion cannot overflow.
    const double value = envelope * (0.4 * std::sin(t * 2 * M_PI * 440.0) +
                                     0.2 * std::sin(t * 2 * M_PI * 660.0)) +
                         (static_cast<int>(random() % 200) - 100) / 32768.0;
    const auto sample = static_cast<std::int16_t>(value * 32767.0);
    for (int channel = 0; channel < 2; ++channel) {
      // Samples are stored low byte first, and both channels hold the same sample.
      samples[i * 4 + channel * 2] = static_cast<std::uint8_t>(sample & 0xFF);
      samples[i * 4 + channel * 2 + 1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
    }
  }
  return samples;
}

// The game's content files, when there are any (at most 16 MiB of them).
Bytes ReadContent() {
  Bytes all;
  std::error_code error;
  const std::filesystem::path root = KUMIPAZ_CONTENT_DIR;
  // The error_code overloads make a missing or unreadable folder yield an empty result instead of
  // throwing; an empty result means no "content" corpus.
  if (!std::filesystem::is_directory(root, error)) return all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
    // The 16 MiB (16,777,216 bytes) cap is checked before each file is read, so the total can
    // exceed it by up to one file; after that, later files are skipped.
    if (!entry.is_regular_file() || all.size() > (16u << 20)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

// `data` holds the original bytes, and `ours`, `deflated` and `lz4` hold its encodings by each
// method, all filled in by MakeCorpora.
struct Corpus {
  const char* name;
  Bytes data;
  Bytes ours;
  Bytes deflated;
  Bytes lz4;
};

std::vector<Corpus> MakeCorpora() {
  // The fixed seed makes the corpora identical from run to run. Because text, image and sound draw
  // in that order from the one generator, reordering them changes their bytes.
  std::mt19937 random(20240601);
  std::vector<Corpus> corpora;
  // Text, image (512 * 512 * 4) and sound (262144 * 4) are 1 MiB each, so "mixed" is 3 MiB.
  corpora.push_back({"text", MakeText(1 << 20, random), {}, {}, {}});
  corpora.push_back({"image", MakeImage(512, 512, random), {}, {}, {}});
  corpora.push_back({"sound", MakeSound(262144, random), {}, {}, {}});
  Bytes mixed;
  // "mixed" is built before the content is read, so it never includes the content files.
  for (const Corpus& corpus : corpora) mixed.insert(mixed.end(), corpus.data.begin(), corpus.data.end());
  corpora.push_back({"mixed", mixed, {}, {}, {}});
  Bytes content = ReadContent();
  if (!content.empty()) corpora.push_back({"content", std::move(content), {}, {}, {}});

  for (Corpus& corpus : corpora) {
    corpus.ours = kumipaz_tools::EncodeLZ(corpus.data.data(), corpus.data.size());
    // compressBound gives deflate's worst-case size; compress2 then rewrites `deflatedSize` to the
    // real length, which the resize below keeps.
    uLongf deflatedSize = compressBound(static_cast<uLong>(corpus.data.size()));
    corpus.deflated.resize(deflatedSize);
    if (compress2(corpus.deflated.data(), &deflatedSize, corpus.data.data(),
                  static_cast<uLong>(corpus.data.size()), 6) != Z_OK) {
      throw std::runtime_error("deflate failed");
    }
    corpus.deflated.resize(deflatedSize);
    corpus.lz4.resize(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(corpus.data.size()))));
    const int lz4Size = LZ4_compress_default(reinterpret_cast<const char*>(corpus.data.data()),
                                             reinterpret_cast<char*>(corpus.lz4.data()),
                                             static_cast<int>(corpus.data.size()),
                                             static_cast<int>(corpus.lz4.size()));
    // LZ4_compress_default returns 0 on failure.
    if (lz4Size <= 0) throw std::runtime_error("LZ4 compression failed");
    corpus.lz4.resize(static_cast<std::size_t>(lz4Size));
  }
  return corpora;
}

const std::vector<Corpus>& Corpora() {
  // This function-local static is built once, on the first call, which happens during
  // RegisterAll's static initialisation. The vector is never changed afterwards, so the registered
  // pointers to its elements stay valid.
  static const std::vector<Corpus> corpora = MakeCorpora();
  return corpora;
}

// Bytes processed count uncompressed bytes for every method, so all the speeds are comparable. For
// example, 3 MiB packed to 1 MiB reports a ratio of 0.333.
void Report(benchmark::State& state, const Corpus& corpus, std::size_t packedSize) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(corpus.data.size()));
  state.counters["packed"] = static_cast<double>(packedSize);
  state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(corpus.data.size());
  state.SetLabel(corpus.name);
}

void DecodeOurs(benchmark::State& state, const Corpus* corpus) {
  // The output buffer is allocated once, outside the timed loop.
  Bytes out(corpus->data.size());
  for (auto _ : state) {
    const std::int64_t size =
        ViZav::DecodeLZ(corpus->ours.data(), corpus->ours.size(), out.data(), out.size());
    if (size != static_cast<std::int64_t>(out.size())) state.SkipWithError("DecodeLZ failed");
    benchmark::DoNotOptimize(out.data());
  }
  // The check runs after timing and compares only the last iteration's output.
  if (out != corpus->data) state.SkipWithError("DecodeLZ output differs");
  Report(state, *corpus, corpus->ours.size());
}

void DecodeZlib(benchmark::State& state, const Corpus* corpus) {
  Bytes out(corpus->data.size());
  for (auto _ : state) {
    // uncompress reads `size` as the buffer capacity and overwrites it with the decoded length, so
    // it is reset on every iteration.
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, corpus->deflated.data(),
                   static_cast<uLong>(corpus->deflated.size())) != Z_OK) {
      state.SkipWithError("inflate failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != corpus->data) state.SkipWithError("inflate output differs");
  Report(state, *corpus, corpus->deflated.size());
}

void DecodeLz4(benchmark::State& state, const Corpus* corpus) {
  Bytes out(corpus->data.size());
  for (auto _ : state) {
    // This returns the decoded byte count, or a negative value on malformed input.
    const int size = LZ4_decompress_safe(reinterpret_cast<const char*>(corpus->lz4.data()),
                                         reinterpret_cast<char*>(out.data()),
                                         static_cast<int>(corpus->lz4.size()),
                                         static_cast<int>(out.size()));
    if (size != static_cast<int>(out.size())) state.SkipWithError("LZ4 failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != corpus->data) state.SkipWithError("LZ4 output differs");
  Report(state, *corpus, corpus->lz4.size());
}

void EncodeOurs(benchmark::State& state, const Corpus* corpus) {
  for (auto _ : state) {
    // The encoder's result is discarded; only its time counts.
    benchmark::DoNotOptimize(kumipaz_tools::EncodeLZ(corpus->data.data(), corpus->data.size()));
  }
  Report(state, *corpus, corpus->ours.size());
}

int RegisterAll() {
  for (const Corpus& corpus : Corpora()) {
    const std::string name = corpus.name;
    // Each benchmark gets a pointer to an element of the static corpus vector.
    benchmark::RegisterBenchmark(("DecodeLZ/" + name).c_str(), DecodeOurs, &corpus);
    benchmark::RegisterBenchmark(("ZlibInflate6/" + name).c_str(), DecodeZlib, &corpus);
    benchmark::RegisterBenchmark(("LZ4Decompress/" + name).c_str(), DecodeLz4, &corpus);
    // Encoding is reported in milliseconds, the decoders in the default unit.
    benchmark::RegisterBenchmark(("EncodeLZ/" + name).c_str(), EncodeOurs, &corpus)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}

// Initialising this namespace-scope constant runs RegisterAll before main, so every benchmark is
// registered when BENCHMARK_MAIN starts.
const int kRegistered = RegisterAll();

}  // namespace

// BENCHMARK_MAIN defines main, which parses the benchmark flags and runs the registered
// benchmarks.
BENCHMARK_MAIN();
