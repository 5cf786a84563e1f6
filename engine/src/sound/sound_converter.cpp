// The sound converter: format detection in a fixed order (the engine's WAVE reader, Ogg Vorbis,
// Ogg Opus, MPEG audio), buffered delivery of PCM, seeking by sample and whole-sound decoding.
// Every size read from a file is checked against the stream before it is used, and no decoder
// delivers more than the length it reported. Depends on the stream interface, the tracked
// allocator and the library decoders (platform/sound_codecs.h).
#include <cmath>
#include <cstring>

#include "ViZav/Memory.h"
#include "platform/sound_codecs.h"
#include "sound/sound_converter.h"

namespace ViZav {
namespace {

constexpr std::size_t kOggBufferBytes = 4096;
constexpr std::size_t kMp3PortionBytes = 2048;

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

bool ReadExact(SoundConverter* c, void* destination, std::size_t bytes) {
  return c->ops.Read(destination, 1, bytes, c->stream) == bytes;
}

std::uint64_t StreamSize(SoundConverter* c) {
  c->ops.Seek(c->stream, 0, kSeekEnd);
  const std::uint64_t size = c->ops.Tell(c->stream);
  c->ops.Seek(c->stream, 0, kSeekSet);
  return size;
}

// Releases what a setup attempt or an open converter holds; keeps the stream.
void FreeDecoderState(SoundConverter* c) {
  if (c->codec != nullptr) {
    if (c->kind == kSoundDecoderVorbis) CloseVorbisDecoder(c->codec);
    if (c->kind == kSoundDecoderOpus) CloseOpusDecoder(c->codec);
    if (c->kind == kSoundDecoderMp3) CloseMp3Decoder(c->codec);
  }
  c->codec = nullptr;
  VZ_FREE(c->floatBuffer);
  c->floatBuffer = nullptr;
  VZ_FREE(c->mp3Data);
  c->mp3Data = nullptr;
  VZ_FREE(c->buffer);
  c->buffer = nullptr;
}

// ----- The WAVE reader.

// Walks the chunks from `pos` to the one named `id`; its header position and size. Chunks are
// skipped by their size rounded up to even.
bool FindChunk(SoundConverter* c, std::uint64_t pos, std::uint64_t streamSize, const char* id,
               std::uint64_t* chunkPos, std::uint32_t* chunkSize) {
  for (;;) {
    if (pos + 8 > streamSize) return false;
    unsigned char header[8];
    c->ops.Seek(c->stream, static_cast<std::int64_t>(pos), kSeekSet);
    if (!ReadExact(c, header, 8)) return false;
    const std::uint32_t size = Le32(header + 4);
    if (std::memcmp(header, id, 4) == 0) {
      *chunkPos = pos;
      *chunkSize = size;
      return true;
    }
    pos += 8 + static_cast<std::uint64_t>(size) + (size & 1);
  }
}

int SetupWave(SoundConverter* c) {
  const std::uint64_t streamSize = StreamSize(c);
  unsigned char head[12];
  if (!ReadExact(c, head, 12)) return -1;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
  std::uint64_t fmtPos = 0;
  std::uint32_t fmtSize = 0;
  if (!FindChunk(c, 12, streamSize, "fmt ", &fmtPos, &fmtSize)) return -1;
  if (fmtSize < 16 || fmtPos + 8 + fmtSize > streamSize) return -1;
  unsigned char fmt[kWaveFormatBytes] = {};
  c->ops.Seek(c->stream, static_cast<std::int64_t>(fmtPos + 8), kSeekSet);
  const std::size_t fmtRead = fmtSize < kWaveFormatBytes ? fmtSize : kWaveFormatBytes;
  if (!ReadExact(c, fmt, fmtRead)) return -1;
  WaveFormat file = ReadWaveFormat(fmt, fmtRead);
  c->fmtPosition = fmtPos;
  c->fmtSize = fmtSize;

  if (file.channels < 1 || file.channels > kSoundMaxChannels) return -1;
  if (file.samplesPerSec < kSoundMinRate || file.samplesPerSec > kSoundMaxRate) return -1;
  if (file.formatTag == kWaveFormatPcm) {
    if (fmtSize == 16) {
      file.extraSize = 0;
      file.bitsPerSample = static_cast<std::uint16_t>(file.blockAlign / file.channels * 8);
    }
    if (file.blockAlign == 0 || file.blockAlign % file.channels != 0) return -1;
    const int bytesPerSample = file.blockAlign / file.channels;
    if (bytesPerSample < 1 || bytesPerSample > 4) return -1;
    // The buffers and the streaming sizes rely on the average rate: a wrong one is repaired.
    file.avgBytesPerSec = file.samplesPerSec * file.blockAlign;
    c->format = file;
  } else if (file.formatTag == kWaveFormatFloat) {
    if (file.bitsPerSample != 32 && file.bitsPerSample != 64) return -1;
    if (file.blockAlign != file.channels * file.bitsPerSample / 8) return -1;
    file.avgBytesPerSec = file.samplesPerSec * file.blockAlign;
    c->format = MakePcm16Format(file.channels, file.samplesPerSec);
  } else {
    return -1;
  }
  c->sourceFormat = file;

  std::uint64_t dataPos = 0;
  std::uint32_t dataSize = 0;
  if (!FindChunk(c, fmtPos + 8 + fmtSize + (fmtSize & 1), streamSize, "data", &dataPos,
                 &dataSize)) {
    return -1;
  }
  c->dataStart = dataPos + 8;
  std::uint64_t size = dataSize;
  if (size > streamSize - c->dataStart) size = streamSize - c->dataStart;
  size -= size % file.blockAlign;  // whole sample frames only
  c->dataSize = size;
  c->dataRead = 0;
  if (file.formatTag == kWaveFormatFloat) {
    c->length = size * 16 / file.bitsPerSample;
    c->floatBufferBytes = file.avgBytesPerSec;
    c->floatBuffer = static_cast<unsigned char*>(VZ_ALLOC(c->floatBufferBytes));
    if (c->floatBuffer == nullptr) return -1;
  } else {
    c->length = size;
  }
  c->bufferBytes = c->format.avgBytesPerSec;
  c->ops.Seek(c->stream, static_cast<std::int64_t>(c->dataStart), kSeekSet);
  return 0;
}

std::int16_t FloatToPcm16(double v) {
  if (v != v) return 0;  // NaN
  const double scaled = v * 32768.0;
  if (scaled >= 32767.0) return 32767;
  if (scaled <= -32768.0) return -32768;
  return static_cast<std::int16_t>(std::trunc(scaled));
}

std::size_t RefillWave(SoundConverter* c) {
  const std::uint64_t left = c->dataSize - c->dataRead;
  if (c->sourceFormat.formatTag != kWaveFormatFloat) {
    std::size_t want = c->bufferBytes;
    if (want > left) want = static_cast<std::size_t>(left);
    const std::size_t got = c->ops.Read(c->buffer, 1, want, c->stream);
    c->dataRead += got;
    return got;
  }
  std::size_t want = c->floatBufferBytes;
  if (want > left) want = static_cast<std::size_t>(left);
  const int width = c->sourceFormat.bitsPerSample / 8;
  std::size_t got = c->ops.Read(c->floatBuffer, 1, want, c->stream);
  c->dataRead += got;
  got -= got % static_cast<std::size_t>(width);
  const std::size_t count = got / static_cast<std::size_t>(width);
  auto* out = reinterpret_cast<std::int16_t*>(c->buffer);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* p = c->floatBuffer + i * static_cast<std::size_t>(width);
    double v;
    if (width == 4) {
      float f;
      std::memcpy(&f, p, 4);
      v = f;
    } else {
      std::memcpy(&v, p, 8);
    }
    out[i] = FloatToPcm16(v);
  }
  return count * 2;
}

// ----- Ogg Vorbis and Ogg Opus.

// 1 when an Ogg page starts within the first 64 KiB. The Ogg readers would otherwise scan a
// whole file of another kind for one before giving up.
int HasOggPage(SoundConverter* c) {
  unsigned char chunk[4096 + 3];
  std::size_t kept = 0;  // the last 3 bytes of the previous chunk, for a mark across the seam
  int found = 0;
  for (std::size_t scanned = 0; scanned < 65536 && !found;) {
    const std::size_t got = c->ops.Read(chunk + kept, 1, 4096, c->stream);
    if (got == 0) break;
    const std::size_t n = kept + got;
    for (std::size_t i = 0; i + 4 <= n; ++i) {
      if (chunk[i] == 'O' && std::memcmp(chunk + i, "OggS", 4) == 0) {
        found = 1;
        break;
      }
    }
    kept = n < 3 ? n : 3;
    std::memmove(chunk, chunk + n - kept, kept);
    scanned += got;
  }
  c->ops.Seek(c->stream, 0, kSeekSet);
  return found;
}

int SetupVorbis(SoundConverter* c) {
  if (!HasOggPage(c)) return -1;
  int channels = 0;
  int rate = 0;
  std::int64_t total = 0;
  c->kind = kSoundDecoderVorbis;
  c->codec = OpenVorbisDecoder(&c->ops, c->stream, &channels, &rate, &total);
  if (c->codec == nullptr) return -1;
  if (channels > kSoundMaxChannels || rate < static_cast<int>(kSoundMinRate) ||
      rate > static_cast<int>(kSoundMaxRate)) {
    return -1;
  }
  const int width = c->oggBytesPerSample == 1 ? 1 : 2;
  WaveFormat f = MakePcm16Format(channels, static_cast<std::uint32_t>(rate));
  if (width == 1) {
    f.blockAlign = static_cast<std::uint16_t>(channels);
    f.bitsPerSample = 8;
    f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
  }
  c->format = f;
  c->length = static_cast<std::uint64_t>(total) * f.blockAlign;
  c->bufferBytes = kOggBufferBytes;
  return 0;
}

int SetupOpus(SoundConverter* c) {
  if (!HasOggPage(c)) return -1;
  int channels = 0;
  std::int64_t total = 0;
  c->kind = kSoundDecoderOpus;
  c->codec = OpenOpusDecoder(&c->ops, c->stream, &channels, &total);
  if (c->codec == nullptr) return -1;
  if (channels > kSoundMaxChannels) return -1;
  c->format = MakePcm16Format(channels, 48000);
  c->length = static_cast<std::uint64_t>(total) * c->format.blockAlign;
  c->bufferBytes = kOggBufferBytes;
  return 0;
}

// ----- MPEG audio.

int SetupMp3(SoundConverter* c) {
  c->kind = kSoundDecoderMp3;
  const std::uint64_t size = StreamSize(c);
  if (size < 4 || size > static_cast<std::uint64_t>(static_cast<std::size_t>(-1) / 2)) return -1;
  auto* file = static_cast<unsigned char*>(VZ_ALLOC(static_cast<std::size_t>(size)));
  if (file == nullptr) return -1;
  c->mp3Data = file;
  if (!ReadExact(c, file, static_cast<std::size_t>(size))) return -1;
  Mp3Layout layout{};
  if (WalkMp3Frames(file, static_cast<std::size_t>(size), &layout) != 0) return -1;
  // Only the frames stay: move them to the front of the block.
  c->mp3Bytes = static_cast<std::size_t>(layout.dataEnd - layout.dataStart);
  std::memmove(file, file + layout.dataStart, c->mp3Bytes);
  c->format = MakePcm16Format(layout.first.channels,
                              static_cast<std::uint32_t>(layout.first.sampleRate));
  c->length = layout.samples * c->format.blockAlign;
  c->codec = OpenMp3Decoder(layout.first.sampleRate, layout.first.channels);
  if (c->codec == nullptr) return -1;
  c->mp3Fed = 0;
  c->mp3Produced = 0;
  c->mp3Skip = static_cast<std::size_t>(layout.skipSamples) * c->format.blockAlign;
  c->mp3SkipLeft = c->mp3Skip;
  const std::size_t block = c->format.blockAlign;
  c->bufferBytes = (static_cast<std::size_t>(c->format.avgBytesPerSec) * 4 / 3) / block * block;
  return 0;
}

// Decodes into `destination` (room for `capacity` bytes), handing the decoder the next input
// portion of at most 2048 bytes whenever it has used up what it was given and has produced
// nothing yet in this call. Bytes produced; 0 at the end of the data.
std::size_t DecodeMp3Raw(SoundConverter* c, unsigned char* destination, std::size_t capacity) {
  std::size_t valid = 0;
  for (;;) {
    std::size_t got = 0;
    const int status = ReadMp3Decoder(c->codec, destination + valid, capacity - valid, &got);
    valid += got;
    if (status == kMp3DecodeFull) break;
    if (status == kMp3DecodeError) break;
    if (valid > 0 || c->mp3Fed >= c->mp3Bytes) break;
    std::size_t portion = c->mp3Bytes - c->mp3Fed;
    if (portion > kMp3PortionBytes) portion = kMp3PortionBytes;
    if (FeedMp3Decoder(c->codec, c->mp3Data + c->mp3Fed, portion) != 0) break;
    c->mp3Fed += portion;
  }
  return valid;
}

// As DecodeMp3Raw, after dropping what precedes the sound itself in the decoded output (the
// information frame and the encoder's and decoder's delay), so that sample 0 is the first
// sample that was encoded.
std::size_t DecodeMp3Into(SoundConverter* c, unsigned char* destination, std::size_t capacity) {
  while (c->mp3SkipLeft > 0) {
    const std::size_t want = c->mp3SkipLeft < capacity ? c->mp3SkipLeft : capacity;
    const std::size_t dropped = DecodeMp3Raw(c, destination, want);
    if (dropped == 0) return 0;
    c->mp3SkipLeft -= dropped;
  }
  const std::size_t valid = DecodeMp3Raw(c, destination, capacity);
  c->mp3Produced += valid;
  return valid;
}

std::size_t RefillMp3(SoundConverter* c) { return DecodeMp3Into(c, c->buffer, c->bufferBytes); }

// Starts the MPEG decoder again from the first frame.
bool RestartMp3(SoundConverter* c) {
  CloseMp3Decoder(c->codec);
  c->codec = OpenMp3Decoder(static_cast<int>(c->format.samplesPerSec), c->format.channels);
  c->mp3Fed = 0;
  c->mp3Produced = 0;
  c->mp3SkipLeft = c->mp3Skip;
  return c->codec != nullptr;
}

// Fills the conversion buffer from the decoder; bytes now in it (0 at the end).
std::size_t Refill(SoundConverter* c) {
  c->valid = 0;
  c->readOffset = 0;
  std::size_t got = 0;
  switch (c->kind) {
    case kSoundDecoderWave:
      got = RefillWave(c);
      break;
    case kSoundDecoderVorbis: {
      const long n = ReadVorbisDecoder(c->codec, c->buffer, static_cast<int>(c->bufferBytes),
                                       c->oggBytesPerSample == 1 ? 1 : 2);
      got = n > 0 ? static_cast<std::size_t>(n) : 0;
      break;
    }
    case kSoundDecoderOpus: {
      const int samples = ReadOpusDecoder(c->codec, reinterpret_cast<std::int16_t*>(c->buffer),
                                          static_cast<int>(c->bufferBytes / 2));
      got = samples > 0 ? static_cast<std::size_t>(samples) * c->format.blockAlign : 0;
      break;
    }
    case kSoundDecoderMp3:
      got = c->codec != nullptr ? RefillMp3(c) : 0;
      break;
    default:
      break;
  }
  c->valid = got;
  return got;
}

}  // namespace

int SetupSoundConverter(SoundConverter* converter, const StreamOps* ops, void* stream,
                        int disableFlags, int oggBytesPerSample, int oggDecoderOption) {
  (void)oggDecoderOption;
  if (converter == nullptr || ops == nullptr) return -1;
  SoundConverter& c = *converter;
  struct Attempt {
    int skipBit;
    int (*setup)(SoundConverter*);
  };
  const Attempt attempts[] = {{kSoundSkipWave, SetupWave},
                              {kSoundSkipVorbis, SetupVorbis},
                              {kSoundSkipOpus, SetupOpus},
                              {kSoundSkipMp3, SetupMp3}};
  for (const Attempt& attempt : attempts) {
    if ((disableFlags & attempt.skipBit) != 0) continue;
    c = SoundConverter{};
    c.ops = *ops;
    c.stream = stream;
    c.oggBytesPerSample = oggBytesPerSample == 1 ? 1 : 2;
    c.ops.Seek(stream, 0, kSeekSet);
    if (attempt.setup(&c) == 0 && IsPlayableWaveFormat(c.format) && c.bufferBytes > 0) {
      c.buffer = static_cast<unsigned char*>(VZ_ALLOC(c.bufferBytes));
      if (c.buffer != nullptr) {
        c.active = 1;
        return 0;
      }
    }
    FreeDecoderState(&c);
  }
  c = SoundConverter{};
  return -1;
}

WaveFormat GetConvertedFormat(const SoundConverter* converter) { return converter->format; }

std::uint64_t GetConvertedLength(const SoundConverter* converter) { return converter->length; }

std::size_t ReadConvertedSound(SoundConverter* c, void* destination, std::size_t bytes) {
  if (c == nullptr || !c->active) return 0;
  auto* out = static_cast<unsigned char*>(destination);
  std::size_t done = 0;
  while (done < bytes) {
    if (c->position >= c->length) {
      c->endOfData = 1;
      break;
    }
    // A large read of MPEG audio is decoded straight into the destination: the conversion
    // buffer would only add a copy.
    if (c->readOffset >= c->valid && !c->endOfData && c->kind == kSoundDecoderMp3 &&
        c->codec != nullptr && bytes - done >= c->bufferBytes) {
      std::size_t want = bytes - done;
      if (want > c->length - c->position) want = static_cast<std::size_t>(c->length - c->position);
      const std::size_t n = DecodeMp3Into(c, out + done, want);
      if (n == 0) {
        c->endOfData = 1;
        break;
      }
      c->position += n;
      done += n;
      continue;
    }
    if (c->readOffset >= c->valid) {
      if (c->endOfData || Refill(c) == 0) {
        c->endOfData = 1;
        break;
      }
    }
    std::size_t n = c->valid - c->readOffset;
    if (n > bytes - done) n = bytes - done;
    if (n > c->length - c->position) n = static_cast<std::size_t>(c->length - c->position);
    std::memcpy(out + done, c->buffer + c->readOffset, n);
    c->readOffset += n;
    c->position += n;
    done += n;
  }
  return done;
}

int SeekConvertedSound(SoundConverter* c, std::int64_t sample) {
  if (c == nullptr || !c->active) return 0;
  if (sample < 0) sample = 0;
  const std::uint64_t block = c->format.blockAlign;
  std::uint64_t target = static_cast<std::uint64_t>(sample) * block;
  if (target > c->length) target = c->length - c->length % block;
  const std::uint64_t distance = target > c->position ? target - c->position : c->position - target;
  if (distance <= 15) return 0;
  c->valid = 0;
  c->readOffset = 0;
  c->endOfData = 0;
  c->position = target;
  const std::uint64_t frame = target / block;
  switch (c->kind) {
    case kSoundDecoderWave: {
      std::uint64_t offset = frame * c->sourceFormat.blockAlign;
      if (offset > c->dataSize) offset = c->dataSize;
      c->ops.Seek(c->stream, static_cast<std::int64_t>(c->dataStart + offset), kSeekSet);
      c->dataRead = offset;
      break;
    }
    case kSoundDecoderVorbis:
      if (SeekVorbisDecoder(c->codec, static_cast<std::int64_t>(frame)) != 0) c->endOfData = 1;
      break;
    case kSoundDecoderOpus:
      if (SeekOpusDecoder(c->codec, static_cast<std::int64_t>(frame)) != 0) c->endOfData = 1;
      break;
    case kSoundDecoderMp3: {
      // Backwards means decoding again from the first frame; forwards, decoding and dropping.
      if (target < c->mp3Produced && !RestartMp3(c)) {
        c->endOfData = 1;
        break;
      }
      while (c->mp3Produced < target) {
        const std::size_t n = RefillMp3(c);
        if (n == 0) break;
        c->valid = n;
      }
      // The last portion decoded may reach past the target: keep its part from the target on.
      if (c->valid > 0 && c->mp3Produced > target) {
        c->readOffset = c->valid - static_cast<std::size_t>(c->mp3Produced - target);
      } else {
        c->valid = 0;
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

void CloseSoundConverter(SoundConverter* converter) {
  if (converter == nullptr) return;
  FreeDecoderState(converter);
  *converter = SoundConverter{};
}

int ConvertSoundAll(SoundConverter* c, SoundPcm* pcm, std::size_t maxBytes) {
  *pcm = SoundPcm{};
  pcm->format = c->format;
  if (!c->active) return -1;
  const std::uint64_t expected = c->length > c->position ? c->length - c->position : 0;
  std::size_t limit = expected < maxBytes ? static_cast<std::size_t>(expected) : maxBytes;
  if (limit == 0) return 0;
  // Grows with the data; a claimed length is trusted only up to the first step.
  constexpr std::size_t kFirstStep = std::size_t{16} << 20;
  std::size_t capacity = limit < kFirstStep ? limit : kFirstStep;
  auto* data = static_cast<unsigned char*>(VZ_ALLOC(capacity));
  if (data == nullptr) return -1;
  std::size_t bytes = 0;
  for (;;) {
    bytes += ReadConvertedSound(c, data + bytes, capacity - bytes);
    if (bytes < capacity || capacity == limit) break;
    std::size_t grown = capacity * 2;
    if (grown > limit || grown < capacity) grown = limit;
    auto* bigger = static_cast<unsigned char*>(VZ_REALLOC(data, grown));
    if (bigger == nullptr) {
      VZ_FREE(data);
      return -1;
    }
    data = bigger;
    capacity = grown;
  }
  if (bytes == 0) {
    VZ_FREE(data);
    data = nullptr;
  } else if (bytes < capacity) {
    auto* smaller = static_cast<unsigned char*>(VZ_REALLOC(data, bytes));
    if (smaller != nullptr) data = smaller;
  }
  pcm->data = data;
  pcm->bytes = bytes;
  pcm->truncated = bytes >= maxBytes && c->position < c->length && !c->endOfData ? 1 : 0;
  return 0;
}

}  // namespace ViZav
