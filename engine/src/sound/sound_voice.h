// The mixer's side of a sound buffer and the mixer's own state, shared by the buffer operations
// (sound_buffer.cpp) and the mixing (sound_mixer.cpp). Internal to those two units.
// Depends on the engine lock and the buffer header.
#pragma once

#include <cstdint>

#include "core/engine_lock.h"
#include "sound/sound_buffer.h"

namespace ViZav {

inline constexpr std::uint64_t kVoiceOne = std::uint64_t{1} << 32;  // one frame, 32.32

struct SoundVoice {
  SoundSamples* samples;
  int channels;
  int bytesPerSample;
  int blockAlign;
  std::uint32_t frames;
  std::uint32_t rate;
  // Guarded by the mixer lock.
  int playing;
  int loop;
  std::uint64_t position;  // frames, 32.32 fixed point
  std::uint64_t step;      // input frames per output frame, 32.32
  float cutoff;            // filter cutoff relative to the input's Nyquist frequency
  int halfTaps;            // input frames the filter reaches on each side
  float gainLeft;
  float gainRight;
  SoundVoice* prev;        // the list of playing voices
  SoundVoice* next;
};

inline constexpr int kMixChunkFrames = 256;
// Input frames one chunk can need: the fastest rate (200000 / 44100 per output frame) plus the
// filter's reach on both sides at that rate, with room to spare.
inline constexpr int kMixScratchFrames = 4096;

struct SoundMixer {
  EngineLock lock;
  SoundVoice head;  // sentinel of the playing list
  int listReady;
  int playingCount;
  // Mixing scratch, used under the lock.
  float accumulator[kMixChunkFrames * 2];
  float source[kMixScratchFrames * 2];
};
SoundMixer& GetSoundMixer();

// Both under the mixer lock.
void LinkPlayingVoiceLocked(SoundVoice* voice);
void UnlinkPlayingVoiceLocked(SoundVoice* voice);
// Step, cutoff and reach of a voice for a playing frequency.
void SetVoiceFrequencyLocked(SoundVoice* voice, std::uint32_t frequency);

}  // namespace ViZav
