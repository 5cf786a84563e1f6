// Sound buffers and the mixer: the two-channel volume and pan combination, the gains heard for
// volumes and pans, sample-exact playback at the output rate, one-shot and looping ends, the
// cursor and wrapped locks, and resampling that leaves no audible aliasing or images when the
// pitch is raised or a source of another rate is played.
#include <gtest/gtest.h>

#include "sound_fixtures.h"

namespace {

using namespace ViZav;
using namespace sound_test;

// A buffer holding `samples` (16-bit, `channels` channels at `rate`), released by the scope.
struct TestBuffer {
  SoundBuffer buffer{};
  TestBuffer(const std::vector<std::int16_t>& samples, int channels, int rate) {
    const WaveFormat f = MakePcm16Format(channels, static_cast<std::uint32_t>(rate));
    EXPECT_EQ(CreateSoundBuffer(&buffer, &f, samples.size() * 2, 0), 0);
    Fill(0, samples);
  }
  void Fill(std::size_t offset, const std::vector<std::int16_t>& samples) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::size_t n1 = 0;
    std::size_t n2 = 0;
    ASSERT_EQ(LockSoundBuffer(&buffer, offset, samples.size() * 2, &p1, &n1, &p2, &n2), 0);
    std::memcpy(p1, samples.data(), n1);
    if (n2 > 0) std::memcpy(p2, reinterpret_cast<const char*>(samples.data()) + n1, n2);
    ASSERT_EQ(UnlockSoundBuffer(&buffer), 0);
  }
  ~TestBuffer() { ReleaseSoundBuffer(&buffer); }
};

std::vector<std::int16_t> Mix(int frames) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
  MixSoundBuffers(out.data(), frames);
  return out;
}

TEST(SoundMixer, CombinesChannelVolumesAndPan) {
  struct Case {
    int left, right, pan, volume, combinedPan;
  };
  const Case cases[] = {
      {-1000, -1000, 0, -1000, 0},     // equal channels keep their volume
      {0, 0, 10000, 0, 10000},         // left factor 0
      {0, 0, -10000, 0, -10000},
      {0, 0, 5000, 0, 5000},
      {0, -1000, 0, 0, -1000},         // right quieter: pan to the left
      {-2000, 0, 0, 0, 2000},
      {-10000, -10000, 0, -10000, 0},
      {500, 300, 0, 0, 0},             // positive volumes count as 0
      {-20000, -20000, 0, -10000, 0},  // below the floor counts as -10000
      {0, 0, 25000, 0, 10000},         // pan beyond the range
  };
  for (const Case& c : cases) {
    const CombinedVolume r = CombineChannelVolumes(c.left, c.right, c.pan);
    EXPECT_EQ(r.volume, c.volume) << c.left << " " << c.right << " " << c.pan;
    EXPECT_EQ(r.pan, c.combinedPan) << c.left << " " << c.right << " " << c.pan;
  }
}

TEST(SoundMixer, VolumeAndPanAreHeardAtTheirGain) {
  struct Case {
    int volume;
    int pan;
    double left;   // expected gain
    double right;
  };
  const Case cases[] = {
      {0, 0, 1.0, 1.0},
      {-1496, 0, 0.178649, 0.178649},
      {-3001, 0, 0.031586, 0.031586},
      {-10000, 0, 0.0, 0.0},
      {0, 10000, 0.0, 1.0},
      {0, -10000, 1.0, 0.0},
      {0, -1000, 1.0, 0.31623},
      {-2000, 2000, 0.01, 0.1},  // the combined pan attenuates the left further
  };
  const std::vector<std::int16_t> dc(2 * 4410, 20000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
    TestBuffer b(dc, 2, 44100);
    for (int ch = 0; ch < kSoundChannelVolumes; ++ch) SetSoundBufferVolume(&b.buffer, ch, c.volume);
    SetSoundBufferPan(&b.buffer, c.pan);
    PlaySoundBuffer(&b.buffer, 1);
    const std::vector<std::int16_t> out = Mix(100);
    EXPECT_NEAR(out[100], 20000 * c.left, 1.0);
    EXPECT_NEAR(out[101], 20000 * c.right, 1.0);
  }
}

TEST(SoundMixer, OutputRateIsCopiedSampleForSample) {
  std::vector<std::int16_t> noise(2 * 3000);
  std::uint32_t x = 99;
  for (auto& s : noise) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<std::int16_t>(x >> 16);
  }
  TestBuffer b(noise, 2, 44100);
  PlaySoundBuffer(&b.buffer, 0);
  const std::vector<std::int16_t> out = Mix(3100);
  EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 6000), noise);
  // The one-shot buffer has stopped, silent after its end, cursor back at the start.
  EXPECT_EQ(std::vector<std::int16_t>(out.begin() + 6000, out.end()), std::vector<std::int16_t>(200, 0));
  EXPECT_EQ(IsSoundBufferPlaying(&b.buffer), 0);
  std::size_t cursor = 1;
  GetSoundBufferPosition(&b.buffer, &cursor);
  EXPECT_EQ(cursor, 0u);
}

TEST(SoundMixer, LoopingWrapsAndMonoFeedsBothSides) {
  const std::vector<std::int16_t> ramp = {1, 2, 3, 4, 5};
  TestBuffer b(ramp, 1, 44100);
  PlaySoundBuffer(&b.buffer, 1);
  const std::vector<std::int16_t> out = Mix(12);
  const std::vector<std::int16_t> want = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 1, 1, 2, 2, 3, 3, 4, 4,
                                          5, 5, 1, 1, 2, 2};
  EXPECT_EQ(out, want);
  EXPECT_EQ(IsSoundBufferPlaying(&b.buffer), 1);
  std::size_t cursor = 0;
  GetSoundBufferPosition(&b.buffer, &cursor);
  EXPECT_EQ(cursor, 4u);  // frame 2 of the mono 16-bit data
  StopSoundBuffer(&b.buffer);
  EXPECT_EQ(Mix(3), std::vector<std::int16_t>(6, 0));
  // Stop kept the position: playing on continues at frame 2.
  PlaySoundBuffer(&b.buffer, 0);
  EXPECT_EQ(Mix(2), (std::vector<std::int16_t>{3, 3, 4, 4}));
}

TEST(SoundMixer, EightBitAndSetPosition) {
  const WaveFormat f = {1, 1, 44100, 44100, 1, 8, 0};
  SoundBuffer b{};
  ASSERT_EQ(CreateSoundBuffer(&b, &f, 4, 0), 0);
  void* p1;
  void* p2;
  std::size_t n1;
  std::size_t n2;
  ASSERT_EQ(LockSoundBuffer(&b, 0, 4, &p1, &n1, &p2, &n2), 0);
  const unsigned char bytes[4] = {128, 255, 0, 192};
  std::memcpy(p1, bytes, 4);
  UnlockSoundBuffer(&b);
  SetSoundBufferPosition(&b, 1);
  PlaySoundBuffer(&b, 0);
  EXPECT_EQ(Mix(4), (std::vector<std::int16_t>{32512, 32512, -32768, -32768, 16384, 16384, 0, 0}));
  ReleaseSoundBuffer(&b);
}

TEST(SoundMixer, LockWrapsIntoTwoParts) {
  const std::vector<std::int16_t> zero(10, 0);
  TestBuffer b(zero, 1, 44100);
  void* p1;
  void* p2;
  std::size_t n1;
  std::size_t n2;
  ASSERT_EQ(LockSoundBuffer(&b.buffer, 16, 8, &p1, &n1, &p2, &n2), 0);
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n2, 4u);
  UnlockSoundBuffer(&b.buffer);
  EXPECT_EQ(LockSoundBuffer(&b.buffer, 20, 2, &p1, &n1, &p2, &n2), -1);  // offset past the end
  EXPECT_EQ(LockSoundBuffer(&b.buffer, 0, 22, &p1, &n1, &p2, &n2), -1);  // more than it holds
}

TEST(SoundMixer, RefusesFormatsItCannotPlay) {
  const WaveFormat cases[] = {
      {3, 1, 44100, 176400, 4, 32, 0},  // float
      {1, 0, 44100, 0, 0, 16, 0},
      {1, 9, 44100, 793800, 18, 16, 0},
      {1, 1, 50, 100, 2, 16, 0},
      {1, 2, 44100, 44100, 1, 16, 0},   // block align not a whole number of channels
  };
  for (const WaveFormat& f : cases) {
    SoundBuffer b{};
    EXPECT_EQ(CreateSoundBuffer(&b, &f, 1000, 0), -1);
  }
  SoundBuffer b{};
  const WaveFormat ok = MakePcm16Format(1, 44100);
  EXPECT_EQ(CreateSoundBuffer(&b, &ok, 1, 0), -1);  // less than a block
}

struct ResampleCase {
  const char* name;
  int sourceRate;
  int frequency;    // playing frequency, 0 = the data's own
  double tone;      // in the source
  double heard;     // expected output tone, 0 = none
  double unwanted;  // an alias or image that must not be heard (above 22050: as it folds)
};

TEST(SoundMixer, ResamplingLeavesNoAliasesOrImages) {
  const ResampleCase cases[] = {
      {"22050_source", 22050, 0, 5000, 5000, 17050},
      {"48000_source", 48000, 0, 5000, 5000, 1100},  // image at 43000 folds to 1100
      {"48000_above_nyquist", 48000, 0, 23000, 0, 21100},
      {"pitch_up_within", 44100, 88200, 5000, 10000, 5000},
      {"pitch_up_beyond", 44100, 88200, 15000, 0, 14100},
      {"pitch_down", 44100, 30000, 9000, 9000 * 30000.0 / 44100, 30000 - 9000 * 30000.0 / 44100},
  };
  for (const ResampleCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestBuffer b(Sine(c.sourceRate, c.sourceRate, c.tone, 0.5), 1, c.sourceRate);
    if (c.frequency != 0) SetSoundBufferFrequency(&b.buffer, c.frequency);
    PlaySoundBuffer(&b.buffer, 1);
    const std::vector<std::int16_t> out = Mix(8820);
    const std::size_t skip = 200;
    if (c.heard > 0) {
      EXPECT_NEAR(ToneLevel(out, 2, 0, 44100, c.heard, skip), 0.5, 0.01);
      EXPECT_NEAR(ToneLevel(out, 2, 1, 44100, c.heard, skip), 0.5, 0.01);
    } else {
      EXPECT_LT(Rms(out, 2, 0, skip), 0.5 / 1000);  // -60 dB below the tone
    }
    const double unwanted = c.unwanted > 22050 ? 44100 - c.unwanted : c.unwanted;
    EXPECT_LT(ToneLevel(out, 2, 0, 44100, unwanted, skip), 0.5 / 1000);
    StopSoundBuffer(&b.buffer);
  }
}

TEST(SoundMixer, DuplicatesShareSamplesAndPlayApart) {
  const std::vector<std::int16_t> ramp = {10, 20, 30, 40};
  TestBuffer a(ramp, 1, 44100);
  SoundBuffer d{};
  ASSERT_EQ(DuplicateSoundBuffer(&d, &a.buffer), 0);
  EXPECT_EQ(GetSoundBufferSamples(&d), GetSoundBufferSamples(&a.buffer));
  PlaySoundBuffer(&a.buffer, 0);
  EXPECT_EQ(Mix(1), (std::vector<std::int16_t>{10, 10}));
  PlaySoundBuffer(&d, 0);
  EXPECT_EQ(Mix(2), (std::vector<std::int16_t>{30, 30, 50, 50}));
  EXPECT_EQ(GetPlayingSoundBufferCount(), 2);
  ReleaseSoundBuffer(&d);
  EXPECT_EQ(GetPlayingSoundBufferCount(), 1);
  EXPECT_EQ(Mix(2), (std::vector<std::int16_t>{40, 40, 0, 0}));
}

}  // namespace
