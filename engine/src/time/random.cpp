// The engine's random generator: MT19937 with the standard parameters, seeded by the 69069
// linear-congruential routine of the algorithm's first published reference code, and producing
// its outputs in tempered blocks of 624 so that each draw is an index step. Depends on nothing.
// Not locked: main thread.
#include <cstdint>

#include "ViZav/Time.h"

namespace ViZav {
namespace {

constexpr int kStateWords = 624;
constexpr int kShift = 397;
constexpr std::uint32_t kMatrix = 0x9908B0DFu;
constexpr std::uint32_t kUpperMask = 0x80000000u;
constexpr std::uint32_t kLowerMask = 0x7FFFFFFFu;
// The seed used when the generator is drawn from before it was ever seeded.
constexpr std::uint32_t kDefaultSeed = 4357u;

struct RandomGenerator {
  std::uint32_t state[kStateWords];
  std::uint32_t block[kStateWords];
  int index = kStateWords;
  int seeded = 0;
};

RandomGenerator gRandom;

std::uint32_t Twist(std::uint32_t upper, std::uint32_t lower, std::uint32_t far) {
  std::uint32_t y = (upper & kUpperMask) | (lower & kLowerMask);
  return far ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrix : 0u);
}

// Advances the whole state once and fills the output block with its tempered words.
void GenerateBlock(RandomGenerator& g) {
  std::uint32_t* mt = g.state;
  int k = 0;
  for (; k < kStateWords - kShift; ++k) mt[k] = Twist(mt[k], mt[k + 1], mt[k + kShift]);
  for (; k < kStateWords - 1; ++k) {
    mt[k] = Twist(mt[k], mt[k + 1], mt[k + kShift - kStateWords]);
  }
  mt[kStateWords - 1] = Twist(mt[kStateWords - 1], mt[0], mt[kShift - 1]);

  for (int i = 0; i < kStateWords; ++i) {
    std::uint32_t y = mt[i];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    g.block[i] = y;
  }
  g.index = 0;
}

void Seed(RandomGenerator& g, std::uint32_t x) {
  for (int i = 0; i < kStateWords; ++i) {
    std::uint32_t word = x & 0xFFFF0000u;
    x = 69069u * x + 1u;
    word |= x >> 16;
    x = 69069u * x + 1u;
    g.state[i] = word;
  }
  g.seeded = 1;
  GenerateBlock(g);
}

std::uint32_t NextOutput(RandomGenerator& g) {
  if (g.seeded == 0) Seed(g, kDefaultSeed);
  if (g.index >= kStateWords) GenerateBlock(g);
  return g.block[g.index++];
}

}  // namespace

int GetRandom(int n) {
  std::uint32_t r = NextOutput(gRandom);
  // Below -1 there is no range to spread over: 0, after drawing like every other call.
  if (n < -1) return 0;
  // n + 1 in 64 bits so that n = INT_MAX cannot overflow; r x (n + 1) < 2^63.
  std::int64_t product = static_cast<std::int64_t>(r) * (static_cast<std::int64_t>(n) + 1);
  return static_cast<int>(product >> 32);
}

int SeedRandom(int seed) {
  Seed(gRandom, static_cast<std::uint32_t>(seed));
  return 0;
}

}  // namespace ViZav
