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

// Opens the chosen output and logs the start-up lines for the MIDI mode (0, 1 or 2) and the
// alternative-output flag. The MIDI modes never use the alternative output: `*useXAudio2` is
// cleared for them. 0 or -1. Main thread.
int OpenSoundOutput(int midiMode, int* useXAudio2);
// Stops every buffer and closes the output. Main thread.
void CloseSoundOutput();
// 1 while an output is open.
int IsSoundOutputOpen();
// Holds the device's mixing thread still until ReleaseSoundOutput (as a fork needs it: a forked
// child must not inherit a lock that thread held). Nothing for the capture output. Main thread.
void HoldSoundOutput();
void ReleaseSoundOutput();
// With the capture output open: mixes the next `frames` frames (16-bit stereo at 44100 per
// second) into `output`. 0; -1 when the capture output is not the one open.
int CaptureSoundOutput(std::int16_t* output, int frames);

}  // namespace ViZav
