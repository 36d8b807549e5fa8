#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "dsp/build_testing.h"
#include "dsp/scrambler.h"

namespace kvdsp {
namespace {

class ScrambleTest : public BuildTest {};

std::vector<uint8_t> Sample(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
  return v;
}

uint8_t Next(uint8_t s) {
  return static_cast<uint8_t>(static_cast<uint8_t>(s + kScrambleAddend) ^ kScrambleMask);
}

TEST_P(ScrambleTest, MatchesTheRecurrenceForEveryLength) {
  for (int32_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 31, 64, 257}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> data = Sample(n), expect = data;
    uint8_t s = 0xC1;
    for (uint8_t& b : expect) {
      b ^= s;  // the first byte takes the starting state itself
      s = Next(s);
    }
    uint8_t state = 0xC1;
    int32_t result = k().ScrambleBytes(data.data(), n, &state);
    EXPECT_EQ(data, expect);
    EXPECT_EQ(state, s);
    EXPECT_EQ(result, s);
  }
}

TEST_P(ScrambleTest, EmptyAndNegativeLengthsChangeNothing) {
  for (int32_t n : {0, -1, -100}) {
    std::vector<uint8_t> data = Sample(4), before = data;
    uint8_t state = 0x77;
    EXPECT_EQ(k().ScrambleBytes(data.data(), n, &state), 0x77);
    EXPECT_EQ(state, 0x77);
    EXPECT_EQ(data, before);
  }
}

TEST_P(ScrambleTest, IsItsOwnInverse) {
  std::vector<uint8_t> data = Sample(1000), original = data;
  uint8_t first = kScrambleStartState, second = kScrambleStartState;
  k().ScrambleBytes(data.data(), 1000, &first);
  EXPECT_NE(data, original);
  k().ScrambleBytes(data.data(), 1000, &second);
  EXPECT_EQ(data, original);
  EXPECT_EQ(first, second);
}

TEST_P(ScrambleTest, BlocksOfAnySizeContinueOneAnother) {
  std::vector<uint8_t> whole = Sample(10), split = whole;
  uint8_t a = kScrambleStartState, b = kScrambleStartState;
  k().ScrambleBytes(whole.data(), 10, &a);
  k().ScrambleBytes(split.data(), 3, &b);
  k().ScrambleBytes(split.data() + 3, 7, &b);
  EXPECT_EQ(whole, split);
  EXPECT_EQ(a, b);
}

// A short cycle would repeat the key stream after a few bytes.
TEST(ScrambleConstants, StateRunsThroughAllValues) {
  std::set<uint8_t> seen;
  uint8_t s = kScrambleStartState;
  for (int i = 0; i < 256; ++i) {
    seen.insert(s);
    s = Next(s);
  }
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_EQ(s, kScrambleStartState);
}

KV_DSP_INSTANTIATE_BUILDS(ScrambleTest);

}  // namespace
}  // namespace kvdsp
