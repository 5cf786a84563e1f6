// Sound files of the content: 16-bit PCM WAVE, and MP3 through LAME (libmp3lame) with fixed
// settings, 44.1 kHz joint stereo, constant bit rate and the LAME tag, whose encoder delay and
// padding fields tell decoders exactly which samples to drop. A loop is encoded with a piece of
// its own end before it and of its start after it, and the tag is widened to drop both, so that
// the encoder sees the loop's true neighbourhood at the seam. Depends on synth.h (StereoPcm) and
// libmp3lame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth.h"

namespace kumipaz_content {

std::vector<std::uint8_t> EncodeWave(const StereoPcm& pcm);

// Samples of the loop encoded before and after it (`loop` true).
inline constexpr std::size_t kLoopContextFrames = 1152;

std::vector<std::uint8_t> EncodeMp3(const StereoPcm& pcm, bool loop, int kilobitsPerSecond,
                                    const std::string& where);

// CRC-16 of the LAME tag (polynomial 0x8005, bits reflected, start value 0).
std::uint16_t LameTagCrc(const std::uint8_t* data, std::size_t size);

// Where the LAME tag's fields lie in the first frame of an MP3 (offsets from the file start).
struct LameTagLayout {
  std::size_t delayPadding = 0;  // 3 bytes: 12 bits delay, 12 bits padding
  std::size_t crc = 0;           // 2 bytes, big-endian, over the bytes before it
};
// Finds the tag in an MP3 that starts with its Info/Xing frame; false when there is none.
bool FindLameTag(const std::vector<std::uint8_t>& mp3, LameTagLayout* layout);

}  // namespace kumipaz_content
