/*
 * Runs the single-precision array kernels in the build named by the test parameter and compares
 * them with plain scalar formulas. A table pairs each kernel call with the formula for one
 * element. The sweep over counts and places, the in-place runs, the guarded arrays and the empty
 * counts all loop over that table, with inputs from Values. Sentinels next to the destination
 * reveal stray writes. Negation, the ramp and reversal do not fit the table and are tested
 * separately, as are the special values of the clamps and the square root.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/build_testing.h"

namespace kvdsp {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kSubnormal = 1e-40f;
// Marks slots a kernel must leave alone. Values cannot produce it at the sizes used here: the
// longest array has 117 elements, whose ordinary numbers end near 210.
constexpr float kSentinel = 12345.0f;

// Mixed values with the special ones spread over vector blocks and tails.
std::vector<float> Values(int32_t n, int seed) {
  static const float kSpecial[] = {0.0f, -0.0f, kSubnormal, -kSubnormal, kInf, -kInf, kNaN, 3.4e38f, -1.0f};
  std::vector<float> v(n > 0 ? n : 0);
  for (int32_t i = 0; i < n; ++i) {
    // 7 and 23 share no factor, so 23 elements in a row meet all nine special values once, and the
    // seed moves their places. With seed 1, element 0 has k = 3 and is -kSubnormal, while element
    // 1 has k = 10 and is (13 + 1 - 40) / 7, about -3.71.
    int k = (i * 7 + seed * 3) % 23;
    v[i] = k < 9 ? kSpecial[k] : (static_cast<float>(i * 13 + seed) - 40.0f) / 7.0f;
  }
  return v;
}

// Any NaN matches any other, so the sign and payload of a computed NaN do not matter. Everything
// else must agree in its bits, which makes -0 and +0 different although == calls them equal.
bool Same(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b);
}

// One elementwise kernel: how to run it and what element i must be, given a[i], b[i]
// and the old dst[i]; the wide builds' formula where they fuse a product.
struct Elementwise {
  const char* name;
  void (*run)(const BuildFunctions& k, float* dst, const float* a, const float* b, int32_t n);
  float (*expect)(float a, float b, float old);
  // Null where all builds must round alike; the sweep then holds the wide builds to expect as
  // well.
  float (*expectWide)(float a, float b, float old) = nullptr;
};

const Elementwise kElementwise[] = {
    {"ClampFloat",
     [](auto& k, float* d, const float* a, const float*, int32_t n) { k.ClampFloat(d, a, n, -1.0f, 2.0f); },
     [](float a, float, float) {
       // The order decides two cases. Comparisons with NaN are false, so a NaN element passes both
       // lines unchanged, and when the bounds cross, the lower one is applied last and wins.
       float m = (2.0f < a) ? 2.0f : a;
       return (-1.0f > m) ? -1.0f : m;
     }},
    {"ScaleFloat",
     [](auto& k, float* d, const float* a, const float*, int32_t n) { k.ScaleFloat(d, a, n, 0.7f); },
     [](float a, float, float) { return a * 0.7f; }},
    {"ScaleAddFloat",
     [](auto& k, float* d, const float* a, const float*, int32_t n) { k.ScaleAddFloat(d, a, n, -1.3f); },
     [](float a, float, float old) { return a * -1.3f + old; },
     [](float a, float, float old) { return std::fma(a, -1.3f, old); }},
    {"OffsetScaleFloat",
     [](auto& k, float* d, const float* a, const float*, int32_t n) {
       k.OffsetScaleFloat(d, a, n, 0.1f, 3.3f);
     },
     [](float a, float, float) { return (a + 0.1f) * 3.3f; }},
    {"ScaleOffsetFloat",
     [](auto& k, float* d, const float* a, const float*, int32_t n) {
       k.ScaleOffsetFloat(d, a, n, 3.3f, 0.1f);
     },
     [](float a, float, float) { return a * 3.3f + 0.1f; },
     [](float a, float, float) { return std::fma(a, 3.3f, 0.1f); }},
    {"WeightedSumFloat",
     [](auto& k, float* d, const float* a, const float* b, int32_t n) {
       // Only the product with a is fused. The product with b is rounded first and goes in as the
       // addend, so fusing the other one instead could change the last bit.
       k.WeightedSumFloat(d, a, b, n, 0.3f, -2.1f);
     },
     [](float a, float b, float) { return a * 0.3f + b * -2.1f; },
     [](float a, float b, float) { return std::fma(a, 0.3f, b * -2.1f); }},
    {"FourthPowerFloat",
     [](auto& k, float* d, const float* a, const float*, int32_t n) { k.FourthPowerFloat(d, a, n); },
     [](float a, float, float) { return ((a * a) * a) * a; }},
    {"AddConstantFloat",
     [](auto& k, float* d, const float* a, const float*, int32_t n) { k.AddConstantFloat(d, a, n, 0.1f); },
     [](float a, float, float) { return a + 0.1f; }},
    {"AccumulateFloat",
     [](auto& k, float* d, const float* a, const float*, int32_t n) { k.AccumulateFloat(d, a, n); },
     [](float a, float, float old) { return a + old; }},
    {"MultiplyInPlaceFloat",
     [](auto& k, float* d, const float* a, const float*, int32_t n) { k.MultiplyInPlaceFloat(d, a, n); },
     [](float a, float, float old) { return a * old; }},
    {"MultiplyFloat",
     [](auto& k, float* d, const float* a, const float* b, int32_t n) { k.MultiplyFloat(d, a, b, n); },
     [](float a, float b, float) { return a * b; }},
    {"MultiplyAddFloat",
     [](auto& k, float* d, const float* a, const float* b, int32_t n) { k.MultiplyAddFloat(d, a, b, n); },
     [](float a, float b, float old) { return a * b + old; },
     [](float a, float b, float old) { return std::fma(a, b, old); }},
    {"ClampBelowFloat",
     [](auto& k, float* d, const float* a, const float*, int32_t n) { k.ClampBelowFloat(d, a, n, 1e-15f); },
     [](float a, float, float) { return (std::isnan(a) || 1e-15f > a) ? 1e-15f : a; }},
    {"SqrtFloat", [](auto& k, float* d, const float* a, const float*, int32_t n) { k.SqrtFloat(d, a, n); },
     [](float a, float, float) { return std::sqrt(a); }},
    {"ReverseFloat", nullptr, nullptr},  // checked on its own below
};

// Counts on both sides of 4, 8, 16 and 32 give runs shorter than a vector, whole vectors, and
// vectors with a remainder; an AVX2 vector holds 8 floats, an AVX-512 vector 16.
const int32_t kCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 100};

class FloatArith : public BuildTest {};

// Every element of every count, blocks and tails alike, against the formula evaluated
// one element at a time (fused where the wide builds fuse); nothing past the count is
// written.
// Also with dst at every place in a 64-byte line: the wide builds step up to its
// alignment first.
TEST_P(FloatArith, EveryKernelMatchesItsFormulaAtEveryCountAndPlace) {
  for (const Elementwise& e : kElementwise) {
    if (!e.run) continue;
    for (int32_t n : kCounts)
      for (int32_t at : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15}) {
        SCOPED_TRACE(::testing::Message() << e.name << " count " << n << " at " << at);
        // store is laid out as `at` sentinels, n elements and two more sentinels. The middle keeps
        // generated values, because the accumulating kernels read the destination before they
        // write it.
        std::vector<float> a = Values(n, 1), b = Values(n, 2), store = Values(n + 2 + at, 5);
        for (int32_t i = 0; i < at; ++i) store[size_t(i)] = kSentinel;
        float* dst = store.data() + at;
        dst[n] = dst[n + 1] = kSentinel;
        std::vector<float> old(dst, dst + n);
        e.run(k(), dst, a.data(), b.data(), n);
        for (int32_t i = 0; i < n; ++i) {
          bool wide = GetParam() != Build::kBaseline && e.expectWide;
          float want = (wide ? e.expectWide : e.expect)(a[i], b[i], old[size_t(i)]);
          ASSERT_TRUE(Same(dst[i], want)) << "element " << i << ": " << dst[i] << " instead of " << want;
        }
        for (int32_t i = 0; i < at; ++i) EXPECT_EQ(store[size_t(i)], kSentinel) << i;
        EXPECT_EQ(dst[n], kSentinel);
        EXPECT_EQ(dst[n + 1], kSentinel);
      }
  }
}

TEST_P(FloatArith, InPlaceGivesTheSameAsSeparateArrays) {
  for (const Elementwise& e : kElementwise) {
    if (!e.run) continue;
    for (int32_t n : {9, 17, 33}) {
      SCOPED_TRACE(::testing::Message() << e.name << " count " << n);
      // separate starts as a copy of a, so kernels that read the destination see the same old
      // values in both runs. Without that, accumulating would differ for a reason unrelated to
      // aliasing.
      std::vector<float> a = Values(n, 3), b = Values(n, 4), separate = a;
      e.run(k(), separate.data(), a.data(), b.data(), n);
      std::vector<float> inPlace = a;
      e.run(k(), inPlace.data(), inPlace.data(), b.data(), n);
      for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(Same(inPlace[i], separate[i])) << "element " << i;
    }
  }
}

// Arrays that end right before an inaccessible page: no step reads or writes past the
// count (the tails of the wide builds included), and Reverse reads nothing before src.
TEST_P(FloatArith, NoStepTouchesMemoryPastTheArrays) {
  for (int32_t n : {1, 7, 9, 15, 31, 33}) {
    SCOPED_TRACE(::testing::Message() << "count " << n);
    GuardedFloats dst(n, false), a(n, false), b(n, false), src(n, true);
    std::vector<float> va = Values(n, 1), vb = Values(n, 2);
    std::memcpy(a.data(), va.data(), n * sizeof(float));
    std::memcpy(b.data(), vb.data(), n * sizeof(float));
    std::memcpy(src.data(), va.data(), n * sizeof(float));
    // These runs only probe memory access: each kernel works on whatever the one before left in
    // dst, and nothing is compared until the reversal has overwritten all n elements.
    for (const Elementwise& e : kElementwise)
      if (e.run) e.run(k(), dst.data(), a.data(), b.data(), n);
    k().NegateFloat(dst.data(), n);
    k().ReverseFloat(dst.data(), src.data(), n);
    for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(Same(dst.data()[i], va[n - 1 - i])) << i;
  }
}

TEST_P(FloatArith, CountsOfZeroOrLessWriteNothing) {
  for (int32_t n : {0, -5}) {
    std::vector<float> dst(4, kSentinel), a = Values(4, 1), b = Values(4, 2);
    for (const Elementwise& e : kElementwise)
      if (e.run) e.run(k(), dst.data(), a.data(), b.data(), n);
    k().NegateFloat(dst.data(), n);
    k().ReverseFloat(dst.data(), a.data(), n);
    k().ReverseFloat(dst.data(), dst.data(), n);
    EXPECT_EQ(k().FillRampFloat(dst.data(), n, 2.5, 1.0), 2.5);
    for (float v : dst) EXPECT_EQ(v, kSentinel);
  }
}

TEST_P(FloatArith, NegateFlipsOnlyTheSignBit) {
  for (int32_t n : {2, 7, 8, 9, 17}) {
    std::vector<float> v = Values(n, 6);
    // Computing 0 - x would leave +0 as +0, and == could not tell, so the results are compared as
    // bits. The -NaN goes last, where for 9 and 17 it is the one element beyond a multiple of 8.
    v[0] = 0.0f;
    v[n - 1] = -kNaN;
    std::vector<float> before = v;
    k().NegateFloat(v.data(), n);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(Bits(v[i]), Bits(before[i]) ^ 0x80000000u) << "element " << i;
    EXPECT_EQ(Bits(v[0]), Bits(-0.0f));
    EXPECT_EQ(Bits(v[n - 1]), Bits(kNaN));  // -NaN becomes NaN with its payload
  }
}

TEST_P(FloatArith, FillRampAccumulatesInDouble) {
  std::vector<float> dst(11, kSentinel);
  double end = k().FillRampFloat(dst.data(), 10, 0.0, 0.1);
  // Ten additions of 0.1 end just under one, whereas 10 * 0.1 rounds to exactly 1.0, so this value
  // proves step-by-step summing. It lies one step past the last element stored.
  EXPECT_EQ(end, 0.9999999999999999);
  double v = 0.0;
  for (int i = 0; i < 10; ++i, v += 0.1) EXPECT_EQ(Bits(dst[i]), Bits(static_cast<float>(v))) << i;
  EXPECT_EQ(dst[10], kSentinel);

  std::vector<float> flat(9, kSentinel);
  EXPECT_EQ(k().FillRampFloat(flat.data(), 9, 0.1, 0.0), 0.1);
  for (float f : flat) EXPECT_EQ(f, 0.1f);
}

// The wide builds take their blocks of the sum from a prediction; these are the runs
// where one addition stops adding what the last one did.
TEST_P(FloatArith, FillRampGivesTheSequentialSumBitForBit) {
  // The spacing of doubles from 1 to 2. In the "ties to even" case the first sum, 1 + 1.5 ulp, is
  // a tie that rounds to 1 + 2 ulp; the next, 1 + 2.5 ulp, rounds back to 1 + 2 ulp. The sum moves
  // once and then stands still.
  const double kUlp1 = std::ldexp(1.0, -52), kInfD = std::numeric_limits<double>::infinity();
  const double kNaND = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double start, step;
    int32_t count;
  } cases[] = {
      {"binades", 0.1, 0.1, 1000},
      {"through zero", -1.0, 0.0137, 300},
      {"down through zero", 2.5, -0.03, 300},
      {"-0 and a zero step", -0.0, 0.0, 20},
      {"-0 and a -0 step", -0.0, -0.0, 20},
      {"-0, then up", -0.0, 0.25, 20},
      {"ties to even", 1.0 + kUlp1, kUlp1 / 2, 40},
      {"ties, half steps", 1.0, 1.5 * kUlp1, 40},
      {"subnormal steps", 0.0, 5e-324, 100},
      {"to overflow", 1e308, 1e307, 40},
      {"infinite start", -kInfD, 1.0, 20},
      {"NaN start", kNaND, 1.0, 20},
      {"NaN step", 1.0, kNaND, 20},
      {"one block and a tail", 3.0, 1.0 / 3.0, 13},
  };
  for (const Case& c : cases) {
    std::vector<float> dst(size_t(c.count) + 1, kSentinel);
    const double end = k().FillRampFloat(dst.data(), c.count, c.start, c.step);
    double v = c.start;
    for (int32_t i = 0; i < c.count; ++i, v = v + c.step)
      ASSERT_TRUE(Same(dst[size_t(i)], static_cast<float>(v))) << c.name << " @" << i;
    // Compares the full double, because the elements can hide an error: in both tie cases each one
    // converts to 1.0f whatever happens in the last bits. The memcmp also tells -0 from +0.
    EXPECT_TRUE((std::isnan(end) && std::isnan(v)) || std::memcmp(&end, &v, sizeof v) == 0) << c.name;
    EXPECT_EQ(dst[size_t(c.count)], kSentinel) << c.name;
  }
}

TEST_P(FloatArith, ClampTakesTheUpperBoundFirst) {
  struct Case {
    float low, high, x, want;
  };
  // With crossed bounds, 5 is cut to -1 and then raised to 1, and any x that is not NaN ends at
  // low. A NaN bound makes its comparison false and has no effect, so the other bound works alone.
  const Case cases[] = {
      {1.0f, -1.0f, 5.0f, 1.0f},
      {1.0f, -1.0f, -5.0f, 1.0f},
      {1.0f, -1.0f, kNaN, kNaN},
      {0.0f, kNaN, 5.0f, 5.0f},
      {0.0f, kNaN, -3.0f, 0.0f},
      {kNaN, 2.0f, 5.0f, 2.0f},
      {kNaN, 2.0f, -7.0f, -7.0f},
      {-1.0f, 1.0f, -0.0f, -0.0f},
      {-1.0f, 1.0f, kInf, 1.0f},
      {-1.0f, 1.0f, -kInf, -1.0f},
      {0.0f, 1.0f, kSubnormal, kSubnormal},
  };
  for (const Case& c : cases) {
    for (int32_t n : {1, 9}) {  // tail and block
      std::vector<float> src(n, c.x), dst(n);
      k().ClampFloat(dst.data(), src.data(), n, c.low, c.high);
      EXPECT_TRUE(Same(dst[0], c.want) && Same(dst[n - 1], c.want))
          << "low " << c.low << " high " << c.high << " x " << c.x << " gives " << dst[0];
    }
  }
}

TEST_P(FloatArith, ClampBelowReplacesNaN) {
  const float src[] = {kNaN, 0.5f, 0.0f, -kInf, 1e-16f, kInf, -0.0f, 2.0f, kNaN};
  float dst[9];
  k().ClampBelowFloat(dst, src, 9, 1e-15f);
  const float want[] = {1e-15f, 0.5f, 1e-15f, 1e-15f, 1e-15f, kInf, 1e-15f, 2.0f, 1e-15f};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[i], want[i]) << i;
  // No element compares below a NaN bound, so 0.5 and even -kInf have to come through unchanged.
  k().ClampBelowFloat(dst, src, 9, kNaN);
  EXPECT_EQ(dst[1], 0.5f);
  EXPECT_EQ(dst[3], -kInf);
}

TEST_P(FloatArith, SqrtOfSpecialValues) {
  // Each of the first two runs of four holds a number below zero, and a subnormal is left over as
  // the ninth element. Its root, about 1e-20, is a normal number, so flushing the input to zero
  // would show.
  const float src[] = {-0.0f, -1.0f, kInf, 4.0f, 0.0f, kNaN, -kInf, 2.0f, 1e-40f};
  float dst[9];
  k().SqrtFloat(dst, src, 9);
  EXPECT_EQ(Bits(dst[0]), Bits(-0.0f));
  EXPECT_TRUE(std::isnan(dst[1]));
  EXPECT_EQ(dst[2], kInf);
  EXPECT_EQ(dst[3], 2.0f);
  EXPECT_EQ(Bits(dst[4]), Bits(0.0f));
  EXPECT_TRUE(std::isnan(dst[5]));
  EXPECT_TRUE(std::isnan(dst[6]));
  EXPECT_EQ(dst[7], std::sqrt(2.0f));
  EXPECT_EQ(dst[8], std::sqrt(1e-40f));
  // A group with nothing below zero takes the whole-group path.
  const float group[] = {-0.0f, 4.0f, kInf, 1e-40f};
  float out[4];
  k().SqrtFloat(out, group, 4);
  EXPECT_EQ(Bits(out[0]), Bits(-0.0f));
  EXPECT_EQ(out[1], 2.0f);
  EXPECT_EQ(out[2], kInf);
  EXPECT_EQ(out[3], std::sqrt(1e-40f));
}

TEST_P(FloatArith, ReverseCopiesAndReversesInPlace) {
  for (int32_t n : {1, 2, 5, 7, 8, 9, 16, 17, 33}) {
    SCOPED_TRACE(n);
    std::vector<float> src(n), dst(n + 1, kSentinel);
    for (int32_t i = 0; i < n; ++i) src[i] = static_cast<float>(i);
    k().ReverseFloat(dst.data(), src.data(), n);
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(dst[i], n - 1 - i);
    EXPECT_EQ(dst[n], kSentinel);
    // With equal pointers, elements have to be swapped or loaded before they are overwritten. A
    // plain forward copy of five elements would leave 4, 3, 2, 3, 4.
    std::vector<float> same = src;
    k().ReverseFloat(same.data(), same.data(), n);
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(same[i], n - 1 - i);
  }
}

// Overlapping arrays are outside the contract, but the copy must not take the block
// path there: it runs one element at a time in increasing order.
TEST_P(FloatArith, ReverseBetweenOverlappingArraysCopiesElementByElement) {
  const int32_t n = 16;
  std::vector<float> buf(n + 3), want;
  for (int32_t i = 0; i < n + 3; ++i) buf[i] = static_cast<float>(i);
  want = buf;
  // The loop reads from the array it is changing, as the kernel must. Up to i = 6 it reads
  // original values; at i = 7 it reads want[8], already set to 10, so want[10] becomes 10 where a
  // true reversal would give 8.
  for (int32_t i = 0; i < n; ++i) want[3 + i] = want[n - 1 - i];
  k().ReverseFloat(buf.data() + 3, buf.data(), n);
  EXPECT_EQ(buf, want);
}

KV_DSP_INSTANTIATE_BUILDS(FloatArith);

}  // namespace
}  // namespace kvdsp
