// Streamed sounds: up to three sources decoded while playing into a circular output buffer of
// about one second that always plays looping. Each refill keeps between 0.75 and 0.875 s queued
// ahead of the play cursor, moves through the sources with their loop counts, and after the
// last source either starts over (play type 3) or plays out the tail in silence and stops.
// Sounds added with a union handle share one output buffer and take turns on it: a play takes
// the output over from the sound that had it.
// Decoding is done into a scratch block before the output buffer is locked, so the mixer never
// waits for a decoder. Everything here runs under the stream lock. Depends on the converter,
// the buffers, the handle manager, the log and the tracked allocator.
#include <cstring>
#include <new>

#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "sound/sound_internal.h"

namespace ViZav {
namespace {

void FreeSource(StreamSource* s) {
  if (s->converter != nullptr) {
    CloseSoundConverter(s->converter);
    VZ_FREE(s->converter);
  }
  if (s->memoryStream != nullptr) GetMemoryStreamOps()->Close(s->memoryStream);
  VZ_FREE(s->block);
  if (s->ownsCallerStream && s->ops != nullptr && s->stream != nullptr) s->ops->Close(s->stream);
  *s = StreamSource{};
}

// Reads the rest of a stream into a new block. nullptr on failure.
unsigned char* ReadWholeStream(const StreamOps* ops, void* stream, std::size_t* bytes) {
  const std::uint64_t start = ops->Tell(stream);
  ops->Seek(stream, 0, kSeekEnd);
  const std::uint64_t end = ops->Tell(stream);
  ops->Seek(stream, static_cast<std::int64_t>(start), kSeekSet);
  if (end <= start || end - start > 0xFFFFFFFFu) return nullptr;
  const auto size = static_cast<std::size_t>(end - start);
  auto* block = static_cast<unsigned char*>(VZ_ALLOC(size));
  if (block == nullptr) return nullptr;
  if (ops->Read(block, 1, size, stream) != size) {
    VZ_FREE(block);
    return nullptr;
  }
  *bytes = size;
  return block;
}

// Sets the source's converter up, on the heap, over `ops` and `stream`. 0 or -1.
int OpenSourceConverter(StreamSource* s, const StreamOps* ops, void* stream,
                        const SoundLoadSettings& load) {
  void* memory = VZ_ALLOC(sizeof(SoundConverter));
  if (memory == nullptr) return -1;
  s->converter = new (memory) SoundConverter{};
  return SetupSoundConverter(s->converter, ops, stream, load.disableFlags,
                             load.oggBytesPerSample, load.oggDecoderOption);
}

// Sets a converter up over the source's own block. 0 or -1.
int OpenBlockConverter(StreamSource* s, const SoundLoadSettings& load) {
  s->memoryStream = CreateMemoryStream(s->block, s->blockBytes);
  if (s->memoryStream == nullptr) return -1;
  s->ops = GetMemoryStreamOps();
  s->stream = s->memoryStream;
  return OpenSourceConverter(s, s->ops, s->stream, load);
}

// A RIFF/WAVE memory image of decoded PCM.
unsigned char* MakeWaveImage(const SoundPcm& pcm, std::size_t* bytes) {
  const std::size_t header = 12 + 8 + kWaveFormatBytes + 8;
  if (pcm.bytes > 0xFFFFFFFFu - header) return nullptr;
  auto* image = static_cast<unsigned char*>(VZ_ALLOC(header + pcm.bytes));
  if (image == nullptr) return nullptr;
  auto put32 = [](unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  };
  std::memcpy(image, "RIFF", 4);
  put32(image + 4, static_cast<std::uint32_t>(header - 8 + pcm.bytes));
  std::memcpy(image + 8, "WAVEfmt ", 8);
  put32(image + 16, kWaveFormatBytes);
  WaveFormat f = pcm.format;
  f.extraSize = 0;
  WriteWaveFormat(f, image + 20);
  std::memcpy(image + 20 + kWaveFormatBytes, "data", 4);
  put32(image + 24 + kWaveFormatBytes, static_cast<std::uint32_t>(pcm.bytes));
  if (pcm.bytes > 0) std::memcpy(image + header, pcm.data, pcm.bytes);
  *bytes = header + pcm.bytes;
  return image;
}

// Moves to the start of the stream: first source, first play, nothing taken.
void RewindStream(SoundStreamState* st) {
  st->current = 0;
  st->playedCount = 0;
  st->sourceBytes = 0;
  st->active = 0;
  st->ending = 0;
}

// The output of `unionHandle` when the new sound may share it: a valid streamed sound with
// sources, its own output and the same format. Under the stream lock.
StreamOutput* FindSharedOutput(Handle unionHandle, const SoundRecord* r, const WaveFormat& format) {
  if (unionHandle < 0) return nullptr;
  SoundRecord* u = LookupReadySound(unionHandle);
  if (u == nullptr || u == r || !u->streamFlag) return nullptr;
  const SoundStreamState* ust = u->stream;
  if (ust == nullptr || ust->output == nullptr || ust->sharing) return nullptr;
  if (!SameWaveFormat(format, u->format)) return nullptr;
  return ust->output;
}

// A new output buffer of `bytes` for `format`, used by one sound. nullptr on failure.
StreamOutput* CreateStreamOutput(const WaveFormat& format, std::uint32_t bytes) {
  auto* out = static_cast<StreamOutput*>(VZ_ALLOC_ZEROED(sizeof(StreamOutput)));
  if (out == nullptr) return nullptr;
  if (CreateSoundBuffer(&out->buffer, &format, bytes, 1) != 0) {
    VZ_FREE(out);
    return nullptr;
  }
  out->shareCount = 1;
  return out;
}

// Lets go of one use of an output (nullptr: none); the last use frees it.
void DropStreamOutput(StreamOutput* out) {
  if (out == nullptr || --out->shareCount > 0) return;
  ReleaseSoundBuffer(&out->buffer);
  VZ_FREE(out);
}

// Adds a prepared source to the record: format checks, the stream state and output buffer of
// the first source. Under the stream lock. Frees the source on failure. 0 or -1.
int AttachSource(SoundRecord* r, StreamSource* source, Handle unionHandle) {
  const WaveFormat format = GetConvertedFormat(source->converter);
  SoundStreamState* st = r->stream;
  if (st != nullptr && st->sourceCount > 0) {
    if (!SameWaveFormat(format, r->format)) {
      LogFormat(u"フォーマットの違う音声データは同時に使うことは出来ません");
      FreeSource(source);
      return -1;
    }
  } else {
    if (st == nullptr) {
      st = static_cast<SoundStreamState*>(VZ_ALLOC_ZEROED(sizeof(SoundStreamState)));
      if (st == nullptr) {
        FreeSource(source);
        return -1;
      }
      r->stream = st;
    }
    const std::uint32_t block = format.blockAlign;
    st->bufferBytes = block * ((format.avgBytesPerSec + block - 1) / block);
    st->scratch = static_cast<unsigned char*>(VZ_ALLOC(st->bufferBytes));
    StreamOutput* shared = FindSharedOutput(unionHandle, r, format);
    if (shared != nullptr) {
      shared->shareCount += 1;
      st->output = shared;
      st->sharing = 1;
    } else {
      st->output = CreateStreamOutput(format, st->bufferBytes);
    }
    if (st->scratch == nullptr || st->output == nullptr) {
      LogAdd(u"ストリーム風サウンドバッファの作成に失敗しました\n");
      DropStreamOutput(st->output);
      st->output = nullptr;
      st->sharing = 0;
      VZ_FREE(st->scratch);
      st->scratch = nullptr;
      FreeSource(source);
      return -1;
    }
    r->format = format;
    r->bufferCount = 1;
    r->streamFlag = 1;
    st->writePos = kStreamNothingWritten;
    st->trigger = -1;
    // Every streamed sound is listed; a refill pass only writes for the sound that an output
    // is playing, so sharing sounds take turns.
    SoundSystem& sys = GetSoundSystem();
    if (!st->listed) {
      st->node.data = r;
      st->node.handle = r->header.handle;
      InsertHandleListNode(&sys.streams.head, &st->node);
      st->listed = 1;
    }
  }
  st->sources[st->sourceCount] = *source;
  st->sourceCount += 1;
  std::int64_t total = 0;
  for (int i = 0; i < st->sourceCount; ++i) {
    total += static_cast<std::int64_t>(GetConvertedLength(st->sources[i].converter) /
                                       r->format.blockAlign);
  }
  st->totalSamples = total;
  return 0;
}

// True when the sound has an output and is the sound it plays now.
bool IsOutputWriter(const SoundRecord* r) {
  return r->stream != nullptr && r->stream->output != nullptr && r->stream->output->writer == r;
}

// True while the sound's own data plays through its output.
bool IsOwnDataPlaying(const SoundRecord* r) {
  return IsOutputWriter(r) && IsSoundBufferPlaying(&r->stream->output->buffer) == 1;
}

// Makes `r` the sound its output plays. The sound that had it stops; its decoding position
// moves back by what was queued but not heard (within its current source), so a later play
// continues about where it was heard, and it must be prepared again. Under the stream lock.
void TakeOutput(SoundRecord* r) {
  StreamOutput* out = r->stream->output;
  SoundRecord* previous = out->writer;
  if (previous == r) return;
  StopSoundBuffer(&out->buffer);
  if (previous != nullptr) {
    SoundStreamState* pst = previous->stream;
    if (pst->active && !pst->ending) {
      const std::uint64_t queued =
          pst->writtenTotal > pst->playedTotal ? pst->writtenTotal - pst->playedTotal : 0;
      pst->sourceBytes = pst->sourceBytes > queued ? pst->sourceBytes - queued : 0;
    } else if (pst->ending) {
      RewindStream(pst);
      pst->finished = 1;
    }
    pst->active = 0;
    pst->suspended = 0;
  }
  out->writer = r;
  r->stream->active = 0;
}

// The checks before a source is added. Under the stream lock. 0 or -1.
int CheckCanAddSource(SoundRecord* r) {
  const bool hasSources = r->stream != nullptr && r->stream->sourceCount > 0;
  if ((hasSources || r->bufferCount > 0) && !r->streamFlag) {
    LogAdd(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
    return -1;
  }
  if (!hasSources) return 0;
  if (IsOwnDataPlaying(r)) {
    LogAdd(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
    return -1;
  }
  if (r->stream->sourceCount >= kStreamMaxSources) {
    LogAdd(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
    return -1;
  }
  return 0;
}

int AddSource(SoundRecord* r, const StreamOps* ops, void* stream, int loopCount, int kind,
              Handle unionHandle) {
  SoundSystem& sys = GetSoundSystem();
  VZ_LOCK_SCOPE(sys.streamLock);
  if (CheckCanAddSource(r) != 0) return -1;
  StreamSource s{};
  s.loopCount = static_cast<signed char>(loopCount);
  s.kind = kind;
  s.endSample = -1;
  const SoundLoadSettings& load = sys.load;
  if (kind == kStreamSourceMemory) {
    s.block = ReadWholeStream(ops, stream, &s.blockBytes);
    if (s.block == nullptr) {
      LogFormat(u"音声データの読み込みに失敗しました");
      return -1;
    }
    if (OpenBlockConverter(&s, load) != 0) {
      LogFormat(u"音声データのオープンに失敗しました");
      FreeSource(&s);
      return -1;
    }
  } else if (kind == kStreamSourceStream) {
    s.ops = ops;
    s.stream = stream;
    if (OpenSourceConverter(&s, ops, stream, load) != 0) {
      LogFormat(u"音声データのオープンに失敗しました");
      FreeSource(&s);  // the caller's stream stays the caller's
      return -1;
    }
    s.ownsCallerStream = 1;
  } else if (kind == kStreamSourceDecoded) {
    SoundConverter c{};
    if (SetupSoundConverter(&c, ops, stream, load.disableFlags, load.oggBytesPerSample,
                            load.oggDecoderOption) != 0) {
      LogFormat(u"音声データの変換に失敗しました");
      return -1;
    }
    SoundPcm pcm{};
    const int converted = ConvertSoundAll(&c, &pcm);
    CloseSoundConverter(&c);
    if (converted != 0) {
      LogFormat(u"音声データの変換に失敗しました");
      return -1;
    }
    s.block = MakeWaveImage(pcm, &s.blockBytes);
    VZ_FREE(pcm.data);
    if (s.block == nullptr || OpenBlockConverter(&s, load) != 0) {
      LogFormat(u"音声データの変換に失敗しました");
      FreeSource(&s);
      return -1;
    }
  } else {
    return -1;
  }
  return AttachSource(r, &s, unionHandle);
}

void SeekSource(SoundStreamState* st, std::int64_t sample, std::uint32_t block) {
  StreamSource& s = st->sources[st->current];
  SeekConvertedSound(s.converter, sample);
  st->sourceBytes = static_cast<std::uint64_t>(sample) * block;
}

// Decodes up to `bytes` from the sources into `out`, moving through loops and sources. Sets
// `*ended` when the data has run out (a play type without looping after the last source, or
// sources that deliver nothing at all). Bytes of data delivered.
std::size_t ReadSources(SoundStreamState* st, std::uint32_t block, unsigned char* out,
                        std::size_t bytes, bool* ended) {
  std::size_t got = 0;
  int emptyMoves = 0;
  *ended = false;
  while (got < bytes) {
    StreamSource& s = st->sources[st->current];
    std::size_t want = bytes - got;
    if (s.endSample >= 0) {
      const std::uint64_t endByte = static_cast<std::uint64_t>(s.endSample) * block;
      const std::uint64_t left = endByte > st->sourceBytes ? endByte - st->sourceBytes : 0;
      if (want > left) want = static_cast<std::size_t>(left);
    }
    std::size_t n = want > 0 ? ReadConvertedSound(s.converter, out + got, want) : 0;
    n -= n % block;
    if (n > 0) {
      got += n;
      st->sourceBytes += n;
      emptyMoves = 0;
      continue;
    }
    // The source delivered nothing: loop it, play it again, or move on. Sources that keep
    // delivering nothing end the stream instead of spinning.
    if (++emptyMoves > 2 * kStreamMaxSources + 2) {
      *ended = true;
      break;
    }
    if (s.loopCount == -1) {
      SeekSource(st, s.loopStartSample, block);
    } else if (++st->playedCount < s.loopCount + 1) {
      SeekSource(st, 0, block);
    } else {
      st->playedCount = 0;
      st->current += 1;
      if (st->current >= st->sourceCount) {
        st->current = 0;
        if (st->playType != kPlayLoop) {
          SeekSource(st, 0, block);
          *ended = true;
          break;
        }
      }
      SeekSource(st, 0, block);
    }
  }
  return got;
}

// Writes `bytes` at the write position: decoded data, and silence once the data has ended (at
// least 1/8 s of it behind the end, as far as unplayed data allows).
void WriteStream(SoundRecord* r, std::size_t bytes, bool first) {
  SoundStreamState* st = r->stream;
  const std::uint32_t block = r->format.blockAlign;
  const std::uint32_t eighth = block * (r->format.avgBytesPerSec / 8 / block);
  const int silenceByte = r->format.blockAlign / r->format.channels == 1 ? 127 : 0;
  std::size_t data = 0;
  if (!st->ending) {
    bool ended = false;
    data = ReadSources(st, block, st->scratch, bytes, &ended);
    if (ended) {
      st->ending = 1;
      st->endTotal = st->writtenTotal + data;
      const std::uint64_t queued = st->writtenTotal - st->playedTotal;
      const std::size_t used = static_cast<std::size_t>(queued) + block;
      const std::size_t room = used < st->bufferBytes ? st->bufferBytes - used : 0;
      std::size_t wanted = data + eighth;
      if (wanted > room) wanted = room;
      if (wanted > bytes) bytes = wanted;
    }
  }
  if (bytes > data) std::memset(st->scratch + data, silenceByte, bytes - data);
  const std::size_t at = first ? 0 : static_cast<std::size_t>(st->writePos);
  void* p1 = nullptr;
  void* p2 = nullptr;
  std::size_t n1 = 0;
  std::size_t n2 = 0;
  // A lock that fails writes nothing this time.
  SoundBuffer* buffer = &st->output->buffer;
  if (LockSoundBuffer(buffer, at, bytes, &p1, &n1, &p2, &n2) != 0) return;
  std::memcpy(p1, st->scratch, n1);
  if (n2 > 0) std::memcpy(p2, st->scratch + n1, n2);
  UnlockSoundBuffer(buffer);
  st->writtenTotal += bytes;
  st->writePos = static_cast<int>((at + bytes) % st->bufferBytes);
  const std::uint32_t zone = block * ((r->format.avgBytesPerSec * 192 / 256 + block - 1) / block);
  int trigger = st->writePos - static_cast<int>(zone);
  if (trigger < 0) trigger += static_cast<int>(st->bufferBytes);
  st->trigger = first ? 0 : trigger;
}

}  // namespace

Handle CreateStreamSoundHandle() {
  SoundSystem& sys = GetSoundSystem();
  if (!sys.initialised) return -1;
  const Handle h = CreateHandle(kHandleSound, 0, -1);
  if (h < 0) return -1;
  auto* r = reinterpret_cast<SoundRecord*>(LookupHandleOfType(h, kHandleSound));
  r->streamFlag = 1;
  ListSoundRecord(r);
  return h;
}

int AddSreamSound(Handle sound, const StreamOps* ops, void* stream, int loopCount, int kind,
                  Handle unionHandle) {
  SoundRecord* r = LookupReadySound(sound);
  if (r == nullptr || ops == nullptr) return -1;
  return AddSource(r, ops, stream, loopCount, kind, unionHandle);
}

int AddStreamSoundImage(SoundRecord* r, unsigned char* block, std::size_t bytes, int loopCount) {
  SoundSystem& sys = GetSoundSystem();
  VZ_LOCK_SCOPE(sys.streamLock);
  if (CheckCanAddSource(r) != 0) {
    VZ_FREE(block);
    return -1;
  }
  StreamSource s{};
  s.loopCount = static_cast<signed char>(loopCount);
  s.kind = kStreamSourceMemory;
  s.endSample = -1;
  s.block = block;
  s.blockBytes = bytes;
  if (OpenBlockConverter(&s, sys.load) != 0) {
    LogFormat(u"音声データのオープンに失敗しました");
    FreeSource(&s);
    return -1;
  }
  return AttachSource(r, &s, -1);
}

int SetStreamSourceRange(Handle sound, int source, std::int64_t loopStartSample,
                         std::int64_t endSample) {
  SoundRecord* r = LookupReadySound(sound);
  if (r == nullptr || r->stream == nullptr) return -1;
  SoundSystem& sys = GetSoundSystem();
  VZ_LOCK_SCOPE(sys.streamLock);
  if (source < 0 || source >= r->stream->sourceCount || loopStartSample < 0) return -1;
  r->stream->sources[source].loopStartSample = loopStartSample;
  r->stream->sources[source].endSample = endSample < 0 ? -1 : endSample;
  return 0;
}

int PrepareStreamSound(SoundRecord* r) {
  SoundSystem& sys = GetSoundSystem();
  VZ_LOCK_SCOPE(sys.streamLock);
  SoundStreamState* st = r->stream;
  if (st == nullptr || st->sourceCount == 0) return -1;
  StreamOutput* out = st->output;
  // A shared output that plays another sound is left alone: this sound takes it when it plays.
  if (out->writer != nullptr && out->writer != r && IsSoundBufferPlaying(&out->buffer) == 1) {
    return 0;
  }
  if (IsOwnDataPlaying(r) || (st->active && out->writer == r)) return 0;
  TakeOutput(r);
  SetSoundBufferPosition(&out->buffer, 0);
  st->writePos = kStreamNothingWritten;
  st->trigger = -1;
  st->ending = 0;
  st->finished = 0;
  st->playedTotal = 0;
  st->writtenTotal = 0;
  st->lastCursor = 0;
  SeekSource(st, static_cast<std::int64_t>(st->sourceBytes / r->format.blockAlign),
             r->format.blockAlign);
  st->active = 1;
  return RefillStreamSound(r);
}

int RefillStreamSound(SoundRecord* r) {
  SoundSystem& sys = GetSoundSystem();
  VZ_LOCK_SCOPE(sys.streamLock);
  SoundStreamState* st = r->stream;
  if (st == nullptr || !st->active || st->output->writer != r) return 0;
  SoundBuffer* buffer = &st->output->buffer;
  const std::uint32_t a = r->format.avgBytesPerSec;
  const std::uint32_t b = r->format.blockAlign;
  const std::uint32_t eighth = b * (a / 8 / b);
  const std::uint32_t zone = b * ((a * 192 / 256 + b - 1) / b);

  // 1. What has been played since the last look.
  std::size_t cursor = 0;
  GetSoundBufferPosition(buffer, &cursor);
  if (st->writePos != kStreamNothingWritten) {
    st->playedTotal += (cursor + st->bufferBytes - st->lastCursor) % st->bufferBytes;
  }
  st->lastCursor = cursor;
  const bool playing = IsSoundBufferPlaying(buffer) == 1;

  // 2. Ending: stop once the cursor has passed the end, else keep silence ahead of it.
  if (st->ending) {
    if (st->playedTotal >= st->endTotal) {
      StopSoundBuffer(buffer);
      RewindStream(st);
      st->finished = 1;
      return 0;
    }
    if (st->writtenTotal - st->playedTotal > zone) return 0;
    WriteStream(r, eighth, false);
    return 0;
  }
  if (playing) {
    // 3. The cursor overtook the data (refills came too late): write again from the cursor.
    if (st->writtenTotal < st->playedTotal) {
      st->writtenTotal = st->playedTotal;
      st->writePos = static_cast<int>(cursor);
    }
    const std::uint64_t queued = st->writtenTotal - st->playedTotal;
    if (queued > zone) return 0;
    const std::uint64_t q = queued * 512 / a;  // queued time in 1/512 s
    std::uint32_t bytes = q > 191 ? eighth : b * static_cast<std::uint32_t>((192 - q) * a / 512 / b);
    if (bytes < b) bytes = eighth;
    WriteStream(r, bytes, false);
    return 0;
  }
  // 4. Not playing: only the first 0.75 s, at the start of the buffer.
  if (st->writePos != kStreamNothingWritten) return 0;
  WriteStream(r, b * (a * 192 / 256 / b), true);
  return 0;
}

int ProcessStreamSounds() {
  SoundSystem& sys = GetSoundSystem();
  if (!sys.initialised) return 0;
  VZ_LOCK_SCOPE(sys.streamLock);
  for (HandleListNode* n = sys.streams.head.next; n != &sys.streams.tail; n = n->next) {
    RefillStreamSound(static_cast<SoundRecord*>(n->data));
  }
  return 0;
}

int PlayStreamSound(SoundRecord* r, int playType, int restart) {
  SoundSystem& sys = GetSoundSystem();
  VZ_LOCK_SCOPE(sys.streamLock);
  SoundStreamState* st = r->stream;
  if (st == nullptr || st->sourceCount == 0) return -1;
  if (restart == 0 && IsOwnDataPlaying(r)) return 0;
  TakeOutput(r);
  SoundBuffer* buffer = &st->output->buffer;
  StopSoundBuffer(buffer);
  st->suspended = 0;
  if (restart == 1) RewindStream(st);
  st->playType = playType;
  if (PrepareStreamSound(r) != 0) return -1;
  ApplySoundPlayParameters(r, buffer);
  return PlaySoundBuffer(buffer, 1) == 0 ? 0 : -1;
}

int StopStreamSound(SoundRecord* r) {
  SoundSystem& sys = GetSoundSystem();
  VZ_LOCK_SCOPE(sys.streamLock);
  if (r->stream == nullptr) return -1;
  r->stream->suspended = 0;
  if (IsOwnDataPlaying(r)) StopSoundBuffer(&r->stream->output->buffer);
  return 0;
}

int IsStreamSoundPlaying(SoundRecord* r) {
  SoundSystem& sys = GetSoundSystem();
  VZ_LOCK_SCOPE(sys.streamLock);
  if (r->stream == nullptr) return 0;
  if (r->stream->suspended) return r->stream->wasPlaying;
  return IsOwnDataPlaying(r) ? 1 : 0;
}

SoundBuffer* GetStreamOutputBuffer(SoundRecord* r) {
  if (r->stream == nullptr || r->stream->output == nullptr) return nullptr;
  return &r->stream->output->buffer;
}

void SetStreamSoundVolume(SoundRecord* r, int channel, int volume) {
  SoundSystem& sys = GetSoundSystem();
  VZ_LOCK_SCOPE(sys.streamLock);
  if (IsOutputWriter(r)) SetSoundBufferVolume(&r->stream->output->buffer, channel, volume);
}

void SuspendStreamSound(SoundRecord* r) {
  SoundSystem& sys = GetSoundSystem();
  VZ_LOCK_SCOPE(sys.streamLock);
  SoundStreamState* st = r->stream;
  if (st == nullptr || st->suspended || st->output == nullptr) return;
  st->suspended = 1;
  st->wasPlaying = IsOwnDataPlaying(r) ? 1 : 0;
  if (st->wasPlaying) StopSoundBuffer(&st->output->buffer);
}

void ResumeStreamSound(SoundRecord* r) {
  SoundSystem& sys = GetSoundSystem();
  VZ_LOCK_SCOPE(sys.streamLock);
  SoundStreamState* st = r->stream;
  if (st == nullptr || !st->suspended) return;
  if (st->wasPlaying && IsOutputWriter(r)) PlaySoundBuffer(&st->output->buffer, 1);
  st->suspended = 0;
  st->wasPlaying = 0;
}

void ReleaseSoundStream(SoundRecord* r) {
  SoundSystem& sys = GetSoundSystem();
  VZ_LOCK_SCOPE(sys.streamLock);
  SoundStreamState* st = r->stream;
  if (st == nullptr) return;
  if (st->listed) {
    RemoveHandleListNode(&st->node);
    st->listed = 0;
  }
  if (StreamOutput* out = st->output; out != nullptr) {
    if (out->writer == r) {
      StopSoundBuffer(&out->buffer);
      out->writer = nullptr;
    }
    DropStreamOutput(out);
  }
  for (int i = 0; i < st->sourceCount; ++i) FreeSource(&st->sources[i]);
  VZ_FREE(st->scratch);
  VZ_FREE(st);
  r->stream = nullptr;
}

}  // namespace ViZav
