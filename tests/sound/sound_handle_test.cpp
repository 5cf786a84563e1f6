// "Sound" handles through the capture output: the stored and heard volume, restart and the
// round-robin of several buffers, the 180-second line between memory and streamed sounds,
// suspend and resume (directly and on focus loss through the window layer's hooks), invalid
// handles, and failed loads.
#include <gtest/gtest.h>

#include "ViZav/Sound.h"
#include "sound_fixtures.h"

namespace {

using namespace ViZav;
using namespace sound_test;

class SoundHandleTest : public SoundSystemTest {
 protected:
  // A mono sound at the output rate whose sample i is `i % 30000` (+ offset).
  Handle LoadRamp(int frames, int buffers, int offset = 0) {
    std::vector<std::int16_t> ramp(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) ramp[i] = static_cast<std::int16_t>(i % 30000 + offset);
    return LoadBytes("ramp.wav", MakeWave(1, 44100, 16, Pcm16(ramp)), buffers);
  }
  static SoundRecord* Record(Handle h) { return LookupReadySound(h); }
};

TEST_F(SoundHandleTest, VolumeIsStoredInDecibelsAndHeardAtThatGain) {
  struct Case {
    int volume;
    int stored;
    double gain;
  };
  const Case cases[] = {{255, 0, 1.0},          {128, -1496, 0.178649}, {64, -3001, 0.031586},
                        {1, -10000, 0.0},       {0, -10000, 0.0},       {-5, -10000, 0.0},
                        {300, 352, 1.0}};  // above 255: stored positive, played at full
  const Handle h = LoadBytes("dc.wav", MakeWave(2, 44100, 16, Pcm16(std::vector<std::int16_t>(8820, 20000))));
  ASSERT_GE(h, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    ASSERT_EQ(SetSoundVolume(c.volume, h), 0);
    for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(GetSoundChannelVolume(h, ch), c.stored);
    ASSERT_EQ(PlaySoundHandle(h, kPlayLoop, 1), 0);
    const std::vector<std::int16_t> out = Pull(50);
    EXPECT_NEAR(out[40], 20000 * c.gain, 1.0);
    EXPECT_NEAR(out[41], 20000 * c.gain, 1.0);
    StopSoundHandle(h);
  }
  // A volume set while playing is heard at once.
  SetSoundVolume(255, h);
  PlaySoundHandle(h, kPlayLoop, 1);
  Pull(10);
  SetSoundVolume(128, h);
  EXPECT_NEAR(Pull(10)[0], 20000 * 0.178649, 1.0);
}

TEST_F(SoundHandleTest, OneBufferIsLeftAloneOrRestarted) {
  const Handle h = LoadRamp(20000, 1);
  ASSERT_GE(h, 0);
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
  EXPECT_EQ(Pull(100)[2 * 99], 99);
  // Playing, restart 0: nothing changes, it plays on.
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 0), 0);
  EXPECT_EQ(Pull(100)[0], 100);
  // Restart 1: from the beginning.
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
  EXPECT_EQ(Pull(100)[0], 0);
  // Stopped, restart 0: resumes where it stopped.
  ASSERT_EQ(StopSoundHandle(h), 0);
  EXPECT_EQ(IsSoundPlaying(h), 0);
  EXPECT_EQ(Pull(10)[0], 0);
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 0), 0);
  EXPECT_EQ(Pull(1)[0], 100);
}

TEST_F(SoundHandleTest, ThreeBuffersOverlapAndAFourthPlayRestartsTheFirst) {
  const Handle h = LoadRamp(20000, 3);
  ASSERT_GE(h, 0);
  ASSERT_EQ(Record(h)->bufferCount, 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
    Pull(100);
  }
  EXPECT_EQ(GetPlayingSoundBufferCount(), 3);
  // Copies started at 0, 100 and 200 frames ago sound together.
  std::vector<std::int16_t> out = Pull(1);
  EXPECT_EQ(out[0], 300 + 200 + 100);
  // The fourth play takes buffer 0 again, from the start: 0 + 201 + 101.
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
  out = Pull(1);
  EXPECT_EQ(out[0], 0 + 201 + 101);
  EXPECT_EQ(GetPlayingSoundBufferCount(), 3);
}

TEST_F(SoundHandleTest, BufferCountIsLimitedToTen) {
  struct Case {
    int asked;
    int made;
  };
  for (const Case c : {Case{20, 10}, Case{10, 10}, Case{2, 2}, Case{0, 1}}) {
    const Handle h = LoadRamp(100, c.asked);
    ASSERT_GE(h, 0);
    EXPECT_EQ(Record(h)->bufferCount, c.made) << c.asked;
    // Every buffer plays the one shared sample block.
    for (int i = 1; i < c.made; ++i) {
      EXPECT_EQ(GetSoundBufferSamples(&Record(h)->buffers[i]), Record(h)->samples);
    }
    DeleteHandle(h);
  }
}

TEST_F(SoundHandleTest, StreamedFromMoreThan180WholeSeconds) {
  struct Case {
    const char* name;
    int frames;  // at 8000 per second
    int streamed;
  };
  const Case cases[] = {{"180.9s", 1447200, 0}, {"180s", 1440000, 0}, {"181s", 1448000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Handle h = LoadBytes("long.wav", MakeWave(1, 8000, 8, std::string(c.frames, '\x80')));
    ASSERT_GE(h, 0);
    SoundRecord* r = Record(h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->streamFlag, c.streamed);
    // Playing, the playing test and stopping behave alike either way.
    EXPECT_EQ(IsSoundPlaying(h), 0);
    ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
    Pull(4410);
    EXPECT_EQ(IsSoundPlaying(h), 1);
    ASSERT_EQ(StopSoundHandle(h), 0);
    EXPECT_EQ(IsSoundPlaying(h), 0);
    ASSERT_EQ(DeleteHandle(h), 0);
  }
}

TEST_F(SoundHandleTest, SuspendStopsAndResumeContinues) {
  const Handle loop = LoadRamp(20000, 1);
  const Handle once = LoadRamp(20000, 2, 1);
  const Handle idle = LoadRamp(1000, 1);
  ASSERT_GE(idle, 0);
  PlaySoundHandle(loop, kPlayLoop, 1);
  PlaySoundHandle(once, kPlayBack, 1);
  Pull(100);
  ASSERT_EQ(SuspendAllSounds(), 0);
  // Silent, but still reported as playing; a second suspend changes nothing.
  EXPECT_EQ(Pull(50), std::vector<std::int16_t>(100, 0));
  EXPECT_EQ(IsSoundPlaying(loop), 1);
  EXPECT_EQ(IsSoundPlaying(once), 1);
  EXPECT_EQ(IsSoundPlaying(idle), 0);
  SuspendAllSounds();
  ASSERT_EQ(ResumeAllSounds(), 0);
  EXPECT_EQ(Pull(1)[0], 100 + 101);
  EXPECT_EQ(IsSoundPlaying(idle), 0);
  EXPECT_TRUE(Record(loop)->buffers[0].loop);
  // A sound stopped while suspended is not brought back.
  SuspendAllSounds();
  StopSoundHandle(once);
  ResumeAllSounds();
  EXPECT_EQ(IsSoundPlaying(once), 0);
  EXPECT_EQ(Pull(1)[0], 101);
}

TEST_F(SoundHandleTest, FocusLossSuspendsThroughTheWindowHooks) {
  EngineState& state = GetEngineState();
  const int savedActive = state.active;
  state.active = 1;
  const Handle h = LoadRamp(20000, 1);
  PlaySoundHandle(h, kPlayLoop, 1);
  Pull(10);
  HandleFocusChange(0);  // focus lost
  EXPECT_EQ(Pull(10), std::vector<std::int16_t>(20, 0));
  EXPECT_EQ(IsSoundPlaying(h), 1);
  HandleFocusChange(1);  // focus back
  EXPECT_EQ(Pull(1)[0], 10);
  state.active = savedActive;
}

TEST_F(SoundHandleTest, InvalidHandlesAreRefused) {
  const Handle h = LoadRamp(100, 1);
  ASSERT_GE(h, 0);
  ASSERT_EQ(DeleteHandle(h), 0);
  for (const Handle bad : {Handle{-1}, h, Handle{0x04010000}, Handle{0x0C010005}}) {
    EXPECT_EQ(IsSoundPlaying(bad), -1);
    EXPECT_EQ(PlaySoundHandle(bad, kPlayBack, 1), -1);
    EXPECT_EQ(StopSoundHandle(bad), -1);
    EXPECT_EQ(SetSoundVolume(128, bad), -1);
  }
}

TEST_F(SoundHandleTest, FailedLoadsReturnMinusOne) {
  std::string noise(5000, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7 + (i >> 3));
  EXPECT_EQ(LoadSoundFile(u"missing.wav", 1, -1), -1);
  EXPECT_EQ(LoadBytes("empty.wav", ""), -1);
  EXPECT_EQ(LoadBytes("noise.wav", noise), -1);
  EXPECT_EQ(LoadBytes("adpcm.wav", Riff(Chunk("fmt ", FmtBody(2, 1, 8000, 4, 256)) + Chunk("data", noise))), -1);
  EXPECT_EQ(GetHandleManager(kHandleSound)->count, 0);
}

TEST_F(SoundHandleTest, NothingWorksWhileTheSystemIsDown) {
  const Handle h = LoadRamp(100, 1);
  StopSound();
  EXPECT_EQ(IsSoundPlaying(h), -1);
  EXPECT_EQ(LoadSoundFile(u"ramp.wav", 1, -1), -1);
  StartSound(1);
}

TEST_F(SoundHandleTest, Mp3LoadPlaysItsDecodedPcm) {
  const auto in = dir_.path() / "tone.wav";
  WriteFile(in, MakeWave(2, 44100, 16, Pcm16(Sine(22050, 44100, 440, 0.4, 2))));
  ASSERT_TRUE(RunCommand("lame --silent -b 160 " + in.string() + " " + (dir_.path() / "tone.mp3").string()));
  MemoryConverter m(kumipaz_test::ReadFileBytes(dir_.path() / "tone.mp3"));
  const std::vector<std::int16_t> pcm = m.DecodeAll();
  const Handle h = LoadSoundFile(u"tone.mp3", 1, -1);
  ASSERT_GE(h, 0);
  PlaySoundHandle(h, kPlayBack, 1);
  const std::vector<std::int16_t> out = Pull(static_cast<int>(pcm.size() / 2));
  EXPECT_EQ(out, pcm);
}

}  // namespace
