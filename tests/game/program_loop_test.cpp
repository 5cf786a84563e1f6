// Tests of the frame loop's own logic: the 60-frame pacing schedule (anchoring, waits, late
// frames, the clock's wrap) and the keys that work in every scene (Q's press edge and the window
// scale, A and S on the music volume). Depends on the game library.
#include <gtest/gtest.h>

#include <vector>

#include "keys.h"
#include "program.h"

namespace {

struct WaitCase {
  int frameIndex;
  int baseTime;
  int now;
  int wait;
};

TEST(FramePacing, WaitsForTheEndOfTheFramesSlot) {
  const WaitCase cases[] = {
      {1, 1000, 1000, 16},   // 1000 / 60 rounds toward zero
      {1, 1000, 1005, 11},
      {2, 1000, 1010, 23},   // 2000 / 60 = 33
      {3, 1000, 1050, 0},    // exactly on time: no wait
      {3, 1000, 1070, -20},  // late: nothing to wait
      {59, 5000, 5900, 83},  // 59000 / 60 = 983
      {60, 5000, 5990, 10},
      // The millisecond clock wraps from 0x7FFFFFFF to 0.
      {1, 0x7FFFFFF0, 0x7FFFFFF5, 11},
      {1, 0x7FFFFFF0, 2, -2},
      {60, 0x7FFFFF00, 0x2E0, 8},  // the slot ends at 2^31 - 256 + 1000, that is 0x2E8
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.frameIndex << " base " << c.baseTime
                                    << " now " << c.now);
    EXPECT_EQ(FrameClockWait(FrameClockRecord{c.frameIndex, c.baseTime}, c.now), c.wait);
  }
}

TEST(FramePacing, ReanchorsEverySixtyFrames) {
  FrameClockRecord clock{};
  // Frame f starts at 1000 + 20 f: every frame runs 3-4 ms late against its 16.67 ms slot.
  for (int f = 0; f < 125; ++f) {
    const int now = 1000 + 20 * f;
    StartFrameClock(clock, now);
    EXPECT_EQ(clock.frameIndex, f % 60 + 1) << "frame " << f;
    EXPECT_EQ(clock.baseTime, 1000 + 20 * (f - f % 60)) << "frame " << f;
  }
}

TEST(FramePacing, ALateFrameIsNotMadeUpButLaterFramesCatchUp) {
  FrameClockRecord clock{};
  StartFrameClock(clock, 0);
  EXPECT_EQ(FrameClockWait(clock, 5), 11);
  // The second frame's work runs until 60 ms: no wait, the next frame starts at once.
  StartFrameClock(clock, 16);
  EXPECT_LE(FrameClockWait(clock, 60), 0);
  // Short frames after it find their slots already gone until the schedule is reached again.
  StartFrameClock(clock, 60);
  EXPECT_LE(FrameClockWait(clock, 61), 0);
  StartFrameClock(clock, 61);
  EXPECT_EQ(FrameClockWait(clock, 62), 4);  // 4 x 1000 / 60 = 66
}

std::vector<int> appliedScales;
std::vector<int> appliedVolumes;
void RecordScale(int flag) { appliedScales.push_back(flag); }
void RecordVolume(int volume) { appliedVolumes.push_back(volume); }
constexpr GlobalKeyActions kRecordingActions = {&RecordScale, &RecordVolume};

class GlobalKeysTest : public testing::Test {
 protected:
  void SetUp() override {
    ClearKeyStates();
    appliedScales.clear();
    appliedVolumes.clear();
    gWindowScaleFlag = 0;
    gMusicVolume = 128;
  }
  // One frame as the loop runs it: keys read, global keys, the frame's end.
  static void Frame(std::initializer_list<int> held) {
    for (int k = 0; k < kKeyCount; ++k) gKeyStates[k] = 0;
    for (int k : held) gKeyStates[k] = 1;
    UpdateGlobalKeys(kRecordingActions);
    StorePrevKeyStates();
  }
};

TEST_F(GlobalKeysTest, QHeldForManyFramesTogglesTheScaleOnce) {
  for (int f = 0; f < 40; ++f) Frame({kKeyQ});
  EXPECT_EQ(gWindowScaleFlag, 1);
  Frame({});
  EXPECT_EQ(gWindowScaleFlag, 1);
  Frame({kKeyQ});
  EXPECT_EQ(gWindowScaleFlag, 0);
  // The scale is applied in every frame, held or not.
  std::vector<int> expected(40, 1);
  expected.push_back(1);
  expected.push_back(0);
  EXPECT_EQ(appliedScales, expected);
}

TEST_F(GlobalKeysTest, AQPressIsTakenSoLaterCodeDoesNotSeeItAgain) {
  gKeyStates[kKeyQ] = 1;
  UpdateGlobalKeys(kRecordingActions);
  EXPECT_EQ(gWindowScaleFlag, 1);
  EXPECT_FALSE(IsKeyPressEdge(kKeyQ));
  UpdateGlobalKeys(kRecordingActions);
  EXPECT_EQ(gWindowScaleFlag, 1);
}

struct VolumeCase {
  const char* what;
  int start;
  std::vector<int> held;
  int end;
  std::vector<int> applied;
};

TEST_F(GlobalKeysTest, AAndSStepTheMusicVolumeEveryFrameTheyAreHeld) {
  const VolumeCase cases[] = {
      {"A lowers", 128, {kKeyA}, 127, {127}},
      {"S raises", 128, {kKeyS}, 129, {129}},
      {"A at 0 stays and is applied again", 0, {kKeyA}, 0, {0}},
      {"S at 255 stays and is applied again", 255, {kKeyS}, 255, {255}},
      {"A then S in one frame", 128, {kKeyA, kKeyS}, 128, {127, 128}},
      {"both at 0", 0, {kKeyA, kKeyS}, 1, {0, 1}},
      {"neither", 128, {}, 128, {}},
  };
  for (const VolumeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ClearKeyStates();
    appliedVolumes.clear();
    gMusicVolume = c.start;
    for (int k : c.held) gKeyStates[k] = 1;
    UpdateGlobalKeys(kRecordingActions);
    EXPECT_EQ(gMusicVolume, c.end);
    EXPECT_EQ(appliedVolumes, c.applied);
  }
}

TEST_F(GlobalKeysTest, AHeldKeepsLoweringWithoutAPressEdge) {
  for (int f = 0; f < 200; ++f) Frame({kKeyA});
  EXPECT_EQ(gMusicVolume, 0);
  EXPECT_EQ(appliedVolumes.size(), 200u);
  EXPECT_EQ(appliedVolumes[127], 0);
  EXPECT_EQ(appliedVolumes.back(), 0);
}

}  // namespace
