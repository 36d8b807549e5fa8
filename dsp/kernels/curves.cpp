// The curve segment renderers. One body per curve, templated on the output type T and
// the arithmetic type A, serves each float/double twin, so both keep one order of
// operations; a float kernel that leaves double only at the store uses A = double.
// Every operation is one rounding (the build rules switch contraction off). The loops
// run one element at a time: each element is read before it is written, so the "at"
// kernels work in place, and no block shape can change a value.
#include <immintrin.h>
#include <math.h>
#include <stdint.h>

#include <type_traits>

#include "dsp/curve_params.h"
#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

#include "dsp/kernels/running_sum_p.h"

inline float Floor(float v) {
  return floorf(v);
}
inline double Floor(double v) {
  return floor(v);
}
inline float Abs(float v) {
  return fabsf(v);
}
inline double Abs(double v) {
  return fabs(v);
}
inline float Pow(float u, float e) {
  return powf(u, e);
}
inline double Pow(double u, double e) {
  return pow(u, e);
}
inline float Sin(float v) {
  return sinf(v);
}
inline double Sin(double v) {
  return sin(v);
}

// max(v, 0); a NaN v gives 0.
template <typename A>
inline A AtLeastZero(A v) {
  return v > A(0) ? v : A(0);
}

// The integer part toward zero; out of the 32-bit range, or NaN, gives -2^31 (what
// the processor's truncating conversion gives, so every build agrees).
template <typename A>
inline int32_t Trunc32(A v) {
  if (v > A(-2147483649.0) && v < A(2147483648.0)) return static_cast<int32_t>(v);
  return INT32_MIN;
}

template <typename A>
constexpr A kMinusHalfPi = A(-1.5707963267948966);

// Evenly spaced: sample i at the running double sum x0 + dx + dx ...
template <typename T, typename Curve>
inline void Even(T* out, double x0, double dx, int32_t count, Curve curve) {
  double x = x0;
  for (int32_t i = 0; i < count; ++i) {
    out[i] = static_cast<T>(curve(x));
    x = x + dx;
  }
}

template <typename T, typename Curve>
inline void At(T* out, const T* xs, int32_t count, Curve curve) {
  for (int32_t i = 0; i < count; ++i) out[i] = static_cast<T>(curve(xs[i]));
}

// Ramp-first kernels write the positions, then evaluate each in place.
inline void Ramp(float* out, double x0, double dx, int32_t count) {
  if (fabs(dx) < 1e-10) {
    for (int32_t i = 0; i < count; ++i) out[i] = static_cast<float>(x0);
  } else {
    KV_DSP_CALL_SLOT(FillRampFloat)(out, count, x0, dx);
  }
}
inline void Ramp(double* out, double x0, double dx, int32_t count) {
  if (fabs(dx) < 1e-10) {
    for (int32_t i = 0; i < count; ++i) out[i] = x0;
  } else {
    KV_DSP_CALL_SLOT(FillRampDouble)(out, count, x0, dx);
  }
}

template <typename T>
inline void Linear(const double* p, T* out, double x0, double dx, int32_t count) {
  const double s = p[kLinearSlope];
  double v = MulAdd(x0, s, p[kLinearIntercept]);
  const double d = dx * s;
#if KV_DSP_BUILD_LEVEL >= 8
  RunningSum(
      v, d, count,
      [&](int64_t i, __m256d lo, __m256d hi) {
        if constexpr (sizeof(T) == sizeof(float)) {
          _mm256_storeu_ps(out + i, ToFloat8(lo, hi));
        } else {
          _mm256_storeu_pd(out + i, lo);
          _mm256_storeu_pd(out + i + 4, hi);
        }
      },
      [&](int64_t i, double value) { out[i] = static_cast<T>(value); });
#else
  for (int32_t i = 0; i < count; ++i) {
    out[i] = static_cast<T>(v);
    v = v + d;
  }
#endif
}

template <typename A>
struct Quadratic {
  A a, b, c;
  explicit Quadratic(const double* p)
      : a(static_cast<A>(p[kQuadraticA])),
        b(static_cast<A>(p[kQuadraticB])),
        c(static_cast<A>(p[kQuadraticC])) {}
  A operator()(A x) const { return MulAdd(x * x, a, b * x) + c; }
};

// Positions rounded to the arithmetic's type before a float formula.
template <typename A, typename Curve>
inline auto Rounded(Curve curve) {
  return [=](double x) { return curve(static_cast<A>(x)); };
}

// The evenly spaced quadratic; the float kernel of the wide builds takes the positions
// in blocks of 8 and evaluates them with 8-lane instructions, the same per lane.
template <typename T>
inline void EvenQuadratic(const double* p, T* out, double x0, double dx, int32_t count) {
  const Quadratic<T> q(p);
#if KV_DSP_BUILD_LEVEL >= 8
  if constexpr (sizeof(T) == sizeof(float)) {
    const __m256 a = _mm256_set1_ps(q.a), b = _mm256_set1_ps(q.b), c = _mm256_set1_ps(q.c);
    RunningSum(
        x0, dx, count,
        [&](int64_t i, __m256d lo, __m256d hi) {
          const __m256 x = ToFloat8(lo, hi);
          _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_fmadd_ps(_mm256_mul_ps(x, x), a, _mm256_mul_ps(b, x)), c));
        },
        [&](int64_t i, double x) { out[i] = q(static_cast<float>(x)); });
    return;
  }
#endif
  Even(out, x0, dx, count, Rounded<T>(q));
}

struct Bezier {
  double a, b, c, t0, k, m, invM;
  explicit Bezier(const double* p)
      : a(p[kBezierA]),
        b(p[kBezierB]),
        c(p[kBezierC]),
        t0(p[kBezierT0]),
        k(p[kBezierK]),
        m(p[kBezierM]),
        invM(p[kBezierInvM]) {}
  double operator()(double x) const {
    double q = AtLeastZero(MulAdd(x, m, k));
    double t = MulAdd(sqrt(q), invM, t0);
    return MulAdd(t * t, a, b * t) + c;
  }
};

struct Cubic {
  double a3, a2, a1, a0;
  explicit Cubic(const double* p) : a3(p[kCubicA3]), a2(p[kCubicA2]), a1(p[kCubicA1]), a0(p[kCubicA0]) {}
  double operator()(double x) const { return MulAdd(a1, x, MulAdd(x, (a3 * x) * x, (a2 * x) * x)) + a0; }
};

// Evaluated at u = x + shift.
struct Quartic {
  double shift, a4, a3, a2, a1, a0;
  explicit Quartic(const double* p)
      : shift(p[kQuarticShift]),
        a4(p[kQuarticA4]),
        a3(p[kQuarticA3]),
        a2(p[kQuarticA2]),
        a1(p[kQuarticA1]),
        a0(p[kQuarticA0]) {}
  double OfU(double u) const {
    double s = MulAdd(u, ((a4 * u) * u) * u, ((a3 * u) * u) * u);
    s = MulAdd(a2 * u, u, s);
    return MulAdd(a1, u, s) + a0;
  }
  // The two-piece form builds the powers from u^2.
  double OfUSquared(double x) const {
    double u = x + shift, d = u * u;
    double s = MulAdd(d, a4 * d, (a3 * u) * d);
    s = MulAdd(d, a2, s);
    return MulAdd(u, a1, s) + a0;
  }
};

template <typename A>
struct Power {
  A shift, scale, y0, amp, e1, e2;
  explicit Power(const double* p)
      : shift(static_cast<A>(p[0])),
        scale(static_cast<A>(p[1])),
        y0(static_cast<A>(p[2])),
        amp(static_cast<A>(p[3])),
        e1(static_cast<A>(p[4])),
        e2(static_cast<A>(p[5])) {}
  A operator()(A x) const {
    A u = AtLeastZero((x + shift) * scale);
    A a = Pow(u, e1);
    A w = AtLeastZero(A(1) - a);
    A b = Pow(w, e2);
    return (A(1) - b) * amp + y0;
  }
};

template <typename A>
struct Stairs {
  A x0, y0, rate, height;
  explicit Stairs(const double* p)
      : x0(static_cast<A>(p[kPeriodicX0])),
        y0(static_cast<A>(p[kStairsY0])),
        rate(static_cast<A>(p[kStairsRate])),
        height(static_cast<A>(p[kStairsHeight])) {}
  A operator()(A x) const { return static_cast<A>(Trunc32((x - x0) * rate)) * height + y0; }
};

template <typename A>
struct Pulses {
  A x0, first, second, rate;
  explicit Pulses(const double* p)
      : x0(static_cast<A>(p[kPeriodicX0])),
        first(static_cast<A>(p[kPulsesFirst])),
        second(static_cast<A>(p[kPulsesSecond])),
        rate(static_cast<A>(p[kPulsesRate])) {}
  A operator()(A x) const { return (Trunc32((x - x0) * rate) & 1) == 0 ? first : second; }
};

template <typename A>
struct Saw {
  A x0, base, amp, rate;
  explicit Saw(const double* p)
      : x0(static_cast<A>(p[kPeriodicX0])),
        base(static_cast<A>(p[kSawBase])),
        amp(static_cast<A>(p[kSawAmp])),
        rate(static_cast<A>(p[kSawRate])) {}
  A operator()(A x) const {
    A h = (x - x0) * rate;
    return MulAdd(h - Floor(h), amp, base);
  }
};

template <typename A>
struct Triangles {
  A x0, base, amp, rate;
  explicit Triangles(const double* p)
      : x0(static_cast<A>(p[kPeriodicX0])),
        base(static_cast<A>(p[kTrianglesBase])),
        amp(static_cast<A>(p[kTrianglesAmp])),
        rate(static_cast<A>(p[kTrianglesRate])) {}
  A operator()(A x) const {
    A g = (x - x0) * rate;
    A f = g - Floor(g);
    return MulAdd(A(1) - Abs(MulAdd(A(2), f, A(-1))), amp, base);
  }
};

template <typename A>
struct Sines {
  A x0, centre, half, rate;
  explicit Sines(const double* p)
      : x0(static_cast<A>(p[kPeriodicX0])),
        centre(static_cast<A>(p[kSinesCentre])),
        half(static_cast<A>(p[kSinesHalf])),
        rate(static_cast<A>(p[kSinesRate])) {}
  A operator()(A x) const { return Sin((x - x0) * rate + kMinusHalfPi<A>) * half + centre; }
};

// The two-piece kernels choose per position: the first piece where boundary > x,
// the second otherwise (a NaN position too).
template <typename T>
inline void TwoPieceQuartic(const double* p, T* out, const T* xs, int32_t count) {
  const Quartic first(p), second(p + kQuarticSize);
  const double boundary = p[kTwoPieceBoundary];
  At(out, xs, count, [&](double x) { return boundary > x ? first.OfUSquared(x) : second.OfUSquared(x); });
}

template <typename T>
inline void TwoPiecePower(const double* params, T* out, const T* xs, int32_t count) {
  double copy[kTwoPieceSize];
  for (int i = 0; i < kTwoPieceSize; ++i) copy[i] = params[i];
  const Power<double> first(copy), second(copy + kQuarticSize);
  const double boundary = copy[kTwoPieceBoundary];
  At(out, xs, count, [&](double x) { return boundary > x ? first(x) : second(x); });
}

// out[i] += amp * e^(-u^2), the bump in double; the float kernels round it, then add.
template <typename T>
inline T Bump(const double* p, double x) {
  double u = (x + p[kBellShift]) * p[kBellScale];
  double e = exp((-u) * u);
  return static_cast<T>(e * p[kBellAmp]);
}

#if KV_DSP_BUILD_LEVEL >= 8

#include "dsp/kernels/simd_p.h"
#include "dsp/kernels/vector_math_p.h"

// max(v, 0) per lane; a NaN lane gives 0, as in the single-element path.
inline __m128 ClampLow(__m128 v) {
  return _mm_max_ps(v, _mm_setzero_ps());
}
inline __m256 ClampLow(__m256 v) {
  return _mm256_max_ps(v, _mm256_setzero_ps());
}
inline __m128d ClampLow(__m128d v) {
  return _mm_max_pd(v, _mm_setzero_pd());
}
inline __m256d ClampLow(__m256d v) {
  return _mm256_max_pd(v, _mm256_setzero_pd());
}

#if KV_DSP_BUILD_LEVEL >= 9
inline __m512 ClampLow(__m512 v) {
  return _mm512_max_ps(v, _mm512_setzero_ps());
}
inline __m512d ClampLow(__m512d v) {
  return _mm512_max_pd(v, _mm512_setzero_pd());
}

// The power curves' clamps keep a NaN lane NaN here (0 as the first operand of the
// maximum, which returns the second when either is NaN); the AVX2 build's turn it into 0.
inline __m128 PowerClamp(__m128 v) {
  return _mm_max_ps(_mm_setzero_ps(), v);
}
inline __m256 PowerClamp(__m256 v) {
  return _mm256_max_ps(_mm256_setzero_ps(), v);
}
inline __m512 PowerClamp(__m512 v) {
  return _mm512_max_ps(_mm512_setzero_ps(), v);
}
inline __m128d PowerClamp(__m128d v) {
  return _mm_max_pd(_mm_setzero_pd(), v);
}
inline __m256d PowerClamp(__m256d v) {
  return _mm256_max_pd(_mm256_setzero_pd(), v);
}
inline __m512d PowerClamp(__m512d v) {
  return _mm512_max_pd(_mm512_setzero_pd(), v);
}
constexpr int kTopFloat = 16, kTopDouble = 8;
#else
template <typename V>
inline V PowerClamp(V v) {
  return ClampLow(v);
}
constexpr int kTopFloat = 8, kTopDouble = 4;
#endif

// Register widths of the ladder steps: the widest, then halving down to the narrowest
// step; fewer elements than that are single elements, the same ones in both builds.
template <typename A>
constexpr int kTop = sizeof(A) == 4 ? kTopFloat : kTopDouble;
template <typename A>
constexpr int kLow = sizeof(A) == 4 ? 4 : 2;

template <int W>
inline FloatReg<W> VectorPow(FloatReg<W> u, FloatReg<W> e) {
  return VectorPowFloat<W>(u, e);
}
template <int W>
inline DoubleReg<W> VectorPow(DoubleReg<W> u, DoubleReg<W> e) {
  return VectorPowDouble<W>(u, e);
}
template <int W>
inline FloatReg<W> VectorSine(FloatReg<W> t) {
  return VectorSinCosFloat<W>(t).sin;
}
template <int W>
inline DoubleReg<W> VectorSine(DoubleReg<W> t) {
  return VectorSinDouble<W>(t);
}

template <typename A, int W>
struct Reg;
template <int W>
struct Reg<float, W> {
  using L = Lanes<W>;
  using V = typename L::V;
  static V Splat(float v) { return Set<V>(v); }
};
template <int W>
struct Reg<double, W> {
  using L = DLanes<W>;
  using V = typename L::V;
  static V Splat(double v) { return SetD<V>(v); }
};

// Steps of W lanes from i while W fit at the top width, at most one below it.
template <typename A, int W, int Low, bool Top, typename Block>
inline void LadderSteps(A* out, const A* xs, int32_t count, int32_t& i, Block block) {
  using R = Reg<A, W>;
  if (Top) {
    for (; count - i >= W; i += W) R::L::Store(out + i, block(R{}, R::L::Load(xs + i)));
  } else if (count - i >= W) {
    R::L::Store(out + i, block(R{}, R::L::Load(xs + i)));
    i += W;
  }
  if constexpr (W / 2 >= Low) LadderSteps<A, W / 2, Low, false>(out, xs, count, i, block);
}

// The vector steps of the power, sine and stairs curves: the widest register while it
// fills, then one step of each narrower width down to 4 floats or 2 doubles, the
// unfused formula with the vector functions; the last elements (fewer than the
// narrowest step) take the C library and a fused final step.
template <typename A, typename Block, typename Single>
inline void VectorThenSingle(A* out, const A* xs, int32_t count, Block block, Single single) {
  int32_t i = 0;
  LadderSteps<A, kTop<A>, kLow<A>, true>(out, xs, count, i, block);
  for (; i < count; ++i) out[i] = single(xs[i]);
}

template <typename A, typename R, typename V>
inline V PowerBlock(const Power<A>& p, R, V x) {
  constexpr int w = sizeof(V) / sizeof(A);
  V one = R::Splat(A(1));
  V u = PowerClamp(Mul(Add(x, R::Splat(p.shift)), R::Splat(p.scale)));
  V a = VectorPow<w>(u, R::Splat(p.e1));
  V b = VectorPow<w>(PowerClamp(Sub(one, a)), R::Splat(p.e2));
  return Add(Mul(Sub(one, b), R::Splat(p.amp)), R::Splat(p.y0));
}

template <typename A>
inline A PowerSingle(const Power<A>& p, A x) {
  A u = AtLeastZero((x + p.shift) * p.scale);
  A b = Pow(AtLeastZero(A(1) - Pow(u, p.e1)), p.e2);
  return MulAdd(A(1) - b, p.amp, p.y0);
}

template <typename A>
inline void PowerVector(const Power<A>& p, A* out, const A* xs, int32_t count) {
  VectorThenSingle(
      out, xs, count, [&](auto r, auto x) { return PowerBlock(p, r, x); },
      [&](A x) { return PowerSingle(p, x); });
}

inline int MaskBits(__m128d m) {
  return _mm_movemask_pd(m);
}
inline int MaskBits(__m256d m) {
  return _mm256_movemask_pd(m);
}
#if KV_DSP_BUILD_LEVEL >= 9
inline int MaskBits(__mmask8 m) {
  return m;
}
#endif

// Lanes below the boundary take the first piece; a register on one side evaluates
// only that side's piece.
struct TwoPieces {
  Power<double> first, second;
  double boundary;
  template <typename R, typename V>
  V Block(R r, V x) const {
    constexpr int full = (1 << (sizeof(V) / sizeof(double))) - 1;
    auto m = Lt(x, R::Splat(boundary));
    int bits = MaskBits(m);
    if (bits == full) return PowerBlock(first, r, x);
    if (bits == 0) return PowerBlock(second, r, x);
    return Select(m, PowerBlock(first, r, x), PowerBlock(second, r, x));
  }
  double Single(double x) const { return boundary > x ? PowerSingle(first, x) : PowerSingle(second, x); }
};

inline void TwoPiecePowerVector(const TwoPieces& t, double* out, const double* xs, int32_t count) {
  VectorThenSingle(
      out, xs, count, [&](auto r, auto x) { return t.Block(r, x); }, [&](double x) { return t.Single(x); });
}

// The register layouts of the map kernels whose every element runs one formula:
//   kNarrow  one register at a time (the Bezier and two-piece quartic maps)
//   kRounds  rounds of four registers, then narrower steps (cubic, quartic, quadratic,
//            saw, triangles)
//   kHalves  two registers per step, each width once below the top (two-piece power)
//   kPulses  the pulses maps
// The AVX2 build has one layout for all of them.
enum class Shape { kNarrow, kRounds, kHalves, kPulses };

#if KV_DSP_BUILD_LEVEL >= 9
// Loads and stores of one register of W lanes of C for elements of A: float elements in
// double lanes are widened at the load and rounded at the store.
template <typename A, typename C, int W>
struct Io {
  using R = Reg<C, W>;
  static auto Load(const A* p) { return R::L::Load(p); }
  static void Store(A* p, typename R::V v) { R::L::Store(p, v); }
};
template <>
struct Io<float, double, 8> {
  using R = Reg<double, 8>;
  static __m512d Load(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
  static void Store(float* p, __m512d v) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(v)); }
};
template <>
struct Io<float, double, 4> {
  using R = Reg<double, 4>;
  static __m256d Load(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  static void Store(float* p, __m256d v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
};
template <>
struct Io<float, double, 2> {
  using R = Reg<double, 2>;
  static __m128d Load(const float* p) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
  static void Store(float* p, __m128d v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
  }
};

// Steps of Regs registers of W lanes: while they fit, or at most once. Each register is
// read before it is written and the registers do not overlap, so out may be xs.
template <int W, int Regs, bool Repeat>
struct Step {};

template <typename C, int W, int Regs, bool Repeat, typename A, typename Block>
inline void RunSteps(Step<W, Regs, Repeat>, A* out, const A* xs, int32_t count, int32_t& i, Block block) {
  using S = Io<A, C, W>;
  while (count - i >= W * Regs) {
    for (int k = 0; k < Regs; ++k) S::Store(out + i + k * W, block(typename S::R{}, S::Load(xs + i + k * W)));
    i += W * Regs;
    if (!Repeat) break;
  }
}

// The steps in order, then the single elements, computed in C.
template <typename C, typename... Steps, typename A, typename Block, typename Single>
inline void Schedule(A* out, const A* xs, int32_t count, Block block, Single single) {
  int32_t i = 0;
  (RunSteps<C>(Steps{}, out, xs, count, i, block), ...);
  for (; i < count; ++i) out[i] = static_cast<A>(single(static_cast<C>(xs[i])));
}

// Maps that only stream their arrays through the cache. On Intel's AVX-512 processors a
// 64-byte load or store that splits two cache lines costs these loops more than their
// arithmetic, so the lines are written aligned and read in halves of 32 bytes (only
// every other one splits, as in the AVX2 build). One masked step runs up to out's
// alignment and one the rest. The elements of each step are read before they are
// written, so out may be xs.
inline __m512 MaskedLoad(__mmask16 m, const float* p) {
  return _mm512_maskz_loadu_ps(m, p);
}
inline __m512d MaskedLoad(__mmask8 m, const double* p) {
  return _mm512_maskz_loadu_pd(m, p);
}
inline void MaskedStore(float* p, __mmask16 m, __m512 v) {
  _mm512_mask_storeu_ps(p, m, v);
}
inline void MaskedStore(double* p, __mmask8 m, __m512d v) {
  _mm512_mask_storeu_pd(p, m, v);
}
inline __m512 JoinHalves(const float* p) {
  return _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(p)), _mm256_loadu_ps(p + 8), 1);
}
inline __m512d JoinHalves(const double* p) {
  return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(p)), _mm256_loadu_pd(p + 4), 1);
}
inline void StoreLine(float* p, __m512 v) {
  _mm512_store_ps(p, v);
}
inline void StoreLine(double* p, __m512d v) {
  _mm512_store_pd(p, v);
}

// Whole lines from out's 64-byte alignment on, each by `line`.
template <typename A, typename Block, typename Line>
inline void AlignedSteps(A* out, const A* xs, int32_t count, Block block, Line line) {
  constexpr int32_t kLine = 64 / sizeof(A);
  using R = Reg<A, kLine>;
  using M = std::conditional_t<kLine == 16, __mmask16, __mmask8>;
  auto masked = [&](int32_t at, int32_t n) {
    M live = static_cast<M>((1u << n) - 1u);
    MaskedStore(out + at, live, block(R{}, MaskedLoad(live, xs + at)));
  };
  int32_t i = static_cast<int32_t>((-(reinterpret_cast<uintptr_t>(out) / sizeof(A))) & (kLine - 1));
  if (i > count) i = count;
  if (i > 0) masked(0, i);
  for (; count - i >= kLine; i += kLine) line(out + i, xs + i);
  if (i < count) masked(i, count - i);
}

// 64-byte registers and aligned stores. On Intel the quadratic and in-place stairs maps
// measured faster with 32-byte registers; on AMD's Zen 5 those ran at 0.75 of the AVX2
// build, these at 1.1 to 1.2.
template <typename A, typename Block>
inline void JoinedLines(A* out, const A* xs, int32_t count, Block block) {
  using R = Reg<A, 64 / sizeof(A)>;
  AlignedSteps(out, xs, count, block, [&](A* o, const A* x) { StoreLine(o, block(R{}, JoinHalves(x))); });
}

// The layouts over float elements in double lanes, and over doubles.
template <Shape S, typename A, typename Block, typename Single>
inline void ShapedWide(A* out, const A* xs, int32_t count, Block block, Single single) {
  if constexpr (S == Shape::kNarrow) {
    Schedule<double, Step<8, 1, true>>(out, xs, count, block, single);
  } else if constexpr (S == Shape::kRounds) {
    Schedule<double, Step<8, 4, true>, Step<4, 1, true>>(out, xs, count, block, single);
  } else if constexpr (S == Shape::kHalves) {
    Schedule<double, Step<8, 2, true>, Step<4, 2, false>, Step<2, 2, false>>(out, xs, count, block, single);
  } else {
    static_assert(S == Shape::kPulses && sizeof(A) == 8);
    Schedule<double, Step<8, 4, true>, Step<8, 1, true>>(out, xs, count, block, single);
  }
}
#endif

// Float positions in halves of 4 (then 2) widened to double, results rounded at the
// store; each half is read before its results are stored, and the halves do not
// overlap.
template <Shape S, typename Block, typename Single>
inline void WidenedMap(float* out, const float* xs, int32_t count, Block block, Single single) {
#if KV_DSP_BUILD_LEVEL >= 9
  ShapedWide<S>(out, xs, count, block, single);
  return;
#endif
  int32_t i = 0;
  for (; count - i >= 8; i += 8) {
    for (int h = 0; h < 8; h += 4) {
      __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(xs + i + h));
      _mm_storeu_ps(out + i + h, _mm256_cvtpd_ps(block(Reg<double, 4>{}, x)));
    }
  }
  if (count - i >= 4) {
    for (int h = 0; h < 4; h += 2) {
      __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(xs + i + h)));
      __m128 y = _mm_cvtpd_ps(block(Reg<double, 2>{}, _mm_cvtps_pd(pair)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i + h), _mm_castps_si128(y));
    }
    i += 4;
  }
  for (; i < count; ++i) out[i] = static_cast<float>(single(static_cast<double>(xs[i])));
}
template <Shape S, typename Block, typename Single>
inline void WidenedMap(double* out, const double* xs, int32_t count, Block block, Single single) {
#if KV_DSP_BUILD_LEVEL >= 9
  ShapedWide<S>(out, xs, count, block, single);
#else
  VectorThenSingle(out, xs, count, block, single);
#endif
}

inline void TwoPiecePowerVector(const TwoPieces& t, float* out, const float* xs, int32_t count) {
  WidenedMap<Shape::kHalves>(
      out, xs, count, [&](auto r, auto x) { return t.Block(r, x); }, [&](double x) { return t.Single(x); });
}

inline __m128d SqrtD(__m128d v) {
  return _mm_sqrt_pd(v);
}
inline __m256d SqrtD(__m256d v) {
  return _mm256_sqrt_pd(v);
}
#if KV_DSP_BUILD_LEVEL >= 9
inline __m512d SqrtD(__m512d v) {
  return _mm512_sqrt_pd(v);
}
#endif

// The polynomial maps in double lanes, with the fused steps of the single-element
// formulas, so every lane equals the single-element value.
template <typename T>
inline void BezierAt(const Bezier& p, T* out, const T* xs, int32_t count) {
  WidenedMap<Shape::kNarrow>(
      out, xs, count,
      [&](auto r, auto x) {
        using R = decltype(r);
        auto q = ClampLow(Fma(x, R::Splat(p.m), R::Splat(p.k)));
        auto t = Fma(SqrtD(q), R::Splat(p.invM), R::Splat(p.t0));
        return Add(Fma(Mul(t, t), R::Splat(p.a), Mul(R::Splat(p.b), t)), R::Splat(p.c));
      },
      p);
}
template <typename T>
inline void CubicAt(const Cubic& p, T* out, const T* xs, int32_t count) {
  WidenedMap<Shape::kRounds>(
      out, xs, count,
      [&](auto r, auto x) {
        using R = decltype(r);
        auto s = Fma(x, Mul(Mul(R::Splat(p.a3), x), x), Mul(Mul(R::Splat(p.a2), x), x));
        return Add(Fma(R::Splat(p.a1), x, s), R::Splat(p.a0));
      },
      p);
}
template <typename T>
inline void QuarticAt(const Quartic& p, T* out, const T* xs, int32_t count) {
  WidenedMap<Shape::kRounds>(
      out, xs, count,
      [&](auto r, auto x) {
        using R = decltype(r);
        auto u = Add(x, R::Splat(p.shift));
        auto s = Fma(u, Mul(Mul(Mul(R::Splat(p.a4), u), u), u), Mul(Mul(Mul(R::Splat(p.a3), u), u), u));
        s = Fma(Mul(R::Splat(p.a2), u), u, s);
        return Add(Fma(R::Splat(p.a1), u, s), R::Splat(p.a0));
      },
      [&](double x) { return p.OfU(x + p.shift); });
}

template <typename A>
inline void SinesVector(const Sines<A>& p, A* out, const A* xs, int32_t count) {
  VectorThenSingle(
      out, xs, count,
      [&](auto r, auto x) {
        using R = decltype(r);
        constexpr int w = sizeof(x) / sizeof(A);
        auto t = Add(Mul(Sub(x, R::Splat(p.x0)), R::Splat(p.rate)), R::Splat(kMinusHalfPi<A>));
        return Add(Mul(VectorSine<w>(t), R::Splat(p.half)), R::Splat(p.centre));
      },
      [&](A x) { return MulAdd(Sin((x - p.x0) * p.rate + kMinusHalfPi<A>), p.half, p.centre); });
}

// The pieces' records are the private copy of the block.
template <typename T>
inline void TwoPiecePowerAt(const double* params, T* out, const T* xs, int32_t count) {
  TwoPiecePowerVector(
      TwoPieces{Power<double>(params), Power<double>(params + kQuarticSize), params[kTwoPieceBoundary]}, out,
      xs, count);
}

#define KV_DSP_POWER_AT(out, xs, count) PowerVector(Power<T>(params), out, xs, count)
#define KV_DSP_SINES_AT(out, xs, count) SinesVector(Sines<T>(params), out, xs, count)

// The integer part toward zero in the arithmetic's type; the truncating conversion
// gives -2^31 out of range and for NaN, as Trunc32 does.
inline __m128 TruncatedValue(__m128 v) {
  return _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
}
inline __m256 TruncatedValue(__m256 v) {
  return _mm256_cvtepi32_ps(_mm256_cvttps_epi32(v));
}
inline __m128d TruncatedValue(__m128d v) {
  return _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
}
inline __m256d TruncatedValue(__m256d v) {
  return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(v));
}
#if KV_DSP_BUILD_LEVEL >= 9
inline __m512 TruncatedValue(__m512 v) {
  return _mm512_cvtepi32_ps(_mm512_cvttps_epi32(v));
}
inline __m512d TruncatedValue(__m512d v) {
  return _mm512_cvtepi32_pd(_mm512_cvttpd_epi32(v));
}
#endif

// Stairs: the blocks as the baseline, the last elements fused.
template <typename A>
inline void StairsVector(const Stairs<A>& p, A* out, const A* xs, int32_t count) {
  auto block = [&](auto r, auto x) {
    using R = decltype(r);
    auto k = TruncatedValue(Mul(Sub(x, R::Splat(p.x0)), R::Splat(p.rate)));
    return Add(Mul(k, R::Splat(p.height)), R::Splat(p.y0));
  };
  auto single = [&](A x) { return MulAdd(static_cast<A>(Trunc32((x - p.x0) * p.rate)), p.height, p.y0); };
#if KV_DSP_BUILD_LEVEL >= 9
  // The last elements that fill no narrowest step stay single, as in the AVX2 build.
  int32_t blocks = count - count % kLow<A>;
  JoinedLines(out, xs, blocks, block);
  for (int32_t i = blocks; i < count; ++i) out[i] = single(xs[i]);
#else
  VectorThenSingle(out, xs, count, block, single);
#endif
}

// Lanes whose truncated index is odd: in the integer lanes for floats; for doubles k / 2
// is exact for every 32-bit k, and k is odd where k / 2 has a fraction.
inline __m128 OddIndex(__m128 v) {
  __m128i one = _mm_set1_epi32(1);
  return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_cvttps_epi32(v), one), one));
}
// The 8-lane select is a blend that reads only each lane's sign bit, so there the
// index's low bit shifted into the sign serves as the mask.
inline __m256 OddIndex(__m256 v) {
  return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvttps_epi32(v), 31));
}
// Doubles: the 32-bit indices in integer lanes, the odd test widened back to 64-bit lanes.
inline __m128d OddIndex(__m128d v) {
  __m128i one = _mm_set1_epi32(1);
  __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(_mm_cvttpd_epi32(v), one), one);
  return _mm_castsi128_pd(_mm_cvtepi32_epi64(odd));
}
// As at 8 floats: the sign-extended low bit sets each 64-bit lane's sign.
inline __m256d OddIndex(__m256d v) {
  return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_slli_epi32(_mm256_cvttpd_epi32(v), 31)));
}
#if KV_DSP_BUILD_LEVEL >= 9
inline __mmask16 OddIndex(__m512 v) {
  __m512i k = _mm512_cvttps_epi32(v);
  return _mm512_test_epi32_mask(k, _mm512_set1_epi32(1));
}
inline __mmask8 OddIndex(__m512d v) {
  __m256i k = _mm512_cvttpd_epi32(v);
  return _mm256_test_epi32_mask(k, _mm256_set1_epi32(1));
}
#endif

// Pulses: odd indices take the second value; the same results as the baseline.
template <typename A>
inline void PulsesVector(const Pulses<A>& p, A* out, const A* xs, int32_t count) {
  auto block = [&](auto r, auto x) {
    using R = decltype(r);
    auto odd = OddIndex(Mul(Sub(x, R::Splat(p.x0)), R::Splat(p.rate)));
    return Select(odd, R::Splat(p.second), R::Splat(p.first));
  };
#if KV_DSP_BUILD_LEVEL >= 9
  if constexpr (sizeof(A) == 4)
    JoinedLines(out, xs, count, block);
  else
    ShapedWide<Shape::kPulses>(out, xs, count, block, p);
#else
  VectorThenSingle(out, xs, count, block, p);
#endif
}

inline __m128 FloorDown(__m128 v) {
  return _mm_floor_ps(v);
}
inline __m256 FloorDown(__m256 v) {
  return _mm256_floor_ps(v);
}
inline __m256d FloorDown(__m256d v) {
  return _mm256_floor_pd(v);
}
#if KV_DSP_BUILD_LEVEL >= 9
inline __m512 FloorDown(__m512 v) {
  return _mm512_roundscale_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}
inline __m512d FloorDown(__m512d v) {
  return _mm512_roundscale_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}
#endif

// Maps whose every element runs one formula, fused alike in registers and single
// elements, so the layout cannot change a value: rounds of four registers (32 floats,
// 16 doubles), then one register of 4 at a time, then single elements.
template <typename Block, typename Single>
inline void RoundsOfFour(float* out, const float* xs, int32_t count, Block block, Single single) {
#if KV_DSP_BUILD_LEVEL >= 9
  Schedule<float, Step<16, 4, true>, Step<8, 1, true>>(out, xs, count, block, single);
  return;
#endif
  int32_t i = 0;
  for (; count - i >= 32; i += 32)
    for (int k = 0; k < 32; k += 8) Lanes<8>::Store(out + i + k, block(Reg<float, 8>{}, Lanes<8>::Load(xs + i + k)));
  for (; count - i >= 4; i += 4) Lanes<4>::Store(out + i, block(Reg<float, 4>{}, Lanes<4>::Load(xs + i)));
  for (; i < count; ++i) out[i] = single(xs[i]);
}
template <typename Block, typename Single>
inline void RoundsOfFour(double* out, const double* xs, int32_t count, Block block, Single single) {
#if KV_DSP_BUILD_LEVEL >= 9
  ShapedWide<Shape::kRounds>(out, xs, count, block, single);
  return;
#endif
  int32_t i = 0;
  for (; count - i >= 16; i += 16)
    for (int k = 0; k < 16; k += 4) DLanes<4>::Store(out + i + k, block(Reg<double, 4>{}, DLanes<4>::Load(xs + i + k)));
  for (; count - i >= 4; i += 4) DLanes<4>::Store(out + i, block(Reg<double, 4>{}, DLanes<4>::Load(xs + i)));
  for (; i < count; ++i) out[i] = single(xs[i]);
}

template <typename A>
inline void QuadraticAt(const Quadratic<A>& p, A* out, const A* xs, int32_t count) {
  auto block = [&](auto r, auto x) {
    using R = decltype(r);
    return Add(Fma(Mul(x, x), R::Splat(p.a), Mul(R::Splat(p.b), x)), R::Splat(p.c));
  };
#if KV_DSP_BUILD_LEVEL >= 9
  JoinedLines(out, xs, count, block);
#else
  RoundsOfFour(out, xs, count, block, p);
#endif
}

template <typename A>
inline void SawAt(const Saw<A>& p, A* out, const A* xs, int32_t count) {
  auto block = [&](auto r, auto x) {
    using R = decltype(r);
    auto h = Mul(Sub(x, R::Splat(p.x0)), R::Splat(p.rate));
    return Fma(Sub(h, FloorDown(h)), R::Splat(p.amp), R::Splat(p.base));
  };
#if KV_DSP_BUILD_LEVEL >= 9
  JoinedLines(out, xs, count, block);
#else
  RoundsOfFour(out, xs, count, block, p);
#endif
}

template <typename A>
inline void TrianglesAt(const Triangles<A>& p, A* out, const A* xs, int32_t count) {
  RoundsOfFour(
      out, xs, count,
      [&](auto r, auto x) {
        using R = decltype(r);
        auto g = Mul(Sub(x, R::Splat(p.x0)), R::Splat(p.rate));
        auto f = Sub(g, FloorDown(g));
        auto folded = Abs(Fma(R::Splat(A(2)), f, R::Splat(A(-1))));
        return Fma(Sub(R::Splat(A(1)), folded), R::Splat(p.amp), R::Splat(p.base));
      },
      p);
}

// Each lane takes its own piece's coefficients (the first where x < boundary; a NaN
// position the second), then the single-element formula.
template <typename T>
inline void TwoPieceQuarticAt(const double* params, T* out, const T* xs, int32_t count) {
  const Quartic first(params), second(params + kQuarticSize);
  const double boundary = params[kTwoPieceBoundary];
  WidenedMap<Shape::kNarrow>(
      out, xs, count,
      [&](auto r, auto x) {
        using R = decltype(r);
        using V = decltype(x);
        constexpr int full = (1 << (sizeof(V) / sizeof(double))) - 1;
        auto m = Lt(x, R::Splat(boundary));
        auto piece = [&](auto pick) {
          auto u = Add(x, pick(first.shift, second.shift));
          auto d = Mul(u, u);
          auto s = Fma(d, Mul(pick(first.a4, second.a4), d), Mul(Mul(pick(first.a3, second.a3), u), d));
          s = Fma(d, pick(first.a2, second.a2), s);
          s = Fma(u, pick(first.a1, second.a1), s);
          return Add(s, pick(first.a0, second.a0));
        };
        // A register on one side of the boundary needs no per-lane choice.
        int bits = MaskBits(m);
        if (bits == full) return piece([&](double a, double) { return R::Splat(a); });
        if (bits == 0) return piece([&](double, double b) { return R::Splat(b); });
        return piece([&](double a, double b) { return Select(m, R::Splat(a), R::Splat(b)); });
      },
      [&](double x) { return boundary > x ? first.OfUSquared(x) : second.OfUSquared(x); });
}

#define KV_DSP_STAIRS_AT(out, xs, count) StairsVector(Stairs<T>(params), out, xs, count)
#define KV_DSP_BEZIER_AT(out, xs, count) BezierAt(Bezier(params), out, xs, count)
#define KV_DSP_CUBIC_AT(out, xs, count) CubicAt(Cubic(params), out, xs, count)
#define KV_DSP_QUARTIC_AT(out, xs, count) QuarticAt(Quartic(params), out, xs, count)
#define KV_DSP_PULSES_AT(out, xs, count) PulsesVector(Pulses<T>(params), out, xs, count)
#define KV_DSP_QUADRATIC_AT(out, xs, count) QuadraticAt(Quadratic<T>(params), out, xs, count)
#define KV_DSP_SAW_AT(out, xs, count) SawAt(Saw<T>(params), out, xs, count)
#define KV_DSP_TRIANGLES_AT(out, xs, count) TrianglesAt(Triangles<T>(params), out, xs, count)

#else

template <typename T>
inline void TwoPieceQuarticAt(const double* params, T* out, const T* xs, int32_t count) {
  TwoPieceQuartic(params, out, xs, count);
}

template <typename T>
inline void TwoPiecePowerAt(const double* params, T* out, const T* xs, int32_t count) {
  TwoPiecePower(params, out, xs, count);
}

#define KV_DSP_POWER_AT(out, xs, count) At(out, xs, count, Power<T>(params))
#define KV_DSP_SINES_AT(out, xs, count) At(out, xs, count, Sines<T>(params))
#define KV_DSP_STAIRS_AT(out, xs, count) At(out, xs, count, Stairs<T>(params))
#define KV_DSP_BEZIER_AT(out, xs, count) At(out, xs, count, Bezier(params))
#define KV_DSP_CUBIC_AT(out, xs, count) At(out, xs, count, Cubic(params))
#define KV_DSP_QUARTIC_AT(out, xs, count)                             \
  do {                                                                \
    const Quartic q(params);                                          \
    At(out, xs, count, [&](double x) { return q.OfU(x + q.shift); }); \
  } while (0)
#define KV_DSP_PULSES_AT(out, xs, count) At(out, xs, count, Pulses<T>(params))
#define KV_DSP_QUADRATIC_AT(out, xs, count) At(out, xs, count, Quadratic<T>(params))
#define KV_DSP_SAW_AT(out, xs, count) At(out, xs, count, Saw<T>(params))
#define KV_DSP_TRIANGLES_AT(out, xs, count) At(out, xs, count, Triangles<T>(params))

#endif
}  // namespace

// Float kernels, with the twin in double right after each.
#define KV_DSP_CURVE_PAIR(Name, EvenBody, AtBody)                                             \
  void Name##Float(const double* params, float* out, double x0, double dx, int32_t count) {   \
    using T [[maybe_unused]] = float;                                                         \
    EvenBody;                                                                                 \
  }                                                                                           \
  void Name##Double(const double* params, double* out, double x0, double dx, int32_t count) { \
    using T [[maybe_unused]] = double;                                                        \
    EvenBody;                                                                                 \
  }                                                                                           \
  void Name##AtFloat(const double* params, float* out, const float* xs, int32_t count) {      \
    using T [[maybe_unused]] = float;                                                         \
    AtBody;                                                                                   \
  }                                                                                           \
  void Name##AtDouble(const double* params, double* out, const double* xs, int32_t count) {   \
    using T [[maybe_unused]] = double;                                                        \
    AtBody;                                                                                   \
  }

void RenderLinearFloat(const double* params, float* out, double x0, double dx, int32_t count) {
  Linear(params, out, x0, dx, count);
}
void RenderLinearDouble(const double* params, double* out, double x0, double dx, int32_t count) {
  Linear(params, out, x0, dx, count);
}
void RenderLinearAtFloat(const double* params, float* out, const float* xs, int32_t count) {
  KV_DSP_CALL_SLOT(ScaleOffsetFloat)
  (out, xs, count, static_cast<float>(params[kLinearSlope]), static_cast<float>(params[kLinearIntercept]));
}
void RenderLinearAtDouble(const double* params, double* out, const double* xs, int32_t count) {
  KV_DSP_CALL_SLOT(ScaleOffsetDouble)(out, xs, count, params[kLinearSlope], params[kLinearIntercept]);
}

KV_DSP_CURVE_PAIR(RenderQuadratic, EvenQuadratic(params, out, x0, dx, count), KV_DSP_QUADRATIC_AT(out, xs, count))
KV_DSP_CURVE_PAIR(RenderBezier, Even(out, x0, dx, count, Bezier(params)), KV_DSP_BEZIER_AT(out, xs, count))
KV_DSP_CURVE_PAIR(RenderCubic, Even(out, x0, dx, count, Cubic(params)), KV_DSP_CUBIC_AT(out, xs, count))

// The evenly spaced quartic runs the sum of u itself: u = x0 + shift, then + dx.
KV_DSP_CURVE_PAIR(RenderQuartic, const Quartic q(params);
                  Even(out, x0 + q.shift, dx, count, [&](double u) { return q.OfU(u); }),
                  KV_DSP_QUARTIC_AT(out, xs, count))

void RenderTwoPieceQuarticAtFloat(const double* params, float* out, const float* xs, int32_t count) {
  TwoPieceQuarticAt(params, out, xs, count);
}
void RenderTwoPieceQuarticAtDouble(const double* params, double* out, const double* xs, int32_t count) {
  TwoPieceQuarticAt(params, out, xs, count);
}

KV_DSP_CURVE_PAIR(RenderPowerCurve, Ramp(out, x0, dx, count);
                  KV_DSP_POWER_AT(out, out, count), KV_DSP_POWER_AT(out, xs, count))

void RenderTwoPiecePowerCurveAtFloat(const double* params, float* out, const float* xs, int32_t count) {
  TwoPiecePowerAt(params, out, xs, count);
}
void RenderTwoPiecePowerCurveAtDouble(const double* params, double* out, const double* xs, int32_t count) {
  TwoPiecePowerAt(params, out, xs, count);
}

KV_DSP_CURVE_PAIR(RenderStairs, Ramp(out, x0, dx, count);
                  KV_DSP_STAIRS_AT(out, out, count), KV_DSP_STAIRS_AT(out, xs, count))
KV_DSP_CURVE_PAIR(RenderPulses, Even(out, x0, dx, count, Rounded<T>(Pulses<T>(params))),
                  KV_DSP_PULSES_AT(out, xs, count))
KV_DSP_CURVE_PAIR(RenderSaw, Even(out, x0, dx, count, Rounded<T>(Saw<T>(params))),
                  KV_DSP_SAW_AT(out, xs, count))
KV_DSP_CURVE_PAIR(RenderTriangles, Even(out, x0, dx, count, Rounded<T>(Triangles<T>(params))),
                  KV_DSP_TRIANGLES_AT(out, xs, count))
KV_DSP_CURVE_PAIR(RenderSines, Ramp(out, x0, dx, count);
                  KV_DSP_SINES_AT(out, out, count), KV_DSP_SINES_AT(out, xs, count))

#undef KV_DSP_CURVE_PAIR

namespace {

template <typename T>
inline void BellEven(const double* params, T* out, double x0, double dx, int32_t count) {
  double x = x0;
  for (int32_t i = 0; i < count; ++i) {
    out[i] = out[i] + Bump<T>(params, x);
    x = x + dx;
  }
}

template <typename T>
inline void BellAt(const double* params, T* out, const T* xs, int32_t count) {
  for (int32_t i = 0; i < count; ++i) out[i] = out[i] + Bump<T>(params, xs[i]);
}

}  // namespace

void AddBellFloat(const double* params, float* out, double x0, double dx, int32_t count) {
  BellEven(params, out, x0, dx, count);
}
void AddBellDouble(const double* params, double* out, double x0, double dx, int32_t count) {
  BellEven(params, out, x0, dx, count);
}
void AddBellAtFloat(const double* params, float* out, const float* xs, int32_t count) {
  BellAt(params, out, xs, count);
}
void AddBellAtDouble(const double* params, double* out, const double* xs, int32_t count) {
  BellAt(params, out, xs, count);
}

}  // namespace kvdsp::KV_DSP_NS
