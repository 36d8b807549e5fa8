// One signal into two channels, and the stereo mix through a 2-by-2 matrix. Blocks of
// four read all their inputs before writing, so a destination may be a source.
#include <emmintrin.h>
#include <math.h>

#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

// x = op(i) for every element, stored (or added) into both destinations.
template <typename Product>
inline void ToPair(float* dstA, float* dstB, int32_t count, bool add, Product product) {
  int32_t i = 0;
  for (; count - i >= 4; i += 4) {
    __m128 x = product(i);
    if (add) {
      __m128 a = _mm_add_ps(_mm_loadu_ps(dstA + i), x), b = _mm_add_ps(_mm_loadu_ps(dstB + i), x);
      _mm_storeu_ps(dstA + i, a);
      _mm_storeu_ps(dstB + i, b);
    } else {
      _mm_storeu_ps(dstB + i, x);
      _mm_storeu_ps(dstA + i, x);
    }
  }
  for (; i < count; ++i) {
    float x = _mm_cvtss_f32(product(i));
    if (add) {
      dstA[i] = dstA[i] + x;
      dstB[i] = dstB[i] + x;
    } else {
      dstB[i] = x;
      dstA[i] = x;
    }
  }
}

// Loads four elements, or one into lane 0 for the single-element tail.
inline __m128 Load(const float* p, int32_t i, int32_t count) {
  return count - i >= 4 ? _mm_loadu_ps(p + i) : _mm_set_ss(p[i]);
}

inline float Sqrt(float x) {
  return x >= 0.0f ? _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))) : sqrtf(x);
}

}  // namespace

void ScaleToPairFloat(float* dstA, float* dstB, const float* src, int32_t count, float gain) {
  __m128 g = _mm_set1_ps(gain);
  ToPair(dstA, dstB, count, false, [&](int32_t i) { return _mm_mul_ps(Load(src, i, count), g); });
}

void ScaleAddToPairFloat(float* dstA, float* dstB, const float* src, int32_t count, float gain) {
  __m128 g = _mm_set1_ps(gain);
  ToPair(dstA, dstB, count, true, [&](int32_t i) { return _mm_mul_ps(Load(src, i, count), g); });
}

void MultiplyToPairFloat(float* dstA, float* dstB, const float* a, const float* b, int32_t count) {
  ToPair(dstA, dstB, count, false,
         [&](int32_t i) { return _mm_mul_ps(Load(a, i, count), Load(b, i, count)); });
}

void MultiplyAddToPairFloat(float* dstA, float* dstB, const float* a, const float* b, int32_t count) {
  ToPair(dstA, dstB, count, true,
         [&](int32_t i) { return _mm_mul_ps(Load(a, i, count), Load(b, i, count)); });
}

void StereoMixFloat(float* outL, float* outR, const float* inL, const float* inR, int32_t count, float gain,
                    float balance, float width, bool add, const float* gains) {
  if (count <= 0) return;
  float m = Sqrt((width * width) * 0.5f + 0.5f);
  float s = 0.5f / m;
  float t = (width + 1.0f) * s, u = (1.0f - width) * s;
  float ll, lr, rl, rr;
  if (balance < 0.0f) {
    ll = gain;
    lr = (-balance) * gain;
    rl = 0.0f;
    rr = (balance + 1.0f) * gain;
  } else {
    ll = (1.0f - balance) * gain;
    lr = 0.0f;
    rl = balance * gain;
    rr = gain;
  }
  const __m128 cLL = _mm_set1_ps(t * ll + u * lr), cLR = _mm_set1_ps(ll * u + lr * t);
  const __m128 cRL = _mm_set1_ps(t * rl + u * rr), cRR = _mm_set1_ps(u * rl + t * rr);
  for (int32_t i = 0; i < count;) {
    bool block = count - i >= 4;
    __m128 x1 = Load(inL, i, count), x2 = Load(inR, i, count);
    if (gains) {
      __m128 g = Load(gains, i, count);
      x1 = _mm_mul_ps(x1, g);
      x2 = _mm_mul_ps(x2, g);
    }
    __m128 l = _mm_add_ps(_mm_mul_ps(x1, cLL), _mm_mul_ps(cLR, x2));
    __m128 r = _mm_add_ps(_mm_mul_ps(x1, cRL), _mm_mul_ps(x2, cRR));
    if (add) {
      l = _mm_add_ps(Load(outL, i, count), l);
      r = _mm_add_ps(Load(outR, i, count), r);
    }
    if (block) {
      _mm_storeu_ps(outL + i, l);
      _mm_storeu_ps(outR + i, r);
      i += 4;
    } else {
      outL[i] = _mm_cvtss_f32(l);
      outR[i] = _mm_cvtss_f32(r);
      i += 1;
    }
  }
}

}  // namespace kvdsp::KV_DSP_NS
