// The wave format description shared by the sound layer's decoders, buffers and mixer, with the
// checks and serialisation of its 18 bytes. Depends on nothing else of the engine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ViZav {

inline constexpr int kWaveFormatPcm = 1;
inline constexpr int kWaveFormatFloat = 3;
// Bytes of the format as a RIFF "fmt " chunk stores it (the 18 bytes compared between sources).
inline constexpr int kWaveFormatBytes = 18;

struct WaveFormat {
  std::uint16_t formatTag;       // 1 = PCM
  std::uint16_t channels;
  std::uint32_t samplesPerSec;
  std::uint32_t avgBytesPerSec;
  std::uint16_t blockAlign;
  std::uint16_t bitsPerSample;
  std::uint16_t extraSize;       // bytes of extra format data
};

// Reads the first min(bytes, 18) bytes of a little-endian "fmt " chunk; missing fields are 0.
inline WaveFormat ReadWaveFormat(const unsigned char* p, std::size_t bytes) {
  unsigned char b[kWaveFormatBytes] = {};
  for (std::size_t i = 0; i < bytes && i < sizeof b; ++i) b[i] = p[i];
  auto u16 = [&](int o) { return static_cast<std::uint16_t>(b[o] | (b[o + 1] << 8)); };
  auto u32 = [&](int o) {
    return static_cast<std::uint32_t>(b[o] | (b[o + 1] << 8) | (b[o + 2] << 16)) |
           (static_cast<std::uint32_t>(b[o + 3]) << 24);
  };
  return WaveFormat{u16(0), u16(2), u32(4), u32(8), u16(12), u16(14), u16(16)};
}

// Writes the 18 bytes of `format` little-endian.
inline void WriteWaveFormat(const WaveFormat& f, unsigned char* p) {
  auto put16 = [&](int o, unsigned v) {
    p[o] = static_cast<unsigned char>(v);
    p[o + 1] = static_cast<unsigned char>(v >> 8);
  };
  auto put32 = [&](int o, std::uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o + 2, v >> 16);
  };
  put16(0, f.formatTag);
  put16(2, f.channels);
  put32(4, f.samplesPerSec);
  put32(8, f.avgBytesPerSec);
  put16(12, f.blockAlign);
  put16(14, f.bitsPerSample);
  put16(16, f.extraSize);
}

inline bool SameWaveFormat(const WaveFormat& a, const WaveFormat& b) {
  return a.formatTag == b.formatTag && a.channels == b.channels &&
         a.samplesPerSec == b.samplesPerSec && a.avgBytesPerSec == b.avgBytesPerSec &&
         a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample &&
         a.extraSize == b.extraSize;
}

// Limits of what the buffers and the mixer play: integer PCM of 1 to 8 channels, 1 to 4 bytes
// per sample, 100 to 200000 samples per second.
inline constexpr int kSoundMaxChannels = 8;
inline constexpr std::uint32_t kSoundMinRate = 100;
inline constexpr std::uint32_t kSoundMaxRate = 200000;

// 1 when the buffers can play `f`: PCM, a channel count and rate in range, and a block of whole
// samples of 1 to 4 bytes each with the average rate matching it.
inline bool IsPlayableWaveFormat(const WaveFormat& f) {
  if (f.formatTag != kWaveFormatPcm) return false;
  if (f.channels < 1 || f.channels > kSoundMaxChannels) return false;
  if (f.samplesPerSec < kSoundMinRate || f.samplesPerSec > kSoundMaxRate) return false;
  if (f.blockAlign == 0 || f.blockAlign % f.channels != 0) return false;
  const int bytesPerSample = f.blockAlign / f.channels;
  if (bytesPerSample < 1 || bytesPerSample > 4) return false;
  return f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

// 16-bit PCM of the given channels and rate.
inline WaveFormat MakePcm16Format(int channels, std::uint32_t rate) {
  WaveFormat f{};
  f.formatTag = kWaveFormatPcm;
  f.channels = static_cast<std::uint16_t>(channels);
  f.samplesPerSec = rate;
  f.blockAlign = static_cast<std::uint16_t>(channels * 2);
  f.avgBytesPerSec = rate * f.blockAlign;
  f.bitsPerSample = 16;
  f.extraSize = 0;
  return f;
}

}  // namespace ViZav
