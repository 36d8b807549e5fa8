// Fixed-point position ramp and the cubic resampler. Positions are 32.32 fixed point:
// the high half (signed) is the source index, the low half the fraction. And the
// windowed-sinc resampler's sums, in double precision.
#include <utility>

#include "dsp/kernels/oscillator_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

constexpr int32_t kStackPositions = 1024;

inline int32_t IndexOf(int64_t position) {
  return static_cast<int32_t>(position >> 32);
}

// Catmull-Rom reads of the source at fixed-point positions; before0 points at the
// element before source sample 0. In blocks the fraction converts in two roundings
// (low 31 bits, then 2^31 when the top bit is set), single positions at once.
// The fraction of a block's position, converted in two roundings.
inline float BlockFraction(int64_t position) {
  uint32_t low = static_cast<uint32_t>(position);
  float x = static_cast<float>(static_cast<int32_t>(low & 0x7FFFFFFFu));
  if (low & 0x80000000u) x = x + 2147483648.0f;
  return x * 0x1p-32f;
}

#if KV_DSP_BUILD_LEVEL >= 8

#include "dsp/kernels/simd_p.h"
#include "dsp/kernels/vector_math_p.h"
#include "dsp/kernels/oscillator_wide_p.h"

// BlockFraction of eight positions at once: the low halves gathered into one register
// by two shuffles, the same two roundings per lane.
inline __m256 BlockFractions(const int64_t* positions) {
  __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(positions)));
  __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(positions + 4)));
  __m256i low = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));  // 0 1 4 5 | 2 3 6 7
  low = _mm256_permute4x64_epi64(low, _MM_SHUFFLE(3, 1, 2, 0));
  __m256 x = _mm256_cvtepi32_ps(_mm256_and_si256(low, _mm256_set1_epi32(0x7FFFFFFF)));
  x = _mm256_blendv_ps(x, _mm256_add_ps(x, _mm256_set1_ps(2147483648.0f)), _mm256_castsi256_ps(low));
  return _mm256_mul_ps(x, _mm256_set1_ps(0x1p-32f));
}

#endif

// unitStep: the positions advance by exactly one sample each, so every block's indices
// are consecutive; it is decided once, as a test in each block cost the other steps
// more than the consecutive loads gain.
void InterpolateCubicAtPositions(const float* before0, bool contiguous, [[maybe_unused]] bool unitStep, float* output,
                                 const int64_t* positions, int32_t count) {
  int32_t i = 0;
#if KV_DSP_BUILD_LEVEL >= 8
#if KV_DSP_BUILD_LEVEL >= 9
  // Consecutive indices: the four points as four unaligned loads.
  if (contiguous && unitStep) {
    for (; count - i >= 8; i += 8) {
      const float* s = before0 + IndexOf(positions[i]);
      _mm256_storeu_ps(output + i, CatmullRom8(_mm256_loadu_ps(s), _mm256_loadu_ps(s + 1), _mm256_loadu_ps(s + 2),
                                               _mm256_loadu_ps(s + 3), BlockFractions(positions + i)));
    }
  }
#endif
  for (; count - i >= 8; i += 8) {
    // Each position's four points as one row, transposed in registers: elements
    // written one by one and reloaded as a register would wait for every store.
    auto row = [&](int j) {
      const float* s = before0 + IndexOf(positions[i + j]);
      return _mm_loadu_ps(s);
    };
    auto p = Transposed(Halves(row(0), row(4)), Halves(row(1), row(5)), Halves(row(2), row(6)),
                        Halves(row(3), row(7)));
    _mm256_storeu_ps(output + i, CatmullRom8(p.p0, p.p1, p.p2, p.p3, BlockFractions(positions + i)));
  }
  const int32_t blockEnd = count - i >= 4 ? i + 4 : i;
#else
  const int32_t blockEnd = count - count % 4;
#endif
  for (; blockEnd - i >= 4; i += 4) {
    alignas(16) float f[4];
    int32_t n[4];
    for (int j = 0; j < 4; ++j) {
      f[j] = BlockFraction(positions[i + j]);
      n[j] = IndexOf(positions[i + j]);
    }
    __m128 p0, p1, p2, p3;
    if (contiguous && n[3] == n[0] + 3) {
      const float* s = before0 + n[0];  // source[n0 - 1] on
      p0 = _mm_loadu_ps(s);
      p1 = _mm_loadu_ps(s + 1);
      p2 = _mm_loadu_ps(s + 2);
      p3 = _mm_loadu_ps(s + 3);
    } else {
      const float* s[4] = {before0 + n[0], before0 + n[1], before0 + n[2], before0 + n[3]};
      p0 = _mm_setr_ps(s[0][0], s[1][0], s[2][0], s[3][0]);
      p1 = _mm_setr_ps(s[0][1], s[1][1], s[2][1], s[3][1]);
      p2 = _mm_setr_ps(s[0][2], s[1][2], s[2][2], s[3][2]);
      p3 = _mm_setr_ps(s[0][3], s[1][3], s[2][3], s[3][3]);
    }
    _mm_storeu_ps(output + i, CatmullRom4(p0, p1, p2, p3, _mm_load_ps(f)));
  }
  for (; i < count; ++i) {
    const float* s = before0 + IndexOf(positions[i]);
    float f = static_cast<float>(static_cast<uint32_t>(positions[i])) * 0x1p-32f;
#if KV_DSP_BUILD_LEVEL >= 8
    output[i] = CatmullRomFused(s[0], s[1], s[2], s[3], f);
#else
    output[i] = CatmullRom(s[0], s[1], s[2], s[3], f);
#endif
  }
}

}  // namespace

// A sum that would overflow stops the run as one past the limit would, and returns
// the sum saturated.
int64_t FillPositionRampFixed(int64_t* output, int32_t count, int64_t start, int64_t step, int64_t limit,
                              int32_t* written) {
  if (count <= 0) {
    *written = count;
    return start;
  }
  int64_t p = start;
  for (int32_t i = 0; i < count; ++i) {
    output[i] = p;
    int64_t next;
    if (__builtin_add_overflow(p, step, &next)) {
      *written = i;
      return step > 0 ? INT64_MAX : INT64_MIN;
    }
    p = next;
    if (p > limit) {
      *written = i;
      return p;
    }
  }
  *written = count;
  return p;
}

// Only the leading positions whose index lies in 0 ... limit are read, so the source
// is read from sample -1 to sample limit + 2 at most; a non-finite start or step, a
// negative or a wrapped position ends the run, and zeros follow.
void ResampleCubicFloat(float* output, int32_t count, const float* source, int32_t limit, double start,
                        double step) {
  if (count <= 0) return;
  int32_t k = 0;
  if (__builtin_isfinite(start) && __builtin_isfinite(step) && limit >= 0) {
    alignas(32) int64_t stack[kStackPositions];
    int64_t* positions = count <= kStackPositions ? stack : new int64_t[count];
    int64_t end = static_cast<int64_t>(limit) << 32;
    int64_t fixedStep = TruncateToInt64(step * 4294967296.0);
    KV_DSP_CALL_SLOT(FillPositionRampFixed)
    (positions, count, TruncateToInt64(start * 4294967296.0), fixedStep, end, &k);
    if (k < count && positions[k] <= end) ++k;
    int32_t usable = 0;
    while (usable < k && positions[usable] >= 0 && positions[usable] <= end) ++usable;
    k = usable;
    InterpolateCubicAtPositions(source - 1, true, fixedStep == (int64_t{1} << 32), output, positions, k);
    if (positions != stack) delete[] positions;
  }
  for (int32_t i = k; i < count; ++i) output[i] = 0.0f;
}

namespace {

// Doubles per vector: 2 (SSE2), 4 (AVX2), 8 (AVX-512).
constexpr int32_t kSincLanes = KV_DSP_BUILD_LEVEL >= 9 ? 8 : (KV_DSP_BUILD_LEVEL >= 8 ? 4 : 2);
typedef double SincV __attribute__((vector_size(kSincLanes * 8)));
typedef double SincVU __attribute__((vector_size(kSincLanes * 8), aligned(8), may_alias));
typedef float SincF __attribute__((vector_size(kSincLanes * 4)));
typedef float SincFU __attribute__((vector_size(kSincLanes * 4), aligned(4), may_alias));

inline SincV LoadSinc(const double* p) {
  return *reinterpret_cast<const SincVU*>(p);
}
inline SincV LoadSincFloats(const float* p) {
  return __builtin_convertvector(*reinterpret_cast<const SincFU*>(p), SincV);
}
template <int32_t... J>
SincV ReverseSinc(SincV x, std::integer_sequence<int32_t, J...>) {
  return __builtin_shufflevector(x, x, (kSincLanes - 1 - J)...);
}

// Outputs taken together, so that their sums' chains of adds overlap.
constexpr int32_t kSincGroup = 8;
constexpr int32_t kSincVectorTaps = 16;  // the taps in whole vectors; two follow one by one
static_assert(kSincVectorTaps % kSincLanes == 0 && kSincVectorTaps <= kResampleSincTaps);

}  // namespace

// Every output is x0 t0 + sum over k of (x[1 + k] tG(k) + x[-1 - k] tE(k + 1)), the taps
// interpolated between the table's steps. The products and pair sums are computed in
// vectors, each exactly as one by one; the sum over k keeps its order, so every build
// gives the same bits.
int32_t ResampleWindowedSincFloat(float* output, int32_t count, const float* block, int64_t blockStart,
                                  const double* taps, double* position, double limit, double step) {
  constexpr int32_t kRow = kResampleSincRow, kDelta = kResampleSincDeltas, kHalf = kResampleSincTaps;
  double p = *position;
  int32_t written = 0;
  while (p < limit && written < count) {
    double pairs[kSincGroup][kHalf];
    double sums[kSincGroup];
    int32_t n = 0;
    for (; n < kSincGroup && p < limit && written + n < count; ++n, p += step) {
      int64_t c = static_cast<int64_t>(p);
      double f = p - static_cast<double>(c);
      double d = f * kResampleSincSteps;
      int32_t e = static_cast<int32_t>(d);
      double eFrac = d - e;
      double rest = kResampleSincSteps - d;
      int32_t g = static_cast<int32_t>(rest);
      double gFrac = rest - g;
      const float* x = block + (c - blockStart);
      const double* rowE = taps + e * kRow;
      const double* rowG = taps + g * kRow;
      const SincV ev = SincV{} + eFrac, gv = SincV{} + gFrac;
      for (int32_t k = 0; k < kSincVectorTaps; k += kSincLanes) {
        SincV tg = LoadSinc(rowG + k) + LoadSinc(rowG + kDelta + k) * gv;
        SincV te = LoadSinc(rowE + 1 + k) + LoadSinc(rowE + kDelta + 1 + k) * ev;
        SincV after = LoadSincFloats(x + 1 + k);
        SincV before = ReverseSinc(LoadSincFloats(x - k - kSincLanes), std::make_integer_sequence<int32_t, kSincLanes>());
        *reinterpret_cast<SincVU*>(pairs[n] + k) = after * tg + before * te;
      }
      for (int32_t k = kSincVectorTaps; k < kHalf; ++k)
        pairs[n][k] = x[1 + k] * (rowG[k] + rowG[kDelta + k] * gFrac) +
                      x[-1 - k] * (rowE[1 + k] + rowE[kDelta + 1 + k] * eFrac);
      sums[n] = x[0] * (rowE[0] + rowE[kDelta] * eFrac);
    }
    for (int32_t k = 0; k < kHalf; ++k)
      for (int32_t j = 0; j < n; ++j) sums[j] += pairs[j][k];
    for (int32_t j = 0; j < n; ++j) output[written + j] = static_cast<float>(sums[j]);
    written += n;
  }
  *position = p;
  return written;
}

}  // namespace kvdsp::KV_DSP_NS
