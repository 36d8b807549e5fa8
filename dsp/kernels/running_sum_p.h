// The running double sum of the ramps (value, value + step, ... added one at a time) in
// blocks of 8 for the wide builds, with the sequential sum's exact values. The family
// source includes <immintrin.h> and then this header inside its build's unnamed
// namespace.
//
// Each addition depends on the one before, so the sequential sum runs at one element
// per addition latency. Within a binade, and barring ties, every addition adds the same
// amount: inc = (value + step) - value. A block predicts its 9 values as value + k * inc
// and then checks each prediction p[k + 1] against the addition p[k] + step itself, bit
// for bit, all 8 at once: where all agree, the predictions are the sums (by induction
// from p[0] = value); where any differs, or is NaN (whose payload the operand order
// could choose), the block runs one addition at a time and the next one predicts anew.
// The additions run in the caller's floating-point environment either way.

#ifndef KV_DSP_RUNNING_SUM_INCLUDED
#define KV_DSP_RUNNING_SUM_INCLUDED

#if KV_DSP_BUILD_LEVEL >= 8
// block(i, lo, hi) takes elements i .. i+7 (lo: the first 4), one(i, v) element i; returns
// the value after the last element.
template <typename Block, typename One>
inline double RunningSum(double value, double step, int32_t count, Block block, One one) {
  int64_t i = 0;
  const __m256d s = _mm256_set1_pd(step);
  while (count - i >= 8) {
    const double inc = (value + step) - value;
    const __m256d d = _mm256_set1_pd(inc);
    const __m256d k0 = _mm256_mul_pd(_mm256_setr_pd(0, 1, 2, 3), d), k1 = _mm256_mul_pd(_mm256_setr_pd(4, 5, 6, 7), d);
    const __m256d k2 = _mm256_mul_pd(_mm256_setr_pd(1, 2, 3, 4), d), k3 = _mm256_mul_pd(_mm256_setr_pd(5, 6, 7, 8), d);
    __m256d v = _mm256_set1_pd(value);
    for (; count - i >= 8; i += 8) {
      // Lane 0 is the value itself: value + 0 would turn -0 into +0.
      const __m256d p0 = _mm256_blend_pd(_mm256_add_pd(v, k0), v, 1), p1 = _mm256_add_pd(v, k1);
      const __m256d n0 = _mm256_add_pd(v, k2), n1 = _mm256_add_pd(v, k3);
      const __m256d q0 = _mm256_add_pd(p0, s), q1 = _mm256_add_pd(p1, s);
      const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi64(_mm256_castpd_si256(q0), _mm256_castpd_si256(n0)),
                                            _mm256_cmpeq_epi64(_mm256_castpd_si256(q1), _mm256_castpd_si256(n1)));
      const __m256d ordered = _mm256_and_pd(_mm256_cmp_pd(q0, q0, _CMP_ORD_Q), _mm256_cmp_pd(q1, q1, _CMP_ORD_Q));
      if (_mm256_movemask_pd(_mm256_and_pd(_mm256_castsi256_pd(same), ordered)) != 15) break;
      block(i, p0, p1);
      v = _mm256_permute4x64_pd(n1, 0xFF);
    }
    value = _mm256_cvtsd_f64(v);
    if (count - i < 8) break;
    for (int64_t end = i + 8; i < end; ++i) {
      one(i, value);
      value = value + step;
    }
  }
  for (; i < count; ++i) {
    one(i, value);
    value = value + step;
  }
  return value;
}

// The 8 doubles of a block rounded to float.
inline __m256 ToFloat8(__m256d lo, __m256d hi) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
}
#endif

#endif  // KV_DSP_RUNNING_SUM_INCLUDED
