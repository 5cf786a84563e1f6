// Unit tests of the content generators' parts: the shape and score languages refuse bad sources
// with the line at fault; the score parser places notes, chords, ties and repeats on the right
// beats; a loop renders circularly (a note ringing over the end sounds at the start); the DXT
// encoder round-trips flat, two-colour and transparent blocks and the engine decodes its blocks
// exactly as our decoder does; the MP3 writer's loops decode gaplessly (libmpg123 honouring the
// LAME tag) to exactly the loop, and the tag's check sum is LAME's; the list file's bytes.
// Depends on the generator sources (tools/content), the engine's image layer, libmpg123.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ViZav/Image.h"
#include "ViZav/Memory.h"
#include "audio_files.h"
#include "content_build.h"
#include "dxt.h"
#include "image_files.h"
#include "shapes.h"
#include "synth.h"

namespace {

using namespace kumipaz_content;

// Builds the SourceLines the parsers take from a literal: one per line of file "test", numbered
// from 1, each holding its space-separated tokens.
std::vector<SourceLine> Lines(const std::string& text) {
  std::vector<SourceLine> lines;
  int number = 0;
  std::size_t start = 0;
  // The <= makes the text after the last newline a line too; a trailing newline yields one more
  // empty line, which is then dropped.
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    ++number;
    SourceLine source;
    source.file = "test";
    source.number = number;
    std::size_t i = 0;
    // Only spaces separate tokens: the indent is skipped, runs of spaces give no empty tokens, and
    // a tab stays inside its token.
    while (i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      const std::size_t j = line.find(' ', i);
      const std::string token = line.substr(i, j == std::string::npos ? std::string::npos : j - i);
      if (!token.empty()) source.tokens.push_back(token);
      if (j == std::string::npos) break;
      i = j;
    }
    // Blank lines are left out but still counted, so the lines after them keep the numbers the
    // expected messages name.
    if (!source.tokens.empty()) lines.push_back(source);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// A source that must be refused, and a fragment that its error message must contain.
struct BadSource {
  const char* text;
  const char* expected;  // part of the message, with the line
};

class BadShapes : public ::testing::TestWithParam<BadSource> {};

// Rendering sprite a follows loading inside the same try, so a fault raised by either step passes;
// reaching FAIL means both steps accepted the source.
TEST_P(BadShapes, AreRefusedWithTheLineAtFault) {
  ShapeLibrary library("test");
  try {
    library.LoadLines(Lines(GetParam().text));
    RenderSprite(library, "a", 16, 16);
    FAIL() << "accepted: " << GetParam().text;
  } catch (const ContentError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().expected), std::string::npos) << error.what();
  }
}

// Each row is one case. Where a whole sprite is at fault, as with a missing end or a second
// definition, the message names the line that opens that sprite.
INSTANTIATE_TEST_SUITE_P(
    Table, BadShapes,
    ::testing::Values(BadSource{"sprite a 10 10\n  wobble 1 2 3\nend", "test:2: unknown command"},
                      BadSource{"sprite a 10 10\n  circle 1 2\nend", "test:2: circle takes 3"},
                      BadSource{"sprite a 10 10\n  poly 1 2 3 4 5\nend", "test:2: poly takes"},
                      BadSource{"sprite a 10 10\n  circle 1 2 x3\nend", "test:2: \"x3\" is not a number"},
                      BadSource{"sprite a 10 10\n  circle 1 2 3 shine=1\nend", "test:2: unknown option"},
                      BadSource{"sprite a 10 10\n  circle 1 2 3", "test:1: sprite a has no end"},
                      BadSource{"sprite a 10 10\nend\nsprite a 5 5\nend", "test:3: sprite a is defined twice"},
                      BadSource{"circle 1 2 3", "test:1: \"circle\" outside a sprite"},
                      BadSource{"sprite a 10 10\n  circle 1 2 3 fill=#12345\nend", "test:2: bad colour"},
                      BadSource{"sprite a 10 10\n  circle 1 2 3 fill=nothing\nend", "test:2: unknown colour"},
                      BadSource{"colour x y\ncolour y x\nsprite a 10 10\n  circle 1 2 3 fill=x\nend",
                                "refers to itself"},
                      BadSource{"sprite a 10 10\n  use b\nend", "test:2: unknown sprite \"b\""},
                      BadSource{"sprite a 10 10\n  use a\nend", "nest too deeply"},
                      BadSource{"sprite a 10 10\n  pop\nend", "test:2: pop without push"},
                      BadSource{"sprite a 0 10\nend", "test:1: a sprite needs a positive size"}));

class BadScores : public ::testing::TestWithParam<BadSource> {};

TEST_P(BadScores, AreRefusedWithTheLineAtFault) {
  const std::string head = "tempo 120\ninstrument p wave=sine\ninstrument k wave=sine drum=c2\n";
  try {
    ParseScore(Lines(head + GetParam().text), "test");
    FAIL() << "accepted: " << GetParam().text;
  } catch (const ContentError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().expected), std::string::npos) << error.what();
  }
}

// A one-bar section holds 4 beats here, so three quarter notes last 3 and five last 5. In the drum
// row each character is a quarter beat, so 17 characters last 4.25. The last row repeats a 64th
// note 64 times at each of five levels, 64 to the fifth or about 1.07 billion copies.
INSTANTIATE_TEST_SUITE_P(
    Table, BadScores,
    ::testing::Values(BadSource{"section A 1\n  p: c4 d4 e4\nend\nplay A", "test:4: track p of section A lasts 3"},
                      BadSource{"section A 1\n  p: c4 d4 e4 f4 g4\nend\nplay A", "lasts 5"},
                      BadSource{"section A 2\n  p: c4 d4 e4 | f4 c1\nend\nplay A", "test:5: bar line at beat 3"},
                      BadSource{"section A 1\n  q: c1\nend\nplay A", "test:5: no instrument \"q\""},
                      BadSource{"section A 1\n  p: [c4 d4 e4 f4\nend\nplay A", "without \"]\""},
                      BadSource{"section A 1\n  p: c5 c4 c4 c4\nend\nplay A", "length 5 is not a note length"},
                      BadSource{"section A 1\n  p: ^4 c2.\nend\nplay A", "with no note before it"},
                      BadSource{"section A 1\n  p: c2 (c e g\nend\nplay A", "chord without"},
                      BadSource{"section A 1\n  p: c1\nend\nplay B", "no section \"B\""},
                      BadSource{"section A 1\n  p: c1\nend", "no \"play\""},
                      BadSource{"instrument z wave=buzz\nsection A 1\n  p: c1\nend\nplay A", "unknown wave"},
                      BadSource{"instrument z s=2\nsection A 1\n  p: c1\nend\nplay A", "s must lie between"},
                      BadSource{"section A 1\n  k: x...x...x...x...x\nend\nplay A", "lasts 4.25"},
                      BadSource{"section A 1\n  p: [[[[[c64]64]64]64]64]64\nend\nplay A", "beyond a megabyte"}));

// Two bars of meter 4 are 8 beats, and playing them twice gives 16. Pitches count o4 c as 60, so d
// is 62, o5 a is 81, b- is 82 and b+ is 84; the drum's c2 gives 36.
TEST(ScoreParser, PlacesNotesChordsTiesAndRepeatsOnTheirBeats) {
  const Score score = ParseScore(Lines("tempo 120\nmeter 4\ninstrument p wave=sine\ninstrument k wave=sine drum=c2\n"
                                       "section A 2\n"
                                       "  p: o4 c4 d8 e8 r4 (c e g)4 | [o5 a8]2 ^4 b-4. b+8 |\n"
                                       "  k: x...X...........x...............\n"
                                       "end\nplay A A"),
                                  "test");
  EXPECT_DOUBLE_EQ(score.totalBeats, 16.0);
  struct Expected {
    double beat, beats, pitch;
    int instrument;
  };
  // [o5 a8]2 gives two eighths of a, at beats 4 and 4.5, and the tie ^4 adds a beat to the second
  // to make 1.5; the dotted b-4. also lasts 1.5. The drum row has 32 characters over 8 beats, so
  // x, X and x at characters 0, 4 and 16 fall on beats 0, 1 and 4. At a shared beat the p note
  // comes before the drum hit.
  const Expected first[] = {{0, 1, 60, 0},    {0, 0.25, 36, 1}, {1, 0.5, 62, 0},   {1, 0.25, 36, 1},
                            {1.5, 0.5, 64, 0}, {3, 1, 60, 0},   {3, 1, 64, 0},     {3, 1, 67, 0},
                            {4, 0.5, 81, 0},   {4, 0.25, 36, 1}, {4.5, 1.5, 81, 0}, {6, 1.5, 82, 0},
                            {7.5, 0.5, 84, 0}};
  // Both plays hold the same 13 notes in the same order, with the second set 8 beats later.
  ASSERT_EQ(score.notes.size(), 2 * std::size(first));
  for (std::size_t i = 0; i < std::size(first); ++i) {
    for (int repeat = 0; repeat < 2; ++repeat) {
      const NoteEvent& e = score.notes[i + repeat * std::size(first)];
      EXPECT_DOUBLE_EQ(e.beat, first[i].beat + repeat * 8) << i;
      EXPECT_DOUBLE_EQ(e.beats, first[i].beats) << i;
      EXPECT_DOUBLE_EQ(e.pitch, first[i].pitch) << i;
      EXPECT_EQ(e.instrument, first[i].instrument) << i;
    }
  }
  // The accent plays louder than the plain hit.
  EXPECT_GT(score.notes[3].velocity, score.notes[1].velocity);
}

TEST(Synthesiser, RendersALoopCircularly) {
  // One bar at 240 beats a minute (one second); a long note starts on the last beat and rings
  // past the loop's end, so the start of the loop must hold its tail.
  const Score score = ParseScore(Lines("tempo 240\nmeter 4\nloop on\nlevel peak -6\n"
                                       "instrument p wave=sine a=0.01 d=1 s=1 r=0.3\n"
                                       "section A 1\n  p: r2. o5 a4\nend\nplay A"),
                                  "test");
  // At 240 beats a minute a 4-beat bar lasts one second, which is 44100 frames at 44.1 kHz; the
  // loop gets no extra tail for the ringing note, so that note must wrap around to the start.
  const StereoPcm pcm = RenderScore(score);
  ASSERT_EQ(pcm.Frames(), 44100u);
  ASSERT_EQ(LoopFrames(score), 44100u);
  double early = 0;
  // Samples come in stereo pairs, so i * 2 is the left channel; the first 2000 frames span about
  // 45 ms.
  for (std::size_t i = 0; i < 2000; ++i) early = std::max(early, std::fabs(static_cast<double>(pcm.samples[i * 2])));
  EXPECT_GT(early, 2000.0) << "the note's release is missing from the loop's start";
  // The last sample runs on into the first like any two neighbours.
  const int last = pcm.samples[(pcm.Frames() - 1) * 2], first = pcm.samples[0], second = pcm.samples[2];
  // The jump across the seam may be at most twice the step between the first two samples, plus 40.
  EXPECT_LE(std::abs(first - last), 2 * std::abs(second - first) + 40);
}

TEST(Synthesiser, ScalesToTheScoresLevel) {
  // Levels are peaks in decibels below full scale: -6 puts the loudest sample near 32767 *
  // 10^(-6/20), about 16422, and the check allows 0.1 dB either way.
  for (const double level : {-6.0, -12.0}) {
    const Score score = ParseScore(Lines("tempo 120\nlevel peak " + std::to_string(level) +
                                         "\ninstrument p wave=tri\nsection A 1\n  p: c2 g2\nend\nplay A"),
                                    "test");
    const StereoPcm pcm = RenderScore(score);
    int peak = 0;
    for (const std::int16_t s : pcm.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_NEAR(20 * std::log10(peak / 32767.0), level, 0.1);
  }
}

TEST(Dxt, FlatTwoColourAndTransparentBlocksSurviveExactly) {
  struct Case {
    const char* what;
    std::uint8_t colours[2][4];
    int tolerance;
  };
  // 5:6:5 colours are exact; an arbitrary flat colour is within the 5-bit rounding.
  const Case cases[] = {{"pure red and blue", {{255, 0, 0, 255}, {0, 0, 255, 255}}, 0},
                        {"black and white", {{0, 0, 0, 255}, {255, 255, 255, 255}}, 0},
                        {"flat orange", {{242, 138, 46, 255}, {242, 138, 46, 255}}, 4},
                        {"clear and opaque", {{255, 255, 0, 0}, {255, 255, 0, 255}}, 0}};
  for (const Case& c : cases) {
    std::uint8_t source[64];
    // Pixel i takes colour 1 when i is a multiple of 3 (7 is 1 modulo 3), so pixels 0, 3, 6, 9, 12
    // and 15 get it and the other ten get colour 0.
    for (int i = 0; i < 16; ++i) std::memcpy(source + i * 4, c.colours[(i * 7) % 3 == 0 ? 1 : 0], 4);
    // Blocks with any alpha below 255 go through DXT5, which keeps an alpha channel; opaque blocks
    // use DXT1.
    const bool opaque = c.colours[0][3] == 255 && c.colours[1][3] == 255;
    std::uint8_t block[16], decoded[64];
    if (opaque) EncodeDxt1Block(source, block);
    else EncodeDxt5Block(source, block);
    DecodeDxtBlock(block, opaque, decoded);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(decoded[i * 4 + 3], source[i * 4 + 3]) << c.what << " pixel " << i;
      // A fully clear pixel's colour is not compared, only its alpha.
      if (source[i * 4 + 3] == 0) continue;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(decoded[i * 4 + k], source[i * 4 + k], c.tolerance) << c.what << " pixel " << i;
    }
  }
}

TEST(Dxt, TheEngineDecodesOurBlocksAsWeDo) {
  // A picture of gradients, edges and soft alpha, block-compressed both ways.
  Picture picture(16, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      std::uint8_t* p = picture.At(x, y);
      p[0] = static_cast<std::uint8_t>(x * 16);
      p[1] = static_cast<std::uint8_t>(255 - y * 30);
      p[2] = static_cast<std::uint8_t>((x + y) % 3 == 0 ? 200 : 40);
      // Alpha varies by column: x 0 to 3 is opaque, 4 to 7 is clear and 8 to 15 is graded as x *
      // 15 (120 to 225), so each 4-pixel-wide block column holds one kind.
      p[3] = static_cast<std::uint8_t>(x < 4 ? 255 : x < 8 ? 0 : x * 15);
    }
  }
  for (const bool opaque : {true, false}) {
    Picture source = picture;
    if (opaque) {
      // The opaque pass sets every alpha to 255, which the format check below expects to give
      // DXT1.
      for (std::size_t i = 3; i < source.rgba.size(); i += 4) source.rgba[i] = 255;
    }
    const DdsResult dds = EncodeDds(source, DdsFormat::kBlock, "test");
    EXPECT_EQ(dds.format, opaque ? "DXT1" : "DXT5");
    const Picture ours = DecodeDds(dds.bytes, "test");
    ViZav::ImageLoadOptions options;
    ViZav::InitImageLoadOptions(&options);
    ViZav::BaseImage image{};
    // The engine loads the DDS bytes itself; a result of 0 means it succeeded, and the picture
    // must keep its 16 x 8 size.
    ASSERT_EQ(ViZav::LoadBaseImage(&options, dds.bytes.data(), dds.bytes.size(), &image), 0);
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 8);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) {
        int r, g, b, a;
        ViZav::ReadBaseImagePixel(&image, x, y, &r, &g, &b, &a);
        const std::uint8_t* p = ours.At(x, y);
        EXPECT_EQ(a, p[3]) << x << "," << y;
        if (a == 0) continue;
        EXPECT_EQ(r, p[0]) << x << "," << y;
        EXPECT_EQ(g, p[1]) << x << "," << y;
        EXPECT_EQ(b, p[2]) << x << "," << y;
      }
    }
    ViZav::FreeBaseImage(&image);
  }
}

TEST(Dds, ThirtyTwoBitPicturesRoundTripThroughTheEngine) {
  Picture picture(8, 4);
  // Taken modulo 256 by the cast, i * 37 + 11 gives each byte a value different from its
  // neighbours, so a swapped channel would show; A8R8G8B8 is uncompressed and must round-trip
  // exactly.
  for (std::size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const DdsResult dds = EncodeDds(picture, DdsFormat::kArgb, "test");
  EXPECT_EQ(dds.format, "A8R8G8B8");
  ViZav::ImageLoadOptions options;
  ViZav::InitImageLoadOptions(&options);
  ViZav::BaseImage image{};
  ASSERT_EQ(ViZav::LoadBaseImage(&options, dds.bytes.data(), dds.bytes.size(), &image), 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      int r, g, b, a;
      ViZav::ReadBaseImagePixel(&image, x, y, &r, &g, &b, &a);
      const std::uint8_t* p = picture.At(x, y);
      EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{p[0], p[1], p[2], p[3]})) << x << "," << y;
    }
  }
  ViZav::FreeBaseImage(&image);
}

// Decodes with libmpg123 the way gapless players do: the LAME tag's delay and padding dropped.
std::vector<std::int16_t> DecodeGapless(const std::vector<std::uint8_t>& mp3) {
  mpg123_init();
  int error = 0;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  // MPG123_GAPLESS makes the decoder drop the encoder delay and padding that the LAME tag records;
  // after format_none, 44.1 kHz stereo signed 16-bit is the only output format allowed.
  mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_STEREO, 0);
  mpg123_format_none(handle);
  mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(handle);
  // The whole file is fed at once, so the read loop ends when the decoder runs out of input or
  // fails.
  mpg123_feed(handle, mp3.data(), mp3.size());
  std::vector<std::int16_t> out;
  std::vector<unsigned char> buffer(1 << 15);
  for (;;) {
    std::size_t done = 0;
    const int result = mpg123_read(handle, buffer.data(), buffer.size(), &done);
    const auto* samples = reinterpret_cast<const std::int16_t*>(buffer.data());
    // done counts bytes, and each sample takes two.
    out.insert(out.end(), samples, samples + done / 2);
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
  }
  mpg123_delete(handle);
  return out;
}

TEST(Mp3Writer, LoopsDecodeGaplesslyToExactlyTheLoop) {
  // Two seconds of a chord that changes at the seam, rendered as a loop.
  const Score score = ParseScore(Lines("tempo 120\nmeter 4\nloop on\nlevel rms -14\n"
                                       "instrument p wave=tri a=0.01 d=0.5 s=0.8 r=0.1\n"
                                       "section A 1\n  p: (c e g)2 (d f a)2\nend\nplay A"),
                                  "test");
  const StereoPcm pcm = RenderScore(score);
  const std::vector<std::uint8_t> mp3 = EncodeMp3(pcm, true, 160, "test");
  LameTagLayout layout;
  ASSERT_TRUE(FindLameTag(mp3, &layout));
  // The stored check sum, two bytes with the high one first at layout.crc, must match
  // LameTagCrc's.
  EXPECT_EQ(LameTagCrc(mp3.data(), layout.crc), (mp3[layout.crc] << 8) | mp3[layout.crc + 1]);
  // The delay is 12 bits: the first byte and the high four bits of the second.
  const unsigned delay = (mp3[layout.delayPadding] << 4) | (mp3[layout.delayPadding + 1] >> 4);
  EXPECT_EQ(delay, 576u + kLoopContextFrames);
  const std::vector<std::int16_t> decoded = DecodeGapless(mp3);
  // Equal counts show that both the delay and the padding were removed: 2 seconds at 120 beats a
  // minute is 88200 frames, or 176400 samples.
  ASSERT_EQ(decoded.size(), pcm.samples.size());
  // The coder's error stays small everywhere, the seam included.
  double error = 0, signal = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const double d = decoded[i] - pcm.samples[i];
    error += d * d;
    signal += static_cast<double>(pcm.samples[i]) * pcm.samples[i];
  }
  // An error energy under 1 % of the signal's energy means a signal-to-noise ratio above 20 dB.
  EXPECT_LT(error / signal, 0.01);
  double seamError = 0, seamSignal = 0;
  // The first and last 512 samples, 256 frames on each side of the seam, are checked on their own
  // against a looser 2 %, about 17 dB.
  for (std::size_t i = 0; i < 512; ++i) {
    for (const std::size_t at : {i, decoded.size() - 1 - i}) {
      const double d = decoded[at] - pcm.samples[at];
      seamError += d * d;
      seamSignal += static_cast<double>(pcm.samples[at]) * pcm.samples[at];
    }
  }
  EXPECT_LT(seamError / seamSignal, 0.02);
}

TEST(Mp3Writer, SameSamplesGiveTheSameBytes) {
  const Score score = ParseScore(Lines("tempo 120\ninstrument p wave=saw cut=2000\nsection A 1\n  p: c4 e4 g4 c4\nend\nplay A"),
                                 "test");
  const StereoPcm pcm = RenderScore(score);
  EXPECT_EQ(EncodeMp3(pcm, false, 128, "test"), EncodeMp3(pcm, false, 128, "test"));
}

TEST(AnimalList, IsUtf16LittleEndianWithItsMarkAndCrLf) {
  const std::vector<std::uint8_t> bytes = AnimalListBytes({{"land", "Land", "\xE9\x99\xB8"}});  // 陸
  // The mark FF FE comes first, then the second and third fields as lines ended by CR LF, each
  // unit low byte first; the first field, "land", is not written, and 陸 is U+9678, stored as 78
  // 96.
  const std::vector<std::uint8_t> expected = {0xFF, 0xFE, 'L', 0, 'a', 0, 'n', 0, 'd', 0, '\r', 0, '\n', 0,
                                              0x78, 0x96, '\r', 0, '\n', 0};
  EXPECT_EQ(bytes, expected);
}

}  // namespace
