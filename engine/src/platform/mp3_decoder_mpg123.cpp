// MPEG audio decoding through libmpg123 in feed mode: the sound layer finds the frames itself
// and feeds their bytes; this unit turns them into 16-bit PCM of one fixed layout. The LAME/Xing
// information frame is decoded like any other frame and the decoder trims nothing, so every frame
// the sound layer counted yields its full number of samples; the sound layer itself drops the
// information frame and the delays the encoder tag records. Depends on libmpg123.
#include <mpg123.h>

#include <mutex>

#include "platform/sound_codecs.h"

namespace ViZav {

int StartSoundCodecs() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] { result = mpg123_init() == MPG123_OK ? 0 : -1; });
  return result;
}

void* OpenMp3Decoder(int rate, int channels) {
  if (StartSoundCodecs() != 0 || (channels != 1 && channels != 2)) return nullptr;
  int error = 0;
  mpg123_handle* h = mpg123_new(nullptr, &error);
  if (h == nullptr) return nullptr;
  const long flags = MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_SKIP_ID3V2 |
                     MPG123_NO_FRANKENSTEIN |
                     (channels == 1 ? MPG123_FORCE_MONO : MPG123_FORCE_STEREO);
  if (mpg123_param(h, MPG123_FLAGS, flags, 0) != MPG123_OK || mpg123_format_none(h) != MPG123_OK ||
      mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                    MPG123_ENC_SIGNED_16) != MPG123_OK ||
      mpg123_open_feed(h) != MPG123_OK) {
    mpg123_delete(h);
    return nullptr;
  }
  return h;
}

int FeedMp3Decoder(void* decoder, const void* data, std::size_t bytes) {
  auto* h = static_cast<mpg123_handle*>(decoder);
  return mpg123_feed(h, static_cast<const unsigned char*>(data), bytes) == MPG123_OK ? 0 : -1;
}

int ReadMp3Decoder(void* decoder, void* destination, std::size_t bytes, std::size_t* produced) {
  auto* h = static_cast<mpg123_handle*>(decoder);
  auto* out = static_cast<unsigned char*>(destination);
  std::size_t total = 0;
  // Bounds the calls that make no progress (format notices, skipped junk).
  for (int idle = 0; idle < 64;) {
    if (total == bytes) {
      *produced = total;
      return kMp3DecodeFull;
    }
    std::size_t done = 0;
    const int r = mpg123_read(h, out + total, bytes - total, &done);
    total += done;
    if (done == 0) ++idle;
    if (r == MPG123_OK || r == MPG123_NEW_FORMAT) continue;
    *produced = total;
    if (r == MPG123_NEED_MORE) return kMp3DecodeNeedMore;
    if (r == MPG123_DONE) return kMp3DecodeNeedMore;
    return kMp3DecodeError;
  }
  *produced = total;
  return kMp3DecodeError;
}

void CloseMp3Decoder(void* decoder) {
  if (decoder != nullptr) mpg123_delete(static_cast<mpg123_handle*>(decoder));
}

}  // namespace ViZav
