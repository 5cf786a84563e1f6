// WAVE and MP3 writing. Depends on audio_files.h and libmp3lame.
#include "audio_files.h"

#include <lame.h>

#include <cstring>
#include <memory>

namespace kumipaz_content {

namespace {

// Little-endian, low byte first: 0x1234 is written as 34 12, the order RIFF requires.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Copies exactly four characters and no terminator.
void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(tag[k]));
}

}  // namespace

// dataBytes counts two bytes per sample value, and samples holds both channels interleaved. 1000
// frames are 2000 values, which make 4000 bytes. The RIFF size 36 + dataBytes counts everything
// after its own field in the 44-byte header.
std::vector<std::uint8_t> EncodeWave(const StereoPcm& pcm) {
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(pcm.samples.size() * 2);
  std::vector<std::uint8_t> out;
  out.reserve(44 + dataBytes);
  PutTag(out, "RIFF");
  Put32(out, 36 + dataBytes);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 2);
  Put32(out, kSampleRate);
  // The byte rate is the rate times 4 (two channels of two bytes), matching the block align of 4
  // on the next line but one.
  Put32(out, kSampleRate * 4);
  Put16(out, 4);
  Put16(out, 16);
  PutTag(out, "data");
  Put32(out, dataBytes);
  for (const std::int16_t s : pcm.samples) Put16(out, static_cast<std::uint16_t>(s));
  return out;
}

// Bitwise reflected CRC: each byte is XORed into the low end, then eight shifts right, XORing
// 0xA001 (0x8005 reflected) whenever the bit shifted out was 1.
std::uint16_t LameTagCrc(const std::uint8_t* data, std::size_t size) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
  }
  return crc;
}

bool FindLameTag(const std::vector<std::uint8_t>& mp3, LameTagLayout* layout) {
  // Looks for "Info" or "Xing" at offsets 4 to 63. The big-endian flags word after it says which
  // optional fields follow: frame count, byte count, the 100-byte table and quality. Each present
  // field is skipped to reach "LAME", whose delay/padding field lies 21 bytes in and whose CRC
  // lies 34 bytes in.
  for (std::size_t x = 4; x + 8 < mp3.size() && x < 64; ++x) {
    if (std::memcmp(&mp3[x], "Info", 4) != 0 && std::memcmp(&mp3[x], "Xing", 4) != 0) continue;
    const std::uint32_t flags = (static_cast<std::uint32_t>(mp3[x + 4]) << 24) | (static_cast<std::uint32_t>(mp3[x + 5]) << 16) |
                                (static_cast<std::uint32_t>(mp3[x + 6]) << 8) | mp3[x + 7];
    std::size_t lame = x + 8;
    if (flags & 1) lame += 4;
    if (flags & 2) lame += 4;
    if (flags & 4) lame += 100;
    if (flags & 8) lame += 4;
    if (lame + 36 > mp3.size() || std::memcmp(&mp3[lame], "LAME", 4) != 0) return false;
    layout->delayPadding = lame + 21;
    layout->crc = lame + 34;
    return true;
  }
  return false;
}

std::vector<std::uint8_t> EncodeMp3(const StereoPcm& pcm, bool loop, int kilobitsPerSecond,
                                    const std::string& where) {
  std::vector<short> input;
  const std::size_t frames = pcm.Frames();
  // For a loop the input is the last `context` frames, then the whole sound, then the first
  // `context` frames. With 10000 frames and a context of 1152, 12304 frames are encoded. Without a
  // loop the context is 0 and both extra inserts add nothing.
  const std::size_t context = loop ? kLoopContextFrames : 0;
  if (loop && frames < context) Fail(where, "a loop shorter than its encoding context");
  input.reserve((frames + 2 * context) * 2);
  input.insert(input.end(), pcm.samples.end() - static_cast<std::ptrdiff_t>(context * 2), pcm.samples.end());
  input.insert(input.end(), pcm.samples.begin(), pcm.samples.end());
  input.insert(input.end(), pcm.samples.begin(), pcm.samples.begin() + static_cast<std::ptrdiff_t>(context * 2));

  std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> lame(lame_init(), lame_close);
  if (!lame) Fail(where, "LAME cannot start");
  lame_set_num_channels(lame.get(), 2);
  lame_set_in_samplerate(lame.get(), kSampleRate);
  lame_set_out_samplerate(lame.get(), kSampleRate);
  lame_set_mode(lame.get(), JOINT_STEREO);
  lame_set_VBR(lame.get(), vbr_off);
  lame_set_brate(lame.get(), kilobitsPerSecond);
  lame_set_quality(lame.get(), 2);
  lame_set_bWriteVbrTag(lame.get(), 1);
  lame_set_write_id3tag_automatic(lame.get(), 0);
  if (lame_init_params(lame.get()) < 0) Fail(where, "LAME refuses the settings");

  std::vector<std::uint8_t> out;
  const std::size_t chunk = 1152 * 16;
  // Each call feeds 18432 frames. The buffer follows LAME's worst-case size of 1.25 times the
  // samples plus 7200 bytes.
  std::vector<unsigned char> buffer(chunk * 5 / 4 + 7200);
  const int bufferSize = static_cast<int>(buffer.size());
  for (std::size_t done = 0; done < frames + 2 * context; done += chunk) {
    const std::size_t count = std::min(chunk, frames + 2 * context - done);
    const int written = lame_encode_buffer_interleaved(lame.get(), &input[done * 2], static_cast<int>(count),
                                                       buffer.data(), bufferSize);
    if (written < 0) Fail(where, "LAME failed to encode");
    out.insert(out.end(), buffer.begin(), buffer.begin() + written);
  }
  const int flushed = lame_encode_flush(lame.get(), buffer.data(), bufferSize);
  if (flushed < 0) Fail(where, "LAME failed to finish");
  out.insert(out.end(), buffer.begin(), buffer.begin() + flushed);
  // Because bWriteVbrTag is set, the first frame written is a placeholder. The final tag frame,
  // available only after the flush, is copied over it so that it carries the true counts.
  unsigned char tag[2880];
  const std::size_t tagSize = lame_get_lametag_frame(lame.get(), tag, sizeof(tag));
  if (tagSize == 0 || tagSize > out.size()) Fail(where, "LAME wrote no tag frame");
  std::memcpy(out.data(), tag, tagSize);

  if (loop) {
    // Widen the samples that decoders drop by the context added at both ends.
    LameTagLayout layout;
    if (!FindLameTag(out, &layout)) Fail(where, "the LAME tag is missing");
    const std::uint16_t stored = static_cast<std::uint16_t>((out[layout.crc] << 8) | out[layout.crc + 1]);
    // Checking the stored big-endian CRC first confirms that FindLameTag found the real fields
    // before any byte is changed.
    if (LameTagCrc(out.data(), layout.crc) != stored) Fail(where, "the LAME tag's check sum does not match");
    std::uint8_t* field = &out[layout.delayPadding];
    // 12 bits of delay and 12 bits of padding share three bytes. For 24 00 C4, the delay is 0x240
    // = 576 and the padding is 0xC4 = 196. Adding 1152 gives 1728 and 1348, both within 4095.
    const unsigned delay = (static_cast<unsigned>(field[0]) << 4) | (field[1] >> 4);
    const unsigned padding = ((static_cast<unsigned>(field[1]) & 0xF) << 8) | field[2];
    const unsigned newDelay = delay + static_cast<unsigned>(context);
    const unsigned newPadding = padding + static_cast<unsigned>(context);
    if (newDelay > 4095 || newPadding > 4095) Fail(where, "encoder delay or padding too large for the tag");
    field[0] = static_cast<std::uint8_t>(newDelay >> 4);
    field[1] = static_cast<std::uint8_t>(((newDelay & 0xF) << 4) | (newPadding >> 8));
    field[2] = static_cast<std::uint8_t>(newPadding & 0xFF);
    // The CRC covers every byte before it, including the rewritten field, so it is recomputed
    // after the edit.
    const std::uint16_t crc = LameTagCrc(out.data(), layout.crc);
    out[layout.crc] = static_cast<std::uint8_t>(crc >> 8);
    out[layout.crc + 1] = static_cast<std::uint8_t>(crc & 0xFF);
  }
  return out;
}

}  // namespace kumipaz_content
