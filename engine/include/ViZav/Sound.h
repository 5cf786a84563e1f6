/// \file
/// ViZav sound: "Sound" handles for effects and music, loaded from WAVE, MP3, Ogg Vorbis or Ogg
/// Opus files into memory (or streamed when long), played on one of several buffers, stopped,
/// polled and turned up or down. A sound handle is released with the engine's generic handle
/// deletion. Depends on Handle.h. Main thread (loads may finish on the loader threads).
#pragma once

#include "ViZav/Export.h"
#include "ViZav/Handle.h"

VIZAV_API_BEGIN
namespace ViZav {

/// \name Play types
/// Play types of PlaySoundHandle; any other value plays in the background without looping.
///@{

inline constexpr int kPlayWait = 0;      ///< Play and return when it has ended.
inline constexpr int kPlayBack = 1;      ///< Play in the background.
inline constexpr int kPlayLoop = 3;      ///< Play in the background, looping.

///@}

/// Loads a sound file. With asynchronous loading on, the handle comes back at once and
/// IsHandleLoading tells when the load is done (-1 when it failed).
/// \param path The file (plain or archived).
/// \param bufferCount How many times the sound can sound at once (1 to 10; more is read as 10).
/// \param unionHandle Names a streamed sound whose output it may share (-1: none).
/// \return A handle, or -1.
Handle LoadSoundFile(const char16_t* path, int bufferCount, Handle unionHandle);
/// Plays a sound with a play type (kPlayWait, kPlayBack, kPlayLoop). `restart` 1 plays from the
/// start; 0 continues where the buffer stands (a playing sound is left alone).
/// \return 0 or -1.
int PlaySoundHandle(Handle handle, int playType, int restart);
/// Stops a sound.
/// \return 0 or -1.
int StopSoundHandle(Handle handle);
/// Whether a sound is playing.
/// \return 1 playing, 0 not playing, -1 for an invalid handle or one still loading.
int IsSoundPlaying(Handle handle);
/// Sets the volume: `volume` 0 to 255, applied at once and to later plays.
/// \return 0 or -1.
int SetSoundVolume(int volume, Handle handle);

}  // namespace ViZav
VIZAV_API_END
