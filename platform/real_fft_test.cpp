/*
 * Compares each build of the transform with a DFT computed straight from the definition, and the
 * windows with their formulas. The transform tests are parameterized by instruction-set level and
 * skip levels the processor lacks. Small orders are checked on the whole spectrum; large ones on a
 * few bins, because the reference costs N steps a bin, and by transforming back. Errors are judged
 * as relative RMS against a bound that grows with the order.
 */
#include "platform/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu.h"

namespace kvplatform {
namespace {

using Spectrum = std::vector<long double>;  // packed like the transform's output

// The packed spectrum of x by the definition, in long double; the given bins only
// (the rest 0).
Spectrum ReferenceDft(const std::vector<float>& x, const std::vector<int32_t>& bins) {
  const int32_t n = int32_t(x.size());
  std::vector<long double> c(static_cast<size_t>(n)), s(static_cast<size_t>(n));
  // Double-precision roots are 1e-16 off, far below the float transform's error.
  for (int32_t i = 0; i < n; ++i) {
    c[size_t(i)] = std::cos(2 * M_PI * i / n);
    // The minus sign gives the forward transform's exp(-2 pi i k n / N), which fixes the sign of
    // the imaginary parts.
    s[size_t(i)] = -std::sin(2 * M_PI * i / n);
  }
  Spectrum out(size_t(n), 0.0L);
  for (int32_t k : bins) {
    long double re = 0, im = 0;
    const float* xs = x.data();
    const long double *cs = c.data(), *ss = s.data();
    int64_t idx = 0;
    for (int32_t i = 0; i < n; ++i) {
      re += xs[i] * cs[idx];
      im += xs[i] * ss[idx];
      // Keeps idx at i * k mod n without forming the product, which would overflow 32 bits at the
      // large orders. One subtraction is enough because k is at most n / 2: for n = 8 and k = 3 it
      // runs 0, 3, 6, 1, 4.
      idx += k;
      if (idx >= n) idx -= n;
    }
    // Bins 0 and n / 2 of a real signal have no imaginary part, so they share the first two
    // places; bin k between them goes to 2k and 2k + 1.
    if (k == 0) {
      out[0] = re;
    } else if (2 * k == n) {
      out[n > 1 ? 1 : 0] = re;
    } else {
      out[size_t(2 * k)] = re;
      out[size_t(2 * k + 1)] = im;
    }
  }
  return out;
}

// A fixed seed gives the same signal on every run, so a failure can be repeated.
std::vector<float> Noise(int32_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(static_cast<size_t>(n));
  for (float& f : v) f = d(gen);
  return v;
}

// Two float rounding units (2^-24) for each doubling of the length: about 1.2e-6 at order 10. At
// order 0 the bound is 0, so that transform must be exact.
double Bound(int32_t order) {
  return 2.0 * order * std::ldexp(1.0, -24);
}

// Relative RMS error over the packed positions that `mask` marks (all when empty).
double RelativeRms(const std::vector<float>& got, const Spectrum& want, const std::vector<bool>& mask) {
  long double err = 0, ref = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    // Unmarked places must be left out: the reference holds 0 there for bins it did not compute,
    // which would count as error.
    if (!mask.empty() && !mask[i]) continue;
    long double d = got[i] - want[i];
    err += d * d;
    ref += want[i] * want[i];
  }
  // An all-zero reference would mean dividing by 0; the squared error is returned instead, so a
  // wrong result still shows.
  return ref == 0 ? double(err) : double(sqrtl(err / ref));
}

class RealFftBuild : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    // Init would quietly lower the level, and the test would then pass on a smaller build under
    // the wrong name.
    if (DetectInstructionSetLevel() < GetParam()) GTEST_SKIP() << "the processor lacks level " << GetParam();
  }
  int32_t Level() const { return GetParam(); }
};

TEST_P(RealFftBuild, PicksTheBuildOfTheLevel) {
  RealFft fft;
  ASSERT_TRUE(fft.Init(10, false, Level()));
  EXPECT_EQ(fft.Lanes(), Level() >= 9 ? 16 : (Level() == 8 ? 8 : 4));
  EXPECT_EQ(fft.Size(), 1024);
  // One above kMaxOrder. The plan was ready before this call, so the next check shows that a
  // failed Init takes it away.
  EXPECT_FALSE(fft.Init(25, false, Level()));
  EXPECT_FALSE(fft.IsReady());
  EXPECT_FALSE(fft.Init(-1, false, Level()));
}

TEST_P(RealFftBuild, PackedOrderOfTheSmallestSizes) {
  // Worked by hand. For 1, 2, 3, 4: R(0) = 10, R(2) = 1 - 2 + 3 - 4 = -2, and bin 1 is (1 - 3) +
  // (4 - 2)i = -2 + 2i. Such small integers, and their division by N, are exact in float, so the
  // results are compared for equality.
  struct Case {
    int32_t order;
    std::vector<float> in, out;
  } cases[] = {
      {0, {7}, {7}},
      {1, {3, 5}, {8, -2}},
      {2, {1, 2, 3, 4}, {10, -2, -2, 2}},
  };
  for (const Case& c : cases) {
    RealFft fft;
    ASSERT_TRUE(fft.Init(c.order, true, Level()));
    std::vector<float> data = c.in, work(size_t(fft.WorkFloats()));
    fft.Forward(data.data(), work.data());
    EXPECT_EQ(data, c.out) << "order " << c.order;
    fft.Inverse(data.data(), work.data());
    EXPECT_EQ(data, c.in) << "order " << c.order;
  }
}

TEST_P(RealFftBuild, ForwardMatchesTheDftInFullUpToOrder12) {
  for (int32_t order = 0; order <= 12; ++order) {
    RealFft fft;
    ASSERT_TRUE(fft.Init(order, false, Level()));
    std::vector<float> x = Noise(fft.Size(), 100 + order), data = x, work(size_t(fft.WorkFloats()));
    fft.Forward(data.data(), work.data());
    std::vector<int32_t> all;
    // Bins 0 to N / 2 fill all N packed places, so no mask is needed below.
    for (int32_t k = 0; k <= fft.Size() / 2; ++k) all.push_back(k);
    EXPECT_LE(RelativeRms(data, ReferenceDft(x, all), {}), Bound(order)) << "order " << order;

    // The inverse, not divided, gives N times the signal.
    fft.Inverse(data.data(), work.data());
    Spectrum scaled(x.size());
    for (size_t i = 0; i < x.size(); ++i) scaled[i] = (long double)x[i] * fft.Size();
    // Twice the bound, as the data has been through two transforms.
    EXPECT_LE(RelativeRms(data, scaled, {}), Bound(order) * 2) << "order " << order;
  }
}

TEST_P(RealFftBuild, LargeOrdersOnSampledBinsAndByRoundTrip) {
  for (int32_t order = 13; order <= 20; ++order) {
    RealFft fft;
    ASSERT_TRUE(fft.Init(order, true, Level()));
    const int32_t n = fft.Size();
    std::vector<float> x = Noise(n, 200 + order), data = x, work(size_t(fft.WorkFloats()));
    fft.Forward(data.data(), work.data());

    std::vector<bool> mask(size_t(n), false);
    std::mt19937 gen(order);
    // The two unpaired bins, their neighbours and the middle, where packing and mirroring change;
    // the random ones added next may repeat a bin, which does no harm.
    std::vector<int32_t> bins = {0, 1, 2, n / 4, n / 2 - 1, n / 2};
    for (int32_t i = 0; i < 6; ++i) bins.push_back(int32_t(gen() % uint32_t(n / 2)));
    Spectrum want = ReferenceDft(x, bins);
    for (int32_t k : bins) {
      // For n = 8192, bin 4096 is at place 1 and bin 2048 at 4096 and 4097.
      int32_t at = k == 0 ? 0 : (2 * k == n ? 1 : 2 * k);
      mask[size_t(at)] = true;
      if (k != 0 && 2 * k != n) mask[size_t(at + 1)] = true;
    }
    EXPECT_LE(RelativeRms(data, want, mask), Bound(order)) << "order " << order;

    fft.Inverse(data.data(), work.data());
    Spectrum original(x.begin(), x.end());
    EXPECT_LE(RelativeRms(data, original, {}), 2 * Bound(order)) << "order " << order;
  }
}

TEST_P(RealFftBuild, OnePlanServesSeveralBuffers) {
  RealFft fft;
  ASSERT_TRUE(fft.Init(9, false, Level()));
  std::vector<float> a = Noise(512, 1), b = Noise(512, 2), wa(512), wb(512);
  std::vector<float> a2 = a, b2 = b;
  fft.Forward(a.data(), wa.data());
  fft.Forward(b.data(), wb.data());
  // The work buffers are swapped and still hold the other signal's leftovers. Bit-equal results
  // show that neither the plan nor the work buffer carries anything from one transform to the
  // next.
  fft.Forward(b2.data(), wa.data());
  fft.Forward(a2.data(), wb.data());
  EXPECT_EQ(a, a2);
  EXPECT_EQ(b, b2);
}

// One level for each build: 4, 8 and 16 lanes.
INSTANTIATE_TEST_SUITE_P(Levels, RealFftBuild, ::testing::Values(0, 8, 9),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return info.param == 0
                                      ? std::string("baseline")
                                      : (info.param == 8 ? std::string("avx2") : std::string("avx512"));
                         });

TEST(SignalWindows, SmallTablesAndTheFormulas) {
  using Fn = void (*)(float*, int32_t);
  struct Case {
    const char* name;
    Fn fn;
    double (*formula)(double);
  } cases[] = {
      {"Hann", &MultiplyHannWindow, [](double x) { return 0.5 - 0.5 * std::cos(2 * M_PI * x); }},
      {"Blackman", &MultiplyBlackmanWindow,
       [](double x) { return 0.42 - 0.5 * std::cos(2 * M_PI * x) + 0.08 * std::cos(4 * M_PI * x); }},
      {"Bartlett", &MultiplyBartlettWindow, [](double x) { return 1 - std::fabs(2 * x - 1); }},
  };
  for (const Case& c : cases) {
    // Too short for a window: the values must come back untouched, and a count of 0 must not reach
    // the data at all.
    for (int32_t n : {0, 1, 2}) {
      std::vector<float> v(size_t(n), 1.0f);
      c.fn(v.data(), n);
      EXPECT_EQ(v, std::vector<float>(size_t(n), 1.0f)) << c.name << " " << n;
    }
    std::vector<float> three(3, 1.0f);
    // The middle value sits at x = 0.5, where all three formulas reach 1; for Blackman that is
    // 0.42 + 0.5 + 0.08.
    c.fn(three.data(), 3);
    EXPECT_EQ(three, (std::vector<float>{0.0f, 1.0f, 0.0f})) << c.name;
    for (int32_t n : {4, 5, 64, 1001}) {
      std::vector<float> v(size_t(n), 1.0f);
      c.fn(v.data(), n);
      EXPECT_EQ(v[0], 0.0f);
      EXPECT_EQ(v[size_t(n - 1)], 0.0f);
      // Exact equality can be asked for because the formulas here repeat the same double
      // arithmetic and round to float once, as the windows do on an input of 1.
      for (int32_t i = 1; i < n - 1; ++i)
        ASSERT_EQ(v[size_t(i)], float(c.formula(double(i) / double(n - 1))))
            << c.name << " " << n << " @" << i;
    }
    // The window multiplies what is there.
    std::vector<float> half(5, 0.5f), one(5, 1.0f);
    c.fn(half.data(), 5);
    c.fn(one.data(), 5);
    // Halving is exact in binary, so windowing 0.5 must give exactly half of windowing 1; a window
    // that overwrote its input would give the same values for both.
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(half[size_t(i)], float(0.5 * double(one[size_t(i)]))) << c.name;
  }
}

}  // namespace
}  // namespace kvplatform
