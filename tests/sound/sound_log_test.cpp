// What the sound layer writes to the log (its line breaks become CR LF there): the start-up lines of the output each MIDI mode and
// output flag select, the shutdown line, and the messages of a failed load.
#include <gtest/gtest.h>

#include "ViZav/Log.h"
#include "ViZav/Sound.h"
#include "sound_fixtures.h"

namespace {

using namespace ViZav;
using namespace sound_test;

// Decodes Log.txt as little-endian UTF-16: byte i is the low half and byte i+1 the high, so bytes
// 0x41 0x00 give u'A'; a lone trailing byte is dropped by the i + 1 < size test.
std::u16string ReadLog(const std::filesystem::path& dir) {
  const std::string bytes = kumipaz_test::ReadFileBytes(dir / "Log.txt");
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return text;
}

class SoundLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are saved here so TearDown can restore them, since the cases below change
    // midiMode and useXAudio2 and start-up itself rewrites useXAudio2.
    saved_ = GetEngineSettings();
    GetEngineState().processorCount = 1;
    SetSoundOutputKind(kSoundOutputCapture);
    // Logging must be on before any start-up, or the lines the tests look for are never written.
    SetLogOutputFlag(1);
  }
  void TearDown() override {
    StopEngineArea(kAreaSound);
    SetLogOutputFlag(0);
    GetEngineSettings() = saved_;
    GetEngineState().processorCount = 0;
  }
  kumipaz_test::ScopedTempDir dir_;
  EngineSettings saved_{};
};

TEST_F(SoundLogTest, StartUpLinesFollowTheSettings) {
  // first and last are the opening and closing start-up lines each setting should log;
  // xaudio2After is the useXAudio2 value left after start-up.
  struct Case {
    int midiMode;
    int xaudio2;
    const char16_t* first;
    const char16_t* last;
    int xaudio2After;
  };
  const Case cases[] = {
      {0, 0, u"DirectSound の初期化を行います", u"DirectSound の初期化は正常に終了しました", 0},
      {1, 0, u"DirectSound8 の初期化を行います", u"DirectSound の初期化は正常に終了しました", 0},
      {2, 1, u"DirectSound8 の初期化を行います", u"DirectSound の初期化は正常に終了しました", 0},
      {0, 1, u"XAudio2 の初期化を行います", u"XAudio2 の初期化は正常に終了しました", 1},
  };
  for (const Case& c : cases) {
    // Labels failures as midiMode * 10 + xaudio2, so 21 means MIDI mode 2 with the flag set.
    SCOPED_TRACE(c.midiMode * 10 + c.xaudio2);
    // Each case starts from an empty log so its finds match only this start-up's lines.
    std::filesystem::remove(dir_.path() / "Log.txt");
    GetEngineSettings().midiMode = c.midiMode;
    GetEngineSettings().useXAudio2 = c.xaudio2;
    ASSERT_EQ(StartEngineArea(kAreaSound), 0);
    // Stopping before the read puts the shutdown line into the log checked below.
    StopEngineArea(kAreaSound);
    const std::u16string log = ReadLog(dir_.path());
    const auto first = log.find(c.first);
    const auto last = log.find(c.last);
    ASSERT_NE(first, std::u16string::npos);
    ASSERT_NE(last, std::u16string::npos);
    EXPECT_LT(first, last);
    EXPECT_NE(log.find(u"DirectSound の終了処理は正常に終了しました"), std::u16string::npos);
    // The MIDI modes switch the alternative output off.
    EXPECT_EQ(GetEngineSettings().useXAudio2, c.xaudio2After);
  }
}

TEST_F(SoundLogTest, FailedLoadsSayWhy) {
  ASSERT_EQ(StartEngineArea(kAreaSound), 0);
  // 300 bytes of text with no sound header, so the file opens but cannot be set up.
  WriteFile(dir_.path() / "junk.wav", std::string(300, 'j'));
  // A missing file logs its open, load and setup errors, each naming the file.
  EXPECT_EQ(LoadSoundFile(u"nothing.wav", 1, -1), -1);
  EXPECT_EQ(LoadSoundFile(u"junk.wav", 1, -1), -1);
  const std::u16string log = ReadLog(dir_.path());
  EXPECT_NE(log.find(u"File Open Error : nothing.wav"), std::u16string::npos);
  EXPECT_NE(log.find(u"Sound File Load Error : nothing.wav"), std::u16string::npos);
  EXPECT_NE(log.find(u"Sound File Setup Error : nothing.wav"), std::u16string::npos);
  EXPECT_NE(log.find(u"音声ファイルのＰＣＭへの変換に失敗しました"), std::u16string::npos);
  EXPECT_NE(log.find(u"Sound File Setup Error : junk.wav"), std::u16string::npos);
}

}  // namespace
