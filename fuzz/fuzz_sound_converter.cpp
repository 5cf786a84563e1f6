// libFuzzer target over the sound converter: a memory image is recognised and decoded whole,
// then seeked and read again, with the decoders to try chosen by the first input byte so that
// every format's path is reached. Bad input must give a clean failure, never a crash or hang.
#include <cstddef>
#include <cstdint>

#include "ViZav/Log.h"
#include "ViZav/Memory.h"
#include "ViZav/Stream.h"
#include "sound/sound_converter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ViZav::SetLogOutputFlag(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ViZav;
  if (size < 1) return 0;
  const int control = data[0];
  const int skip = control & (kSoundSkipWave | kSoundSkipVorbis | kSoundSkipOpus | kSoundSkipMp3);
  void* stream = CreateMemoryStream(data + 1, size - 1);
  if (stream == nullptr) return 0;
  SoundConverter converter{};
  if (SetupSoundConverter(&converter, GetMemoryStreamOps(), stream, skip,
                          (control & 0x40) != 0 ? 1 : 2, 0) == 0) {
    SoundPcm pcm{};
    // A cap keeps damaged length fields from costing more than a memory sound may hold.
    if (ConvertSoundAll(&converter, &pcm, std::size_t{32} << 20) == 0) VZ_FREE(pcm.data);
    SeekConvertedSound(&converter, (control >> 5) * 1000);
    unsigned char buffer[4096];
    ReadConvertedSound(&converter, buffer, sizeof buffer);
    SeekConvertedSound(&converter, 0);
    ReadConvertedSound(&converter, buffer, sizeof buffer);
    CloseSoundConverter(&converter);
  }
  GetMemoryStreamOps()->Close(stream);
  return 0;
}
