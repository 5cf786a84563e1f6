// The sound decoders that come from libraries, declared without any library header so the
// portable sound layer can use them: Ogg Vorbis (vorbisfile, ogg_vorbis_decoder.cpp), Ogg Opus
// (opusfile, ogg_opus_decoder.cpp) and MPEG audio frames (libmpg123, mp3_decoder_mpg123.cpp).
// The Ogg readers pull their bytes through the engine's StreamOps; the MPEG decoder is fed the
// frame data the sound layer has found. Each decoder is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/Stream.h"

namespace ViZav {

// --- ogg_vorbis_decoder.cpp
// Opens the Vorbis stream at the stream's current position. `ops` and `stream` must outlive the
// decoder. Channels and rate are those of the first logical stream; `totalSamples` is the
// length in samples per channel. nullptr when the data is not Ogg Vorbis or cannot be opened.
void* OpenVorbisDecoder(const StreamOps* ops, void* stream, int* channels, int* rate,
                        std::int64_t* totalSamples);
// Decodes up to `bytes` of interleaved PCM, 16-bit signed little-endian (`bytesPerSample` 2) or
// 8-bit unsigned (1). Bytes delivered; 0 at the end of the data, and also when a later part
// of the stream changes channels or rate, or is damaged beyond recovery.
long ReadVorbisDecoder(void* decoder, void* destination, int bytes, int bytesPerSample);
// 0, -1 when the position cannot be reached.
int SeekVorbisDecoder(void* decoder, std::int64_t sample);
void CloseVorbisDecoder(void* decoder);

// --- ogg_opus_decoder.cpp
// As OpenVorbisDecoder; the rate is always 48000.
void* OpenOpusDecoder(const StreamOps* ops, void* stream, int* channels,
                      std::int64_t* totalSamples);
// Decodes one block into `destination` (room for `samples` 16-bit values, all channels
// counted). Samples per channel delivered; 0 at the end (and on a change of channel count or
// damage beyond recovery).
int ReadOpusDecoder(void* decoder, std::int16_t* destination, int samples);
int SeekOpusDecoder(void* decoder, std::int64_t sample);
void CloseOpusDecoder(void* decoder);

// --- mp3_decoder_mpg123.cpp
// Prepares the libraries the decoders need (once per process). Any thread. 0 or -1.
int StartSoundCodecs();
// A decoder of MPEG audio layers I to III that delivers 16-bit signed PCM of `channels` (1 or 2;
// frames of the other mode are mixed down or doubled) at `rate`. nullptr on failure.
void* OpenMp3Decoder(int rate, int channels);
// Hands the decoder the next bytes of frame data. 0 or -1.
int FeedMp3Decoder(void* decoder, const void* data, std::size_t bytes);
enum Mp3DecodeStatus : int {
  kMp3DecodeFull = 0,      // `destination` is full; more output may be waiting
  kMp3DecodeNeedMore = 1,  // all fed data is decoded
  kMp3DecodeError = -1,    // the data cannot be decoded further
};
// Decodes fed data into `destination` until it is full or the fed data runs out; the bytes
// written go to `produced`.
int ReadMp3Decoder(void* decoder, void* destination, std::size_t bytes, std::size_t* produced);
void CloseMp3Decoder(void* decoder);

}  // namespace ViZav
