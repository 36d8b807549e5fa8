// Wavetable readers and phase ramps. Blocks of four wrap every table index with
// AND 8191; single elements wrap the point's own index and read the guard points
// around it, which gives the same values while the guards hold their copies. Either
// way every read stays within points -1 to 8193, whatever the phase (negative, huge
// and NaN phases included).
#include "dsp/kernels/oscillator_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

constexpr int32_t kMask = kWavetablePoints - 1;
constexpr double kAccumulatorToPhase = 1.0 / 4294967295.0;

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

// A double phase or step as accumulator units: the fraction (toward zero) times
// 2^32 - 1, truncated, low 32 bits. A non-finite value gives 0.
inline uint32_t ToAccumulator(double v) {
  double fraction = v - __builtin_trunc(v);
  return static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(fraction * 4294967295.0)));
}

}  // namespace

void ReadWavetableLinear(const WavetableHolder* holder, float* output, const float* phase, int32_t count) {
  const float* t = holder->points;
  int32_t i = 0;
  for (; count - i >= 4; i += 4) {
    alignas(16) int32_t n[4];
    __m128 f = Positions(phase + i, n);
    __m128 a = Gather(t, n, 0), b = Gather(t, n, 1);
    _mm_storeu_ps(output + i, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(b, a), f), a));
  }
  for (; i < count; ++i) {
    float x = phase[i] * 8192.0f;
    int32_t n = TruncateToInt32(x);
    float f = x - static_cast<float>(n);
    const float* p = t + (n & kMask);
    output[i] = (p[1] - p[0]) * f + p[0];
  }
}

void InterpolateWavetableCubic(const WavetableHolder* holder, float* output, const float* phase,
                               int32_t count) {
  const float* t = holder->points;
  int32_t i = 0;
  for (; count - i >= 4; i += 4) {
    alignas(16) int32_t n[4];
    __m128 f = Positions(phase + i, n);
    _mm_storeu_ps(output + i,
                  CatmullRom4(Gather(t, n, -1), Gather(t, n, 0), Gather(t, n, 1), Gather(t, n, 2), f));
  }
  for (; i < count; ++i) {
    float x = phase[i] * 8192.0f;
    int32_t n = TruncateToInt32(x);
    float f = x - static_cast<float>(n);
    const float* p = t + (n & kMask);
    output[i] = CatmullRom(p[-1], p[0], p[1], p[2], f);
  }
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
  for (int32_t i = 0; i < count; ++i) {
    output[i] = static_cast<float>(static_cast<double>(c) * kAccumulatorToPhase);
    c += d;
  }
  return static_cast<double>(static_cast<float>(c) * 0x1p-32f);
}

double RenderWavetableLinearFloat(const WavetableHolder* holder, float* output, double start, double step,
                                  int32_t count) {
  const float* t = holder->points;
  uint32_t c = ToAccumulator(start), d = ToAccumulator(step);
  for (int32_t i = 0; i < count; ++i) {
    const float* p = t + (c >> 19);
    float f = static_cast<float>(static_cast<int32_t>(c & 0x7FFFFu)) * 0x1p-19f;
    output[i] = (p[1] - p[0]) * f + p[0];
    c += d;
  }
  return static_cast<double>(c) * kAccumulatorToPhase;
}

double RenderWavetableCubicFloat(const WavetableHolder* holder, float* output, double start, double step,
                                 int32_t count) {
  const float* t = holder->points;
  uint32_t c = ToAccumulator(start), d = ToAccumulator(step);
  int32_t i = 0;
  for (; count - i >= 4; i += 4) {
    alignas(16) int32_t n[4];
    alignas(16) float f[4];
    for (int j = 0; j < 4; ++j, c += d) {
      n[j] = static_cast<int32_t>(c >> 19);
      f[j] = static_cast<float>(static_cast<int32_t>(c & 0x7FFFFu)) * 0x1p-19f;
    }
    _mm_storeu_ps(output + i, CatmullRom4(Gather(t, n, -1), Gather(t, n, 0), Gather(t, n, 1), Gather(t, n, 2),
                                          _mm_load_ps(f)));
  }
  for (; i < count; ++i, c += d) {
    const float* p = t + (c >> 19);
    float f = static_cast<float>(static_cast<int32_t>(c & 0x7FFFFu)) * 0x1p-19f;
    output[i] = CatmullRom(p[-1], p[0], p[1], p[2], f);
  }
  return static_cast<double>(c) * kAccumulatorToPhase;
}

}  // namespace kvdsp::KV_DSP_NS
