// The sound system's start and end: the "Sound", "SoftSound" and "Music" handle types, the
// locks and lists, the load settings, the audio output, and the sound thread that refills
// streamed sounds every 10 ms on machines with more than one processor (a one-processor machine
// does the same work in the message pump's frame services). Depends on the handle manager, the
// output, the streams, the library decoders and the platform's processor count.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/sound_codecs.h"
#include "sound/sound_internal.h"
#include "sound/sound_output.h"

namespace ViZav {
namespace {

// The records of the two handle types the game does not use: a sound held as samples in memory,
// and a piece of MIDI music.
struct SoftSoundRecord {
  HandleEntry header;
  WaveFormat format;
  SoundSamples* samples;
};
struct MusicRecord {
  HandleEntry header;
  int playing;
};

int DeleteSoftSoundRecord(HandleEntry* entry) {
  auto* r = reinterpret_cast<SoftSoundRecord*>(entry);
  ReleaseSoundSamples(r->samples);
  r->samples = nullptr;
  return 0;
}

struct SoundThread {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
};
SoundThread gThread;

void SoundThreadBody() {
  // Refilling streamed sounds is time-critical: a late refill is heard as a gap.
  PlatformRaiseThreadPriority();
  std::unique_lock<std::mutex> hold(gThread.mutex);
  while (!gThread.stop) {
    hold.unlock();
    // The engine keeps no 3D sound list and no software-sound players: streamed sounds are
    // the work.
    ProcessStreamSounds();
    hold.lock();
    gThread.wake.wait_for(hold, std::chrono::milliseconds(10), [] { return gThread.stop; });
  }
}

void StartSoundThread() {
  {
    std::lock_guard<std::mutex> hold(gThread.mutex);
    gThread.stop = false;
  }
  gThread.thread = std::thread(SoundThreadBody);
  GetSoundSystem().threadRunning = 1;
}

void StopSoundThread() {
  if (!GetSoundSystem().threadRunning) return;
  {
    std::lock_guard<std::mutex> hold(gThread.mutex);
    gThread.stop = true;
  }
  gThread.wake.notify_all();
  gThread.thread.join();
  GetSoundSystem().threadRunning = 0;
}

void UnregisterSoundTypes() {
  UnregisterHandleType(kHandleMusic);
  UnregisterHandleType(kHandleSoftSound);
  UnregisterHandleType(kHandleSound);
}

}  // namespace

SoundSystem& GetSoundSystem() {
  static SoundSystem system;
  return system;
}

int SoundProcessorCount() {
  const int count = GetSoundSystem().processorCount;
  return count > 0 ? count : PlatformLogicalProcessorCount();
}

int StartSound(const SoundConfig& config, SoundStartReport* report) {
  SoundSystem& sys = GetSoundSystem();
  if (sys.initialised) return 0;
  if (sys.outputRate == 0) sys.outputRate = kSoundOutputRate;
  sys.processorCount = config.processorCount;
  if (RegisterHandleType(kHandleSound, sizeof(SoundRecord), kSoundHandleMax, nullptr,
                         DeleteSoundRecord, "Sound") != 0 ||
      RegisterHandleType(kHandleSoftSound, sizeof(SoftSoundRecord), kSoftSoundHandleMax,
                         nullptr, DeleteSoftSoundRecord, "SoftSound") != 0 ||
      RegisterHandleType(kHandleMusic, sizeof(MusicRecord), kMusicHandleMax, nullptr, nullptr,
                         "Music") != 0) {
    UnregisterSoundTypes();
    return -1;
  }
  InitHandleList(&sys.sounds);
  InitHandleList(&sys.streams);
  sys.load = SoundLoadSettings{0, 2, 0, 0, {0, 0}};
  int useXAudio2 = config.useXAudio2;
  const int opened = OpenSoundOutput(config.midiMode, &useXAudio2);
  if (report != nullptr) report->useXAudio2 = useXAudio2;
  if (opened != 0) {
    UnregisterSoundTypes();
    return -1;
  }
  StartSoundCodecs();
  sys.initialised = 1;
  if (SoundProcessorCount() > 1) StartSoundThread();
  return 0;
}

int StopSound() {
  SoundSystem& sys = GetSoundSystem();
  if (!sys.initialised) return 0;
  StopSoundThread();
  UnregisterSoundTypes();
  sys.initialised = 0;
  CloseSoundOutput();
  return 0;
}

SoundRecord* LookupReadySound(Handle handle) {
  if (!GetSoundSystem().initialised) return nullptr;
  if (IsHandleLoading(handle) != 0) return nullptr;
  auto* r = reinterpret_cast<SoundRecord*>(LookupHandleOfType(handle, kHandleSound));
  return r != nullptr && r->ready ? r : nullptr;
}

void ListSoundRecord(SoundRecord* r) {
  SoundSystem& sys = GetSoundSystem();
  VZ_LOCK_SCOPE(sys.soundLock);
  if (!r->listed) {
    r->node.data = r;
    r->node.handle = r->header.handle;
    InsertHandleListNode(&sys.sounds.head, &r->node);
    r->listed = 1;
  }
  r->ready = 1;
}

}  // namespace ViZav
