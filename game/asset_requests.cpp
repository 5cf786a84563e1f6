// Kumipaz asset requests: every texture and sound effect of the game asked for from the archive
// "Data.bin", in the order the loading screen checks them. Called with asynchronous loading on,
// so each call only queues its load. Depends on game_assets.h and the engine's Graphics and Sound
// API.
#include "asset_requests.h"

#include "ViZav/Graphics.h"
#include "ViZav/Sound.h"
#include "game_assets.h"

void LoadTextures() {
  gGameAssets.titleLogo = ViZav::LoadImageFile(u"Data\\Texture\\TitleLogo.dds", 0);
  gGameAssets.titleBackground = ViZav::LoadImageFile(u"Data\\Texture\\TitleBackGround.dds", 0);
  gGameAssets.frame[0] = ViZav::LoadImageFile(u"Data\\Texture\\Frame1.dds", 0);
  gGameAssets.frame[1] = ViZav::LoadImageFile(u"Data\\Texture\\Frame2.dds", 0);
  gGameAssets.frame[2] = ViZav::LoadImageFile(u"Data\\Texture\\Frame3.dds", 0);
}

void LoadSoundEffects() {
  gGameAssets.select1Effect = ViZav::LoadSoundFile(u"Data\\Se\\Select1.mp3", 1, -1);
  gGameAssets.select2Effect = ViZav::LoadSoundFile(u"Data\\Se\\Select2.mp3", 1, -1);
  gGameAssets.getEffect = ViZav::LoadSoundFile(u"Data\\Se\\Get.mp3", 1, -1);
  gGameAssets.spoutEffect = ViZav::LoadSoundFile(u"Data\\Se\\Spout.wav", 1, -1);
  gGameAssets.gameOverEffect = ViZav::LoadSoundFile(u"Data\\Se\\GameOver.mp3", 1, -1);
}
