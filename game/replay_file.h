// Kumipaz replay files: one file per ranked game beside "save.dat", holding the keys the play code
// read in every frame of that game, so that the game can be played again through the same code.
// The format, its checks (size caps, version, checksum) and the atomic write. Depends on keys.h
// (the key codes) and save_file.h (the engine's kept files).
//
// File format, version 1, all numbers little-endian:
//
//   offset  size  field
//   0       8     magic, the ASCII bytes "KMZREPLY"
//   8       2     version, unsigned; 1 (any other version is refused)
//   10      1     mode: 0 easy, 1 normal, 2 hard
//   11      1     the play keys' previous-frame states at the game's first frame (key mask)
//   12      8     score the game entered into the ranking, signed
//   20      24    date and time of the ranking entry: year, month, day, hour, minute, second,
//                 six signed 32-bit numbers
//   44      4     frame count n, unsigned, 1 to kReplayMaxFrames
//   48      1     length L of the animal set's folder name in UTF-16 units, 0 to 255
//   49      2L    the folder name, UTF-16 units (the set only changes the pictures)
//   49+2L   n     one key mask per frame of play, in order
//   49+2L+n 4     CRC-32 (the zlib/PNG polynomial) of every byte before it
//
// A key mask holds the play keys as the play code reads them: bit 0 Left, 1 Right, 2 Down (soft
// drop), 3 Z (turn anticlockwise), 4 X (turn clockwise), 5 Tab (pause), 6 P (give up); bit 7 is
// always 0. The file's size must be exactly 53 + 2L + n bytes.
//
// The file of a ranking entry is named after the entry (ReplayFileName): mode, date and score, so
// an entry that moves down a rank keeps its file, and a file whose header disagrees with its
// entry is foreign to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint16_t kReplayVersion = 1;
// About 19 hours at 60 frames per second: no game lasts that long; a larger count is a hostile
// or damaged file.
inline constexpr std::uint32_t kReplayMaxFrames = 1u << 22;
inline constexpr std::size_t kReplayHeaderBytes = 49;
inline constexpr std::size_t kReplayMaxBytes = kReplayHeaderBytes + 2 * 255 + kReplayMaxFrames + 4;
inline constexpr int kReplayKeyCount = 7;

// The key codes of the mask's bits, in bit order.
extern const int kReplayKeys[kReplayKeyCount];

struct ReplayRecord {
  int mode = 0;
  std::uint8_t firstPreviousKeys = 0;
  std::int64_t score = 0;
  std::int32_t date[6] = {};
  std::u16string animalSetFolder;
  std::vector<std::uint8_t> frames;
};

// Why a replay file cannot be used.
enum ReplayFault : int {
  kReplayOk = 0,
  kReplayMissing,     // no file
  kReplayUnreadable,  // the file could not be opened or read
  kReplayTooLarge,    // larger than any replay can be
  kReplayBadMagic,
  kReplayBadVersion,
  kReplayBadSize,  // shorter or longer than its header says
  kReplayBadChecksum,
  kReplayBadContent,  // a field out of range (mode, frame count, a mask bit 7)
  kReplayForeign,     // a replay of another ranking entry
};

// A word on the fault for the log ("checksum", "version", ...).
const char* ReplayFaultName(ReplayFault fault);

// CRC-32 of `size` bytes, as zlib's crc32(0, data, size).
std::uint32_t ReplayChecksum(const std::uint8_t* data, std::size_t size);

// The file's bytes for `record`.
std::vector<std::uint8_t> EncodeReplay(const ReplayRecord& record);
// Reads the bytes of a replay file into `record`; kReplayOk or why they are refused.
ReplayFault DecodeReplay(const std::uint8_t* data, std::size_t size, ReplayRecord* record);

// "replay-<mode>-<YYYYMMDD>-<hhmmss>-<score>.kmr" for a ranking entry.
std::string ReplayFileName(int mode, std::int64_t score, const std::int32_t (&date)[6]);

// Reads and checks the file `path` (at most kReplayMaxBytes are read); the header must name the
// entry (`mode`, `score`, `date`), else kReplayForeign.
ReplayFault ReadReplayFile(const std::string& path, int mode, std::int64_t score,
                           const std::int32_t (&date)[6], ReplayRecord* record);
// Writes `record` to `path` through a temporary file that replaces the old one only once it is
// complete. 0, or -1 on failure.
int WriteReplayFile(const std::string& path, const ReplayRecord& record);
