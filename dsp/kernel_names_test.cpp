#include "dsp/kernel_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(KernelNames, ScrambleStreamBytesContinuesAcrossPieces) {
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

// The names whose callers pass the source before the destination, or parameters in
// another order than the slot, must land each argument where the kernel expects it.
TEST(KernelNames, ArgumentOrdersOfTheCallers) {
  const double src[] = {1, 2, 3};
  double dst[3] = {};
  VecMulAddScalar(src, dst, 3, 2.0, 0.5);
  EXPECT_EQ(dst[2], 6.5);
  EXPECT_EQ(src[2], 3.0);
  VecPow4(src, dst, 3);
  EXPECT_EQ(dst[1], 16.0);

  const float fsrc[] = {1, 2, 3};
  float fdst[3] = {};
  VecMulAddScalarFloat(fsrc, fdst, 3, 2.0f, 0.5f);
  EXPECT_EQ(fdst[2], 6.5f);
  VecPow4Float(fsrc, fdst, 3);
  EXPECT_EQ(fdst[2], 81.0f);
  VecAddThenScale(fdst, fsrc, 3, 1.0f, 10.0f);
  EXPECT_EQ(fdst[0], 20.0f);
  VecScaleThenAdd(fdst, fsrc, 3, 10.0f, 1.0f);
  EXPECT_EQ(fdst[0], 11.0f);
  VecClamp(fdst, fsrc, 3, 1.5f, 2.5f);
  EXPECT_EQ(fdst[0], 1.5f);
  EXPECT_EQ(fdst[2], 2.5f);
  float acc[3] = {1, 1, 1};
  VectorAddProductConst(acc, fsrc, 3, 2.0f);
  EXPECT_EQ(acc[2], 7.0f);
  MultiplyAccumulateF32(acc, fsrc, fsrc, 3);
  EXPECT_EQ(acc[2], 16.0f);
  const float withNaN[] = {std::numeric_limits<float>::quiet_NaN(), -4, 3};
  VecMaxScalar(fdst, withNaN, 3, 0.0f);
  EXPECT_EQ(fdst[0], 0.0f);
  EXPECT_EQ(MaximumOfFloats(withNaN, 3), 3.0f);
  EXPECT_EQ(PeakMagnitudeF32(withNaN, 3), 4.0f);
  EXPECT_EQ(IndexOfPeakMagnitudeF32(withNaN, 3), 1);
  const double v[] = {1, 2};
  double r[2];
  RotateVectors2D90(r, v, 1);
  EXPECT_EQ(r[0], -2.0);
  EXPECT_EQ(r[1], 1.0);
}

}  // namespace
