// Kumipaz replay files: encoding, checking and the atomic write of the format described in
// replay_file.h. Depends on replay_file.h, keys.h (the key codes) and save_file.h (reading and
// replacing kept files).
#include "replay_file.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "keys.h"
#include "save_file.h"

// Bit i of every key mask stands for kReplayKeys[i], so the order here is the file format's; the
// seven keys fill bits 0 to 6 and leave bit 7 unused.
const int kReplayKeys[kReplayKeyCount] = {kKeyLeft, kKeyRight, kKeyDown, kKeyZ,
                                          kKeyX,    kKeyTab,   kKeyP};

namespace {

constexpr std::uint8_t kMagic[8] = {'K', 'M', 'Z', 'R', 'E', 'P', 'L', 'Y'};
constexpr std::size_t kChecksumBytes = 4;
// Bit 7 of a key mask: no play key maps to it, so DecodeReplay refuses any frame mask or
// first-previous mask that has it set.
constexpr std::uint8_t kMaskUnusedBit = 0x80;

// Appends the low `bytes` bytes of `value`, lowest first (little-endian): 0x0102 with 2 bytes
// gives 02 01.
void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The inverse of Put; it reads `bytes` bytes without bounds checks, so callers must have checked
// the size first.
std::uint64_t Get(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

// Only mode, score and date name a ranking entry; the animal set and the frames are not compared.
bool SameEntry(const ReplayRecord& record, int mode, std::int64_t score,
               const std::int32_t (&date)[6]) {
  if (record.mode != mode || record.score != score) return false;
  for (int f = 0; f < 6; ++f) {
    if (record.date[f] != date[f]) return false;
  }
  return true;
}

// The writer that ReplaceSaveFile calls with the encoded vector as `context`; true only when every
// byte was written.
bool WriteBytes(std::FILE* file, void* context) {
  const auto* bytes = static_cast<const std::vector<std::uint8_t>*>(context);
  return std::fwrite(bytes->data(), 1, bytes->size(), file) == bytes->size();
}

}  // namespace

const char* ReplayFaultName(ReplayFault fault) {
  switch (fault) {
    case kReplayOk: return "ok";
    case kReplayMissing: return "missing";
    case kReplayUnreadable: return "unreadable";
    case kReplayTooLarge: return "too large";
    case kReplayBadMagic: return "magic";
    case kReplayBadVersion: return "version";
    case kReplayBadSize: return "size";
    case kReplayBadChecksum: return "checksum";
    case kReplayBadContent: return "content";
    case kReplayForeign: return "another entry";
  }
  return "unknown";
}

// Fills the 256-entry table on the first call, then folds in one byte per step, starting from all
// ones and inverting at the end as zlib's crc32 does.
std::uint32_t ReplayChecksum(const std::uint8_t* data, std::size_t size) {
  static std::uint32_t table[256];
  static bool filled = false;
  if (!filled) {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    filled = true;
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> EncodeReplay(const ReplayRecord& record) {
  std::vector<std::uint8_t> out;
  // The name's length is stored in one byte, so a longer folder name keeps only its first 255
  // units.
  const std::size_t nameUnits =
      record.animalSetFolder.size() > 255 ? 255 : record.animalSetFolder.size();
  // The reserve is the exact size of the finished file, 53 + 2L + n bytes.
  out.reserve(kReplayHeaderBytes + 2 * nameUnits + record.frames.size() + kChecksumBytes);
  out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
  Put(out, kReplayVersion, 2);
  Put(out, static_cast<std::uint8_t>(record.mode), 1);
  Put(out, record.firstPreviousKeys, 1);
  Put(out, static_cast<std::uint64_t>(record.score), 8);
  for (std::int32_t field : record.date) Put(out, static_cast<std::uint32_t>(field), 4);
  Put(out, record.frames.size(), 4);
  Put(out, nameUnits, 1);
  for (std::size_t i = 0; i < nameUnits; ++i) Put(out, record.animalSetFolder[i], 2);
  out.insert(out.end(), record.frames.begin(), record.frames.end());
  // The checksum covers every byte written so far, which is everything before it.
  Put(out, ReplayChecksum(out.data(), out.size()), 4);
  return out;
}

// The checks run in order: cap, magic, minimum size, version, exact size, checksum, then content,
// and the first one that fails names the fault. For example, a file holding only the 8 magic bytes
// passes the magic check and then fails the 53-byte minimum with kReplayBadSize.
ReplayFault DecodeReplay(const std::uint8_t* data, std::size_t size, ReplayRecord* record) {
  if (size > kReplayMaxBytes) return kReplayTooLarge;
  if (size < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0) {
    return size < sizeof kMagic ? kReplayBadSize : kReplayBadMagic;
  }
  if (size < kReplayHeaderBytes + kChecksumBytes) return kReplayBadSize;
  if (Get(data + 8, 2) != kReplayVersion) return kReplayBadVersion;
  const std::uint64_t frames = Get(data + 44, 4);
  const std::size_t nameUnits = data[48];
  // The size the header promises, with L = 3 and n = 100, is 49 + 6 + 100 + 4 = 159 bytes.
  const std::uint64_t expected = kReplayHeaderBytes + 2 * nameUnits + frames + kChecksumBytes;
  if (frames > kReplayMaxFrames || expected != size) return kReplayBadSize;
  const std::size_t body = size - kChecksumBytes;
  if (Get(data + body, 4) != ReplayChecksum(data, body)) return kReplayBadChecksum;

  const int mode = data[10];
  // A zero frame count passes the size check (53 + 2L bytes) and is refused here as content.
  if (mode > 2 || frames == 0) return kReplayBadContent;
  const std::uint8_t* masks = data + kReplayHeaderBytes + 2 * nameUnits;
  for (std::uint64_t i = 0; i < frames; ++i) {
    if ((masks[i] & kMaskUnusedBit) != 0) return kReplayBadContent;
  }
  if ((data[11] & kMaskUnusedBit) != 0) return kReplayBadContent;

  // The record is built locally, so `*record` stays untouched on every refusal.
  ReplayRecord out;
  out.mode = mode;
  out.firstPreviousKeys = data[11];
  out.score = static_cast<std::int64_t>(Get(data + 12, 8));
  for (int f = 0; f < 6; ++f) {
    // The field goes through uint32 to restore its sign: the bytes FF FF FF FF read back as -1.
    out.date[f] = static_cast<std::int32_t>(static_cast<std::uint32_t>(Get(data + 20 + 4 * f, 4)));
  }
  for (std::size_t i = 0; i < nameUnits; ++i) {
    out.animalSetFolder.push_back(static_cast<char16_t>(Get(data + kReplayHeaderBytes + 2 * i, 2)));
  }
  out.frames.assign(masks, masks + frames);
  *record = std::move(out);
  return kReplayOk;
}

std::string ReplayFileName(int mode, std::int64_t score, const std::int32_t (&date)[6]) {
  char name[160];
  std::snprintf(name, sizeof name, "replay-%d-%04d%02d%02d-%02d%02d%02d-%lld.kmr", mode, date[0],
                date[1], date[2], date[3], date[4], date[5], static_cast<long long>(score));
  return name;
}

ReplayFault ReadReplayFile(const std::string& path, int mode, std::int64_t score,
                           const std::int32_t (&date)[6], ReplayRecord* record) {
  const SaveFileOpening opening = OpenSaveFileForReading(path.c_str());
  if (opening.missing) return kReplayMissing;
  if (opening.file == nullptr) return kReplayUnreadable;
  // One byte past the cap tells a file that is too large without reading all of it.
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  bool tooLarge = false;
  while (true) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, opening.file);
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > kReplayMaxBytes) {
      tooLarge = true;
      break;
    }
  }
  // The stream's fault is looked at only after a read that reached its end, not after breaking off
  // at the cap.
  const bool readFault = !tooLarge && SaveFileReadFault(opening.file) != SaveFaultNone;
  std::fclose(opening.file);
  if (tooLarge) return kReplayTooLarge;
  if (readFault) return kReplayUnreadable;
  ReplayRecord decoded;
  const ReplayFault fault = DecodeReplay(bytes.data(), bytes.size(), &decoded);
  if (fault != kReplayOk) return fault;
  // The entry is compared only after a full decode, so a damaged file reports its own fault rather
  // than kReplayForeign.
  if (!SameEntry(decoded, mode, score, date)) return kReplayForeign;
  *record = std::move(decoded);
  return kReplayOk;
}

int WriteReplayFile(const std::string& path, const ReplayRecord& record) {
  std::vector<std::uint8_t> bytes = EncodeReplay(record);
  return ReplaceSaveFile(path.c_str(), &WriteBytes, &bytes) == SaveFaultNone ? 0 : -1;
}
