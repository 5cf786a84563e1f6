// Kumipaz asset requests: every texture and sound effect of the game asked for from the archive
// "Data.bin" (in the game's data folder), in the order the loading screen checks them (the
// chain's sounds, which the screen does not check, last). Called with asynchronous loading on,
// so each call only queues its load. Depends on game_assets.h, game_folders.h and the engine's
// Graphics and Sound API.
#include "asset_requests.h"

#include "ViZav/Graphics.h"
#include "ViZav/Sound.h"
#include "game_assets.h"
#include "game_folders.h"

void LoadTextures() {
  gGameAssets.titleLogo =
      ViZav::LoadImageFile(GameDataPath(u"Data\\Texture\\TitleLogo.dds").c_str(), 0);
  gGameAssets.titleBackground =
      ViZav::LoadImageFile(GameDataPath(u"Data\\Texture\\TitleBackGround.dds").c_str(), 0);
  gGameAssets.frame[0] =
      ViZav::LoadImageFile(GameDataPath(u"Data\\Texture\\Frame1.dds").c_str(), 0);
  gGameAssets.frame[1] =
      ViZav::LoadImageFile(GameDataPath(u"Data\\Texture\\Frame2.dds").c_str(), 0);
  gGameAssets.frame[2] =
      ViZav::LoadImageFile(GameDataPath(u"Data\\Texture\\Frame3.dds").c_str(), 0);
}

void LoadSoundEffects() {
  gGameAssets.select1Effect =
      ViZav::LoadSoundFile(GameDataPath(u"Data\\Se\\Select1.mp3").c_str(), 1, -1);
  gGameAssets.select2Effect =
      ViZav::LoadSoundFile(GameDataPath(u"Data\\Se\\Select2.mp3").c_str(), 1, -1);
  gGameAssets.getEffect = ViZav::LoadSoundFile(GameDataPath(u"Data\\Se\\Get.mp3").c_str(), 1, -1);
  gGameAssets.spoutEffect =
      ViZav::LoadSoundFile(GameDataPath(u"Data\\Se\\Spout.wav").c_str(), 1, -1);
  gGameAssets.gameOverEffect =
      ViZav::LoadSoundFile(GameDataPath(u"Data\\Se\\GameOver.mp3").c_str(), 1, -1);
  // The chain's sounds came later than the rest: data without them still plays, in silence.
  const char16_t* const chainSounds[kChainEffects] = {
      u"Data\\Se\\Chain2.mp3", u"Data\\Se\\Chain3.mp3", u"Data\\Se\\Chain4.mp3",
      u"Data\\Se\\Chain5.mp3"};
  for (int i = 0; i < kChainEffects; ++i) {
    gGameAssets.chainEffect[i] = ViZav::LoadSoundFile(GameDataPath(chainSounds[i]).c_str(), 1, -1);
  }
}
