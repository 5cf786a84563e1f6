// The ten buffer operations over engine-held samples, the shared sample blocks, and the
// conversion of a buffer's channel volumes and pan into the two output gains. Depends on the
// tracked allocator and the mixer's voice records (sound_voice.h).
#include <cmath>
#include <cstring>
#include <new>

#include "ViZav/Memory.h"
#include "sound/sound_voice.h"

namespace ViZav {
namespace {

// Rounds the header up to a multiple of 16 so the samples that follow it start 16-byte aligned; a
// 40-byte header, for example, gives (40 + 15) / 16 * 16 = 48.
constexpr std::size_t kSamplesHeaderBytes = (sizeof(SoundSamples) + 15) / 16 * 16;

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Turns hundredths of a decibel into a linear amplitude factor: 0 gives 1.0, -2000 (-20 dB) gives
// 0.1, and -10000 gives 0.00001.
float DecibelGain(int hundredths) {
  return static_cast<float>(std::pow(10.0, static_cast<double>(hundredths) / 2000.0));
}

// Recomputes the voice's gains from the record. Under the mixer lock.
void UpdateGainsLocked(SoundBuffer* b) {
  // Writes both gains while the caller holds the mixer lock, so a mix copying voice state under
  // that lock never sees one side updated without the other.
  SoundBufferGains(b->volume, b->pan, b->format.channels, &b->voice->state.gainLeft,
                   &b->voice->state.gainRight);
}

std::uint32_t PlayingFrequency(const SoundBuffer* b) {
  // A frequency of 0 or below means the data's own rate; any other value is clamped into the
  // mixer's supported range.
  if (b->frequency <= 0) return b->format.samplesPerSec;
  return static_cast<std::uint32_t>(ClampInt(b->frequency, static_cast<int>(kSoundMinRate),
                                             static_cast<int>(kSoundMaxRate)));
}

}  // namespace

SoundSamples* CreateSoundSamples(std::size_t bytes) {
  // Rejects zero and any size whose sum with the header would wrap around size_t.
  if (bytes == 0 || bytes > static_cast<std::size_t>(-1) - kSamplesHeaderBytes) return nullptr;
  void* block = VZ_ALLOC_ZEROED(kSamplesHeaderBytes + bytes);
  if (block == nullptr) return nullptr;
  // The block is zeroed memory, so the header (with its atomic counter) is constructed in place
  // and the samples sit directly after it.
  auto* s = new (block) SoundSamples{};
  s->references.store(1);
  s->bytes = bytes;
  s->data = static_cast<unsigned char*>(block) + kSamplesHeaderBytes;
  s->playingVoices = 0;
  s->mixingVoices = 0;
  return s;
}

void RetainSoundSamples(SoundSamples* samples) {
  if (samples != nullptr) samples->references.fetch_add(1);
}

void ReleaseSoundSamples(SoundSamples* samples) {
  if (samples == nullptr) return;
  // fetch_sub returns the previous count, so 1 means this call dropped the last reference; the
  // header was placement-constructed, so it is destroyed explicitly before the block is freed.
  if (samples->references.fetch_sub(1) == 1) {
    samples->~SoundSamples();
    VZ_FREE(samples);
  }
}

// Each side's factor (10000 minus the pan turning away from it) is scaled by (volume + 10000) /
// 10000; the louder side sets the volume and the ratio sets the pan. Example: left -1000, right 0,
// pan 0 gives ml 9000 and mr 10000, so the result is volume 0, pan 10000 - 9000 = 1000.
CombinedVolume CombineChannelVolumes(int left, int right, int pan) {
  const int l = ClampInt(left, kSoundVolumeMin, 0);
  const int r = ClampInt(right, kSoundVolumeMin, 0);
  const int p = ClampInt(pan, -kSoundPanMax, kSoundPanMax);
  const int fl = p < 0 ? 10000 : 10000 - p;
  const int fr = p < 0 ? p + 10000 : 10000;
  const int ml = fl * (l + 10000) / 10000;
  const int mr = fr * (r + 10000) / 10000;
  // Division only happens by the larger of ml and mr, which is positive here, so it never divides
  // by zero.
  if (mr < ml) {
    return {ml - 10000, static_cast<int>(std::trunc(10000.0 / ml * mr)) - 10000};
  }
  if (ml < mr) {
    return {mr - 10000, 10000 - static_cast<int>(std::trunc(10000.0 / mr * ml))};
  }
  // Equal sides give no pan; when both are 0 the volume is -10000.
  return {ml - 10000, 0};
}

void SoundBufferGains(const int volume[kSoundChannelVolumes], int pan, int channels,
                      float* left, float* right) {
  CombinedVolume c;
  // Up to two channels combine volume[0] and volume[1]; wider formats use only volume[0] together
  // with the pan as given.
  if (channels <= 2) {
    c = CombineChannelVolumes(volume[0], volume[1], pan);
  } else {
    c = {ClampInt(volume[0], kSoundVolumeMin, 0), ClampInt(pan, -kSoundPanMax, kSoundPanMax)};
  }
  // A positive pan attenuates the left side, and a negative pan the right. Pan 1000, for example,
  // multiplies the left gain by about 0.316.
  const float gain = DecibelGain(c.volume);
  *left = c.pan > 0 ? gain * DecibelGain(-c.pan) : gain;
  *right = c.pan < 0 ? gain * DecibelGain(c.pan) : gain;
}

int CreateSoundBuffer(SoundBuffer* buffer, const WaveFormat* format, std::size_t bytes,
                      int streamFlag) {
  if (buffer == nullptr || format == nullptr || !IsPlayableWaveFormat(*format)) return -1;
  // Keeps whole blocks only; 1001 bytes at blockAlign 4 becomes 1000.
  bytes -= bytes % format->blockAlign;
  // The frame count must fit the 32-bit sampleCount.
  if (bytes == 0 || bytes / format->blockAlign > 0xFFFFFFFFu) return -1;
  SoundSamples* samples = CreateSoundSamples(bytes);
  if (samples == nullptr) return -1;
  // Silence of 8-bit data is 128.
  if (format->blockAlign / format->channels == 1) std::memset(samples->data, 128, bytes);
  auto* voice = static_cast<SoundVoice*>(VZ_ALLOC_ZEROED(sizeof(SoundVoice)));
  if (voice == nullptr) {
    ReleaseSoundSamples(samples);
    return -1;
  }
  *buffer = SoundBuffer{};
  buffer->format = *format;
  buffer->sampleCount = static_cast<std::uint32_t>(bytes / format->blockAlign);
  buffer->streamFlag = streamFlag;
  voice->samples = samples;
  voice->channels = format->channels;
  voice->blockAlign = format->blockAlign;
  voice->bytesPerSample = format->blockAlign / format->channels;
  voice->frames = buffer->sampleCount;
  voice->rate = format->samplesPerSec;
  buffer->voice = voice;
  SoundMixer& m = GetSoundMixer();
  // The lock is taken only after every allocation has succeeded, so a failure never leaves a
  // half-built voice inside the mixer's state.
  VZ_LOCK_SCOPE(m.lock);
  SetVoiceFrequencyLocked(voice, PlayingFrequency(buffer));
  UpdateGainsLocked(buffer);
  return 0;
}

int DuplicateSoundBuffer(SoundBuffer* target, const SoundBuffer* source) {
  if (target == nullptr || source == nullptr || source->voice == nullptr) return -1;
  auto* voice = static_cast<SoundVoice*>(VZ_ALLOC_ZEROED(sizeof(SoundVoice)));
  if (voice == nullptr) return -1;
  const SoundVoice* from = source->voice;
  // The retain happens before the pointer is shared, so target and source each hold one reference.
  RetainSoundSamples(from->samples);
  voice->samples = from->samples;
  voice->channels = from->channels;
  voice->blockAlign = from->blockAlign;
  voice->bytesPerSample = from->bytesPerSample;
  voice->frames = from->frames;
  voice->rate = from->rate;
  *target = *source;
  target->voice = voice;
  target->loop = 0;
  target->lockHeld = 0;
  SoundMixer& m = GetSoundMixer();
  VZ_LOCK_SCOPE(m.lock);
  SetVoiceFrequencyLocked(voice, PlayingFrequency(target));
  UpdateGainsLocked(target);
  return 0;
}

int LockSoundBuffer(SoundBuffer* buffer, std::size_t offset, std::size_t bytes, void** part1,
                    std::size_t* bytes1, void** part2, std::size_t* bytes2) {
  if (buffer == nullptr || buffer->voice == nullptr || buffer->lockHeld) return -1;
  SoundSamples* s = buffer->voice->samples;
  if (offset >= s->bytes || bytes > s->bytes) return -1;
  // Example: 1000 bytes, offset 900, request 300 gives part1 = 100 bytes at 900 and part2 = 200
  // bytes from the start.
  const std::size_t first = bytes < s->bytes - offset ? bytes : s->bytes - offset;
  *part1 = s->data + offset;
  *bytes1 = first;
  *part2 = bytes > first ? s->data : nullptr;
  *bytes2 = bytes - first;
  SoundMixer& m = GetSoundMixer();
  bool read;  // a mix may read these samples
  {
    // The counts are read under the mixer lock, which is released before waiting on the sample
    // lock, so other buffer calls are not held up by that wait.
    VZ_LOCK_SCOPE(m.lock);
    read = s->playingVoices > 0 || s->mixingVoices > 0;
  }
  // When nothing can read the samples, no lock is taken and lockHeld stays 0, so Unlock has
  // nothing to release.
  if (read) {
    VZ_LOCK(m.sampleLock);  // after the mix in progress; released by UnlockSoundBuffer
    buffer->lockHeld = 1;
  }
  return 0;
}

int UnlockSoundBuffer(SoundBuffer* buffer) {
  if (buffer == nullptr || buffer->voice == nullptr) return -1;
  if (buffer->lockHeld) {
    buffer->lockHeld = 0;
    VZ_UNLOCK(GetSoundMixer().sampleLock);
  }
  return 0;
}

int PlaySoundBuffer(SoundBuffer* buffer, int loop) {
  if (buffer == nullptr || buffer->voice == nullptr) return -1;
  buffer->loop = loop ? 1 : 0;
  SoundMixer& m = GetSoundMixer();
  VZ_LOCK_SCOPE(m.lock);
  SoundVoice* v = buffer->voice;
  v->state.loop = buffer->loop;
  v->playCalled = 1;
  // A repeated Play only updates the loop flag, because the voice is linked once.
  if (!v->playing) LinkPlayingVoiceLocked(v);
  return 0;
}

int StopSoundBuffer(SoundBuffer* buffer) {
  if (buffer == nullptr || buffer->voice == nullptr) return -1;
  SoundMixer& m = GetSoundMixer();
  VZ_LOCK_SCOPE(m.lock);
  if (buffer->voice->playing) UnlinkPlayingVoiceLocked(buffer->voice);
  return 0;
}

int IsSoundBufferPlaying(const SoundBuffer* buffer) {
  if (buffer == nullptr || buffer->voice == nullptr) return -1;
  SoundMixer& m = GetSoundMixer();
  VZ_LOCK_SCOPE(m.lock);
  return buffer->voice->playing ? 1 : 0;
}

int GetSoundBufferPosition(const SoundBuffer* buffer, std::size_t* position) {
  if (buffer == nullptr || buffer->voice == nullptr || position == nullptr) return -1;
  SoundMixer& m = GetSoundMixer();
  VZ_LOCK_SCOPE(m.lock);
  const SoundVoice* v = buffer->voice;
  *position = static_cast<std::size_t>(v->state.position >> 32) *
              static_cast<std::size_t>(v->blockAlign);
  return 0;
}

int SetSoundBufferPosition(SoundBuffer* buffer, std::size_t position) {
  if (buffer == nullptr || buffer->voice == nullptr) return -1;
  SoundMixer& m = GetSoundMixer();
  VZ_LOCK_SCOPE(m.lock);
  SoundVoice* v = buffer->voice;
  // The position rounds down to a frame, and the fraction is cleared. Creation guarantees at least
  // one frame, so frames - 1 is valid; with 250 frames of 4 bytes, 1003 becomes frame 249.
  std::uint64_t frame = position / static_cast<std::size_t>(v->blockAlign);
  if (frame >= v->frames) frame = v->frames - 1;
  v->state.position = frame << 32;
  v->positionSet = 1;
  return 0;
}

int SetSoundBufferVolume(SoundBuffer* buffer, int channel, int volume) {
  if (buffer == nullptr || buffer->voice == nullptr) return -1;
  if (channel < 0 || channel >= kSoundChannelVolumes) return -1;
  SoundMixer& m = GetSoundMixer();
  VZ_LOCK_SCOPE(m.lock);
  buffer->volume[channel] = ClampInt(volume, kSoundVolumeMin, 0);
  UpdateGainsLocked(buffer);
  return 0;
}

int SetSoundBufferPan(SoundBuffer* buffer, int pan) {
  if (buffer == nullptr || buffer->voice == nullptr) return -1;
  SoundMixer& m = GetSoundMixer();
  VZ_LOCK_SCOPE(m.lock);
  buffer->pan = ClampInt(pan, -kSoundPanMax, kSoundPanMax);
  UpdateGainsLocked(buffer);
  return 0;
}

int SetSoundBufferFrequency(SoundBuffer* buffer, int frequency) {
  if (buffer == nullptr || buffer->voice == nullptr) return -1;
  SoundMixer& m = GetSoundMixer();
  VZ_LOCK_SCOPE(m.lock);
  // Negative values are stored as 0, which PlayingFrequency reads as the data's own rate.
  buffer->frequency = frequency <= 0 ? 0 : frequency;
  SetVoiceFrequencyLocked(buffer->voice, PlayingFrequency(buffer));
  return 0;
}

void ReleaseSoundBuffer(SoundBuffer* buffer) {
  if (buffer == nullptr || buffer->voice == nullptr) return;
  // Releases a sample lock still held from Lock, so the next mix is not left waiting on it.
  if (buffer->lockHeld) {
    buffer->lockHeld = 0;
    VZ_UNLOCK(GetSoundMixer().sampleLock);
  }
  // A mix in progress may still read the voice and its samples: the mixer frees them when no
  // mix holds them any more.
  DiscardSoundVoice(buffer->voice);
  *buffer = SoundBuffer{};
}

SoundSamples* GetSoundBufferSamples(const SoundBuffer* buffer) {
  return buffer != nullptr && buffer->voice != nullptr ? buffer->voice->samples : nullptr;
}

}  // namespace ViZav
