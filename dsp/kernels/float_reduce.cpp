// Float reductions. Sums keep one double accumulator in strict index order in every
// build. The maximum and minimum folds keep running registers (baseline two of 4
// lanes, AVX2 four of 8, AVX-512 four of 16) and fall back to the sequential fold at
// the first block holding a NaN, which gives the sequential fold's result (up to the
// sign of a zero maximum).
#include <immintrin.h>

#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

#include "dsp/kernels/simd_p.h"

constexpr int32_t kSearchChunk = 128;

#if KV_DSP_BUILD_LEVEL >= 9
constexpr int kFoldWidth = 16, kFoldRegs = 4;
#elif KV_DSP_BUILD_LEVEL >= 8
constexpr int kFoldWidth = 8, kFoldRegs = 4;
#else
constexpr int kFoldWidth = 4, kFoldRegs = 2;
#endif
constexpr int32_t kFoldBlock = kFoldWidth * kFoldRegs;
using FoldLanes = Lanes<kFoldWidth>;
using FoldReg = FoldLanes::V;

inline bool IsNan(float x) {
  return x != x;
}
inline float FoldMax(float m, float x) {
  return (IsNan(m) || x > m) ? x : m;
}
inline float FoldMin(float m, float x) {
  return (IsNan(m) || x < m) ? x : m;
}
// The processor's maximum on one float: a > b ? a : b.
inline float Max(float a, float b) {
  return a > b ? a : b;
}
inline float Magnitude(float x) {
  return _mm_cvtss_f32(Abs(_mm_set_ss(x)));
}

// The running rules lane by lane: m takes x when x > m (x < m) or m is NaN.
template <typename V>
inline V FoldMax(V m, V x) {
  return Select(MaskOr(Unordered(m, m), Gt(x, m)), x, m);
}
template <typename V>
inline V FoldMin(V m, V x) {
  return Select(MaskOr(Unordered(m, m), Lt(x, m)), x, m);
}

// The running registers pairwise in order, then the lanes in order.
template <typename Fold>
inline float Combine(FoldReg* regs, Fold fold) {
  FoldReg r = regs[0];
  for (int k = 1; k < kFoldRegs; ++k) r = fold(r, regs[k]);
  float lanes[kFoldWidth];
  FoldLanes::Store(lanes, r);
  float m = lanes[0];
  for (int j = 1; j < kFoldWidth; ++j) m = fold(m, lanes[j]);
  return m;
}

struct MinMax {
  float min;
  float max;
};

MinMax FoldMinMax(const float* values, int32_t count, bool wantMin) {
  FoldReg lo[kFoldRegs], hi[kFoldRegs];
  for (int k = 0; k < kFoldRegs; ++k) lo[k] = hi[k] = Set<FoldReg>(values[0]);
  int64_t i = 1;
  for (; count - i >= kFoldBlock; i += kFoldBlock) {
    FoldReg x[kFoldRegs];
    for (int k = 0; k < kFoldRegs; ++k) x[k] = FoldLanes::Load(values + i + k * kFoldWidth);
    auto nan = Unordered(x[0], x[0]);
    for (int k = 1; k < kFoldRegs; ++k) nan = MaskOr(nan, Unordered(x[k], x[k]));
    if (Any(nan)) break;
    for (int k = 0; k < kFoldRegs; ++k) hi[k] = FoldMax(hi[k], x[k]);
    if (wantMin)
      for (int k = 0; k < kFoldRegs; ++k) lo[k] = FoldMin(lo[k], x[k]);
  }
  MinMax r{values[0], 0.0f};
  r.max = Combine(hi, [](auto m, auto x) { return FoldMax(m, x); });
  if (wantMin) r.min = Combine(lo, [](auto m, auto x) { return FoldMin(m, x); });
  for (; i < count; ++i) {
    r.max = FoldMax(r.max, values[i]);
    if (wantMin) r.min = FoldMin(r.min, values[i]);
  }
  return r;
}

// Magnitudes start from 0, which is never NaN, so a NaN element never wins and needs
// no guard: a > m ? a : m is the processor's maximum with the running value second.
float PeakMagnitude(const float* values, int32_t count) {
  FoldReg m[kFoldRegs];
  for (int k = 0; k < kFoldRegs; ++k) m[k] = Set<FoldReg>(0.0f);
  int64_t i = 0;
  for (; count - i >= kFoldBlock; i += kFoldBlock)
    for (int k = 0; k < kFoldRegs; ++k) m[k] = Max(Abs(FoldLanes::Load(values + i + k * kFoldWidth)), m[k]);
  float r = Combine(m, [](auto a, auto b) { return Max(b, a); });
  for (; i < count; ++i) {
    float a = Magnitude(values[i]);
    if (a > r) r = a;
  }
  return r;
}

// Whether any of n elements (or magnitudes) equals target.
template <bool kMagnitude>
inline bool AnyEqual(const float* p, int64_t n, float target) {
  auto value = [](auto x) {
    if constexpr (kMagnitude) return Abs(x);
    else return x;
  };
  int64_t i = 0;
  bool hit = false;
#if KV_DSP_BUILD_LEVEL >= 9
  const __m512 t16 = Set<__m512>(target);
  for (; n - i >= 64; i += 64) {
    __mmask16 m = Eq(value(Lanes<16>::Load(p + i)), t16);
    for (int k = 16; k < 64; k += 16) m = MaskOr(m, Eq(value(Lanes<16>::Load(p + i + k)), t16));
    hit |= Any(m);
  }
#endif
#if KV_DSP_BUILD_LEVEL >= 8
  const __m256 t8 = Set<__m256>(target);
  for (; n - i >= 8; i += 8) hit |= Any(Eq(value(Lanes<8>::Load(p + i)), t8));
#endif
  const __m128 t4 = Set<__m128>(target);
  for (; n - i >= 4; i += 4) hit |= Any(Eq(value(Lanes<4>::Load(p + i)), t4));
  for (; i < n; ++i) hit |= (kMagnitude ? Magnitude(p[i]) : p[i]) == target;
  return hit;
}

// The first index whose value (or magnitude) equals target; -1 when none does.
template <bool kMagnitude>
int32_t FindFirstEqual(const float* values, int32_t count, float target) {
  for (int64_t start = 0; start < count; start += kSearchChunk) {
    int64_t end = count - start < kSearchChunk ? count : start + kSearchChunk;
    if (!AnyEqual<kMagnitude>(values + start, end - start, target)) continue;
    for (int64_t i = start; i < end; ++i)
      if ((kMagnitude ? Magnitude(values[i]) : values[i]) == target) return static_cast<int32_t>(i);
  }
  return -1;
}

template <bool kMagnitude>
int32_t PlainArgMax(const float* values, int32_t count) {
  auto value = [](float x) { return kMagnitude ? Magnitude(x) : x; };
  int32_t best = 0;
  for (int32_t i = 1; i < count; ++i)
    if (value(values[i]) > value(values[best])) best = i;
  return best;
}

}  // namespace

double SumFloat(const float* values, int32_t count) {
  double sum = 0.0;
  for (int32_t i = 0; i < count; ++i) sum += static_cast<double>(values[i]);
  return sum;
}

double DotProductFloat(const float* a, const float* b, int32_t count) {
  double sum = 0.0;
  for (int32_t i = 0; i < count; ++i) sum += static_cast<double>(a[i]) * static_cast<double>(b[i]);
  return sum;
}

float MaxFloat(const float* values, int32_t count) {
  if (count <= 0) return 0.0f;
  return FoldMinMax(values, count, false).max;
}

void MinMaxFloat(const float* values, int32_t count, float* outMin, float* outMax) {
  if (count <= 0) {
    *outMin = 0.0f;
    *outMax = 0.0f;
    return;
  }
  MinMax r = FoldMinMax(values, count, true);
  *outMin = r.min;
  *outMax = r.max;
}

float MaxAbsFloat(const float* values, int32_t count) {
  if (count <= 0) return 0.0f;
  return PeakMagnitude(values, count);
}

int32_t ArgMaxFloat(const float* values, int32_t count) {
  if (count <= 0) return -1;
  int32_t found = FindFirstEqual<false>(values, count, FoldMinMax(values, count, false).max);
  return found >= 0 ? found : PlainArgMax<false>(values, count);
}

int32_t ArgMaxAbsFloat(const float* values, int32_t count) {
  if (count <= 0) return -1;
  int32_t found = FindFirstEqual<true>(values, count, PeakMagnitude(values, count));
  return found >= 0 ? found : PlainArgMax<true>(values, count);
}

}  // namespace kvdsp::KV_DSP_NS
