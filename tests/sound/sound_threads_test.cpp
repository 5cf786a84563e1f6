// The sound layer with real threads: PlaySoundHandle's wait of play type 0 while another thread
// consumes the output, the sound thread refilling a streamed sound while the output is pulled
// on another thread, loads on the loader threads, and the platform device on SDL's dummy driver
// (no sound card needed). Runs under the thread sanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ViZav/AsyncLoad.h"
#include "ViZav/Sound.h"
#include "loader/loader.h"
#include "loader_hold.h"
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
  GetEngineState().processorCount = 2;
  SetSoundOutputKind(kSoundOutputDevice);
  ASSERT_EQ(InitSound(), 0);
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
  EndSound();
  EXPECT_EQ(IsSoundOutputOpen(), 0);
  SetSoundOutputKind(kSoundOutputCapture);
  GetEngineState().processorCount = 0;
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
