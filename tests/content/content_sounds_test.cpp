// Tests of the built music and effects, decoded by the engine's own sound converter: formats
// (44.1 kHz stereo, the spout a 16-bit PCM WAVE), lengths (music over 30 seconds, effects short),
// the loop seam of both pieces (the last samples run on into the first with no jump and no
// silent gap; the same decoded by libmpg123 as gapless players do, which must give exactly the
// loop's length), and levels (the two pieces equally loud, effects never near full scale).
// Depends on the engine's sound converter (sound/sound_converter.h), ViZav/Stream.h,
// ViZav/Memory.h, libmpg123 and the content build.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ViZav/Memory.h"
#include "ViZav/Stream.h"
#include "sound/sound_converter.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGame = KUMIPAZ_GAME_DIR;

struct Pcm {
  int rate = 0;
  int channels = 0;
  int bits = 0;
  std::vector<std::int16_t> samples;  // interleaved
  std::size_t Frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
  double Seconds() const { return rate > 0 ? static_cast<double>(Frames()) / rate : 0; }
};

std::vector<unsigned char> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Pcm DecodeWithEngine(const fs::path& file) {
  const std::vector<unsigned char> bytes = ReadAll(file);
  Pcm out;
  if (bytes.empty()) {
    ADD_FAILURE() << file << " is missing";
    return out;
  }
  void* stream = ViZav::CreateMemoryStream(bytes.data(), bytes.size());
  ViZav::SoundConverter converter{};
  if (ViZav::SetupSoundConverter(&converter, ViZav::GetMemoryStreamOps(), stream, 0, 2, 0) != 0) {
    ViZav::GetMemoryStreamOps()->Close(stream);
    ADD_FAILURE() << "the engine cannot decode " << file;
    return out;
  }
  ViZav::SoundPcm pcm{};
  EXPECT_EQ(ViZav::ConvertSoundAll(&converter, &pcm), 0);
  out.rate = static_cast<int>(pcm.format.samplesPerSec);
  out.channels = pcm.format.channels;
  out.bits = pcm.format.bitsPerSample;
  if (out.bits == 16 && pcm.data != nullptr) {
    out.samples.resize(pcm.bytes / 2);
    std::memcpy(out.samples.data(), pcm.data, out.samples.size() * 2);
  }
  VZ_FREE(pcm.data);
  ViZav::CloseSoundConverter(&converter);
  ViZav::GetMemoryStreamOps()->Close(stream);
  return out;
}

double Db(double linear) { return 20 * std::log10(std::max(linear, 1e-9)); }

double RmsDb(const Pcm& pcm, std::size_t from, std::size_t to) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = from * 2; i < to * 2 && i < pcm.samples.size(); ++i, ++n) {
    sum += static_cast<double>(pcm.samples[i]) * pcm.samples[i];
  }
  return Db(std::sqrt(sum / std::max<std::size_t>(n, 1)) / 32768.0);
}

int PeakOf(const Pcm& pcm) {
  int peak = 0;
  for (const std::int16_t s : pcm.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

class Music : public ::testing::TestWithParam<std::string> {};

TEST_P(Music, DecodesToMoreThanThirtySecondsOfStereo) {
  const Pcm pcm = DecodeWithEngine(kGame / "Data" / "Bgm" / GetParam());
  EXPECT_EQ(pcm.rate, 44100);
  EXPECT_EQ(pcm.channels, 2);
  EXPECT_EQ(pcm.bits, 16);
  EXPECT_GT(pcm.Seconds(), 30.0);
  EXPECT_LT(pcm.Seconds(), 180.0) << "held in memory, not streamed";
}

// The last sample runs on into the first as any two neighbours do (no larger than twice the
// largest step within 32 samples either side, plus the coder's noise), and no silent stretch
// lies on either side: the music plays through the seam.
void ExpectSeamless(const Pcm& pcm) {
  ASSERT_EQ(pcm.channels, 2);
  const std::size_t n = pcm.Frames();
  ASSERT_GT(n, 44100u);
  for (int c = 0; c < 2; ++c) {
    const auto at = [&](std::size_t i) { return static_cast<int>(pcm.samples[(i % n) * 2 + static_cast<std::size_t>(c)]); };
    int largestStep = 0;
    for (std::size_t i = n - 33; i < n - 1; ++i) largestStep = std::max(largestStep, std::abs(at(i + 1) - at(i)));
    for (std::size_t i = 0; i < 32; ++i) largestStep = std::max(largestStep, std::abs(at(i + 1) - at(i)));
    const int seamStep = std::abs(at(0) - at(n - 1));
    EXPECT_LE(seamStep, 2 * largestStep + 64) << "channel " << c << ": the last sample " << at(n - 1)
                                                << " jumps to the first " << at(0);
  }
  const std::size_t window = 44100 / 50;
  EXPECT_GT(RmsDb(pcm, 0, window), -40.0) << "silence at the start of the loop";
  EXPECT_GT(RmsDb(pcm, n - window, n), -40.0) << "silence at the end of the loop";
}

TEST_P(Music, LoopsWithoutAJumpOrAGapAtTheSeam) {
  ExpectSeamless(DecodeWithEngine(kGame / "Data" / "Bgm" / GetParam()));
}

// libmpg123 with its gapless mode: the LAME tag's encoder delay and padding dropped.
Pcm DecodeGapless(const fs::path& file) {
  const std::vector<unsigned char> bytes = ReadAll(file);
  Pcm out;
  mpg123_init();
  int error = 0;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_STEREO, 0);
  mpg123_format_none(handle);
  mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(handle);
  mpg123_feed(handle, bytes.data(), bytes.size());
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    std::size_t done = 0;
    const int result = mpg123_read(handle, buffer.data(), buffer.size(), &done);
    const auto* samples = reinterpret_cast<const std::int16_t*>(buffer.data());
    out.samples.insert(out.samples.end(), samples, samples + done / 2);
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
  }
  mpg123_delete(handle);
  out.rate = 44100;
  out.channels = 2;
  out.bits = 16;
  return out;
}

// The engine drops the information frame, the encoder delay and the padding exactly as
// libmpg123's own gapless mode does: the same samples, no more and no fewer.
TEST_P(Music, EngineDecodingMatchesGaplessDecodingSampleForSample) {
  const Pcm engine = DecodeWithEngine(kGame / "Data" / "Bgm" / GetParam());
  const Pcm gapless = DecodeGapless(kGame / "Data" / "Bgm" / GetParam());
  ASSERT_EQ(engine.samples.size(), gapless.samples.size());
  EXPECT_TRUE(engine.samples == gapless.samples);
}

TEST_P(Music, DecodedGaplesslyIsExactlySixtyFourSecondsJoiningSeamlessly) {
  const Pcm pcm = DecodeGapless(kGame / "Data" / "Bgm" / GetParam());
  EXPECT_EQ(pcm.Frames(), 64u * 44100u) << "the loop is 32 bars at 120 or 40 bars at 150 beats a minute";
  ExpectSeamless(pcm);
}

INSTANTIATE_TEST_SUITE_P(BothPieces, Music, ::testing::Values("Title.mp3", "GameMain.mp3"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param.substr(0, info.param.find('.'));
                         });

TEST(MusicLevels, BothPiecesAreEquallyLoudWithoutClipping) {
  const Pcm title = DecodeWithEngine(kGame / "Data" / "Bgm" / "Title.mp3");
  const Pcm game = DecodeWithEngine(kGame / "Data" / "Bgm" / "GameMain.mp3");
  const double titleDb = RmsDb(title, 0, title.Frames());
  const double gameDb = RmsDb(game, 0, game.Frames());
  EXPECT_NEAR(titleDb, gameDb, 1.5);
  EXPECT_GT(titleDb, -20.0);
  EXPECT_LT(PeakOf(title), 32700);
  EXPECT_LT(PeakOf(game), 32700);
}

struct EffectCase {
  const char* file;
  double shortest;  // seconds
  double longest;
};

class Effect : public ::testing::TestWithParam<EffectCase> {};

TEST_P(Effect, IsShortClearAndNeverHarsh) {
  const EffectCase& c = GetParam();
  const Pcm pcm = DecodeWithEngine(kGame / "Data" / "Se" / c.file);
  EXPECT_EQ(pcm.rate, 44100);
  EXPECT_EQ(pcm.channels, 2);
  EXPECT_GE(pcm.Seconds(), c.shortest);
  EXPECT_LE(pcm.Seconds(), c.longest);
  const double peakDb = Db(PeakOf(pcm) / 32768.0);
  EXPECT_LT(peakDb, -6.0) << "too loud beside the music";
  EXPECT_GT(peakDb, -16.0) << "too quiet to hear over the music";
}

INSTANTIATE_TEST_SUITE_P(EveryEffect, Effect,
                         ::testing::Values(EffectCase{"Select1.mp3", 0.1, 0.8}, EffectCase{"Select2.mp3", 0.2, 1.2},
                                           EffectCase{"Get.mp3", 0.3, 1.6}, EffectCase{"Spout.wav", 0.4, 2.0},
                                           EffectCase{"GameOver.mp3", 1.0, 4.5}, EffectCase{"Chain2.mp3", 0.3, 1.6},
                                           EffectCase{"Chain3.mp3", 0.3, 1.6}, EffectCase{"Chain4.mp3", 0.3, 1.6},
                                           EffectCase{"Chain5.mp3", 0.3, 1.6}),
                         [](const ::testing::TestParamInfo<EffectCase>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

TEST(SpoutEffect, IsSixteenBitPcmWave) {
  const std::vector<unsigned char> bytes = ReadAll(kGame / "Data" / "Se" / "Spout.wav");
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  const ViZav::WaveFormat format = ViZav::ReadWaveFormat(&bytes[20], 16);
  EXPECT_EQ(format.formatTag, ViZav::kWaveFormatPcm);
  EXPECT_EQ(format.bitsPerSample, 16);
  EXPECT_EQ(format.samplesPerSec, 44100u);
  EXPECT_EQ(format.channels, 2);
}

}  // namespace
