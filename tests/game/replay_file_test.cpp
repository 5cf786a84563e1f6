// Tests of the replay file: the bytes written for a replay (layout, checksum), reading them back
// from a real file, and a table of damaged and foreign files that are all refused, among them
// files whose sizes are out of all reason. Depends on the game library and the test support
// (temporary folders).
#include "replay_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "keys.h"
#include "temp_dir.h"

namespace {

// Builds one record that touches every field: a 16-digit score, a folder name with non-ASCII
// UTF-16 units and 5000 frames, so that field widths and offsets all show in the bytes.
ReplayRecord SampleReplay() {
  ReplayRecord replay;
  replay.mode = 2;
  replay.firstPreviousKeys = 0x05;
  replay.score = 9999999999999999LL;
  const std::int32_t date[6] = {2026, 12, 16, 10, 44, 27};
  std::memcpy(replay.date, date, sizeof date);
  // The name is six UTF-16 units and two of them are outside ASCII, so it is stored as 2-byte
  // units; every offset after the name below depends on this count of 6.
  replay.animalSetFolder = u"Land動物";
  // (i * 37) % 128 keeps every frame below 0x80 while the values still vary, so bit 7 is never
  // set; the damage table below treats a set bit 7 as bad content.
  for (int i = 0; i < 5000; ++i) replay.frames.push_back(static_cast<std::uint8_t>((i * 37) % 128));
  return replay;
}

// An output stream opened without append truncates, so each call replaces the whole earlier file.
void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The checksum made right again after a change to the bytes before it.
void Reseal(std::vector<std::uint8_t>& bytes) {
  // Covers every byte except the last four; callers pass full-length buffers, so the subtraction
  // never wraps.
  const std::uint32_t crc = ReplayChecksum(bytes.data(), bytes.size() - 4);
  // Stored little-endian, low byte first: a checksum 0x11223344 becomes the bytes 44 33 22 11.
  for (int i = 0; i < 4; ++i)
    bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

TEST(ReplayFile, ChecksumIsTheUsualCrc32) {
  const char text[] = "123456789";
  // 0xCBF43926 is the standard CRC-32 check value for these nine digits, and an empty input gives
  // 0.
  EXPECT_EQ(ReplayChecksum(reinterpret_cast<const std::uint8_t*>(text), 9), 0xCBF43926u);
  EXPECT_EQ(ReplayChecksum(nullptr, 0), 0u);
}

TEST(ReplayFile, BytesFollowTheDocumentedLayout) {
  const ReplayRecord replay = SampleReplay();
  const std::vector<std::uint8_t> bytes = EncodeReplay(replay);
  const std::size_t nameUnits = replay.animalSetFolder.size();
  // The fixed part is 8 magic + 2 version + 1 mode + 1 first keys + 8 score + 24 date + 4 frame
  // count + 1 name length + 4 checksum = 53 bytes, so here the file is 53 + 2 * 6 + 5000 = 5065
  // bytes.
  ASSERT_EQ(bytes.size(), 53 + 2 * nameUnits + replay.frames.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "KMZREPLY");
  // Version 1, two bytes little-endian.
  EXPECT_EQ(bytes[8] | bytes[9] << 8, 1);
  EXPECT_EQ(bytes[10], 2);
  EXPECT_EQ(bytes[11], 0x05);
  std::int64_t score = 0;
  for (int i = 0; i < 8; ++i) score |= static_cast<std::int64_t>(bytes[12 + i]) << (8 * i);
  EXPECT_EQ(score, replay.score);
  // The date starts at offset 20 as six 4-byte little-endian fields, so byte 40 is the low byte of
  // the sixth field (20 + 5 * 4).
  EXPECT_EQ(bytes[20] | bytes[21] << 8, 2026);
  EXPECT_EQ(bytes[40], 27);
  EXPECT_EQ(bytes[44] | bytes[45] << 8 | bytes[46] << 16 | bytes[47] << 24, 5000);
  // The name length is a single byte and counts UTF-16 units, not bytes.
  EXPECT_EQ(bytes[48], nameUnits);
  EXPECT_EQ(bytes[49] | bytes[50] << 8, u'L');
  // Frames start right after the name, at 49 + 2 * 6 = 61, and the last frame sits just before the
  // 4-byte checksum.
  EXPECT_EQ(bytes[49 + 2 * nameUnits], replay.frames[0]);
  EXPECT_EQ(bytes[bytes.size() - 5], replay.frames.back());
  EXPECT_EQ(ReplayFileName(2, replay.score, replay.date),
            "replay-2-20261216-104427-9999999999999999.kmr");
  // The mask bits follow the documented key order.
  const int keys[] = {kKeyLeft, kKeyRight, kKeyDown, kKeyZ, kKeyX, kKeyTab, kKeyP};
  // Bit i of each frame mask stands for kReplayKeys[i], so this pins down the bit order that the
  // file relies on.
  for (int i = 0; i < kReplayKeyCount; ++i) EXPECT_EQ(kReplayKeys[i], keys[i]) << "bit " << i;
}

TEST(ReplayFile, RoundTripThroughARealFile) {
  kumipaz_test::ScopedTempDir dir;
  const ReplayRecord replay = SampleReplay();
  const std::string name = ReplayFileName(replay.mode, replay.score, replay.date);
  // The name is relative; the folder count below only passes if it resolves inside dir.path().
  ASSERT_EQ(WriteReplayFile(name, replay), 0);
  // Replacing it leaves one file, with the new contents.
  ReplayRecord shorter = replay;
  // Writing a 10-frame record and then the full one again checks that a replacement leaves neither
  // a stale tail nor a second file.
  shorter.frames.resize(10);
  ASSERT_EQ(WriteReplayFile(name, shorter), 0);
  ASSERT_EQ(WriteReplayFile(name, replay), 0);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++files;
  EXPECT_EQ(files, 1);

  ReplayRecord read;
  // The expected mode, score and date are passed in; a file whose header names another game is
  // refused as foreign, as the damage table shows.
  ASSERT_EQ(ReadReplayFile(name, replay.mode, replay.score, replay.date, &read), kReplayOk);
  EXPECT_EQ(read.mode, replay.mode);
  EXPECT_EQ(read.firstPreviousKeys, replay.firstPreviousKeys);
  EXPECT_EQ(read.score, replay.score);
  EXPECT_EQ(std::memcmp(read.date, replay.date, sizeof read.date), 0);
  EXPECT_EQ(read.animalSetFolder, replay.animalSetFolder);
  EXPECT_EQ(read.frames, replay.frames);
}

// One row per damaged file: a change made to a copy of the good bytes, and the fault that reading
// it must report.
struct DamageCase {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  ReplayFault expected;
};

TEST(ReplayFile, DamagedAndForeignFilesAreRefused) {
  kumipaz_test::ScopedTempDir dir;
  const ReplayRecord replay = SampleReplay();
  const std::vector<std::uint8_t> good = EncodeReplay(replay);
  // Offset of the first frame mask: 49 + 2 * 6 = 61.
  const std::size_t masks = 49 + 2 * replay.animalSetFolder.size();
  const DamageCase cases[] = {
      {"empty file", [](auto& b) { b.clear(); }, kReplayBadSize},
      {"only the magic", [](auto& b) { b.resize(8); }, kReplayBadSize},
      {"half a header", [](auto& b) { b.resize(30); }, kReplayBadSize},
      {"another magic", [](auto& b) { b[3] = 'X'; }, kReplayBadMagic},
      {"a save file", [](auto& b) { std::memcpy(b.data(), "SAVEKMZ0", 8); }, kReplayBadMagic},
      {"version 0",
       [](auto& b) {
         // Cases that change a header field call Reseal, so the checksum stays valid and the check
         // under test, not the checksum, is what refuses the file.
         b[8] = 0;
         Reseal(b);
       },
       kReplayBadVersion},
      {"version 2",
       [](auto& b) {
         b[8] = 2;
         Reseal(b);
       },
       kReplayBadVersion},
      {"version 257",
       [](auto& b) {
         // Sets the high byte, so the version reads as 1 + 256 = 257.
         b[9] = 1;
         Reseal(b);
       },
       kReplayBadVersion},
      {"last frame cut off", [](auto& b) { b.erase(b.end() - 5); }, kReplayBadSize},
      {"checksum cut off", [](auto& b) { b.resize(b.size() - 2); }, kReplayBadSize},
      {"a byte too many", [](auto& b) { b.push_back(0); }, kReplayBadSize},
      {"frame count one more",
       [](auto& b) {
         // The header claims 5001 frames while 5000 are stored, so the declared size and the real
         // size differ by one.
         ++b[44];
         Reseal(b);
       },
       kReplayBadSize},
      {"frame count far too large",
       [](auto& b) {
         // A top byte of 0x7F makes the count above two billion, far past any file, and it must
         // still come out as a size fault.
         b[47] = 0x7F;
         Reseal(b);
       },
       kReplayBadSize},
      {"frame count 0",
       [masks](auto& b) {
         // The count and the frames are both removed, so the sizes agree and the checksum holds; a
         // replay with no frames is refused on its content.
         b[44] = b[45] = b[46] = b[47] = 0;
         b.erase(b.begin() + masks, b.end() - 4);
         Reseal(b);
       },
       kReplayBadContent},
      {"name longer than the file",
       [](auto& b) {
         // 255 units claim 510 name bytes instead of 12, so the declared size no longer matches
         // the file.
         b[48] = 255;
         Reseal(b);
       },
       kReplayBadSize},
      {"a flipped frame bit", [masks](auto& b) { b[masks + 100] ^= 0x01; }, kReplayBadChecksum},
      {"a flipped score bit", [](auto& b) { b[12] ^= 0x40; }, kReplayBadChecksum},
      {"a flipped checksum bit", [](auto& b) { b.back() ^= 0x80; }, kReplayBadChecksum},
      {"mode 3",
       [](auto& b) {
         // Mode 3 and mode 255 with a valid checksum are refused on content, while mode 1 below
         // passes as a header and is only found foreign.
         b[10] = 3;
         Reseal(b);
       },
       kReplayBadContent},
      {"mode 255",
       [](auto& b) {
         b[10] = 255;
         Reseal(b);
       },
       kReplayBadContent},
      {"a mask with bit 7",
       [masks](auto& b) {
         // Frame masks use 7 bits; a set bit 7 in a frame or in the first-keys byte is bad
         // content.
         b[masks + 7] |= 0x80;
         Reseal(b);
       },
       kReplayBadContent},
      {"first keys with bit 7",
       [](auto& b) {
         b[11] |= 0x80;
         Reseal(b);
       },
       kReplayBadContent},
      {"another score",
       [](auto& b) {
         // A resealed change to the score still decodes on its own, but it differs from the score
         // asked for, so only ReadReplayFile refuses it, as foreign.
         b[12] ^= 0x01;
         Reseal(b);
       },
       kReplayForeign},
      {"another mode",
       [](auto& b) {
         b[10] = 1;
         Reseal(b);
       },
       kReplayForeign},
      {"another second",
       [](auto& b) {
         // A date one second later is enough to make the file foreign.
         b[40] = 28;
         Reseal(b);
       },
       kReplayForeign},
      {"larger than any replay", [](auto& b) { b.resize(kReplayMaxBytes + 1, 0); },
       kReplayTooLarge},
  };
  // Every case reuses this one name, so each iteration overwrites the previous damaged file.
  const std::string name = ReplayFileName(replay.mode, replay.score, replay.date);
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes);
    WriteBytes(dir.path() / name, bytes);
    ReplayRecord read;
    // -7 is a marker value: a refused read must leave the record as it was.
    read.score = -7;
    // The streamed message runs only when the expectation fails; it reads the file again to name
    // the fault that was actually returned.
    EXPECT_EQ(ReadReplayFile(name, replay.mode, replay.score, replay.date, &read), c.expected)
        << ReplayFaultName(ReadReplayFile(name, replay.mode, replay.score, replay.date, &read));
    EXPECT_EQ(read.score, -7) << "a refused file changed the record";
    // DecodeReplay sees only the bytes and has no expected mode, score or date, so foreign files
    // are skipped here, and the too-large case is skipped too; every other fault must come out the
    // same from the bytes alone.
    if (c.expected != kReplayForeign && c.expected != kReplayTooLarge) {
      EXPECT_EQ(DecodeReplay(bytes.data(), bytes.size(), &read), c.expected);
    }
  }

  ReplayRecord read;
  // A name with no file behind it is reported as missing, and a folder under a replay's name as
  // unreadable.
  EXPECT_EQ(ReadReplayFile("replay-none.kmr", 0, 0, replay.date, &read), kReplayMissing);
  std::filesystem::create_directory(dir.path() / "replay-folder.kmr");
  EXPECT_EQ(ReadReplayFile("replay-folder.kmr", 0, 0, replay.date, &read), kReplayUnreadable);
}

}  // namespace
