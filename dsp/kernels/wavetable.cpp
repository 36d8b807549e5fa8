// Wavetable readers and phase ramps. Baseline blocks of four wrap every table index
// with AND 8191; the wide builds read a block's points in one piece where no index
// wraps and gather them where one does. Single elements wrap the point's own index and
// read the guard points around it, which gives the same values while the guards hold
// their copies. Either way every read stays within points -1 to 8193, whatever the
// phase (negative, huge and NaN phases included).
#include "dsp/kernels/oscillator_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

#include "dsp/kernels/simd_p.h"
#if KV_DSP_BUILD_LEVEL >= 8
#include "dsp/kernels/vector_math_p.h"
#include "dsp/kernels/oscillator_wide_p.h"
#endif

constexpr int32_t kMask = kWavetablePoints - 1;
constexpr double kAccumulatorToPhase = 1.0 / 4294967295.0;

// A double phase or step as accumulator units: the fraction (toward zero) times
// 2^32 - 1, truncated, low 32 bits. A non-finite value gives 0.
inline uint32_t ToAccumulator(double v) {
  double fraction = v - __builtin_trunc(v);
  return static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(fraction * 4294967295.0)));
}

inline float AccumulatorFraction(uint32_t c) {
  return static_cast<float>(static_cast<int32_t>(c & 0x7FFFFu)) * 0x1p-19f;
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

// The steps of a reading at float phases: W-lane steps while W remain (the baseline
// 4; the wide builds 16, at most one 8, at most one 4), then the last elements one at
// a time. A step is fetch(lanes, i),
// which reads the phases and table points, then finish(lanes, i, fetched), which
// computes and stores. Where two 8- or 16-lane steps fit, both fetch before either
// finishes: each step's loads wait long for their indices, and the second step's then
// overlap the first's arithmetic. The 16-lane fetches also get the read's window tries
// (oscillator_wide_p.h). An output that is the phase array itself is read before it
// is written either way.
template <typename Fetch, typename Finish, typename Single>
inline void ReadSteps(int32_t count, Fetch fetch, Finish finish, Single single) {
  int64_t i = 0;
#if KV_DSP_BUILD_LEVEL < 8
  for (; count - i >= 4; i += 4) finish(Lanes<4>{}, i, fetch(Lanes<4>{}, i));
#else
#if KV_DSP_BUILD_LEVEL >= 9
  WindowTries tries;
  for (; count - i >= 16; i += 16) finish(Lanes<16>{}, i, fetch(Lanes<16>{}, i, &tries));
#endif
  for (; count - i >= 16; i += 16) {
    auto first = fetch(Lanes<8>{}, i);
    auto second = fetch(Lanes<8>{}, i + 8);
    finish(Lanes<8>{}, i, first);
    finish(Lanes<8>{}, i + 8, second);
  }
  for (; count - i >= 8; i += 8) finish(Lanes<8>{}, i, fetch(Lanes<8>{}, i));
  if (count - i >= 4) {
    finish(Lanes<4>{}, i, fetch(Lanes<4>{}, i));
    i += 4;
  }
#endif
  for (; i < count; ++i) single(i);
}

#if KV_DSP_BUILD_LEVEL < 8

inline float At(const float* t, int32_t index, int32_t offset) {
  return t[(static_cast<uint32_t>(index) + static_cast<uint32_t>(offset)) & kMask];
}
inline __m128 Gather(const float* t, const int32_t* index, int32_t offset) {
  return _mm_setr_ps(At(t, index[0], offset), At(t, index[1], offset), At(t, index[2], offset),
                     At(t, index[3], offset));
}

// Phases of four elements as table positions: truncated indices and fractions.
inline __m128 Positions(const float* phase, int32_t* index) {
  __m128 x = _mm_mul_ps(_mm_loadu_ps(phase), _mm_set1_ps(8192.0f));
  __m128i n = _mm_cvttps_epi32(x);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(index), n);
  return _mm_sub_ps(x, _mm_cvtepi32_ps(n));
}

// A block's fraction and table points: a, b (linear) or p0 to p3 (cubic).
struct LinearPoints4 {
  __m128 a, b;
};
struct CubicPoints4 {
  __m128 p0, p1, p2, p3;
};
template <typename Points>
struct Fetched4 {
  __m128 f;
  Points q;
};

// The baseline reads no windows (oscillator_wide_p.h).
struct WindowTries {};

inline Fetched4<LinearPoints4> FetchLinear(Lanes<4>, const float* t, const float* phase, WindowTries*) {
  alignas(16) int32_t n[4];
  __m128 f = Positions(phase, n);
  return {f, {Gather(t, n, 0), Gather(t, n, 1)}};
}
inline Fetched4<CubicPoints4> FetchCubic(Lanes<4>, const float* t, const float* phase, WindowTries*) {
  alignas(16) int32_t n[4];
  __m128 f = Positions(phase, n);
  return {f, {Gather(t, n, -1), Gather(t, n, 0), Gather(t, n, 1), Gather(t, n, 2)}};
}

// One single element's Catmull-Rom: the grouping of the wide builds' fused tails,
// unfused, which is CatmullRom's.
inline float CatmullRomFusedOne(float p0, float p1, float p2, float p3, float f) {
  return CatmullRom(p0, p1, p2, p3, f);
}

#endif

}  // namespace

#if KV_DSP_BUILD_LEVEL >= 8  // the wide builds' steps

namespace {

// A step's fraction and table points.
template <int W, typename Points>
struct Fetched {
  FloatReg<W> f;
  Points q;
};

template <typename L>
inline auto FetchLinear(L, const float* t, const float* phase, WindowTries* tries) {
  constexpr int W = L::kWidth;
  IntReg<W> n;
  auto f = PositionsOf<W>(L::Load(phase), n);
  return Fetched<W, LinearPoints::Of<W>>{f, TablePoints<W>(t, n, LinearPoints{}, tries)};
}
template <typename L>
inline auto FetchCubic(L, const float* t, const float* phase, WindowTries* tries) {
  constexpr int W = L::kWidth;
  IntReg<W> n;
  auto f = PositionsOf<W>(L::Load(phase), n);
  return Fetched<W, CubicPoints::Of<W>>{f, TablePoints<W>(t, n, CubicPoints{}, tries)};
}

// W accumulator values c, c + d, ... as lanes, and the step W * d.
template <int W>
inline IntReg<W> AccumulatorLanes(uint32_t c, uint32_t d) {
  using I = IntReg<W>;
  alignas(64) uint32_t lanes[W];
  for (int k = 0; k < W; ++k) lanes[k] = c + static_cast<uint32_t>(k) * d;
  I r;
  __builtin_memcpy(&r, lanes, sizeof r);
  return r;
}

// An accumulator register's table index (top 13 bits) and fraction (low 19 bits).
template <int W>
inline FloatReg<W> AccumulatorPositions(IntReg<W> c, IntReg<W>& n) {
  using I = IntReg<W>;
  using V = FloatReg<W>;
  n = IShr<19>(c);
  return Mul(ToFloat(IAnd(c, SetI<I>(0x7FFFF))), Set<V>(0x1p-19f));
}

// One fused Catmull-Rom read, by the register form the AVX-512 tail of slot 4 uses, so
// every build's single elements run that form.
inline float CatmullRomFusedOne(float p0, float p1, float p2, float p3, float f) {
  return _mm_cvtss_f32(
      CatmullRomFusedLanes(_mm_set_ss(p0), _mm_set_ss(p1), _mm_set_ss(p2), _mm_set_ss(p3), _mm_set_ss(f)));
}

// Eight or sixteen accumulator values as phases: double(c) * (1 / (2^32 - 1)), rounded
// to float. The unsigned lanes convert exactly.
inline void StorePhases(float* out, __m256i c) {
  __m256i flipped = _mm256_xor_si256(c, _mm256_set1_epi32(static_cast<int32_t>(0x80000000u)));
  const __m256d bias = _mm256_set1_pd(2147483648.0), scale = _mm256_set1_pd(kAccumulatorToPhase);
  __m256d low = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(flipped)), bias);
  __m256d high = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(flipped, 1)), bias);
  _mm_storeu_ps(out, _mm256_cvtpd_ps(_mm256_mul_pd(low, scale)));
  _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(_mm256_mul_pd(high, scale)));
}
#if KV_DSP_BUILD_LEVEL >= 9
inline void StorePhases(float* out, __m512i c) {
  const __m512d scale = _mm512_set1_pd(kAccumulatorToPhase);
  __m512d low = _mm512_cvtepu32_pd(_mm512_castsi512_si256(c));
  __m512d high = _mm512_cvtepu32_pd(_mm512_extracti64x4_epi64(c, 1));
  _mm256_storeu_ps(out, _mm512_cvtpd_ps(_mm512_mul_pd(low, scale)));
  _mm256_storeu_ps(out + 8, _mm512_cvtpd_ps(_mm512_mul_pd(high, scale)));
}
#endif

}  // namespace

#endif

// ---- one body for every build ----

void ReadWavetableLinear(const WavetableHolder* holder, float* output, const float* phase, int32_t count) {
  const float* t = holder->points;
  ReadSteps(
      count, [&](auto lanes, int64_t i, WindowTries* tries = nullptr) { return FetchLinear(lanes, t, phase + i, tries); },
      [&](auto lanes, int64_t i, const auto& r) {
        decltype(lanes)::Store(output + i, Add(Mul(Sub(r.q.b, r.q.a), r.f), r.q.a));
      },
      [&](int64_t i) {
        float x = phase[i] * 8192.0f;
        int32_t n = TruncateToInt32(x);
        float f = x - static_cast<float>(n);
        const float* p = t + (n & kMask);
        output[i] = MulAdd(f, p[1] - p[0], p[0]);
      });
}

void InterpolateWavetableCubic(const WavetableHolder* holder, float* output, const float* phase,
                               int32_t count) {
  const float* t = holder->points;
  ReadSteps(
      count, [&](auto lanes, int64_t i, WindowTries* tries = nullptr) { return FetchCubic(lanes, t, phase + i, tries); },
      [&](auto lanes, int64_t i, const auto& r) {
        decltype(lanes)::Store(output + i, CatmullRomLanes(r.q.p0, r.q.p1, r.q.p2, r.q.p3, r.f));
      },
      [&](int64_t i) {
        float x = phase[i] * 8192.0f;
        int32_t n = TruncateToInt32(x);
        float f = x - static_cast<float>(n);
        const float* p = t + (n & kMask);
        output[i] = CatmullRomFusedOne(p[-1], p[0], p[1], p[2], f);
      });
}

void LookupWavetableLinearFloat(const WavetableHolder* holder, float* output, const float* phase,
                                int32_t count) {
  ReadWavetableLinear(holder, output, phase, count);
}

void LookupWavetableCubicFloat(const WavetableHolder* holder, float* output, const float* phase,
                               int32_t count) {
  InterpolateWavetableCubic(holder, output, phase, count);
}

double FillPhaseRampFloat(float* output, double start, double step, int32_t count) {
  uint32_t c = ToAccumulator(start), d = ToAccumulator(step);
  int32_t i = 0;
#if KV_DSP_BUILD_LEVEL >= 8
  constexpr int W = kTopLanes;
  using I = IntReg<W>;
  if (count >= 4 * W) {
    I lane = AccumulatorLanes<W>(c, d), stride = SetI<I>(static_cast<int32_t>(static_cast<uint32_t>(W) * d));
    for (; count - i >= 4 * W; i += 4 * W) {
      for (int r = 0; r < 4; ++r, lane = IAdd(lane, stride)) StorePhases(output + i + r * W, lane);
      c += static_cast<uint32_t>(4 * W) * d;
    }
  }
#endif
  for (; i < count; ++i) {
    output[i] = static_cast<float>(static_cast<double>(c) * kAccumulatorToPhase);
    c += d;
  }
  return static_cast<double>(static_cast<float>(c) * 0x1p-32f);
}

double RenderWavetableLinearFloat(const WavetableHolder* holder, float* output, double start, double step,
                                  int32_t count) {
  const float* t = holder->points;
  uint32_t c = ToAccumulator(start), d = ToAccumulator(step);
  int32_t i = 0;
#if KV_DSP_BUILD_LEVEL >= 8
  constexpr int W = kTopLanes;
  using L = Lanes<W>;
  using I = IntReg<W>;
  if (count >= W) {
    WindowTries tries = AccumulatorWindowTries(d, LinearPoints{});
    I lane = AccumulatorLanes<W>(c, d), stride = SetI<I>(static_cast<int32_t>(static_cast<uint32_t>(W) * d));
    for (; count - i >= W; i += W, lane = IAdd(lane, stride), c += static_cast<uint32_t>(W) * d) {
      I n;
      auto f = AccumulatorPositions<W>(lane, n);
      auto q = TablePoints<W>(t, n, LinearPoints{}, &tries);
      L::Store(output + i, Add(Mul(Sub(q.b, q.a), f), q.a));
    }
  }
#endif
  for (; i < count; ++i, c += d) {
    const float* p = t + (c >> 19);
    output[i] = MulAdd(AccumulatorFraction(c), p[1] - p[0], p[0]);
  }
  return static_cast<double>(c) * kAccumulatorToPhase;
}

double RenderWavetableCubicFloat(const WavetableHolder* holder, float* output, double start, double step,
                                 int32_t count) {
  const float* t = holder->points;
  uint32_t c = ToAccumulator(start), d = ToAccumulator(step);
  int32_t i = 0;
#if KV_DSP_BUILD_LEVEL >= 8
  constexpr int W = kTopLanes;
  using L = Lanes<W>;
  using I = IntReg<W>;
  if (count >= W) {
    WindowTries tries = AccumulatorWindowTries(d, CubicPoints{});
    I lane = AccumulatorLanes<W>(c, d), stride = SetI<I>(static_cast<int32_t>(static_cast<uint32_t>(W) * d));
    for (; count - i >= W; i += W, lane = IAdd(lane, stride), c += static_cast<uint32_t>(W) * d) {
      I n;
      auto f = AccumulatorPositions<W>(lane, n);
      auto q = TablePoints<W>(t, n, CubicPoints{}, &tries);
      L::Store(output + i, CatmullRomLanes(q.p0, q.p1, q.p2, q.p3, f));
    }
  }
#else
  for (; count - i >= 4; i += 4) {
    alignas(16) int32_t n[4];
    alignas(16) float f[4];
    for (int j = 0; j < 4; ++j, c += d) {
      n[j] = static_cast<int32_t>(c >> 19);
      f[j] = AccumulatorFraction(c);
    }
    _mm_storeu_ps(output + i, CatmullRom4(Gather(t, n, -1), Gather(t, n, 0), Gather(t, n, 1), Gather(t, n, 2),
                                          _mm_load_ps(f)));
  }
#endif
#if KV_DSP_BUILD_LEVEL >= 9
  // The rest in one masked pass at the unwrapped neighbours n - 1 to n + 2: the guard
  // points, which every index of an accumulator keeps within.
  if (i < count) {
    __mmask16 live = static_cast<__mmask16>((1u << (count - i)) - 1u);
    I n;
    auto f = AccumulatorPositions<W>(AccumulatorLanes<W>(c, d), n);
    auto at = [&](int32_t offset) {
      return _mm512_mask_i32gather_ps(_mm512_setzero_ps(), live, IAdd(n, SetI<I>(offset)), t, 4);
    };
    _mm512_mask_storeu_ps(output + i, live, CatmullRomFusedLanes(at(-1), at(0), at(1), at(2), f));
    c += static_cast<uint32_t>(count - i) * d;
  }
#else
  for (; i < count; ++i, c += d) {
    const float* p = t + (c >> 19);
    output[i] = CatmullRomFusedOne(p[-1], p[0], p[1], p[2], AccumulatorFraction(c));
  }
#endif
  return static_cast<double>(c) * kAccumulatorToPhase;
}

}  // namespace kvdsp::KV_DSP_NS
