// The audio device seam under the sound output: opening the platform's default device for
// 16-bit stereo at a given rate, the mix function it calls on its own thread for every period,
// and the output devices the driver lists. Declared without any platform header; implemented
// with SDL2 in audio_sdl.cpp. Main thread unless stated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ViZav {

// Called on the device's own thread for each period: fill `frames` stereo frames.
using PlatformAudioMixFunction = void (*)(std::int16_t* output, int frames);
struct PlatformAudioInfo {
  char driver[64];       // the audio driver in use (UTF-8)
  char device[256];      // the device opened (UTF-8), empty for the default
  int rate;
  int channels;
  int periodFrames;      // frames per call of the mix function
  int fallback;          // 1 when the dummy driver stands in for a missing device
};
// Opens the default device for 16-bit stereo at `rate` and starts calling `mix`. 0 or -1.
int PlatformAudioOpen(int rate, PlatformAudioMixFunction mix, PlatformAudioInfo* info);
// Stops the calls (a call in progress completes first) and closes the device.
void PlatformAudioClose();
// Holds the device's thread outside the mix function until PlatformAudioUnlock (a call in
// progress completes first); nothing happens when no device is open. Any thread.
void PlatformAudioLock();
void PlatformAudioUnlock();
// Output devices the driver lists, and their names (UTF-8, terminated, cut to fit).
int PlatformAudioDeviceCount();
int PlatformAudioDeviceName(int index, char* buffer, std::size_t bytes);

}  // namespace ViZav
