// What the wide builds of the wavetable readers and phase shapers share: gathers of
// table points, and the integer lanes with which the stage driver (stages_p.h) gathers
// parameters. Every width runs the same operations in the same order, so the AVX-512
// build computes each lane as the AVX2 build does; only the widest step differs.
// Included after simd_p.h and vector_math_p.h inside a wide build's unnamed namespace.

#ifndef KV_DSP_OSCILLATOR_WIDE_INCLUDED
#define KV_DSP_OSCILLATOR_WIDE_INCLUDED

#if KV_DSP_BUILD_LEVEL < 8
#error "the wide table gathers belong to the wide builds only"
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
// Interleaves and two-source shuffles within each 128-bit half.
inline __m128 UnpackLow(__m128 a, __m128 b) { return _mm_unpacklo_ps(a, b); }
inline __m256 UnpackLow(__m256 a, __m256 b) { return _mm256_unpacklo_ps(a, b); }
inline __m128 UnpackHigh(__m128 a, __m128 b) { return _mm_unpackhi_ps(a, b); }
inline __m256 UnpackHigh(__m256 a, __m256 b) { return _mm256_unpackhi_ps(a, b); }
template <int Pattern>
inline __m128 ShuffleLanes(__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, Pattern); }
template <int Pattern>
inline __m256 ShuffleLanes(__m256 a, __m256 b) { return _mm256_shuffle_ps(a, b, Pattern); }
#if KV_DSP_BUILD_LEVEL >= 9
inline __m512 GatherAt(const float* base, __m512i index) { return _mm512_i32gather_ps(index, base, 4); }
inline __m512 Floor(__m512 a) { return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
inline __m512i ShiftRight(__m512i a, int32_t s) { return _mm512_sra_epi32(a, _mm_cvtsi32_si128(s)); }
inline void LaneNumbers(__m512i& r) { r = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
inline __m512 UnpackLow(__m512 a, __m512 b) { return _mm512_unpacklo_ps(a, b); }
inline __m512 UnpackHigh(__m512 a, __m512 b) { return _mm512_unpackhi_ps(a, b); }
template <int Pattern>
inline __m512 ShuffleLanes(__m512 a, __m512 b) { return _mm512_shuffle_ps(a, b, Pattern); }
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

// The table points of a linear read (offsets 0 and 1) and of a cubic one (-1 to 2) per
// lane, the same entries PointsAt gives. Gathers are slow on some processors (on this
// project's AMD machines slower than the baseline's separate loads), so every step
// loads each lane's neighbours as one contiguous read and transposes them; a step with
// a lane whose neighbours wrap around the table end gathers instead. The contiguous
// reads stay within points 0 to 8191.
struct LinearPoints {
  template <int W>
  struct Of {
    FloatReg<W> a, b;
  };
  static constexpr int32_t kFirst = 0, kLastStart = kPointMask - 1;
};
struct CubicPoints {
  template <int W>
  struct Of {
    FloatReg<W> p0, p1, p2, p3;
  };
  static constexpr int32_t kFirst = 1, kLastStart = kPointMask - 2;
};

template <int W>
inline LinearPoints::Of<W> GatheredPoints(const float* t, IntReg<W> n, LinearPoints) {
  return {PointsAt<W>(t, n, 0), PointsAt<W>(t, n, 1)};
}
template <int W>
inline CubicPoints::Of<W> GatheredPoints(const float* t, IntReg<W> n, CubicPoints) {
  return {PointsAt<W>(t, n, -1), PointsAt<W>(t, n, 0), PointsAt<W>(t, n, 1), PointsAt<W>(t, n, 2)};
}

// The lanes of an index register, two per 64-bit move (cheaper than one extract per
// lane, and than a store whose narrower reloads wait for it).
inline void IndicesOf(__m128i m, uint32_t* k) {
  uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(m)), high = static_cast<uint64_t>(_mm_extract_epi64(m, 1));
  k[0] = static_cast<uint32_t>(low);
  k[1] = static_cast<uint32_t>(low >> 32);
  k[2] = static_cast<uint32_t>(high);
  k[3] = static_cast<uint32_t>(high >> 32);
}
inline void IndicesOf(__m256i m, uint32_t* k) {
  IndicesOf(_mm256_castsi256_si128(m), k);
  IndicesOf(_mm256_extracti128_si256(m, 1), k + 4);
}
#if KV_DSP_BUILD_LEVEL >= 9
inline void IndicesOf(__m512i m, uint32_t* k) {
  IndicesOf(_mm512_castsi512_si128(m), k);
  IndicesOf(_mm512_extracti32x4_epi32(m, 1), k + 4);
  IndicesOf(_mm512_extracti32x4_epi32(m, 2), k + 8);
  IndicesOf(_mm512_extracti32x4_epi32(m, 3), k + 12);
}
#endif

inline __m128 TwoPairs(const float* p, const float* q) {
  __m128 low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(q));
}
inline __m256 Halves(__m128 low, __m128 high) { return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1); }
#if KV_DSP_BUILD_LEVEL >= 9
inline __m512 Quarters(__m128 q0, __m128 q1, __m128 q2, __m128 q3) {
  __m512 r = _mm512_castps256_ps512(Halves(q0, q1));
  return _mm512_insertf32x8(r, Halves(q2, q3), 1);
}
#endif

// Lanes 0-3 of a, b from pairs k0..k3 (and lanes 4-7 from k4..k7 at 8 lanes).
inline LinearPoints::Of<4> ContiguousPoints(const float* t, const uint32_t* k, __m128, LinearPoints) {
  __m128 lo = TwoPairs(t + k[0], t + k[1]), hi = TwoPairs(t + k[2], t + k[3]);
  return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}
inline LinearPoints::Of<8> ContiguousPoints(const float* t, const uint32_t* k, __m256, LinearPoints) {
  __m256 lo = Halves(TwoPairs(t + k[0], t + k[1]), TwoPairs(t + k[4], t + k[5]));
  __m256 hi = Halves(TwoPairs(t + k[2], t + k[3]), TwoPairs(t + k[6], t + k[7]));
  return {_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}
#if KV_DSP_BUILD_LEVEL >= 9
// Pairs k[j], k[j + 1], k[j + 4], k[j + 5] as 64-bit lanes: broadcast loads and blends,
// which leave the shuffle unit free.
inline __m256i FourPairs(const float* t, const uint32_t* k, int j) {
  auto at = [&](int lane) {
    long long pair;
    __builtin_memcpy(&pair, t + k[lane], sizeof pair);
    return _mm256_set1_epi64x(pair);
  };
  __m256i r = _mm256_blend_epi32(at(j), at(j + 1), 0x0C);
  r = _mm256_blend_epi32(r, at(j + 4), 0x30);
  return _mm256_blend_epi32(r, at(j + 5), 0xC0);
}
// Each 128-bit quarter q of lo holds pairs 4q and 4q + 1, of hi pairs 4q + 2 and 4q + 3.
inline LinearPoints::Of<16> ContiguousPoints(const float* t, const uint32_t* k, __m512, LinearPoints) {
  auto whole = [](__m256i low, __m256i high) {
    return _mm512_castsi512_ps(_mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1));
  };
  __m512 lo = whole(FourPairs(t, k, 0), FourPairs(t, k, 8)), hi = whole(FourPairs(t, k, 2), FourPairs(t, k, 10));
  return {_mm512_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm512_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}
#endif
// Rows t[k - 1 .. k + 2] of four lanes (per 128-bit part) transposed into p0..p3.
template <typename V>
inline CubicPoints::Of<sizeof(V) / sizeof(float)> Transposed(V r0, V r1, V r2, V r3) {
  V t0 = UnpackLow(r0, r1), t1 = UnpackHigh(r0, r1), t2 = UnpackLow(r2, r3), t3 = UnpackHigh(r2, r3);
  return {ShuffleLanes<_MM_SHUFFLE(1, 0, 1, 0)>(t0, t2), ShuffleLanes<_MM_SHUFFLE(3, 2, 3, 2)>(t0, t2),
          ShuffleLanes<_MM_SHUFFLE(1, 0, 1, 0)>(t1, t3), ShuffleLanes<_MM_SHUFFLE(3, 2, 3, 2)>(t1, t3)};
}
inline CubicPoints::Of<4> ContiguousPoints(const float* t, const uint32_t* k, __m128, CubicPoints) {
  auto row = [&](int j) { return _mm_loadu_ps(t + k[j] - 1); };
  return Transposed(row(0), row(1), row(2), row(3));
}
inline CubicPoints::Of<8> ContiguousPoints(const float* t, const uint32_t* k, __m256, CubicPoints) {
  auto row = [&](int j) { return Halves(_mm_loadu_ps(t + k[j] - 1), _mm_loadu_ps(t + k[j + 4] - 1)); };
  return Transposed(row(0), row(1), row(2), row(3));
}
#if KV_DSP_BUILD_LEVEL >= 9
inline CubicPoints::Of<16> ContiguousPoints(const float* t, const uint32_t* k, __m512, CubicPoints) {
  auto at = [&](int j) { return _mm_loadu_ps(t + k[j] - 1); };
  auto row = [&](int j) { return Quarters(at(j), at(j + 4), at(j + 8), at(j + 12)); };
  return Transposed(row(0), row(1), row(2), row(3));
}
#endif

#if KV_DSP_BUILD_LEVEL >= 9
// Where every lane's points lie in the 32 entries from the first point of the lower of
// lanes 0 and 15 (a read that advances up to about two points per element, as the
// shapes over one table mostly do), two loads of those entries and one permute per
// point replace the lanes' own loads. False, with q untouched, where they do not, or
// where the 32 entries would leave points 0 to 8191.
template <typename Points>
inline bool WindowPoints(const float* t, __m512i m, typename Points::template Of<16>& q) {
  constexpr int32_t kPoints = Points::kFirst == 0 ? 2 : 4;
  __m512i first = _mm512_broadcastd_epi32(_mm512_castsi512_si128(m));
  __m512i low = _mm512_min_epi32(first, _mm512_permutexvar_epi32(_mm512_set1_epi32(15), m));
  // lead: where a lane's first point sits in the window (unsigned, so a lane below the
  // base fails too).
  __m512i lead = _mm512_sub_epi32(m, low);
  uint32_t b = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(low)) - Points::kFirst);
  if (b > static_cast<uint32_t>(kPointMask - 31) || _mm512_cmpgt_epu32_mask(lead, _mm512_set1_epi32(32 - kPoints)) != 0)
    return false;
  __m512 head = _mm512_loadu_ps(t + b), tail = _mm512_loadu_ps(t + b + 16);
  auto point = [&](int32_t j) {
    return _mm512_permutex2var_ps(head, j == 0 ? lead : _mm512_add_epi32(lead, _mm512_set1_epi32(j)), tail);
  };
  if constexpr (kPoints == 2)
    q = {point(0), point(1)};
  else
    q = {point(0), point(1), point(2), point(3)};
  return true;
}
#endif

// When a read's windows fail (it advances too fast for them), its next few steps skip
// the test, so such a read pays little for it; wait counts the steps still to skip.
struct WindowTries {
  int32_t wait = 0;
};
constexpr int32_t kWindowWait = 8;

// The tries of a 16-lane accumulator read advancing by d: none where its windows
// cannot hold 16 lanes.
template <typename Points>
inline WindowTries AccumulatorWindowTries(uint32_t d, Points) {
  bool fit = 15ull * d < (static_cast<uint64_t>(Points::kFirst == 0 ? 30 : 28) << 19);
  return {fit ? 0 : INT32_MAX};
}

template <int W, typename Points>
inline auto TablePoints(const float* t, IntReg<W> n, Points points, WindowTries* tries) {
  using I = IntReg<W>;
  I m = IAnd(n, SetI<I>(kPointMask));
#if KV_DSP_BUILD_LEVEL >= 9
  if constexpr (W == 16) {
    if (tries->wait == 0) {
      typename Points::template Of<16> q;
      if (WindowPoints<Points>(t, m, q)) return q;
      tries->wait = kWindowWait;
    } else {
      --tries->wait;
    }
  }
#else
  (void)tries;
#endif
  // m - kFirst above kLastStart - kFirst (unsigned): a neighbour would wrap.
  if (Any(IGeU(IAdd(m, SetI<I>(-Points::kFirst)), SetI<I>(Points::kLastStart - Points::kFirst + 1))))
    return GatheredPoints<W>(t, n, points);
  uint32_t k[W];
  IndicesOf(m, k);
  return ContiguousPoints(t, k, FloatReg<W>{}, points);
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

#endif  // KV_DSP_OSCILLATOR_WIDE_INCLUDED
