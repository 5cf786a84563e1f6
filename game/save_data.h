// Kumipaz ranking: the ten best scores of each mode with the local date and time they were made,
// and "save.dat" in the current directory that keeps them (magic "SAVEKMZ0", version 257, the
// 960-byte table, little-endian), and what keeps the ranking from being saved. Depends on
// game_state.h, game_text.h, program_exit.h, save_file.h and the engine's local date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr int kRankingSize = 10;

// 960 bytes: the scores, then the dates (year, month, day, hour, minute, second) of each entry.
struct RankingTableRecord {
  std::int64_t scores[kRankingSize][3];      // [rank][mode]
  std::int32_t dates[kRankingSize][3][6];    // [rank][mode][field]
};
extern RankingTableRecord gRankingTable;

// What keeps the ranking from being saved in this run. The game goes on either way, with the
// ranking of this run in memory; the player is told once (SaveNoticeText).
struct SaveProblemRecord {
  int fault;          // the first SaveFault met (save_file.h); SaveFaultNone while all is well
  bool keepFile;      // "save.dat" is never written this run: it could not be read, or is read-only
  int noticeFrames;   // frames for which the notice has been shown so far
};
extern SaveProblemRecord gSaveProblem;

inline constexpr std::size_t kRankingTableBytes = 960;
inline constexpr std::size_t kSaveFileBytes = 970;
inline constexpr std::uint16_t kSaveVersionWritten = 257;

// Reads "save.dat" into gRankingTable, or creates it when there is none. A wrong magic or
// version shows save data error 0 or 1 and ends the program. A file that cannot be read, or is
// read-only, is kept as it is and the ranking is not saved this run (gSaveProblem).
void LoadSaveData();

// Enters gPlayState.score for gPlayState.mode when it beats an entry, then rewrites "save.dat".
// The rank the score took (0 = best), or -1 when it took none.
int RegisterScore();

// Writes the whole file from gRankingTable: into a new temporary file beside it, flushed to
// the disk, then renamed over "save.dat" (or over the file a symbolic link "save.dat" leads to),
// so a failed write leaves the stored ranking as it was. 0, or -1 on failure or while the file
// is kept (the fault is recorded in gSaveProblem).
int WriteSaveData();

// "ランキングを保存できません" with the reason for gSaveProblem.fault in a word, in brackets.
std::u16string SaveNoticeText();

// The best stored score of `mode` (rank 1), no larger than the score limit.
std::int64_t BestStoredScore(int mode);

// The write step of WriteSaveData, a seam for tests that need a failing disk: same contract as
// std::fwrite. nullptr restores std::fwrite. Returns the previous writer.
using SaveDataWriter = std::size_t (*)(const void* data, std::size_t size, std::size_t count,
                                       std::FILE* file);
SaveDataWriter SetSaveDataWriter(SaveDataWriter writer);
