// Kumipaz program: start-up with the engine's pre-start settings (and the player's window size
// and mode), the loading screen, the frame loop with its pacing and global keys (window size, full
// screen, music volume and its bar), and the dispatch to the current scene. Depends on the
// engine's public API, the game's records (texts, assets, keys, scenes, save data), the screen
// size, the scenes' per-frame functions (menus, play, play drawing, the volume bar), the replays
// (every game recorded, a replay fed to play in place of the live play keys), the pads' keys and
// the player's key bindings, the player's settings (read before the engine starts, kept
// each frame) and the game's folders (where the data is, where the game works). The archive key
// comes from the build (KUMIPAZ_ARCHIVE_KEY).
#include "program.h"

#include <algorithm>
#include <cstdint>

#include "ViZav/AsyncLoad.h"
#include "ViZav/Engine.h"
#include "ViZav/File.h"
#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "ViZav/Handle.h"
#include "ViZav/Input.h"
#include "ViZav/Log.h"
#include "ViZav/Sound.h"
#include "ViZav/Time.h"
#include "ViZav/Window.h"
#include "asset_requests.h"
#include "clearing.h"
#include "falling_pair.h"
#include "game_assets.h"
#include "game_folders.h"
#include "game_text.h"
#include "key_bindings.h"
#include "key_settings_page.h"
#include "keys.h"
#include "menus.h"
#include "pad_controls.h"
#include "pad_notice.h"
#include "play_drawing.h"
#include "player_settings.h"
#include "program_exit.h"
#include "replay_session.h"
#include "save_data.h"
#include "save_notice.h"
#include "scene_state.h"
#include "screen_size.h"
#include "utf_text.h"
#include "volume_bar.h"
#include "window_icon.h"

#ifndef KUMIPAZ_ARCHIVE_KEY
#error "KUMIPAZ_ARCHIVE_KEY must name the build's archive key string"
#endif

FrameClockRecord gFrameClock;
LoadProgressRecord gLoadProgress;
int gMusicVolume;
int gWindowScaleFlag;
int gFullScreenFlag;

namespace {

constexpr int kFramesPerBlock = 60;
constexpr int kIconId = 101;
constexpr int kGraphicsBackendHardware = 2;
constexpr int kMidiModeDirect = 1;
constexpr int kRunnerFrames = 6;
constexpr int kRunnerStepsPerFrame = 3;
constexpr int kWaitSignWidth = 200;

FrameObserver gFrameObserver = nullptr;
// The window mode last handed to the engine (0 windowed, 1 full screen): the engine is told only
// of changes.
int gAppliedFullScreenFlag = 0;

void Observe(int phase) {
  if (gFrameObserver != nullptr) gFrameObserver(phase);
}

void ApplyWindowScale(int scaleFlag) {
  ViZav::SetWindowSizeScale(scaleFlag == 0 ? 1.0 : 0.5, -1.0);
}

void ApplyMusicVolume(int volume) {
  ViZav::SetSoundVolume(volume, gGameAssets.titleMusic);
  ViZav::SetSoundVolume(volume, gGameAssets.gameMusic);
}

void ApplyFullScreen(int fullScreenFlag) {
  const int flag = fullScreenFlag != 0 ? 1 : 0;
  if (flag == gAppliedFullScreenFlag) return;
  gAppliedFullScreenFlag = flag;
  ViZav::ChangeWindowMode(flag == 0 ? 1 : 0);
}

constexpr GlobalKeyActions kEngineKeyActions = {&ApplyWindowScale, &ApplyMusicVolume,
                                                &ApplyFullScreen};

// The loop's records as they are before start-up, so that a second run in one process starts
// like the first.
void ResetProgramState() {
  ResetPadControls();
  ResetKeyBindings();
  ResetPadNotice();
  gKeySettingsPage = KeySettingsPageRecord{};
  gFrameClock = FrameClockRecord{};
  gLoadProgress = LoadProgressRecord{};
  gMusicVolume = 0;
  gWindowScaleFlag = 0;
  gFullScreenFlag = 0;
  gAppliedFullScreenFlag = 0;
  gVolumeBar = VolumeBarRecord{};
  ClearKeyStates();
  gSceneState = SceneStateRecord{};
  gFade = FadeRecord{};
  ResetReplays();
}

void ApplyPreStartSettings() {
  ViZav::SetLogOutputFlag(0);
  ViZav::SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);
  ViZav::ChangeWindowMode(1);
  ViZav::SetWindowTitle(gGameText[TextTitle]);
  static std::uint32_t icon[kWindowIconSide * kWindowIconSide];
  DrawWindowIcon(icon);
  ViZav::RegisterWindowIcon(kIconId, icon, kWindowIconSide, kWindowIconSide);
  ViZav::SetWindowIconId(kIconId);
  ViZav::SetGraphicsBackend(kGraphicsBackendHardware);
  ViZav::SetWaitVSync(1);
  ViZav::SetUseXAudio2(0);
  ViZav::SetMidiMode(kMidiModeDirect);
}

ViZav::Handle CreateGameFont(int size, int edgeSize) {
  constexpr int kThickness = 9;
  constexpr int kFontType = ViZav::kFontTypeAntialiasingEdge4x4;  // 19
  return ViZav::CreateFontToHandle(u"Meiryo", size, kThickness, kFontType, -1, edgeSize, 0, -1);
}

void CreateFonts() {
  gGameAssets.largeFont = CreateGameFont(96, 3);
  gGameAssets.mediumFont = CreateGameFont(36, 3);
  gGameAssets.smallFont = CreateGameFont(24, 2);
  gGameAssets.wellFont = CreateGameFont(kWellFontSize, 3);
}

// Every texture, tune and effect, queued to the loader threads.
void RequestAssets() {
  ViZav::SetAsyncLoadFlag(1);
  LoadTextures();
  gGameAssets.titleMusic =
      ViZav::LoadSoundFile(GameDataPath(u"Data\\Bgm\\Title.mp3").c_str(), 1, -1);
  gGameAssets.gameMusic =
      ViZav::LoadSoundFile(GameDataPath(u"Data\\Bgm\\GameMain.mp3").c_str(), 1, -1);
  LoadSoundEffects();
  ViZav::SetAsyncLoadFlag(0);
}

// The box of a failed load names the data file and what to do about it.
[[noreturn]] void FailLoading(GameTextId text) {
  const std::u16string dataFile[] = {
      Utf8ToUtf16((CurrentGameFolders().dataFolder / "Data.bin").lexically_normal().string())};
  const std::u16string box =
      std::u16string(gGameText[text]) + u"\n" + FormatText(gGameText[TextDataFileAdvice], dataFile);
  ShowErrorBox(box.c_str());
  ExitProgram(-1);
}

// Ends the program at the first requested asset whose load failed: textures, then tunes, then
// effects.
void CheckLoadFailures() {
  const ViZav::Handle textures[] = {gGameAssets.titleLogo, gGameAssets.titleBackground,
                                    gGameAssets.frame[0], gGameAssets.frame[1],
                                    gGameAssets.frame[2]};
  const ViZav::Handle tunes[] = {gGameAssets.titleMusic, gGameAssets.gameMusic};
  const ViZav::Handle effects[] = {gGameAssets.select1Effect, gGameAssets.select2Effect,
                                   gGameAssets.getEffect, gGameAssets.spoutEffect,
                                   gGameAssets.gameOverEffect};
  for (ViZav::Handle handle : textures) {
    if (ViZav::IsHandleLoading(handle) == -1) FailLoading(TextTextureLoadFailed);
  }
  for (ViZav::Handle handle : tunes) {
    if (ViZav::IsHandleLoading(handle) == -1) FailLoading(TextMusicLoadFailed);
  }
  for (ViZav::Handle handle : effects) {
    if (ViZav::IsHandleLoading(handle) == -1) FailLoading(TextEffectLoadFailed);
  }
}

void WaitForFrameSlot() {
  const int wait = FrameClockWait(gFrameClock, ViZav::GetTickMs());
  if (wait > 0) ViZav::WaitMs(wait);
}

// Shows the loading screen until every request is in; a failed load ends the program. A closed
// window leaves it early. Once everything is in, the failure checks run once more: a load that
// failed after the last frame's checks, or before the first count (no screen at all), must not
// go unnoticed.
void RunLoadingScreen(ViZav::Handle runnerSheet, ViZav::Handle waitPicture) {
  while (ViZav::GetAsyncLoadCount() != 0) {
    if (ViZav::PumpWindowMessages() != 0) return;
    ViZav::ClearDrawTarget(nullptr);
    StartFrameClock(gFrameClock, ViZav::GetTickMs());
    CheckLoadFailures();
    DrawLoadingFrame(runnerSheet, waitPicture);
    ViZav::PresentScreen();
    WaitForFrameSlot();
  }
  CheckLoadFailures();
}

void RunScene() {
  switch (gSceneState.scene) {
    case SceneMenus:
    case SceneQuit:
      UpdateMenus();
      DrawMenus();
      break;
    case ScenePlay:
      UpdatePlay();
      DrawBoard();
      UpdateScoreDisplay();
      DrawHud();
      break;
    default:
      break;
  }
}

void RunSceneAndFade() {
  RunScene();
  UpdateFade();
}

// The frame loop: ends with Esc (read in the frame before), a closed window, or inside the quit
// scene.
void RunFrameLoop() {
  bool quit = ViZav::PumpWindowMessages() != 0;
  while (!quit) {
    if (gKeyStates[kKeyEsc] != 0) break;
    UpdatePadControls();
    ViZav::GetKeyStateAll(gKeyStates);
    ApplyKeyBindings(gPlayerSettings.current, gSceneState.scene, IsCapturingBinding());
    Observe(0);
    ViZav::ClearDrawTarget(nullptr);
    UpdateGlobalKeys(kEngineKeyActions);
    KeepPlayerSettings();
    UpdateVolumeBar();
    UpdatePadNotice();
    StartFrameClock(gFrameClock, ViZav::GetTickMs());
    // A replay feeds its recorded play keys to the scene; any other game's keys are recorded.
    if (!RunReplayFrame(&RunSceneAndFade)) {
      RecordPlayFrame();
      RunSceneAndFade();
    }
    DrawSaveNotice();
    DrawPadNotice();
    DrawVolumeBar();
    Observe(2);
    ViZav::PresentScreen();
    Observe(1);
    WaitForFrameSlot();
    StorePrevKeyStates();
    quit = ViZav::PumpWindowMessages() != 0;
  }
}

}  // namespace

void DrawLoadingFrame(ViZav::Handle runnerSheet, ViZav::Handle waitPicture) {
  LoadProgressRecord& load = gLoadProgress;
  load.shownProgress = (load.progress - load.shownProgress) * 0.2f + load.shownProgress;
  const int x = static_cast<int>(load.shownProgress * kScreenWidth);
  ViZav::DrawImageRectRotated(x, 648, load.runnerFrame * 40, 0, 40, 80, 1.0, 0.0, runnerSheet, 1,
                              0);
  // The sign (200 pixels wide, drawn by its centre) keeps whole on the screen at either end.
  const int signX = std::clamp(x, kWaitSignWidth / 2, kScreenWidth - kWaitSignWidth / 2);
  ViZav::DrawImageRectRotated(signX, 528, 0, 0, kWaitSignWidth, 120, 1.0, 0.0, waitPicture, 1, 0);

  load.done = load.total - ViZav::GetAsyncLoadCount();
  load.progress = load.total > 0 ? static_cast<float>(load.done) / static_cast<float>(load.total)
                                 : 1.0f;
  const double percent = static_cast<double>(load.progress * 100);
  const char16_t* format = gGameText[TextLoadingProgress];
  const int width = ViZav::GetFormatTextWidthToHandle(gGameAssets.smallFont, format, percent);
  ViZav::DrawRect(0, 688, static_cast<int>(load.progress * kScreenWidth), kScreenHeight,
                  ViZav::MakeColor(0, 255, 192), 1);
  ViZav::DrawFormatTextToHandle(kScreenWidth / 2 - width / 2, 690, ViZav::MakeColor(255, 255, 255),
                                gGameAssets.smallFont, format, percent);

  if (++load.runnerStep == kRunnerStepsPerFrame) {
    load.runnerStep = 0;
    load.runnerFrame = (load.runnerFrame + 1) % kRunnerFrames;
  }
}

void StartFrameClock(FrameClockRecord& clock, int now) {
  if (clock.frameIndex == 0) clock.baseTime = now;
  if (clock.frameIndex == kFramesPerBlock) {
    clock.baseTime = now;
    clock.frameIndex = 0;
  }
  ++clock.frameIndex;
}

int FrameClockWait(const FrameClockRecord& clock, int now) {
  std::int64_t wait = static_cast<std::int64_t>(clock.baseTime) + clock.frameIndex * 1000 / 60 -
                      static_cast<std::int64_t>(now);
  // The clock counts 31 bits: the difference is taken modulo 2^31 as the nearer of its readings.
  wait &= 0x7FFFFFFF;
  if (wait >= 0x40000000) wait -= 0x80000000LL;
  return static_cast<int>(wait);
}

void UpdateGlobalKeys(const GlobalKeyActions& actions) {
  if (TakeKeyPress(kKeyQ)) gWindowScaleFlag = gWindowScaleFlag == 0 ? 1 : 0;
  actions.applyWindowScale(gWindowScaleFlag);
  // Enter is looked at only while an Alt key is held: without Alt its press stays for the scene.
  const bool altHeld = IsKeyDown(kKeyLeftAlt) || IsKeyDown(kKeyRightAlt);
  const bool fullScreenKey = TakeKeyPress(kKeyF11);
  const bool altEnter = altHeld && TakeKeyPress(kKeyEnter);
  if (fullScreenKey || altEnter) gFullScreenFlag = gFullScreenFlag == 0 ? 1 : 0;
  if (actions.applyFullScreen != nullptr) actions.applyFullScreen(gFullScreenFlag);
  if (IsKeyDown(kKeyA)) {
    gMusicVolume = gMusicVolume > 0 ? gMusicVolume - 1 : 0;
    actions.applyMusicVolume(gMusicVolume);
  }
  if (IsKeyDown(kKeyS)) {
    gMusicVolume = gMusicVolume < 255 ? gMusicVolume + 1 : 255;
    actions.applyMusicVolume(gMusicVolume);
  }
}

void SetFrameObserver(FrameObserver observer) { gFrameObserver = observer; }

int RunKumipaz() {
  // Before the engine starts, so that everything it writes lands in the game's own folder.
  EnterGameFolders(GameFolderInputsOfProcess());
  InitGameText();
  ResetProgramState();
  ApplyPreStartSettings();
  // The window opens at the player's size and mode.
  ReadPlayerSettings();
  ApplyWindowScale(gWindowScaleFlag);
  ApplyFullScreen(gFullScreenFlag);
  if (ViZav::EngineInit() == -1) {
    const bool running = ViZav::GetEngineInitFailure() == ViZav::kEngineInitFailureAlreadyRunning;
    ShowErrorBox(gGameText[running ? TextAlreadyRunning : TextEngineInitFailed]);
    ExitProgram(-1);
  }
  LogGameFolderProblem();
  ViZav::SetArchiveExtension(u"bin");
  ViZav::SetArchiveKeyString(u"" KUMIPAZ_ARCHIVE_KEY);
  ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  ViZav::SetDrawClipRect(0, 0, kScreenWidth, kScreenHeight);
  CreateFonts();

  // The loading screen's own pictures load at once and are not checked: a missing one is simply
  // not drawn.
  const ViZav::Handle runnerSheet =
      ViZav::LoadImageFile(GameDataPath(u"Data\\Texture\\Tobelin.dds").c_str(), 0);
  const ViZav::Handle waitPicture =
      ViZav::LoadImageFile(GameDataPath(u"Data\\Texture\\Wait.dds").c_str(), 0);
  RequestAssets();
  gLoadProgress.total = ViZav::GetAsyncLoadCount();
  gLoadProgress.progress = 0.0f;
  RunLoadingScreen(runnerSheet, waitPicture);

  LoadSaveData();
  gSceneState.scene = SceneMenus;
  gSceneState.page = PageTitle;
  // The music plays at the player's volume (128 without a settings file).
  ApplyLoadedPlayerSettings();
  ApplyMusicVolume(gMusicVolume);

  RunFrameLoop();
  ViZav::EngineEnd();
  return 0;
}
