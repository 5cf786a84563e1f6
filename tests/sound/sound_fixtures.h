// Shared helpers of the sound tests: WAVE files written by code, sine signals, tone and level
// measurement, the external encoders (lame, oggenc, opusenc) run on a WAVE written by code, and
// a fixture that starts the sound system on the capture output.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "ViZav/Memory.h"
#include "ViZav/Stream.h"
#include "runtime/runtime.h"
#include "sound/sound_converter.h"
#include "sound/sound_internal.h"
#include "sound/sound_output.h"
#include "temp_dir.h"

namespace sound_test {

inline void Put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// One RIFF chunk with its pad byte when the size is odd.
inline std::string Chunk(const char* id, const std::string& body) {
  std::string s(id, 4);
  Put32(s, static_cast<std::uint32_t>(body.size()));
  s += body;
  if (body.size() % 2 != 0) s.push_back('\0');
  return s;
}

// A "fmt " body of 16 or 18 bytes.
inline std::string FmtBody(int tag, int channels, int rate, int bits, int blockAlign,
                           bool sixteenBytes = false) {
  std::string s;
  Put16(s, tag);
  Put16(s, channels);
  Put32(s, rate);
  Put32(s, static_cast<std::uint32_t>(rate * blockAlign));
  Put16(s, blockAlign);
  Put16(s, bits);
  if (!sixteenBytes) Put16(s, 0);
  return s;
}

inline std::string Riff(const std::string& chunks) {
  std::string s = "RIFF";
  Put32(s, static_cast<std::uint32_t>(4 + chunks.size()));
  return s + "WAVE" + chunks;
}

// A plain PCM WAVE file.
inline std::string MakeWave(int channels, int rate, int bits, const std::string& pcm) {
  const int blockAlign = channels * bits / 8;
  return Riff(Chunk("fmt ", FmtBody(1, channels, rate, bits, blockAlign)) + Chunk("data", pcm));
}

inline std::string Pcm16(const std::vector<std::int16_t>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

inline std::vector<std::int16_t> ToSamples(const void* data, std::size_t bytes) {
  std::vector<std::int16_t> out(bytes / 2);
  std::memcpy(out.data(), data, out.size() * 2);
  return out;
}

// `frames` frames of a sine of `hz` at `rate`, `amplitude` of full scale, the same in every
// channel.
inline std::vector<std::int16_t> Sine(int frames, int rate, double hz, double amplitude,
                                      int channels = 1) {
  std::vector<std::int16_t> out;
  out.reserve(static_cast<std::size_t>(frames * channels));
  for (int i = 0; i < frames; ++i) {
    const double v = amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * hz * i / rate);
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<std::int16_t>(std::lround(v)));
  }
  return out;
}

// Amplitude (of full scale 32768) of the component at `hz` in one channel of interleaved
// samples, by correlation with a sine and a cosine.
inline double ToneLevel(const std::vector<std::int16_t>& samples, int channels, int channel,
                        int rate, double hz, std::size_t firstFrame = 0) {
  double re = 0.0;
  double im = 0.0;
  std::size_t n = 0;
  for (std::size_t i = firstFrame; i * channels + channel < samples.size(); ++i, ++n) {
    const double x = samples[i * channels + channel];
    const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += x * std::cos(phase);
    im += x * std::sin(phase);
  }
  if (n == 0) return 0.0;
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(n) / 32768.0;
}

inline double Rms(const std::vector<std::int16_t>& samples, int channels, int channel,
                  std::size_t firstFrame = 0) {
  double sum = 0.0;
  std::size_t n = 0;
  for (std::size_t i = firstFrame; i * channels + channel < samples.size(); ++i, ++n) {
    const double x = samples[i * channels + channel] / 32768.0;
    sum += x * x;
  }
  return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs an encoder command line; true when it succeeded.
inline bool RunCommand(const std::string& command) {
  return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// A converter over a memory image that stays alive with it.
struct MemoryConverter {
  std::string image;
  void* stream = nullptr;
  ViZav::SoundConverter converter{};
  int setup = -1;

  explicit MemoryConverter(std::string bytes, int disableFlags = 0, int oggBytes = 2)
      : image(std::move(bytes)) {
    stream = ViZav::CreateMemoryStream(image.data(), image.size());
    setup = ViZav::SetupSoundConverter(&converter, ViZav::GetMemoryStreamOps(), stream,
                                       disableFlags, oggBytes, 0);
  }
  ~MemoryConverter() {
    ViZav::CloseSoundConverter(&converter);
    if (stream != nullptr) ViZav::GetMemoryStreamOps()->Close(stream);
  }
  // The whole PCM as 16-bit samples (empty when it fails).
  std::vector<std::int16_t> DecodeAll() {
    ViZav::SoundPcm pcm{};
    if (ViZav::ConvertSoundAll(&converter, &pcm) != 0) return {};
    std::vector<std::int16_t> out = ToSamples(pcm.data, pcm.bytes);
    VZ_FREE(pcm.data);
    return out;
  }
};

// The sound system on the capture output, in a temporary folder; the sound thread is left to
// the test (`processors` 1 keeps it off: streamed sounds are refilled by the test).
class SoundSystemTest : public ::testing::Test {
 protected:
  void StartSound(int processors) {
    ViZav::SetSoundOutputKind(ViZav::kSoundOutputCapture);
    const ViZav::SoundConfig config{.processorCount = processors, .midiMode = 0, .useXAudio2 = 0};
    ASSERT_EQ(ViZav::StartSound(config, nullptr), 0);
  }
  void SetUp() override { StartSound(1); }
  void TearDown() override {
    ViZav::StopSound();
  }

  // Pulls `frames` stereo frames from the capture output, refilling streamed sounds every
  // `refillFrames` frames as the sound thread would.
  std::vector<std::int16_t> Pull(int frames, int refillFrames = 441) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    int done = 0;
    while (done < frames) {
      const int n = std::min(refillFrames, frames - done);
      EXPECT_EQ(ViZav::CaptureSoundOutput(out.data() + 2 * done, n), 0);
      ViZav::ProcessStreamSounds();
      done += n;
    }
    return out;
  }

  // Writes `bytes` as a file in the temporary folder and loads it.
  ViZav::Handle LoadBytes(const std::string& name, const std::string& bytes, int buffers = 1) {
    WriteFile(dir_.path() / name, bytes);
    const std::u16string path(name.begin(), name.end());
    return ViZav::LoadSoundFile(path.c_str(), buffers, -1);
  }

  kumipaz_test::ScopedTempDir dir_;
};

}  // namespace sound_test
