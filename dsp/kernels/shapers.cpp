// Phase shapers: each bends the phase, reads the table at the bent phase and may
// change the value read or read again. One body for every build: each stage runs
// W-lane steps (the baseline 4; the wide builds 16 at AVX-512, then at most one 8 and
// one 4), all of a step's inputs read before its outputs are written, then the last
// elements one at a time with the single element's formula; where the blocks and the
// single elements group a formula differently, both are kept. Each sample uses
// parameter[i >> (shift AND 31)] and evaluates its whole formula, math functions
// included: the baseline calls the C library for each lane, the wide builds their
// vector functions, and the wide builds fuse the products that MulAddFused names.
#include <math.h>

#include "dsp/kernels/oscillator_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

#include "dsp/kernels/simd_p.h"
#if KV_DSP_BUILD_LEVEL >= 8
#include "dsp/kernels/vector_math_p.h"
#include "dsp/kernels/oscillator_wide_p.h"
#endif
#include "dsp/kernels/shape_p.h"
#include "dsp/kernels/stages_p.h"

// The block operations and the single-element formulas share these constants. The asserts pin
// their exact bits, so a respelled literal that rounds to another float fails to compile instead
// of shifting results slightly.
constexpr float k098 = 0.98f, k099 = 0.99f, k001 = 0.01f;
constexpr float kFourPi = 12.566371f, kTwoPi = 6.2831855f;
static_assert(__builtin_bit_cast(uint32_t, k098) == 0x3F7AE148u);
static_assert(__builtin_bit_cast(uint32_t, k099) == 0x3F7D70A4u);
static_assert(__builtin_bit_cast(uint32_t, k001) == 0x3C23D70Au);
static_assert(__builtin_bit_cast(uint32_t, kFourPi) == 0x41490FDBu);
static_assert(__builtin_bit_cast(uint32_t, kTwoPi) == 0x40C90FDBu);

// Elements handled per chunk by TwoReadings and SelfCompose. It bounds their stack use: two float
// arrays of 256 take 2 KiB, whatever the count.
constexpr int32_t kChunk = 256;

// One shaper call's arguments, passed by reference to the helpers below. It owns nothing: the
// pointers are the caller's and have to outlive the call.
struct Call {
  const WavetableHolder* holder;
  float* output;
  const float* phase;
  const float* parameter;
  int32_t shift;  // already AND 31
  int32_t count;
  uint8_t interpolate;
  // One parameter covers 2^shift samples: with shift 6, samples 0 to 63 use parameter[0] and
  // sample 64 starts parameter[1]. The array therefore needs ((count - 1) >> shift) + 1 entries.
  float V(int32_t i) const { return parameter[i >> shift]; }
  // dst and src may be the same array: ShapeAndRead writes bent phases into the output and then
  // reads the table over them in place.
  void Read(float* dst, const float* src, int32_t n) const {
    ReadWavetable(holder, dst, src, n, interpolate);
  }
};

// Builds the Call from the shaper's own parameter names, so it works only inside a function that
// has them in scope. The mask keeps the shift in 0 to 31, the range where shifting an int32_t is
// defined; a shift of 32 acts as 0.
#define KV_CALL                                                      \
  Call {                                                             \
    holder, output, phase, parameter, shift & 31, count, interpolate \
  }

inline float Abs(float x) {
  return __builtin_fabsf(x);
}
// The comparison is false for NaN, so NaN comes through unchanged instead of becoming the limit;
// NotAbove behaves the same way. A -0 against a limit of 0 also stays -0.
inline float NotBelow(float x, float low) {
  return x < low ? low : x;
}
inline float NotAbove(float x, float high) {
  return x > high ? high : x;
}
// Toggles the sign bit as an integer, so zeros and NaNs change sign too and no rounding takes
// place.
inline float FlipSign(float x) {
  uint32_t w = __builtin_bit_cast(uint32_t, x) ^ 0x80000000u;
  return __builtin_bit_cast(float, w);
}

// Bends x by a power that grows as v leaves 0.5: the exponent is 2^(3 * |2v - 1|), or 8^|2v - 1|.
// At v = 0.5 it is 1 and x is unchanged; at v = 1 the result is x^8, so 0.5 becomes about 0.004.
// limitAbove caps only this upper branch at 1.
inline float PowerCurve(float x, float v, bool limitAbove) {
  if (v >= 0.5f) {
    float k = exp2f(((v + v) - 1.0f) * 3.0f);
    float s = powf(x, k);
    return limitAbove ? NotAbove(s, 1.0f) : s;
  }
  // The lower half applies the same exponent to 1 - x and turns the result back over: at v = 0, x
  // = 0.5 gives 1 - 0.5^8, about 0.996. For x above 1 the power's base is negative.
  float k = exp2f((1.0f - (v + v)) * 3.0f);
  return NotBelow(1.0f - powf(1.0f - x, k), 0.0f);
}

// Folds the cycle about its middle: 0 gives 1, 0.25 gives 0.5, 0.5 gives 0 and 1 gives 1, so the
// table is traversed backwards and then forwards.
inline float Mirror(float p) {
  return Abs((p + p) - 1.0f);
}


// Window stages: y is the value read, p the unshaped phase.
inline float EdgeWindowBlock(float y, float p, float) {
  // q is the signed distance from mid-cycle. A lane is in an edge when |q| exceeds 0.25, which
  // means p below 0.25 or above 0.75.
  float q = p + (-0.5f);
  float x = p < 0.5f ? p : q;
  float c = cosf(x * kFourPi);
  // The window rises from 0 at p = 0 through 0.5 at p = 0.125 to 1 at p = 0.25, and falls again
  // the same way from 0.75 to 1. The cosine term is already 1 at both inner borders, so the flat
  // middle joins without a jump.
  float w = 0.25f < Abs(q) ? (1.0f - c) * 0.5f : 1.0f;
  return w * y;
}
// The same window as EdgeWindowBlock, but with the cosine taken in double and rounded to float
// once. The last bits can differ from the block's, which is why both formulas exist.
inline float EdgeWindowSingle(float y, float p, float) {
  double x;
  if (p < 0.25f)
    x = static_cast<double>(p);
  else if (p > 0.75f)
    x = static_cast<double>(p) - 0.5;
  else
    return y * 1.0f;
  double c = cos(x * 12.566370614359172);
  return y * static_cast<float>((1.0 - c) * 0.5);
}
// One raised cosine over the cycle: 0 at p = 0, 0.5 at p = 0.25, 1 at p = 0.5 and back to 0 at p =
// 1. This form works in float throughout; HannWindowSingle takes the cosine in double.
inline float HannWindowBlock(float y, float p, float) {
  float c = cosf(p * kTwoPi);
  return ((1.0f - c) * 0.5f) * y;
}
inline float HannWindowSingle(float y, float p, float) {
  double c = cos(static_cast<double>(p) * 6.283185307179586);
  return static_cast<float>((1.0 - c) * 0.5) * y;
}

// The single elements of the shapers that call the C library, as the baseline computes
// them in every build.
inline float SCurvePhase(float p, float v) {
  // The exponent is e^(8v - 4): 1 at v = 0.5, where the phase is unchanged, about 0.018 at v = 0
  // and about 54.6 at v = 1.
  float k = expf((v * 8.0f) + (-4.0f));
  // Each half of the cycle is stretched to 0..1, raised to k and halved again, the upper half as a
  // point reflection of the lower. So 0, 0.5 and 1 stay fixed and the halves meet at 0.5 for any
  // such k.
  if (p <= 0.5f) return powf(p + p, k) * 0.5f;
  return NotAbove(1.0f - powf(2.0f * (1.0f - p), k) * 0.5f, 1.0f);
}
// Raises the magnitude to 20^(2v - 1), from 0.05 at v = 0 through 1 at v = 0.5 to 20 at v = 1, and
// puts the sign back afterwards. powf of a negative base with a fractional exponent would be NaN.
inline float SignedPowerValue(float y, float v) {
  float k = powf(20.0f, (v + v) - 1.0f);
  return y >= 0.0f ? powf(y, k) : -powf(-y, k);
}
// Multiplies the value by a sine that runs 1 + 15v cycles per phase cycle: one at v = 0, sixteen
// at v = 1. p * 2 pi is formed first here, whereas SineRingOp multiplies by 2 pi last; the
// roundings differ, so the groupings are not interchangeable.
inline float SineRingValue(float y, float p, float v) {
  return sinf(MulAdd(v, 15.0f, 1.0f) * (p * kTwoPi)) * y;
}

// (w + 1) * 0.5, limited to [0, 1]: a table value as a phase.
inline float ValueAsPhase(float w) {
  // -1 becomes phase 0, 0 becomes 0.5 and 1 becomes 1; table values beyond that range are held at
  // the ends.
  return NotBelow(NotAbove((w + 1.0f) * 0.5f, 1.0f), 0.0f);
}
inline float Limit11(float y) {
  return NotBelow(NotAbove(y, 1.0f), -1.0f);
}

// The chunked members with a second reading at a phase derived from the first:
// first[j] = T(P), second[j] = T(derive(P, v)), output = combine(second, first, v).
template <typename Derive, typename Combine>
inline void TwoReadings(const Call& c, Derive derive, Combine combine) {
  float scratch1[kChunk], scratch2[kChunk];
  // A count of 600 runs as chunks of 256, 256 and 88. combine receives the chunk's start, its
  // length and the second reading, and finds the first reading in the output at that start.
  for (int32_t c0 = 0; c0 < c.count; c0 += kChunk) {
    int32_t n = c.count - c0 < kChunk ? c.count - c0 : kChunk;
    // The derived phases are taken before the first reading is written. If the output is the phase
    // array itself, the opposite order would derive them from table values.
    for (int32_t j = 0; j < n; ++j) scratch1[j] = derive(c.phase[c0 + j], c.V(c0 + j));
    c.Read(c.output + c0, c.phase + c0, n);
    c.Read(scratch2, scratch1, n);
    combine(c0, n, scratch2);
  }
}

// The limit keeps a phase slightly above 1 from turning negative. The unused argument gives the
// function the derive(P, v) form that TwoReadings calls.
inline float Reversed(float p, float) {
  return NotBelow(1.0f - p, 0.0f);
}


template <typename V>
inline V K(float v) {
  return Set<V>(v);
}
template <typename V>
inline V Negated(V x) {
  // -0.0f has only the sign bit set, so the XOR flips just that bit. Subtracting from zero would
  // instead turn +0 into +0.
  return Xor(x, K<V>(-0.0f));
}

#if KV_DSP_BUILD_LEVEL >= 8
constexpr float kLn8 = FloatOf(0x40051592u), kLn20 = FloatOf(0x403FBA14u);

// ln 8 or ln 20 as VectorLogFloat gives it: computed once in a 16-lane step, the
// constant (the same value) in the narrower ones.
template <int W>
inline FloatReg<W> LogOf(float x, float constant) {
#if KV_DSP_BUILD_LEVEL >= 9
  // The constant has to equal what VectorLogFloat returns for x; otherwise a sample's result would
  // depend on the width of the step it fell in.
  if constexpr (W == 16) return VectorLogFloat<16>(K<FloatReg<16>>(x));
#endif
  (void)x;
  return K<FloatReg<W>>(constant);
}
#else
// The baseline's steps of the shapers that call the C library: every lane by the
// block's formula f(x, y, c).
template <typename F>
inline __m128 EachLane(__m128 x, __m128 y, __m128 c, F f) {
  // _mm_store_ps and _mm_load_ps need 16-byte alignment, hence the alignas. The results go to a
  // separate array, so f sees unmodified inputs for all four lanes.
  alignas(16) float a[4], b[4], v[4], r[4];
  _mm_store_ps(a, x);
  _mm_store_ps(b, y);
  _mm_store_ps(v, c);
  for (int j = 0; j < 4; ++j) r[j] = f(a[j], b[j], v[j]);
  return _mm_load_ps(r);
}
#endif

template <typename V>
constexpr int WidthOf() {
  // For example, a 64-byte __m512 gives 16 and a 16-byte __m128 gives 4; this picks the matching
  // vector math width from the register type.
  return sizeof(V) / sizeof(float);
}

// ---- the operations per lane: (phase or src, value or dst, parameter) ----

struct MidpointShiftOp : ReadsSrc {
  template <typename V>
  V operator()(V x, V, V c) const {
    // Moves the midpoint to w, which runs from 0.01 to 0.99 for c in 0..1. The margin keeps both
    // divisors, w and 1 - w, away from zero.
    V w = MulAddFused(K<V>(k098), c, K<V>(k001));
    // Phases up to w are spread over 0..0.5 and the rest over 0.5..1. With c = 0, w is 0.01: x =
    // 0.01 gives 0.5 and x = 0.505 gives 0.75. With c = 0.5 the phase is unchanged apart from
    // rounding. Both formulas are evaluated and the last line selects by lane.
    V first = Div(Mul(x, K<V>(0.5f)), w);
    V second = Add(Div(Mul(Sub(x, w), K<V>(0.5f)), Sub(K<V>(1.0f), w)), K<V>(0.5f));
    return Select(Ge(w, x), first, second);
  }
};
struct MirroredMidpointShiftOp : ReadsSrc {
  template <typename V>
  V operator()(V x, V y, V c) const {
    // The phase is folded by |2x - 1| before the midpoint moves, so equal distances either side of
    // mid-cycle reach the same table position.
    return MidpointShiftOp{}(Abs(MulAddFused(K<V>(2.0f), x, K<V>(-1.0f))), y, c);
  }
};
struct CompressOp : ReadsSrc {
  template <typename V>
  V operator()(V x, V, V c) const {
    // The whole table fits into the first w of the cycle and the remainder holds phase 0. With c =
    // 0.5, w is 0.505: x = 0.2525 reads at 0.5 and x = 0.6 reads at 0. At c = 1 the phase passes
    // unchanged, apart from rounding.
    V w = MulAddFused(K<V>(k099), c, K<V>(k001));
    return Select(Lt(w, x), K<V>(0.0f), Div(x, w));
  }
};
struct MultiplyOp : ReadsSrc {
  template <typename V>
  V operator()(V x, V, V c) const {
    // The factor runs from 1 at c = 0 to 16 at c = 1. The product is left unwrapped, so phases
    // above 1 go on to the table read: x = 0.5 with c = 1 gives 8.
    return Mul(Add(Mul(c, K<V>(15.0f)), K<V>(1.0f)), x);
  }
};
struct AccelerateOp : ReadsSrc {
  template <typename V>
  V operator()(V x, V, V c) const {
    // x + 15 * c * x^2: the phase starts at its normal rate and speeds up through the cycle. With
    // c = 1, x = 0.5 gives 4.25 and x = 1 gives 16, also left unwrapped.
    return MulAddFused(Mul(Mul(x, K<V>(15.0f)), c), x, x);
  }
};
struct OffsetOp : ReadsSrc {
  template <typename V>
  V operator()(V x, V, V c) const {
    return Add(x, c);
  }
};
struct SplitCycleOp : ReadsSrc {
  template <typename V>
  V operator()(V x, V, V c) const {
    const V one = K<V>(1.0f);
    // Runs the full phase range twice per cycle, first over 0..w and then over w..1. With c = 0.5,
    // both x = 0.25 and x = 0.75 give 0.5; at x = w the second ramp starts again from 0.
    V w = MulAddFused(K<V>(k098), c, K<V>(k001));
    return Select(Lt(x, w), Div(x, w), Sub(one, Div(Sub(one, x), Sub(one, w))));
  }
};

#if KV_DSP_BUILD_LEVEL >= 8
// The power bend's lane: 8^|2c - 1| as the exponent of x (upward) or of 1 - x.
template <typename V>
inline V PowerBendLane(V x, V c, bool limitAbove) {
  const V one = K<V>(1.0f), zero = K<V>(0.0f);
  auto up = Ge(c, K<V>(0.5f));
  V twice = Add(c, c);
  // The exponent's argument is folded here so that one exponential and one power serve both
  // directions, with the base chosen per lane. Lanes on different sides of c = 0.5 can therefore
  // share a step.
  V e = Select(up, Sub(twice, one), Sub(one, twice));
  // exp(e * ln 8) is 8^e, the same curve that PowerCurve writes as 2^(3e).
  V k = VectorExpFloat<WidthOf<V>()>(Mul(e, LogOf<WidthOf<V>()>(8.0f, kLn8)));
  V p = VectorPowFloat<WidthOf<V>()>(Select(up, x, Sub(one, x)), k);
  V upper = limitAbove ? Min(one, p) : p;
  return Select(up, upper, Max(zero, Sub(one, p)));
}
struct PowerBendOp : ReadsSrc {
  template <typename V>
  V operator()(V x, V, V c) const {
    return PowerBendLane(x, c, false);
  }
};
struct MirroredPowerBendOp : ReadsSrc {
  template <typename V>
  V operator()(V x, V, V c) const {
    // The folded phase uses the upper limit of 1, as does the single element's
    // PowerCurve(Mirror(x), v, true). The two flags have to agree, or the last elements would be
    // limited differently from the blocks.
    return PowerBendLane(Abs(Fma(x, K<V>(2.0f), K<V>(-1.0f))), c, true);
  }
};
struct SCurveBendOp : ReadsSrc {
  template <typename V>
  V operator()(V x, V, V c) const {
    const V one = K<V>(1.0f);
    V k = VectorExpFloat<WidthOf<V>()>(Fma(c, K<V>(8.0f), K<V>(-4.0f)));
    auto low = Ge(K<V>(0.5f), x);
    V twice = Add(x, x);
    // The base is 2x in the lower half and 2 - 2x in the upper, so a single power covers both; the
    // upper lanes then take 1 - h, limited to 1.
    V h = Mul(VectorPowFloat<WidthOf<V>()>(Select(low, twice, Sub(K<V>(2.0f), twice)), k), K<V>(0.5f));
    return Select(low, h, Min(one, Sub(one, h)));
  }
};
#else
// The baseline operations carry the same names as the wide ones, so the stage macros further down
// serve both. x is passed twice only to fill the slot that this formula ignores.
struct PowerBendOp : ReadsSrc {
  __m128 operator()(__m128 x, __m128, __m128 c) const {
    return EachLane(x, x, c, [](float p, float, float v) { return PowerCurve(p, v, false); });
  }
};
struct MirroredPowerBendOp : ReadsSrc {
  __m128 operator()(__m128 x, __m128, __m128 c) const {
    return EachLane(x, x, c, [](float p, float, float v) { return PowerCurve(Mirror(p), v, true); });
  }
};
struct SCurveBendOp : ReadsSrc {
  __m128 operator()(__m128 x, __m128, __m128 c) const {
    return EachLane(x, x, c, [](float p, float, float v) { return SCurvePhase(p, v); });
  }
};
#endif
#if KV_DSP_BUILD_LEVEL >= 8
struct SignedPowerOp : ReadsDst {
  template <typename V>
  V operator()(V, V v, V c) const {
    constexpr int W = WidthOf<V>();
    // exp((2c - 1) * ln 20) is 20^(2c - 1), the exponent that SignedPowerValue gets from powf.
    V k = VectorExpFloat<W>(Mul(Fma(c, K<V>(2.0f), K<V>(-1.0f)), LogOf<W>(20.0f, kLn20)));
    auto pos = Ge(v, K<V>(0.0f));
    // The power is exp(k * ln|v|). The logarithm needs the magnitude, so negative lanes are
    // negated before it and their sign is restored after the exponential.
    V p = VectorExpFloat<W>(Mul(k, VectorLogFloat<W>(Select(pos, v, Negated(v)))));
    return Select(pos, p, Negated(p));
  }
};
struct SineRingOp : ReadsBoth {
  template <typename V>
  V operator()(V x, V v, V c) const {
    V a = Mul(Mul(Add(Mul(c, K<V>(15.0f)), K<V>(1.0f)), x), K<V>(kTwoPi));
    return Mul(VectorSinCosFloat<WidthOf<V>()>(a).sin, v);
  }
};
#else
struct SignedPowerOp : ReadsDst {
  __m128 operator()(__m128, __m128 v, __m128 c) const {
    return EachLane(v, v, c, [](float y, float, float p) {
      // The power is taken of the magnitude and the sign bit set afterwards, so the exponent's
      // fraction cannot produce a NaN for negative values.
      float r = powf(Abs(y), powf(20.0f, (p + p) - 1.0f));
      return y < 0.0f ? FlipSign(r) : r;
    });
  }
};
struct SineRingOp : ReadsBoth {
  __m128 operator()(__m128 x, __m128 v, __m128 c) const {
    return EachLane(x, v, c, [](float p, float y, float k) { return sinf((((k * 15.0f) + 1.0f) * p) * kTwoPi) * y; });
  }
};
#endif
struct ReflectOp : ReadsSrc {
  template <typename V>
  V operator()(V x, V, V c) const {
    // From c onward the phase runs backwards as 1 - x. With c = 0.5 it goes up to 0.5 and back
    // down, so x = 0.75 reads at 0.25; with c = 0 the whole cycle is reversed. The limit stops
    // phases above 1 from going negative.
    return Select(Ge(x, c), Max(K<V>(0.0f), Sub(K<V>(1.0f), x)), x);
  }
};
struct BlendOp : ReadsBoth {  // dst holds the forward reading a, src the reversed one b
  template <typename V>
  V operator()(V b, V a, V c) const {
    // c = 0 leaves the forward reading a, and c = 1 gives the reversed reading b up to rounding.
    return Add(Mul(Sub(b, a), c), a);
  }
};
struct RingBlendOp : ReadsBoth {
  template <typename V>
  V operator()(V b, V a, V c) const {
    // Blends from a towards the product a * b: c = 0 leaves a, c = 1 gives the product up to
    // rounding.
    return Add(Mul(Sub(Mul(b, a), a), c), a);
  }
};
struct FoldOverLevelOp : ReadsDst {
  template <typename V>
  V operator()(V, V v, V c) const {
    // The level t is 2c - 1, which maps 0..1 onto -1..1. Values from t up are reversed within
    // t..1: with c = 0.75, t is 0.5, so 0.5 becomes 1, 0.8 becomes 0.7 and 1 becomes 0.5.
    V t = MulAddFused(c, K<V>(2.0f), K<V>(-1.0f));
    return Select(Ge(v, t), Add(Sub(K<V>(1.0f), v), t), v);
  }
};
#if KV_DSP_BUILD_LEVEL >= 8
struct QuantizeOp : ReadsSrc {
  template <typename V>
  V operator()(V x, V, V c) const {
    // The cycle is cut into 100 * c^2 + 2 steps: 2 at c = 0, 27 at c = 0.5, 102 at c = 1. The
    // added 2 keeps the divisor from reaching zero. With c = 0, a phase of 0.7 becomes floor(1.4)
    // / 2 = 0.5.
    V d = Add(Mul(Mul(c, c), K<V>(100.0f)), K<V>(2.0f));
    return Div(Floor(Mul(x, d)), d);
  }
};
#else
struct QuantizeOp : ReadsSrc {
  __m128 operator()(__m128 x, __m128, __m128 c) const {
    return EachLane(x, x, c, [](float p, float, float v) {
      float m = ((v * v) * 100.0f) + 2.0f;
      return floorf(p * m) / m;
    });
  }
};
#endif
// The shapers without routines of their own.
#if KV_DSP_BUILD_LEVEL >= 8
struct EdgeWindowOp : ReadsBoth {  // src the unshaped phase, dst the value read
  template <typename V>
  V operator()(V p, V y, V) const {
    V q = Add(p, K<V>(-0.5f));
    auto edge = Lt(K<V>(0.25f), Abs(q));
    // The middle half of the cycle has a window of 1: a step without an edge lane needs
    // no cosine, and w * y with w = 1 is what the select would give.
    if (!Any(edge)) return Mul(K<V>(1.0f), y);
    // Moving the second half back by 0.5 leaves the cosine's value as it is mathematically, but
    // keeps its argument within 0..2 pi for phases in 0..1.
    V x = Select(Lt(p, K<V>(0.5f)), p, q);
    V cosine = VectorSinCosFloat<WidthOf<V>()>(Mul(x, K<V>(kFourPi))).cos;
    V w = Select(edge, Mul(Sub(K<V>(1.0f), cosine), K<V>(0.5f)), K<V>(1.0f));
    return Mul(w, y);
  }
};
struct HannWindowOp : ReadsBoth {
  template <typename V>
  V operator()(V p, V y, V) const {
    V cosine = VectorSinCosFloat<WidthOf<V>()>(Mul(p, K<V>(kTwoPi))).cos;
    return Mul(Mul(Sub(K<V>(1.0f), cosine), K<V>(0.5f)), y);
  }
};
#else
struct EdgeWindowOp : ReadsBoth {  // src the unshaped phase, dst the value read
  __m128 operator()(__m128 p, __m128 y, __m128 c) const {
    return EachLane(p, y, c, [](float x, float v, float k) { return EdgeWindowBlock(v, x, k); });
  }
};
struct HannWindowOp : ReadsBoth {
  __m128 operator()(__m128 p, __m128 y, __m128 c) const {
    return EachLane(p, y, c, [](float x, float v, float k) { return HannWindowBlock(v, x, k); });
  }
};
#endif
struct InvertAboveOp : ReadsBoth {
  template <typename V>
  V operator()(V p, V y, V c) const {
    // The comparison is with the unshaped phase, not the value, and is strict: a phase equal to c
    // keeps its sign.
    return Select(Gt(p, c), Negated(y), y);
  }
};
struct FloorClipOp : ReadsDst {
  template <typename V>
  V operator()(V, V y, V c) const {
    // The floor t is 2c - 1, so c = 0 puts it at -1 and c = 0.75 raises anything below 0.5 to 0.5.
    V t = MulAddFused(c, K<V>(2.0f), K<V>(-1.0f));
    return Select(Gt(y, t), y, t);
  }
};
struct DeadZoneOp : ReadsDst {
  template <typename V>
  V operator()(V, V y, V c) const {
    // Values whose magnitude is below c become 0 and the others pass at full size, not reduced by
    // c: with c = 0.3, 0.2 gives 0 and 0.5 stays 0.5.
    return Select(Gt(c, Abs(y)), K<V>(0.0f), y);
  }
};
struct ComposeBlendOp : ReadsBoth {  // src the last reading, dst the first
  template <typename V>
  V operator()(V w, V y, V c) const {
    return MulAddFused(Sub(w, y), c, y);
  }
};
// Turns a table value into the phase of the next reading: (y + 1) * (Factor * c^2 + 0.5), with y
// first limited to -1..1. At c = 0 this maps the value onto 0..1. With Factor 8 and c = 0.5, y = 0
// gives 2.5, which is left unwrapped.
template <int Factor>
struct SelfModulateOp : ReadsDst {
  template <typename V>
  V operator()(V, V y, V c) const {
    V notAbove = Select(Gt(y, K<V>(1.0f)), K<V>(1.0f), y);
    V limited = Select(Lt(notAbove, K<V>(-1.0f)), K<V>(-1.0f), notAbove);
    return Mul(Add(limited, K<V>(1.0f)), MulAddFused(Mul(c, c), K<V>(static_cast<float>(Factor)), K<V>(0.5f)));
  }
};

}  // namespace

// ---- the named stage routines ----

#define KV_DSP_STAGES(name, from, to, op)                                                                   \
  void name(float* dst, const float* src, const float* params, int32_t start, int32_t shift, int32_t* progress, \
            int32_t count) {                                                                                 \
    GatheredStages<from, to>(dst, src, params, start, shift, progress, count, op{});                        \
  }
// The two numbers are the widest and narrowest step of the routine. It reports through progress
// how far it got, and what is left over is the caller's to finish. The 8, 4 and 4, 4 entries also
// serve as the ends of the chains below.
KV_DSP_STAGES(MidpointShiftPhasesGatheredF32, 16, 4, MidpointShiftOp)
KV_DSP_STAGES(CompressPhasesGatheredF32, 16, 4, CompressOp)
KV_DSP_STAGES(MultiplyPhasesGatheredF32, 16, 4, MultiplyOp)
KV_DSP_STAGES(AcceleratePhasesGatheredF32, 16, 4, AccelerateOp)
KV_DSP_STAGES(OffsetPhasesGatheredF32, 16, 4, OffsetOp)
KV_DSP_STAGES(SplitCyclePhasesGatheredF32, 16, 4, SplitCycleOp)
KV_DSP_STAGES(MirroredMidpointShiftPhasesGathered8F32, 8, 4, MirroredMidpointShiftOp)
KV_DSP_STAGES(ReflectPhasesGatheredF32, 16, 4, ReflectOp)
KV_DSP_STAGES(BlendGatheredF32, 16, 4, BlendOp)
KV_DSP_STAGES(FoldOverLevelGatheredF32, 16, 4, FoldOverLevelOp)
KV_DSP_STAGES(QuantizePhasesGatheredF32, 16, 4, QuantizeOp)
KV_DSP_STAGES(RingBlendGatheredF32, 16, 4, RingBlendOp)
KV_DSP_STAGES(SineRingMultiplyGathered8F32, 8, 4, SineRingOp)
KV_DSP_STAGES(PowerBendPhasesGathered4F32, 4, 4, PowerBendOp)
KV_DSP_STAGES(SCurveBendPhasesGathered4F32, 4, 4, SCurveBendOp)
KV_DSP_STAGES(MirroredPowerBendPhasesGathered4F32, 4, 4, MirroredPowerBendOp)
KV_DSP_STAGES(SignedPowerGathered4F32, 4, 4, SignedPowerOp)
#undef KV_DSP_STAGES

// The chained stages: each runs its width and hands on, with the same arguments.
#define KV_DSP_CHAINED(name, width, next, op)                                                               \
  void name(float* dst, const float* src, const float* params, int32_t start, int32_t shift, int32_t* progress, \
            int32_t count) {                                                                                 \
    GatheredStages<width, width>(dst, src, params, start, shift, progress, count, op{});                    \
    next(dst, src, params, start, shift, progress, count);                                                   \
  }
KV_DSP_CHAINED(MirroredMidpointShiftPhasesGathered16F32, 16, MirroredMidpointShiftPhasesGathered8F32,
               MirroredMidpointShiftOp)
KV_DSP_CHAINED(SineRingMultiplyGathered16F32, 16, SineRingMultiplyGathered8F32, SineRingOp)
KV_DSP_CHAINED(PowerBendPhasesGathered8F32, 8, PowerBendPhasesGathered4F32, PowerBendOp)
KV_DSP_CHAINED(PowerBendPhasesGathered16F32, 16, PowerBendPhasesGathered8F32, PowerBendOp)
KV_DSP_CHAINED(SCurveBendPhasesGathered8F32, 8, SCurveBendPhasesGathered4F32, SCurveBendOp)
KV_DSP_CHAINED(SCurveBendPhasesGathered16F32, 16, SCurveBendPhasesGathered8F32, SCurveBendOp)
KV_DSP_CHAINED(MirroredPowerBendPhasesGathered8F32, 8, MirroredPowerBendPhasesGathered4F32, MirroredPowerBendOp)
KV_DSP_CHAINED(MirroredPowerBendPhasesGathered16F32, 16, MirroredPowerBendPhasesGathered8F32,
               MirroredPowerBendOp)
KV_DSP_CHAINED(SignedPowerGathered8F32, 8, SignedPowerGathered4F32, SignedPowerOp)
KV_DSP_CHAINED(SignedPowerGathered16F32, 16, SignedPowerGathered8F32, SignedPowerOp)
#undef KV_DSP_CHAINED

// The contiguous forms (shift 0): the vector steps over the parameters as registers,
// then the last elements one at a time with the single element's formula.
#define KV_DSP_CONTIGUOUS(name, op, single)                                                  \
  void name(float* dst, const float* src, const float* params, int32_t count) {              \
    int32_t done = 0;                                                                        \
    GatheredStages<16, 4>(dst, src, params, 0, 0, &done, count, op{});                       \
    for (int32_t i = done; i < count; ++i)                                                   \
      dst[i] = single(op::kReadsSrc ? src[i] : 0.0f, op::kReadsDst ? dst[i] : 0.0f, params[i]); \
  }
KV_DSP_CONTIGUOUS(PowerBendPhasesF32, PowerBendOp, [](float x, float, float v) { return PowerCurve(x, v, false); })
KV_DSP_CONTIGUOUS(SCurveBendPhasesF32, SCurveBendOp, [](float x, float, float v) { return SCurvePhase(x, v); })
KV_DSP_CONTIGUOUS(MirroredPowerBendPhasesF32, MirroredPowerBendOp,
                  [](float x, float, float v) { return PowerCurve(Mirror(x), v, true); })
KV_DSP_CONTIGUOUS(SignedPowerF32, SignedPowerOp, [](float, float y, float v) { return SignedPowerValue(y, v); })
KV_DSP_CONTIGUOUS(SineRingMultiplyF32, SineRingOp, [](float x, float y, float v) { return SineRingValue(y, x, v); })
#undef KV_DSP_CONTIGUOUS

namespace {

using StageFn = void(float*, const float*, const float*, int32_t, int32_t, int32_t*, int32_t);
using ContiguousFn = void(float*, const float*, const float*, int32_t);

// One stage of a kernel over [0, count) of dst and src from element `start` of the
// parameters: the routine's vector steps, then single(src, dst, v) one at a time.
// With a contiguous form, shift 0 takes that instead.
template <typename Single>
inline void RunStage(const Call& c, StageFn* stages, float* dst, const float* src, int32_t start, int32_t count,
                     Single single, ContiguousFn* contiguous = nullptr) {
  // The contiguous routines index the parameters by the element number from 0 and take no start,
  // so they fit only when both shift and start are 0.
  if (contiguous && c.shift == 0 && start == 0) {
    contiguous(dst, src, c.parameter, count);
    return;
  }
  // done carries the position from the vector steps to the loop, which has to resume exactly
  // there: dst is an input of some operations, and an element run twice would be shaped twice.
  int32_t done = 0;
  stages(dst, src, c.parameter, start, c.shift, &done, count);
  for (int32_t i = done; i < count; ++i) dst[i] = single(src[i], dst[i], ParameterAt(c.parameter, start, c.shift, i));
}

// A stage without a routine of its own: the same steps, or (eights, in the wide builds)
// steps over the largest multiple of 8 (16, then at most one 8) followed by up to 7
// single elements.
template <bool Eights, typename Op, typename Single>
inline void RunInline(const Call& c, float* dst, const float* src, int32_t start, int32_t count, Op op,
                      Single single) {
  int32_t done = 0;
  // With 30 elements in the AVX-512 build, the usual form runs 16, 8, 4 and then 2 singles, while
  // the Eights form runs 16, 8 and then 6 singles. The choice decides which elements get the
  // single formula.
  GatheredStages<16, (Eights && KV_DSP_BUILD_LEVEL >= 8) ? 8 : 4>(dst, src, c.parameter, start, c.shift, &done, count, op);
  for (int32_t i = done; i < count; ++i) dst[i] = single(src[i], dst[i], ParameterAt(c.parameter, start, c.shift, i));
}

// Shape the phase into the output, then read the table there in place.
template <typename Single>
inline void ShapeAndRead(const Call& c, StageFn* stages, Single single, ContiguousFn* contiguous = nullptr) {
  // The output holds the bent phases until the read replaces them, so no scratch array is needed.
  // Nothing looks at the unshaped phase after this, so the output may be the phase array.
  RunStage(c, stages, c.output, c.phase, 0, c.count, single, contiguous);
  c.Read(c.output, c.output, c.count);
}

// Same curve and same order of halving and dividing as MidpointShiftOp. The unnamed argument is
// the current dst value, which RunStage hands to any single formula.
inline float MidpointShiftSingle(float x, float, float v) {
  float d = MulAdd(v, k098, k001);
  if (x <= d) return (x * 0.5f) / d;
  return ((x - d) * 0.5f) / (1.0f - d) + 0.5f;
}

// Shapes and reads first, then multiplies by a window taken from the unshaped phase. c.phase is
// read again after the output is written, so here the output must not overlap the phase array.
inline void Windowed(const Call& c, bool chirp, bool hann) {
  if (chirp)
    ShapeAndRead(c, AcceleratePhasesGatheredF32, [](float p, float, float v) { return MulAdd((p * p) * 15.0f, v, p); });
  else
    ShapeAndRead(c, MultiplyPhasesGatheredF32, [](float p, float, float v) { return MulAdd(v, 15.0f, 1.0f) * p; });
  if (hann)
    RunInline<false>(c, c.output, c.phase, 0, c.count, HannWindowOp{},
                     [](float p, float y, float v) { return HannWindowSingle(y, p, v); });
  else
    RunInline<false>(c, c.output, c.phase, 0, c.count, EdgeWindowOp{},
                     [](float p, float y, float v) { return EdgeWindowSingle(y, p, v); });
}

// The self-composing shapers' blend of one chunk: y = fma(w - y, v, y).
inline void ComposeBlend(const Call& c, float* y, const float* w, int32_t c0, int32_t n) {
  // y already points at the chunk, while c0 is passed only as the start for the parameters.
  // Starting from 0 would give later chunks the first chunk's parameters.
  RunInline<false>(c, y, w, c0, n, ComposeBlendOp{},
                   [](float last, float yy, float v) { return MulAdd(last - yy, v, yy); });
}

// Reads the table at the phase, then per pass turns the output into new phases and reads again, in
// place throughout. Factor has to be the same in the operation and the single formula.
template <int Factor>
inline void SelfModulate(const Call& c, int passes) {
  c.Read(c.output, c.phase, c.count);
  for (int pass = 0; pass < passes; ++pass) {
    RunInline<false>(c, c.output, c.output, 0, c.count, SelfModulateOp<Factor>{}, [](float, float y, float v) {
      return (Limit11(y) + 1.0f) * MulAdd(v * v, static_cast<float>(Factor), 0.5f);
    });
    c.Read(c.output, c.output, c.count);
  }
}

// Per chunk, the blend routine over the chunk from its own position in the parameters.
template <typename Single>
inline void BlendChunks(const Call& c, StageFn* stages, Single single) {
  // The reversed reading b is passed as src, while the forward one already sits in the output as
  // dst; the blend operations and the single formulas rely on that order.
  TwoReadings(c, Reversed, [&](int32_t c0, int32_t n, float* b) {
    RunStage(c, stages, c.output + c0, b, c0, n, single);
  });
}

}  // namespace

// A non-positive count returns before any pointer is used, here and in the other shapers.
void ShapeBend KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, MidpointShiftPhasesGatheredF32, MidpointShiftSingle);
}

// Handing over PowerBendPhasesF32 lets shift 0 take the contiguous form; other shifts go through
// the chained 16, 8 and 4-lane stages.
void ShapePowerCurve KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(
      KV_CALL, PowerBendPhasesGathered16F32, [](float p, float, float v) { return PowerCurve(p, v, false); },
      PowerBendPhasesF32);
}

void ShapeSqueeze KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, CompressPhasesGatheredF32, [](float p, float, float v) {
    // d has to match w in CompressOp, since this formula finishes the elements the vector steps
    // leave over. A phase equal to d still divides, giving 1.
    float d = MulAdd(v, k099, k001);
    return p > d ? 0.0f : p / d;
  });
}

// Repeats the table 1 + 15v times per cycle, so a v that is not a multiple of 1/15 ends the cycle
// part way through a repeat.
void ShapeSync KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, MultiplyPhasesGatheredF32, [](float p, float, float v) { return MulAdd(v, 15.0f, 1.0f) * p; });
}

// The sine scales the value, so the table is read at the unshaped phase first. The phase is needed
// again afterwards, so the output must be a separate array.
void ShapeSineRing KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Call c = KV_CALL;
  c.Read(output, phase, count);
  RunStage(
      c, SineRingMultiplyGathered16F32, output, phase, 0, count,
      [](float p, float y, float v) { return SineRingValue(y, p, v); }, SineRingMultiplyF32);
}

void ShapeChirp KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, AcceleratePhasesGatheredF32,
               [](float p, float, float v) { return MulAdd((p * p) * 15.0f, v, p); });
}

void ShapeSCurve KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(
      KV_CALL, SCurveBendPhasesGathered16F32, [](float p, float, float v) { return SCurvePhase(p, v); },
      SCurveBendPhasesF32);
}

void ShapeOffset KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, OffsetPhasesGatheredF32, [](float p, float, float v) { return p + v; });
}

void ShapeSplit KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, SplitCyclePhasesGatheredF32, [](float p, float, float v) {
    // The strict comparison sends a phase equal to d to the second ramp, as in SplitCycleOp, so
    // the restart falls on the same sample in both.
    float d = MulAdd(v, k098, k001);
    return p < d ? p / d : 1.0f - (1.0f - p) / (1.0f - d);
  });
}

// The single formula folds with |2p - 1| and then reuses MidpointShiftSingle; y only fills the
// argument that it ignores.
void ShapeMirrorBend KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, MirroredMidpointShiftPhasesGathered16F32,
               [](float p, float y, float v) { return MidpointShiftSingle(Abs(MulAdd(2.0f, p, -1.0f)), y, v); });
}

void ShapeMirrorPowerCurve KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(
      KV_CALL, MirroredPowerBendPhasesGathered16F32,
      [](float p, float, float v) { return PowerCurve(Mirror(p), v, true); }, MirroredPowerBendPhasesF32);
}

void ShapeReflect KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, ReflectPhasesGatheredF32,
               [](float p, float, float v) { return p >= v ? NotBelow(1.0f - p, 0.0f) : p; });
}

void ShapeReverseBlend KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  BlendChunks(KV_CALL, BlendGatheredF32, [](float b, float a, float v) { return MulAdd(b - a, v, a); });
}

// Reads first and then flips signs by the original phase, so the phase array has to survive the
// read: output and phase must not be the same array.
void ShapeInvertAbove KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Call c = KV_CALL;
  c.Read(output, phase, count);
  RunInline<true>(c, output, phase, 0, count, InvertAboveOp{},
                  [](float p, float y, float v) { return p > v ? FlipSign(y) : y; });
}

void ShapeFoldAbove KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Call c = KV_CALL;
  c.Read(output, phase, count);
  RunStage(c, FoldOverLevelGatheredF32, output, phase, 0, count, [](float, float y, float v) {
    // Like FoldOverLevelOp, a value exactly at the level is folded, to 1, so a sample crossing t
    // jumps instead of turning smoothly.
    float t = MulAdd(v, 2.0f, -1.0f);
    return t <= y ? (1.0f - y) + t : y;
  });
}

void ShapeFloorClip KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Call c = KV_CALL;
  c.Read(output, phase, count);
  RunInline<true>(c, output, phase, 0, count, FloorClipOp{}, [](float, float y, float v) {
    float t = MulAdd(v, 2.0f, -1.0f);
    return y > t ? y : t;
  });
}

void ShapeDeadZone KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Call c = KV_CALL;
  c.Read(output, phase, count);
  RunInline<true>(c, output, phase, 0, count, DeadZoneOp{},
                  [](float, float y, float v) { return v > Abs(y) ? 0.0f : y; });
}

void ShapeSignedPower KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Call c = KV_CALL;
  c.Read(output, phase, count);
  RunStage(
      c, SignedPowerGathered16F32, output, phase, 0, count,
      [](float, float y, float v) { return SignedPowerValue(y, v); }, SignedPowerF32);
}

void ShapeQuantize KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, QuantizePhasesGatheredF32, [](float p, float, float v) {
    // m is at least about 2 for any finite v, because v enters squared.
    float m = MulAdd(v * v, 100.0f, 2.0f);
    return floorf(p * m) / m;
  });
}

// Both readings go through TwoReadings, so the blend needs no more than the two 256-element
// scratch arrays, and the output may be the phase array.
void ShapeReverseRing KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  BlendChunks(KV_CALL, RingBlendGatheredF32, [](float b, float a, float v) { return MulAdd((b * a) - a, v, a); });
}

// One pass with factor 8: the second reading's phase spans up to 2 * 8.5 = 17 cycles at v = 1.
void ShapeSelfModulate KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  SelfModulate<8>(KV_CALL, 1);
}

// Two passes with factor 2: the phase spans at most 2 * 2.5 = 5 cycles per pass at v = 1, but the
// second pass works on the result of the first.
void ShapeSelfModulateTwice KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  SelfModulate<2>(KV_CALL, 2);
}

// ---- the routines whose body every build shares; their stages are the build's own ----

namespace {

// First reading over the whole count, then per chunk `passes` readings at the value
// as a phase, and the build's blend.
inline void SelfCompose(const Call& c, int passes) {
  c.Read(c.output, c.phase, c.count);
  float scratch1[kChunk], scratch2[kChunk];
  for (int32_t c0 = 0; c0 < c.count; c0 += kChunk) {
    int32_t n = c.count - c0 < kChunk ? c.count - c0 : kChunk;
    float* y = c.output + c0;
    // The new phases go to scratch because y, the first reading, is still needed as the start of
    // the blend.
    for (int32_t j = 0; j < n; ++j) scratch1[j] = ValueAsPhase(y[j]);
    c.Read(scratch2, scratch1, n);
    // The reading above counts as the first pass, so this loop starts at 1: one pass blends T(p)
    // with T(T(p)), two passes blend it with a third nested reading. T stands for the value read,
    // turned into a phase where it is nested.
    for (int pass = 1; pass < passes; ++pass) {
      for (int32_t j = 0; j < n; ++j) scratch1[j] = ValueAsPhase(scratch2[j]);
      c.Read(scratch2, scratch1, n);
    }
    ComposeBlend(c, y, scratch2, c0, n);
  }
}

}  // namespace

// The flags are chirp, then hann: false, false selects the constant-rate phase with the edge
// window.
void ShapeSyncEdgeWindow KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Windowed(KV_CALL, false, false);
}

void ShapeSyncHannWindow KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Windowed(KV_CALL, false, true);
}

void ShapeChirpEdgeWindow KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Windowed(KV_CALL, true, false);
}

void ShapeChirpHannWindow KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Windowed(KV_CALL, true, true);
}

void ShapeSelfCompose KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  SelfCompose(KV_CALL, 1);
}

void ShapeSelfComposeTwice KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  SelfCompose(KV_CALL, 2);
}

// The parameter acts only through the second phase, v + p, which is left unwrapped; combining
// takes no parameter. At v = 0 both readings use the same phase.
void ShapeOffsetRing KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  TwoReadings(
      KV_CALL, [](float p, float v) { return v + p; },
      [&](int32_t c0, int32_t n, const float* b) {
        // output + c0 holds this chunk's first reading and b the second, so the routine must work
        // on exactly n elements from both.
        KV_DSP_CALL_SLOT(MultiplyInPlaceFloat)(output + c0, b, n);
      });
}

#undef KV_CALL

}  // namespace kvdsp::KV_DSP_NS
