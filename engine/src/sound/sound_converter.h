// The sound converter: recognises a sound file read through a StreamOps stream (the engine's
// WAVE reader for PCM and IEEE float, Ogg Vorbis, Ogg Opus, MPEG audio), reports the PCM format
// and length, delivers PCM on request and seeks by sample. Also the MPEG frame walk it uses.
// A converter is used by one thread at a time. Depends on the stream interface, the tracked
// allocator and the library decoders of platform/sound_codecs.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/Stream.h"
#include "sound/sound_format.h"

namespace ViZav {

enum SoundDecoderKind : int {
  kSoundDecoderWave = 0,
  kSoundDecoderVorbis = 1,
  kSoundDecoderOpus = 2,
  kSoundDecoderMp3 = 3,  // frames found by the engine, decoded by the platform's MPEG decoder
};

// Bits of SetupSoundConverter's `disableFlags`.
inline constexpr int kSoundSkipWave = 1;
inline constexpr int kSoundSkipVorbis = 2;
inline constexpr int kSoundSkipOpus = 4;
inline constexpr int kSoundSkipPlatformWave = 8;   // no such path here: non-PCM WAVE is refused
inline constexpr int kSoundSkipMp3 = 16;
inline constexpr int kSoundSkipMediaGraph = 32;    // no such path here

struct SoundConverter {
  int active;
  int endOfData;
  int kind;
  StreamOps ops;  // a copy: the decoders keep pointing at it
  void* stream;

  // WAVE reader.
  std::uint64_t fmtPosition;
  std::uint32_t fmtSize;
  std::uint64_t dataStart;
  std::uint64_t dataSize;
  WaveFormat sourceFormat;     // the file's format (differs from `format` for float data)
  unsigned char* floatBuffer;  // one second of the file's float data
  std::size_t floatBufferBytes;
  std::uint64_t dataRead;      // bytes of the data chunk consumed

  WaveFormat format;       // the PCM delivered
  std::uint64_t length;    // PCM bytes in all

  unsigned char* buffer;   // conversion buffer
  std::size_t bufferBytes;
  std::size_t valid;       // bytes in `buffer`
  std::size_t readOffset;  // next byte of `buffer` to deliver
  std::uint64_t position;  // output byte position of the next byte delivered

  // Ogg Vorbis and Opus readers, MPEG decoder.
  void* codec;
  int oggBytesPerSample;

  // MPEG audio: the frame data, how much has been fed, and the output produced since the
  // decoder last started from the data start.
  unsigned char* mp3Data;
  std::size_t mp3Bytes;
  std::size_t mp3Fed;
  std::uint64_t mp3Produced;
  std::size_t mp3Skip;      // decoded bytes before the first encoded sample
  std::size_t mp3SkipLeft;  // of those, still to drop after the last (re)start
};

// Recognises the stream (read from position 0) and prepares the converter. `oggBytesPerSample`
// (2 or 1) is the Vorbis output width; `oggDecoderOption` is accepted and not used.
// 0, or -1 with nothing left allocated.
int SetupSoundConverter(SoundConverter* converter, const StreamOps* ops, void* stream,
                        int disableFlags, int oggBytesPerSample, int oggDecoderOption);
WaveFormat GetConvertedFormat(const SoundConverter* converter);
std::uint64_t GetConvertedLength(const SoundConverter* converter);
// Bytes copied into `destination`; fewer than asked at the end, where the end flag is set.
std::size_t ReadConvertedSound(SoundConverter* converter, void* destination, std::size_t bytes);
// Moves the output to sample `sample` (per channel). Returns 0.
int SeekConvertedSound(SoundConverter* converter, std::int64_t sample);
void CloseSoundConverter(SoundConverter* converter);

// A whole decoded sound.
struct SoundPcm {
  unsigned char* data;  // VZ_ALLOC'd; the caller frees it
  std::size_t bytes;
  WaveFormat format;
  int truncated;        // 1 when decoding stopped at `maxBytes` with data still to come
};
// Decodes from the current output position to the end, or until at least `maxBytes` are in.
// The block grows with the data actually decoded, so a damaged length field costs nothing.
// 0; -1 when memory runs out (nothing is then allocated).
int ConvertSoundAll(SoundConverter* converter, SoundPcm* pcm,
                    std::size_t maxBytes = static_cast<std::size_t>(-1));

// --- The MPEG audio frame walk.
struct Mp3FrameHeader {
  int mpeg1;         // 1 MPEG-1, 0 MPEG-2
  int layer;         // 1, 2 or 3
  int bitRate;       // kbit/s
  int sampleRate;
  int padding;
  int channels;      // 1 or 2
  int frameBytes;
  int samples;       // per channel
};
// Decodes the four header bytes at `p`. 1 for a usable header, 0 otherwise.
int ParseMp3FrameHeader(const unsigned char* p, Mp3FrameHeader* header);
struct Mp3Layout {
  std::uint64_t dataStart;  // first frame
  std::uint64_t dataEnd;    // behind the last whole frame
  std::uint64_t samples;      // per channel: the encoded sound without delay and padding
  std::uint64_t skipSamples;  // per channel: decoded samples that precede the sound
  Mp3FrameHeader first;
};
// Walks the frames of a whole MPEG audio file image: skips an ID3v2 tag at the start (with its
// footer), leaves out a trailing ID3v1 tag, finds the first frame header and counts the frames
// of the same version, layer and rate that follow. A first frame that carries the Xing/Info
// header is counted as no sound; its encoder tag's delay and padding are taken off both ends.
// 0, -1 when no frame is found.
int WalkMp3Frames(const unsigned char* file, std::size_t bytes, Mp3Layout* layout);

}  // namespace ViZav
