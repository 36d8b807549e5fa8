// Float reductions. Sums keep one double accumulator in strict index order in every
// build. The maximum and minimum folds keep 8 running values (two 4-lane registers in
// the baseline) and fall back to the sequential fold at the first block holding a NaN,
// which gives the sequential fold's result (up to the sign of a zero maximum).
#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

constexpr int32_t kBlock = 8;
constexpr int32_t kSearchChunk = 128;

inline bool IsNan(float x) {
  return x != x;
}
inline float FoldMax(float m, float x) {
  return (IsNan(m) || x > m) ? x : m;
}
inline float FoldMin(float m, float x) {
  return (IsNan(m) || x < m) ? x : m;
}
inline float Magnitude(float x) {
  uint32_t w;
  __builtin_memcpy(&w, &x, sizeof w);
  w &= 0x7FFFFFFFu;
  __builtin_memcpy(&x, &w, sizeof w);
  return x;
}

inline bool BlockHasNan(const float* x) {
  bool nan = false;
  for (int j = 0; j < kBlock; ++j) nan |= IsNan(x[j]);
  return nan;
}

// Lane j of the first register with lane j of the second, then lanes 0 to 3 in order.
template <typename Fold>
inline float Combine(const float* lanes, Fold fold) {
  float c[4];
  for (int j = 0; j < 4; ++j) c[j] = fold(lanes[j], lanes[j + 4]);
  float m = c[0];
  for (int j = 1; j < 4; ++j) m = fold(m, c[j]);
  return m;
}

struct MinMax {
  float min;
  float max;
};

MinMax FoldMinMax(const float* values, int32_t count, bool wantMin) {
  float lo[kBlock], hi[kBlock];
  for (int j = 0; j < kBlock; ++j) lo[j] = hi[j] = values[0];
  int32_t i = 1;
  for (; count - i >= kBlock; i += kBlock) {
    float x[kBlock];
    __builtin_memcpy(x, values + i, sizeof x);
    if (BlockHasNan(x)) break;
    for (int j = 0; j < kBlock; ++j) hi[j] = FoldMax(hi[j], x[j]);
    if (wantMin)
      for (int j = 0; j < kBlock; ++j) lo[j] = FoldMin(lo[j], x[j]);
  }
  MinMax r{Combine(lo, FoldMin), Combine(hi, FoldMax)};
  for (; i < count; ++i) {
    r.max = FoldMax(r.max, values[i]);
    if (wantMin) r.min = FoldMin(r.min, values[i]);
  }
  return r;
}

float PeakMagnitude(const float* values, int32_t count) {
  float m[kBlock];
  for (int j = 0; j < kBlock; ++j) m[j] = 0.0f;
  int32_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    float x[kBlock];
    __builtin_memcpy(x, values + i, sizeof x);
    for (int j = 0; j < kBlock; ++j) {
      float a = Magnitude(x[j]);
      m[j] = (a > m[j]) ? a : m[j];
    }
  }
  float r = 0.0f;
  for (int j = 0; j < kBlock; ++j) r = (m[j] > r) ? m[j] : r;
  for (; i < count; ++i) {
    float a = Magnitude(values[i]);
    if (a > r) r = a;
  }
  return r;
}

// The first index whose value (or magnitude) equals target; -1 when none does.
template <typename Value>
int32_t FindFirstEqual(const float* values, int32_t count, float target, Value value) {
  for (int64_t start = 0; start < count; start += kSearchChunk) {
    int64_t end = count - start < kSearchChunk ? count : start + kSearchChunk;
    bool hit = false;
    for (int64_t i = start; i < end; ++i) hit |= value(values[i]) == target;
    if (!hit) continue;
    for (int64_t i = start; i < end; ++i)
      if (value(values[i]) == target) return static_cast<int32_t>(i);
  }
  return -1;
}

template <typename Value>
int32_t PlainArgMax(const float* values, int32_t count, Value value) {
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
  auto same = [](float x) { return x; };
  int32_t found = FindFirstEqual(values, count, FoldMinMax(values, count, false).max, same);
  return found >= 0 ? found : PlainArgMax(values, count, same);
}

int32_t ArgMaxAbsFloat(const float* values, int32_t count) {
  if (count <= 0) return -1;
  auto magnitude = [](float x) { return Magnitude(x); };
  int32_t found = FindFirstEqual(values, count, PeakMagnitude(values, count), magnitude);
  return found >= 0 ? found : PlainArgMax(values, count, magnitude);
}

}  // namespace kvdsp::KV_DSP_NS
