// One signal into two channels, and the stereo mix through a 2-by-2 matrix, in the
// elementwise kernels' loop shapes (shape_p.h). Every register reads all its inputs
// before writing, so a destination may be a source.
#include <immintrin.h>
#include <math.h>

#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

#include "dsp/kernels/simd_p.h"
#include "dsp/kernels/shape_p.h"

// x = op(lanes, i) for W elements from i, stored (or added) into both destinations.
// Every register is loaded before anything of its elements is stored, so a
// destination may be a source.
template <Shape S, typename Product>
inline void ToPair(float* dstA, float* dstB, int32_t count, bool add, Product product) {
  Run<S>(count, [&](auto lanes, int64_t i) {
    using L = decltype(lanes);
    auto x = product(lanes, i);
    if (add) {
      auto a = Add(L::Load(dstA + i), x), b = Add(L::Load(dstB + i), x);
      L::Store(dstA + i, a);
      L::Store(dstB + i, b);
    } else {
      L::Store(dstB + i, x);
      L::Store(dstA + i, x);
    }
  });
}

// The plain copy to both destinations streams as the Map kernels do.
template <typename Product>
inline void StreamToPair(float* dstA, float* dstB, const float* src, int32_t count, Product product) {
  RunStreaming<kTopShape>(SameLineOffset(dstA, dstB, src), dstA, count, [&](auto lanes, int64_t i) {
    auto x = product(lanes, lanes.Load(src + i));
    lanes.Store(dstB + i, x);
    lanes.Store(dstA + i, x);
  });
}

inline float Sqrt(float x) {
  return x >= 0.0f ? _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))) : sqrtf(x);
}

}  // namespace

void ScaleToPairFloat(float* dstA, float* dstB, const float* src, int32_t count, float gain) {
  StreamToPair(dstA, dstB, src, count,
               [&](auto lanes, auto x) { return Mul(x, Set<typename decltype(lanes)::V>(gain)); });
}

void ScaleAddToPairFloat(float* dstA, float* dstB, const float* src, int32_t count, float gain) {
  ToPair<kPairShape>(dstA, dstB, count, true, [&](auto lanes, int64_t i) {
    using L = decltype(lanes);
    return Mul(L::Load(src + i), Set<typename L::V>(gain));
  });
}

void MultiplyToPairFloat(float* dstA, float* dstB, const float* a, const float* b, int32_t count) {
  ToPair<kPairShape>(dstA, dstB, count, false, [&](auto lanes, int64_t i) {
    using L = decltype(lanes);
    return Mul(L::Load(a + i), L::Load(b + i));
  });
}

void MultiplyAddToPairFloat(float* dstA, float* dstB, const float* a, const float* b, int32_t count) {
  ToPair<kPairShape>(dstA, dstB, count, true, [&](auto lanes, int64_t i) {
    using L = decltype(lanes);
    return Mul(L::Load(a + i), L::Load(b + i));
  });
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
#if KV_DSP_BUILD_LEVEL >= 8
  // The wide builds fuse one product of every coefficient and of every output.
  auto fma1 = [](float a, float b, float c) {
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
  };
  const float cLL = fma1(t, ll, u * lr), cLR = fma1(u, ll, t * lr);
  const float cRL = fma1(t, rl, u * rr), cRR = fma1(u, rl, t * rr);
#else
  const float cLL = t * ll + u * lr, cLR = ll * u + lr * t;
  const float cRL = t * rl + u * rr, cRR = u * rl + t * rr;
#endif
  RunStreaming<kTopShape>(SameLineOffset(outL, outR, inL, inR) && (!gains || SameLineOffset(outL, gains)), outL, count, [&](auto lanes, int64_t i) {
    using V = typename decltype(lanes)::V;
    V x1 = lanes.Load(inL + i), x2 = lanes.Load(inR + i);
    if (gains) {
      V g = lanes.Load(gains + i);
      x1 = Mul(x1, g);
      x2 = Mul(x2, g);
    }
#if KV_DSP_BUILD_LEVEL >= 8
    V l = Fma(x1, Set<V>(cLL), Mul(x2, Set<V>(cLR)));
    V r = Fma(Set<V>(cRL), x1, Mul(Set<V>(cRR), x2));
#else
    V l = Add(Mul(x1, Set<V>(cLL)), Mul(Set<V>(cLR), x2));
    V r = Add(Mul(x1, Set<V>(cRL)), Mul(x2, Set<V>(cRR)));
#endif
    if (add) {
      l = Add(lanes.Load(outL + i), l);
      r = Add(lanes.Load(outR + i), r);
    }
    lanes.Store(outL + i, l);
    lanes.Store(outR + i, r);
  });
}

}  // namespace kvdsp::KV_DSP_NS
