// Kumipaz ranking and "save.dat": loading (or creating) the file at start-up, entering a finished
// game's score, and writing the whole file through a temporary file that replaces the old one
// only once it is complete. A file that cannot be read, or that the player made read-only, is
// never replaced; whatever keeps the ranking from being saved is recorded once for the notice.
// Depends on game_state.h, game_text.h, program_exit.h, save_file.h (the file on disk) and the
// engine's local date.
#include "save_data.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "ViZav/Time.h"
#include "game_state.h"
#include "game_text.h"
#include "program_exit.h"
#include "save_file.h"

RankingTableRecord gRankingTable;
SaveProblemRecord gSaveProblem;

namespace {

constexpr char kSaveFileName[] = "save.dat";
constexpr unsigned char kSaveMagic[8] = {'S', 'A', 'V', 'E', 'K', 'M', 'Z', '0'};

std::size_t StandardWrite(const void* data, std::size_t size, std::size_t count, std::FILE* file) {
  return std::fwrite(data, size, count, file);
}

SaveDataWriter gSaveWriter = &StandardWrite;

std::size_t WriteBytes(const void* data, std::size_t size, std::FILE* file) {
  return gSaveWriter(data, 1, size, file);
}

void PutLE(unsigned char* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t GetLE(const unsigned char* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

// The table in its file layout: the 30 scores by (3 rank + mode), then the 30 dates likewise.
void EncodeTable(unsigned char* out) {
  for (int r = 0; r < kRankingSize; ++r) {
    for (int m = 0; m < kModeCount; ++m) {
      const int entry = 3 * r + m;
      PutLE(out + entry * 8, static_cast<std::uint64_t>(gRankingTable.scores[r][m]), 8);
      for (int f = 0; f < 6; ++f) {
        PutLE(out + 240 + entry * 24 + f * 4,
              static_cast<std::uint32_t>(gRankingTable.dates[r][m][f]), 4);
      }
    }
  }
}

void DecodeTable(const unsigned char* in) {
  for (int r = 0; r < kRankingSize; ++r) {
    for (int m = 0; m < kModeCount; ++m) {
      const int entry = 3 * r + m;
      gRankingTable.scores[r][m] = static_cast<std::int64_t>(GetLE(in + entry * 8, 8));
      for (int f = 0; f < 6; ++f) {
        const std::uint64_t field = GetLE(in + 240 + entry * 24 + f * 4, 4);
        gRankingTable.dates[r][m][f] = static_cast<std::int32_t>(static_cast<std::uint32_t>(field));
      }
    }
  }
}

// Reads up to `size` bytes into `buffer`; bytes past the end of the file keep what the buffer
// held before. Stops at a read error, which the file's error flag then tells.
void ReadInto(unsigned char* buffer, std::size_t size, std::FILE* file) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t got = std::fread(buffer + done, 1, size - done, file);
    if (got == 0) break;
    done += got;
  }
}

// Records the first thing that keeps the ranking from being saved, and says it on standard error
// as well; `keepFile` also stops every later write of this run.
void NoteSaveFault(int fault, bool keepFile) {
  if (keepFile) gSaveProblem.keepFile = true;
  if (gSaveProblem.fault != SaveFaultNone) return;
  gSaveProblem.fault = fault;
  gSaveProblem.noticeFrames = 0;
  std::fprintf(stderr, "Kumipaz: %s\n", ToUtf8(SaveNoticeText().c_str()).c_str());
}

bool WriteEncodedFile(std::FILE* file, void* context) {
  const unsigned char* bytes = static_cast<const unsigned char*>(context);
  bool ok = WriteBytes(bytes, 8, file) == 8;
  ok = ok && WriteBytes(bytes + 8, 2, file) == 2;
  return ok && WriteBytes(bytes + 10, kRankingTableBytes, file) == kRankingTableBytes;
}

[[noreturn]] void FailSaveData(int code, std::FILE* file) {
  ShowErrorBox(gGameText[code == 0 ? TextSaveDataError0 : TextSaveDataError1]);
  std::fclose(file);
  ExitProgram(-1);
}

}  // namespace

SaveDataWriter SetSaveDataWriter(SaveDataWriter writer) {
  SaveDataWriter previous = gSaveWriter;
  gSaveWriter = writer != nullptr ? writer : &StandardWrite;
  return previous;
}

int WriteSaveData() {
  if (gSaveProblem.keepFile) return -1;
  unsigned char bytes[kSaveFileBytes];
  std::memcpy(bytes, kSaveMagic, sizeof kSaveMagic);
  PutLE(bytes + 8, kSaveVersionWritten, 2);
  EncodeTable(bytes + 10);

  const SaveFault fault = ReplaceSaveFile(kSaveFileName, &WriteEncodedFile, bytes);
  if (fault == SaveFaultNone) return 0;
  // A file made read-only since the start is the player's wish too.
  NoteSaveFault(fault, fault == SaveFaultReadOnly);
  return -1;
}

void LoadSaveData() {
  // The table holds what the file holds; bytes the file lacks stay zero.
  std::memset(&gRankingTable, 0, sizeof gRankingTable);
  gSaveProblem = SaveProblemRecord{};

  const SaveFileOpening opening = OpenSaveFileForReading(kSaveFileName);
  if (opening.missing) {
    WriteSaveData();
    return;
  }
  // A file that exists but cannot be read is never replaced: the game runs with an empty
  // ranking that it does not save.
  if (opening.file == nullptr) {
    NoteSaveFault(opening.fault, true);
    return;
  }
  std::FILE* file = opening.file;

  unsigned char magic[8];
  std::memcpy(magic, kSaveMagic, sizeof magic);
  ReadInto(magic, sizeof magic, file);
  unsigned char version[2];
  PutLE(version, kSaveVersionWritten, 2);
  unsigned char table[kRankingTableBytes] = {};
  if (SaveFileReadFault(file) == SaveFaultNone) {
    if (std::memcmp(magic, kSaveMagic, sizeof magic) != 0) FailSaveData(0, file);
    ReadInto(version, sizeof version, file);
  }
  if (SaveFileReadFault(file) == SaveFaultNone) {
    const std::uint16_t sinceFirst = static_cast<std::uint16_t>(GetLE(version, 2) - 256);
    if (sinceFirst > 1) FailSaveData(1, file);
    ReadInto(table, sizeof table, file);
  }
  const SaveFault readFault = SaveFileReadFault(file);
  std::fclose(file);
  if (readFault != SaveFaultNone) {
    NoteSaveFault(readFault, true);
    return;
  }
  DecodeTable(table);
  // A read-only file is the player's wish to keep it as it is.
  if (opening.fault != SaveFaultNone) NoteSaveFault(opening.fault, true);
}

int RegisterScore() {
  const int mode = gPlayState.mode;
  if (mode < 0 || mode >= kModeCount) return -1;
  const std::int64_t score = gPlayState.score;
  int rank = 0;
  while (rank < kRankingSize && gRankingTable.scores[rank][mode] >= score) ++rank;
  if (rank == kRankingSize) return -1;

  for (int r = kRankingSize - 1; r > rank; --r) {
    gRankingTable.scores[r][mode] = gRankingTable.scores[r - 1][mode];
    for (int f = 0; f < 6; ++f) {
      gRankingTable.dates[r][mode][f] = gRankingTable.dates[r - 1][mode][f];
    }
  }
  ViZav::DateTime now{};
  ViZav::GetLocalDate(&now);
  gRankingTable.scores[rank][mode] = score;
  const int fields[6] = {now.year, now.month, now.day, now.hour, now.minute, now.second};
  for (int f = 0; f < 6; ++f) gRankingTable.dates[rank][mode][f] = fields[f];
  WriteSaveData();
  return rank;
}

std::int64_t BestStoredScore(int mode) {
  if (mode < 0 || mode >= kModeCount) return 0;
  const std::int64_t best = gRankingTable.scores[0][mode];
  return best > kScoreLimit ? kScoreLimit : best;
}

std::u16string SaveNoticeText() {
  // By SaveFault.
  static constexpr GameTextId kReasons[] = {TextSaveReasonIo,       TextSaveReasonNoPermission,
                                            TextSaveReasonReadOnly, TextSaveReasonDiskFull,
                                            TextSaveReasonFolder,   TextSaveReasonIo};
  const int fault = gSaveProblem.fault;
  const GameTextId reason = fault >= 0 && fault < static_cast<int>(std::size(kReasons))
                                ? kReasons[fault]
                                : TextSaveReasonIo;
  std::u16string text = gGameText[TextSaveNotice];
  text += u"(";
  text += gGameText[reason];
  text += u")";
  return text;
}
