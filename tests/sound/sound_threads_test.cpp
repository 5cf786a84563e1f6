// The sound layer with real threads: PlaySoundHandle's wait of play type 0 while another thread
// consumes the output, the sound thread refilling a streamed sound while the output is pulled
// on another thread, buffer calls that do not wait for a mix in progress and calls hammered
// while another thread mixes, loads on the loader threads, and the platform device on SDL's
// dummy driver (no sound card needed). Runs under the thread sanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "ViZav/AsyncLoad.h"
#include "ViZav/Sound.h"
#include "loader/loader.h"
#include "loader_hold.h"
#include "sound/sound_voice.h"
#include "sound_fixtures.h"

namespace {

using namespace ViZav;
using namespace sound_test;

// Pulls the capture output on its own thread until stopped, counting the frames of the pulls it
// has finished.
class Puller {
 public:
  explicit Puller(int framesPerPull) {
    thread_ = std::thread([this, framesPerPull] {
      std::vector<std::int16_t> out(static_cast<std::size_t>(framesPerPull) * 2);
      while (!stop_.load()) {
        CaptureSoundOutput(out.data(), framesPerPull);
        frames_.fetch_add(framesPerPull);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~Puller() { Stop(); }
  // Frames of the pulls finished so far.
  long Frames() const { return frames_.load(); }
  // Lets the pull in progress finish, stops, and returns the frames of every pull made. A count
  // read while the thread runs may still miss the pull in progress.
  long Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    return frames_.load();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> frames_{0};
  std::thread thread_;
};

TEST_F(SoundSystemTest, PlayTypeZeroReturnsWhenTheSoundHasEnded) {
  const Handle h = LoadBytes("short.wav", MakeWave(2, 44100, 16, Pcm16(Sine(8820, 44100, 440, 0.3, 2))));
  ASSERT_GE(h, 0);
  Puller puller(441);
  ASSERT_EQ(PlaySoundHandle(h, kPlayWait, 1), 0);
  // The sound ended inside one of the puller's pulls, which may still be running: once it has
  // finished, every frame of the sound has been pulled.
  EXPECT_GE(puller.Stop(), 8820);
  EXPECT_EQ(IsSoundPlaying(h), 0);
}

class SoundThreadTest : public SoundSystemTest {
 protected:
  void SetUp() override { StartSound(2); }
};

TEST_F(SoundThreadTest, SoundThreadKeepsAStreamFlowing) {
  ASSERT_EQ(GetSoundSystem().threadRunning, 1);
  std::vector<std::int16_t> pcm(44100 * 2 * 3);
  std::uint32_t x = 3;
  for (auto& s : pcm) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<std::int16_t>(x >> 16);
  }
  const std::string image = MakeWave(2, 44100, 16, Pcm16(pcm));
  const Handle h = CreateStreamSoundHandle();
  void* stream = CreateMemoryStream(image.data(), image.size());
  ASSERT_EQ(AddSreamSound(h, GetMemoryStreamOps(), stream, 0, kStreamSourceMemory, -1), 0);
  GetMemoryStreamOps()->Close(stream);
  SoundRecord* r = LookupReadySound(h);
  ASSERT_EQ(PlaySoundHandle(h, kPlayBack, 1), 0);

  // This thread stands in for the device, pulling as fast as the sound thread's refills allow
  // (never below 0.5 s queued while data remains); the refills are all the sound thread's.
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> chunk(441 * 2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (out.size() < pcm.size() && std::chrono::steady_clock::now() < deadline) {
    std::uint64_t queued;
    int ending;
    {
      VZ_LOCK_SCOPE(GetSoundSystem().streamLock);
      // What is queued now: written, less what was played up to the last refill and since.
      const SoundStreamState* st = r->stream;
      std::size_t cursor = 0;
      GetSoundBufferPosition(GetStreamOutputBuffer(r), &cursor);
      const std::uint64_t since = (cursor + st->bufferBytes - st->lastCursor) % st->bufferBytes;
      queued = st->writtenTotal - st->playedTotal - since;
      ending = st->ending;
    }
    if (queued < 44100 * 4 / 2 && !ending) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    ASSERT_EQ(CaptureSoundOutput(chunk.data(), 441), 0);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  ASSERT_GE(out.size(), pcm.size());
  out.resize(pcm.size());
  EXPECT_EQ(out, pcm);
}

TEST_F(SoundSystemTest, LoadsOnTheLoaderThreads) {
  ASSERT_EQ(StartLoaderPool(2), 0);
  WriteFile(dir_.path() / "a.wav", MakeWave(1, 44100, 16, Pcm16(Sine(4410, 44100, 440, 0.5))));
  // The loader is held while the loads are queued, so both are still loading below.
  kumipaz_test::LoaderHold hold;
  ASSERT_TRUE(hold.Hold()) << "the loader thread did not start";
  SetAsyncLoadFlag(1);
  const Handle good = LoadSoundFile(u"a.wav", 2, -1);
  const Handle missing = LoadSoundFile(u"missing.wav", 1, -1);
  SetAsyncLoadFlag(0);
  ASSERT_GE(good, 0);
  ASSERT_GE(missing, 0);
  // Until a load is done its handle is refused.
  for (Handle h : {good, missing}) {
    EXPECT_EQ(IsHandleLoading(h), 1);
    EXPECT_EQ(IsSoundPlaying(h), -1);
  }
  hold.Release();
  // A failed load's handle goes away on this thread, so using it meanwhile is safe.
  while (IsHandleLoading(missing) != -1) {
    EXPECT_EQ(IsSoundPlaying(missing), -1);
    ServeMainThreadRequests();
  }
  WaitAllAsyncLoads();
  EXPECT_EQ(IsHandleLoading(good), 0);
  EXPECT_EQ(IsHandleLoading(missing), -1);
  EXPECT_EQ(LookupReadySound(good)->bufferCount, 2);
  ASSERT_EQ(PlaySoundHandle(good, kPlayBack, 1), 0);
  std::vector<std::int16_t> out(20);
  CaptureSoundOutput(out.data(), 10);
  EXPECT_NE(out, std::vector<std::int16_t>(20, 0));
  StopLoaderPool();
}

TEST(SoundDevice, PlaysOnTheDummyDriver) {
  kumipaz_test::ScopedTempDir dir;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SetSoundOutputKind(kSoundOutputDevice);
  const SoundConfig config{.processorCount = 2, .midiMode = 0, .useXAudio2 = 0};
  ASSERT_EQ(StartSound(config, nullptr), 0);
  EXPECT_EQ(IsSoundOutputOpen(), 1);
  EXPECT_EQ(CaptureSoundOutput(nullptr, 0), -1);  // the capture output is not the one open
  WriteFile(dir.path() / "b.wav", MakeWave(2, 22050, 16, Pcm16(Sine(1102, 22050, 440, 0.5, 2))));
  const Handle h = LoadSoundFile(u"b.wav", 1, -1);
  ASSERT_GE(h, 0);
  ASSERT_EQ(PlaySoundHandle(h, kPlayWait, 1), 0);
  EXPECT_EQ(IsSoundPlaying(h), 0);
  ASSERT_EQ(PlaySoundHandle(h, kPlayLoop, 1), 0);
  // The device's thread plays the loop on: once its play cursor has gone back to the start, the
  // sound is still playing. The deadline only keeps a silent device from hanging the test.
  const SoundBuffer* buffer = &LookupReadySound(h)->buffers[LookupReadySound(h)->cursor];
  std::size_t last = 0;
  bool wrapped = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!wrapped && std::chrono::steady_clock::now() < deadline) {
    std::size_t position = 0;
    ASSERT_EQ(GetSoundBufferPosition(buffer, &position), 0);
    wrapped = position < last;
    last = position;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(wrapped) << "the device never played the loop through";
  EXPECT_EQ(IsSoundPlaying(h), 1);
  StopSound();
  EXPECT_EQ(IsSoundOutputOpen(), 0);
  SetSoundOutputKind(kSoundOutputCapture);
  unsetenv("SDL_AUDIODRIVER");
}

// A buffer of `frames` mono frames at the output rate (so mixed sample for sample), all holding
// `value`.
struct ConstantBuffer {
  SoundBuffer buffer{};
  ConstantBuffer(int frames, std::int16_t value) {
    const WaveFormat f = MakePcm16Format(1, 44100);
    EXPECT_EQ(CreateSoundBuffer(&buffer, &f, static_cast<std::size_t>(frames) * 2, 0), 0);
    void* p1;
    void* p2;
    std::size_t n1;
    std::size_t n2;
    EXPECT_EQ(LockSoundBuffer(&buffer, 0, static_cast<std::size_t>(frames) * 2, &p1, &n1, &p2, &n2), 0);
    std::fill_n(static_cast<std::int16_t*>(p1), frames, value);
    UnlockSoundBuffer(&buffer);
  }
  ~ConstantBuffer() { ReleaseSoundBuffer(&buffer); }
};

// A mix in progress holds no lock that buffer calls take. A stream refill's real Lock on a
// playing buffer (on its own thread) keeps a mix waiting between its snapshot and its
// resampling; meanwhile this thread's volume, pan, frequency, position, play, stop and release
// calls return, and they take effect from the next mix: the held mix plays what its snapshot
// says, including the buffer released meanwhile, whose samples stay valid until that mix
// returns. A refill of a buffer stopped meanwhile still takes the sample lock, since the held
// mix will read it.
TEST_F(SoundSystemTest, BufferCallsDoNotWaitForAMixInProgress) {
  ConstantBuffer written(64, 1000);
  ConstantBuffer quiet(64, 2000);
  ConstantBuffer released(64, 4000);
  ConstantBuffer stopped(64, 300);
  ConstantBuffer once(32, 100);
  for (ConstantBuffer* b : {&written, &quiet, &released, &stopped}) PlaySoundBuffer(&b->buffer, 1);
  PlaySoundBuffer(&once.buffer, 0);
  // The refill writes 1500 over `written` and keeps its lock until told to go on; then it
  // writes 600 over `stopped` and lets go of both.
  std::atomic<int> refill{0};  // 1: `written` locked and written; 2: go on
  int stoppedLockHeld = -1;
  std::thread refiller([&] {
    void* p1;
    void* p2;
    std::size_t n1;
    std::size_t n2;
    EXPECT_EQ(LockSoundBuffer(&written.buffer, 0, 128, &p1, &n1, &p2, &n2), 0);
    std::fill_n(static_cast<std::int16_t*>(p1), 64, 1500);
    refill.store(1);
    while (refill.load() != 2) std::this_thread::yield();
    EXPECT_EQ(LockSoundBuffer(&stopped.buffer, 0, 128, &p1, &n1, &p2, &n2), 0);
    stoppedLockHeld = stopped.buffer.lockHeld;
    std::fill_n(static_cast<std::int16_t*>(p1), 64, 600);
    UnlockSoundBuffer(&stopped.buffer);
    UnlockSoundBuffer(&written.buffer);
  });
  while (refill.load() != 1) std::this_thread::yield();
  std::vector<std::int16_t> held(128);
  std::atomic<bool> mixed{false};
  std::thread mixer([&] {
    CaptureSoundOutput(held.data(), 64);
    mixed.store(true);
  });
  // The mix has taken its snapshot once it holds the written samples; it must not finish before
  // the refill lets go.
  const SoundSamples* samples = GetSoundBufferSamples(&written.buffer);
  bool inProgress = false;
  while (!inProgress && !mixed.load()) {
    {
      VZ_LOCK_SCOPE(GetSoundMixer().lock);
      inProgress = samples->mixingVoices > 0;
    }
    if (!inProgress) std::this_thread::yield();
  }
  if (!inProgress) {
    refill.store(2);
    mixer.join();
    refiller.join();
    FAIL() << "the mix did not wait for the refill's lock";
  }
  for (int c = 0; c < kSoundChannelVolumes; ++c) SetSoundBufferVolume(&quiet.buffer, c, -10000);
  SetSoundBufferPan(&quiet.buffer, 3000);
  SetSoundBufferFrequency(&quiet.buffer, 22050);
  SetSoundBufferPosition(&quiet.buffer, 20);
  PlaySoundBuffer(&once.buffer, 1);  // ends in the held mix: plays on from its start, looping
  StopSoundBuffer(&stopped.buffer);
  ReleaseSoundBuffer(&released.buffer);
  EXPECT_EQ(GetPlayingSoundBufferCount(), 3);
  refill.store(2);
  mixer.join();
  refiller.join();
  EXPECT_EQ(stoppedLockHeld, 1);

  // The held mix, on the data written before it read: all five voices at full volume, the
  // one-shot for its 32 frames.
  std::vector<std::int16_t> want(128, 8100);
  std::fill_n(want.begin(), 64, 8200);
  EXPECT_EQ(held, want);
  // The next: `quiet` silenced, `stopped` and `released` gone, `once` looping; the position set
  // during the mix was kept.
  EXPECT_EQ(Pull(64), std::vector<std::int16_t>(128, 1600));
  std::size_t position = 0;
  GetSoundBufferPosition(&quiet.buffer, &position);
  EXPECT_EQ(position, 20u + 2 * 32);  // 64 frames of 22050 played on from frame 10
  EXPECT_EQ(IsSoundBufferPlaying(&once.buffer), 1);
  // The released voice waited for the mix that held it; the next release frees it too (voice
  // record and samples of both).
  {
    VZ_LOCK_SCOPE(GetSoundMixer().lock);
    EXPECT_NE(GetSoundMixer().released, nullptr);
  }
  const int blocks = GetLiveBlockCount();
  ReleaseSoundBuffer(&once.buffer);
  EXPECT_EQ(GetLiveBlockCount(), blocks - 4);
  VZ_LOCK_SCOPE(GetSoundMixer().lock);
  EXPECT_EQ(GetSoundMixer().released, nullptr);
}

// Calls hammered from this thread while another thread mixes and the sound thread refills a
// stream: plays, stops, volumes, pans, frequencies, position moves, and deletions of sounds
// that are playing. Every round waits until the mixer has finished another pull, so calls and
// mixes keep crossing; the thread sanitizer and the final state are the checks.
TEST_F(SoundThreadTest, CallsFromTheMainThreadWhileTheMixerMixes) {
  ASSERT_EQ(GetSoundSystem().threadRunning, 1);
  const std::string image = MakeWave(1, 22050, 16, Pcm16(Sine(2205, 22050, 440, 0.3)));
  WriteFile(dir_.path() / "short.wav", image);
  const Handle kept = LoadSoundFile(u"short.wav", 4, -1);
  ASSERT_GE(kept, 0);
  const std::string music = MakeWave(2, 44100, 16, Pcm16(Sine(44100, 44100, 330, 0.2, 2)));
  const Handle stream = CreateStreamSoundHandle();
  void* source = CreateMemoryStream(music.data(), music.size());
  ASSERT_EQ(AddSreamSound(stream, GetMemoryStreamOps(), source, 0, kStreamSourceMemory, -1), 0);
  GetMemoryStreamOps()->Close(source);

  Puller puller(256);
  Handle previous = -1;
  for (int round = 0; round < 200; ++round) {
    const long pulled = puller.Frames();
    ASSERT_EQ(PlaySoundHandle(kept, round % 3 == 0 ? kPlayLoop : kPlayBack, round % 2), 0);
    SetSoundVolume(round * 37 % 256, kept);
    SoundRecord* r = LookupReadySound(kept);
    for (int i = 0; i < r->bufferCount; ++i) {
      SetSoundBufferPan(&r->buffers[i], round * 1234 % 20001 - 10000);
      SetSoundBufferFrequency(&r->buffers[i], 11025 + round * 997 % 80000);
      if (round % 5 == 0) SetSoundBufferPosition(&r->buffers[i], static_cast<std::size_t>(round) * 2);
    }
    if (round % 4 == 1) StopSoundHandle(kept);
    const Handle temporary = LoadSoundFile(u"short.wav", 2, -1);
    ASSERT_GE(temporary, 0);
    ASSERT_EQ(PlaySoundHandle(temporary, kPlayLoop, 1), 0);
    if (previous >= 0) {
      ASSERT_EQ(DeleteHandle(previous), 0);  // playing
    }
    previous = temporary;
    if (round % 10 == 0) {
      ASSERT_EQ(PlaySoundHandle(stream, kPlayLoop, round % 20 == 0), 0);
    }
    if (round % 10 == 5) StopSoundHandle(stream);
    while (puller.Frames() == pulled) std::this_thread::yield();
  }
  puller.Stop();
  // With no mix in progress, the next release frees every voice a mix had kept.
  ASSERT_EQ(DeleteHandle(previous), 0);
  {
    VZ_LOCK_SCOPE(GetSoundMixer().lock);
    EXPECT_EQ(GetSoundMixer().released, nullptr);
  }
  StopSoundHandle(kept);
  StopSoundHandle(stream);
  EXPECT_EQ(GetPlayingSoundBufferCount(), 0);
}

}  // namespace
