// Streamed sounds through the capture output, refilled between pulls as the sound thread would:
// continuous output equal to the decoded PCM over many refills, looping with play type 3, loop
// counts, several sources in turn, a loop start, stop and resume, the source kinds (also over
// Ogg Vorbis), the checks on added sources, sources that deliver nothing, and sounds sharing one
// output buffer.
#include <gtest/gtest.h>

#include "ViZav/Sound.h"
#include "sound_fixtures.h"

namespace {

using namespace ViZav;
using namespace sound_test;

// Stereo 16-bit noise at the output rate, different for each seed.
std::vector<std::int16_t> Noise(int frames, std::uint32_t seed) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
  for (auto& s : out) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<std::int16_t>(seed >> 16);
  }
  return out;
}

std::vector<std::int16_t> Cat(std::vector<std::int16_t> a, const std::vector<std::int16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::int16_t> Slice(const std::vector<std::int16_t>& v, std::size_t frame, std::size_t frames) {
  return std::vector<std::int16_t>(v.begin() + frame * 2, v.begin() + (frame + frames) * 2);
}

class StreamTest : public SoundSystemTest {
 protected:
  // Adds `pcm` as a WAVE image source of `kind`.
  int AddSource(Handle h, const std::vector<std::int16_t>& pcm, int loopCount,
                int kind = kStreamSourceMemory, int rate = 44100, Handle unionHandle = -1) {
    images_.push_back(MakeWave(2, rate, 16, Pcm16(pcm)));
    const std::string& image = images_.back();
    void* stream = CreateMemoryStream(image.data(), image.size());
    const int result = AddSreamSound(h, GetMemoryStreamOps(), stream, loopCount, kind, unionHandle);
    // Kind 3 keeps the stream (and closes it); the others are done with it.
    if (kind != kStreamSourceStream || result != 0) GetMemoryStreamOps()->Close(stream);
    return result;
  }
  std::vector<std::string> images_;  // kept alive for kind 3
};

TEST_F(StreamTest, LongFileStreamsEqualToItsPcm) {
  // 181 s of 8-bit mono at the output rate: streamed, and every sample arrives unchanged.
  std::string pcm(44100 * 181, '\0');
  std::uint32_t x = 5;
  for (char& c : pcm) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  const Handle h = LoadBytes("long.wav", MakeWave(1, 44100, 8, pcm));
  ASSERT_GE(h, 0);
  ASSERT_EQ(LookupReadySound(h)->streamFlag, 1);
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
  const int frames = 44100 * 12;  // about 100 refills
  const std::vector<std::int16_t> out = Pull(frames, 4410);
  for (int i = 0; i < frames; ++i) {
    const std::int16_t want = static_cast<std::int16_t>((static_cast<unsigned char>(pcm[i]) - 128) * 256);
    ASSERT_EQ(out[2 * i], want) << i;
    ASSERT_EQ(out[2 * i + 1], want) << i;
  }
}

TEST_F(StreamTest, OneShotPlaysOnceThenEnds) {
  const std::vector<std::int16_t> a = Noise(30000, 1);
  const Handle h = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(h, a, 0), 0);
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
  const std::vector<std::int16_t> out = Pull(30000 + 22050);
  EXPECT_EQ(Slice(out, 0, 30000), a);
  EXPECT_EQ(Slice(out, 30000, 5000), std::vector<std::int16_t>(10000, 0));
  EXPECT_EQ(IsSoundPlaying(h), 0);
  // Played again without restart after its end, it starts from the beginning.
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 0), 0);
  EXPECT_EQ(Slice(Pull(1000), 0, 1000), Slice(a, 0, 1000));
}

TEST_F(StreamTest, PlayTypeThreeLoopsOverAllSources) {
  const std::vector<std::int16_t> a = Noise(20000, 2);
  const std::vector<std::int16_t> b = Noise(7000, 3);
  const Handle h = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(h, a, 0), 0);
  ASSERT_EQ(AddSource(h, b, 0), 0);
  ASSERT_EQ(PlaySoundHandle(h, kPlayLoop, 1), 0);
  const std::vector<std::int16_t> cycle = Cat(a, b);
  const std::vector<std::int16_t> out = Pull(27000 * 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Slice(out, 27000 * i, 27000), cycle) << "cycle " << i;
  EXPECT_EQ(IsSoundPlaying(h), 1);
}

TEST_F(StreamTest, LoopCountOnePlaysTwiceThenTheNextSource) {
  const std::vector<std::int16_t> a = Noise(15000, 4);
  const std::vector<std::int16_t> b = Noise(9000, 5);
  const Handle h = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(h, a, 1), 0);
  ASSERT_EQ(AddSource(h, b, 0), 0);
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
  const std::vector<std::int16_t> out = Pull(15000 * 2 + 9000 + 30000);
  EXPECT_EQ(Slice(out, 0, 39000), Cat(Cat(a, a), b));
  EXPECT_EQ(Slice(out, 39000, 1000), std::vector<std::int16_t>(2000, 0));
  EXPECT_EQ(IsSoundPlaying(h), 0);
}

TEST_F(StreamTest, EndlessSourceReturnsToItsLoopStart) {
  const std::vector<std::int16_t> a = Noise(10000, 6);
  const Handle h = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(h, a, -1), 0);
  ASSERT_EQ(SetStreamSourceRange(h, 0, 4000, 8000), 0);
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
  const std::vector<std::int16_t> out = Pull(8000 + 4000 * 10);
  EXPECT_EQ(Slice(out, 0, 8000), Slice(a, 0, 8000));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Slice(out, 8000 + 4000 * i, 4000), Slice(a, 4000, 4000));
  EXPECT_EQ(IsSoundPlaying(h), 1);
}

TEST_F(StreamTest, StopKeepsThePositionAndRestartRewinds) {
  const std::vector<std::int16_t> a = Noise(100000, 7);
  const Handle h = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(h, a, 0), 0);
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
  Pull(30000);
  ASSERT_EQ(StopSoundHandle(h), 0);
  EXPECT_EQ(IsSoundPlaying(h), 0);
  EXPECT_EQ(Pull(5000), std::vector<std::int16_t>(10000, 0));
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 0), 0);
  EXPECT_EQ(Pull(40000), Slice(a, 30000, 40000));
  // Playing with restart 0 leaves it alone; restart 1 starts over.
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 0), 0);
  EXPECT_EQ(Pull(1000), Slice(a, 70000, 1000));
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
  EXPECT_EQ(Pull(50000), Slice(a, 0, 50000));
}

TEST_F(StreamTest, SourceKindsSoundAlike) {
  const std::vector<std::int16_t> a = Noise(20000, 8);
  for (const int kind : {kStreamSourceDecoded, kStreamSourceMemory, kStreamSourceStream}) {
    SCOPED_TRACE(kind);
    const Handle h = CreateStreamSoundHandle();
    ASSERT_EQ(AddSource(h, a, 0, kind), 0);
    ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
    EXPECT_EQ(Pull(20000), a);
    ASSERT_EQ(DeleteHandle(h), 0);
  }
}

// Ogg sources keep their decoder state in the source's converter, which must stay where it was
// set up when the source joins its sound: every kind streams exactly what the converter decodes.
TEST_F(StreamTest, OggVorbisSourcesStreamWhatTheyDecode) {
  const auto in = dir_.path() / "in.wav";
  const auto out = dir_.path() / "out.ogg";
  WriteFile(in, MakeWave(2, 44100, 16, Pcm16(Sine(22050, 44100, 1000.0, 0.5, 2))));
  ASSERT_TRUE(RunCommand("oggenc -Q -q 4 -o " + out.string() + " " + in.string())) << "oggenc";
  const std::string ogg = kumipaz_test::ReadFileBytes(out);
  MemoryConverter whole(ogg);
  ASSERT_EQ(whole.setup, 0);
  const std::vector<std::int16_t> pcm = whole.DecodeAll();
  ASSERT_EQ(pcm.size(), 22050u * 2);
  for (const int kind : {kStreamSourceDecoded, kStreamSourceMemory, kStreamSourceStream}) {
    SCOPED_TRACE(kind);
    images_.push_back(ogg);
    void* stream = CreateMemoryStream(images_.back().data(), images_.back().size());
    const Handle h = CreateStreamSoundHandle();
    const int added = AddSreamSound(h, GetMemoryStreamOps(), stream, 0, kind, -1);
    if (kind != kStreamSourceStream || added != 0) GetMemoryStreamOps()->Close(stream);
    ASSERT_EQ(added, 0);
    ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
    EXPECT_EQ(Pull(22050), pcm);
    ASSERT_EQ(DeleteHandle(h), 0);
  }
}

TEST_F(StreamTest, AddedSourcesAreChecked) {
  const std::vector<std::int16_t> a = Noise(5000, 9);
  const Handle h = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(h, a, 0), 0);
  EXPECT_EQ(AddSource(h, a, 0, kStreamSourceMemory, 22050), -1);  // another rate
  EXPECT_EQ(AddSource(h, a, 0), 0);
  EXPECT_EQ(AddSource(h, a, 0), 0);
  EXPECT_EQ(AddSource(h, a, 0), -1);  // three at most
  EXPECT_EQ(LookupReadySound(h)->stream->sourceCount, 3);
  EXPECT_EQ(LookupReadySound(h)->stream->totalSamples, 15000);

  const Handle playing = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(playing, a, 0), 0);
  PlaySoundHandle(playing, kPlayLoop, 1);
  EXPECT_EQ(AddSource(playing, a, 0), -1);

  // A sound held in memory takes no sources.
  const Handle memory = LoadBytes("m.wav", MakeWave(2, 44100, 16, Pcm16(a)));
  EXPECT_EQ(AddSource(memory, a, 0), -1);
  EXPECT_EQ(AddSource(h, {}, 0, 7), -1);  // unknown kind
  std::string junk = "not a sound file at all, just text";
  void* stream = CreateMemoryStream(junk.data(), junk.size());
  EXPECT_EQ(AddSreamSound(h, GetMemoryStreamOps(), stream, 0, kStreamSourceMemory, -1), -1);
  GetMemoryStreamOps()->Close(stream);
}

TEST_F(StreamTest, SourcesWithoutDataEndInsteadOfSpinning) {
  const Handle h = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(h, {}, 0), 0);
  ASSERT_EQ(AddSource(h, {}, -1), 0);
  ASSERT_EQ(PlaySoundHandle(h, kPlayLoop, 1), 0);
  EXPECT_EQ(Pull(44100), std::vector<std::int16_t>(88200, 0));
  EXPECT_EQ(IsSoundPlaying(h), 0);
}

TEST_F(StreamTest, SuspendedStreamResumesWhereItWas) {
  const std::vector<std::int16_t> a = Noise(80000, 10);
  const Handle h = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(h, a, 0), 0);
  PlaySoundHandle(h, kPlayBack, 1);
  Pull(20000);
  SuspendAllSounds();
  EXPECT_EQ(IsSoundPlaying(h), 1);
  EXPECT_EQ(Pull(3000), std::vector<std::int16_t>(6000, 0));
  ResumeAllSounds();
  EXPECT_EQ(Pull(30000), Slice(a, 20000, 30000));
}

TEST_F(StreamTest, UnderrunPicksUpAtTheCursor) {
  // 0.9 s pulled without a refill runs past the 0.75 s written first: the next refill writes
  // the following data at the cursor instead of behind it, where it would wait a whole turn.
  const std::vector<std::int16_t> a = Noise(44100 * 5, 11);
  const Handle h = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(h, a, 0), 0);
  PlaySoundHandle(h, kPlayBack, 1);
  const int firstWrite = 44100 * 192 / 256;
  EXPECT_EQ(Slice(Pull(39690, 39690), 0, firstWrite), Slice(a, 0, firstWrite));
  EXPECT_EQ(Pull(4410), Slice(a, firstWrite, 4410));
  EXPECT_EQ(IsSoundPlaying(h), 1);
}

}  // namespace

// A stream made with an owner's handle as its union handle plays through the owner's output:
// one buffer, the sounds taking turns, the one that played last being the one heard.
TEST_F(StreamTest, UnionSoundsTakeTurnsOnOneOutput) {
  const std::vector<std::int16_t> a = Noise(100000, 11);
  const std::vector<std::int16_t> b = Noise(60000, 12);
  const Handle owner = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(owner, a, 0), 0);
  const Handle sharer = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(sharer, b, 0, kStreamSourceMemory, 44100, owner), 0);
  ASSERT_EQ(GetStreamOutputBuffer(LookupReadySound(sharer)),
            GetStreamOutputBuffer(LookupReadySound(owner)));

  ASSERT_EQ(PlaySoundHandle(owner, kPlayBack, 1), 0);
  EXPECT_EQ(Pull(20000), Slice(a, 0, 20000));
  // The sharer takes the output over: only it is heard and reported playing.
  ASSERT_EQ(PlaySoundHandle(sharer, kPlayBack, 1), 0);
  EXPECT_EQ(IsSoundPlaying(owner), 0);
  EXPECT_EQ(IsSoundPlaying(sharer), 1);
  EXPECT_EQ(GetPlayingSoundBufferCount(), 1);
  EXPECT_EQ(Pull(30000), Slice(b, 0, 30000));
  // Stopping the owner, which is not playing, leaves the sharer playing.
  ASSERT_EQ(StopSoundHandle(owner), 0);
  EXPECT_EQ(Pull(1000), Slice(b, 30000, 1000));
  // The owner resumes where it was heard.
  ASSERT_EQ(PlaySoundHandle(owner, kPlayBack, 0), 0);
  EXPECT_EQ(IsSoundPlaying(sharer), 0);
  EXPECT_EQ(Pull(30000), Slice(a, 20000, 30000));
  // Suspend and resume bring back only the sound that was playing.
  SuspendAllSounds();
  EXPECT_EQ(IsSoundPlaying(owner), 1);
  EXPECT_EQ(IsSoundPlaying(sharer), 0);
  ResumeAllSounds();
  EXPECT_EQ(Pull(1000), Slice(a, 50000, 1000));
}

TEST_F(StreamTest, UnionHandleIsOnlyUsedWhenItCanBeShared) {
  const std::vector<std::int16_t> a = Noise(5000, 13);
  const Handle owner = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(owner, a, 0), 0);
  const Handle sharer = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(sharer, a, 0, kStreamSourceMemory, 44100, owner), 0);
  const Handle memory = LoadBytes("m.wav", MakeWave(2, 44100, 16, Pcm16(a)));
  const Handle deleted = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(deleted, a, 0), 0);
  ASSERT_EQ(DeleteHandle(deleted), 0);
  const Handle empty = CreateStreamSoundHandle();  // no sources, so no output yet

  struct Case {
    const char* what;
    Handle unionHandle;
    int rate;
  };
  const Case cases[] = {
      {"another format", owner, 22050},    {"a sound that shares", sharer, 44100},
      {"a memory sound", memory, 44100},   {"a deleted handle", deleted, 44100},
      {"a stream without data", empty, 44100}, {"no handle", 12345, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Handle h = CreateStreamSoundHandle();
    ASSERT_EQ(AddSource(h, a, 0, kStreamSourceMemory, c.rate, c.unionHandle), 0);
    EXPECT_EQ(LookupReadySound(h)->stream->sharing, 0);
    EXPECT_NE(GetStreamOutputBuffer(LookupReadySound(h)),
              GetStreamOutputBuffer(LookupReadySound(owner)));
    ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);
    const std::vector<std::int16_t> out = Pull(5000);
    if (c.rate == 44100) {
      EXPECT_EQ(out, a);
    }
    ASSERT_EQ(DeleteHandle(h), 0);
  }
}

// The output lives while any sound uses it: deleting the owner leaves a playing sharer playing,
// and the last one to go frees it.
TEST_F(StreamTest, SharedOutputOutlivesItsOwner) {
  const std::vector<std::int16_t> a = Noise(40000, 14);
  const std::vector<std::int16_t> b = Noise(40000, 15);
  const int blocksBefore = GetLiveBlockCount();
  const Handle owner = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(owner, a, 0), 0);
  const Handle sharer = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(sharer, b, 0, kStreamSourceMemory, 44100, owner), 0);
  ASSERT_EQ(PlaySoundHandle(sharer, kPlayBack, 1), 0);
  EXPECT_EQ(Pull(10000), Slice(b, 0, 10000));
  ASSERT_EQ(DeleteHandle(owner), 0);
  EXPECT_EQ(IsSoundPlaying(sharer), 1);
  EXPECT_EQ(Pull(20000), Slice(b, 10000, 20000));
  ASSERT_EQ(DeleteHandle(sharer), 0);
  EXPECT_EQ(GetPlayingSoundBufferCount(), 0);
  EXPECT_EQ(GetLiveBlockCount(), blocksBefore);

  // Deleting the sound that plays stops the output; the other can take it again.
  const Handle first = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(first, a, 0), 0);
  const Handle second = CreateStreamSoundHandle();
  ASSERT_EQ(AddSource(second, b, 0, kStreamSourceMemory, 44100, first), 0);
  ASSERT_EQ(PlaySoundHandle(second, kPlayBack, 1), 0);
  Pull(5000);
  ASSERT_EQ(DeleteHandle(second), 0);
  EXPECT_EQ(GetPlayingSoundBufferCount(), 0);
  EXPECT_EQ(IsSoundPlaying(first), 0);
  ASSERT_EQ(PlaySoundHandle(first, kPlayBack, 1), 0);
  EXPECT_EQ(Pull(10000), Slice(a, 0, 10000));
}
