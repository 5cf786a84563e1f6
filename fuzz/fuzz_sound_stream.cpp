// Fuzz target for streamed sounds: the sound system runs once on the capture output without its
// sound thread, and each input becomes one to three sources of a streamed sound (decoded at
// setup, copied into memory, or read from the caller's stream while playing), or a file that
// LoadSoundFile loads from a private temporary folder (streamed when it lasts long enough).
// The first bytes choose the source kind and count, loop counts, a loop range, the play type,
// whether a second streamed sound shares the first one's output, and how long to play; the rest
// is the sound data. The sound is played into the capture output with a refill after every pull,
// stopped, resumed, turned down, suspended and resumed with everything else, and deleted.
// Any crash, overrun or hang is a finding.
// Depends on the engine's sound internals (streams, output, system), memory streams, the log
// switch and fuzz_support.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ViZav/Log.h"
#include "ViZav/Sound.h"
#include "ViZav/Stream.h"
#include "core/handle_manager.h"
#include "runtime/runtime.h"
#include "fuzz_support.h"
#include "sound/sound_internal.h"
#include "sound/sound_output.h"

namespace {

constexpr int kFramesPerPull = 2205;
const int kKinds[] = {ViZav::kStreamSourceDecoded, ViZav::kStreamSourceMemory,
                      ViZav::kStreamSourceStream};
const int kLoopCounts[] = {0, 1, -1, 2};

const fuzz_support::PrivateFolder& Folder() {
  static const fuzz_support::PrivateFolder folder("sound-stream");
  return folder;
}

// Adds `count` sources over the sound data; false when the first one is refused.
bool AddSources(ViZav::Handle sound, const std::uint8_t* data, std::size_t size, int kind,
                int count, int loopCount, ViZav::Handle unionHandle) {
  const ViZav::StreamOps* ops = ViZav::GetMemoryStreamOps();
  for (int i = 0; i < count; ++i) {
    void* stream = ViZav::CreateMemoryStream(data, size);
    if (stream == nullptr) return i > 0;
    const int added = ViZav::AddSreamSound(sound, ops, stream, i == 0 ? loopCount : 0, kind,
                                           unionHandle);
    // A stream-kind source keeps its stream and closes it; every other stream is done with.
    if (kind != ViZav::kStreamSourceStream || added != 0) ops->Close(stream);
    if (added != 0) return i > 0;
  }
  return true;
}

void Pull(int pulls) {
  static std::int16_t output[kFramesPerPull * 2];
  for (int i = 0; i < pulls; ++i) {
    if (ViZav::CaptureSoundOutput(output, kFramesPerPull) != 0) __builtin_trap();
    ViZav::ProcessStreamSounds();
  }
}

// Ends the sound system before the process's static objects go.
void StopSoundSystem() { ViZav::StopSound(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ViZav::SetLogOutputFlag(0);
  Folder();
  // One processor: no sound thread, the refills happen here between pulls.
  ViZav::SetSoundOutputKind(ViZav::kSoundOutputCapture);
  const ViZav::SoundConfig config{.processorCount = 1, .midiMode = 0, .useXAudio2 = 0};
  if (ViZav::StartSound(config, nullptr) != 0) __builtin_trap();
  std::atexit(&StopSoundSystem);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InputReader input(data, size);
  const int control = input.Byte();
  const int play = input.Byte();
  const std::int64_t loopStart = input.Word();
  const std::int64_t endSample = input.Word();
  const std::uint8_t* sound = input.rest();
  const std::size_t soundBytes = input.restSize();

  const int kindChoice = control & 3;
  const int sourceCount = 1 + ((control >> 2) & 3) % 3;
  const bool share = (control & 0x10) != 0;
  const int loopCount = kLoopCounts[(control >> 5) & 3];
  const int playType = (control & 0x80) ? ViZav::kPlayLoop : ViZav::kPlayBack;
  const int pulls = 1 + (play & 7);

  ViZav::Handle first = -1;
  ViZav::Handle second = -1;
  if (kindChoice == 3) {
    // The public path: a file loaded whole, or streamed from its image when it is long.
    const fuzz_support::PrivateFolder& folder = Folder();
    if (!folder.Write("sound", sound, soundBytes)) return 0;
    first = ViZav::LoadSoundFile(folder.EnginePath("sound").c_str(), 1 + (play >> 6), -1);
    if (first < 0) return 0;
  } else {
    const int kind = kKinds[kindChoice];
    first = ViZav::CreateStreamSoundHandle();
    if (first < 0) __builtin_trap();
    if (!AddSources(first, sound, soundBytes, kind, sourceCount, loopCount, -1)) {
      ViZav::DeleteHandle(first);
      return 0;
    }
    ViZav::SetStreamSourceRange(first, (play >> 3) & 3, loopStart, endSample ? endSample : -1);
    if (share) {
      second = ViZav::CreateStreamSoundHandle();
      if (second < 0) __builtin_trap();
      if (!AddSources(second, sound, soundBytes, kind, 1, 0, first)) {
        ViZav::DeleteHandle(second);
        second = -1;
      }
    }
  }

  if (ViZav::PlaySoundHandle(first, playType, 1) != 0) __builtin_trap();
  Pull(pulls);
  if (second >= 0) {
    ViZav::PlaySoundHandle(second, ViZav::kPlayBack, 1);
    Pull(2);
    ViZav::PlaySoundHandle(first, playType, 0);
  }
  ViZav::StopSoundHandle(first);
  ViZav::PlaySoundHandle(first, playType, (play >> 5) & 1);
  ViZav::SetSoundVolume(play, first);
  Pull(1);
  ViZav::SuspendAllSounds();
  ViZav::ResumeAllSounds();
  Pull(pulls / 2);
  ViZav::IsSoundPlaying(first);
  if (second >= 0 && ViZav::DeleteHandle(second) != 0) __builtin_trap();
  if (ViZav::DeleteHandle(first) != 0) __builtin_trap();
  return 0;
}
