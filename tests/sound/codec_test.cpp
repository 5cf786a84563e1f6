// MP3, Ogg Vorbis and Ogg Opus through the sound converter, on files encoded from a known sine
// by Debian's lame, oggenc and opusenc at test time: format, length and content (the tone's
// frequency and level survive decoding), the MPEG frame walk with an ID3v2 tag of size 1000 and
// a trailing ID3v1 tag, and seeking inside each format.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sound_fixtures.h"

namespace {

using namespace ViZav;
using namespace sound_test;

class CodecTest : public ::testing::Test {
 protected:
  // Encodes one second-and-a-half of a 1 kHz sine at half scale (stereo) with `command`, in
  // which {in} and {out} stand for the files. Empty when the encoder is missing or fails.
  std::string Encode(const std::string& command, int rate, int channels = 2) {
    const auto in = dir_.path() / "in.wav";
    const auto out = dir_.path() / "out.bin";
    WriteFile(in, MakeWave(channels, rate, 16, Pcm16(Sine(rate * 3 / 2, rate, 1000.0, 0.5, channels))));
    std::string line = command;
    line.replace(line.find("{in}"), 4, in.string());
    line.replace(line.find("{out}"), 5, out.string());
    if (!RunCommand(line)) return {};
    return kumipaz_test::ReadFileBytes(out);
  }

  // The tone is at 1 kHz with about half scale, and nothing much else is there.
  static void ExpectTone(const std::vector<std::int16_t>& pcm, int channels, int rate) {
    // Leave the codec's start-up out of the measurement.
    const std::size_t skip = static_cast<std::size_t>(rate) / 10;
    for (int c = 0; c < channels; ++c) {
      const double at1k = ToneLevel(pcm, channels, c, rate, 1000.0, skip);
      EXPECT_NEAR(at1k, 0.5, 0.05) << "channel " << c;
      EXPECT_LT(ToneLevel(pcm, channels, c, rate, 1500.0, skip), 0.01);
      EXPECT_LT(ToneLevel(pcm, channels, c, rate, 700.0, skip), 0.01);
    }
  }

  kumipaz_test::ScopedTempDir dir_;
};

// Sample i of the decoded sound is sample i of the encoded one: the information frame, the
// encoder's delay and its padding recorded in the encoder tag are all dropped.
void ExpectAlignedSine(const std::vector<std::int16_t>& pcm, int channels, int rate) {
  int far = 0;
  const std::size_t frames = pcm.size() / static_cast<std::size_t>(channels);
  for (std::size_t i = static_cast<std::size_t>(rate) / 10; i < frames - rate / 10; ++i) {
    const double want = 0.5 * 32767.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / rate);
    if (std::abs(pcm[i * channels] - want) > 0.05 * 32767.0) ++far;
  }
  EXPECT_EQ(far, 0) << "decoded samples are shifted against the encoded ones";
}

TEST_F(CodecTest, Mp3DecodesExactlyTheEncodedSamples) {
  const std::string mp3 = Encode("lame --silent -b 128 {in} {out}", 44100);
  ASSERT_FALSE(mp3.empty()) << "lame failed";
  MemoryConverter m(mp3);
  ASSERT_EQ(m.setup, 0);
  EXPECT_EQ(m.converter.kind, kSoundDecoderMp3);
  const WaveFormat f = GetConvertedFormat(&m.converter);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samplesPerSec, 44100u);
  EXPECT_EQ(f.bitsPerSample, 16);
  Mp3Layout layout{};
  ASSERT_EQ(WalkMp3Frames(reinterpret_cast<const unsigned char*>(mp3.data()), mp3.size(), &layout), 0);
  EXPECT_EQ(layout.samples, 66150u);
  EXPECT_GT(layout.skipSamples, 1152u) << "the information frame and the delays";
  EXPECT_EQ(GetConvertedLength(&m.converter), 66150u * 4);
  const std::vector<std::int16_t> pcm = m.DecodeAll();
  EXPECT_EQ(pcm.size() * 2, GetConvertedLength(&m.converter));
  ExpectTone(pcm, 2, 44100);
  ExpectAlignedSine(pcm, 2, 44100);
}

TEST_F(CodecTest, Mp3WithoutEncoderTagKeepsEveryFrame) {
  // --noreplaygain -t: no information frame at all, so nothing is known to drop.
  const std::string mp3 = Encode("lame --silent -t -b 128 {in} {out}", 44100);
  ASSERT_FALSE(mp3.empty());
  Mp3Layout layout{};
  ASSERT_EQ(WalkMp3Frames(reinterpret_cast<const unsigned char*>(mp3.data()), mp3.size(), &layout), 0);
  EXPECT_EQ(layout.skipSamples, 0u);
  EXPECT_EQ(layout.samples % 1152, 0u);
  EXPECT_GE(layout.samples, 66150u);
  MemoryConverter m(mp3);
  ASSERT_EQ(m.setup, 0);
  const std::vector<std::int16_t> pcm = m.DecodeAll();
  EXPECT_EQ(pcm.size() / 2, layout.samples);
  ExpectTone(pcm, 2, 44100);
}

TEST_F(CodecTest, Mp3OfMpeg2AndMono) {
  // MPEG-2 layer III at 22050 Hz, one channel: 576-sample frames.
  const std::string mp3 = Encode("lame --silent -m m -b 64 {in} {out}", 22050, 1);
  ASSERT_FALSE(mp3.empty());
  MemoryConverter m(mp3);
  ASSERT_EQ(m.setup, 0);
  const WaveFormat f = GetConvertedFormat(&m.converter);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.samplesPerSec, 22050u);
  EXPECT_EQ(GetConvertedLength(&m.converter), 33075u * 2);
  const std::vector<std::int16_t> pcm = m.DecodeAll();
  EXPECT_EQ(pcm.size() * 2, GetConvertedLength(&m.converter));
  ExpectTone(pcm, 1, 22050);
  ExpectAlignedSine(pcm, 1, 22050);
}

TEST_F(CodecTest, Mp3TagsAreNeverDecoded) {
  const std::string plain = Encode("lame --silent -b 128 {in} {out}", 44100);
  ASSERT_FALSE(plain.empty());
  // An ID3v2.3 tag of size 1000 whose body looks like frame headers, and an ID3v1 tag full of
  // them: decoding either would change the frame count.
  std::string sync;
  while (sync.size() < 1000) sync += std::string("\xFF\xFB\x90\x64", 4);
  std::string tagged = std::string("ID3\x03\x00\x00\x00\x00\x07\x68", 10) + sync.substr(0, 1000);
  tagged += plain;
  tagged += "TAG" + sync.substr(0, 125);

  Mp3Layout plainLayout{};
  Mp3Layout layout{};
  ASSERT_EQ(WalkMp3Frames(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), &plainLayout), 0);
  ASSERT_EQ(WalkMp3Frames(reinterpret_cast<const unsigned char*>(tagged.data()), tagged.size(), &layout), 0);
  EXPECT_GE(layout.dataStart, 1010u);
  EXPECT_EQ(layout.dataStart, 1010u + plainLayout.dataStart);
  EXPECT_LE(layout.dataEnd, tagged.size() - 128);
  EXPECT_EQ(layout.samples, plainLayout.samples);

  MemoryConverter a(plain);
  MemoryConverter b(tagged);
  ASSERT_EQ(b.setup, 0);
  EXPECT_EQ(b.DecodeAll(), a.DecodeAll());
}

TEST_F(CodecTest, Id3v2FooterOfVersion4IsSkippedToo) {
  const std::string plain = Encode("lame --silent -b 128 {in} {out}", 44100);
  ASSERT_FALSE(plain.empty());
  // Version 4 with the footer flag: the tag, then a 10-byte footer.
  std::string tagged = std::string("ID3\x04\x00\x10\x00\x00\x00\x20", 10) + std::string(32, '\xFF') +
                       std::string("3DI\x04\x00\x10\x00\x00\x00\x20", 10) + plain;
  Mp3Layout layout{};
  ASSERT_EQ(WalkMp3Frames(reinterpret_cast<const unsigned char*>(tagged.data()), tagged.size(), &layout), 0);
  EXPECT_GE(layout.dataStart, 52u);
}

TEST(Mp3Header, DecodesTheStandardTables) {
  struct HeaderCase {
    unsigned char b[4];
    int ok, mpeg1, layer, bitRate, sampleRate, channels, frameBytes, samples;
  };
  const HeaderCase cases[] = {
      {{0xFF, 0xFB, 0x90, 0x00}, 1, 1, 3, 128, 44100, 2, 417, 1152},
      {{0xFF, 0xFB, 0x92, 0xC0}, 1, 1, 3, 128, 44100, 1, 418, 1152},  // padding, mono
      {{0xFF, 0xFD, 0xE4, 0x00}, 1, 1, 2, 384, 48000, 2, 1152, 1152},
      {{0xFF, 0xF3, 0x80, 0x00}, 1, 0, 3, 64, 22050, 2, 208, 576},
      {{0xFF, 0xF5, 0x88, 0x00}, 1, 0, 2, 64, 16000, 2, 576, 1152},
      {{0xFF, 0xFB, 0xF0, 0x00}, 0, 0, 0, 0, 0, 0, 0, 0},  // bit-rate index 15
      {{0xFF, 0xFB, 0x0C, 0x00}, 0, 0, 0, 0, 0, 0, 0, 0},  // free format, sample-rate index 3
      {{0xFF, 0xFB, 0x00, 0x00}, 0, 0, 0, 0, 0, 0, 0, 0},  // free format
      {{0xFF, 0xFF, 0x90, 0x00}, 0, 0, 0, 0, 0, 0, 0, 0},  // layer I
      {{0xFF, 0xF9, 0x90, 0x00}, 0, 0, 0, 0, 0, 0, 0, 0},  // reserved layer
      {{0xFF, 0xEB, 0x90, 0x00}, 0, 0, 0, 0, 0, 0, 0, 0},  // MPEG 2.5 sync
  };
  for (const HeaderCase& c : cases) {
    Mp3FrameHeader h{};
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.b, c.b + 4)));
    ASSERT_EQ(ParseMp3FrameHeader(c.b, &h), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(h.mpeg1, c.mpeg1);
    EXPECT_EQ(h.layer, c.layer);
    EXPECT_EQ(h.bitRate, c.bitRate);
    EXPECT_EQ(h.sampleRate, c.sampleRate);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.frameBytes, c.frameBytes);
    EXPECT_EQ(h.samples, c.samples);
  }
}

TEST_F(CodecTest, OggVorbisKeepsLengthAndTone) {
  const std::string ogg = Encode("oggenc -Q -q 4 -o {out} {in}", 44100);
  ASSERT_FALSE(ogg.empty()) << "oggenc failed";
  MemoryConverter m(ogg);
  ASSERT_EQ(m.setup, 0);
  EXPECT_EQ(m.converter.kind, kSoundDecoderVorbis);
  const WaveFormat f = GetConvertedFormat(&m.converter);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samplesPerSec, 44100u);
  EXPECT_EQ(GetConvertedLength(&m.converter), 66150u * 4);
  const std::vector<std::int16_t> pcm = m.DecodeAll();
  EXPECT_EQ(pcm.size(), 66150u * 2);
  ExpectTone(pcm, 2, 44100);

  // One byte per sample on request: unsigned 8-bit of the same length in samples.
  MemoryConverter m8(ogg, 0, 1);
  ASSERT_EQ(m8.setup, 0);
  EXPECT_EQ(GetConvertedFormat(&m8.converter).bitsPerSample, 8);
  EXPECT_EQ(GetConvertedLength(&m8.converter), 66150u * 2);

  MemoryConverter skipped(ogg, kSoundSkipVorbis);
  EXPECT_EQ(skipped.setup, -1);
}

TEST_F(CodecTest, OggOpusKeepsLengthAndTone) {
  const std::string opus = Encode("opusenc --quiet {in} {out}", 48000);
  ASSERT_FALSE(opus.empty()) << "opusenc failed";
  MemoryConverter m(opus);
  ASSERT_EQ(m.setup, 0);
  EXPECT_EQ(m.converter.kind, kSoundDecoderOpus);
  const WaveFormat f = GetConvertedFormat(&m.converter);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samplesPerSec, 48000u);
  EXPECT_EQ(GetConvertedLength(&m.converter), 72000u * 4);
  const std::vector<std::int16_t> pcm = m.DecodeAll();
  EXPECT_EQ(pcm.size(), 72000u * 2);
  ExpectTone(pcm, 2, 48000);
}

// Seeking lands on the same samples a straight read gives, in every format.
TEST_F(CodecTest, SeekingMatchesStraightDecoding) {
  struct Format {
    const char* name;
    std::string command;
    int rate;
  };
  const Format formats[] = {{"wave", "cp {in} {out}", 44100},
                            {"mp3", "lame --silent -b 128 {in} {out}", 44100},
                            {"vorbis", "oggenc -Q -q 4 -o {out} {in}", 44100},
                            {"opus", "opusenc --quiet {in} {out}", 48000}};
  for (const Format& format : formats) {
    SCOPED_TRACE(format.name);
    const std::string file = Encode(format.command, format.rate);
    ASSERT_FALSE(file.empty());
    MemoryConverter whole(file);
    ASSERT_EQ(whole.setup, 0);
    const std::vector<std::int16_t> all = whole.DecodeAll();
    MemoryConverter m(file);
    ASSERT_EQ(m.setup, 0);
    // Forwards past the first buffer, backwards to the start, forwards again.
    for (const std::int64_t sample : {std::int64_t{30000}, std::int64_t{0}, std::int64_t{5000}}) {
      SeekConvertedSound(&m.converter, sample);
      std::vector<std::int16_t> got(2000);
      ASSERT_EQ(ReadConvertedSound(&m.converter, got.data(), got.size() * 2), got.size() * 2);
      const std::vector<std::int16_t> want(all.begin() + sample * 2, all.begin() + sample * 2 + 2000);
      if (std::string(format.name) == "vorbis" || std::string(format.name) == "opus") {
        // Lapped codecs decode differently right after a seek (the decoder state starts
        // afresh), so the seek is checked by where the decoded signal fits best: one sample
        // off on this tone is an error of about 2000 per sample.
        int bestLag = 99;
        double best = 1e30;
        for (int lag = -4; lag <= 4; ++lag) {
          if (sample + lag < 0) continue;
          double error = 0;
          for (std::size_t i = 0; i < got.size(); ++i) {
            error += std::abs(got[i] - all[static_cast<std::size_t>((sample + lag) * 2) + i]);
          }
          if (error < best) {
            best = error;
            bestLag = lag;
          }
        }
        EXPECT_EQ(bestLag, 0);
        // The shape matches (the level may take a few frames to settle after the seek).
        double gw = 0, gg = 0, ww = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
          gw += static_cast<double>(got[i]) * want[i];
          gg += static_cast<double>(got[i]) * got[i];
          ww += static_cast<double>(want[i]) * want[i];
        }
        EXPECT_GT(gw / std::sqrt(gg * ww), 0.99);
      } else {
        EXPECT_EQ(got, want);
      }
    }
  }
}

TEST(Converter, SeekWithinFifteenBytesLeavesTheDecoderAlone) {
  std::vector<std::int16_t> ramp(4000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i);
  MemoryConverter m(MakeWave(1, 8000, 16, Pcm16(ramp)));
  ASSERT_EQ(m.setup, 0);
  std::int16_t s[100];
  ASSERT_EQ(ReadConvertedSound(&m.converter, s, 200), 200u);  // now at sample 100
  struct SeekCase {
    std::int64_t target;
    std::int16_t next;  // the sample read right after the seek
  };
  // Each read takes one sample. 7 samples away (14 bytes) nothing moves; 8 or more, it seeks.
  const SeekCase cases[] = {{107, 100}, {94, 101}, {110, 110}, {104, 111}, {96, 96}};
  for (const SeekCase& c : cases) {
    SeekConvertedSound(&m.converter, c.target);
    ASSERT_EQ(ReadConvertedSound(&m.converter, s, 2), 2u);
    EXPECT_EQ(s[0], c.next) << "seek to " << c.target;
  }
}

TEST(Converter, ConvertAllStopsAtTheLimit) {
  MemoryConverter m(MakeWave(1, 8000, 16, Pcm16(Sine(8000, 8000, 100, 0.5))));
  ASSERT_EQ(m.setup, 0);
  SoundPcm pcm{};
  ASSERT_EQ(ConvertSoundAll(&m.converter, &pcm, 1000), 0);
  EXPECT_GE(pcm.bytes, 1000u);
  EXPECT_EQ(pcm.truncated, 1);
  VZ_FREE(pcm.data);
  SeekConvertedSound(&m.converter, 0);
  ASSERT_EQ(ConvertSoundAll(&m.converter, &pcm, 16000), 0);
  EXPECT_EQ(pcm.bytes, 16000u);
  EXPECT_EQ(pcm.truncated, 0);
  VZ_FREE(pcm.data);
}

TEST(Converter, NothingRecognisesNoise) {
  std::string noise;
  std::uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(x >> 24));
  }
  MemoryConverter m(noise);
  EXPECT_EQ(m.setup, -1);
}

}  // namespace
