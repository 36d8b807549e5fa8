#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/build_testing.h"
#include "dsp/curve_params.h"
#include "dsp/kernel_table.h"

namespace kvdsp {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kSentinel = 4242.0f;

template <typename T>
using EvenFn = void (*)(const double*, T*, double, double, int32_t);
template <typename T>
using AtFn = void (*)(const double*, T*, const T*, int32_t);
template <typename T>
using EvenMember = EvenFn<T> BuildFunctions::*;
template <typename T>
using AtMember = AtFn<T> BuildFunctions::*;

// How a float kernel relates to its double twin and to its own "at" form.
enum class Precision {
  kDouble,         // computes in double: float output = double twin's output rounded
  kFloatPositions  // float arithmetic on positions rounded to float
};

struct Kernels {
  const char* name;
  EvenMember<float> evenF;  // null for the two-piece curves
  AtMember<float> atF;
  EvenMember<double> evenD;
  AtMember<double> atD;
  Precision precision;
  bool runningPosition;  // the even form evaluates at the running sum of dx
};

#define KV_FOUR(Name, precision, running)                                                               \
  Kernels {                                                                                             \
#Name, &BuildFunctions::Name##Float, &BuildFunctions::Name##AtFloat, &BuildFunctions::Name##Double, \
        &BuildFunctions::Name##AtDouble, Precision::precision, running                                  \
  }
#define KV_AT_ONLY(Name, precision)                                                           \
  Kernels {                                                                                   \
#Name, nullptr, &BuildFunctions::Name##AtFloat, nullptr, &BuildFunctions::Name##AtDouble, \
        Precision::precision, false                                                           \
  }

const Kernels kLinear = KV_FOUR(RenderLinear, kDouble, false);
const Kernels kQuadratic = KV_FOUR(RenderQuadratic, kFloatPositions, true);
const Kernels kBezier = KV_FOUR(RenderBezier, kDouble, true);
const Kernels kCubic = KV_FOUR(RenderCubic, kDouble, true);
const Kernels kQuartic = KV_FOUR(RenderQuartic, kDouble, false);
const Kernels kTwoPieceQuartic = KV_AT_ONLY(RenderTwoPieceQuartic, kDouble);
const Kernels kPower = KV_FOUR(RenderPowerCurve, kFloatPositions, true);
const Kernels kTwoPiecePower = KV_AT_ONLY(RenderTwoPiecePowerCurve, kDouble);
const Kernels kStairs = KV_FOUR(RenderStairs, kFloatPositions, true);
const Kernels kPulses = KV_FOUR(RenderPulses, kFloatPositions, true);
const Kernels kSaw = KV_FOUR(RenderSaw, kFloatPositions, true);
const Kernels kTriangles = KV_FOUR(RenderTriangles, kFloatPositions, true);
const Kernels kSines = KV_FOUR(RenderSines, kFloatPositions, true);
const Kernels kBell = KV_FOUR(AddBell, kDouble, true);

// A typical block of parameters for each curve, for the cases that check structure.
struct Typical {
  const Kernels* kernels;
  std::vector<double> params;
};
std::vector<Typical> TypicalCurves() {
  std::vector<double> twoQuartic = {-0.2, 0.5, -1.1, 0.7, 2.0, 0.1, -0.9, 0.3, 0.2, -0.4, 1.5, -0.6, 0.9};
  std::vector<double> twoPower = {-0.3, 1.7, 0.1, 0.4, 2.2, 1 / 2.2, -0.9, 2.5, 0.5, -0.3, 0.6, 1.3, 0.9};
  return {
      {&kLinear, {9, 0.25, -1.5}},
      {&kQuadratic, {0.7, -0.3, 0.1}},
      {&kBezier, {0.2, 1.3, -0.4, 0, 0, 0.1, 0.05, 0.8, 1.25}},
      {&kCubic, {0.3, -1.2, 0.5, 0.25}},
      {&kQuartic, {-0.4, 1.1, -0.6, 0.3, 0.9, -0.2}},
      {&kTwoPieceQuartic, twoQuartic},
      {&kPower, {-0.3, 1.7, 0.1, 0.4, 2.2, 1 / 2.2}},
      {&kTwoPiecePower, twoPower},
      {&kStairs, {9, 0.35, 0.2, 0, 3.3, 0.125}},
      {&kPulses, {9, 0.35, 0.2, -0.7, 0, 4.1}},
      {&kSaw, {9, 0.35, 0.2, 0.9, 2.7}},
      {&kTriangles, {9, 0.35, 0.2, 0.9, 0, 2.7}},
      {&kSines, {9, 0.35, 0.2, 0.6, 0, 5.3}},
      {&kBell, {9, -0.6, 3.5, 0.8}},
  };
}

// The running double positions x0, x0 + dx, ...
std::vector<double> Running(double x0, double dx, int32_t n) {
  std::vector<double> xs(n > 0 ? n : 0);
  double x = x0;
  for (double& v : xs) {
    v = x;
    x = x + dx;
  }
  return xs;
}

template <typename T>
std::vector<T> Convert(const std::vector<double>& v) {
  return std::vector<T>(v.begin(), v.end());
}

bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b);
}

class Curves : public BuildTest {
 protected:
  template <typename T>
  std::vector<T> Even(EvenMember<T> m, const std::vector<double>& p, double x0, double dx, int32_t n,
                      T start = T(0)) const {
    std::vector<T> out(n > 0 ? n : 0, start);
    (k().*m)(p.data(), out.data(), x0, dx, n);
    return out;
  }
  template <typename T>
  std::vector<T> At(AtMember<T> m, const std::vector<double>& p, const std::vector<T>& xs,
                    T start = T(0)) const {
    std::vector<T> out(xs.size(), start);
    (k().*m)(p.data(), out.data(), xs.data(), static_cast<int32_t>(xs.size()));
    return out;
  }
};

// Fixed values of each curve, each at one position, through all four forms: the "at" kernels
// at xs = {x}, the evenly spaced ones from x0 = x. Float kernels give the value
// rounded to float.
TEST_P(Curves, FixedValuesInBothPrecisions) {
  struct Case {
    const char* what;
    const Kernels* kernels;
    std::vector<double> params;
    double x;
    double want;
  };
  const double stairsNaN = -2147483648.0 * 3 + 10;
  const Case cases[] = {
      {"Bezier below its x range is at t0", &kBezier, {1, 2, 3, 0, 0, 0.5, -1e-18, 1, 1}, 0, 4.25},
      {"Bezier inside", &kBezier, {1, 2, 3, 0, 0, 0.5, 0, 1, 1}, 4, 2.5 * 2.5 + 5 + 3},
      {"cubic", &kCubic, {1, 2, 3, 4}, 2, 8 + 8 + 6 + 4},
      {"power before the start", &kPower, {-1, 0.5, 2, 4, 2, 0.5}, 0, 2},
      {"power at the start", &kPower, {-1, 0.5, 2, 4, 2, 0.5}, 1, 2},
      {"power at the end", &kPower, {-1, 0.5, 2, 4, 2, 0.5}, 3, 6},
      {"power after the end", &kPower, {-1, 0.5, 2, 4, 2, 0.5}, 5, 6},
      {"power, straight exponents", &kPower, {-1, 0.5, 2, 4, 1, 1}, 2, 4},
      {"stairs: -0.5 truncates to 0", &kStairs, {9, 1, 10, 0, 1, 3}, 0.5, 10},
      {"stairs: 2.999 is step 2", &kStairs, {9, 1, 10, 0, 1, 3}, 3.999, 16},
      {"stairs: NaN is step -2^31", &kStairs, {9, 1, 10, 0, 1, 3}, kNaN, stairsNaN},
      {"stairs: beyond 2^31 is step -2^31", &kStairs, {9, 1, 10, 0, 1, 3}, 1e10, stairsNaN},
      {"pulses [0, 1)", &kPulses, {9, 0, 5, 7, 0, 1}, 0.5, 5},
      {"pulses [1, 2)", &kPulses, {9, 0, 5, 7, 0, 1}, 1, 7},
      {"pulses [2, 3)", &kPulses, {9, 0, 5, 7, 0, 1}, 2.5, 5},
      {"pulses (-1, 0]", &kPulses, {9, 0, 5, 7, 0, 1}, -0.5, 5},
      {"pulses (-2, -1]", &kPulses, {9, 0, 5, 7, 0, 1}, -1.5, 7},
      {"pulses NaN", &kPulses, {9, 0, 5, 7, 0, 1}, kNaN, 5},
      {"saw start", &kSaw, {9, 1, 1, 4, 2}, 1, 1},
      {"saw middle", &kSaw, {9, 1, 1, 4, 2}, 1.25, 3},
      {"saw next tooth", &kSaw, {9, 1, 1, 4, 2}, 1.5, 1},
      {"triangles start", &kTriangles, {9, 1, 1, 4, 0, 1}, 1, 1},
      {"triangles peak", &kTriangles, {9, 1, 1, 4, 0, 1}, 1.5, 5},
      {"triangles quarter", &kTriangles, {9, 1, 1, 4, 0, 1}, 1.25, 3},
      {"triangles period", &kTriangles, {9, 1, 1, 4, 0, 1}, 2, 1},
      {"sines start at centre - half", &kSines, {9, 0.5, 3, 2, 0, 7}, 0.5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> xd = {c.x};
    std::vector<float> xf = {static_cast<float>(c.x)};
    EXPECT_TRUE(Same(At(c.kernels->atD, c.params, xd)[0], c.want));
    EXPECT_TRUE(SameFloat(At(c.kernels->atF, c.params, xf)[0], static_cast<float>(c.want)));
    EXPECT_TRUE(Same(Even(c.kernels->evenD, c.params, c.x, 0.5, 1)[0], c.want));
    EXPECT_TRUE(SameFloat(Even(c.kernels->evenF, c.params, c.x, 0.5, 1)[0], static_cast<float>(c.want)));
  }
}

TEST_P(Curves, SinesReachCentrePlusHalfAtPi) {
  const std::vector<double> p = {9, 0, 3, 2, 0, 1};
  EXPECT_NEAR(At(kSines.atD, p, {M_PI})[0], 5, 1e-15);
  EXPECT_NEAR(At(kSines.atF, p, {static_cast<float>(M_PI)})[0], 5, 1e-6);
}

TEST_P(Curves, StraightLineRunsTheValueNotThePosition) {
  const std::vector<double> p = {9, 0, 1};
  std::vector<double> d = Even(kLinear.evenD, p, 0, 0.1, 10);
  EXPECT_EQ(d[9], 0.8999999999999999);
  EXPECT_EQ(d, Running(0, 0.1, 10));
  // v = x0 * s + b0 once, then the running sum of dx * s.
  const std::vector<double> q = {9, 0.3, 1.7};
  // (The wide builds fuse the start value.)
  const double v0 = GetParam() == Build::kBaseline ? 0.9 * 1.7 + 0.3 : std::fma(0.9, 1.7, 0.3);
  EXPECT_EQ(Even(kLinear.evenD, q, 0.9, 0.01, 300), Running(v0, 0.01 * 1.7, 300));
  // The "at" forms are the table's scale-and-offset kernels (the float one on rounded
  // values), in whatever build the table chose for them.
  std::vector<float> xs = {0.1f, -2.5f, 7.0f, 1e-3f, 3.3f}, f = At(kLinear.atF, q, xs), wantF(xs.size());
  ScaleOffsetFloat(wantF.data(), xs.data(), 5, 1.7f, 0.3f);
  EXPECT_EQ(f, wantF);
  std::vector<double> xd = {0.1, -2.5, 7.1, 1e-3, 3.3}, g = At(kLinear.atD, q, xd), wantD(xd.size());
  ScaleOffsetDouble(wantD.data(), xd.data(), 5, 1.7, 0.3);
  EXPECT_EQ(g, wantD);
}

TEST_P(Curves, QuadraticFloatRoundsEachPosition) {
  const std::vector<double> p = {1, 0, 0};
  EXPECT_EQ(static_cast<double>(Even(kQuadratic.evenF, p, 0.1, 0.1, 1)[0]), 0.010000000707805157);
  EXPECT_EQ(Even(kQuadratic.evenD, p, 0.1, 0.1, 1)[0], 0.1 * 0.1);
}

TEST_P(Curves, QuarticRunsTheShiftedPosition) {
  // The sum of u starts at exactly 0 whatever x0 is; steps of 0.5 keep every product
  // exact, so the fused and unfused builds agree.
  const std::vector<double> p = {-1.3, 0.5, -0.25, 2, 1, 7};
  std::vector<double> d = Even(kQuartic.evenD, p, 1.3, 0.5, 3);
  EXPECT_EQ(d[0], 7);
  EXPECT_EQ(d[1], 0.5 * 0.0625 - 0.25 * 0.125 + 2 * 0.25 + 0.5 + 7);
  EXPECT_EQ(d[2], 0.5 - 0.25 + 2 + 1 + 7);
  // The "at" form adds the shift to each position instead.
  EXPECT_EQ(At(kQuartic.atD, p, {1.3})[0], 7);
}

TEST_P(Curves, TwoPieceCurvesTakeTheSecondPieceFromTheBoundary) {
  std::vector<double> quartic(13, 0.0), power(13, 0.0);
  quartic[kQuarticA0] = 1;
  quartic[kQuarticSize + kQuarticA0] = 2;
  quartic[kTwoPieceBoundary] = 1;
  // Two flat power curves: the first at 1, the second at 2.
  TwoPiecePowerCurve tp{{0, 1, 1, 0, 1, 1}, {0, 1, 2, 0, 1, 1}, 1};
  std::memcpy(power.data(), &tp, sizeof tp);
  const double below = std::nextafter(1.0, 0.0);
  // Whole blocks on either side, then positions straddling the boundary inside any
  // block shape.
  std::vector<double> xs = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 1, 2, 3, 4, 5, 6, 7, 8,
                            0, below, 1, kNaN, 0.5, 2, 0.999, 1, below, 3, -1, 1, 0.2, 5, below};
  for (const std::vector<double>* p : {&quartic, &power}) {
    const Kernels& kn = p == &quartic ? kTwoPieceQuartic : kTwoPiecePower;
    SCOPED_TRACE(kn.name);
    std::vector<double> d = At(kn.atD, *p, xs);
    std::vector<float> f = At(kn.atF, *p, Convert<float>(xs));
    for (size_t i = 0; i < xs.size(); ++i) {
      // The quartic's second piece at a NaN u; the AVX-512 power curve's vector lanes
      // keep a NaN position NaN (index 19 lies in a vector step of both widths).
      if (std::isnan(xs[i]) && (p == &quartic || GetParam() == Build::kAvx512)) {
        EXPECT_TRUE(std::isnan(d[i]) && std::isnan(f[i]));
        continue;
      }
      double want = xs[i] < 1 ? 1 : 2;
      EXPECT_EQ(d[i], want) << i;
      // below rounds to 1 in float, which takes the second piece
      EXPECT_EQ(f[i], static_cast<float>(xs[i]) < 1 ? 1 : 2) << i;
    }
  }
}

TEST_P(Curves, BellAddsItsBump) {
  const std::vector<double> p = {9, -2, 1.5, 0.7};
  // At the centre the output grows by amp exactly; the evenly spaced form too.
  EXPECT_EQ(At(kBell.atD, p, {2.0}, 1.0)[0], 1.7);
  EXPECT_EQ(At(kBell.atF, p, {2.0f}, 1.0f)[0], 1.0f + 0.7f);
  EXPECT_EQ(Even(kBell.evenD, p, 2, 0.5, 1, 1.0)[0], 1.7);
  // amp 0 leaves every value, but -0 becomes +0.
  const std::vector<double> none = {9, -2, 1.5, 0};
  std::vector<double> d = Even(kBell.evenD, none, 0, 0.5, 9, -0.0);
  std::vector<float> f = Even(kBell.evenF, none, 0, 0.5, 9, -0.0f);
  for (double v : d) EXPECT_EQ(Bits(v), Bits(0.0));
  for (float v : f) EXPECT_EQ(Bits(v), Bits(0.0f));
  // Added twice, twice the bump; far away nothing.
  std::vector<double> once = Even(kBell.evenD, p, 1.1, 0.03, 40), twice = once;
  k().AddBellDouble(p.data(), twice.data(), 1.1, 0.03, 40);
  for (size_t i = 0; i < once.size(); ++i) EXPECT_EQ(twice[i], once[i] + once[i]);
  EXPECT_EQ(At(kBell.atD, p, {200.0}, 3.0)[0], 3.0);
}

// Ramp-first kernels below a step of 1e-10 evaluate every sample at x0 itself.
TEST_P(Curves, RampFirstKernelsHoldTinyStepsAtTheStart) {
  for (const Typical& t : TypicalCurves()) {
    const Kernels& kn = *t.kernels;
    if (&kn != &kPower && &kn != &kStairs && &kn != &kSines) continue;
    SCOPED_TRACE(kn.name);
    // x0 chosen where the curves are not flat
    const double x0 = 0.61;
    for (double dx : {1e-11, 0.0, 1e-9}) {
      std::vector<double> xs = dx < 1e-10 ? std::vector<double>(5, x0) : Running(x0, dx, 5);
      EXPECT_EQ(Even(kn.evenD, t.params, x0, dx, 5), At(kn.atD, t.params, xs)) << dx;
      std::vector<float> xf = Convert<float>(xs);
      EXPECT_EQ(Even(kn.evenF, t.params, x0, dx, 5), At(kn.atF, t.params, xf)) << dx;
    }
  }
}

// The structure every curve shares: evenly spaced positions are the running double
// sum, a float kernel computing in double is its twin rounded, "at" works in place,
// and no count below one writes.
TEST_P(Curves, EveryCurveKeepsTheSharedFrame) {
  const double x0 = -0.31, dx = 0.0137;
  for (const Typical& t : TypicalCurves()) {
    const Kernels& kn = *t.kernels;
    SCOPED_TRACE(kn.name);
    for (int32_t n : kCaseCounts) {
      SCOPED_TRACE(::testing::Message() << "count " << n);
      std::vector<double> xs = Running(x0, dx, n);
      std::vector<float> xf = Convert<float>(xs);
      std::vector<double> atD = At(kn.atD, t.params, xs);
      std::vector<float> atF = At(kn.atF, t.params, xf);
      if (kn.runningPosition) {
        std::vector<double> evenD = Even(kn.evenD, t.params, x0, dx, n);
        for (size_t i = 0; i < xs.size(); ++i) ASSERT_TRUE(Same(evenD[i], atD[i])) << i;
        std::vector<float> evenF = Even(kn.evenF, t.params, x0, dx, n);
        if (kn.precision == Precision::kFloatPositions) {
          for (size_t i = 0; i < xs.size(); ++i) ASSERT_TRUE(SameFloat(evenF[i], atF[i])) << i;
        }
      }
      if (kn.precision == Precision::kDouble) {
        // The float "at" kernel widens its positions: the double twin at those positions.
        // (The straight line's "at" form is the scale-and-offset kernel instead.)
        std::vector<double> wide = At(kn.atD, t.params, std::vector<double>(xf.begin(), xf.end()));
        for (size_t i = 0; i < xs.size() && &kn != &kLinear; ++i)
          ASSERT_TRUE(SameFloat(atF[i], static_cast<float>(wide[i]))) << i;
        if (kn.evenF) {
          std::vector<double> evenD = Even(kn.evenD, t.params, x0, dx, n);
          std::vector<float> evenF = Even(kn.evenF, t.params, x0, dx, n);
          for (size_t i = 0; i < xs.size(); ++i)
            ASSERT_TRUE(SameFloat(evenF[i], static_cast<float>(evenD[i]))) << i;
        }
      }
      // In place, and nothing past count (or anything at all for count <= 0). A bell
      // adds to what out holds, here its own positions.
      if (&kn == &kBell) {
        for (size_t i = 0; i < xs.size(); ++i) {
          atD[i] = xs[i] + atD[i];
          atF[i] = xf[i] + atF[i];
        }
      }
      std::vector<double> inD = xs;
      inD.resize(xs.size() + 2, kSentinel);
      (k().*kn.atD)(t.params.data(), inD.data(), inD.data(), n);
      for (size_t i = 0; i < xs.size(); ++i) ASSERT_TRUE(Same(inD[i], atD[i])) << i;
      std::vector<float> inF = xf;
      inF.resize(xf.size() + 2, kSentinel);
      (k().*kn.atF)(t.params.data(), inF.data(), inF.data(), n);
      for (size_t i = 0; i < xf.size(); ++i) ASSERT_TRUE(SameFloat(inF[i], atF[i])) << i;
      EXPECT_EQ(inD[xs.size()], kSentinel);
      EXPECT_EQ(inF[xf.size()], kSentinel);
      if (kn.evenF) {
        std::vector<float> sf(xs.size() + 2, kSentinel);
        std::vector<double> sd(xs.size() + 2, kSentinel);
        (k().*kn.evenF)(t.params.data(), sf.data(), x0, dx, n);
        (k().*kn.evenD)(t.params.data(), sd.data(), x0, dx, n);
        EXPECT_EQ(sf[xs.size()], kSentinel);
        EXPECT_EQ(sd[xs.size()], kSentinel);
      }
    }
  }
}

// The power curves' special lanes, per build. A NaN position takes t = 0 (the offset)
// in the single elements after the vector steps and in every element of the baseline;
// the AVX2 clamps turn it into 0 in the lanes as well, the AVX-512 lanes keep it NaN. A
// zero inner exponent at t = 0 gives NaN from 0 * log 0 in the lanes: the AVX-512 lanes
// keep it, the AVX2 clamp of 1 - t^a hides it; the single elements' pow(0, 0) = 1 gives
// amplitude + offset.
TEST_P(Curves, PowerCurveSpecialLanesPerBuild) {
  const std::vector<double> one = {0, 1, 0.25, 0.5, 2, 0.5};
  const std::vector<double> zeroExponent = {0, 1, 0.25, 0.5, 0, 0.5};
  std::vector<double> two = one;
  two.insert(two.end(), one.begin(), one.end());
  two.push_back(0.75);  // NaN positions take the second piece
  struct Case {
    const Kernels* kernels;
    const std::vector<double>* params;
    double x;
    float single;
  };
  const Case cases[] = {
      {&kPower, &one, kNaN, 0.25f},
      {&kTwoPiecePower, &two, kNaN, 0.25f},
      {&kPower, &zeroExponent, 0.0, 0.75f},
      {&kPower, &zeroExponent, -0.5, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kernels->name << " at " << c.x);
    const float lane = GetParam() == Build::kAvx512 ? NAN : c.single;
    // 23 floats: vector steps over 20, three single elements; 15 doubles: 14 and one.
    std::vector<float> xf(23, 0.5f);
    xf[5] = xf[21] = static_cast<float>(c.x);
    std::vector<float> f = At(c.kernels->atF, *c.params, xf);
    EXPECT_TRUE(SameFloat(f[5], lane)) << f[5];
    EXPECT_TRUE(SameFloat(f[21], c.single)) << f[21];
    std::vector<double> xd(15, 0.5);
    xd[0] = xd[14] = c.x;
    std::vector<double> d = At(c.kernels->atD, *c.params, xd);
    EXPECT_TRUE(SameFloat(static_cast<float>(d[0]), lane)) << d[0];
    EXPECT_TRUE(SameFloat(static_cast<float>(d[14]), c.single)) << d[14];
  }
}

KV_DSP_INSTANTIATE_BUILDS(Curves);

// The AVX-512 builds against the AVX2 builds at the counts that run each part of their
// loop shapes (16/8/4-lane steps, rounds of four registers, single elements), on
// positions that cross the two-piece boundaries: the same bits everywhere.
TEST(Avx512Curves, MatchAvx2AtEveryLoopShape) {
  if (DetectedLevel() < RequiredLevel(Build::kAvx512)) GTEST_SKIP() << "the processor cannot run the avx512 build";
  const BuildFunctions& wide = FunctionsOf(Build::kAvx512);
  const BuildFunctions& avx2 = FunctionsOf(Build::kAvx2);
  for (const Typical& t : TypicalCurves()) {
    const Kernels& kn = *t.kernels;
    SCOPED_TRACE(kn.name);
    for (int32_t n : {3, 4, 9, 15, 19, 20, 23, 31, 32, 35, 36, 64, 71}) {
      SCOPED_TRACE(::testing::Message() << "count " << n);
      std::vector<double> xd(n);
      for (int32_t i = 0; i < n; ++i) xd[i] = -0.6 + 0.083 * ((i * 7) % n) + 0.4 * (i % 3);
      std::vector<float> xf = Convert<float>(xd);
      auto run = [&](const BuildFunctions& b) {
        std::vector<double> d(n, 0.5), ed(n, 0.5);
        std::vector<float> f(n, 0.5f), ef(n, 0.5f);
        (b.*kn.atD)(t.params.data(), d.data(), xd.data(), n);
        (b.*kn.atF)(t.params.data(), f.data(), xf.data(), n);
        if (kn.evenF) {
          (b.*kn.evenD)(t.params.data(), ed.data(), -0.31, 0.0137, n);
          (b.*kn.evenF)(t.params.data(), ef.data(), -0.31, 0.0137, n);
        }
        d.insert(d.end(), ed.begin(), ed.end());
        f.insert(f.end(), ef.begin(), ef.end());
        return std::make_pair(d, f);
      };
      auto [wd, wf] = run(wide);
      auto [ad, af] = run(avx2);
      for (size_t i = 0; i < wd.size(); ++i) ASSERT_TRUE(Same(wd[i], ad[i])) << i;
      for (size_t i = 0; i < wf.size(); ++i) ASSERT_TRUE(SameFloat(wf[i], af[i])) << i;
    }
  }
}

}  // namespace
}  // namespace kvdsp
