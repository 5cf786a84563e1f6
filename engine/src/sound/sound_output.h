// The audio output under the mixer: the platform's audio device (SDL2, falling back to its dummy
// driver when no device can be opened) or the capture output, which opens no device and lets
// its user pull mixed samples (tests and tools). Opened by the sound system's start with the
// start-up log lines, closed by its end. Depends on the mixer (sound_buffer.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ViZav {

enum SoundOutputKind : int {
  kSoundOutputDevice = 0,
  kSoundOutputCapture = 1,
};
// Chooses the output the next start of the sound system opens. Main thread, before start-up.
void SetSoundOutputKind(int kind);
int GetSoundOutputKind();

// Opens the chosen output and logs the start-up lines for the MIDI mode and output flag in the
// engine settings. 0 or -1. Main thread.
int OpenSoundOutput();
// Stops every buffer and closes the output. Main thread.
void CloseSoundOutput();
// 1 while an output is open.
int IsSoundOutputOpen();
// With the capture output open: mixes the next `frames` frames (16-bit stereo at 44100 per
// second) into `output`. 0; -1 when the capture output is not the one open.
int CaptureSoundOutput(std::int16_t* output, int frames);

// --- The platform audio device (platform/audio_sdl.cpp). Main thread unless stated.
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
// Output devices the driver lists, and their names (UTF-8, terminated, cut to fit).
int PlatformAudioDeviceCount();
int PlatformAudioDeviceName(int index, char* buffer, std::size_t bytes);

}  // namespace ViZav
