/*
 * Splits 100 bytes into pieces of 0, 41 and 59 and expects the same bytes and final state as one
 * undivided call, so an empty piece must leave the state alone.
 */
#include "dsp/kernel_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(ScrambleStreamBytes, ContinuesAcrossPieces) {
  std::vector<uint8_t> data(100), whole;
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  whole = data;
  uint8_t a = kvdsp::kScrambleStartState, b = kvdsp::kScrambleStartState;
  ScrambleStreamBytes(whole.data(), 100, &a);
  ScrambleStreamBytes(data.data(), 0, &b);
  ScrambleStreamBytes(data.data(), 41, &b);
  ScrambleStreamBytes(data.data() + 41, 59, &b);
  EXPECT_EQ(data, whole);
  EXPECT_EQ(a, b);
}

}  // namespace
