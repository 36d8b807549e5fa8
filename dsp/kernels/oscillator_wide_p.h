// What the wide builds of the wavetable readers and phase shapers share: gathers of
// table points and of per-block parameters, and the stage driver. Every width runs the
// same operations in the same order, so the AVX-512 build computes each lane as the
// AVX2 build does; only the widest step differs. Included after simd_p.h and
// vector_math_p.h inside a wide build's unnamed namespace.

#ifndef KV_DSP_OSCILLATOR_WIDE_INCLUDED
#define KV_DSP_OSCILLATOR_WIDE_INCLUDED

#if KV_DSP_BUILD_LEVEL < 8
#error "the oscillator stages belong to the wide builds only"
#endif

constexpr int32_t kPointMask = kWavetablePoints - 1;

#if KV_DSP_BUILD_LEVEL >= 9
constexpr int kTopLanes = 16;
#else
constexpr int kTopLanes = 8;
#endif

inline __m128 GatherAt(const float* base, __m128i index) { return _mm_i32gather_ps(base, index, 4); }
inline __m256 GatherAt(const float* base, __m256i index) { return _mm256_i32gather_ps(base, index, 4); }
inline __m128 Floor(__m128 a) { return _mm_floor_ps(a); }
inline __m256 Floor(__m256 a) { return _mm256_floor_ps(a); }
// Arithmetic right shift of every lane by a count below 32.
inline __m128i ShiftRight(__m128i a, int32_t s) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(s)); }
inline __m256i ShiftRight(__m256i a, int32_t s) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(s)); }
inline void LaneNumbers(__m128i& r) { r = _mm_setr_epi32(0, 1, 2, 3); }
inline void LaneNumbers(__m256i& r) { r = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
#if KV_DSP_BUILD_LEVEL >= 9
inline __m512 GatherAt(const float* base, __m512i index) { return _mm512_i32gather_ps(index, base, 4); }
inline __m512 Floor(__m512 a) { return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
inline __m512i ShiftRight(__m512i a, int32_t s) { return _mm512_sra_epi32(a, _mm_cvtsi32_si128(s)); }
inline void LaneNumbers(__m512i& r) { r = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
#endif

template <int W>
using IntReg = decltype(Bits(FloatReg<W>{}));

template <int W>
inline IntReg<W> Iota() {
  IntReg<W> r;
  LaneNumbers(r);
  return r;
}

// t[(n + offset) AND 8191] per lane.
template <int W>
inline FloatReg<W> PointsAt(const float* t, IntReg<W> n, int32_t offset) {
  using I = IntReg<W>;
  return GatherAt(t, IAnd(IAdd(n, SetI<I>(offset)), SetI<I>(kPointMask)));
}

// A phase register as table positions: the truncated index (returned through n) and
// the fraction, in single precision.
template <int W>
inline FloatReg<W> PositionsOf(FloatReg<W> phase, IntReg<W>& n) {
  using V = FloatReg<W>;
  V x = Mul(phase, Set<V>(8192.0f));
  n = TruncToInt(x);
  return Sub(x, ToFloat(n));
}

// Catmull-Rom over whole registers, in the grouping of the single-element form.
template <typename V>
inline V CatmullRomLanes(V p0, V p1, V p2, V p3, V f) {
  const V half = Set<V>(0.5f);
  V a3 = Mul(Add(Sub(Mul(Sub(p1, p2), Set<V>(3.0f)), p0), p3), half);
  V a2 = Sub(Add(Add(p2, p2), p0), Mul(Add(Mul(p1, Set<V>(5.0f)), p3), half));
  V a1 = Mul(Sub(p2, p0), half);
  V g = Mul(f, f);
  return Add(Add(Add(Mul(Mul(g, a3), f), Mul(a2, g)), Mul(a1, f)), p1);
}

// The fused Catmull-Rom of the tails, over whole registers.
template <typename V>
inline V CatmullRomFusedLanes(V p0, V p1, V p2, V p3, V f) {
  const V half = Set<V>(0.5f);
  V a3 = Mul(Add(p3, Fma(Sub(p1, p2), Set<V>(3.0f), Xor(p0, Set<V>(-0.0f)))), half);  // -p0, as one element negates
  V a2 = Sub(Add(Mul(p2, Set<V>(2.0f)), p0), Mul(Fma(p1, Set<V>(5.0f), p3), half));
  V a1 = Mul(Sub(p2, p0), half);
  V g = Mul(f, f);
  return Add(Fma(a1, f, Fma(Mul(g, a3), f, Mul(g, a2))), p1);
}

// The parameters of W elements from element i on: params[(start + i + k) >> shift].
// Shift 0 loads them as a register, any other shift gathers them lane by lane.
template <int W>
inline FloatReg<W> ParametersAt(const float* params, int32_t start, int32_t shift, int64_t i) {
  using I = IntReg<W>;
  int32_t first = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(i));
  if (shift == 0) return Lanes<W>::Load(params + first);
  // A step inside one run of 2^shift elements has one parameter for all its lanes.
  int32_t last = static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(W - 1));
  if ((first >> shift) == (last >> shift)) return Set<FloatReg<W>>(params[first >> shift]);
  return GatherAt(params, ShiftRight(IAdd(SetI<I>(first), Iota<W>()), shift));
}

inline float ParameterAt(const float* params, int32_t start, int32_t shift, int32_t i) {
  int32_t index = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(i));
  return params[index >> shift];
}

// What an operation reads besides its parameter: routines that work in place on dst
// take src and must not touch it, and outputs are not read before they are written.
struct ReadsSrc {
  static constexpr bool kReadsSrc = true, kReadsDst = false;
};
struct ReadsDst {
  static constexpr bool kReadsSrc = false, kReadsDst = true;
};
struct ReadsBoth {
  static constexpr bool kReadsSrc = true, kReadsDst = true;
};

// The stages of a gathered-parameter routine from width From down to width To: each
// runs W-lane steps while W elements remain from the progress index, computing
// dst = op(src, dst, parameter) over whole registers, and stores the progress index if
// it ran. Only the low five bits of shift count. Fewer than To elements are left.
template <int From, int To, typename Op>
inline void GatheredStages(float* dst, const float* src, const float* params, int32_t start, int32_t shift,
                           int32_t* progress, int32_t count, Op op) {
  shift &= 31;
  int64_t p = *progress;
  auto stage = [&](auto lanes) {
    using L = decltype(lanes);
    constexpr int W = L::kWidth;
    if constexpr (W <= From && W >= To) {
      int64_t before = p;
      for (; count - p >= W; p += W) {
        auto zero = Set<typename L::V>(0.0f);
        auto x = Op::kReadsSrc ? L::Load(src + p) : zero;
        auto y = Op::kReadsDst ? L::Load(dst + p) : zero;
        L::Store(dst + p, op(x, y, ParametersAt<W>(params, start, shift, p)));
      }
      if (p != before) *progress = static_cast<int32_t>(p);
    }
  };
#if KV_DSP_BUILD_LEVEL >= 9
  stage(Lanes<16>{});
#endif
  stage(Lanes<8>{});
  stage(Lanes<4>{});
}

#endif  // KV_DSP_OSCILLATOR_WIDE_INCLUDED
