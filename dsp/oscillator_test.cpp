// Wavetable readers, phase ramps, phase shapers and the resampler over every build,
// against one reference written from the formulas element by element.
#include <emmintrin.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/build_testing.h"
#include "dsp/wavetable.h"

namespace kvdsp {
namespace {

// Recomputes outputs with scalar formulas and compares them with what the build under test,
// reached through k(), wrote. RefRead turns a phase into a table reading, and ShapedPhase and
// RefShaper build the shapers on top of it. The block, wide and fused flags pick the rounding an
// element gets, because elements in whole blocks and the leftover ones are computed in different
// orders and the comparisons are mostly exact. Slots preset to kSentinel behind an output reveal
// writes past the count. The last two tests compare no values and only drive extreme inputs
// through reads of guarded storage.
constexpr float kSentinel = 9876.5f;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- Tables --------------------------------------------------------------------------

struct Table {
  std::vector<float> storage = std::vector<float>(kWavetableStorage);
  // Element 1 of the storage is point 0, which leaves element 0 for guard point -1. The pointer
  // follows the vector's buffer: a moved Table keeps it valid, but a copied one would still point
  // into the source's storage. It also relies on storage being declared first.
  WavetableHolder holder{storage.data() + 1};
  // Wraps by mask and so does not depend on the guard points: At(-1) is point 8191 and At(8192) is
  // point 0. A wrong guard copy therefore shows up as a difference from the reference.
  float At(int64_t k) const { return holder.points[k & (kWavetablePoints - 1)]; }
};

// A shape with values beyond [-1, 1], so the limits of the self-referring shapers act.
Table ShapeTable() {
  Table t;
  for (int32_t k = 0; k < kWavetablePoints; ++k) {
    double x = 2.0 * M_PI * k / kWavetablePoints;
    // At k = 2048 this is 1.3 + 0 - 0.1 = 1.2 and at k = 6144 it is -1.4, so both sides of a clamp
    // to [-1, 1] are reached.
    t.storage[k + 1] = static_cast<float>(1.3 * std::sin(x) + 0.4 * std::cos(3 * x) - 0.1);
  }
  // Comes after the loop because the guards are copies of points that must already be set.
  CopyWavetableGuards(t.storage.data());
  return t;
}

// Point k = k/8192: the table read at a phase gives the phase back (modulo 1).
Table RampTable() {
  Table t;
  // Each k/8192 is exact in float, since k has at most 13 bits and the divisor is a power of two.
  for (int32_t k = 0; k < kWavetablePoints; ++k) t.storage[k + 1] = static_cast<float>(k) / 8192.0f;
  CopyWavetableGuards(t.storage.data());
  return t;
}

// ---- The reference -------------------------------------------------------------------

int32_t Trunc(float x) {
  // The intrinsic gives the minimum int32_t for NaN and for values out of range, where a plain C++
  // cast would be undefined.
  return _mm_cvttss_si32(_mm_set_ss(x));
}

// The parentheses fix the order of rounding, and the tests compare exactly, so regrouping a term
// breaks them even where the algebra is the same. At f = 0 the result is p1; at f = 1 the terms
// add up to p2, apart from rounding.
float CatmullRom(float p0, float p1, float p2, float p3, float f) {
  float a3 = ((((p1 - p2) * 3.0f) - p0) + p3) * 0.5f;
  float a2 = ((p2 + p2) + p0) - (((p1 * 5.0f) + p3) * 0.5f);
  float a1 = (p2 - p0) * 0.5f;
  float g = f * f;
  return ((((g * a3) * f) + (a2 * g)) + (a1 * f)) + p1;
}

// The wide builds' single Catmull-Rom read, with its fused steps.
float CatmullRomFused(float p0, float p1, float p2, float p3, float f) {
  // std::fma rounds once where a product and a sum round twice. The places where it is used, and
  // the operands it takes, are therefore part of the expected result.
  float a3 = (p3 + std::fma(p1 - p2, 3.0f, -p0)) * 0.5f;
  float a2 = ((p2 * 2.0f) + p0) - std::fma(p1, 5.0f, p3) * 0.5f;
  float a1 = (p2 - p0) * 0.5f;
  float g = f * f;
  // The two inner steps are fused, but adding p1 remains a rounding of its own.
  return std::fma(a1, f, std::fma(g * a3, f, g * a2)) + p1;
}

// `fused`: a single element of a wide build, whose last step is fused.
float RefRead(const Table& t, float phase, bool cubic, bool fused = false) {
  // Truncation goes toward zero, so a negative phase gets a negative fraction: x = -1.25 gives n =
  // -1 and f = -0.25, and the reading extrapolates from point -1 instead of interpolating from
  // point -2.
  float x = phase * 8192.0f;
  int32_t n = Trunc(x);
  float f = x - static_cast<float>(n);
  // Widened because Trunc can return the minimum int32_t, for which m - 1 would overflow in 32
  // bits.
  int64_t m = n;
  if (!cubic)
    return fused ? std::fma(f, t.At(m + 1) - t.At(m), t.At(m)) : (t.At(m + 1) - t.At(m)) * f + t.At(m);
  if (fused) return CatmullRomFused(t.At(m - 1), t.At(m), t.At(m + 1), t.At(m + 2), f);
  return CatmullRom(t.At(m - 1), t.At(m), t.At(m + 1), t.At(m + 2), f);
}

// Maps [0, d] onto [0, 0.5] and [d, 1] onto [0.5, 1]. For v in [0, 1], d runs from 0.01 to 0.99,
// so neither divisor reaches zero. At v = 0.5, d is 0.5 and the phase comes back unchanged.
float Bend(float x, float v, bool fused = false) {
  float d = fused ? std::fma(v, 0.98f, 0.01f) : v * 0.98f + 0.01f;
  return x <= d ? (x * 0.5f) / d : ((x - d) * 0.5f) / (1.0f - d) + 0.5f;
}
// The exponent is 2 to the power 3 * |2v - 1|: 1 at v = 0.5 and 8 at both ends. The lower half of
// the parameter range applies it to 1 - x and flips the result, so x = 0.5 gives 0.5^8, about
// 0.004, at v = 1 and about 0.996 at v = 0.
float PowerCurve(float x, float v, bool limit) {
  auto exp2 = Libm(exp2f);
  auto pow = Libm(powf);
  if (v >= 0.5f) {
    float s = pow(x, exp2(((v + v) - 1.0f) * 3.0f));
    // Only an x above 1 can exceed 1 here, and only callers that pass limit have it cut off.
    return limit && s > 1.0f ? 1.0f : s;
  }
  float s = 1.0f - pow(1.0f - x, exp2((1.0f - (v + v)) * 3.0f));
  // A negative x makes the power exceed 1, which would turn the result negative.
  return s < 0.0f ? 0.0f : s;
}
// Falls from 1 at p = 0 to 0 at p = 0.5 and rises back to 1 at p = 1; p = 0.25 gives 0.5.
float Mirror(float p) {
  return std::fabs((p + p) - 1.0f);
}
// The factor runs from 1 to 16 over v in [0, 1]. The product may pass 1, for example 16 * 0.5 = 8,
// and relies on the table read to wrap it.
float Sync(float p, float v, bool fused = false) {
  return (fused ? std::fma(v, 15.0f, 1.0f) : (v * 15.0f) + 1.0f) * p;
}
// Computes p + 15 * v * p * p. Blocks multiply by the second p last and single elements multiply
// it first, which can differ in the last bit. With wide set both forms end in a fused step, but
// each keeps its own order.
float Chirp(float p, float v, bool block, bool wide = false) {
  if (wide) return block ? std::fma((p * 15.0f) * v, p, p) : std::fma((p * p) * 15.0f, v, p);
  return block ? (((p * 15.0f) * v) * p) + p : (((p * p) * 15.0f) * v) + p;
}
// Rises from 0 at p = 0 to 1 at p = 0.25, holds 1 up to 0.75 and falls back to 0 at p = 1; p =
// 0.125 gives 0.5. Blocks use the float cosine and single elements the double one, so the two
// forms need not agree bit for bit.
float EdgeWindow(float p, bool block) {
  if (block) {
    // Past the middle the cosine takes p - 0.5, a whole period of 4 * pi * p away. The strict
    // comparison below makes p = 0.25 and p = 0.75 give exactly 1, as in the single form.
    float q = p - 0.5f;
    float c = Libm(cosf)((p < 0.5f ? p : q) * 12.566371f);
    return 0.25f < std::fabs(q) ? (1.0f - c) * 0.5f : 1.0f;
  }
  if (p >= 0.25f && p <= 0.75f) return 1.0f;
  double x = p < 0.25f ? double(p) : double(p) - 0.5;
  return static_cast<float>((1.0 - Libm(static_cast<double (*)(double)>(cos))(x * 12.566370614359172)) * 0.5);
}
// One raised cosine over the cycle: 0 at p = 0, 0.5 at p = 0.25 and 1 at p = 0.5. As with the edge
// window, float in blocks and double in single elements.
float HannWindow(float p, bool block) {
  if (block) return (1.0f - Libm(cosf)(p * 6.2831855f)) * 0.5f;
  return static_cast<float>(
      (1.0 - Libm(static_cast<double (*)(double)>(cos))(double(p) * 6.283185307179586)) * 0.5);
}
// A NaN fails both comparisons and passes through. Callers that pass kInf as the upper bound limit
// only from below.
float Clamp(float x, float low, float high) {
  x = x > high ? high : x;
  return x < low ? low : x;
}

// The shaped phase of the shapers that only bend the phase (types 1-4, 8, 11-16, 23).
// `wide`: with the fused steps of the wide builds (their vector-function blocks are
// checked against a bound instead, see VectorBlocks).
bool ShapedPhase(int type, float p, float v, bool block, bool wide, float* s) {
  // Types 4 and 23 use this flag and fuse in single elements only. Types 1, 3, 13 and 14 take wide
  // directly, because their blocks fuse that step too.
  bool fused = wide && !block;
  switch (type) {
    case 1:
      *s = Bend(p, v, wide);
      return true;
    case 2:
      *s = PowerCurve(p, v, false);
      return true;
    case 3: {
      // Fits the whole cycle into [0, d] and reads phase 0 after it. At v = 0.5, d is 0.505, so p
      // = 0.25 reads at about 0.495.
      float d = wide ? std::fma(v, 0.99f, 0.01f) : v * 0.99f + 0.01f;
      *s = p > d ? 0.0f : p / d;
      return true;
    }
    case 4:
      *s = Sync(p, v, fused);
      return true;
    case 8:
      *s = Chirp(p, v, block, wide);
      return true;
    case 11: {
      // The exponent runs from e^-4 to e^4 and is 1 at v = 0.5, where the curve is the identity.
      // Both halves of the curve give 0.5 at p = 0.5, so they join there.
      float k = Libm(expf)((v * 8.0f) + (-4.0f));
      float r = p <= 0.5f ? Libm(powf)(p + p, k) * 0.5f : 1.0f - Libm(powf)(2.0f * (1.0f - p), k) * 0.5f;
      *s = r > 1.0f ? 1.0f : r;
      return true;
    }
    case 12:
      *s = p + v;
      return true;
    case 13: {
      // Two full cycles, one on each side of d: the left ratio climbs toward 1 and the right
      // expression starts again from 0 at p = d. As d stays within 0.01 to 0.99, neither divisor
      // is zero.
      float d = wide ? std::fma(v, 0.98f, 0.01f) : v * 0.98f + 0.01f;
      *s = p < d ? p / d : 1.0f - (1.0f - p) / (1.0f - d);
      return true;
    }
    case 14:
      *s = Bend(Mirror(p), v, wide);
      return true;
    case 15:
      *s = PowerCurve(Mirror(p), v, true);
      return true;
    // The inner test holds the reflected phase at 0 when p is above 1.
    case 16:
      *s = p >= v ? (1.0f - p < 0.0f ? 0.0f : 1.0f - p) : p;
      return true;
    case 23: {
      // The number of steps per cycle grows from 2 at v = 0 to 102 at v = 1. With m = 2, p = 0.7
      // gives floor(1.4) / 2 = 0.5.
      float m = fused ? std::fma(v * v, 100.0f, 2.0f) : ((v * v) * 100.0f) + 2.0f;
      *s = Libm(floorf)(p * m) / m;
      return true;
    }
    default:
      return false;
  }
}

// The shape types whose wide blocks compute with vector functions: powers (2, 11, 15,
// 22), the windows' cosine (5, 6, 9, 10) and the ring's sine (7).
bool VectorBlocks(int type) {
  return type == 2 || type == 5 || type == 6 || type == 7 || type == 9 || type == 10 || type == 11 ||
         type == 15 || type == 22;
}

// a * b + c, fused where the wide builds fuse it.
float MulAdd(float a, float b, float c, bool fused) {
  return fused ? std::fma(a, b, c) : a * b + c;
}

// Types that only bend the phase are finished after one read at the shaped phase. The others start
// from y, the plain reading at p, and combine it with a window, a threshold or further reads. All
// reads go through T, so they share the element's interpolation and rounding.
float RefShaper(int type, const Table& t, float p, float v, bool block, bool cubic, bool wide = false) {
  bool fused = wide && !block;
  auto T = [&](float x) { return RefRead(t, x, cubic, fused); };
  float s;
  if (ShapedPhase(type, p, v, block, wide, &s)) return T(s);
  float y = T(p);
  switch (type) {
    case 5:
      return EdgeWindow(p, block) * T(Sync(p, v, fused));
    case 6:
      return HannWindow(p, block) * T(Sync(p, v, fused));
    case 7: {
      // The same product in three groupings: single elements of wide builds, blocks, and single
      // elements of the baseline.
      if (fused) return Libm(sinf)(std::fma(v, 15.0f, 1.0f) * (p * 6.2831855f)) * y;
      float m = (v * 15.0f) + 1.0f;
      return Libm(sinf)(block ? (m * p) * 6.2831855f : m * (p * 6.2831855f)) * y;
    }
    case 9:
      return EdgeWindow(p, block) * T(Chirp(p, v, block, wide));
    case 10:
      return HannWindow(p, block) * T(Chirp(p, v, block, wide));
    case 17: {
      // Reads the cycle backwards; a p above 1 is held at phase 0.
      float b = T(Clamp(1.0f - p, 0.0f, kInf));
      return MulAdd(b - y, v, y, fused);
    }
    case 18:
      // Tests the phase after the table has been read, which is why this type cannot write over
      // its phase array.
      return p > v ? -y : y;
    case 19: {
      // Maps the parameter range [0, 1] onto a threshold in [-1, 1].
      float th = (v + v) - 1.0f;
      // Values from the threshold up to 1 are reversed within that span: with th = 0, y = 0.75
      // becomes 0.25 and y = 0 becomes 1.
      return th <= y ? (1.0f - y) + th : y;
    }
    case 20: {
      float th = (v + v) - 1.0f;
      return y > th ? y : th;
    }
    case 21:
      // The strict comparison keeps a value whose size equals v, so v = 0 changes nothing.
      return v > std::fabs(y) ? 0.0f : y;
    case 22: {
      // The exponent runs from 1/20 to 20 and is 1 at v = 0.5. The sign is taken off before the
      // power and put back after it, since powf of a negative base with a fractional exponent is
      // NaN.
      float k = Libm(powf)(20.0f, (v + v) - 1.0f);
      return y >= 0.0f ? Libm(powf)(y, k) : -Libm(powf)(-y, k);
    }
    case 24:
      return T(v + p) * y;
    case 25: {
      float b = T(Clamp(1.0f - p, 0.0f, kInf));
      // At v = 0 this is y and at v = 1 it is the product of the forward and the reversed reading.
      return MulAdd((b * y) - y, v, y, fused);
    }
    case 26:
      // Turns the reading into a phase: -1 becomes 0 and 1 becomes 1, with values outside clamped
      // first. The blend takes wide and not fused because the blocks fuse it as well.
      return MulAdd(T(Clamp((y + 1.0f) * 0.5f, 0.0f, 1.0f)) - y, v, y, wide);
    case 27: {
      float w1 = T(Clamp((y + 1.0f) * 0.5f, 0.0f, 1.0f));
      return MulAdd(T(Clamp((w1 + 1.0f) * 0.5f, 0.0f, 1.0f)) - y, v, y, wide);
    }
    case 28:
      // The gain runs from 0.5 to 8.5. With y + 1 in [0, 2] the phase spans one cycle at v = 0 and
      // 17 cycles at v = 1.
      return T((Clamp(y, -1.0f, 1.0f) + 1.0f) * (((v * v) * 8.0f) + 0.5f));
    case 29: {
      // A smaller gain range than type 28, 0.5 to 2.5, applied in each of the two passes.
      float g = ((v * v) * 2.0f) + 0.5f;
      float y2 = T((Clamp(y, -1.0f, 1.0f) + 1.0f) * g);
      return T((Clamp(y2, -1.0f, 1.0f) + 1.0f) * g);
    }
  }
  // Reached only for a type outside 1 to 29; types 1 to 29 all return earlier.
  ADD_FAILURE() << "no shape type " << type;
  return 0.0f;
}

using ShaperFn = void(const WavetableHolder*, float*, const float*, const float*, int32_t, int32_t, uint8_t);

// The position in the array is the type number minus one, so the order must follow the case labels
// of ShapedPhase and RefShaper. There is no range check: type must be from 1 to 29.
ShaperFn* ShaperOf(const BuildFunctions& k, int type) {
  ShaperFn* const shapers[] = {k.ShapeBend,
                               k.ShapePowerCurve,
                               k.ShapeSqueeze,
                               k.ShapeSync,
                               k.ShapeSyncEdgeWindow,
                               k.ShapeSyncHannWindow,
                               k.ShapeSineRing,
                               k.ShapeChirp,
                               k.ShapeChirpEdgeWindow,
                               k.ShapeChirpHannWindow,
                               k.ShapeSCurve,
                               k.ShapeOffset,
                               k.ShapeSplit,
                               k.ShapeMirrorBend,
                               k.ShapeMirrorPowerCurve,
                               k.ShapeReflect,
                               k.ShapeReverseBlend,
                               k.ShapeInvertAbove,
                               k.ShapeFoldAbove,
                               k.ShapeFloorClip,
                               k.ShapeDeadZone,
                               k.ShapeSignedPower,
                               k.ShapeQuantize,
                               k.ShapeOffsetRing,
                               k.ShapeReverseRing,
                               k.ShapeSelfCompose,
                               k.ShapeSelfComposeTwice,
                               k.ShapeSelfModulate,
                               k.ShapeSelfModulateTwice};
  return shapers[type - 1];
}

// The members that read the phase again after the lookup need distinct arrays.
bool InPlaceAllowed(int type) {
  return type != 5 && type != 6 && type != 7 && type != 9 && type != 10 && type != 18;
}

// Phases in [0, 1] with the table's landmarks among them.
std::vector<float> Phases(int32_t n) {
  // The mark 8191.5 / 8192 lies halfway between the last point and the wrapped first one.
  static const float kMarks[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 0.125f, 8191.5f / 8192, 0.2f, 0.9f};
  // A negative count gives an empty array. Every fifth element takes a mark; the others are
  // hundredths scattered over [0, 1], such as 0.37 for i = 1.
  std::vector<float> p(n > 0 ? n : 0);
  for (int32_t i = 0; i < n; ++i)
    p[i] = i % 5 == 0 ? kMarks[(i / 5) % 9] : static_cast<float>((i * 37) % 101) / 100.0f;
  return p;
}
std::vector<float> Parameters(int32_t n) {
  // Holds at least one element even for a count of zero or less. The values are tenths from 0.0 to
  // 1.0 in a mixed order: 0.0, 0.7, 0.3 and so on.
  std::vector<float> v(n > 0 ? n : 1);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 7) % 11) / 10.0f;
  return v;
}

// Fixture for one build per test parameter. In FusedTail the boundary is a multiple of four
// whatever the register width, because the wide readers step down to four lanes before they go
// element by element: of 13 elements only number 12 is fused.
class Oscillator : public BuildTest {
 protected:
  bool Wide() const { return GetParam() != Build::kBaseline; }
  // Whether element i of n is one of the single elements that fuse their last steps.
  bool FusedTail(int32_t i, int32_t n) const { return Wide() && i >= n - n % 4; }
};

// ---- Readers and ramps ---------------------------------------------------------------

TEST_P(Oscillator, ReadersMatchTheReferenceAtEveryCount) {
  Table t = ShapeTable();
  for (bool cubic : {false, true}) {
    auto* fn = cubic ? k().LookupWavetableCubicFloat : k().LookupWavetableLinearFloat;
    for (int32_t n : kCaseCounts) {
      SCOPED_TRACE(::testing::Message() << (cubic ? "cubic" : "linear") << " count " << n);
      // max(n, 0) keeps the size valid for negative counts, and the two extra slots must still
      // hold the sentinel afterwards.
      std::vector<float> phase = Phases(n), out(std::max(n, 0) + 2, kSentinel);
      fn(&t.holder, out.data(), phase.data(), n);
      for (int32_t i = 0; i < n; ++i)
        ASSERT_TRUE(SameFloat(out[i], RefRead(t, phase[i], cubic, FusedTail(i, n)))) << i;
      EXPECT_EQ(out[std::max(n, 0)], kSentinel);
      EXPECT_EQ(out[std::max(n, 0) + 1], kSentinel);
      // Runs again with the phase array as the output. A reader that stored a result before
      // loading a phase it still needs would differ from the first run.
      std::vector<float> same = phase;
      fn(&t.holder, same.data(), same.data(), n);
      for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(SameFloat(same[i], out[i])) << "in place " << i;
    }
  }
}

TEST_P(Oscillator, ReadersHitThePointsAndWrapAtTheEnd) {
  Table t = ShapeTable();
  for (auto* fn : {k().LookupWavetableLinearFloat, k().LookupWavetableCubicFloat}) {
    // All of these are whole table positions, so the fraction is 0 and the stored point must come
    // back exactly. Phases 1.0 and 3.0 give indices 8192 and 24576, which wrap to 0; 1.5 gives
    // 12288, which wraps to 4096.
    std::vector<float> phase = {0.0f, 1.0f / 8192, 4096.0f / 8192, 8191.0f / 8192, 1.0f, 3.0f, 1.5f};
    std::vector<float> out(phase.size());
    fn(&t.holder, out.data(), phase.data(), static_cast<int32_t>(phase.size()));
    EXPECT_EQ(out[0], t.At(0));
    EXPECT_EQ(out[1], t.At(1));
    EXPECT_EQ(out[2], t.At(4096));
    EXPECT_EQ(out[3], t.At(8191));
    EXPECT_EQ(out[4], t.At(0));
    EXPECT_EQ(out[5], t.At(0));
    EXPECT_EQ(out[6], t.At(4096));
  }
  // Halfway past the last point the linear reader averages it with point 0.
  float phase = 8191.5f / 8192, out = 0;
  k().LookupWavetableLinearFloat(&t.holder, &out, &phase, 1);
  // Multiplying by 0.5 is exact here, so the fused and the unfused form agree and one expectation
  // serves all builds.
  EXPECT_EQ(out, (t.At(0) - t.At(8191)) * 0.5f + t.At(8191));
  k().LookupWavetableCubicFloat(&t.holder, &out, &phase, 1);
  EXPECT_EQ(out, CatmullRom(t.At(8190), t.At(8191), t.At(0), t.At(1), 0.5f));
}

// Negative values wrap modulo 2^32: -0.25 becomes -1073741823 and then 3221225473, the phase 0.75.
uint32_t Accumulator(double v) {
  double f = v - std::trunc(v);
  return static_cast<uint32_t>(static_cast<uint64_t>(_mm_cvttsd_si64(_mm_set_sd(f * 4294967295.0))));
}

TEST_P(Oscillator, PhaseRampsMatchTheReferenceAtEveryCount) {
  Table t = ShapeTable();
  const double kToPhase = 1.0 / 4294967295.0;
  const double starts[] = {0.0, -0.25, 0.3, 7.75};
  const double steps[] = {0.25, 1.0 / 8192, 0.013, -0.37, 1.5};
  for (double start : starts) {
    for (double step : steps) {
      for (int32_t n : kCaseCounts) {
        SCOPED_TRACE(::testing::Message() << "start " << start << " step " << step << " count " << n);
        size_t size = std::max(n, 0) + 1;
        std::vector<float> ramp(size, kSentinel), lin(size, kSentinel), cub(size, kSentinel);
        double r2 = k().FillPhaseRampFloat(ramp.data(), start, step, n);
        double r3 = k().RenderWavetableLinearFloat(&t.holder, lin.data(), start, step, n);
        double r4 = k().RenderWavetableCubicFloat(&t.holder, cub.data(), start, step, n);
        uint32_t c = Accumulator(start), d = Accumulator(step);
        // The wide builds fuse the elements after their last whole block.
        int32_t width = GetParam() == Build::kAvx512 ? 16 : 8;
        // Unsigned overflow of c is the wrap of the phase at the end of a cycle, so no reduction
        // is needed, and a negative step works as a large positive one.
        for (int32_t i = 0; i < n; ++i, c += d) {
          ASSERT_EQ(ramp[i], static_cast<float>(c * kToPhase)) << i;
          // The top 13 bits are the index, 0 to 8191, and the low 19 bits the fraction, which
          // float holds exactly.
          int32_t p = static_cast<int32_t>(c >> 19);
          float f = static_cast<float>(c & 0x7FFFF) * 0x1p-19f;
          float p0 = t.At(p - 1), p1 = t.At(p), p2 = t.At(p + 1), p3 = t.At(p + 2);
          // The leftover here is everything after the last block of the build's full width, unlike
          // FusedTail. With 13 elements and a width of 8, elements 8 to 12 are fused.
          if (Wide() && i >= n - n % width) {
            ASSERT_EQ(lin[i], std::fma(f, p2 - p1, p1)) << i;
            ASSERT_EQ(cub[i], CatmullRomFused(p0, p1, p2, p3, f)) << i;
          } else {
            ASSERT_EQ(lin[i], (p2 - p1) * f + p1) << i;
            ASSERT_EQ(cub[i], CatmullRom(p0, p1, p2, p3, f)) << i;
          }
        }
        // The ramp returns the next phase through float and 2^-32, while the two renderers return
        // it in double with the divisor 2^32 - 1, so the same accumulator can give different
        // values.
        EXPECT_EQ(r2, static_cast<float>(c) * 0x1p-32f);
        EXPECT_EQ(r3, c * kToPhase);
        EXPECT_EQ(r4, c * kToPhase);
        EXPECT_EQ(ramp[size - 1], kSentinel);
        EXPECT_EQ(lin[size - 1], kSentinel);
        EXPECT_EQ(cub[size - 1], kSentinel);
      }
    }
  }
}

TEST_P(Oscillator, PhaseRampEdgeValues) {
  Table t = ShapeTable();
  float out[4];
  // A step of 0.25 is 1073741823 units, so four steps reach 4294967292. That rounds to 2^32 in
  // float and gives exactly 1.0; in double it stays 3 units below the full cycle, which is the
  // value the renderer returns below.
  EXPECT_EQ(k().FillPhaseRampFloat(out, 0.0, 0.25, 4), 1.0);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(k().RenderWavetableLinearFloat(&t.holder, out, 0.0, 0.25, 4), 0.9999999993015081);
  // The result is the phase after the last element, -0.25 + 0.1, and not that of the last element
  // written.
  EXPECT_EQ(k().FillPhaseRampFloat(out, -0.25, 0.1, 1), static_cast<float>(Accumulator(-0.15)) * 0x1p-32f);
  EXPECT_EQ(out[0], 0.75f);
  // A step of 1/8192 is 524287 units, one short of a point: the second element still
  // reads point 0, at fraction 524287/524288.
  k().RenderWavetableLinearFloat(&t.holder, out, 0.0, 1.0 / 8192, 2);
  float f = 524287.0f / 524288.0f;
  EXPECT_EQ(out[1], (t.At(1) - t.At(0)) * f + t.At(0));
  // Nothing to write: the start's fraction, in float and in double precision.
  EXPECT_EQ(k().FillPhaseRampFloat(out, 1.3, 0.1, 0), static_cast<float>(Accumulator(1.3)) * 0x1p-32f);
  // A negative count behaves like zero and leaves the accumulator at the start.
  EXPECT_EQ(k().RenderWavetableCubicFloat(&t.holder, out, 1.3, 0.1, -5), Accumulator(1.3) / 4294967295.0);
}

// ---- Shapers -------------------------------------------------------------------------

// Every element equals the reference's, with the wide builds' fused steps; the wide
// blocks that use vector functions come within a loose bound of the C library's
// values here (their precise bounds are checked on the ramp table below).
TEST_P(Oscillator, ShapersMatchTheReferenceAtEveryCount) {
  for (const Table& t : {ShapeTable(), RampTable()})
  for (int type = 1; type <= 29; ++type) {
    ShaperFn* fn = ShaperOf(k(), type);
    // A shift of 30 makes all elements share parameter 0, and 34 acts as 2 because only the low
    // five bits count.
    for (int32_t shift : {0, 1, 2, 8, 30, 34}) {
      // Any nonzero value selects the cubic reader, so 1 and 7 must give the same readings.
      for (uint8_t interpolate : {0, 1, 7}) {
        std::vector<int32_t> counts(std::begin(kCaseCounts), std::end(kCaseCounts));
        counts.insert(counts.end(), {12, 13});  // blocks of 8 and 4, then one single element
        for (int32_t n : counts) {
          SCOPED_TRACE(::testing::Message() << "type " << type << " shift " << shift << " interpolate "
                                            << int(interpolate) << " count " << n);
          std::vector<float> phase = Phases(n), param = Parameters(n);
          size_t size = std::max(n, 0) + 2;
          std::vector<float> out(size, kSentinel);
          fn(&t.holder, out.data(), phase.data(), param.data(), shift, n, interpolate);
          int32_t blocks = n - n % 4;
          for (int32_t i = 0; i < n; ++i) {
            bool block = i < blocks;
            // One parameter serves 2^shift neighbouring elements: with shift 2, element 5 uses
            // param[1].
            float want = RefShaper(type, t, phase[i], param[i >> (shift & 31)], block, interpolate != 0, Wide());
            if (Wide() && block && VectorBlocks(type))
              ASSERT_NEAR(out[i], want, 1e-4 * std::max(1.0f, std::fabs(want))) << "element " << i;
            else
              ASSERT_TRUE(SameFloat(out[i], want)) << "element " << i << ": " << out[i] << " instead of " << want;
          }
          EXPECT_EQ(out[size - 2], kSentinel);
          EXPECT_EQ(out[size - 1], kSentinel);
          if (InPlaceAllowed(type) && n > 0) {
            std::vector<float> same = phase;
            fn(&t.holder, same.data(), same.data(), param.data(), shift, n, interpolate);
            for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(SameFloat(same[i], out[i])) << "in place " << i;
          }
        }
      }
    }
  }
}

// On the ramp table the output of a phase-bending shaper is its shaped phase (modulo
// one period, away from the table's ends), checked against the kernels' own formulas, written out.
TEST_P(Oscillator, ShapersOnARampTableGiveTheShapedPhase) {
  Table t = RampTable();
  // Written in double and without regard to rounding order, so a mistake shared by the kernels and
  // the float reference would still show here.
  auto formula = [](int type, double p, double v) {
    double d = v * 0.98 + 0.01;
    auto bend = [&](double x) { return x <= d ? x * 0.5 / d : (x - d) * 0.5 / (1 - d) + 0.5; };
    auto power = [&](double x, bool limit) {
      double e = v >= 0.5 ? 2 * v - 1 : 1 - 2 * v, kk = std::pow(2.0, 3 * e);
      // The 1e9 means no upper limit, since x stays within [0, 1] here.
      return v >= 0.5 ? std::min(limit ? 1.0 : 1e9, std::pow(x, kk)) : std::max(0.0, 1 - std::pow(1 - x, kk));
    };
    double x = std::fabs(2 * p - 1);
    switch (type) {
      case 1:
        return bend(p);
      case 2:
        return power(p, false);
      case 3:
        return p > v * 0.99 + 0.01 ? 0.0 : p / (v * 0.99 + 0.01);
      case 4:
        return (v * 15 + 1) * p;
      case 8:
        return p + 15 * v * p * p;
      case 11: {
        double kk = std::exp(8 * v - 4);
        return p <= 0.5 ? 0.5 * std::pow(2 * p, kk) : std::min(1.0, 1 - 0.5 * std::pow(2 * (1 - p), kk));
      }
      case 12:
        return p + v;
      case 13:
        return p < d ? p / d : 1 - (1 - p) / (1 - d);
      case 14:
        return bend(x);
      case 15:
        return power(x, true);
      case 16:
        return p >= v ? std::max(0.0, 1 - p) : p;
      default: {  // 23
        double m = 100 * v * v + 2;
        return std::floor(p * m) / m;
      }
    }
  };
  const int32_t n = 10;  // two blocks of four and two single elements
  const float phases[n] = {0.0f, 0.1f, 0.2f, 0.3f, 0.45f, 0.55f, 0.7f, 0.8f, 0.95f, 0.6f};
  for (int type : {1, 2, 3, 4, 8, 11, 12, 13, 14, 15, 16, 23}) {
    for (float v : {0.0f, 0.5f, 1.0f}) {
      for (int32_t shift : {0, 2, 30}) {
        for (uint8_t interpolate : {0, 1}) {
          SCOPED_TRACE(::testing::Message() << "type " << type << " v " << v << " shift " << shift
                                            << " interpolate " << int(interpolate));
          // Each parameter group gets v; the others hold values no sample may use.
          std::vector<float> param(n, -7.0f);
          for (int32_t i = 0; i < n; ++i) param[i >> shift] = v;
          float out[n];
          ShaperOf(k(), type)(&t.holder, out, phases, param.data(), shift, n, interpolate);
          for (int32_t i = 0; i < n; ++i) {
            double want = formula(type, phases[i], v);
            // The table only returns phases below 1, so a shaped phase such as 4.8 is compared as
            // 0.8.
            double wrapped = want - std::floor(want), got = out[i];
            // The ramp falls back from 8191/8192 to 0 between the last point and the first:
            // the readings that use both ends of the table are no phases.
            if (wrapped < 1.0 / 8192 || wrapped >= 8190.0 / 8192) continue;
            double distance = std::fabs(got - wrapped);
            // Measures around the cycle, so that values just on either side of the wrap count as
            // close.
            distance = std::min(distance, 1 - distance);
            // The quantizer's steps are where rounding may fall either side.
            if (type == 23 && std::fabs(phases[i] * (100.0 * v * v + 2) -
                                        std::round(phases[i] * (100.0 * v * v + 2))) < 1e-5)
              continue;
            // The tolerance is about a sixth of the distance between two table points, which is
            // 1/8192.
            EXPECT_LT(distance, 2e-5) << "phase " << phases[i] << ": " << got << " instead of " << wrapped;
          }
        }
      }
    }
  }
}

TEST_P(Oscillator, ShaperEdgeValues) {
  Table t = ShapeTable();
  const int32_t n = 9;
  const float phases[n] = {0.0f, 0.125f, 0.25f, 0.4f, 0.5f, 0.6f, 0.75f, 0.9f, 0.125f};
  auto run = [&](ShaperFn* fn, float v) {
    std::vector<float> out(n);
    // Shift 30 maps all nine elements to index 0, so a pointer to the single float v serves as the
    // parameter array.
    fn(&t.holder, out.data(), phases, &v, 30, n, 0);
    return out;
  };
  std::vector<float> plain(n);
  k().LookupWavetableLinearFloat(&t.holder, plain.data(), phases, n);
  // Identities of the shapers at their neutral parameter.
  EXPECT_EQ(run(k().ShapeBend, 0.5f), plain);
  EXPECT_EQ(run(k().ShapePowerCurve, 0.5f), plain);
  EXPECT_EQ(run(k().ShapeSCurve, 0.5f), plain);
  // At v = 1 the squeeze limit d is 0.99 + 0.01 = 1, so the phase is divided by 1.
  EXPECT_EQ(run(k().ShapeSqueeze, 1.0f), plain);
  EXPECT_EQ(run(k().ShapeSync, 0.0f), plain);
  EXPECT_EQ(run(k().ShapeChirp, 0.0f), plain);
  EXPECT_EQ(run(k().ShapeOffset, 0.0f), plain);
  EXPECT_EQ(run(k().ShapeReverseBlend, 0.0f), plain);
  EXPECT_EQ(run(k().ShapeSelfCompose, 0.0f), plain);
  EXPECT_EQ(run(k().ShapeDeadZone, 0.0f), plain);
  // The exponent is 20^0 = 1.
  EXPECT_EQ(run(k().ShapeSignedPower, 0.5f), plain);
  // Windows: zero at phase 0, untouched from 0.25 to 0.75, 0.5 at 0.125.
  for (ShaperFn* fn : {k().ShapeSyncEdgeWindow, k().ShapeChirpEdgeWindow}) {
    std::vector<float> out = run(fn, 0.0f);
    EXPECT_EQ(out[0], 0.0f);
    for (int i : {2, 3, 4, 5, 6}) EXPECT_EQ(out[i], plain[i]) << i;
    EXPECT_NEAR(out[1], plain[1] * 0.5f, 1e-6);  // in a block
    EXPECT_NEAR(out[8], plain[8] * 0.5f, 1e-6);  // a single element
  }
  std::vector<float> hann = run(k().ShapeSyncHannWindow, 0.0f);
  EXPECT_EQ(hann[0], 0.0f);
  EXPECT_EQ(hann[4], plain[4]);
  // InvertAbove at 0 flips all but phase 0; FloorClip at 1 keeps every output at 1 or more.
  std::vector<float> inv = run(k().ShapeInvertAbove, 0.0f);
  // Phase 0 is not above the parameter 0, so this one keeps its sign; comparing bits would also
  // tell 0 from -0.
  EXPECT_EQ(Bits(inv[0]), Bits(plain[0]));
  for (int i = 1; i < n; ++i) EXPECT_EQ(inv[i], -plain[i]);
  for (float y : run(k().ShapeFloorClip, 1.0f)) EXPECT_GE(y, 1.0f);
}

// ---- Position ramp and resampler -----------------------------------------------------

constexpr int64_t kOne = int64_t{1} << 32;

TEST_P(Oscillator, PositionRampStopsPastTheLimit) {
  struct Case {
    int32_t count;
    int64_t start, step, limit;
    // In these cases a run ended by the limit or by overflow reports one less than the number of
    // values stored, and a run that fills its count reports the count. A start already past the
    // limit still stores one value and reports 0.
    int32_t written;
    int64_t result;
    std::vector<int64_t> positions;
  };
  const int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
  const Case cases[] = {
      {10, 0, kOne, 3 * kOne, 3, 4 * kOne, {0, kOne, 2 * kOne, 3 * kOne}},
      {10, 5 * kOne, kOne, 3 * kOne, 0, 6 * kOne, {5 * kOne}},
      {0, 7, 1, 100, 0, 7, {}},
      {-5, 7, 1, 100, -5, 7, {}},
      {3, 0, 2, 100, 3, 6, {0, 2, 4}},
      // The last value written is the one whose successor passes the limit.
      {5, 0, 10, 25, 2, 30, {0, 10, 20}},
      // A sum that would overflow stops the run instead of wrapping.
      {10, kMax - 5, 4, kMax, 1, kMax, {kMax - 5, kMax - 1}},
      {10, kMin + 5, -4, kMax, 1, kMin, {kMin + 5, kMin + 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "count " << c.count << " start " << c.start << " step " << c.step);
    // Preset to -1 so that the slot behind the expected positions shows an extra write.
    std::vector<int64_t> out(12, -1);
    int32_t written = 99;
    EXPECT_EQ(k().FillPositionRampFixed(out.data(), c.count, c.start, c.step, c.limit, &written), c.result);
    EXPECT_EQ(written, c.written);
    for (size_t i = 0; i < c.positions.size(); ++i) EXPECT_EQ(out[i], c.positions[i]) << i;
    EXPECT_EQ(out[c.positions.size()], -1);
  }
  // A million steps add exactly.
  std::vector<int64_t> many(1000001);
  // One element more than a million, so that index 1000000 exists. Its value must equal the
  // integer product exactly, which repeated addition in floating point would not guarantee.
  int32_t written = 0;
  int64_t step = static_cast<int64_t>(0.3 * 4294967296.0);
  k().FillPositionRampFixed(many.data(), 1000001, 12345, step, kMax, &written);
  EXPECT_EQ(many[1000000], 12345 + 1000000 * step);
}

// Blocks convert the low 31 bits as a signed number and add 2^31 when the top bit is set, which
// can round twice; single elements convert the unsigned value in one rounding. Either way a value
// just below 2^32 can round up to a fraction of 1.0.
float Fraction(int64_t p, bool inBlock) {
  uint32_t low = static_cast<uint32_t>(p);
  if (!inBlock) return static_cast<float>(low) * 0x1p-32f;
  float x = static_cast<float>(low & 0x7FFFFFFF);
  if (low & 0x80000000u) x = x + 2147483648.0f;
  return x * 0x1p-32f;
}

// The wide builds' single reads, fused.
float FusedCatmullRom(float p0, float p1, float p2, float p3, float f) {
  // The same steps as CatmullRomFused above, so a change of rounding order has to be made in both.
  float a3 = (p3 + std::fma(p1 - p2, 3.0f, -p0)) * 0.5f;
  float a2 = ((p2 * 2.0f) + p0) - std::fma(p1, 5.0f, p3) * 0.5f;
  float a1 = (p2 - p0) * 0.5f;
  float g = f * f;
  return std::fma(a1, f, std::fma(g * a3, f, g * a2)) + p1;
}

TEST_P(Oscillator, ResamplerMatchesTheReferenceAtEveryCount) {
  const bool wide = GetParam() != Build::kBaseline;
  std::vector<float> source(40);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>(std::sin(0.7 * i) * 3 + i * 0.01);
  const float* src = source.data() + 1;  // room for sample -1
  const int32_t limit = 30;              // and for limit + 2
  struct Run {
    double start, step;
  };
  const Run runs[] = {{0.0, 1.0},          {0.5, 1.0},   {1.0, 0.1234567}, {2.3, 0.01},
                      {0.0, 0.7777777777}, {29.0, -0.3}, {3.0, -1.0},      {5.9, 0.0}};
  std::vector<int32_t> counts(std::begin(kCaseCounts), std::end(kCaseCounts));
  counts.push_back(11);  // one block of 8, then three single positions
  for (const Run& r : runs) {
    for (int32_t n : counts) {
      SCOPED_TRACE(::testing::Message() << "start " << r.start << " step " << r.step << " count " << n);
      size_t size = std::max(n, 0) + 1;
      std::vector<float> out(size, kSentinel);
      k().ResampleCubicFloat(out.data(), n, src, limit, r.start, r.step);
      // Positions are fixed point with 32 fractional bits: 0.5 becomes 2147483648.
      int64_t p = _mm_cvttsd_si64(_mm_set_sd(r.start * 4294967296.0));
      int64_t d = _mm_cvttsd_si64(_mm_set_sd(r.step * 4294967296.0));
      int32_t used = 0;
      // Counts the positions up to the first one outside [0, limit]; the limit itself still
      // counts. Everything from there on must be zero.
      for (int64_t q = p; used < n && q >= 0 && q <= limit * kOne; q += d) ++used;
      // The split into blocks follows the positions used, not n: with 11 used, elements 8 to 10
      // are single ones.
      int32_t blocks = used - used % 4;
      for (int32_t i = 0; i < n; ++i, p += d) {
        float want = 0.0f;
        if (i < used) {
          // The upper 32 bits are the sample number, and s starts one sample before it, which at
          // position 0 is src[-1].
          const float* s = src + (p >> 32) - 1;
          want = wide && i >= blocks ? FusedCatmullRom(s[0], s[1], s[2], s[3], Fraction(p, false))
                                     : CatmullRom(s[0], s[1], s[2], s[3], Fraction(p, i < blocks));
        }
        ASSERT_TRUE(SameFloat(out[i], want)) << "element " << i;
      }
      EXPECT_EQ(out[size - 1], kSentinel);
    }
  }
}

TEST_P(Oscillator, ResamplerEdgeValues) {
  std::vector<float> source = {9, 1, 2, 4, 8, 16, 32, 64, 128, 9, 9};
  const float* src = source.data() + 1;
  std::vector<float> out(10, kSentinel);
  // The positions 0 to 3 are whole, so samples 1, 2, 4, 8 come back; position 4 passes the limit
  // and the rest is zero.
  k().ResampleCubicFloat(out.data(), 10, src, 3, 0.0, 1.0);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{1, 2, 4, 8}));
  for (int i = 4; i < 10; ++i) EXPECT_EQ(Bits(out[i]), Bits(0.0f)) << i;
  // Midpoints.
  k().ResampleCubicFloat(out.data(), 3, src, 6, 1.5, 1.0);
  // Position 1.5 lies between samples 2 and 4. The cubic gives 0.0625 + 0 + 0.75 + 2 = 2.8125,
  // where a straight line would give 3.
  EXPECT_EQ(out[0], CatmullRom(1, 2, 4, 8, 0.5f));
  EXPECT_EQ(out[2], CatmullRom(4, 8, 16, 32, 0.5f));
  // A start beyond the limit, a negative start, non-finite or huge values: zeros.
  const double bad[][2] = {{20.0, 1.0},     {-0.5, 1.0},      {-3.0, 2.0},  {NAN, 1.0},   {0.0, NAN},
                           {INFINITY, 1.0}, {0.0, -INFINITY}, {1e300, 1.0}, {-1e300, 1.0}};
  for (const auto& b : bad) {
    // Refilled for each pair, so zeros left from the previous call cannot pass for written ones.
    std::fill(out.begin(), out.end(), kSentinel);
    k().ResampleCubicFloat(out.data(), 10, src, 6, b[0], b[1]);
    for (float v : out) EXPECT_EQ(Bits(v), Bits(0.0f)) << b[0] << " " << b[1];
  }
  // A huge step: the first position, then zeros.
  k().ResampleCubicFloat(out.data(), 5, src, 6, 2.0, 1e300);
  EXPECT_EQ(out[0], src[2]);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(out[i], 0.0f);
  // A negative limit reads nothing.
  k().ResampleCubicFloat(out.data(), 5, src, -1, 0.0, 1.0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], 0.0f);
}

TEST_P(Oscillator, ResamplerTakesScratchFromTheHeapAboveItsStack) {
  std::vector<float> source(3000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>(i % 17);
  for (int32_t n : {1024, 1025, 2500}) {
    std::vector<float> out(n + 1, kSentinel);
    k().ResampleCubicFloat(out.data(), n, source.data() + 1, 2990, 0.0, 1.0);
    // A step of 1 from 0 visits whole positions only, and the limit of 2990 is not reached, so the
    // output is a plain copy of the source from its element 1.
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], source[i + 1]) << i;
    EXPECT_EQ(out[n], kSentinel);
  }
}

// ---- Inaccessible neighbours ---------------------------------------------------------

const float kWild[] = {-1e30f, -3.7f, -0.0001f, 1e30f, 262144.0f, 2.5e5f,
                       kInf,   -kInf, kNaN,     1e10f, -0.0f,     1.0f};

TEST_P(Oscillator, TableReadsStayInsideTheGuardPoints) {
  // Repeats everything with the storage placed the other way, so that reads before point -1 and
  // reads past the last guard point are both covered.
  for (bool atStart : {true, false}) {
    GuardedFloats storage(kWavetableStorage, atStart);
    for (int32_t i = 0; i < kWavetableStorage; ++i) storage.data()[i] = static_cast<float>(i % 100) / 50 - 1;
    CopyWavetableGuards(storage.data());
    WavetableHolder holder{storage.data() + 1};
    for (int32_t n : {1, 3, 1024, 1025}) {
      std::vector<float> phase(n), param(n), out(n);
      for (int32_t i = 0; i < n; ++i) {
        // The wild values include 262144, which times 8192 is 2^31 and just misses the int32_t
        // range, while 2.5e5 still fits.
        phase[i] = kWild[i % 12];
        // 5i + 3 and i never agree modulo 12, so a phase is never paired with a parameter from the
        // same slot.
        param[i] = kWild[(i * 5 + 3) % 12];
      }
      k().LookupWavetableLinearFloat(&holder, out.data(), phase.data(), n);
      k().LookupWavetableCubicFloat(&holder, out.data(), phase.data(), n);
      for (int type = 1; type <= 29; ++type)
        for (uint8_t interpolate : {0, 1})
          for (int32_t shift : {0, 1, 30, 33})
            ShaperOf(k(), type)(&holder, out.data(), phase.data(), param.data(), shift, n, interpolate);
      // 0.999999 starts inside the last few points, where the cubic reader needs the guards. The
      // huge and non-finite values give an accumulator of 0, since they have no fraction to keep.
      for (double start : {0.999999, -1e300, 1e300, double(NAN), double(INFINITY)})
        for (double step : {0.3, -0.9999, 1e300, double(NAN), -double(INFINITY)}) {
          k().FillPhaseRampFloat(out.data(), start, step, n);
          k().RenderWavetableLinearFloat(&holder, out.data(), start, step, n);
          k().RenderWavetableCubicFloat(&holder, out.data(), start, step, n);
        }
    }
  }
}

TEST_P(Oscillator, ResamplerReadsStayInsideItsSource) {
  const int32_t limit = 50;
  for (bool atStart : {true, false}) {
    // Sample -1 to sample limit + 2: what the positions within the limit read.
    GuardedFloats region(limit + 4, atStart);
    for (int32_t i = 0; i < limit + 4; ++i) region.data()[i] = static_cast<float>(i);
    const float* source = region.data() + 1;
    // The values lie on both sides of the limit: position 50 reads samples 49 to 52, the last one
    // there is. 2147483648 times 2^32 is 2^63, the first value too large for a 64-bit position.
    const double values[] = {0.0,   0.5,  49.99,        50.0,          50.5, -0.5,     -1e300,
                             1e300, 1e15, 2147483648.0, -4294967296.0, NAN,  INFINITY, -INFINITY};
    for (int32_t n : {1, 5, 1024, 1025}) {
      std::vector<float> out(n);
      for (double start : values)
        for (double step : values) k().ResampleCubicFloat(out.data(), n, source, limit, start, step);
    }
  }
}

// TEST_P only defines the bodies; without an instantiation none of them would run.
KV_DSP_INSTANTIATE_BUILDS(Oscillator);

}  // namespace
}  // namespace kvdsp
