// The mixer's side of a sound buffer and the mixer's own state, shared by the buffer operations
// (sound_buffer.cpp) and the mixing (sound_mixer.cpp). Internal to those two units.
//
// Two locks, taken in this order when both are:
// - the sample lock: held by a mix while it reads sample data, and by a writer of samples that a
//   mix may read (LockSoundBuffer to UnlockSoundBuffer), so neither sees the other halfway;
// - the mixer lock: guards the voices' play state and the playing list. A mix holds it only to
//   copy the playing voices' state into their `mix` records (its snapshot) and to write the
//   results back, never while it resamples, so a buffer call waits for a copy at most.
// Depends on the engine lock and the buffer header.
#pragma once

#include <cstdint>

#include "core/engine_lock.h"
#include "sound/sound_buffer.h"

namespace ViZav {

inline constexpr std::uint64_t kVoiceOne = std::uint64_t{1} << 32;  // one frame, 32.32

// What a mix reads and changes of a voice's play state.
struct VoicePlayState {
  int loop;
  std::uint64_t position;  // frames, 32.32 fixed point
  std::uint64_t step;      // input frames per output frame, 32.32
  float cutoff;            // filter cutoff relative to the input's Nyquist frequency
  int halfTaps;            // input frames the filter reaches on each side
  float gainLeft;
  float gainRight;
};

struct SoundVoice {
  // Set before the voice is first played, never changed after.
  SoundSamples* samples;   // one reference, held until the voice is freed
  int channels;
  int bytesPerSample;
  int blockAlign;
  std::uint32_t frames;
  std::uint32_t rate;
  // Guarded by the mixer lock.
  int playing;
  VoicePlayState state;
  SoundVoice* prev;        // the list of playing voices; `next` also links released voices
  SoundVoice* next;
  int inMix;               // in the snapshot of the mix in progress: must not be freed
  int positionSet;         // SetSoundBufferPosition since the last snapshot
  int playCalled;          // PlaySoundBuffer since the last snapshot
  // The mix's own: its copy of `state`, advanced without the lock; 1 once a one-shot voice has
  // played to its end in this mix; the next voice of the snapshot.
  VoicePlayState mix;
  int mixEnded;
  SoundVoice* mixNext;
};

inline constexpr int kMixChunkFrames = 256;
// Input frames one chunk can need: the fastest rate (200000 / 44100 per output frame) plus the
// filter's reach on both sides at that rate, with room to spare.
inline constexpr int kMixScratchFrames = 4096;

struct SoundMixer {
  EngineLock sampleLock;
  EngineLock lock;
  // Under the mixer lock.
  SoundVoice head;          // sentinel of the playing list
  int listReady;
  int playingCount;
  SoundVoice* released;     // voices let go of, freed once no mix holds them (linked by next)
  // Mixing scratch: the mix's own (one mix at a time).
  float accumulator[kMixChunkFrames * 2];
  float source[kMixScratchFrames * 2];
};
SoundMixer& GetSoundMixer();

// Both under the mixer lock.
void LinkPlayingVoiceLocked(SoundVoice* voice);
void UnlinkPlayingVoiceLocked(SoundVoice* voice);
// Step, cutoff and reach of a voice for a playing frequency. Under the mixer lock.
void SetVoiceFrequencyLocked(SoundVoice* voice, std::uint32_t frequency);
// Stops a voice that no buffer uses any more and frees it with its reference to the samples:
// at once, or, when the mix in progress holds it in its snapshot, at a later discard or
// StopAllSoundBuffers once that mix has returned. Not under the mixer lock.
void DiscardSoundVoice(SoundVoice* voice);

}  // namespace ViZav
