// Fuzz target for pictures and sounds loaded from files on the engine's loader threads, as the
// game loads its assets: the engine's software rasteriser, its sound system on the capture
// output and its loader pool are started once; each input is cut into a picture file and a
// sound file (the first byte chooses their extensions and what is done, the next two the
// picture's length), both written into a private temporary folder. With asynchronous loading
// on, LoadImageFile and LoadSoundFile queue their loads and a File handle queues an open and a
// read of the picture; one of them may be deleted while still queued or running. Once every
// load has ended, a picture that loaded is drawn, a sound that loaded is played into the
// capture output for a moment, and all of them are deleted. Pictures whose header claims more
// than about a million pixels are left out, to keep each run short. Any crash, overrun, hang or
// a load that never ends is a finding.
// Depends on the engine's graphics, sound, loader, file and handle internals, the log switch
// and fuzz_support.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ViZav/AsyncLoad.h"
#include "ViZav/File.h"
#include "ViZav/Graphics.h"
#include "ViZav/Image.h"
#include "ViZav/Log.h"
#include "ViZav/Sound.h"
#include "core/handle_manager.h"
#include "runtime/runtime.h"
#include "fuzz_support.h"
#include "graphics/graphics_internal.h"
#include "loader/loader.h"
#include "sound/sound_internal.h"
#include "sound/sound_output.h"

namespace {

constexpr std::int64_t kLoadedPixels = 1 << 20;
const char* const kPictureExtensions[] = {".png", ".bmp", ".dds", ".tga"};
const char* const kSoundExtensions[] = {".wav", ".mp3", ".ogg", ".opus"};

const fuzz_support::PrivateFolder& Folder() {
  static const fuzz_support::PrivateFolder folder("async-load");
  return folder;
}

// Stops what LLVMFuzzerInitialize started, before the process's static objects go.
void StopEngineParts() {
  ViZav::StopLoaderPool();
  ViZav::StopSound();
  ViZav::StopGraphicsSystem();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ViZav::SetLogOutputFlag(0);
  Folder();
  ViZav::GraphicsConfig config{};
  config.screenWidth = 96;
  config.screenHeight = 64;
  config.colorDepth = 32;
  config.hardware = 0;
  if (ViZav::StartGraphicsSystem(config) != 0) __builtin_trap();
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  // One processor: no sound thread, streamed sounds are refilled here.
  ViZav::SetSoundOutputKind(ViZav::kSoundOutputCapture);
  const ViZav::SoundConfig sound{.processorCount = 1, .midiMode = 0, .useXAudio2 = 0};
  if (ViZav::StartSound(sound, nullptr) != 0) __builtin_trap();
  if (ViZav::StartLoaderPool(2) != 0) __builtin_trap();
  std::atexit(&StopEngineParts);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InputReader input(data, size);
  const int control = input.Byte();
  std::size_t pictureBytes = input.Word();
  if (pictureBytes > input.restSize()) pictureBytes = input.restSize();
  const std::string pictureName = std::string("pic") + kPictureExtensions[control & 3];
  const std::string soundName = std::string("snd") + kSoundExtensions[(control >> 2) & 3];
  const fuzz_support::PrivateFolder& folder = Folder();
  if (!folder.Write(pictureName, input.rest(), pictureBytes) ||
      !folder.Write(soundName, input.rest() + pictureBytes, input.restSize() - pictureBytes)) {
    return 0;
  }
  const std::u16string picturePath = folder.EnginePath(pictureName);
  const std::u16string soundPath = folder.EnginePath(soundName);
  const bool loadPicture = fuzz_support::ClaimedPixels(picturePath) <= kLoadedPixels;

  ViZav::SetAsyncLoadFlag(1);
  const ViZav::Handle graph = loadPicture ? ViZav::LoadImageFile(picturePath.c_str(), 0) : -1;
  const ViZav::Handle sound = ViZav::LoadSoundFile(soundPath.c_str(), 1 + (control >> 4) % 3, -1);
  const ViZav::Handle file = ViZav::FileOpenRead(picturePath.c_str(), (control >> 6) & 1);
  static unsigned char head[256];
  if (file > 0) ViZav::FileRead(head, sizeof head, file);
  ViZav::SetAsyncLoadFlag(0);
  if (loadPicture && graph < 0) __builtin_trap();  // a queued load always gives a handle
  if (sound < 0) __builtin_trap();

  // Deleting while the load is queued or running takes it out or waits for it.
  const int cancel = (control >> 7) ? (control & 0x30) >> 4 : -1;
  if (cancel == 0 && graph >= 0) ViZav::DeleteGraph(graph);
  if (cancel == 1) ViZav::DeleteHandle(sound);
  if (cancel == 2 && file > 0) ViZav::FileClose(file);

  ViZav::WaitAllAsyncLoads();
  if (ViZav::GetAsyncLoadCount() != 0) __builtin_trap();

  if (graph >= 0 && ViZav::IsHandleLoading(graph) == 0) {
    int width = 0;
    int height = 0;
    if (ViZav::GetImageSize(graph, &width, &height) != 0) __builtin_trap();
    ViZav::DrawImage(0, 0, graph, 1);
    ViZav::DrawImageRotated(48, 32, 1.5, -0.5, graph, 1, 1);
    ViZav::FlushBatch();
  }
  if (graph >= 0) ViZav::DeleteGraph(graph);
  if (ViZav::IsHandleLoading(sound) == 0) {
    if (ViZav::PlaySoundHandle(sound, ViZav::kPlayBack, 1) != 0) __builtin_trap();
    static std::int16_t output[441 * 2];
    for (int i = 0; i < 3; ++i) {
      ViZav::CaptureSoundOutput(output, 441);
      ViZav::ProcessStreamSounds();
    }
    ViZav::StopSoundHandle(sound);
  }
  ViZav::DeleteHandle(sound);
  if (file > 0) {
    ViZav::FileAtEnd(file);
    ViZav::FileClose(file);
  }
  ViZav::ServeMainThreadRequests();
  return 0;
}
