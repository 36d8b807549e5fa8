// The wide builds of the oscillator kernels: the stage routines' progress index and
// lane values, the vector-function blocks' bounds on the ramp table, and the AVX-512
// build against the AVX2 build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/build_testing.h"
#include "dsp/oscillator_stages_p.h"
#include "dsp/wavetable.h"

namespace kvdsp {
namespace {

constexpr float kSentinel = 9876.5f;

#define KV_AVX2_ADDRESS(name) &avx2::name,
#define KV_AVX512_ADDRESS(name) &avx512::name,
const StageRoutines kAvx2Routines = {KV_DSP_STAGE_ROUTINES(KV_AVX2_ADDRESS)
                                         KV_DSP_CONTIGUOUS_ROUTINES(KV_AVX2_ADDRESS)};
const StageRoutines kAvx512Routines = {KV_DSP_STAGE_ROUTINES(KV_AVX512_ADDRESS)
                                           KV_DSP_CONTIGUOUS_ROUTINES(KV_AVX512_ADDRESS)};
#undef KV_AVX2_ADDRESS
#undef KV_AVX512_ADDRESS

class WideOscillator : public BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    if (GetParam() == Build::kBaseline) GTEST_SKIP() << "the baseline has no stage routines";
  }
  const StageRoutines& r() const { return GetParam() == Build::kAvx512 ? kAvx512Routines : kAvx2Routines; }
};

// ---- The stage protocol ----------------------------------------------------------------

TEST_P(WideOscillator, StagesAdvanceTheProgressIndex) {
  struct Case {
    int32_t progress, count, avx512End, avx2End;
  };
  const Case cases[] = {{0, 3, 0, 0},    {0, 16, 16, 16}, {0, 23, 20, 20}, {0, 31, 28, 28}, {0, 12, 12, 12},
                        {5, 21, 21, 21}, {0, 24, 24, 24}, {0, 27, 24, 24}, {0, 19, 16, 16}, {9, 9, 9, 9}, {0, 0, 0, 0}};
  // Every routine family: one-piece stages, the 16-then-8 pairs and the chains of three.
  StageRoutine* const routines[] = {r().MidpointShiftPhasesGatheredF32, r().MirroredMidpointShiftPhasesGathered16F32,
                                    r().SineRingMultiplyGathered16F32,   r().PowerBendPhasesGathered16F32,
                                    r().SignedPowerGathered16F32,        r().FoldOverLevelGatheredF32};
  std::vector<float> params(64, 0.3f);
  for (StageRoutine* routine : routines) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "progress " << c.progress << " count " << c.count);
      std::vector<float> src(40, 0.4f), dst(40, kSentinel);
      int32_t progress = c.progress;
      routine(dst.data(), src.data(), params.data(), 0, 30, &progress, c.count);
      int32_t end = GetParam() == Build::kAvx512 ? c.avx512End : c.avx2End;
      EXPECT_EQ(progress, end);
      for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(dst[i] != kSentinel, i >= c.progress && i < end) << i;
    }
  }
}

// A stage's output element i must be its single formula at parameter index
// (start + i) >> (shift AND 31).
// The parameters end right before an inaccessible page: a step reads no parameter past
// the last one it uses.
TEST_P(WideOscillator, StagesGatherTheParameterOfEachPosition) {
  const int32_t n = 44;
  std::vector<float> src(n);
  for (int32_t i = 0; i < n; ++i) src[i] = static_cast<float>(i % 10) / 10.0f;
  for (int32_t start : {0, 1, 5}) {
    for (int32_t shift : {0, 1, 2, 3, 4, 30, 33}) {
      SCOPED_TRACE(::testing::Message() << "start " << start << " shift " << shift);
      const int32_t used = ((start + n - 5) >> (shift & 31)) + 1;
      GuardedFloats params(static_cast<size_t>(used), false);
      for (int32_t i = 0; i < used; ++i) params.data()[i] = static_cast<float>(i) / 64.0f;
      std::vector<float> dst(n, kSentinel);
      int32_t progress = 0;
      r().OffsetPhasesGatheredF32(dst.data(), src.data(), params.data(), start, shift, &progress, n - 4);
      ASSERT_EQ(progress, n - 4);
      for (int32_t i = 0; i < n - 4; ++i)
        ASSERT_EQ(dst[i], src[i] + params.data()[(start + i) >> (shift & 31)]) << i;
    }
  }
}

// The lanes of every width compute alike: a lane's value does not depend on the step.
TEST_P(WideOscillator, EveryWidthGivesTheSameLanes) {
  const int32_t n = 31;  // 16 + 8 + 4 at AVX-512, 8 + 8 + 8 + 4 at AVX2
  std::vector<float> src(n), params(n);
  for (int32_t i = 0; i < n; ++i) {
    src[i] = static_cast<float>((i * 7) % 31) / 31.0f;
    params[i] = static_cast<float>((i * 3) % 11) / 10.0f;
  }
  for (StageRoutine* routine :
       {r().PowerBendPhasesGathered16F32, r().SCurveBendPhasesGathered16F32, r().MirroredPowerBendPhasesGathered16F32,
        r().SignedPowerGathered16F32, r().SineRingMultiplyGathered16F32, r().QuantizePhasesGatheredF32}) {
    std::vector<float> all(n, 0.5f);
    int32_t progress = 0;
    routine(all.data(), src.data(), params.data(), 0, 1, &progress, n);
    // The same elements, each alone at the head of a 4-lane step.
    for (int32_t i = 0; i < progress; ++i) {
      float one[4] = {0.5f, 0.5f, 0.5f, 0.5f}, x[4] = {src[i], 0, 0, 0}, v[4] = {params[i >> 1], 0, 0, 0};
      int32_t p = 0;
      routine(one, x, v, 0, 0, &p, 4);
      ASSERT_EQ(p, 4);
      ASSERT_TRUE(SameFloat(one[0], all[i])) << i;
    }
  }
}

// ---- Lane values -----------------------------------------------------------------------

TEST_P(WideOscillator, BendsAndPowersHitTheirExactPoints) {
  const int32_t n = 32;
  for (float c : {0.0f, 0.2f, 0.5f, 0.7f, 1.0f}) {
    SCOPED_TRACE(::testing::Message() << "c " << c);
    std::vector<float> params(n, c), x(n), out(n);
    for (int32_t i = 0; i < n; ++i) x[i] = i % 3 == 0 ? 0.5f : (i % 3 == 1 ? 0.0f : 1.0f);
    r().MirroredPowerBendPhasesF32(out.data(), x.data(), params.data(), n);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(Bits(out[i]), Bits(x[i] == 0.5f ? 0.0f : 1.0f)) << i;
    std::vector<float> v(n);
    for (int32_t i = 0; i < n; ++i) v[i] = i % 4 == 0 ? 1.0f : (i % 4 == 1 ? -1.0f : (i % 4 == 2 ? 0.0f : -0.0f));
    r().SignedPowerF32(v.data(), nullptr, params.data(), n);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(Bits(v[i]), Bits(i % 4 == 0 ? 1.0f : (i % 4 == 1 ? -1.0f : 0.0f))) << i;
  }
  // At c = 0.5 the exponent is 1: the bends give the phase back within 3 units in the
  // last place for magnitudes from 0.1 to 1.
  std::vector<float> x;
  for (int32_t i = 0; i < 64; ++i) x.push_back(0.1f + 0.014f * static_cast<float>(i));
  const int32_t m = static_cast<int32_t>(x.size());
  std::vector<float> half(m, 0.5f), bent(m), folded(m), mirrored(m);
  for (int32_t i = 0; i < m; ++i) folded[i] = (x[i] + 1.0f) * 0.5f;
  r().PowerBendPhasesF32(bent.data(), x.data(), half.data(), m);
  r().MirroredPowerBendPhasesF32(mirrored.data(), folded.data(), half.data(), m);
  for (int32_t i = 0; i < m; ++i) {
    float ulp = std::ldexp(1.0f, std::ilogb(x[i]) - 23);
    EXPECT_LE(std::fabs(bent[i] - x[i]), 3 * ulp) << x[i];
    float b = folded[i] * 2.0f - 1.0f;  // exact
    EXPECT_LE(std::fabs(mirrored[i] - b), 3 * std::ldexp(1.0f, std::ilogb(b) - 23)) << b;
  }
}

// ---- Vector-function blocks on the ramp table -------------------------------------------

struct RampTable {
  std::vector<float> storage = std::vector<float>(kWavetableStorage);
  WavetableHolder holder{storage.data() + 1};
  RampTable() {
    for (int32_t k = 0; k < kWavetablePoints; ++k) storage[k + 1] = static_cast<float>(k) / 8192.0f;
    CopyWavetableGuards(storage.data());
  }
};

// |k ln b| of the power a block of slot computes for phase p and parameter v, for the
// power's bound 3 + 3 |k ln b| units in the last place.
double PowerSpread(int32_t slot, double p, double v) {
  double e = std::fabs(2 * v - 1), b;
  double k = std::exp(e * std::log(8.0));
  switch (slot) {
    case 6:
      b = v >= 0.5 ? p : 1 - p;
      break;
    case 15:
      k = std::exp(8 * v - 4);
      b = p <= 0.5 ? 2 * p : 2 - 2 * p;
      break;
    case 19:
      b = v >= 0.5 ? std::fabs(2 * p - 1) : 1 - std::fabs(2 * p - 1);
      break;
    default:  // 26: the value read, which on the ramp table is the phase
      k = std::pow(20.0, 2 * v - 1);
      b = p;
  }
  return b > 0 ? std::fabs(k * std::log(b)) : 0;
}

TEST_P(WideOscillator, VectorBlocksStayWithinTheirFunctionsBounds) {
  RampTable t;
  const int32_t n = 300;
  std::vector<float> phase(n), params(n);
  for (int32_t i = 0; i < n; ++i) {
    phase[i] = 0.003f + 0.9931f * static_cast<float>((i * 89) % n) / n;
    params[i] = static_cast<float>((i * 13) % 41) / 40.0f;
  }
  const BuildFunctions& base = FunctionsOf(Build::kBaseline);
  using Fn = decltype(base.ShapeBend);
  auto pair = [&](int32_t slot, Fn BuildFunctions::*member) { return std::tuple(slot, k().*member, base.*member); };
  const std::tuple<int32_t, Fn, Fn> slots[] = {
      pair(6, &BuildFunctions::ShapePowerCurve),     pair(15, &BuildFunctions::ShapeSCurve),
      pair(19, &BuildFunctions::ShapeMirrorPowerCurve), pair(26, &BuildFunctions::ShapeSignedPower),
      pair(9, &BuildFunctions::ShapeSyncEdgeWindow),   pair(10, &BuildFunctions::ShapeSyncHannWindow),
      pair(13, &BuildFunctions::ShapeChirpEdgeWindow), pair(14, &BuildFunctions::ShapeChirpHannWindow),
      pair(11, &BuildFunctions::ShapeSineRing)};
  for (auto [slot, wide, baseline] : slots) {
    for (int32_t shift : {0, 30}) {
      SCOPED_TRACE(::testing::Message() << "slot " << slot << " shift " << shift);
      std::vector<float> got(n), want(n);
      wide(&t.holder, got.data(), phase.data(), params.data(), shift, n, 0);
      baseline(&t.holder, want.data(), phase.data(), params.data(), shift, n, 0);
      int32_t differ = 0;
      for (int32_t i = 0; i < n - n % 4; ++i) {
        double v = params[i >> shift], distance = std::fabs(double(got[i]) - want[i]);
        distance = std::min(distance, 1 - distance);  // the ramp falls back from its end to 0
        double bound = 2.0 * 0x1p-22;                  // the cosine's and sine's, times a value below 1
        if (slot == 6 || slot == 15 || slot == 19 || slot == 26)
          bound = (8 + 6 * PowerSpread(slot, phase[i], v)) * 0x1p-24;
        // The chirp's fused shaping moves the shaped phase, and so the ramp's reading,
        // by up to a unit in its last place.
        if (slot == 13 || slot == 14)
          bound += std::ldexp(1.0, std::ilogb(phase[i] + 15 * v * phase[i] * phase[i]) - 23);
        EXPECT_LE(distance, bound) << "element " << i << " phase " << phase[i] << " v " << v;
        differ += Bits(got[i]) != Bits(want[i]);
      }
      EXPECT_GT(differ, 0) << "the blocks should not be the C library's";
    }
  }
}

// The blocks read a lane's neighbours in one piece unless they wrap around the table end;
// steps that mix both kinds, and the wrapping lanes themselves, give the baseline's
// values. The guards of the float-phase table hold values of their own, so a block that
// read a guard instead of wrapping would show.
TEST_P(WideOscillator, TableReadBlocksMatchTheBaselineAtTheTableEnds) {
  const BuildFunctions& base = FunctionsOf(Build::kBaseline);
  std::vector<float> storage(kWavetableStorage);
  for (int32_t k = 0; k < kWavetablePoints; ++k) storage[k + 1] = static_cast<float>(std::sin(0.001 * k * k));
  storage[0] = 7.0f;  // the guard before point 0, and the two after point 8191
  storage[kWavetablePoints + 1] = -5.0f;
  storage[kWavetablePoints + 2] = 3.0f;
  WavetableHolder holder{storage.data() + 1};
  // Table indices near both ends (0, 1, 8189-8192 and beyond, negatives), between
  // ordinary ones, with fractions; and NaN, huge and negative phases.
  const float edges[] = {0.0f, 1.0f, 8189.0f, 8190.0f, 8191.0f, 8192.0f, 8193.0f, -1.0f, -8191.0f, 16383.0f};
  std::vector<float> phase;
  for (float e : edges)
    for (float f : {0.25f, 0.75f}) {
      phase.push_back((e + f) / 8192.0f);
      for (int j = 1; j < 8; ++j) phase.push_back(static_cast<float>(j * 997 % 8192) / 8192.0f + f / 8192.0f);
    }
  for (float odd : {std::numeric_limits<float>::quiet_NaN(), 1e9f, -3.7f, 2.5f}) phase.insert(phase.begin() + 13, odd);
  phase.resize(phase.size() / 8 * 8);
  const int32_t n = static_cast<int32_t>(phase.size());
  for (bool cubic : {false, true}) {
    auto wide = cubic ? k().LookupWavetableCubicFloat : k().LookupWavetableLinearFloat;
    auto baseline = cubic ? base.LookupWavetableCubicFloat : base.LookupWavetableLinearFloat;
    std::vector<float> got(n), want(n);
    wide(&holder, got.data(), phase.data(), n);
    baseline(&holder, want.data(), phase.data(), n);
    for (int32_t i = 0; i < n; ++i) EXPECT_TRUE(SameFloat(got[i], want[i])) << "cubic " << cubic << " element " << i;
  }
  // The accumulator readers over the wrap from point 8191 to point 0, guards copied.
  CopyWavetableGuards(storage.data());
  for (double step : {1.0 / 8192, 0.37 / 8192, 3.1 / 8192}) {
    const int32_t m = 64;
    std::vector<float> got(m), want(m);
    EXPECT_EQ(k().RenderWavetableLinearFloat(&holder, got.data(), 1 - 20 * step, step, m),
              base.RenderWavetableLinearFloat(&holder, want.data(), 1 - 20 * step, step, m));
    for (int32_t i = 0; i < m; ++i) EXPECT_EQ(Bits(got[i]), Bits(want[i])) << "linear step " << step << " element " << i;
    k().RenderWavetableCubicFloat(&holder, got.data(), 1 - 20 * step, step, m);
    base.RenderWavetableCubicFloat(&holder, want.data(), 1 - 20 * step, step, m);
    for (int32_t i = 0; i < m; ++i) EXPECT_EQ(Bits(got[i]), Bits(want[i])) << "cubic step " << step << " element " << i;
  }
}

// Reads that advance slowly take their points from a window of the table where every
// lane's points fit; the windows near both table ends, those that a lane leaves
// (falling phases, a lane behind the first, a jump) and those that fit only for the
// linear read give the baseline's values all the same.
TEST_P(WideOscillator, TableReadWindowsMatchTheBaseline) {
  const BuildFunctions& base = FunctionsOf(Build::kBaseline);
  std::vector<float> storage(kWavetableStorage);
  for (int32_t k = 0; k < kWavetablePoints; ++k) storage[k + 1] = static_cast<float>(std::sin(0.002 * k * k + 1));
  storage[0] = 7.0f;  // guards that differ from the points they stand for
  storage[kWavetablePoints + 1] = -5.0f;
  storage[kWavetablePoints + 2] = 3.0f;
  WavetableHolder holder{storage.data() + 1};
  struct Case {
    float start, slope;  // in table points
    int32_t jumpAt;      // an element 40 points ahead of the others (-1: none)
  };
  const Case cases[] = {{0, 1, -1},    {0.5f, 0.25f, -1}, {1, 1, -1},     {100, 1.8f, -1}, {100, 1.95f, -1},
                        {100, 0, -1},  {100, -1, -1},     {100, 1, 7},    {100, 1, 0},     {8158, 1, -1},
                        {8160, 1, -1}, {8161, 0.5f, -1},  {8175, 1, -1},  {8190, -1, -1},  {8176, 1, -1},
                        {8191.5f, 0.1f, -1}, {30, -1.9f, -1}};
  const int32_t n = 48;
  for (const Case& c : cases) {
    std::vector<float> phase(n);
    for (int32_t i = 0; i < n; ++i) {
      float point = c.start + c.slope * static_cast<float>(i % 16) + (i == c.jumpAt ? 40.0f : 0.0f) + 0.375f;
      phase[i] = point / 8192.0f;
    }
    for (bool cubic : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "start " << c.start << " slope " << c.slope << " cubic " << cubic);
      auto wide = cubic ? k().LookupWavetableCubicFloat : k().LookupWavetableLinearFloat;
      auto baseline = cubic ? base.LookupWavetableCubicFloat : base.LookupWavetableLinearFloat;
      std::vector<float> got(n), want(n);
      wide(&holder, got.data(), phase.data(), n);
      baseline(&holder, want.data(), phase.data(), n);
      for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(SameFloat(got[i], want[i])) << "element " << i;
    }
  }
}

TEST_P(WideOscillator, SignedPowerBlocksGivePlusZeroForMinusZero) {
  // A table of -0 everywhere: the blocks read -0 and raise it to +0.
  std::vector<float> storage(kWavetableStorage, -0.0f);
  WavetableHolder holder{storage.data() + 1};
  const int32_t n = 19;
  std::vector<float> phase(n, 0.25f), params(n, 1.0f), out(n);
  k().ShapeSignedPower(&holder, out.data(), phase.data(), params.data(), 0, n, 0);
  for (int32_t i = 0; i < n - n % 4; ++i) EXPECT_EQ(Bits(out[i]), 0u) << i;
}

KV_DSP_INSTANTIATE_BUILDS(WideOscillator);

// ---- AVX-512 against AVX2 -----------------------------------------------------------------

TEST(Avx512Oscillator, MatchesAvx2BitForBit) {
  if (DetectedLevel() < RequiredLevel(Build::kAvx512))
    GTEST_SKIP() << "the processor cannot run the avx512 build";
  const BuildFunctions& a = FunctionsOf(Build::kAvx2);
  const BuildFunctions& b = FunctionsOf(Build::kAvx512);
  std::vector<float> storage(kWavetableStorage);
  for (int32_t k = 0; k < kWavetablePoints; ++k)
    storage[k + 1] = static_cast<float>(1.3 * std::sin(2 * M_PI * k / kWavetablePoints) + 0.2);
  CopyWavetableGuards(storage.data());
  WavetableHolder holder{storage.data() + 1};
  using Shaper = decltype(a.ShapeBend);
  for (int32_t n : {0, 3, 4, 8, 16, 17, 31, 300}) {
    std::vector<float> phase(n + 1), params(n + 1);
    for (int32_t i = 0; i <= n; ++i) {
      phase[i] = static_cast<float>((i * 37) % 101) / 100.0f;
      params[i] = static_cast<float>((i * 7) % 11) / 10.0f;
    }
    auto same = [&](const std::vector<float>& x, const std::vector<float>& y, int32_t slot, int32_t from,
                    int32_t to) {
      for (int32_t i = 0; i < n; ++i)
        if (i < from || i >= to) EXPECT_TRUE(SameFloat(x[i], y[i])) << "slot " << slot << " count " << n << " element " << i;
    };
    std::vector<float> x(n + 1), y(n + 1);
    a.LookupWavetableLinearFloat(&holder, x.data(), phase.data(), n);
    b.LookupWavetableLinearFloat(&holder, y.data(), phase.data(), n);
    same(x, y, 0, 0, 0);
    a.LookupWavetableCubicFloat(&holder, x.data(), phase.data(), n);
    b.LookupWavetableCubicFloat(&holder, y.data(), phase.data(), n);
    same(x, y, 1, 0, 0);
    EXPECT_EQ(a.FillPhaseRampFloat(x.data(), 0.3, 0.0137, n), b.FillPhaseRampFloat(y.data(), 0.3, 0.0137, n));
    same(x, y, 2, 0, 0);
    // Slots 3 and 4: the elements between the last multiples of 16 and of 8 are fused
    // at AVX-512 only.
    EXPECT_EQ(a.RenderWavetableLinearFloat(&holder, x.data(), 0.3, 0.0137, n),
              b.RenderWavetableLinearFloat(&holder, y.data(), 0.3, 0.0137, n));
    same(x, y, 3, n - n % 16, n - n % 8);
    EXPECT_EQ(a.RenderWavetableCubicFloat(&holder, x.data(), 0.3, 0.0137, n),
              b.RenderWavetableCubicFloat(&holder, y.data(), 0.3, 0.0137, n));
    same(x, y, 4, n - n % 16, n - n % 8);
    const Shaper wideA[] = {a.ShapeBend, a.ShapePowerCurve, a.ShapeSqueeze, a.ShapeSync, a.ShapeSyncEdgeWindow,
                            a.ShapeSyncHannWindow, a.ShapeSineRing, a.ShapeChirp, a.ShapeChirpEdgeWindow,
                            a.ShapeChirpHannWindow, a.ShapeSCurve, a.ShapeOffset, a.ShapeSplit, a.ShapeMirrorBend,
                            a.ShapeMirrorPowerCurve, a.ShapeReflect, a.ShapeReverseBlend, a.ShapeInvertAbove,
                            a.ShapeFoldAbove, a.ShapeFloorClip, a.ShapeDeadZone, a.ShapeSignedPower,
                            a.ShapeQuantize, a.ShapeOffsetRing, a.ShapeReverseRing, a.ShapeSelfCompose,
                            a.ShapeSelfComposeTwice, a.ShapeSelfModulate, a.ShapeSelfModulateTwice};
    const Shaper wideB[] = {b.ShapeBend, b.ShapePowerCurve, b.ShapeSqueeze, b.ShapeSync, b.ShapeSyncEdgeWindow,
                            b.ShapeSyncHannWindow, b.ShapeSineRing, b.ShapeChirp, b.ShapeChirpEdgeWindow,
                            b.ShapeChirpHannWindow, b.ShapeSCurve, b.ShapeOffset, b.ShapeSplit, b.ShapeMirrorBend,
                            b.ShapeMirrorPowerCurve, b.ShapeReflect, b.ShapeReverseBlend, b.ShapeInvertAbove,
                            b.ShapeFoldAbove, b.ShapeFloorClip, b.ShapeDeadZone, b.ShapeSignedPower,
                            b.ShapeQuantize, b.ShapeOffsetRing, b.ShapeReverseRing, b.ShapeSelfCompose,
                            b.ShapeSelfComposeTwice, b.ShapeSelfModulate, b.ShapeSelfModulateTwice};
    // Shift 33 acts as 1 in the vector lanes too.
    for (int s = 0; s < 29; ++s)
      for (int32_t shift : {0, 1, 8, 30, 33})
        for (uint8_t interpolate : {0, 1}) {
          wideA[s](&holder, x.data(), phase.data(), params.data(), shift, n, interpolate);
          wideB[s](&holder, y.data(), phase.data(), params.data(), shift, n, interpolate);
          same(x, y, s + 5, 0, 0);
        }
  }
}

}  // namespace
}  // namespace kvdsp
