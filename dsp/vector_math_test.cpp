// The vector functions of the wide builds: accuracy over strided sweeps of bit
// patterns against the C library in higher precision, the special values by bit
// pattern, and identical lanes at every width of every build.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/build_testing.h"
#include "dsp/lane_probe.h"

namespace kvdsp {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kInfD = std::numeric_limits<double>::infinity();

// Every width of every build this processor runs, each as its probe.
struct Width {
  Build build;
  int32_t floats;
  int32_t doubles;
};
std::vector<Width> Widths() {
  std::vector<Width> w;
  if (DetectedLevel() >= 8)
    for (auto [f, d] : {std::pair{4, 2}, {8, 4}}) w.push_back({Build::kAvx2, f, d});
  if (DetectedLevel() >= 9)
    for (auto [f, d] : {std::pair{4, 2}, {8, 4}, {16, 8}}) w.push_back({Build::kAvx512, f, d});
  return w;
}

bool Probe(const Width& w, LaneFunction fn, float* out, float* out2, const float* x, const float* y, int32_t n) {
  return w.build == Build::kAvx2 ? avx2::ProbeLanes(fn, w.floats, out, out2, x, y, n)
                                 : avx512::ProbeLanes(fn, w.floats, out, out2, x, y, n);
}
bool ProbeD(const Width& w, LaneFunctionDouble fn, double* out, const double* x, const double* y, int32_t n) {
  return w.build == Build::kAvx2 ? avx2::ProbeLanesDouble(fn, w.doubles, out, x, y, n)
                                 : avx512::ProbeLanesDouble(fn, w.doubles, out, x, y, n);
}

class VectorMath : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Widths().empty()) GTEST_SKIP() << "the processor runs no wide build";
  }
  // fn over xs (and ys) at every width; asserts that all widths agree bit for bit and
  // returns the results (sines in first, cosines in second for the sine-cosine).
  std::pair<std::vector<float>, std::vector<float>> Run(LaneFunction fn, std::vector<float> xs,
                                                         std::vector<float> ys = {}) {
    while (xs.size() % 16) xs.push_back(1.0f);
    ys.resize(xs.size(), 1.0f);
    int32_t n = static_cast<int32_t>(xs.size());
    std::vector<float> first, second;
    for (const Width& w : Widths()) {
      std::vector<float> a(n), b(n);
      EXPECT_TRUE(Probe(w, fn, a.data(), b.data(), xs.data(), ys.data(), n));
      if (first.empty()) {
        first = a, second = b;
        continue;
      }
      for (int32_t i = 0; i < n; ++i)
        EXPECT_TRUE(Bits(a[i]) == Bits(first[i]) && Bits(b[i]) == Bits(second[i]))
            << BuildName(w.build) << " width " << w.floats << " lane of " << xs[i];
    }
    return {first, second};
  }
  std::vector<double> RunD(LaneFunctionDouble fn, std::vector<double> xs, std::vector<double> ys = {}) {
    while (xs.size() % 8) xs.push_back(1.0);
    ys.resize(xs.size(), 1.0);
    int32_t n = static_cast<int32_t>(xs.size());
    std::vector<double> first;
    for (const Width& w : Widths()) {
      std::vector<double> a(n);
      EXPECT_TRUE(ProbeD(w, fn, a.data(), xs.data(), ys.data(), n));
      if (first.empty()) {
        first = a;
        continue;
      }
      for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(Bits(a[i]), Bits(first[i])) << BuildName(w.build) << " width " << w.doubles << " of " << xs[i];
    }
    return first;
  }
};

// A strided sweep over all float bit patterns.
std::vector<float> FloatSweep() {
  std::vector<float> v;
  for (uint64_t b = 0; b < (1ull << 32); b += 65521) v.push_back(std::bit_cast<float>(static_cast<uint32_t>(b)));
  return v;
}
std::vector<double> DoubleSweep() {
  std::vector<double> v;
  for (uint64_t b = 0, k = 0; k < 40000; ++k, b += 0x0006F4A2C3B1D9E5ull) v.push_back(std::bit_cast<double>(b));
  return v;
}

double FloatUlps(float got, double want) {
  return std::fabs(got - want) / std::ldexp(1.0, std::max(std::ilogb(static_cast<float>(want)), -126) - 23);
}
double DoubleUlps(double got, long double want) {
  return static_cast<double>(std::fabs(got - want) /
                             std::ldexp(1.0L, std::max(std::ilogb(static_cast<double>(want)), -1022) - 52));
}
bool NormalFloat(double v) {
  return std::fabs(v) >= 0x1p-126 && std::fabs(v) <= 3.4028234663852886e38;
}

TEST_F(VectorMath, FloatSweepAgainstDoubleLibm) {
  std::vector<float> xs = FloatSweep();
  std::vector<float> e = Run(LaneFunction::kExp, xs).first, l = Run(LaneFunction::kLog, xs).first;
  auto [s, c] = Run(LaneFunction::kSinCos, xs);
  int checked[3] = {};
  for (size_t i = 0; i < xs.size(); ++i) {
    float x = xs[i];
    if (std::fabs(x) < 87.3f && NormalFloat(std::exp(double{x}))) {
      ++checked[0];
      ASSERT_LE(FloatUlps(e[i], std::exp(double{x})), 2) << "exp " << x << " = " << e[i];
    }
    if (x > 0 && NormalFloat(x) && std::isfinite(x)) {
      ++checked[1];
      ASSERT_LE(FloatUlps(l[i], std::log(double{x})), 2) << "log " << x << " = " << l[i];
    }
    if (std::fabs(x) <= 8192) {
      ++checked[2];
      double ws = std::sin(double{x}), wc = std::cos(double{x});
      ASSERT_TRUE(FloatUlps(s[i], ws) <= 2 || std::fabs(s[i] - ws) <= 0x1p-23) << "sin " << x << " = " << s[i];
      ASSERT_TRUE(FloatUlps(c[i], wc) <= 2 || std::fabs(c[i] - wc) <= 0x1p-23) << "cos " << x << " = " << c[i];
    }
  }
  EXPECT_GT(checked[0], 1000);
  EXPECT_GT(checked[1], 10000);
  EXPECT_GT(checked[2], 10000);
}

TEST_F(VectorMath, FloatPowWithinItsGrowingBound) {
  std::vector<float> xs;
  for (float x : FloatSweep())
    if (x > 0 && std::isfinite(x)) xs.push_back(x);
  for (float y : {0.37f, -1.5f, 2.5f, 10.0f, 0.5f}) {
    std::vector<float> p = Run(LaneFunction::kPow, xs, std::vector<float>(xs.size(), y)).first;
    for (size_t i = 0; i < xs.size(); ++i) {
      double w = std::pow(double{xs[i]}, double{y}), t = std::fabs(y * std::log(double{xs[i]}));
      if (!NormalFloat(w) || t >= 87 || !NormalFloat(xs[i])) continue;
      ASSERT_LE(FloatUlps(p[i], w), 3 + 3 * t) << xs[i] << " ^ " << y << " = " << p[i];
    }
  }
}

TEST_F(VectorMath, DoubleSweepAgainstLongDoubleLibm) {
  std::vector<double> xs = DoubleSweep();
  std::vector<double> e = RunD(LaneFunctionDouble::kExp, xs), l = RunD(LaneFunctionDouble::kLog, xs),
                      s = RunD(LaneFunctionDouble::kSin, xs);
  std::vector<double> ys(xs.size(), 0.37), p = RunD(LaneFunctionDouble::kPow, xs, ys);
  for (size_t i = 0; i < xs.size(); ++i) {
    double x = xs[i];
    long double we = std::exp(static_cast<long double>(x));
    if (std::fabs(x) < 708.39 && std::fabs(we) >= 0x1p-1022L) {
      ASSERT_LE(DoubleUlps(e[i], we), 2) << "exp " << x;
    }
    if (x >= 0x1p-1022 && std::isfinite(x)) {
      ASSERT_LE(DoubleUlps(l[i], std::log(static_cast<long double>(x))), 2) << "log " << x;
      long double wp = std::pow(static_cast<long double>(x), 0.37L);
      double t = std::fabs(0.37 * std::log(x));
      if (t < 700) {
        ASSERT_LE(DoubleUlps(p[i], wp), 3 + 3 * t) << "pow " << x;
      }
    }
    if (std::fabs(x) <= 8192) {
      long double ws = std::sin(static_cast<long double>(x));
      ASSERT_TRUE(DoubleUlps(s[i], ws) <= 2 || std::fabs(s[i] - ws) <= 0x1p-52L) << "sin " << x;
    }
  }
}

TEST_F(VectorMath, SpecialValuesByBitPattern) {
  const float nan = std::bit_cast<float>(0x7FC12345u);
  std::vector<float> e = Run(LaneFunction::kExp, {87.3f, -87.3f, nan, 87.29f, kInf, -kInf, 0.0f}).first;
  EXPECT_EQ(e[0], kInf);
  EXPECT_EQ(Bits(e[1]), 0u);
  EXPECT_EQ(Bits(e[2]), 0x7FC12345u);
  EXPECT_TRUE(std::isfinite(e[3]));
  EXPECT_EQ(e[4], kInf);
  EXPECT_EQ(Bits(e[5]), 0u);
  EXPECT_EQ(e[6], 1.0f);
  std::vector<float> full = Run(LaneFunction::kExpFullRange, {88.0f, 90.0f, 1.0f}).first;
  EXPECT_NEAR(full[0], 1.6516363e38f, 1e33f);
  EXPECT_EQ(full[1], kInf);
  EXPECT_EQ(Bits(full[2]), Bits(Run(LaneFunction::kExp, {1.0f}).first[0]));

  std::vector<float> l = Run(LaneFunction::kLog, {0.0f, -0.0f, 1e-40f, -1e-40f, -1.0f, -2.0f, kInf, -kInf, nan, 1.0f}).first;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(l[i], -kInf) << i;
  EXPECT_EQ(Bits(l[4]), 0x7FC00101u);
  EXPECT_EQ(Bits(l[5]), 0x7FC00101u);
  EXPECT_EQ(l[6], kInf);
  EXPECT_EQ(Bits(l[7]), 0x7FC00101u);
  EXPECT_EQ(Bits(l[8]), 0x7FC12345u);
  EXPECT_EQ(Bits(l[9]), 0u);

  std::vector<float> p = Run(LaneFunction::kPow, {0.5f, -2.0f, 0.0f, 1e-40f}, {1.0f, 2.0f, 2.0f, 3.0f}).first;
  EXPECT_LE(FloatUlps(p[0], 0.5), 3);
  EXPECT_TRUE(std::isnan(p[1]));
  EXPECT_EQ(Bits(p[2]), 0u);
  EXPECT_EQ(Bits(p[3]), 0u);

  std::vector<float> a = Run(LaneFunction::kAtan2, {1.0f, 0.0f, 0.0f, kInf, -2.0f}, {1.0f, -0.0f, 0.0f, kInf, 0.0f}).first;
  EXPECT_LE(FloatUlps(a[0], M_PI / 4), 1);
  EXPECT_EQ(Bits(a[1]), Bits(0.0f));  // (re -0, im +0)
  EXPECT_EQ(Bits(a[2]), Bits(0.0f));
  EXPECT_TRUE(std::isnan(a[3]));
  EXPECT_LE(FloatUlps(a[4], -M_PI / 2), 1);

  std::vector<double> ed = RunD(LaneFunctionDouble::kExp, {708.39, 708.38, -708.39, std::bit_cast<double>(0x7FF8000000000123ull)});
  EXPECT_EQ(ed[0], kInfD);
  EXPECT_TRUE(std::isfinite(ed[1]) && ed[1] > 4e307);
  EXPECT_EQ(Bits(ed[2]), 0u);
  EXPECT_EQ(Bits(ed[3]), 0x7FF8000000000123ull);
  EXPECT_TRUE(std::isfinite(RunD(LaneFunctionDouble::kExpFullRange, {709.0})[0]));
  std::vector<double> ld = RunD(LaneFunctionDouble::kLog, {-1.0, -0.0, 1e-310, kInfD, -kInfD, 1.0, 2.0, 0.5});
  EXPECT_EQ(Bits(ld[0]), 0x7FF8000000000101ull);
  EXPECT_EQ(ld[1], -kInfD);
  EXPECT_EQ(ld[2], -kInfD);
  EXPECT_EQ(ld[3], kInfD);
  EXPECT_EQ(Bits(ld[4]), 0x7FF8000000000101ull);
  EXPECT_EQ(Bits(ld[5]), 0u);
  EXPECT_EQ(ld[6], 0.6931471805599453);
  EXPECT_EQ(ld[7], -0.6931471805599453);
  std::vector<double> pd = RunD(LaneFunctionDouble::kPow, {0.0, 0.0, 1.0, 2.0}, {0.0, 2.5, 1e300, 10.0});
  EXPECT_TRUE(std::isnan(pd[0]));
  EXPECT_EQ(pd[1], 0.0);
  EXPECT_EQ(pd[2], 1.0);
  EXPECT_EQ(pd[3], 1024.0);
}

// An overflowed octant gives sine 0 and cosine 1 in its own lane only: a NaN or an
// infinity beside it still gives NaN, as it does alone.
TEST_F(VectorMath, SineCosineOfHugeArgumentsLeavesNaNLanesNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> xs = {2e9f, nan, kInf, -kInf, -3e9f, 1.0f, 2e9f, nan, 0.0f, -0.0f, 1e38f, nan, 2e9f, kInf, 5.0f, 2e9f};
  auto [s, c] = Run(LaneFunction::kSinCos, xs);
  for (size_t i = 0; i < xs.size(); ++i) {
    float x = xs[i];
    if (std::isnan(x) || std::isinf(x)) {
      EXPECT_TRUE(std::isnan(s[i]) && std::isnan(c[i])) << i;
      auto alone = Run(LaneFunction::kSinCos, {x});
      EXPECT_TRUE(std::isnan(alone.first[0]) && std::isnan(alone.second[0]));
    } else if (std::fabs(x) >= 1.69e9f) {
      EXPECT_EQ(s[i], 0.0f) << i;
      EXPECT_EQ(c[i], 1.0f) << i;
    }
  }
  EXPECT_EQ(Bits(s[8]), Bits(0.0f));
  EXPECT_EQ(c[8], 1.0f);
  EXPECT_EQ(Bits(s[9]), Bits(-0.0f));
}

}  // namespace
}  // namespace kvdsp
