// Ogg Opus decoding through opusfile (16-bit samples at 48 kHz), reading the engine's StreamOps
// through callbacks; close does nothing: the stream belongs to the caller. Depends on opusfile
// and the tracked allocator.
#include <opusfile.h>

#include "ViZav/Memory.h"
#include "platform/sound_codecs.h"

namespace ViZav {
namespace {

struct OpusDecoder {
  OggOpusFile* file;
  const StreamOps* ops;
  void* stream;
  int channels;
};

int OpusRead(void* source, unsigned char* ptr, int bytes) {
  auto* d = static_cast<OpusDecoder*>(source);
  if (bytes <= 0) return 0;
  return static_cast<int>(d->ops->Read(ptr, 1, static_cast<std::size_t>(bytes), d->stream));
}

int OpusSeek(void* source, opus_int64 offset, int whence) {
  auto* d = static_cast<OpusDecoder*>(source);
  if (whence < 0 || whence > 2) return -1;
  return d->ops->Seek(d->stream, offset, whence) == 0 ? 0 : -1;
}

opus_int64 OpusTell(void* source) {
  auto* d = static_cast<OpusDecoder*>(source);
  return static_cast<opus_int64>(d->ops->Tell(d->stream));
}

int OpusClose(void*) { return 0; }

}  // namespace

void* OpenOpusDecoder(const StreamOps* ops, void* stream, int* channels,
                      std::int64_t* totalSamples) {
  auto* d = static_cast<OpusDecoder*>(VZ_ALLOC_ZEROED(sizeof(OpusDecoder)));
  if (d == nullptr) return nullptr;
  d->ops = ops;
  d->stream = stream;
  const OpusFileCallbacks callbacks = {OpusRead, OpusSeek, OpusTell, OpusClose};
  int error = 0;
  d->file = op_open_callbacks(d, &callbacks, nullptr, 0, &error);
  if (d->file == nullptr) {
    VZ_FREE(d);
    return nullptr;
  }
  // Link index -1 asks for the current link's channel count but the whole stream's sample total; a
  // negative total (an unseekable stream or an error) refuses the stream.
  const int count = op_channel_count(d->file, -1);
  const opus_int64 total = op_pcm_total(d->file, -1);
  if (count < 1 || total < 0) {
    op_free(d->file);
    VZ_FREE(d);
    return nullptr;
  }
  d->channels = count;
  *channels = count;
  *totalSamples = total;
  return d;
}

// `samples` is the room in `destination` counted in 16-bit values across all channels, while the
// result counts samples per channel. For example, 1024 values of stereo give at most 512. A result
// of 0 means the end of the data or an error.
int ReadOpusDecoder(void* decoder, std::int16_t* destination, int samples) {
  auto* d = static_cast<OpusDecoder*>(decoder);
  for (int holes = 0; holes < 64; ++holes) {
    int link = 0;
    const int got = op_read(d->file, destination, samples, &link);
    // Lost data is skipped by reading again; after 64 holes in a row the stream counts as ended.
    if (got == OP_HOLE) continue;
    if (got <= 0) return 0;
    // A later link with another channel count would be read as noise.
    if (op_channel_count(d->file, link) != d->channels) return 0;
    return got;
  }
  return 0;
}

// `sample` is a per-channel position at 48 kHz, counted from the start of the whole stream.
int SeekOpusDecoder(void* decoder, std::int64_t sample) {
  auto* d = static_cast<OpusDecoder*>(decoder);
  return op_pcm_seek(d->file, sample) == 0 ? 0 : -1;
}

// A null decoder is accepted and does nothing.
void CloseOpusDecoder(void* decoder) {
  auto* d = static_cast<OpusDecoder*>(decoder);
  if (d == nullptr) return;
  op_free(d->file);
  VZ_FREE(d);
}

}  // namespace ViZav
