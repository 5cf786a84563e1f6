// The engine's WAVE reader through the sound converter: chunk walking (a chunk between "fmt "
// and "data", an odd-sized chunk before "fmt "), the 16-byte "fmt " repair, IEEE float data
// turned into 16-bit PCM, refused and damaged files, and the length never trusting a data size
// larger than the file.
#include <gtest/gtest.h>

#include "sound_fixtures.h"

namespace {

using namespace ViZav;
using namespace sound_test;

struct WaveCase {
  const char* name;
  std::string file;
  int channels;
  int rate;
  int bits;
  std::vector<std::int16_t> samples;  // expected PCM (16-bit cases)
};

const std::vector<std::int16_t> kRamp = {0, 1000, -1000, 32767, -32768, 7, -7, 12345};

std::vector<WaveCase> Cases() {
  std::vector<WaveCase> cases;
  cases.push_back({"plain", MakeWave(2, 22050, 16, Pcm16(kRamp)), 2, 22050, 16, kRamp});
  // A 16-byte "fmt " that claims 8 bits: bits come from the block align instead.
  cases.push_back({"fmt16_wrong_bits",
                   Riff(Chunk("fmt ", FmtBody(1, 2, 8000, 8, 4, true)) +
                        Chunk("data", Pcm16(kRamp))),
                   2, 8000, 16, kRamp});
  cases.push_back({"chunk_between_fmt_and_data",
                   Riff(Chunk("fmt ", FmtBody(1, 1, 11025, 16, 2)) + Chunk("LIST", "abcdefgh") +
                        Chunk("data", Pcm16(kRamp))),
                   1, 11025, 16, kRamp});
  // An odd-sized chunk before "fmt ": its pad byte must be skipped.
  cases.push_back({"odd_chunk_before_fmt",
                   Riff(Chunk("junk", "abc") + Chunk("fmt ", FmtBody(1, 1, 44100, 16, 2)) +
                        Chunk("data", Pcm16(kRamp))),
                   1, 44100, 16, kRamp});
  return cases;
}

TEST(WaveReader, ReadsLayoutsAndRepairs) {
  for (const WaveCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    MemoryConverter m(c.file);
    ASSERT_EQ(m.setup, 0);
    const WaveFormat f = GetConvertedFormat(&m.converter);
    EXPECT_EQ(m.converter.kind, kSoundDecoderWave);
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, c.channels);
    EXPECT_EQ(static_cast<int>(f.samplesPerSec), c.rate);
    EXPECT_EQ(f.bitsPerSample, c.bits);
    EXPECT_EQ(f.avgBytesPerSec, f.samplesPerSec * f.blockAlign);
    EXPECT_EQ(GetConvertedLength(&m.converter), c.samples.size() * 2);
    EXPECT_EQ(m.DecodeAll(), c.samples);
  }
}

std::string FloatData(const std::vector<float>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4);
}

TEST(WaveReader, FloatSamplesBecomeSixteenBit) {
  struct FloatCase {
    float in;
    std::int16_t out;
  };
  const FloatCase cases[] = {{1.0f, 32767},   {-1.0f, -32768}, {1.5f, 32767},  {-1.5f, -32768},
                             {0.5f, 16384},   {-0.5f, -16384}, {0.0f, 0},      {0.99999f, 32767},
                             {-0.00002f, 0},  {0.00004f, 1},   {NAN, 0},       {INFINITY, 32767}};
  std::vector<float> in;
  std::vector<std::int16_t> expected;
  for (const FloatCase& c : cases) {
    in.push_back(c.in);
    expected.push_back(c.out);
  }
  const std::string file =
      Riff(Chunk("fmt ", FmtBody(3, 1, 48000, 32, 4)) + Chunk("data", FloatData(in)));
  MemoryConverter m(file);
  ASSERT_EQ(m.setup, 0);
  const WaveFormat f = GetConvertedFormat(&m.converter);
  EXPECT_EQ(f.formatTag, 1);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.blockAlign, 2);
  EXPECT_EQ(f.avgBytesPerSec, 96000u);
  // The length is the data size x 16 / 32.
  EXPECT_EQ(GetConvertedLength(&m.converter), in.size() * 2);
  EXPECT_EQ(m.DecodeAll(), expected);
}

TEST(WaveReader, LongFloatDataCrossesTheOneSecondBuffer) {
  // Three seconds of stereo float at 8000 Hz: the float buffer holds one second at a time.
  std::vector<float> in;
  std::vector<std::int16_t> expected;
  for (int i = 0; i < 8000 * 3 * 2; ++i) {
    const float v = static_cast<float>((i % 2001) - 1000) / 1000.0f;
    in.push_back(v);
    const double scaled = static_cast<double>(v) * 32768.0;
    expected.push_back(static_cast<std::int16_t>(scaled >= 32767 ? 32767 : std::trunc(scaled)));
  }
  MemoryConverter m(Riff(Chunk("fmt ", FmtBody(3, 2, 8000, 32, 8)) + Chunk("data", FloatData(in))));
  ASSERT_EQ(m.setup, 0);
  EXPECT_EQ(m.DecodeAll(), expected);
}

TEST(WaveReader, RefusesWhatItCannotPlay) {
  const std::string pcm = Pcm16(kRamp);
  struct BadCase {
    const char* name;
    std::string file;
  };
  std::string truncated = MakeWave(1, 8000, 16, pcm);
  truncated.resize(30);
  const BadCase cases[] = {
      {"not_riff", "RIFX" + MakeWave(1, 8000, 16, pcm).substr(4)},
      {"not_wave", MakeWave(1, 8000, 16, pcm).replace(8, 4, "AVI ")},
      {"adpcm", Riff(Chunk("fmt ", FmtBody(2, 1, 8000, 4, 256)) + Chunk("data", pcm))},
      {"no_channels", Riff(Chunk("fmt ", FmtBody(1, 0, 8000, 16, 2)) + Chunk("data", pcm))},
      {"block_align_zero", Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 16, 0)) + Chunk("data", pcm))},
      {"rate_zero", Riff(Chunk("fmt ", FmtBody(1, 1, 0, 16, 2)) + Chunk("data", pcm))},
      {"nine_channels", Riff(Chunk("fmt ", FmtBody(1, 9, 8000, 16, 18)) + Chunk("data", pcm))},
      {"float_16_bits", Riff(Chunk("fmt ", FmtBody(3, 1, 8000, 16, 2)) + Chunk("data", pcm))},
      {"short_fmt", Riff(Chunk("fmt ", std::string(12, '\1')) + Chunk("data", pcm))},
      {"no_data", Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 16, 2)))},
      {"truncated", truncated},
      {"empty", ""},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the WAVE reader: the other decoders must not pick these up either way.
    MemoryConverter m(c.file, kSoundSkipVorbis | kSoundSkipOpus | kSoundSkipMp3);
    EXPECT_EQ(m.setup, -1);
    EXPECT_EQ(m.converter.active, 0);
  }
}

TEST(WaveReader, DataSizeBeyondTheFileIsCutToTheFile) {
  // The data chunk claims a gigabyte; only the 8 samples present are delivered.
  std::string file = MakeWave(1, 8000, 16, Pcm16(kRamp));
  const std::size_t sizeField = file.size() - kRamp.size() * 2 - 4;
  file[sizeField + 3] = 0x40;
  MemoryConverter m(file);
  ASSERT_EQ(m.setup, 0);
  EXPECT_EQ(GetConvertedLength(&m.converter), kRamp.size() * 2);
  EXPECT_EQ(m.DecodeAll(), kRamp);
}

TEST(WaveReader, SkippedWhenDisabled) {
  MemoryConverter m(MakeWave(1, 8000, 16, Pcm16(kRamp)), kSoundSkipWave);
  EXPECT_EQ(m.setup, -1);
}

TEST(WaveReader, EightAndTwentyFourBitLayoutsKeepTheirBytes) {
  const std::string bytes8 = {char(0x80), char(0xFF), char(0x00), char(0x10)};
  MemoryConverter m8(MakeWave(1, 8000, 8, bytes8));
  ASSERT_EQ(m8.setup, 0);
  EXPECT_EQ(GetConvertedFormat(&m8.converter).bitsPerSample, 8);
  SoundPcm pcm{};
  ASSERT_EQ(ConvertSoundAll(&m8.converter, &pcm), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pcm.data), pcm.bytes), bytes8);
  VZ_FREE(pcm.data);

  const std::string bytes24 = "abcdefghijkl";
  MemoryConverter m24(MakeWave(2, 8000, 24, bytes24));
  ASSERT_EQ(m24.setup, 0);
  EXPECT_EQ(GetConvertedFormat(&m24.converter).blockAlign, 6);
  ASSERT_EQ(ConvertSoundAll(&m24.converter, &pcm), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pcm.data), pcm.bytes), bytes24);
  VZ_FREE(pcm.data);
}

}  // namespace
