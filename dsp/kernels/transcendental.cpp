// Exponential, logarithm, sine and cosine, and power of float arrays through the C
// library's functions. Chunks of 256 elements, groups of four inside a chunk while four
// remain, then single elements; each group reads its inputs before it writes, so a
// destination may be the source.
#include <math.h>

#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

constexpr int32_t kChunk = 256;

// fn(chunkStart, chunkLength) over consecutive chunks.
template <typename Fn>
inline void Chunks(int32_t count, Fn fn) {
  for (int32_t c0 = 0; c0 < count; c0 += kChunk) fn(c0, count - c0 < kChunk ? count - c0 : kChunk);
}

}  // namespace

// Group elements above 87 take the square of e^(x/2), the form the wide builds need
// near overflow; single elements take e^x directly.
void ExpFloat(float* dst, const float* src, int32_t count) {
  Chunks(count, [&](int32_t c0, int32_t n) {
    int32_t j = 0;
    for (; n - j >= 4; j += 4) {
      float x[4], r[4];
      __builtin_memcpy(x, src + c0 + j, sizeof x);
      bool large = false;
      for (int l = 0; l < 4; ++l) {
        r[l] = expf(x[l]);
        large |= x[l] > 87.0f;
      }
      if (large) {
        for (int l = 0; l < 4; ++l) {
          if (x[l] > 87.0f) {
            float h = expf(x[l] * 0.5f);
            r[l] = h * h;
          }
        }
      }
      __builtin_memcpy(dst + c0 + j, r, sizeof r);
    }
    for (; j < n; ++j) dst[c0 + j] = expf(src[c0 + j]);
  });
}

void LogFloat(float* dst, const float* src, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = logf(src[i]);
}

void SinCosFloat(float* sinOut, float* cosOut, const float* src, int32_t count) {
  Chunks(count, [&](int32_t c0, int32_t n) {
    bool large = false;
    for (int32_t j = 0; j < n; ++j) large |= __builtin_fabsf(src[c0 + j]) > 8192.0f;
    int32_t j = 0;
    if (!large) {
      for (; n - j >= 4; j += 4) {
        float x[4], s[4], c[4];
        __builtin_memcpy(x, src + c0 + j, sizeof x);
        for (int l = 0; l < 4; ++l) c[l] = cosf(x[l]);
        for (int l = 0; l < 4; ++l) s[l] = sinf(x[l]);
        __builtin_memcpy(cosOut + c0 + j, c, sizeof c);
        __builtin_memcpy(sinOut + c0 + j, s, sizeof s);
      }
    }
    for (; j < n; ++j) {
      float x = src[c0 + j];
      float s = sinf(x), c = cosf(x);
      sinOut[c0 + j] = s;
      cosOut[c0 + j] = c;
    }
  });
}

// A chunk whose elements all lie in (0, 1e30) is computed in double, rounded once; its
// last elements short of a group, and every element of any other chunk, take powf.
void PowFloat(float* dst, const float* src, int32_t count, float exponent) {
  Chunks(count, [&](int32_t c0, int32_t n) {
    bool ordinary = true;
    for (int32_t j = 0; j < n; ++j) {
      float x = src[c0 + j];
      ordinary &= x > 0.0f && x < 1e30f;
    }
    int32_t j = 0;
    if (ordinary) {
      double y = static_cast<double>(exponent);
      for (; n - j >= 4; j += 4) {
        float x[4], r[4];
        __builtin_memcpy(x, src + c0 + j, sizeof x);
        for (int l = 0; l < 4; ++l) r[l] = static_cast<float>(exp(log(static_cast<double>(x[l])) * y));
        __builtin_memcpy(dst + c0 + j, r, sizeof r);
      }
    }
    for (; j < n; ++j) dst[c0 + j] = powf(src[c0 + j], exponent);
  });
}

}  // namespace kvdsp::KV_DSP_NS
