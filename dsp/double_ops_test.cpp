/*
 * Tests the double-precision kernels of one build at a time: the build is the test parameter and
 * k() gives its functions. Expected values come from scalar formulas or the C library, compared
 * bit for bit where results are exact and within a small bound where a vector function computes
 * them. Many outputs end in a sentinel that exposes a write past the end, and the kernels that
 * read an array run again in place, where overlap must not change the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/build_testing.h"
#include "dsp/lane_probe.h"

namespace kvdsp {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSentinel = 4242.0;

// Spreads eight special values through ordinary ones of alternating sign. Because 5 and 19 share
// no factor, every 19 consecutive elements meet each special once, so a count of 33 covers them
// all. With seed 1, element 0 gives k = 1 and so -0.0, element 1 gives 6 and so 1e300, and element
// 2 gives 11 and so 2 * 0.731 + 1 = 2.462.
std::vector<double> Values(int32_t n, int seed) {
  static const double kSpecial[] = {0.0, -0.0, 5e-324, kInf, -kInf, kNaN, 1e300, -1.0};
  std::vector<double> v(n);
  for (int32_t i = 0; i < n; ++i) {
    int k = (i * 5 + seed) % 19;
    v[i] = k < 8 ? kSpecial[k] : (i * 0.731 + seed) * (i % 2 ? 1 : -1);
  }
  return v;
}

// Any NaN matches any other NaN, but other values must agree in every bit, so 0.0 and -0.0 differ
// here although == calls them equal.
bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b);
}

class DoubleOps : public BuildTest {};

TEST_P(DoubleOps, ElementwiseKernelsMatchTheirFormulas) {
  struct Case {
    const char* name;
    void (*run)(const BuildFunctions& k, double* dst, const double* a, const double* b, int32_t n);
    double (*expect)(double a, double b);
    double (*fused)(double a, double b) = nullptr;  // the wide builds' formula, where it differs
  };
  const Case cases[] = {
      {"ScaleDouble",
       [](auto& k, double* d, const double* a, const double*, int32_t n) { k.ScaleDouble(d, a, n, 0.3); },
       [](double a, double) { return a * 0.3; }},
      {"ScaleOffsetDouble",
       [](auto& k, double* d, const double* a, const double*, int32_t n) {
         k.ScaleOffsetDouble(d, a, n, 0.3, 0.7);
       },
       [](double a, double) { return a * 0.3 + 0.7; }, [](double a, double) { return std::fma(a, 0.3, 0.7); }},
      {"FourthPowerDouble",
       [](auto& k, double* d, const double* a, const double*, int32_t n) { k.FourthPowerDouble(d, a, n); },
       [](double a, double) { return ((a * a) * a) * a; }},
      {"MultiplyDouble",
       [](auto& k, double* d, const double* a, const double* b, int32_t n) { k.MultiplyDouble(d, a, b, n); },
       [](double a, double b) { return a * b; }},
  };
  for (const Case& c : cases) {
    // Counts on both sides of 4 and 8, so that full vector steps, their leftovers and arrays
    // shorter than one step all run.
    for (int32_t n : {1, 2, 3, 4, 5, 7, 8, 9, 33}) {
      SCOPED_TRACE(::testing::Message() << c.name << " count " << n);
      std::vector<double> a = Values(n, 1), b = Values(n, 4), dst(n + 1, kSentinel);
      c.run(k(), dst.data(), a.data(), b.data(), n);
      // A null fused means one formula holds for every build; otherwise the baseline rounds
      // product and sum separately while the other builds round once.
      auto expect = c.fused && GetParam() != Build::kBaseline ? c.fused : c.expect;
      for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(Same(dst[i], expect(a[i], b[i]))) << "element " << i;
      EXPECT_EQ(dst[n], kSentinel);
      // The in-place run is held to the first run's output, so overwriting each input with its own
      // result must give the same bits.
      std::vector<double> inPlace = a;
      c.run(k(), inPlace.data(), inPlace.data(), b.data(), n);
      for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(Same(inPlace[i], dst[i])) << "in place, element " << i;
      c.run(k(), dst.data(), a.data(), b.data(), 0);
      c.run(k(), dst.data(), a.data(), b.data(), -1);
      EXPECT_EQ(dst[n], kSentinel);
    }
  }
  // Squaring in place through one array.
  std::vector<double> sq = {3.0, -0.5, 1e200, 2.0, 7.0};
  // Both sources and the destination are one array; 1e200 squared overflows to infinity.
  k().MultiplyDouble(sq.data(), sq.data(), sq.data(), 5);
  EXPECT_EQ(sq, (std::vector<double>{9.0, 0.25, kInf, 4.0, 49.0}));
}

TEST_P(DoubleOps, RampAddsTheStepOneAtATime) {
  double dst[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  // The return value is the position after the last one written, 0.0 + 0.1 + 0.1 + 0.1, from which
  // a next call could continue the ramp.
  EXPECT_EQ(k().FillRampDouble(dst, 3, 0.0, 0.1), 0.30000000000000004);
  EXPECT_EQ(dst[0], 0.0);
  EXPECT_EQ(dst[1], 0.1);
  EXPECT_EQ(dst[2], 0.1 + 0.1);
  EXPECT_EQ(dst[3], kSentinel);
  // With nothing to write the start comes back unchanged, and dst[0] keeps the 0.0 of the first
  // call.
  EXPECT_EQ(k().FillRampDouble(dst, 0, 1.5, 0.1), 1.5);
  EXPECT_EQ(k().FillRampDouble(dst, -4, 1.5, 0.1), 1.5);
  EXPECT_EQ(dst[0], 0.0);
}

TEST_P(DoubleOps, NormalizeScalesToUnitLengthWithAFloor) {
  for (int32_t copies : {1, 2, 3, 5}) {  // pairs of vectors and a single one left over
    std::vector<double> in, out(2 * copies * 5 + 1, kSentinel);
    // Five vectors a copy is an odd number, so from two copies on each vector falls on both halves
    // of a pair.
    for (int c = 0; c < copies; ++c) in.insert(in.end(), {3, 4, 0, 0, 1e-6, 0, kNaN, 1, -0.0, -2});
    int32_t n = copies * 5;
    k().NormalizeVec2Double(out.data(), in.data(), n);
    for (int c = 0; c < copies; ++c) {
      const double* o = out.data() + 10 * c;
      // The kernel multiplies by a rounded reciprocal: 3 * (1.0 / 5) is not the same double as 3.0
      // / 5, so the expected value repeats that order.
      EXPECT_EQ(o[0], 3 * (1.0 / std::sqrt(25.0)));
      EXPECT_EQ(o[1], 4 * (1.0 / std::sqrt(25.0)));
      EXPECT_NEAR(o[0], 0.6, 1e-15);
      EXPECT_EQ(o[2], 0.0);
      EXPECT_EQ(o[3], 0.0);
      // The squared length 1e-12 is below the floor of 1e-10, so the factor is 1 / 1e-5 = 1e5 and
      // the length becomes 0.1.
      EXPECT_NEAR(std::hypot(o[4], o[5]), 0.1, 1e-15);  // floored: not stretched to 1
      EXPECT_TRUE(std::isnan(o[6]));
      EXPECT_EQ(o[7], 1.0 / std::sqrt(1e-10));  // a NaN length takes the floor
      EXPECT_EQ(Bits(o[8]), Bits(-0.0));
      EXPECT_EQ(o[9], -1.0);
    }
    EXPECT_EQ(out[2 * n], kSentinel);
    std::vector<double> same = in;
    k().NormalizeVec2Double(same.data(), same.data(), n);
    for (int32_t i = 0; i < 2 * n; ++i) EXPECT_TRUE(Same(same[i], out[i])) << i;
  }
}

TEST_P(DoubleOps, PerpendicularTurnsAQuarterCounterClockwise) {
  std::vector<double> in = {1, 0, 0, 1, -2.5, 3, kInf, -0.0, 5, 6}, out(11, kSentinel);
  k().PerpendicularVec2Double(out.data(), in.data(), 5);
  // (1, 0) becomes (-0.0, 1): the first component is a true negation, where 0 - y would lose the
  // sign of the zero.
  EXPECT_EQ(Bits(out[0]), Bits(-0.0));
  EXPECT_EQ(out[1], 1.0);
  EXPECT_EQ(out[2], -1.0);
  EXPECT_EQ(out[3], 0.0);
  EXPECT_EQ(out[4], -3.0);
  EXPECT_EQ(out[5], -2.5);
  EXPECT_EQ(Bits(out[6]), Bits(0.0));
  EXPECT_EQ(out[7], kInf);
  EXPECT_EQ(out[8], -6.0);
  EXPECT_EQ(out[9], 5.0);
  EXPECT_EQ(out[10], kSentinel);
  // In place, both components of a vector must be read before either is overwritten.
  k().PerpendicularVec2Double(in.data(), in.data(), 5);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Bits(in[i]), Bits(out[i])) << i;
}

TEST_P(DoubleOps, ExpSquaresTheHalfExponentAboveTheThresholdInPairs) {
  // 257: one chunk of 256 in pairs, then a chunk of one that takes exp directly.
  std::vector<double> in(257, 0.5), out(258, kSentinel);
  in[0] = 709.0;
  in[1] = 708.0;
  in[2] = 710.0;
  in[3] = -800.0;
  in[4] = kNaN;
  in[5] = -kInf;
  in[255] = 709.0;  // last of a full chunk: still paired
  in[256] = 709.0;
  k().ExpDouble(out.data(), in.data(), 257);
  // For 709 the result is exp(354.5) times itself; 708 is still expected to match exp directly,
  // and 710 overflows to infinity.
  double half = std::exp(354.5);
  // The wide builds' pairs take the vector exponential: within a few units in the
  // last place; the elements exp computes alone stay exact.
  auto expectPaired = [&](double got, double want) {
    if (GetParam() == Build::kBaseline)
      EXPECT_EQ(got, want);
    else
      EXPECT_NEAR(got, want, 4 * std::ldexp(std::fabs(want), -52));
  };
  expectPaired(out[0], half * half);
  EXPECT_TRUE(std::isfinite(out[0]));
  expectPaired(out[1], std::exp(708.0));
  EXPECT_EQ(out[2], kInf);
  EXPECT_EQ(out[3], 0.0);
  EXPECT_TRUE(std::isnan(out[4]));
  EXPECT_EQ(out[5], 0.0);
  expectPaired(out[6], std::exp(0.5));
  expectPaired(out[255], half * half);
  EXPECT_EQ(out[256], std::exp(709.0));
  EXPECT_EQ(out[257], kSentinel);
  // An odd count leaves its last element to exp itself.
  double three[3] = {709.0, 709.0, 709.0}, r[3];
  k().ExpDouble(r, three, 3);
  expectPaired(r[1], half * half);
  EXPECT_EQ(r[2], std::exp(709.0));
  k().ExpDouble(three, three, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(three[i], r[i]);
}

TEST_P(DoubleOps, SinCosOfEveryChunkAndInPlace) {
  std::vector<double> in(257);
  for (int i = 0; i < 257; ++i) in[i] = (i - 128) * 0.37;
  // One large angle in each of the two chunks sends both to the C library in every build, which is
  // why the results are compared exactly.
  in[7] = 3e6;  // beyond the chunk test's bound
  in[256] = -1e7;
  std::vector<double> s(258, kSentinel), c(258, kSentinel);
  k().SinCosDouble(s.data(), c.data(), in.data(), 257);
  for (int i = 0; i < 257; ++i) {
    ASSERT_EQ(s[i], std::sin(in[i])) << i;
    ASSERT_EQ(c[i], std::cos(in[i])) << i;
  }
  EXPECT_EQ(s[257], kSentinel);
  EXPECT_EQ(c[257], kSentinel);
  std::vector<double> a = in, other(257);
  k().SinCosDouble(a.data(), other.data(), a.data(), 257);  // sines over the angles
  for (int i = 0; i < 257; ++i) ASSERT_EQ(a[i], s[i]) << i;
  std::vector<double> b = in;
  k().SinCosDouble(other.data(), b.data(), b.data(), 257);  // cosines over the angles
  for (int i = 0; i < 257; ++i) ASSERT_EQ(b[i], c[i]) << i;
}

// Chunks without a large angle may take a vector reduction: close to the platform's
// values, a partial last block exact, and the same values in place.
TEST_P(DoubleOps, SinCosOfSmallAnglesStaysClose) {
  std::vector<double> in(261);
  for (int i = 0; i < 261; ++i) in[i] = (i - 130) * 7.31 + 0.001 * i;
  in[3] = 0.0;
  in[4] = -0.0;
  in[5] = 999999.0;
  in[6] = std::numbers::pi / 2;
  std::vector<double> s(261), c(261);
  k().SinCosDouble(s.data(), c.data(), in.data(), 261);
  auto close = [](double got, double want) {
    // Two steps of the double grid, or 2^-54 where the result is nearly zero: cos(pi / 2) is about
    // 6e-17, and steps at that size are far finer than the reduction's error.
    return std::fabs(got - want) <= std::max(0x1p-54, 2 * std::fabs(std::nextafter(want, 2.0) - want));
  };
  for (int i = 0; i < 261; ++i) {
    ASSERT_PRED2(close, s[i], std::sin(in[i])) << i;
    ASSERT_PRED2(close, c[i], std::cos(in[i])) << i;
  }
  EXPECT_EQ(s[260], std::sin(in[260]));
  EXPECT_EQ(c[260], std::cos(in[260]));
  EXPECT_TRUE(std::signbit(s[4]));
  EXPECT_EQ(c[3], 1.0);
  std::vector<double> a = in, other(261);
  k().SinCosDouble(a.data(), other.data(), a.data(), 261);
  for (int i = 0; i < 261; ++i) ASSERT_EQ(a[i], s[i]) << i;
}

// Which elements of a block come from the C library: in AVX2 the last n mod 4, in
// AVX-512 the last n mod 8 and blocks of fewer than 8, in both a block holding an angle
// above 1e6 (1e6 itself stays inline); the others are the build's vector sine.
TEST_P(DoubleOps, SinCosTakesTheLibraryWhereItsLayoutSays) {
  const Build b = GetParam();
  // Offset in a block of n where the library's elements begin: for 13 that is 12 in AVX2 and 8 in
  // AVX-512, while the baseline gives 0 because all its elements are the library's.
  auto libraryFrom = [&](int32_t n) {
    if (b == Build::kAvx2) return n - n % 4;
    if (b == Build::kAvx512) return n < 8 ? 0 : n - n % 8;
    return 0;
  };
  auto vectorSine = [&](const double* x, int32_t n) {
    std::vector<double> out(n);
    if (b == Build::kAvx2) EXPECT_TRUE(avx2::ProbeLanesDouble(LaneFunctionDouble::kSin, 4, out.data(), x, x, n));
    if (b == Build::kAvx512) EXPECT_TRUE(avx512::ProbeLanesDouble(LaneFunctionDouble::kSin, 8, out.data(), x, x, n));
    return out;
  };
  // Runs the kernel over the whole input but judges only the block from `from` to from + n. With
  // `library` set, no element of that block may be inline.
  auto check = [&](const std::vector<double>& in, int32_t from, int32_t n, bool library) {
    std::vector<double> s(in.size()), c(in.size());
    k().SinCosDouble(s.data(), c.data(), in.data(), static_cast<int32_t>(in.size()));
    int32_t inlineEnd = library ? from : from + libraryFrom(n);
    std::vector<double> v = vectorSine(in.data() + from, inlineEnd - from);
    for (int32_t i = from; i < from + n; ++i) {
      if (i < inlineEnd) {
        ASSERT_TRUE(Same(s[i], v[i - from])) << i;
      } else {
        ASSERT_TRUE(Same(s[i], std::sin(in[i]))) << i;
        ASSERT_TRUE(Same(c[i], std::cos(in[i]))) << i;
      }
    }
  };
  for (int32_t n : {3, 7, 8, 13, 21}) {
    SCOPED_TRACE(::testing::Message() << "count " << n);
    std::vector<double> in(n);
    for (int32_t i = 0; i < n; ++i) in[i] = (i - 10) * 0.77 + 0.01;
    check(in, 0, n, false);
  }
  // A first block of 256 and a second of 13, tested one by one.
  std::vector<double> in(269);
  for (int32_t i = 0; i < 269; ++i) in[i] = (i - 130) * 0.37;
  in[100] = 1e6;
  check(in, 0, 256, false);
  check(in, 256, 13, false);
  // One angle just past the bound moves all 256 elements of its block to the library, while the
  // second block keeps its vector path, since each block is tested alone.
  in[100] = 1000001.0;
  check(in, 0, 256, true);
  check(in, 256, 13, false);
}

KV_DSP_INSTANTIATE_BUILDS(DoubleOps);

}  // namespace
}  // namespace kvdsp
