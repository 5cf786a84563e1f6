// Sound buffers over engine-held samples and the mixer that plays them. A SoundBuffer offers the
// ten operations the sound layer needs of an output buffer (create, duplicate, lock/unlock,
// play, stop, status, cursor, set position, volume/pan/frequency, release); duplicates share one
// reference-counted sample block. The mixer adds every playing buffer into 16-bit stereo at the
// output rate, with each buffer's volume and pan combined as the engine's two-channel rule says
// and its frequency reached by band-limited resampling.
//
// Threads: the buffer operations may be called from any thread, one caller per buffer at a time
// (the sound layer's locks see to that). The mixer runs on the audio device's thread (or the
// caller's, for the capture output). One mixer lock guards every voice's play state; it is held
// only for constant-time changes, and by a mix only to copy the playing voices' state and to
// write its results back, never while it resamples: a call made during a mix takes effect from
// the next one. A second lock, the sample lock, keeps a mix from reading samples while
// LockSoundBuffer's caller writes them (see there). A buffer released during a mix keeps its
// samples and voice record until that mix has returned.
// Depends on the tracked allocator and the engine lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sound/sound_format.h"

namespace ViZav {

inline constexpr int kSoundOutputRate = 44100;
inline constexpr int kSoundChannelVolumes = 8;
inline constexpr int kSoundVolumeMin = -10000;
inline constexpr int kSoundPanMax = 10000;

// A block of PCM shared by a buffer and its duplicates; freed with its last reference.
struct SoundSamples {
  std::atomic<int> references;
  std::size_t bytes;
  unsigned char* data;  // 16-byte aligned, `bytes` long, follows this header
  // Guarded by the mixer lock: buffers on these samples that are playing, and that the mix in
  // progress holds in its snapshot.
  int playingVoices;
  int mixingVoices;
};
SoundSamples* CreateSoundSamples(std::size_t bytes);
void RetainSoundSamples(SoundSamples* samples);
void ReleaseSoundSamples(SoundSamples* samples);

struct SoundVoice;  // the mixer's side of a buffer

struct SoundBuffer {
  SoundVoice* voice;  // nullptr when not created
  int volume[kSoundChannelVolumes];  // hundredths of a decibel
  int pan;                           // -10000 .. 10000
  int frequency;                     // 0 or -1: the data's own rate
  WaveFormat format;
  std::uint32_t sampleCount;         // sample frames held
  int loop;                          // loop flag of the last play
  int streamFlag;                    // the circular buffer of a streamed sound
  int lockHeld;                      // Lock kept the mixer lock for Unlock to release
};

// A buffer of `bytes` (whole blocks of `format`, at least one) of silence. Volumes and pan
// start at 0, the frequency at the data's rate. 0; -1 for a format the mixer cannot play or no
// memory.
int CreateSoundBuffer(SoundBuffer* buffer, const WaveFormat* format, std::size_t bytes,
                      int streamFlag);
// `target` shares the samples of `source` and copies its volumes, pan and frequency. 0 or -1.
int DuplicateSoundBuffer(SoundBuffer* target, const SoundBuffer* source);
// The range `bytes` from `offset` as up to two parts (the second when it wraps), for
// writing. While any buffer sharing the samples is playing or held by a mix in progress, the
// sample lock is held from Lock to Unlock: Lock waits for that mix to finish resampling, and
// the next mix waits for Unlock, so fill the parts quickly (decode beforehand). Buffer calls
// never wait for it. 0 or -1.
int LockSoundBuffer(SoundBuffer* buffer, std::size_t offset, std::size_t bytes, void** part1,
                    std::size_t* bytes1, void** part2, std::size_t* bytes2);
int UnlockSoundBuffer(SoundBuffer* buffer);
// Plays from the current position, looping or once. 0 or -1.
int PlaySoundBuffer(SoundBuffer* buffer, int loop);
// Stops; the position stays. 0 or -1.
int StopSoundBuffer(SoundBuffer* buffer);
// 1 while playing, 0 when not, -1 for a buffer not created.
int IsSoundBufferPlaying(const SoundBuffer* buffer);
// The play cursor in bytes. 0 or -1.
int GetSoundBufferPosition(const SoundBuffer* buffer, std::size_t* position);
// Moves the play cursor to `position` bytes (rounded down to a block, kept inside). 0 or -1.
int SetSoundBufferPosition(SoundBuffer* buffer, std::size_t position);
// Volume of one channel in hundredths of a decibel (limited to -10000 .. 0), pan
// (-10000 .. 10000), frequency in samples per second (0 or -1: the data's own rate; otherwise
// limited to 100 .. 200000). 0 or -1.
int SetSoundBufferVolume(SoundBuffer* buffer, int channel, int volume);
int SetSoundBufferPan(SoundBuffer* buffer, int pan);
int SetSoundBufferFrequency(SoundBuffer* buffer, int frequency);
// Stops the buffer, lets go of its samples and clears the record.
void ReleaseSoundBuffer(SoundBuffer* buffer);

// The samples a buffer plays (for the sound layer's shared sample data).
SoundSamples* GetSoundBufferSamples(const SoundBuffer* buffer);

// The platform's single volume and pan for two channel volumes and a pan, by the engine's
// combination rule (integers, hundredths of a decibel).
struct CombinedVolume {
  int volume;
  int pan;
};
CombinedVolume CombineChannelVolumes(int left, int right, int pan);
// Linear gains of the two output sides for a buffer's volumes and pan: 10^(volume / 2000) for
// the combined volume, and the side the pan turns away from attenuated by 10^(-|pan| / 2000).
void SoundBufferGains(const int volume[kSoundChannelVolumes], int pan, int channels,
                      float* left, float* right);

// --- The mixer.
// Mixes `frames` sample frames of 16-bit stereo at the output rate from every playing buffer,
// advancing them; one-shot buffers stop at their end. Any one thread at a time (the output
// calls it from one thread only).
void MixSoundBuffers(std::int16_t* output, int frames);
// Buffers playing now (diagnosis and tests).
int GetPlayingSoundBufferCount();
// Stops every buffer (the output is closing) and frees the voice records of released buffers
// that no mix holds any more: after the output's last mix, all of them.
void StopAllSoundBuffers();

}  // namespace ViZav
