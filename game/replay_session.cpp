// Kumipaz replays at work: the recorder of the play keys, the replay file of a ranked game, the
// ranking page's choice of an entry and its replay, and the playback through the game's own code.
// Depends on replay_session.h and the units it names.
#include "replay_session.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Input.h"
#include "ViZav/Log.h"
#include "ViZav/Sound.h"
#include "animal_catalogue.h"
#include "binding_labels.h"
#include "game_assets.h"
#include "game_state.h"
#include "game_text.h"
#include "key_bindings.h"
#include "keys.h"
#include "menu_parts.h"
#include "play_drawing.h"
#include "program_exit.h"
#include "replay_file.h"
#include "save_data.h"
#include "save_file.h"
#include "scene_state.h"
#include "screen_size.h"
#include "utf_text.h"

namespace {

// Frames fed with no keys after the recorded ones, for the end of the game's fade; a replay
// whose game is still on after them did not play out as recorded.
constexpr std::size_t kTailFrames = 600;
// Room for ten minutes of play at the start of a game, so that recording does not allocate in
// the frames of most games.
constexpr std::size_t kRecordedFramesReserved = 60 * 60 * 10;
// Where the replay's texts go on the play screen: centred on the right-hand side, below the
// level, clear of the well, on the card of the game's name.
constexpr int kPlayTextCentreX = 1000;
constexpr int kPlayTextTop = 518;
constexpr int kRankingTop = 260;
constexpr int kRankingStep = 32;
// The keys' line under the ranking, and the lines stacked above it.
constexpr int kHintY = 664;
constexpr int kLowerLineStep = 32;
constexpr int kMarkerGap = 6;
constexpr int kLowerPanelLeft = 150;

struct RecorderRecord {
  bool active = false;
  bool overflow = false;
  int mode = 0;
  std::u16string animalSetFolder;
  std::uint8_t firstPreviousKeys = 0;
  std::vector<std::uint8_t> frames;
};
RecorderRecord gRecorder;

enum PlayerState : int { kPlayerIdle, kPlayerStarting, kPlayerPlaying };

struct PlayerRecord {
  int state = kPlayerIdle;
  ReplayRecord replay;
  int rank = 0;
  std::size_t frame = 0;
  bool paused = false;
  bool reachedEnd = false;
  std::int64_t endScore = 0;
  int savedMode = 0;
  int savedAnimalSet = 0;
};
PlayerRecord gPlayer;

ReplayOutcome gOutcome;
bool gShowOutcome = false;

enum EntryState : int { kEntryEmpty, kEntryNoReplay, kEntryDamaged, kEntryReady };

// The replay files of the ranking page shown, looked at when the page is entered.
struct RankingReplaysRecord {
  int mode = -1;
  int state[kRankingSize] = {};
};
RankingReplaysRecord gRanking;
// Replay files already reported as refused this run: one line each.
std::set<std::string> gReported;

bool ValidMode(int mode) { return mode >= 0 && mode < kModeCount; }

bool EntryIsEmpty(int mode, int rank) {
  if (gRankingTable.scores[rank][mode] != 0) return false;
  for (std::int32_t field : gRankingTable.dates[rank][mode]) {
    if (field != 0) return false;
  }
  return true;
}

std::string EntryFileName(int mode, int rank) {
  return ReplayFileName(mode, gRankingTable.scores[rank][mode], gRankingTable.dates[rank][mode]);
}

// One line to the log and to standard error, as the save notice does.
void Report(const std::string& line) {
  const std::u16string text = Utf8ToUtf16(line);
  ViZav::LogFormat(u"%s", text.c_str());
  std::fprintf(stderr, "Kumipaz: %s\n", line.c_str());
}

void ReportRefused(const std::string& name, ReplayFault fault) {
  if (!gReported.insert(name).second) return;
  Report("replay file " + name + " refused (" + ReplayFaultName(fault) + ")");
}

std::uint8_t MaskOf(const char* keys) {
  std::uint8_t mask = 0;
  for (int i = 0; i < kReplayKeyCount; ++i) {
    if (keys[kReplayKeys[i]] != 0) mask |= static_cast<std::uint8_t>(1u << i);
  }
  return mask;
}

std::uint8_t PreviousMask() {
  std::uint8_t mask = 0;
  for (int i = 0; i < kReplayKeyCount; ++i) {
    if (gPrevKeyStates[kReplayKeys[i]] != 0) mask |= static_cast<std::uint8_t>(1u << i);
  }
  return mask;
}

int ChosenSet() {
  const int set = gSceneState.chosenAnimalSet;
  return set >= 0 && set < kAnimalSetCapacity ? set : 0;
}

std::u16string SetFolder(int set) {
  const char16_t* name = gAnimalCatalogue.sets[set].folderName;
  std::u16string folder;
  for (int i = 0; i < kAnimalNameUnits - 1 && name[i] != 0; ++i) folder.push_back(name[i]);
  return folder;
}

// The set a replay was played with, by its folder name; the first set when it is gone.
int FindSet(const std::u16string& folder) {
  int count = gAnimalCatalogue.count;
  if (count > kAnimalSetCapacity) count = kAnimalSetCapacity;
  for (int set = 0; set < count; ++set) {
    if (SetFolder(set) == folder) return set;
  }
  return 0;
}

// Replay files that belong to no entry of the ranking any more (entries that dropped out).
void RemoveDroppedReplays() {
  std::set<std::string> kept;
  for (int mode = 0; mode < kModeCount; ++mode) {
    for (int rank = 0; rank < kRankingSize; ++rank) {
      if (!EntryIsEmpty(mode, rank)) kept.insert(EntryFileName(mode, rank));
    }
  }
  std::error_code error;
  std::filesystem::directory_iterator it(".", error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    const bool replay = name.rfind("replay-", 0) == 0 && name.size() > 4 &&
                        name.compare(name.size() - 4, 4, ".kmr") == 0;
    if (!replay || kept.count(name) != 0) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored)) std::filesystem::remove(it->path(), ignored);
  }
}

void LookAtRankingReplays(int mode) {
  gRanking.mode = mode;
  for (int rank = 0; rank < kRankingSize; ++rank) {
    if (EntryIsEmpty(mode, rank)) {
      gRanking.state[rank] = kEntryEmpty;
      continue;
    }
    const std::string name = EntryFileName(mode, rank);
    ReplayRecord replay;
    const ReplayFault fault = ReadReplayFile(name, mode, gRankingTable.scores[rank][mode],
                                             gRankingTable.dates[rank][mode], &replay);
    if (fault == kReplayOk) {
      gRanking.state[rank] = kEntryReady;
    } else if (fault == kReplayMissing) {
      gRanking.state[rank] = kEntryNoReplay;
    } else {
      gRanking.state[rank] = kEntryDamaged;
      ReportRefused(name, fault);
    }
  }
}

bool WatchKeyPressed() {
  const int pad = PadControlKey(kPadControlNorth);
  const bool padEdge = gRawKeyStates[pad] != 0 && gPrevRawKeyStates[pad] == 0;
  return TakeKeyPress(kKeyWatchReplay) || padEdge;
}

void StartWatching(int mode, int rank) {
  ReplayRecord replay;
  const std::string name = EntryFileName(mode, rank);
  const ReplayFault fault = ReadReplayFile(name, mode, gRankingTable.scores[rank][mode],
                                           gRankingTable.dates[rank][mode], &replay);
  if (fault != kReplayOk) {
    gRanking.state[rank] = fault == kReplayMissing ? kEntryNoReplay : kEntryDamaged;
    if (fault != kReplayMissing) ReportRefused(name, fault);
    return;
  }
  PlayMenuEffect(gGameAssets.select2Effect);
  gPlayer = PlayerRecord{};
  gPlayer.replay = std::move(replay);
  gPlayer.rank = rank;
  gPlayer.savedMode = gPlayState.mode;
  gPlayer.savedAnimalSet = gSceneState.chosenAnimalSet;
  // The animal sets as a game start reads them; the replay's set only changes the pictures.
  LoadAnimalList();
  gSceneState.chosenAnimalSet = FindSet(gPlayer.replay.animalSetFolder);
  gPlayState.mode = gPlayer.replay.mode;
  gPlayer.state = kPlayerStarting;
  gShowOutcome = false;
  // The game starts at the fade's peak, as from the rules page (the menus' end of fade).
  StartFadeToWhite();
}

// The recorded keys of game frame `frame` (none past the end), and the previous frame's in
// gPrevKeyStates, as the play code read them.
void FeedFrame(std::size_t frame) {
  const std::vector<std::uint8_t>& frames = gPlayer.replay.frames;
  const std::uint8_t now = frame < frames.size() ? frames[frame] : 0;
  std::uint8_t before = gPlayer.replay.firstPreviousKeys;
  if (frame > 0) before = frame - 1 < frames.size() ? frames[frame - 1] : 0;
  for (int i = 0; i < kReplayKeyCount; ++i) {
    gKeyStates[kReplayKeys[i]] = static_cast<char>((now >> i) & 1);
    gPrevKeyStates[kReplayKeys[i]] = (before >> i) & 1;
  }
}

// "リプレイ終了 スコア <final> (記録 <recorded>)", each score in 16 digits.
std::u16string FinishedText(std::int64_t finalScore, std::int64_t recordedScore) {
  std::u16string text = gGameText[TextReplayFinished];
  for (std::int64_t score : {finalScore, recordedScore}) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%016lld", static_cast<long long>(score));
    const std::size_t at = text.find(u"%016lld");
    if (at != std::u16string::npos)
      text.replace(at, 7, std::u16string(digits, digits + std::strlen(digits)));
  }
  return text;
}

// Back to the ranking page's state before the replay: the player's mode and animal set.
void EndPlayback() {
  gPlayState.mode = gPlayer.savedMode;
  gSceneState.chosenAnimalSet = gPlayer.savedAnimalSet;
  gSceneState.cursor = gPlayer.rank;
  gOutcome.mode = gPlayer.replay.mode;
  gOutcome.rank = gPlayer.rank;
  gOutcome.recordedScore = gPlayer.replay.score;
  gShowOutcome = true;
  gPlayer = PlayerRecord{};
}

void FinishPlayback() {
  gOutcome = ReplayOutcome{};
  gOutcome.finished = gPlayer.reachedEnd;
  gOutcome.finalScore = gPlayer.endScore;
  const bool match = gOutcome.finished && gPlayer.endScore == gPlayer.replay.score;
  std::string line = ToUtf8(FinishedText(gPlayer.endScore, gPlayer.replay.score).c_str());
  line += " ";
  line += ToUtf8(gGameText[match ? TextReplayMatch : TextReplayMismatch]);
  Report(line);
  EndPlayback();
}

// Leaves the replay for its ranking page at once (the player stopped it, or it ran past its end).
void LeavePlayback(bool stopped) {
  if (ViZav::IsSoundPlaying(gGameAssets.gameMusic) == 1) {
    ViZav::StopSoundHandle(gGameAssets.gameMusic);
  }
  gSceneState.scene = SceneMenus;
  gSceneState.page = PageRankingEasy + gPlayer.replay.mode;
  gFade.state = FadeFromWhite;
  gFade.alpha = 255;
  if (stopped) {
    gOutcome = ReplayOutcome{};
    gOutcome.stopped = true;
    EndPlayback();
  } else {
    FinishPlayback();
  }
}

void DrawCentredAt(const char16_t* text, int centreX, int y, std::uint32_t color,
                   ViZav::Handle font) {
  const int width = ViZav::GetTextWidthToHandle(text, TextUnits(text), font, 0);
  ViZav::DrawTextToHandle(centreX - width / 2, y, text, color, font, 0, 0);
}

void DrawPlaybackTexts() {
  DrawMenuPanel(kPlayTextCentreX - 250, kPlayTextTop - 6, kPlayTextCentreX + 250,
                kPlayTextTop + 90);
  const GameTextId title = gPlayer.paused ? TextReplayPaused : TextReplayPlaying;
  DrawCentredAt(gGameText[title], kPlayTextCentreX, kPlayTextTop, MenuWhite(),
                gGameAssets.mediumFont);
  const std::u16string keys[] = {ActionLabel(kActionSoftDrop), ActionLabel(kActionPause),
                                 ActionLabel(kActionGiveUp)};
  const std::u16string controls = FormatText(gGameText[TextReplayControls], keys);
  DrawCentredAt(controls.c_str(), kPlayTextCentreX, kPlayTextTop + 52, MenuWhite(),
                gGameAssets.smallFont);
}

// The play screen as it stands, for a paused replay: nothing of the game moves (the next pair's
// slide, which the drawing advances, is put back).
void DrawStandingPlayScreen() {
  const NextPairRecord next = gNextPair;
  DrawBoard();
  DrawHud();
  gNextPair = next;
}

}  // namespace

void RecordPlayFrame() {
  if (gSceneState.scene != ScenePlay) {
    gRecorder.active = false;
    return;
  }
  if (!gRecorder.active) {
    gRecorder.active = true;
    gRecorder.overflow = false;
    gRecorder.mode = gPlayState.mode;
    gRecorder.animalSetFolder = SetFolder(ChosenSet());
    gRecorder.firstPreviousKeys = PreviousMask();
    gRecorder.frames.clear();
    gRecorder.frames.reserve(kRecordedFramesReserved);
  }
  if (gRecorder.frames.size() >= kReplayMaxFrames) {
    gRecorder.overflow = true;
    return;
  }
  gRecorder.frames.push_back(MaskOf(gKeyStates));
}

void FinishRankedGame() {
  if (gPlayer.state == kPlayerPlaying) {
    gPlayer.reachedEnd = true;
    gPlayer.endScore = gPlayState.score;
    return;
  }
  const int mode = gPlayState.mode;
  const int rank = RegisterScore();
  if (rank < 0 || !ValidMode(mode)) return;
  gRanking.mode = -1;  // the page looks at its files again
  if (!gRecorder.active || gRecorder.overflow || gRecorder.frames.empty() ||
      gRecorder.mode != mode) {
    return;
  }
  ReplayRecord replay;
  replay.mode = mode;
  replay.firstPreviousKeys = gRecorder.firstPreviousKeys;
  replay.score = gRankingTable.scores[rank][mode];
  for (int f = 0; f < 6; ++f) replay.date[f] = gRankingTable.dates[rank][mode][f];
  replay.animalSetFolder = gRecorder.animalSetFolder;
  replay.frames = gRecorder.frames;
  const std::string name = EntryFileName(mode, rank);
  if (WriteReplayFile(name, replay) != 0) {
    Report("replay file " + name + " could not be written");
    return;
  }
  // Only a ranking that reached the disk decides which files have dropped out.
  if (gSaveProblem.fault == SaveFaultNone) RemoveDroppedReplays();
}

bool RunReplayFrame(ReplaySceneStep runSceneAndFade) {
  if (gPlayer.state == kPlayerIdle) return false;
  if (gPlayer.state == kPlayerStarting) {
    // Still on the ranking page until the fade has started the game.
    if (gSceneState.scene != ScenePlay) return false;
    gPlayer.state = kPlayerPlaying;
  }

  // The live play keys: fast-forward, pause and stop read them; they are put back after the
  // recorded frames, so that the next frame's press edges are the live ones again.
  char live[kReplayKeyCount];
  for (int i = 0; i < kReplayKeyCount; ++i) live[i] = gKeyStates[kReplayKeys[i]];
  const auto restoreLive = [&live] {
    for (int i = 0; i < kReplayKeyCount; ++i) gKeyStates[kReplayKeys[i]] = live[i];
  };
  const bool fast = IsKeyDown(kKeyDown);
  if (TakeKeyPress(kKeyTab)) gPlayer.paused = !gPlayer.paused;
  if (TakeKeyPress(kKeyP)) {
    LeavePlayback(true);
    return false;
  }
  if (gPlayer.paused) {
    DrawStandingPlayScreen();
    DrawPlaybackTexts();
    return true;
  }

  const int steps = fast ? kReplayFastSteps : 1;
  for (int step = 0; step < steps; ++step) {
    if (step > 0) ViZav::ClearDrawTarget(nullptr);
    FeedFrame(gPlayer.frame);
    runSceneAndFade();
    ++gPlayer.frame;
    if (gSceneState.scene != ScenePlay) {
      restoreLive();
      FinishPlayback();
      return true;
    }
    if (gPlayer.frame >= gPlayer.replay.frames.size() + kTailFrames) {
      restoreLive();
      LeavePlayback(false);
      return true;
    }
  }
  restoreLive();
  DrawPlaybackTexts();
  return true;
}

bool IsReplayActive() { return gPlayer.state != kPlayerIdle; }

bool UpdateRankingReplays(int mode) {
  if (gPlayer.state != kPlayerIdle) return true;
  if (!ValidMode(mode)) return false;
  if (gRanking.mode != mode) LookAtRankingReplays(mode);
  const int before = gSceneState.cursor;
  MoveMenuCursor();
  ClampMenuCursor(kRankingSize - 1);
  if (gSceneState.cursor != before) gShowOutcome = false;
  if (!WatchKeyPressed()) return false;
  const int rank = gSceneState.cursor;
  if (gRanking.state[rank] != kEntryReady) return false;
  StartWatching(mode, rank);
  return gPlayer.state != kPlayerIdle;
}

void DrawRankingReplays(int mode, int linesLeft) {
  if (!ValidMode(mode)) return;
  if (gRanking.mode != mode) LookAtRankingReplays(mode);
  const ViZav::Handle font = gGameAssets.smallFont;
  const int cursor = gSceneState.cursor;
  const bool chosen = cursor >= 0 && cursor < kRankingSize;
  if (chosen) {
    const char16_t marker[] = u"▶";
    const int width = ViZav::GetTextWidthToHandle(marker, 1, font, 0);
    ViZav::DrawTextToHandle(linesLeft - width - kMarkerGap, kRankingTop + kRankingStep * cursor,
                            marker, MenuWhite(), font, 0, 0);
  }

  // The lines under the ranking, stacked up from the keys' line, on a panel of their own over
  // the busy ground of the picture: the last replay's result, or why the chosen entry cannot be
  // watched.
  struct Line {
    std::u16string text;
    std::uint32_t color;
  };
  std::vector<Line> lines;
  const std::uint32_t bad = ViZav::MakeColor(255, 128, 128);
  if (gShowOutcome && gOutcome.mode == mode) {
    if (gOutcome.stopped) {
      lines.push_back({gGameText[TextReplayStopped], MenuWhite()});
    } else {
      const bool match = gOutcome.finished && gOutcome.finalScore == gOutcome.recordedScore;
      lines.push_back({FinishedText(gOutcome.finalScore, gOutcome.recordedScore), MenuWhite()});
      lines.push_back({gGameText[match ? TextReplayMatch : TextReplayMismatch],
                       match ? ViZav::MakeColor(160, 255, 160) : bad});
    }
  } else if (chosen && gRanking.state[cursor] == kEntryNoReplay) {
    lines.push_back({gGameText[TextReplayNone], MenuWhite()});
  } else if (chosen && gRanking.state[cursor] == kEntryDamaged) {
    lines.push_back({gGameText[TextReplayDamaged], bad});
  }
  const int top = kHintY - kLowerLineStep * static_cast<int>(lines.size());
  DrawMenuPanel(kLowerPanelLeft, top - 6, kScreenWidth - kLowerPanelLeft, kHintY + 34);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    DrawCentred(lines[i].text.c_str(), top + kLowerLineStep * static_cast<int>(i), lines[i].color,
                font);
  }
  std::u16string watch = u"Space";
  if (ViZav::GetPadCount() > 0) {
    watch += u"/" + BindingLabel(InputBinding::Pad(kPadControlNorth));
  }
  const std::u16string keys[] = {ActionLabel(kActionMenuUp) + u"/" + ActionLabel(kActionMenuDown),
                                 watch, ActionLabel(kActionMenuChoose)};
  const std::u16string hint = FormatText(gGameText[TextReplayHint], keys);
  DrawCentred(hint.c_str(), kHintY, MenuWhite(), font);
}

void ForgetRankingReplays() {
  gRanking.mode = -1;
  gShowOutcome = false;
}

bool RankingEntryIsEmpty(int mode, int rank) {
  return !ValidMode(mode) || rank < 0 || rank >= kRankingSize || EntryIsEmpty(mode, rank);
}

const ReplayOutcome& LastReplayOutcome() { return gOutcome; }

void ResetReplays() {
  gRecorder = RecorderRecord{};
  gPlayer = PlayerRecord{};
  gOutcome = ReplayOutcome{};
  gShowOutcome = false;
  gRanking = RankingReplaysRecord{};
  gReported.clear();
}
