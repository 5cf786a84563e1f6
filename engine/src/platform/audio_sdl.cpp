// The audio device through SDL2: 16-bit stereo at the engine's output rate, filled by the
// engine's mixer on SDL's audio thread. When no driver starts or no device opens (a machine
// without sound hardware, a test run), SDL's dummy driver stands in, consuming the output at
// the real rate. Implements platform/audio_device.h. Depends on SDL2.
#include <SDL.h>

#include <cstring>

#include "platform/audio_device.h"

namespace ViZav {
namespace {

struct AudioDevice {
  SDL_AudioDeviceID id = 0;
  PlatformAudioMixFunction mix = nullptr;
  int subsystemStarted = 0;
};
AudioDevice g_device;

void SDLCALL AudioCallback(void*, Uint8* stream, int bytes) {
  g_device.mix(reinterpret_cast<std::int16_t*>(stream), bytes / 4);
}

void CopyText(char* destination, std::size_t bytes, const char* text) {
  if (bytes == 0) return;
  std::strncpy(destination, text != nullptr ? text : "", bytes - 1);
  destination[bytes - 1] = 0;
}

// Starts the audio subsystem with `driver` (nullptr: SDL's choice) and opens the default
// device. 0 or -1, with nothing left open on failure.
int TryOpen(const char* driver, int rate, PlatformAudioInfo* info) {
  if (driver != nullptr) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
  const int started = SDL_InitSubSystem(SDL_INIT_AUDIO);
  if (driver != nullptr) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  if (started != 0) return -1;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return -1;
  }
  g_device.id = id;
  g_device.subsystemStarted = 1;
  CopyText(info->driver, sizeof info->driver, SDL_GetCurrentAudioDriver());
  info->device[0] = 0;
  info->rate = have.freq;
  info->channels = have.channels;
  info->periodFrames = have.samples;
  return 0;
}

}  // namespace

int PlatformAudioOpen(int rate, PlatformAudioMixFunction mix, PlatformAudioInfo* info) {
  if (g_device.id != 0 || mix == nullptr || info == nullptr) return -1;
  *info = PlatformAudioInfo{};
  g_device.mix = mix;
  if (TryOpen(nullptr, rate, info) != 0) {
    if (TryOpen("dummy", rate, info) != 0) return -1;
    info->fallback = 1;
  }
  SDL_PauseAudioDevice(g_device.id, 0);
  return 0;
}

void PlatformAudioClose() {
  if (g_device.id != 0) {
    SDL_CloseAudioDevice(g_device.id);
    g_device.id = 0;
  }
  if (g_device.subsystemStarted) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_device.subsystemStarted = 0;
  }
}

void PlatformAudioLock() {
  if (g_device.id != 0) SDL_LockAudioDevice(g_device.id);
}

void PlatformAudioUnlock() {
  if (g_device.id != 0) SDL_UnlockAudioDevice(g_device.id);
}

int PlatformAudioDeviceCount() {
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return 0;
  const int count = SDL_GetNumAudioDevices(0);
  return count > 0 ? count : 0;
}

int PlatformAudioDeviceName(int index, char* buffer, std::size_t bytes) {
  const char* name = SDL_GetAudioDeviceName(index, 0);
  if (name == nullptr) return -1;
  CopyText(buffer, bytes, name);
  return 0;
}

}  // namespace ViZav
