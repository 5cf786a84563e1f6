// Engine-internal side of the sound layer: the "Sound" handle record, the stream state of
// streamed sounds, the sound system's state with its locks and lists, and the operations the
// runtime and the tests call.
//
// Locks, taken from the outside in: the sound lock (the list of ready sounds and their suspend
// marks), the stream lock (every streamed sound's state, the list of streamed sounds, and the
// play, stop and refill of their output buffers), then, inside the buffers, the sample lock (sample
// data the mix reads) and last the mixer lock (the voices' state).
// Depends on the handle manager, the engine lock, the buffers and the converter.
#pragma once

#include <cstdint>

#include "ViZav/Sound.h"
#include "ViZav/Stream.h"
#include "core/engine_lock.h"
#include "core/handle_manager.h"
#include "sound/sound_buffer.h"
#include "sound/sound_converter.h"

namespace ViZav {


inline constexpr int kSoundMaxBufferCount = 10;
inline constexpr int kSoundHandleMax = 32768;
inline constexpr int kSoftSoundHandleMax = 8192;
inline constexpr int kMusicHandleMax = 256;
// PCM lasting more than this many whole seconds is streamed instead of held in memory.
inline constexpr int kSoundMemoryMaxSeconds = 180;
inline constexpr int kStreamMaxSources = 3;
inline constexpr int kStreamNothingWritten = -800;

enum StreamSourceKind : int {
  kStreamSourceDecoded = 0,  // decoded whole at setup, read back as a WAVE memory image
  kStreamSourceMemory = 2,   // the file's bytes copied into memory, decoded while playing
  kStreamSourceStream = 3,   // decoded while playing from the caller's stream, which it owns
};

struct StreamSource {
  int loopCount;              // -1 repeats from the loop start for ever; n plays n + 1 times
  int kind;
  unsigned char* block;       // kinds 0 and 2
  std::size_t blockBytes;
  void* memoryStream;         // over `block`
  const StreamOps* ops;       // the stream the converter reads
  void* stream;
  int ownsCallerStream;       // kind 3: closed with the source
  std::int64_t loopStartSample;
  std::int64_t endSample;     // -1: none
  // On the heap: the Ogg decoders keep pointing into it, so it must not move with the source
  // when the source is copied into its sound's stream state.
  SoundConverter* converter;
};

struct SoundRecord;

// The circular output buffer of streamed sounds. A sound added with another streamed sound as its
// union handle uses that sound's output instead of making its own: the sounds take turns, and
// the one that played last owns the data in the buffer. Freed with the last sound that uses it.
// Guarded by the stream lock.
struct StreamOutput {
  SoundBuffer buffer;
  int shareCount;       // sounds that use it
  SoundRecord* writer;  // the sound whose data it holds and plays, or nullptr
};

// The stream state of a streamed sound. Guarded by the stream lock.
struct SoundStreamState {
  int sourceCount;
  StreamSource sources[kStreamMaxSources];
  int current;                 // source being written
  int playedCount;             // completed plays of the current source
  std::uint64_t sourceBytes;   // bytes taken from the current source
  StreamOutput* output;        // nullptr until the first source
  int sharing;                 // uses the output of the sound named as its union handle
  std::uint32_t bufferBytes;   // the output buffer, about one second
  int writePos;                // kStreamNothingWritten before the first write
  int trigger;                 // start of the zone of the last 0.75 s before writePos
  int active;
  int ending;                  // the data has ended; the tail is playing out
  std::uint64_t endTotal;      // written-bytes count where the data ended
  int finished;                // ran to its end since the last play
  int playType;                // of the last play
  // Bytes played and written since the last prepare, and the last play cursor seen.
  std::uint64_t playedTotal;
  std::uint64_t writtenTotal;
  std::size_t lastCursor;
  std::int64_t totalSamples;   // all sources
  unsigned char* scratch;      // decoded data waiting to be copied into the output buffer
  int suspended;
  int wasPlaying;
  HandleListNode node;         // in the list of streamed sounds
  int listed;
};

struct SoundRecord {
  HandleEntry header;
  int ready;                   // loaded; joined the list of sounds
  int bufferCount;
  SoundBuffer buffers[kSoundMaxBufferCount];  // a memory sound's (streamed: see StreamOutput)
  int suspended[kSoundMaxBufferCount];
  int wasPlaying[kSoundMaxBufferCount];
  int cursor;                  // buffer of the last play
  int streamFlag;
  WaveFormat format;
  SoundSamples* samples;       // shared sample data of a memory sound
  int volume[kSoundChannelVolumes];
  int pan;
  int frequency;
  int nextVolume[kSoundChannelVolumes];
  int nextVolumeSet[kSoundChannelVolumes];
  int nextPan;
  int nextPanSet;
  int nextFrequency;
  int nextFrequencySet;
  int frequencyScaleOn;
  float frequencyScale;
  SoundStreamState* stream;    // streamed sounds only
  HandleListNode node;         // in the list of ready sounds
  int listed;
};

// Settings copied into every load.
struct SoundLoadSettings {
  int dataType;            // 0: decode into memory
  int oggBytesPerSample;   // 2
  int disableFlags;        // decoders to skip
  int oggDecoderOption;
  int reserved[2];
};

struct SoundSystem {
  int initialised;
  int outputRate;
  EngineLock soundLock;
  EngineLock streamLock;
  HandleList sounds;       // ready sounds; the sound lock
  HandleList streams;      // streamed sounds; the stream lock
  SoundLoadSettings load;
  int threadRunning;
  int processorCount;      // as the start was told
};
SoundSystem& GetSoundSystem();

// --- The system (sound_system.cpp).
// What the runtime hands the sound layer at start.
struct SoundConfig {
  int processorCount;  // more than 1: a sound thread refills streams; 0 or less: the machine's
  int midiMode;        // 0, 1 or 2
  int useXAudio2;      // the alternative output is wanted
};
// What the start settled on.
struct SoundStartReport {
  int useXAudio2;      // cleared by the MIDI modes
};
// Sets the sound layer up: handle types, locks and lists, load settings, the output, and on a
// machine with more than one processor the sound thread. 0 or -1. `report`, when given, is
// filled once the output was asked for (also when it failed). Main thread.
int StartSound(const SoundConfig& config, SoundStartReport* report);
// Stops the thread, deletes every handle of the three types and closes the output. Returns 0.
int StopSound();
// Processors the thread decision counts.
int SoundProcessorCount();

// A ready "Sound" record (valid, loaded, sound system running), or nullptr.
SoundRecord* LookupReadySound(Handle handle);
// Joins a loaded record to the list of sounds (and, streamed, the list of streams).
void ListSoundRecord(SoundRecord* record);

// --- Playback (sound_play.cpp).
// Stops every playing buffer, remembering it, and starts them again. Return 0.
int SuspendAllSounds();
int ResumeAllSounds();
// The default channel volume a handle stores, for diagnosis and tests. 0x7FFFFFFF when the
// handle or channel is not valid.
int GetSoundChannelVolume(Handle handle, int channel);
// Volume conversion of SetSoundVolume: 0..255 into hundredths of a decibel.
int SoundVolumeToDecibels(int volume);
// Applies a record's defaults (and pending next-play values) to a buffer.
void ApplySoundPlayParameters(SoundRecord* record, SoundBuffer* buffer);
// The record's delete work (the "Sound" type's delete callback).
int DeleteSoundRecord(HandleEntry* entry);

// --- Streaming (sound_stream.cpp). The stream lock is taken inside.
// A "Sound" handle with no data yet, ready for AddSreamSound. -1 on failure.
Handle CreateStreamSoundHandle();
// Adds a source to a streamed sound (see StreamSourceKind). `ops` and `stream` are the caller's;
// kinds 0 and 2 have copied what they need when this returns (the caller may close its stream),
// kind 3 keeps and closes it. For the first source, a `unionHandle` naming a valid streamed
// sound of the same format that does not itself share makes the new sound use that sound's
// output buffer; otherwise (or with -1) the sound gets its own. 0 or -1.
int AddSreamSound(Handle sound, const StreamOps* ops, void* stream, int loopCount, int kind,
                  Handle unionHandle);
// As kind 2, taking over a block of file bytes (VZ_ALLOC'd) instead of copying it; the block is
// freed on failure too. 0 or -1.
int AddStreamSoundImage(SoundRecord* record, unsigned char* block, std::size_t bytes,
                        int loopCount);
// Sets the loop start (used by loop count -1) and the end sample (-1: none) of a source.
int SetStreamSourceRange(Handle sound, int source, std::int64_t loopStartSample,
                         std::int64_t endSample);
// Rewinds the output buffer and writes the first 0.75 s, unless playing or already prepared.
int PrepareStreamSound(SoundRecord* record);
// One refill step of one streamed sound.
int RefillStreamSound(SoundRecord* record);
// One refill pass over every active streamed sound. Returns 0.
int ProcessStreamSounds();
int PlayStreamSound(SoundRecord* record, int playType, int restart);
int StopStreamSound(SoundRecord* record);
int IsStreamSoundPlaying(SoundRecord* record);
// The output buffer a streamed sound plays through (shared or its own), or nullptr before its
// first source. Under the stream lock, or where no other thread plays the sound.
SoundBuffer* GetStreamOutputBuffer(SoundRecord* record);
// SetSoundVolume's live change: applied to the output while this sound is the one it plays.
void SetStreamSoundVolume(SoundRecord* record, int channel, int volume);
void SuspendStreamSound(SoundRecord* record);
void ResumeStreamSound(SoundRecord* record);
// Leaves the stream list and frees the stream state.
void ReleaseSoundStream(SoundRecord* record);

}  // namespace ViZav
