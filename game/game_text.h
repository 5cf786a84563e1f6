// Kumipaz fixed texts: every text the game draws or shows in a message box, as UTF-16, in one
// table filled once by InitGameText before anything else. No dependencies.
#pragma once

#include <span>
#include <string>

enum GameTextId : int {
  TextTitle,  // window caption and message box caption
  TextEngineInitFailed,  // EngineInit failed for another reason than the next
  TextAlreadyRunning,    // EngineInit failed: the game runs already
  TextTextureLoadFailed,
  TextMusicLoadFailed,
  TextEffectLoadFailed,
  TextLoadingProgress,  // format, one double
  TextDataFileAdvice,   // format: the data file's path; follows a load failure's text
  // Main menu items and their descriptions.
  TextMenuStart,
  TextMenuRanking,
  TextMenuQuit,
  TextMenuStartInfo,
  TextMenuRankingInfo,
  TextMenuQuitInfo,
  // Mode names (menus, ranking menu, play screen), in mode order.
  TextModeEasy,
  TextModeNormal,
  TextModeHard,
  TextBack,
  TextPressEnter,
  TextChooseAnimal,
  TextXToGoBack,
  // Mode descriptions: three lines per mode, in mode order.
  TextEasyInfo1,
  TextEasyInfo2,
  TextEasyInfo3,
  TextNormalInfo1,
  TextNormalInfo2,
  TextNormalInfo3,
  TextHardInfo1,
  TextHardInfo2,
  TextHardInfo3,
  // Rules page.
  TextRules,
  TextRules1,
  TextRules2,
  TextRules3,
  TextRules4,
  TextRules5,
  TextRules6,
  // Ranking pages.
  TextRankingTitle,
  TextRankingEasy,
  TextRankingNormal,
  TextRankingHard,
  TextRankingLine,  // format: rank, score, year, month, day, hour, minute, second
  // Animal data errors 0 to 6, then save data errors 0 and 1.
  TextAnimalDataError0,
  TextAnimalDataError1,
  TextAnimalDataError2,
  TextAnimalDataError3,
  TextAnimalDataError4,
  TextAnimalDataError5,
  TextAnimalDataError6,
  TextSaveDataError0,
  TextSaveDataError1,
  // Play screen.
  TextHighScore,
  TextScore,
  TextNext,
  TextLevel,
  TextScoreNumber,  // format, one 64-bit score
  TextPinch,
  TextGameOver,
  TextPaused,
  TextTabToResume,
  TextPToTitle,
  TextNotSaved,
  // The notice that the ranking cannot be saved, and its reasons in a word.
  TextSaveNotice,
  TextSaveReasonNoPermission,
  TextSaveReasonReadOnly,
  TextSaveReasonDiskFull,
  TextSaveReasonFolder,
  TextSaveReasonIo,
  // The key settings page and its main menu item; the actions in GameAction order.
  TextMenuKeySettings,
  TextMenuKeySettingsInfo,
  TextKeySettingsTitle,
  TextActionMoveLeft,
  TextActionMoveRight,
  TextActionSoftDrop,
  TextActionRotateClockwise,
  TextActionRotateAnticlockwise,
  TextActionPause,
  TextActionGiveUp,
  TextActionHalfSize,
  TextActionQuieter,
  TextActionLouder,
  TextActionQuit,
  TextActionFullScreen,
  TextActionMenuUp,
  TextActionMenuDown,
  TextActionMenuChoose,
  TextActionMenuBack,
  TextRestoreDefaults,
  TextPressNewKey,
  TextWaitingForKey,
  TextKeySettingsHelp,  // format: the keys that change, clear and go back
  TextKeyInUse,         // format: the key's name and the action that has it
  TextNoBinding,
  TextControlsLine1,    // format: move left, move right, soft drop, both turns
  TextControlsLine2,    // format: pause, give up, half size
  TextControlsLine3,    // format: quieter, louder, full screen, quit
  // Ranking pages: an empty place, and watching the replays of the entries.
  TextRankingEmptyLine,  // format: rank
  TextReplayHint,        // format: the keys that choose, watch and go back
  TextReplayNone,
  TextReplayDamaged,
  TextReplayPlaying,
  TextReplayControls,    // format: the keys that fast-forward, pause and stop
  TextReplayPaused,
  TextReplayFinished,    // format: the score at the end, the score on record
  TextReplayMatch,
  TextReplayMismatch,
  TextReplayStopped,
  // Feedback on clears.
  TextChainCount,  // format: the chain's step count
  TextStepPoints,  // format: the step's points, 64-bit
  // Game pads coming and going.
  TextPadConnected,  // format: the pad's name
  TextPadDisconnected,
  GameTextCount
};

// Pointers into static UTF-16 literals; null until InitGameText has run.
extern const char16_t* gGameText[GameTextCount];

void InitGameText();

// `format` with each "%s" replaced by the next of `values` in turn (an empty text once they run
// out); no other place holders.
std::u16string FormatText(const char16_t* format, std::span<const std::u16string> values);
