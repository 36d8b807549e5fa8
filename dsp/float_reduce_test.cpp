/*
 * Checks the float reduction kernels (sum, dot product, extrema, largest magnitude and index
 * searches) against plain sequential folds and a table of expected results. The tests reach the
 * kernels through k(), so one body serves whichever build the suite's parameter selects. Lengths
 * just below, at and above multiples of 8, and indices around multiples of 128, aim at the seams
 * where a blocked loop hands over to its next block or its tail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/build_testing.h"

namespace kvdsp {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class FloatReduce : public BuildTest {};

// The sequential folds the blocked kernels must agree with.
float SequentialMax(const std::vector<float>& v) {
  // Needs a non-empty vector. A NaN held in m gives way to the next element, while a later NaN
  // fails the comparison and is skipped: {NaN, 2, NaN, 5, 1} leaves m at 2, 2, 5, 5.
  float m = v[0];
  for (size_t i = 1; i < v.size(); ++i)
    if (std::isnan(m) || v[i] > m) m = v[i];
  return m;
}
float SequentialMin(const std::vector<float>& v) {
  float m = v[0];
  for (size_t i = 1; i < v.size(); ++i)
    if (std::isnan(m) || v[i] < m) m = v[i];
  return m;
}

// Two NaNs match whatever their payload. Otherwise Bits must agree, which separates -0.0f from
// 0.0f where == would not.
bool Same(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b);
}

TEST_P(FloatReduce, SumsAreExactDoubleRunningSumsInIndexOrder) {
  // In float, 1e8f + 1 rounds back to 1e8f and the total would be 0; a double accumulator keeps
  // the 1.
  const float big[] = {1e8f, 1.0f, -1e8f};
  EXPECT_EQ(k().SumFloat(big, 3), 1.0);
  EXPECT_EQ(k().SumFloat(big, 0), 0.0);
  EXPECT_EQ(k().SumFloat(big, -3), 0.0);
  const float x = 4097.0f;
  EXPECT_EQ(k().DotProductFloat(&x, &x, 1), 16785409.0);  // the float product would be 16785408
  EXPECT_EQ(k().DotProductFloat(&x, &x, 0), 0.0);

  for (int32_t n : {1, 2, 3, 5, 7, 8, 9, 1001}) {
    std::vector<float> a(n), b(n);
    for (int32_t i = 0; i < n; ++i) {
      // Exponents from -30 to 29 with mixed signs make rounding depend on the order of additions,
      // so a regrouped sum shows up in the Bits comparison.
      a[i] = std::ldexp(1.0f + i * 0.37f, (i * 11) % 60 - 30) * (i % 3 ? 1.0f : -1.0f);
      b[i] = 0.1f * (i % 17) - 0.8f;
    }
    double sum = 0.0, dot = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      sum += a[i];
      dot += static_cast<double>(a[i]) * b[i];
    }
    EXPECT_EQ(Bits(k().SumFloat(a.data(), n)), Bits(sum)) << n;
    EXPECT_EQ(Bits(k().DotProductFloat(a.data(), b.data(), n)), Bits(dot)) << n;
  }
}

TEST_P(FloatReduce, ExtremaOfTheStatedCases) {
  struct Case {
    std::vector<float> v;
    float max, min, maxAbs;
    int32_t argMax, argMaxAbs;
  };
  // Ties keep the first index, as in {2, -9, 9} with argMaxAbs 1. An all-NaN array has NaN
  // extrema, yet magnitude 0 and index 0.
  const Case cases[] = {
      {{kNaN, 2, kNaN, 5, 1}, 5, 1, 5, 3, 3},
      {{kNaN, kNaN}, kNaN, kNaN, 0, 0, 0},
      {{kNaN, kNaN, kNaN}, kNaN, kNaN, 0, 0, 0},
      {{-3.5f}, -3.5f, -3.5f, 3.5f, 0, 0},
      {{3, kNaN, -2, 7}, 7, -2, 7, 3, 3},
      {{-7, 3}, 3, -7, 7, 1, 0},
      {{-0.0f}, -0.0f, -0.0f, 0, 0, 0},
      {{1, 5, 5, 2}, 5, 1, 5, 1, 1},
      {{2, -9, 9}, 9, -9, 9, 2, 1},
      {{-0.0f, 0.0f}, -0.0f, -0.0f, 0, 0, 0},
      {{kNaN, 0}, 0, 0, 0, 1, 1},
      {{-kInf, kInf, 1}, kInf, -kInf, kInf, 1, 0},
      {{1e-40f, -2e-40f}, 1e-40f, -2e-40f, 2e-40f, 0, 1},
  };
  for (const Case& c : cases) {
    int32_t n = static_cast<int32_t>(c.v.size());
    SCOPED_TRACE(::testing::PrintToString(c.v));
    EXPECT_TRUE(Same(k().MaxFloat(c.v.data(), n), c.max)) << k().MaxFloat(c.v.data(), n);
    float lo = 1, hi = 1;
    k().MinMaxFloat(c.v.data(), n, &lo, &hi);
    EXPECT_TRUE(Same(lo, c.min)) << lo;
    EXPECT_TRUE(Same(hi, c.max)) << hi;
    EXPECT_TRUE(Same(k().MaxAbsFloat(c.v.data(), n), c.maxAbs));
    EXPECT_EQ(k().ArgMaxFloat(c.v.data(), n), c.argMax);
    EXPECT_EQ(k().ArgMaxAbsFloat(c.v.data(), n), c.argMaxAbs);
  }
}

TEST_P(FloatReduce, EmptyArrays) {
  const float v[] = {4, 5};
  for (int32_t n : {0, -2}) {
    EXPECT_EQ(k().MaxFloat(v, n), 0.0f);
    EXPECT_EQ(k().MaxAbsFloat(v, n), 0.0f);
    EXPECT_EQ(k().ArgMaxFloat(v, n), -1);
    EXPECT_EQ(k().ArgMaxAbsFloat(v, n), -1);
    // Starting at 9 shows that the kernel writes both outputs even when there is nothing to read.
    float lo = 9, hi = 9;
    k().MinMaxFloat(v, n, &lo, &hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);
  }
}

// NaNs in the first block, in later blocks, in the tail and at index 0, with larger and
// smaller values after them: the blocked folds must give the sequential results.
TEST_P(FloatReduce, NaNsAnywhereGiveTheSequentialFold) {
  for (int32_t n : {2, 8, 9, 10, 16, 17, 25, 40, 300}) {
    for (int32_t nanAt : {0, 1, 4, 8, 9, 12, 20, n - 1}) {
      if (nanAt >= n) continue;
      std::vector<float> v(n);
      for (int32_t i = 0; i < n; ++i) v[i] = std::sin(i * 1.7f) * (i + 1);
      v[nanAt] = kNaN;
      if (n > 20) v[n - 3] = 1000.0f + n;  // a larger value after the NaN
      if (n > 20) v[n - 2] = -1000.0f - n;
      SCOPED_TRACE(::testing::Message() << "count " << n << " NaN at " << nanAt);
      float lo, hi;
      k().MinMaxFloat(v.data(), n, &lo, &hi);
      EXPECT_TRUE(Same(k().MaxFloat(v.data(), n), SequentialMax(v)));
      EXPECT_TRUE(Same(hi, SequentialMax(v)));
      EXPECT_TRUE(Same(lo, SequentialMin(v)));
      // The search ends because n is at least 2 and one element is NaN, so the maximum is a number
      // present in v.
      int32_t first = 0;
      while (v[first] != SequentialMax(v)) ++first;
      EXPECT_EQ(k().ArgMaxFloat(v.data(), n), first);
    }
  }
}

TEST_P(FloatReduce, IndexSearchCrossesChunks) {
  for (int32_t at : {0, 127, 128, 129, 255, 256, 399}) {
    std::vector<float> v(400, 1.0f);
    v[at] = 2.0f;
    v[399 - at / 2] = -3.0f;  // larger magnitude elsewhere
    if (399 - at / 2 == at) continue;
    SCOPED_TRACE(at);
    EXPECT_EQ(k().ArgMaxFloat(v.data(), 400), at);
    EXPECT_EQ(k().ArgMaxAbsFloat(v.data(), 400), 399 - at / 2);
  }
}

KV_DSP_INSTANTIATE_BUILDS(FloatReduce);

}  // namespace
}  // namespace kvdsp
