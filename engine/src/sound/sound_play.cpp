// Playing "Sound" handles: PlaySoundHandle on the next of a sound's buffers (or its stream),
// StopSoundHandle, IsSoundPlaying, SetSoundVolume with its decibel conversion, suspending and
// resuming everything when the application loses or regains activity, and the deletion of a
// sound's record. Main thread, except the deletion (whichever thread deletes the handle).
// Depends on the handle manager, the buffers, the streams, the window's inactive wait, the
// pump and the platform's sleep.
#include <cmath>

#include "ViZav/Engine.h"
#include "ViZav/Window.h"
#include "platform/platform.h"
#include "sound/sound_internal.h"

namespace ViZav {
namespace {

// Only the pan handed to the buffer is pinned to ±kSoundPanMax; the record keeps the value it was
// given.
int ClampPan(int pan) { return pan < -kSoundPanMax ? -kSoundPanMax : (pan > kSoundPanMax ? kSoundPanMax : pan); }

// PlaySoundHandle's wait of play type 0.
void WaitUntilEnded(Handle handle) {
  // Polls every millisecond. It stops when the pump returns nonzero or when IsSoundPlaying gives
  // anything but 1, including -1 for a handle deleted during the wait.
  for (;;) {
    if (PumpWindowMessages() != 0) return;
    if (IsSoundPlaying(handle) != 1) return;
    PlatformSleepMs(1);
  }
}

}  // namespace

int SoundVolumeToDecibels(int volume) {
  if (volume <= 0) return kSoundVolumeMin;
  // The result is in hundredths of a decibel, taken as 50·log10 rather than 20·log10. For example,
  // 128 gives log10(128/255) ≈ -0.2993, times 5000 is -1496.6, which truncates to -1496. 255 gives
  // 0, and the result is floored at kSoundVolumeMin.
  const int v = static_cast<int>(std::trunc(std::log10(volume / 255.0) * 50.0 * 100.0));
  return v < kSoundVolumeMin ? kSoundVolumeMin : v;
}

void ApplySoundPlayParameters(SoundRecord* r, SoundBuffer* buffer) {
  // Each pending "next" value is used for this play only and then cleared, so the following play
  // goes back to the record's stored volume, pan and frequency.
  for (int c = 0; c < kSoundChannelVolumes; ++c) {
    int v = r->volume[c];
    if (r->nextVolumeSet[c]) {
      v = r->nextVolume[c];
      r->nextVolumeSet[c] = 0;
    }
    SetSoundBufferVolume(buffer, c, v);
  }
  int pan = r->pan;
  if (r->nextPanSet) {
    pan = r->nextPan;
    r->nextPanSet = 0;
  }
  SetSoundBufferPan(buffer, ClampPan(pan));
  int frequency = r->frequency;
  if (r->nextFrequencySet) {
    frequency = r->nextFrequency;
    r->nextFrequencySet = 0;
  }
  if (r->frequencyScaleOn) {
    // A frequency of 0 or less means the format's own rate, so the scale still applies. For
    // example, 0 with 22050 Hz and scale 2.0 gives 44100. A negative product is passed on as 0.
    const double base = frequency > 0 ? frequency : static_cast<double>(r->format.samplesPerSec);
    frequency = static_cast<int>(base * r->frequencyScale);
  }
  SetSoundBufferFrequency(buffer, frequency > 0 ? frequency : 0);
}

int PlaySoundHandle(Handle handle, int playType, int restart) {
  WaitWhileInactive();
  SoundRecord* r = LookupReadySound(handle);
  // Any record used here must have at least one buffer, because the cursor arithmetic below
  // divides by bufferCount.
  if (r == nullptr || r->bufferCount < 1) return -1;
  if (r->streamFlag) {
    if (PlayStreamSound(r, playType, restart) != 0) return -1;
  } else {
    SoundBuffer* previous = &r->buffers[r->cursor];
    std::size_t previousPosition = 0;
    GetSoundBufferPosition(previous, &previousPosition);
    // Plays rotate through the buffers so that overlapping plays of one sound can sound together.
    // For example, with 3 buffers, cursor 2 moves to 0. The cursor advances even when the early
    // return below leaves that buffer alone.
    r->cursor = (r->cursor + 1) % r->bufferCount;
    SoundBuffer* buffer = &r->buffers[r->cursor];
    if (IsSoundBufferPlaying(buffer) == 1) {
      if (restart == 0) return 0;
      StopSoundBuffer(buffer);
    }
    // Unless restart is 1, the next buffer starts where the previous buffer's cursor stood.
    SetSoundBufferPosition(buffer, restart == 1 ? 0 : previousPosition);
    ApplySoundPlayParameters(r, buffer);
    // Clearing this flag keeps ResumeAllSounds from replaying a buffer that has just been played
    // explicitly.
    r->suspended[r->cursor] = 0;
    if (PlaySoundBuffer(buffer, playType == kPlayLoop ? 1 : 0) != 0) return -1;
  }
  if (playType == kPlayWait) WaitUntilEnded(handle);
  return 0;
}

int StopSoundHandle(Handle handle) {
  SoundRecord* r = LookupReadySound(handle);
  if (r == nullptr) return -1;
  if (r->streamFlag) return r->bufferCount > 0 ? StopStreamSound(r) : 0;
  for (int i = 0; i < r->bufferCount; ++i) {
    r->suspended[i] = 0;
    // Forgetting wasPlaying means a later resume will not restart a stopped buffer.
    r->wasPlaying[i] = 0;
    if (IsSoundBufferPlaying(&r->buffers[i]) == 1) StopSoundBuffer(&r->buffers[i]);
  }
  return 0;
}

int IsSoundPlaying(Handle handle) {
  SoundRecord* r = LookupReadySound(handle);
  if (r == nullptr) return -1;
  if (r->streamFlag) return r->bufferCount > 0 ? IsStreamSoundPlaying(r) : 0;
  for (int i = 0; i < r->bufferCount; ++i) {
    // A suspended buffer counts as it was when it was suspended.
    if (r->suspended[i]) {
      if (r->wasPlaying[i]) return 1;
      continue;
    }
    if (IsSoundBufferPlaying(&r->buffers[i]) == 1) return 1;
  }
  return 0;
}

int SetSoundVolume(int volume, Handle handle) {
  SoundRecord* r = LookupReadySound(handle);
  if (r == nullptr) return -1;
  const int v = SoundVolumeToDecibels(volume);
  for (int c = 0; c < kSoundChannelVolumes; ++c) {
    r->volume[c] = v;
    if (r->streamFlag) {
      SetStreamSoundVolume(r, c, v);
      continue;
    }
    for (int i = 0; i < r->bufferCount; ++i) SetSoundBufferVolume(&r->buffers[i], c, v);
  }
  return 0;
}

int GetSoundChannelVolume(Handle handle, int channel) {
  SoundRecord* r = LookupReadySound(handle);
  if (r == nullptr || channel < 0 || channel >= kSoundChannelVolumes) return 0x7FFFFFFF;
  return r->volume[channel];
}

int SuspendAllSounds() {
  SoundSystem& sys = GetSoundSystem();
  if (!sys.initialised) return 0;
  // The sound lock keeps the record list from changing while it is walked. DeleteSoundRecord
  // unlinks under the same lock.
  VZ_LOCK_SCOPE(sys.soundLock);
  for (HandleListNode* n = sys.sounds.head.next; n != &sys.sounds.tail; n = n->next) {
    auto* r = static_cast<SoundRecord*>(n->data);
    if (r->streamFlag) {
      SuspendStreamSound(r);
      continue;
    }
    for (int i = 0; i < r->bufferCount; ++i) {
      // A buffer already suspended is skipped, so a second suspend cannot overwrite the remembered
      // wasPlaying with 0.
      if (r->suspended[i]) continue;
      r->suspended[i] = 1;
      r->wasPlaying[i] = IsSoundBufferPlaying(&r->buffers[i]) == 1 ? 1 : 0;
      if (r->wasPlaying[i]) StopSoundBuffer(&r->buffers[i]);
    }
  }
  return 0;
}

int ResumeAllSounds() {
  SoundSystem& sys = GetSoundSystem();
  if (!sys.initialised) return 0;
  VZ_LOCK_SCOPE(sys.soundLock);
  for (HandleListNode* n = sys.sounds.head.next; n != &sys.sounds.tail; n = n->next) {
    auto* r = static_cast<SoundRecord*>(n->data);
    if (r->streamFlag) {
      ResumeStreamSound(r);
      continue;
    }
    for (int i = 0; i < r->bufferCount; ++i) {
      if (!r->suspended[i]) continue;
      // The buffer is replayed with the loop flag it was last played with.
      if (r->wasPlaying[i]) PlaySoundBuffer(&r->buffers[i], r->buffers[i].loop);
      r->suspended[i] = 0;
      r->wasPlaying[i] = 0;
    }
  }
  return 0;
}

int DeleteSoundRecord(HandleEntry* entry) {
  auto* r = reinterpret_cast<SoundRecord*>(entry);
  SoundSystem& sys = GetSoundSystem();
  {
    VZ_LOCK_SCOPE(sys.soundLock);
    // The record is unlinked under the lock before its buffers are released. Suspend and resume
    // passes therefore never reach a record that is being torn down.
    if (r->listed) {
      RemoveHandleListNode(&r->node);
      r->listed = 0;
    }
  }
  if (r->stream != nullptr) ReleaseSoundStream(r);
  // Every element of buffers is released, not only the first bufferCount.
  for (SoundBuffer& b : r->buffers) ReleaseSoundBuffer(&b);
  ReleaseSoundSamples(r->samples);
  r->samples = nullptr;
  r->bufferCount = 0;
  return 0;
}

}  // namespace ViZav
