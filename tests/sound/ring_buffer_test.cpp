// The growable byte ring: data taken out in the order it went in across the wrap and across
// growth, peeking, refusing to take more than is stored, and the growth rule.
#include <gtest/gtest.h>

#include <string>

#include "sound/ring_buffer.h"

namespace {

using namespace ViZav;

std::string Take(RingBuffer* ring, std::size_t bytes, int peek = 0) {
  std::string out(bytes, '\0');
  if (TakeRingBuffer(ring, out.data(), bytes, peek) != 0) return "<refused>";
  return out;
}

TEST(RingBuffer, KeepsOrderAcrossWrapAndGrowth) {
  RingBuffer ring;
  InitRingBuffer(&ring);
  struct Step {
    char op;  // 'a' add, 't' take, 'p' peek
    std::string data;  // added, or expected
  };
  const std::string big(1500, 'x');
  const Step steps[] = {
      {'a', "abcdef"}, {'t', "abc"},   {'p', "def"},   {'a', std::string(1000, 'y')},
      {'t', "def"},    {'a', "12345"}, {'t', std::string(1000, 'y')},
      {'a', big},      {'t', "12345"}, {'t', big},     {'t', ""},
  };
  for (const Step& s : steps) {
    if (s.op == 'a') {
      ASSERT_EQ(AddRingBuffer(&ring, s.data.data(), s.data.size()), 0);
    } else {
      EXPECT_EQ(Take(&ring, s.data.size(), s.op == 'p'), s.data);
    }
  }
  EXPECT_EQ(ring.count, 0u);
  EXPECT_EQ(Take(&ring, 1), "<refused>");
  FreeRingBuffer(&ring);
}

TEST(RingBuffer, GrowsByTheRuleAndUnwraps) {
  RingBuffer ring;
  InitRingBuffer(&ring);
  ASSERT_EQ(ReserveRingBuffer(&ring, 10), 0);
  EXPECT_EQ(ring.capacity, 1010u);  // 0 * 3 / 2 + 10 + 1000
  const std::string a(1000, 'a');
  AddRingBuffer(&ring, a.data(), a.size());
  Take(&ring, 900);
  const std::string b(800, 'b');
  AddRingBuffer(&ring, b.data(), b.size());  // wraps inside 1010
  EXPECT_EQ(ring.capacity, 1010u);
  EXPECT_LT(ring.writePos, ring.readPos);
  const std::string c(300, 'c');
  AddRingBuffer(&ring, c.data(), c.size());  // 900 stored: capacity 900 * 3 / 2 + 300 + 1000
  EXPECT_EQ(ring.capacity, 2650u);
  EXPECT_EQ(ring.readPos, 0u);
  EXPECT_EQ(ring.writePos, 1200u);
  EXPECT_EQ(Take(&ring, 1200), std::string(100, 'a') + b + c);
  FreeRingBuffer(&ring);
}

}  // namespace
