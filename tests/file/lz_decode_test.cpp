// Tests of the archive LZ decoder against hand-made streams (literals, marker escapes, each
// distance form, the repeat form, long lengths), its refusal of every kind of malformed stream,
// and round trips through the LZ encoder over mixed data.
#include "file/lz_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lz_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void AppendLE32(Bytes* bytes, std::uint32_t value) {
  // Least significant byte first, as the head fields of the stream are laid out.
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A stream with the given head fields and body. `packedSize` of -1 means the true size.
Bytes Stream(std::uint32_t unpackedSize, std::uint8_t marker, const Bytes& body,
             long long packedSize = -1) {
  // The head is the 4-byte unpacked size, the 4-byte packed size (which counts the head itself)
  // and the marker byte, followed by the body. For example, a body of "abc" gives a packed size of
  // 12.
  Bytes stream;
  AppendLE32(&stream, unpackedSize);
  AppendLE32(&stream, packedSize < 0 ? static_cast<std::uint32_t>(9 + body.size())
                                     : static_cast<std::uint32_t>(packedSize));
  stream.push_back(marker);
  stream.insert(stream.end(), body.begin(), body.end());
  return stream;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The match code byte before the marker adjustment: length bits, extension flag, selector.
std::uint8_t Code(unsigned lowLength, bool extended, unsigned selector) {
  // Low length bits from bit 3 up, extension flag in bit 2, selector in bits 0 and 1. For example,
  // Code(6, false, 0) is 0x30. In these cases the copied length is the low bits plus 4 and the
  // distance is the stored field plus one.
  return static_cast<std::uint8_t>(lowLength << 3 | (extended ? 4u : 0u) | selector);
}

// The unpacked size from the head (the null-destination form).
std::int64_t UnpackedSize(const Bytes& stream) {
  // As the hand-made cases check, a null destination makes the decoder return the head's unpacked
  // size instead of decoding.
  return ViZav::DecodeLZ(stream.data(), stream.size(), nullptr, 0);
}

Bytes Decode(const Bytes& stream, std::int64_t* result) {
  const std::int64_t size = UnpackedSize(stream);
  // A negative or zero size gives an empty buffer. The second call then also passes null, which
  // for the "empty" case is the size query and still returns 0.
  Bytes out(static_cast<std::size_t>(size > 0 ? size : 0));
  *result = ViZav::DecodeLZ(stream.data(), stream.size(), out.empty() ? nullptr : out.data(),
                            out.size());
  return out;
}

struct DecodeCase {
  const char* name;
  Bytes stream;
  Bytes expected;
};

Bytes Literals(std::size_t count) {
  Bytes bytes(count);
  // Values stay in 0..250, so the 0xFF marker used with these literals never appears in them
  // unescaped.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}

std::vector<DecodeCase> DecodeCases() {
  const std::uint8_t m = 0xFF;
  std::vector<DecodeCase> cases;
  cases.push_back({"literals", Stream(3, m, Text("abc")), Text("abc")});
  cases.push_back({"empty", Stream(0, m, {}), {}});
  // With 'M' as marker, the pair "MM" stands for one literal 'M', so four body bytes give three
  // output bytes.
  cases.push_back({"escaped marker", Stream(3, 'M', Text("aMMb")), Text("aMb")});
  // Distance 1, length 10: the previous byte ten times.
  cases.push_back({"distance 1 length 10", Stream(11, m, {'x', m, Code(6, false, 0), 0}),
                   Text(std::string(11, 'x'))});
  // With a low marker, codes at or above it are stored one higher.
  cases.push_back({"code above marker",
                   Stream(11, 0x10, {'x', 0x10, static_cast<std::uint8_t>(Code(6, false, 0) + 1), 0}),
                   Text(std::string(11, 'x'))});
  // 0x30 is below the 0xF0 marker, so it is stored without the adjustment.
  cases.push_back({"code below marker", Stream(11, 0xF0, {'x', 0xF0, Code(6, false, 0), 0}),
                   Text(std::string(11, 'x'))});
  // Selector 3 takes the previous match's distance plus one: 4, then 5, then 6.
  cases.push_back({"repeat form",
                   Stream(16, m,
                          Concat({Text("abcd"), {m, Code(0, false, 0), 3}, {m, Code(0, false, 3)},
                                  {m, Code(0, false, 3)}})),
                   Text("abcdabcddabccdda")});
  // Before any match, the repeat form takes a previous distance of 0, so it copies from 1 back:
  // 'z' plus four copies gives "zzzzz".
  cases.push_back({"repeat form first", Stream(5, m, {'z', m, Code(0, false, 3)}),
                   Text("zzzzz")});
  // Overlapping repeats 9 bytes apart, in the middle of the data (literals follow and must
  // replace whatever a wide copy wrote past the match) and at its very end.
  {
    // Code(26) gives length 30 and field 8 gives distance 9. The match copies the nine-letter lead
    // over itself for 30 bytes, for 39 in all, or 43 with "tail".
    const Bytes lead = Text("ABCDEFGHI");
    std::string repeated;
    for (int i = 0; i < 39; ++i) repeated += static_cast<char>('A' + i % 9);
    cases.push_back({"overlap in the middle",
                     Stream(43, m, Concat({lead, {m, Code(26, false, 0), 8}, Text("tail")})),
                     Text(repeated + "tail")});
    cases.push_back({"overlap at the end", Stream(39, m, Concat({lead, {m, Code(26, false, 0), 8}})),
                     Text(repeated)});
  }
  // Length 100: low bits 0, extension byte 3 (3 << 5 = 96, plus 4).
  cases.push_back({"extended length", Stream(101, m, {'y', m, Code(0, true, 0), 3, 0}),
                   Text(std::string(101, 'y'))});
  {
    const Bytes lead = Literals(300);
    Bytes body = lead;
    // Selector 1 reads two little-endian distance bytes. The field 299 means distance 300, the
    // start of the output, and Code(0) copies its first 4 bytes.
    const Bytes match = {m, Code(0, false, 1), 299 & 0xFF, 299 >> 8};
    body.insert(body.end(), match.begin(), match.end());
    Bytes expected = lead;
    expected.insert(expected.end(), lead.begin(), lead.begin() + 4);
    cases.push_back({"two-byte distance", Stream(304, m, body), expected});
  }
  {
    const Bytes lead = Literals(70000);
    Bytes body = lead;
    const std::uint32_t field = 69999;
    // Selector 2 reads three distance bytes. The field 69999 reaches back to byte 0, and Code(1)
    // copies 5 bytes.
    const Bytes match = {m, Code(1, false, 2), static_cast<std::uint8_t>(field),
                         static_cast<std::uint8_t>(field >> 8),
                         static_cast<std::uint8_t>(field >> 16)};
    body.insert(body.end(), match.begin(), match.end());
    Bytes expected = lead;
    expected.insert(expected.end(), lead.begin(), lead.begin() + 5);
    cases.push_back({"three-byte distance", Stream(70005, m, body), expected});
  }
  return cases;
}

}  // namespace

TEST(DecodeLZTest, DecodesHandMadeStreams) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    // Each case checks three things: the size query, the decoder's return value and the output
    // bytes.
    EXPECT_EQ(UnpackedSize(c.stream), static_cast<std::int64_t>(c.expected.size()));
    std::int64_t result = 0;
    const Bytes out = Decode(c.stream, &result);
    EXPECT_EQ(result, static_cast<std::int64_t>(c.expected.size()));
    EXPECT_EQ(out, c.expected);
  }
}

TEST(DecodeLZTest, RefusesMalformedStreams) {
  const std::uint8_t m = 0xFF;
  struct Case {
    const char* name;
    Bytes stream;
    std::size_t destinationBytes;
  };
  Bytes shortHead = Stream(3, m, Text("abc"));
  // Cut to the 8 bytes of the two size fields, so the marker byte is missing.
  shortHead.resize(8);
  // Body "abc" makes the true packed size 12, so 8 falls below the 9-byte head, 13 claims more
  // than the source holds and 11 leaves out the last literal. The other cases give an unpacked
  // size the body overruns or never reaches, a match reaching before the output's start, a marker
  // with nothing after it, or a missing extension or distance byte.
  const std::vector<Case> cases = {
      {"head shorter than 9 bytes", shortHead, 16},
      {"compressed size below the head", Stream(3, m, Text("abc"), 8), 16},
      {"compressed size beyond the source", Stream(3, m, Text("abc"), 13), 16},
      {"unpacked size beyond the destination", Stream(3, m, Text("abc")), 2},
      {"match before the start", Stream(4, m, {m, Code(0, false, 0), 0}), 16},
      {"distance past the output", Stream(5, m, {'a', m, Code(0, false, 0), 1}), 16},
      {"repeat distance past the output",
       Stream(9, m, {'a', 'b', m, Code(0, false, 0), 1, m, Code(0, false, 3)}), 16},
      {"literal overrun", Stream(2, m, Text("abc")), 16},
      {"escaped marker overrun", Stream(1, m, {'a', m, m}), 16},
      {"match overrun", Stream(5, m, {'x', m, Code(6, false, 0), 0}), 16},
      {"marker at the end", Stream(1, m, {'a', m}), 16},
      {"extension byte missing", Stream(40, m, {'a', m, Code(0, true, 0)}), 64},
      {"distance bytes missing", Stream(5, m, {'a', m, Code(0, false, 2), 0, 0}), 16},
      {"output short of the unpacked size", Stream(5, m, Text("abc")), 16},
      {"compressed size cuts the stream", Stream(3, m, Text("abc"), 11), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly sized buffers, so any read or write past them is caught by the sanitizer.
    Bytes destination(c.destinationBytes, 0xEE);
    EXPECT_EQ(ViZav::DecodeLZ(c.stream.data(), c.stream.size(), destination.data(),
                              destination.size()),
              -1);
  }
  EXPECT_EQ(ViZav::DecodeLZ(nullptr, 0, nullptr, 0), -1);
  // The size query refuses a head shorter than 9 bytes as well.
  EXPECT_EQ(ViZav::DecodeLZ(shortHead.data(), shortHead.size(), nullptr, 0), -1);
}

namespace {

Bytes RandomBytes(std::size_t count, std::uint32_t seed) {
  // Seeded, so the same seed always gives the same bytes; a round trip failure can be replayed.
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes TextLike(std::size_t count) {
  const std::vector<std::string> words = {"the ", "archive ", "holds ", "pictures ", "and ",
                                          "sounds ", "of ", "every ", "animal ", "block, ",
                                          "falling ", "pairs.\n"};
  std::mt19937 random(7);
  Bytes bytes;
  while (bytes.size() < count) {
    const std::string& word = words[random() % words.size()];
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  // Words are appended until the count is reached, then the last word is cut so the size is exact.
  bytes.resize(count);
  return bytes;
}

Bytes Runs() {
  Bytes bytes;
  const std::size_t lengths[] = {1, 3, 4, 5, 35, 36, 37, 8195, 8196, 20000, 2};
  std::uint8_t value = 0;
  // Each run has its own value (0, 1, 2, and so on) and the lengths total 36514 bytes. The lengths
  // come in neighbouring pairs and triples, such as 3/4/5, 35/36/37 and 8195/8196.
  for (std::size_t length : lengths) bytes.insert(bytes.end(), length, value++);
  return bytes;
}

// Copies of one block whose distance grows by one each time, so consecutive matches can use
// the repeat form; one copy is 67 bytes long, whose length code cannot share a code byte with
// that form.
Bytes GrowingDistances() {
  const Bytes block = RandomBytes(80, 11);
  Bytes bytes = block;
  std::mt19937 random(12);
  for (int copy = 0; copy < 40; ++copy) {
    // Copy n takes the first 40 + n bytes of the 80-byte block (up to 79 for copy 39). The single
    // random byte after it makes each copy start one byte further from the previous copy's start.
    bytes.insert(bytes.end(), block.begin(), block.begin() + (copy == 5 ? 67 : 40 + copy));
    bytes.push_back(static_cast<std::uint8_t>(random()));
  }
  return bytes;
}

// Every byte value equally often: the marker must be escaped wherever it appears.
Bytes AllValues() {
  Bytes bytes;
  for (int round = 0; round < 64; ++round) {
    for (int value = 0; value < 256; ++value) {
      // 7 is odd, so each round of value * 7 + round modulo 256 is a permutation of all 256
      // values. Every value appears 64 times in the 16384 bytes.
      bytes.push_back(static_cast<std::uint8_t>(value * 7 + round));
    }
  }
  return bytes;
}

}  // namespace

TEST(EncodeLZTest, RoundTripsMixedData) {
  struct Case {
    const char* name;
    Bytes data;
  };
  const Bytes text = TextLike(50000);
  const Bytes random = RandomBytes(70000, 3);
  const std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"four bytes", {1, 2, 1, 2}},
      {"random", random},
      {"text", text},
      {"runs", Runs()},
      {"growing distances", GrowingDistances()},
      {"all byte values", AllValues()},
      {"mixed", Concat({text, random, Runs(), text, random})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = kumipaz_tools::EncodeLZ(c.data.data(), c.data.size());
    ASSERT_GE(stream.size(), 9u);
    // Encoding twice and comparing checks that the encoder's output depends only on its input.
    EXPECT_EQ(kumipaz_tools::EncodeLZ(c.data.data(), c.data.size()), stream)
        << "output must not vary between runs";
    std::int64_t result = 0;
    const Bytes out = Decode(stream, &result);
    EXPECT_EQ(result, static_cast<std::int64_t>(c.data.size()));
    EXPECT_EQ(out, c.data);
  }
}

TEST(EncodeLZTest, CompressesRepetitiveDataAndBarelyGrowsRandomData) {
  struct Case {
    const char* name;
    Bytes data;
    double maxRatio;
  };
  const std::vector<Case> cases = {
      {"runs", Runs(), 0.01},
      {"text", TextLike(50000), 0.35},
      {"random", RandomBytes(50000, 5), 1.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = kumipaz_tools::EncodeLZ(c.data.data(), c.data.size());
    // Each ratio is a bound on the stream size, head included, against the input size: at most 1%
    // for runs, 35% for text and 101% for random bytes.
    EXPECT_LE(static_cast<double>(stream.size()), c.maxRatio * static_cast<double>(c.data.size()));
  }
}

TEST(EncodeLZTest, ChoosesTheLeastFrequentByteAsMarker) {
  Bytes data;
  for (int value = 0; value < 256; ++value) {
    // 0x37 occurs once and every other value three times, so it is the only least frequent byte.
    data.insert(data.end(), value == 0x37 ? 1 : 3, static_cast<std::uint8_t>(value));
  }
  const Bytes stream = kumipaz_tools::EncodeLZ(data.data(), data.size());
  ASSERT_GE(stream.size(), 9u);
  // Byte 8 is the marker, right after the two 4-byte size fields of the head.
  EXPECT_EQ(stream[8], 0x37);
}
