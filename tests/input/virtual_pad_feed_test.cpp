// The virtual pad feed through the real engine: lines written to the file or FIFO named by
// VIZAV_VIRTUAL_PAD_FEED plug in a pad that the engine's controllers open, press and release its
// buttons, move its axes against the dead zone, and pull it out mid-press with no key left down;
// lines it cannot carry out are noted in the log and skipped, the lines after them still work; a
// feed that cannot be opened is noted and leaves the engine running; without the variable the
// log holds nothing of the feed. Every wait pumps the engine until the state shows, with a cap
// that only fails the test. Depends on the engine, SDL (the window's focus hint), POSIX (FIFOs,
// file writes) and GoogleTest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ViZav/Engine.h"
#include "ViZav/Input.h"
#include "ViZav/Log.h"
#include "temp_dir.h"
#include "virtual_pad.h"

namespace {

using namespace ViZav;

using kumipaz_test::DownKeyCodes;
using kumipaz_test::PumpUntil;

namespace fs = std::filesystem;

constexpr char kVariable[] = "VIZAV_VIRTUAL_PAD_FEED";

bool MakeEmptyFile(const fs::path& file) { return std::ofstream(file).good(); }

bool KeysAre(const std::vector<int>& codes) { return DownKeyCodes() == codes; }

std::string PadName(int pad) {
  char16_t name[128];
  const int length = GetPadName(pad, name, 128);
  if (length < 0) return "<none>";
  return std::string(name, name + length);
}

// The log (UTF-16LE with its byte-order mark) as text.
std::u16string ReadLog(const fs::path& file) {
  const std::string bytes = kumipaz_test::ReadFileBytes(file);
  std::u16string log;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    log.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return log;
}

// The engine started with the log on, in a folder of the test's own (the current directory, where
// Log.txt goes), with the feed variable set to `feed` or unset when it is empty.
class FeedTest : public ::testing::Test {
 protected:
  void Start(const std::string& feed) {
    if (feed.empty()) {
      unsetenv(kVariable);
    } else {
      setenv(kVariable, feed.c_str(), 1);
    }
    ClearPadKeyAssignments();
    SetLogOutputFlag(1);
    kumipaz_test::StartEngineForPads("KumipazPadFeed");
    started_ = !HasFatalFailure();
  }
  void TearDown() override {
    if (writer_ >= 0) close(writer_);
    ClearPadKeyAssignments();
    if (started_) EngineEnd();
    SetLogOutputFlag(0);
    unsetenv(kVariable);
  }

  // Appends lines to the feed, through a writer that stays open.
  void Write(const std::string& text) {
    if (writer_ < 0) writer_ = open(feed_.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK);
    ASSERT_GE(writer_, 0) << "cannot open " << feed_ << " for writing";
    ASSERT_EQ(write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseWriter() {
    close(writer_);
    writer_ = -1;
  }

  std::u16string Log() const { return ReadLog(folder_.path() / "Log.txt"); }
  // Pumps until the log holds `text`.
  bool LogGets(const std::u16string& text) {
    return PumpUntil([&] { return Log().find(text) != std::u16string::npos; });
  }

  kumipaz_test::ScopedTempDir folder_;
  fs::path feed_;
  int writer_ = -1;
  bool started_ = false;
};

// The feed as a plain file and as a FIFO that has no writer when the engine opens it; its writer
// goes away mid-way and comes back.
class FeedKinds : public FeedTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FeedKinds, PlugsDrivesAndPullsOutAPadThatTheControllersOpen) {
  const bool fifo = GetParam();
  feed_ = folder_.path() / "feed";
  if (fifo) {
    ASSERT_EQ(mkfifo(feed_.c_str(), 0600), 0);
  } else {
    ASSERT_TRUE(MakeEmptyFile(feed_)) << feed_;
  }
  ASSERT_NO_FATAL_FAILURE(Start(feed_.string()));
  ASSERT_EQ(SetPadKeyAssignment(kPadButtonSouth, kKeyZ), 0);
  ASSERT_EQ(SetPadKeyAssignment(kPadDpadLeft, kKeyLeft), 0);
  ASSERT_EQ(SetPadKeyAssignment(kPadLeftStickDown, kKeyDown), 0);
  ASSERT_EQ(SetPadKeyAssignment(kPadRightTrigger, kKeyX), 0);
  const int changes = GetPadChangeCount();

  // CR LF ends a line as LF does.
  ASSERT_NO_FATAL_FAILURE(Write("plug Kumipaz Feed Pad\r\n"));
  ASSERT_TRUE(PumpUntil([] { return GetPadCount() == 1; }));
  EXPECT_EQ(PadName(0), "Kumipaz Feed Pad");
  EXPECT_EQ(GetPadChangeCount(), changes + 1);
  EXPECT_TRUE(DownKeyCodes().empty()) << "the triggers rest released";

  ASSERT_NO_FATAL_FAILURE(Write("press south\n"));
  ASSERT_TRUE(PumpUntil([] { return KeysAre({kKeyZ}); }));
  // A line in two writes is carried out once it is whole.
  ASSERT_NO_FATAL_FAILURE(Write("release so"));
  if (fifo) CloseWriter();
  ASSERT_NO_FATAL_FAILURE(Write("uth\naxis lefty 20000\naxis righttrigger 32767\n"));
  ASSERT_TRUE(PumpUntil([] { return KeysAre({kKeyX, kKeyDown}); }));
  // Inside the dead zone the stick holds nothing.
  ASSERT_NO_FATAL_FAILURE(Write("axis lefty 5000\naxis righttrigger -32768\n"));
  ASSERT_TRUE(PumpUntil([] { return KeysAre({}); }));

  // Pulled out mid-press: the key goes with it.
  ASSERT_NO_FATAL_FAILURE(Write("press left\n"));
  ASSERT_TRUE(PumpUntil([] { return KeysAre({kKeyLeft}); }));
  ASSERT_NO_FATAL_FAILURE(Write("unplug\n"));
  ASSERT_TRUE(PumpUntil([] { return GetPadCount() == 0; }));
  EXPECT_EQ(GetPadChangeCount(), changes + 2);
  EXPECT_TRUE(DownKeyCodes().empty());
  EXPECT_EQ(CheckKey(kKeyLeft), 0);

  // Plugged in again, without a name.
  ASSERT_NO_FATAL_FAILURE(Write("plug\n"));
  ASSERT_TRUE(PumpUntil([] { return GetPadCount() == 1; }));
  EXPECT_EQ(PadName(0), "Virtual Pad");

  const std::u16string notes[] = {
      u"仮想パッドの入力を開きました : " + std::u16string(feed_.u16string()),
      u"仮想パッドを接続しました : Kumipaz Feed Pad",
      u"入力装置を接続しました : Kumipaz Feed Pad",
      u"仮想パッドが入力装置として開かれました : Kumipaz Feed Pad",
      u"仮想パッドを外しました : Kumipaz Feed Pad",
      u"入力装置が外されました : Kumipaz Feed Pad",
      u"仮想パッドの入力装置が閉じられました : Kumipaz Feed Pad",
      u"仮想パッドを接続しました : Virtual Pad",
  };
  ASSERT_TRUE(LogGets(notes[std::size(notes) - 1]));
  const std::u16string log = Log();
  std::size_t at = 0;
  for (const std::u16string& note : notes) {
    const std::size_t found = log.find(note, at);
    ASSERT_NE(found, std::u16string::npos) << "missing or out of order: note " << (&note - notes);
    at = found + note.size();
  }
}

INSTANTIATE_TEST_SUITE_P(PlainFileAndFifo, FeedKinds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Fifo" : "PlainFile"; });

TEST_F(FeedTest, LinesItCannotCarryOutAreNotedAndSkipped) {
  feed_ = folder_.path() / "feed.txt";
  ASSERT_TRUE(MakeEmptyFile(feed_)) << feed_;
  ASSERT_NO_FATAL_FAILURE(Start(feed_.string()));
  ASSERT_EQ(SetPadKeyAssignment(kPadButtonEast, kKeyZ), 0);
  const std::string bad[] = {
      "press east",  // no pad plugged in yet
      "unplug",
      "jump",
      "PLUG",
      "press",
      "press nowhere",
      "press east now",
      "axis leftx",
      "axis leftx 40000",
      "axis leftx -32769",
      "axis leftx 12ab",
      "axis wheel 0",
      "unplug everything",
      std::string(300, 'x'),
  };
  ASSERT_NO_FATAL_FAILURE(Write("press east\nunplug\njump\nPLUG\n"));
  ASSERT_TRUE(LogGets(u"PLUG"));
  ASSERT_NO_FATAL_FAILURE(Write("plug Kumipaz Feed Pad\n\n"));
  for (std::size_t i = 4; i < std::size(bad); ++i) ASSERT_NO_FATAL_FAILURE(Write(bad[i] + "\n"));
  // The lines after them are carried out.
  ASSERT_NO_FATAL_FAILURE(Write("press east\n"));
  ASSERT_TRUE(PumpUntil([] { return KeysAre({kKeyZ}); }));
  const std::u16string log = Log();
  for (const std::string& line : bad) {
    const std::string shown = line.size() > 256 ? line.substr(0, 256) + "..." : line;
    const std::u16string note = u"仮想パッドの入力の行を読み飛ばしました" +
                                std::u16string(line.size() > 256 ? u" (長すぎます)" : u"") +
                                u" : " + std::u16string(shown.begin(), shown.end());
    const std::size_t first = log.find(note + u"\r\n");
    EXPECT_NE(first, std::u16string::npos) << "not noted: " << shown;
    EXPECT_EQ(log.find(note + u"\r\n", first + 1), std::u16string::npos)
        << "noted twice: " << shown;
  }
}

TEST_F(FeedTest, AFeedThatCannotBeOpenedIsNotedAndTheEngineRunsOn) {
  const fs::path missing = folder_.path() / "no-such-folder" / "feed";
  ASSERT_NO_FATAL_FAILURE(Start(missing.string()));
  EXPECT_NE(Log().find(u"仮想パッドの入力を開けません : " + missing.u16string()),
            std::u16string::npos)
      << "the log holds no note of the feed";
  EXPECT_EQ(GetPadCount(), 0);
  EXPECT_EQ(CheckKey(kKeyZ), 0);
}

TEST_F(FeedTest, WithoutTheVariableTheLogHoldsNothingOfAFeed) {
  ASSERT_NO_FATAL_FAILURE(Start(""));
  ASSERT_TRUE(PumpUntil([] { return CheckKey(kKeyZ) == 0; }));
  EXPECT_EQ(Log().find(u"仮想パッド"), std::u16string::npos);
  EXPECT_NE(Log().find(u"ジョイパッドの初期化は正常に終了しました"), std::u16string::npos);
}

}  // namespace
