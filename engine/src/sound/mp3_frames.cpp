// The engine's own walk over an MPEG audio file: the ID3v2 tag at the start is skipped (with
// its footer), a trailing ID3v1 tag is left out, and the frames of MPEG-1 and MPEG-2 layers II
// and III are counted from their headers. The decoding itself is the platform decoder's.
// Depends on nothing but the converter's header.
#include <cstdint>
#include <cstring>

#include "sound/sound_converter.h"

namespace ViZav {
namespace {

// kbit/s by bit-rate index; index 0 (free format) has no frame length and is refused.
constexpr int kMpeg1Layer2Rates[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256,
                                       320, 384, 0};
constexpr int kMpeg1Layer3Rates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224,
                                       256, 320, 0};
constexpr int kMpeg2Rates[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr int kMpeg1SampleRates[4] = {44100, 48000, 32000, 0};
constexpr int kMpeg2SampleRates[4] = {22050, 24000, 16000, 0};

bool SameStream(const Mp3FrameHeader& a, const Mp3FrameHeader& b) {
  return a.mpeg1 == b.mpeg1 && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

// The decoder's own delay (the synthesis filter bank) of layer III output, in samples.
constexpr std::uint64_t kLayer3DecoderDelay = 529;

std::uint32_t ReadBigEndian32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// What the first frame says about the stream when it is a Xing/Info frame: the frame itself
// holds no sound; an encoder tag behind the Xing fields gives the encoder's delay and padding.
struct InfoFrame {
  int present;
  int hasDelays;
  std::uint64_t delay;
  std::uint64_t padding;
};

InfoFrame ReadInfoFrame(const unsigned char* frame, const Mp3FrameHeader& h) {
  InfoFrame info{};
  if (h.layer != 3) return info;
  const int sideInfo = h.mpeg1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
  std::size_t at = 4 + static_cast<std::size_t>(sideInfo);
  const std::size_t size = static_cast<std::size_t>(h.frameBytes);
  if (at + 8 > size) return info;
  if (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0) {
    return info;
  }
  info.present = 1;
  const std::uint32_t flags = ReadBigEndian32(frame + at + 4);
  at += 8;
  if (flags & 1) at += 4;    // frame count
  if (flags & 2) at += 4;    // byte count
  if (flags & 4) at += 100;  // seek table
  if (flags & 8) at += 4;    // quality
  // The encoder tag: a 9-character encoder name, then at offset 21 the delay and the padding
  // as two 12-bit numbers.
  if (at + 24 > size) return info;
  const unsigned char* tag = frame + at;
  if (std::memcmp(tag, "LAME", 4) != 0 && std::memcmp(tag, "Lavc", 4) != 0 &&
      std::memcmp(tag, "Lavf", 4) != 0) {
    return info;
  }
  info.hasDelays = 1;
  info.delay = (static_cast<std::uint64_t>(tag[21]) << 4) | (tag[22] >> 4);
  info.padding = (static_cast<std::uint64_t>(tag[22] & 0x0F) << 8) | tag[23];
  return info;
}

}  // namespace

int ParseMp3FrameHeader(const unsigned char* p, Mp3FrameHeader* h) {
  if (p[0] != 0xFF || p[1] < 0xF0) return 0;
  const int mpeg1 = (p[1] >> 3) & 1;
  const int layerBits = (p[1] >> 1) & 3;
  // Layer bits 01 = III, 10 = II; layer I and the reserved value are not handled.
  if (layerBits != 1 && layerBits != 2) return 0;
  const int layer = 4 - layerBits;
  const int rateIndex = p[2] >> 4;
  const int sampleIndex = (p[2] >> 2) & 3;
  const int padding = (p[2] >> 1) & 1;
  const int mode = p[3] >> 6;
  const int* rates = mpeg1 ? (layer == 2 ? kMpeg1Layer2Rates : kMpeg1Layer3Rates) : kMpeg2Rates;
  const int bitRate = rates[rateIndex];
  const int sampleRate = mpeg1 ? kMpeg1SampleRates[sampleIndex] : kMpeg2SampleRates[sampleIndex];
  if (bitRate == 0 || sampleRate == 0) return 0;
  h->mpeg1 = mpeg1;
  h->layer = layer;
  h->bitRate = bitRate;
  h->sampleRate = sampleRate;
  h->padding = padding;
  h->channels = mode == 3 ? 1 : 2;
  // MPEG-2 layer III frames hold half as many samples; layer II frames are 1152 samples in both
  // versions.
  if (!mpeg1 && layer == 3) {
    h->frameBytes = 72000 * bitRate / sampleRate + padding;
    h->samples = 576;
  } else {
    h->frameBytes = 144000 * bitRate / sampleRate + padding;
    h->samples = 1152;
  }
  return 1;
}

int WalkMp3Frames(const unsigned char* file, std::size_t bytes, Mp3Layout* layout) {
  std::uint64_t start = 0;
  std::uint64_t end = bytes;
  if (bytes >= 10 && std::memcmp(file, "ID3", 3) == 0) {
    const int version = file[3];
    const int flags = file[5];
    const std::uint64_t size = (static_cast<std::uint64_t>(file[6] & 0x7F) << 21) |
                               ((file[7] & 0x7F) << 14) | ((file[8] & 0x7F) << 7) |
                               (file[9] & 0x7F);
    start = size + 10;
    if (version == 4 && (flags & 0x10) != 0) start += 10;
  }
  if (bytes > 128 && std::memcmp(file + bytes - 128, "TAG", 3) == 0) end = bytes - 128;
  if (start + 4 > end) return -1;

  // The first frame header: the first 0xFF followed by a byte of at least 0xF0 must decode.
  std::uint64_t pos = start;
  while (pos + 4 <= end && !(file[pos] == 0xFF && file[pos + 1] >= 0xF0)) ++pos;
  if (pos + 4 > end) return -1;
  Mp3FrameHeader first{};
  if (!ParseMp3FrameHeader(file + pos, &first)) return -1;
  if (pos + static_cast<std::uint64_t>(first.frameBytes) > end) return -1;
  // A lone sync pattern in other data seldom has a second header right behind it: ask for one
  // unless the first frame reaches the end.
  const std::uint64_t second = pos + first.frameBytes;
  if (second + 4 <= end) {
    Mp3FrameHeader next{};
    if (!ParseMp3FrameHeader(file + second, &next) || !SameStream(first, next)) return -1;
  }

  layout->dataStart = pos;
  layout->first = first;
  std::uint64_t samples = 0;
  for (;;) {
    Mp3FrameHeader h{};
    if (pos + 4 > end || !ParseMp3FrameHeader(file + pos, &h) || !SameStream(first, h)) break;
    if (pos + static_cast<std::uint64_t>(h.frameBytes) > end) break;
    samples += static_cast<std::uint64_t>(h.samples);
    pos += static_cast<std::uint64_t>(h.frameBytes);
  }
  layout->dataEnd = pos;
  layout->samples = samples;
  layout->skipSamples = 0;
  // The information frame decodes as silence: skip it, and with the encoder's figures the
  // delay in front of the sound and the padding behind it too.
  const InfoFrame info = ReadInfoFrame(file + layout->dataStart, first);
  if (info.present && samples > static_cast<std::uint64_t>(first.samples)) {
    layout->samples -= static_cast<std::uint64_t>(first.samples);
    layout->skipSamples = static_cast<std::uint64_t>(first.samples);
    if (info.hasDelays && info.delay + info.padding < layout->samples) {
      layout->samples -= info.delay + info.padding;
      layout->skipSamples += info.delay + kLayer3DecoderDelay;
    }
  }
  return layout->samples > 0 ? 0 : -1;
}

}  // namespace ViZav
