// The mixer: adds every playing buffer into 16-bit stereo at the output rate. A buffer at the
// output rate on a whole-frame position is copied sample for sample; any other rate goes
// through a Kaiser-windowed sinc filter whose cutoff follows the lower of the two Nyquist
// frequencies, so raising the pitch or playing another rate leaves no audible aliasing or
// images. Runs on the audio device's thread (or the capture output's caller), one mix at a time.
//
// A mix holds the mixer lock twice, briefly: to take a snapshot (each playing voice's play
// state copied into its `mix` record, the voice marked as held) and to write the results back
// (positions, one-shot voices that ended). It resamples between the two without that lock, so a
// buffer call on another thread never waits for the resampling; a call made meanwhile takes
// effect from the next mix, as it did when it waited. Two things keep what the mix reads valid:
// - a voice the mix holds is not freed: DiscardSoundVoice leaves it on the released list, and a
//   later discard (or StopAllSoundBuffers) frees it once the mix has returned; the voice keeps
//   its reference to the samples until then;
// - sample data is read under the sample lock, which LockSoundBuffer takes for samples that are
//   playing or held by a mix, so the streams' refills never write what a mix is reading.
// Depends on the tracked allocator and the mixer's voice records (sound_voice.h).
#include <cmath>
#include <cstring>
#include <numbers>

#include "ViZav/Memory.h"
#include "sound/sound_voice.h"

namespace ViZav {
namespace {

// The prototype filter: sinc(x) under a Kaiser window, zero beyond kZeroCrossings, tabulated at
// kTableSteps points per unit of x.
constexpr int kZeroCrossings = 32;
constexpr int kTableSteps = 256;
constexpr double kKaiserBeta = 8.5;
// The cutoff stays this far below the lower Nyquist frequency, so the filter's transition band
// ends before it.
constexpr float kCutoffMargin = 0.92f;

struct FilterTable {
  float value[kZeroCrossings * kTableSteps + 2];
  FilterTable() {
    auto besselI0 = [](double x) {
      double sum = 1.0;
      double term = 1.0;
      for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
      }
      return sum;
    };
    const double norm = besselI0(kKaiserBeta);
    const int n = kZeroCrossings * kTableSteps;
    for (int i = 0; i <= n; ++i) {
      const double x = static_cast<double>(i) / kTableSteps;
      const double pi = std::numbers::pi;
      // Exact zeros at the whole crossings.
      const double sinc = i == 0 ? 1.0 : (i % kTableSteps == 0 ? 0.0 : std::sin(pi * x) / (pi * x));
      const double r = x / kZeroCrossings;
      const double window = besselI0(kKaiserBeta * std::sqrt(std::fmax(0.0, 1.0 - r * r))) / norm;
      value[i] = static_cast<float>(sinc * window);
    }
    value[n + 1] = 0.0f;
  }
};

const FilterTable& Filter() {
  static const FilterTable table;
  return table;
}

// Reads frame `index` of the voice as two floats on the 16-bit scale.
inline void ReadFrame(const SoundVoice* v, std::uint32_t index, float* left, float* right) {
  const unsigned char* p = v->samples->data + static_cast<std::size_t>(index) * v->blockAlign;
  auto sample = [&](int channel) -> float {
    const unsigned char* q = p + channel * v->bytesPerSample;
    switch (v->bytesPerSample) {
      case 1:
        return static_cast<float>((static_cast<int>(q[0]) - 128) * 256);
      case 2: {
        std::int16_t s;
        std::memcpy(&s, q, 2);
        return static_cast<float>(s);
      }
      case 3: {
        const std::int32_t s = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(q[0]) << 8 | static_cast<std::uint32_t>(q[1]) << 16 |
            static_cast<std::uint32_t>(q[2]) << 24);
        return static_cast<float>(s) / 65536.0f;
      }
      default: {
        std::int32_t s;
        std::memcpy(&s, q, 4);
        return static_cast<float>(s) / 65536.0f;
      }
    }
  };
  *left = sample(0);
  *right = v->channels >= 2 ? sample(1) : *left;
}

// Converts input frames first .. first + count - 1 into `out` (pairs), wrapping for a looping
// voice and reading silence outside the data otherwise.
void GatherFrames(const SoundVoice* v, bool loop, std::int64_t first, int count, float* out) {
  const std::int64_t frames = v->frames;
  for (int i = 0; i < count; ++i) {
    std::int64_t index = first + i;
    if (loop) {
      index %= frames;
      if (index < 0) index += frames;
    } else if (index < 0 || index >= frames) {
      out[2 * i] = 0.0f;
      out[2 * i + 1] = 0.0f;
      continue;
    }
    ReadFrame(v, static_cast<std::uint32_t>(index), &out[2 * i], &out[2 * i + 1]);
  }
}

// Mixes up to `frames` output frames of one voice, as its snapshot `s` says, into the
// accumulator, advancing the snapshot's position; false once a one-shot voice has reached its
// end.
bool MixVoiceChunk(SoundMixer& m, const SoundVoice* v, VoicePlayState* s, int frames) {
  const std::uint64_t end = static_cast<std::uint64_t>(v->frames) << 32;
  float* acc = m.accumulator;
  const bool direct = s->step == kVoiceOne && (s->position & 0xFFFFFFFFu) == 0;
  // Input frames the chunk needs, counted from the filter's first tap.
  const std::int64_t base = static_cast<std::int64_t>(s->position >> 32);
  const int reach = direct ? 0 : s->halfTaps;
  const std::uint64_t span =
      (s->position & 0xFFFFFFFFu) + s->step * static_cast<std::uint64_t>(frames);
  const int needed = static_cast<int>(span >> 32) + 2 * reach + 2;
  const std::int64_t first = base - reach;
  GatherFrames(v, s->loop, first, needed, m.source);

  const float* table = Filter().value;
  const float scale = s->cutoff * kTableSteps;
  const float limit = static_cast<float>(kZeroCrossings * kTableSteps);
  // The position runs on unwrapped through the chunk, matching the gathered frames; a looping
  // voice wraps it afterwards.
  std::uint64_t pos = s->position;
  for (int produced = 0; produced < frames; ++produced) {
    if (!s->loop && pos >= end) break;
    const std::int64_t index = static_cast<std::int64_t>(pos >> 32);
    float left;
    float right;
    if (direct) {
      const float* in = m.source + 2 * (index - first);
      left = in[0];
      right = in[1];
    } else {
      const float t = static_cast<float>(pos & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
      float sumL = 0.0f;
      float sumR = 0.0f;
      float weights = 0.0f;
      const float* in = m.source + 2 * (index - first - reach + 1);
      for (int k = -reach + 1; k <= reach; ++k, in += 2) {
        const float x = std::fabs(static_cast<float>(k) - t) * scale;
        if (x >= limit) continue;
        const int i = static_cast<int>(x);
        const float f = x - static_cast<float>(i);
        const float w = table[i] + f * (table[i + 1] - table[i]);
        sumL += w * in[0];
        sumR += w * in[1];
        weights += w;
      }
      const float norm = weights != 0.0f ? 1.0f / weights : 0.0f;
      left = sumL * norm;
      right = sumR * norm;
    }
    acc[2 * produced] += left * s->gainLeft;
    acc[2 * produced + 1] += right * s->gainRight;
    pos += s->step;
  }
  if (!s->loop && pos >= end) {
    // A one-shot buffer that has played out stops with its cursor back at the start.
    s->position = 0;
    return false;
  }
  s->position = s->loop ? pos % end : pos;
  return true;
}

// The snapshot: every playing voice, in the playing list's order, with its state copied, marked
// as held by this mix. Under the mixer lock.
SoundVoice* TakeSnapshotLocked(SoundMixer& m) {
  if (!m.listReady) return nullptr;
  SoundVoice* first = nullptr;
  SoundVoice** link = &first;
  for (SoundVoice* v = m.head.next; v != &m.head; v = v->next) {
    v->mix = v->state;
    v->mixEnded = 0;
    v->inMix = 1;
    v->positionSet = 0;
    v->playCalled = 0;
    v->samples->mixingVoices += 1;
    *link = v;
    link = &v->mixNext;
  }
  *link = nullptr;
  return first;
}

// Writes the snapshot's results back as if the mix had run before every call made during it: a
// position set meanwhile wins over the mix's, and a one-shot voice that ended stays playing only
// if it was played again meanwhile. Releases the voices. Under the mixer lock.
void WriteBackLocked(SoundVoice* voices) {
  for (SoundVoice* v = voices; v != nullptr; v = v->mixNext) {
    if (!v->positionSet) v->state.position = v->mix.position;
    if (v->mixEnded && v->playing && !v->playCalled) UnlinkPlayingVoiceLocked(v);
    v->samples->mixingVoices -= 1;
    v->inMix = 0;
  }
}

// Takes the released voices that no mix holds off the released list, linked by next. Under the
// mixer lock.
SoundVoice* TakeFreeVoicesLocked(SoundMixer& m) {
  SoundVoice* free = nullptr;
  SoundVoice** link = &m.released;
  while (*link != nullptr) {
    SoundVoice* v = *link;
    if (v->inMix) {
      link = &v->next;
      continue;
    }
    *link = v->next;
    v->next = free;
    free = v;
  }
  return free;
}

void FreeVoices(SoundVoice* voices) {
  while (voices != nullptr) {
    SoundVoice* next = voices->next;
    ReleaseSoundSamples(voices->samples);
    VZ_FREE(voices);
    voices = next;
  }
}

}  // namespace

SoundMixer& GetSoundMixer() {
  static SoundMixer mixer;
  return mixer;
}

void LinkPlayingVoiceLocked(SoundVoice* voice) {
  SoundMixer& m = GetSoundMixer();
  if (!m.listReady) {
    m.head.next = &m.head;
    m.head.prev = &m.head;
    m.listReady = 1;
  }
  voice->next = m.head.next;
  voice->prev = &m.head;
  m.head.next->prev = voice;
  m.head.next = voice;
  voice->playing = 1;
  voice->samples->playingVoices += 1;
  m.playingCount += 1;
}

void UnlinkPlayingVoiceLocked(SoundVoice* voice) {
  SoundMixer& m = GetSoundMixer();
  voice->prev->next = voice->next;
  voice->next->prev = voice->prev;
  voice->prev = voice->next = nullptr;
  voice->playing = 0;
  voice->samples->playingVoices -= 1;
  m.playingCount -= 1;
}

void SetVoiceFrequencyLocked(SoundVoice* voice, std::uint32_t frequency) {
  VoicePlayState& s = voice->state;
  s.step = (static_cast<std::uint64_t>(frequency) << 32) / kSoundOutputRate;
  const float ratio = static_cast<float>(frequency) / kSoundOutputRate;
  s.cutoff = kCutoffMargin * (ratio > 1.0f ? 1.0f / ratio : 1.0f);
  s.halfTaps = static_cast<int>(std::ceil(kZeroCrossings / s.cutoff)) + 1;
}

void DiscardSoundVoice(SoundVoice* voice) {
  SoundMixer& m = GetSoundMixer();
  SoundVoice* free;
  {
    VZ_LOCK_SCOPE(m.lock);
    if (voice->playing) UnlinkPlayingVoiceLocked(voice);
    voice->next = m.released;
    m.released = voice;
    free = TakeFreeVoicesLocked(m);
  }
  FreeVoices(free);
}

void MixSoundBuffers(std::int16_t* output, int frames) {
  SoundMixer& m = GetSoundMixer();
  Filter();  // built once, before the first mix
  SoundVoice* voices;
  {
    VZ_LOCK_SCOPE(m.lock);
    voices = TakeSnapshotLocked(m);
  }
  VZ_LOCK(m.sampleLock);
  while (frames > 0) {
    const int n = frames < kMixChunkFrames ? frames : kMixChunkFrames;
    std::memset(m.accumulator, 0, sizeof(float) * 2 * static_cast<std::size_t>(n));
    for (SoundVoice* v = voices; v != nullptr; v = v->mixNext) {
      if (!v->mixEnded && !MixVoiceChunk(m, v, &v->mix, n)) v->mixEnded = 1;
    }
    for (int i = 0; i < 2 * n; ++i) {
      const float s = std::nearbyint(m.accumulator[i]);
      output[i] = static_cast<std::int16_t>(s > 32767.0f ? 32767.0f : (s < -32768.0f ? -32768.0f : s));
    }
    output += 2 * n;
    frames -= n;
  }
  VZ_UNLOCK(m.sampleLock);
  VZ_LOCK_SCOPE(m.lock);
  WriteBackLocked(voices);
}

int GetPlayingSoundBufferCount() {
  SoundMixer& m = GetSoundMixer();
  VZ_LOCK_SCOPE(m.lock);
  return m.playingCount;
}

void StopAllSoundBuffers() {
  SoundMixer& m = GetSoundMixer();
  SoundVoice* free;
  {
    VZ_LOCK_SCOPE(m.lock);
    if (m.listReady) {
      while (m.head.next != &m.head) UnlinkPlayingVoiceLocked(m.head.next);
    }
    free = TakeFreeVoicesLocked(m);
  }
  FreeVoices(free);
}

}  // namespace ViZav
