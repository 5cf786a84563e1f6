// Tests of the random generator against reference generators written here from the published
// algorithm: the 1998 code (69069 seeding) and, to show the difference, the 2002 init_genrand.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <vector>

#include "ViZav/Time.h"

namespace {

// Plain MT19937 over a state, one word at a time, as the reference code does it.
class ReferenceMt {
 public:
  // The 1998 seeding: two 69069 steps per word, high halves.
  static ReferenceMt Seed1998(std::uint32_t seed) {
    ReferenceMt mt;
    for (int i = 0; i < 624; i++) {
      mt.mt_[i] = seed & 0xffff0000u;
      seed = 69069u * seed + 1u;
      mt.mt_[i] |= (seed & 0xffff0000u) >> 16;
      seed = 69069u * seed + 1u;
    }
    mt.mti_ = 624;
    return mt;
  }
  // The 2002 seeding (init_genrand).
  static ReferenceMt Seed2002(std::uint32_t seed) {
    ReferenceMt mt;
    mt.mt_[0] = seed;
    for (int i = 1; i < 624; i++) {
      mt.mt_[i] = 1812433253u * (mt.mt_[i - 1] ^ (mt.mt_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    }
    mt.mti_ = 624;
    return mt;
  }

  std::uint32_t Next() {
    static const std::uint32_t mag01[2] = {0x0u, 0x9908b0dfu};
    std::uint32_t y;
    if (mti_ >= 624) {
      int kk;
      for (kk = 0; kk < 624 - 397; kk++) {
        y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7fffffffu);
        mt_[kk] = mt_[kk + 397] ^ (y >> 1) ^ mag01[y & 0x1u];
      }
      for (; kk < 623; kk++) {
        y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7fffffffu);
        mt_[kk] = mt_[kk + (397 - 624)] ^ (y >> 1) ^ mag01[y & 0x1u];
      }
      y = (mt_[623] & 0x80000000u) | (mt_[0] & 0x7fffffffu);
      mt_[623] = mt_[396] ^ (y >> 1) ^ mag01[y & 0x1u];
      mti_ = 0;
    }
    y = mt_[mti_++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= (y >> 18);
    return y;
  }

 private:
  std::uint32_t mt_[624] = {};
  int mti_ = 625;
};

// The value GetRandom(n) must give for the output r.
int Scaled(std::uint32_t r, int n) {
  return static_cast<int>((static_cast<std::uint64_t>(r) * (static_cast<std::uint64_t>(n) + 1)) >> 32);
}

TEST(RandomTest, SequencesMatchThe1998Reference) {
  // 4357 is the reference code's default seed; 0, 2048 and 32768 are the game's; -1 is taken as
  // 0xFFFFFFFF. 2000 draws cross the 624-word block boundary three times.
  for (int seed : {4357, 0, 2048, 32768, 1, -1}) {
    SCOPED_TRACE(seed);
    ReferenceMt reference = ReferenceMt::Seed1998(static_cast<std::uint32_t>(seed));
    ASSERT_EQ(ViZav::SeedRandom(seed), 0);
    for (int i = 0; i < 2000; ++i) {
      std::uint32_t r = reference.Next();
      ASSERT_EQ(ViZav::GetRandom(INT_MAX), Scaled(r, INT_MAX)) << "draw " << i;
    }
  }
}

TEST(RandomTest, EveryRangeScalesTheSameOutput) {
  // Negative ranges give 0 but still use up an output.
  const int ranges[] = {0, 1, 2, 3, 6, 9, 99, 1000, 65535, 1 << 30, INT_MAX, -1, -2, INT_MIN};
  ReferenceMt reference = ReferenceMt::Seed1998(2048);
  ViZav::SeedRandom(2048);
  for (int round = 0; round < 100; ++round) {
    for (int n : ranges) {
      std::uint32_t r = reference.Next();
      int value = ViZav::GetRandom(n);
      ASSERT_EQ(value, n < 0 ? 0 : Scaled(r, n)) << "n " << n << " round " << round;
      if (n >= 0) {
        ASSERT_GE(value, 0);
        ASSERT_LE(value, n);
      }
    }
  }
}

TEST(RandomTest, SmallRanges) {
  ViZav::SeedRandom(32768);
  std::set<int> seen;
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(ViZav::GetRandom(0), 0);
    EXPECT_EQ(ViZav::GetRandom(-1), 0);
    EXPECT_EQ(ViZav::GetRandom(-2), 0);
    EXPECT_EQ(ViZav::GetRandom(INT_MIN), 0);
    seen.insert(ViZav::GetRandom(3));
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));
}

TEST(RandomTest, ReseedingRestartsTheSequence) {
  std::vector<int> first, second;
  ViZav::SeedRandom(0);
  for (int i = 0; i < 700; ++i) first.push_back(ViZav::GetRandom(1000000));
  ViZav::SeedRandom(0);
  for (int i = 0; i < 700; ++i) second.push_back(ViZav::GetRandom(1000000));
  EXPECT_EQ(first, second);
}

TEST(RandomTest, SeedingDiffersFromThe2002Initialisation) {
  ReferenceMt newer = ReferenceMt::Seed2002(5489);
  // The 2002 reference's first output for its default seed, as published.
  std::uint32_t firstNewer = newer.Next();
  ASSERT_EQ(firstNewer, 3499211612u);
  ViZav::SeedRandom(5489);
  ReferenceMt older = ReferenceMt::Seed1998(5489);
  std::uint32_t firstOlder = older.Next();
  EXPECT_EQ(ViZav::GetRandom(INT_MAX), Scaled(firstOlder, INT_MAX));
  EXPECT_NE(Scaled(firstOlder, INT_MAX), Scaled(firstNewer, INT_MAX));
  int matches = 0;
  ViZav::SeedRandom(5489);
  ViZav::GetRandom(INT_MAX);
  for (int i = 0; i < 100; ++i) {
    if (ViZav::GetRandom(INT_MAX) == Scaled(newer.Next(), INT_MAX)) ++matches;
  }
  EXPECT_EQ(matches, 0);
}

}  // namespace
