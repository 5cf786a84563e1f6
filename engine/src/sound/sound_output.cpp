// Opening and closing the audio output, with the start-up and shutdown log lines of the output
// the settings ask for. Every output the settings can name (the MIDI modes' device, the plain
// device, the alternative output) is the one mixer here, played through the platform device or
// pulled through the capture output. Depends on the log, the formatter, character codes, the
// mixer and the platform device.
#include <cstring>

#include "ViZav/CharCode.h"
#include "ViZav/Format.h"
#include "ViZav/Log.h"
#include "platform/audio_device.h"
#include "sound/sound_buffer.h"
#include "sound/sound_output.h"

namespace ViZav {
namespace {

struct SoundOutputState {
  int kind = kSoundOutputDevice;
  int open = 0;
  int openKind = kSoundOutputDevice;
  int alternative = 0;  // the alternative output's lines were logged
};
SoundOutputState gOutput;

void LogLine(const char16_t* format, ...) {
  char16_t text[512];
  va_list args;
  va_start(args, format);
  FormatTextWideV(text, 512, format, args);
  va_end(args);
  LogAdd(text);
}

void Utf8ToWide(const char* text, char16_t* out, std::size_t bytes) {
  out[0] = 0;
  ConvertStringCharCode(text, kCodePageUtf8, out, bytes, kCodePageUtf16LE);
}

// The device listing and what this output can do, in the shape of the platform's capability
// report.
void LogDevices(const PlatformAudioInfo* info) {
  LogAdd(u"DirectSound デバイスを列挙します\n");
  char16_t driver[64];
  char16_t name[256];
  Utf8ToWide(info != nullptr ? info->driver : "capture", driver, sizeof driver);
  const int count = PlatformAudioDeviceCount();
  if (count == 0) {
    Utf8ToWide(info != nullptr && info->fallback ? "no device" : "default", name, sizeof name);
    LogLine(u"Module Name : %15s   Description : %s \n", driver, name);
  }
  for (int i = 0; i < count; ++i) {
    char utf8[256];
    if (PlatformAudioDeviceName(i, utf8, sizeof utf8) != 0) continue;
    Utf8ToWide(utf8, name, sizeof name);
    LogLine(u"Module Name : %15s   Description : %s \n", driver, name);
  }
  LogLine(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
          static_cast<double>(kSoundMaxRate) / 1000.0, static_cast<double>(kSoundMinRate) / 1000.0);
  LogLine(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", 0.0, 0.0);
  LogAdd(u"利用可能サンプリング精度\n");
  LogLine(u"  Primary    16bit = %s  8bit = %s ", u"OK", u"NO");
  LogLine(u"  Secondary  16bit = %s  8bit = %s \n", u"OK", u"OK");
  LogAdd(u"利用可能チャンネル\n");
  LogLine(u"  Primary    MONO = %s   STEREO = %s ", u"NO", u"OK");
  LogLine(u"  Secondary  MONO = %s   STEREO = %s \n", u"OK", u"OK");
}

// Opens the chosen output; the device info when it is the platform's. 0 or -1.
int OpenOutputDevice(PlatformAudioInfo* info, int* isDevice) {
  *isDevice = 0;
  if (gOutput.kind == kSoundOutputCapture) return 0;
  if (PlatformAudioOpen(kSoundOutputRate, MixSoundBuffers, info) != 0) return -1;
  *isDevice = 1;
  return 0;
}

}  // namespace

void SetSoundOutputKind(int kind) {
  gOutput.kind = kind == kSoundOutputCapture ? kSoundOutputCapture : kSoundOutputDevice;
}

int GetSoundOutputKind() { return gOutput.kind; }

int OpenSoundOutput(int midiMode, int* useXAudio2) {
  if (gOutput.open) return 0;
  PlatformAudioInfo info{};
  int isDevice = 0;
  gOutput.alternative = 0;
  if (midiMode == 1 || midiMode == 2) {
    // The MIDI modes take their device from the music performance and never use the
    // alternative output.
    *useXAudio2 = 0;
    LogAdd(u"DirectSound8 の初期化を行います\n");
    if (OpenOutputDevice(&info, &isDevice) != 0) {
      LogAdd(u"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
      return -1;
    }
  } else if (*useXAudio2) {
    LogAdd(u"XAudio2 の初期化を行います\n");
    LogAdd(u"XAudio2 インターフェースの取得と初期化を行います....  ");
    if (OpenOutputDevice(&info, &isDevice) != 0) {
      LogAdd(u"XAudio2インターフェースの取得に失敗しました\n");
      return -1;
    }
    LogAdd(u"成功\n");
    gOutput.alternative = 1;
  } else {
    LogAdd(u"DirectSound の初期化を行います\n");
    LogAdd(u"DirectSound インターフェースの取得を行います....  ");
    LogAdd(u"成功\n");
    LogAdd(u"引き続きインターフェースの初期化処理...  ");
    if (OpenOutputDevice(&info, &isDevice) != 0) {
      LogAdd(u"初期化に失敗しました\n");
      return -1;
    }
    LogAdd(u"成功\n");
  }
  if (isDevice && info.fallback) {
    LogAdd(u"音声出力デバイスが見つからないため、無音の出力を使用します\n");
  }
  if (gOutput.alternative) {
    char16_t driver[64];
    Utf8ToWide(isDevice ? info.driver : "capture", driver, sizeof driver);
    LogLine(u"Device Name : %s", driver);
    LogLine(u"チャンネル数:%d", 2);
    LogLine(u"ビット精度:%dbit", 16);
    LogLine(u"サンプリングレート:%dHz\n", kSoundOutputRate);
    LogAdd(u"XAudio2 の初期化は正常に終了しました\n");
  } else {
    LogDevices(isDevice ? &info : nullptr);
    LogAdd(u"DirectSound の初期化は正常に終了しました\n");
  }
  gOutput.open = 1;
  gOutput.openKind = isDevice ? kSoundOutputDevice : kSoundOutputCapture;
  return 0;
}

void CloseSoundOutput() {
  if (!gOutput.open) return;
  if (gOutput.openKind == kSoundOutputDevice) PlatformAudioClose();
  StopAllSoundBuffers();
  gOutput.open = 0;
  LogAdd(u"DirectSound の終了処理は正常に終了しました\n");
}

int IsSoundOutputOpen() { return gOutput.open; }

void HoldSoundOutput() {
  if (gOutput.open && gOutput.openKind == kSoundOutputDevice) PlatformAudioLock();
}

void ReleaseSoundOutput() {
  if (gOutput.open && gOutput.openKind == kSoundOutputDevice) PlatformAudioUnlock();
}

int CaptureSoundOutput(std::int16_t* output, int frames) {
  if (!gOutput.open || gOutput.openKind != kSoundOutputCapture || output == nullptr ||
      frames < 0) {
    return -1;
  }
  MixSoundBuffers(output, frames);
  return 0;
}

}  // namespace ViZav
