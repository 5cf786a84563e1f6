// Ogg Vorbis decoding through vorbisfile, reading the engine's StreamOps through callbacks
// (read, seek with origins 0 to 2, tell; close does nothing: the stream belongs to the caller).
// Depends on vorbisfile and the tracked allocator.
#include <vorbis/vorbisfile.h>

#include <new>

#include "ViZav/Memory.h"
#include "platform/sound_codecs.h"

namespace ViZav {
namespace {

struct VorbisDecoder {
  OggVorbis_File file;
  const StreamOps* ops;
  void* stream;
  int channels;
  long rate;
};

size_t VorbisRead(void* ptr, size_t size, size_t count, void* source) {
  auto* d = static_cast<VorbisDecoder*>(source);
  return d->ops->Read(ptr, size, count, d->stream);
}

int VorbisSeek(void* source, ogg_int64_t offset, int whence) {
  auto* d = static_cast<VorbisDecoder*>(source);
  if (whence < 0 || whence > 2) return -1;
  return d->ops->Seek(d->stream, offset, whence) == 0 ? 0 : -1;
}

long VorbisTell(void* source) {
  auto* d = static_cast<VorbisDecoder*>(source);
  return static_cast<long>(d->ops->Tell(d->stream));
}

int VorbisClose(void*) { return 0; }

}  // namespace

void* OpenVorbisDecoder(const StreamOps* ops, void* stream, int* channels, int* rate,
                        std::int64_t* totalSamples) {
  auto* d = static_cast<VorbisDecoder*>(VZ_ALLOC_ZEROED(sizeof(VorbisDecoder)));
  if (d == nullptr) return nullptr;
  d->ops = ops;
  d->stream = stream;
  const ov_callbacks callbacks = {VorbisRead, VorbisSeek, VorbisClose, VorbisTell};
  if (ov_open_callbacks(d, &d->file, nullptr, 0, callbacks) != 0) {
    VZ_FREE(d);
    return nullptr;
  }
  const vorbis_info* info = ov_info(&d->file, 0);
  const ogg_int64_t total = ov_pcm_total(&d->file, -1);
  if (info == nullptr || info->channels < 1 || info->rate < 1 || total < 0) {
    ov_clear(&d->file);
    VZ_FREE(d);
    return nullptr;
  }
  d->channels = info->channels;
  d->rate = info->rate;
  *channels = info->channels;
  *rate = static_cast<int>(info->rate);
  *totalSamples = total;
  return d;
}

long ReadVorbisDecoder(void* decoder, void* destination, int bytes, int bytesPerSample) {
  auto* d = static_cast<VorbisDecoder*>(decoder);
  const int word = bytesPerSample == 1 ? 1 : 2;
  // Holes (lost pages) are skipped; a run of them longer than this ends the data.
  for (int holes = 0; holes < 64; ++holes) {
    int section = 0;
    const long got = ov_read(&d->file, static_cast<char*>(destination), bytes, 0, word,
                             word == 2 ? 1 : 0, &section);
    if (got == OV_HOLE) continue;
    if (got <= 0) return 0;
    const vorbis_info* info = ov_info(&d->file, section);
    // A chained stream whose later part has another layout would be read as noise.
    if (info == nullptr || info->channels != d->channels || info->rate != d->rate) return 0;
    return got;
  }
  return 0;
}

int SeekVorbisDecoder(void* decoder, std::int64_t sample) {
  auto* d = static_cast<VorbisDecoder*>(decoder);
  return ov_pcm_seek(&d->file, sample) == 0 ? 0 : -1;
}

void CloseVorbisDecoder(void* decoder) {
  auto* d = static_cast<VorbisDecoder*>(decoder);
  if (d == nullptr) return;
  ov_clear(&d->file);
  VZ_FREE(d);
}

}  // namespace ViZav
