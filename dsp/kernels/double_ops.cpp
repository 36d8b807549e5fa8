// Double-precision vector operations. Blocks of four elements (two vectors for the
// pair kernels) are read whole before they are written, so in-place calls work; the
// tail computes the same formulas one element at a time.
#include <math.h>

#include "dsp/kernels/build_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

constexpr int32_t kBlock = 4;
// Chunk of the transcendental kernels, where the wide builds choose their method.
constexpr int32_t kChunk = 256;

template <typename Op>
inline void Map(double* dst, const double* src, int32_t count, Op op) {
  int32_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    double x[kBlock];
    __builtin_memcpy(x, src + i, sizeof x);
    for (int j = 0; j < kBlock; ++j) x[j] = op(x[j]);
    __builtin_memcpy(dst + i, x, sizeof x);
  }
  for (; i < count; ++i) dst[i] = op(src[i]);
}

// Pairs (x, y): op(x, y, &outX, &outY), two vectors per block.
template <typename Op>
inline void MapPairs(double* dst, const double* src, int32_t count, Op op) {
  int32_t i = 0;
  for (; count - i >= 2; i += 2) {
    double v[4], r[4];
    __builtin_memcpy(v, src + 2 * static_cast<int64_t>(i), sizeof v);
    op(v[0], v[1], r[0], r[1]);
    op(v[2], v[3], r[2], r[3]);
    __builtin_memcpy(dst + 2 * static_cast<int64_t>(i), r, sizeof r);
  }
  if (i < count) {
    double x = src[2 * static_cast<int64_t>(i)], y = src[2 * static_cast<int64_t>(i) + 1];
    double rx, ry;
    op(x, y, rx, ry);
    dst[2 * static_cast<int64_t>(i)] = rx;
    dst[2 * static_cast<int64_t>(i) + 1] = ry;
  }
}

// Paired elements above 708 take the square of e^(x/2), the form the wide builds'
// approximation needs near the top of the range; the results are the same function.
inline double ExpLarge(double x) {
  if (x > 708.0) {
    double h = exp(x * 0.5);
    return h * h;
  }
  return exp(x);
}

}  // namespace

double FillRampDouble(double* dst, int32_t count, double start, double step) {
  double v = start;
  for (int32_t i = 0; i < count; ++i) {
    dst[i] = v;
    v = v + step;
  }
  return v;
}

void ScaleDouble(double* dst, const double* src, int32_t count, double factor) {
  Map(dst, src, count, [=](double x) { return x * factor; });
}

void ScaleOffsetDouble(double* dst, const double* src, int32_t count, double factor, double offset) {
  Map(dst, src, count, [=](double x) { return x * factor + offset; });
}

// The 1e-10 floor keeps a zero vector at zero instead of dividing by zero; a NaN
// squared length takes the floor as well.
void NormalizeVec2Double(double* dst, const double* src, int32_t count) {
  MapPairs(dst, src, count, [](double x, double y, double& rx, double& ry) {
    double s = x * x + y * y;
    double m = (s > 1e-10) ? s : 1e-10;
    double h = 1.0 / __builtin_sqrt(m);
    rx = x * h;
    ry = y * h;
  });
}

void PerpendicularVec2Double(double* dst, const double* src, int32_t count) {
  MapPairs(dst, src, count, [](double x, double y, double& rx, double& ry) {
    rx = -y;
    ry = x;
  });
}

void FourthPowerDouble(double* dst, const double* src, int32_t count) {
  Map(dst, src, count, [](double x) { return ((x * x) * x) * x; });
}

void MultiplyDouble(double* dst, const double* a, const double* b, int32_t count) {
  int32_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    double x[kBlock], y[kBlock];
    __builtin_memcpy(x, a + i, sizeof x);
    __builtin_memcpy(y, b + i, sizeof y);
    for (int j = 0; j < kBlock; ++j) x[j] = x[j] * y[j];
    __builtin_memcpy(dst + i, x, sizeof x);
  }
  for (; i < count; ++i) dst[i] = a[i] * b[i];
}

void ExpDouble(double* dst, const double* src, int32_t count) {
  for (int32_t chunk = 0, n = 0; chunk < count; chunk += n) {
    n = count - chunk < kChunk ? count - chunk : kChunk;
    const double* in = src + chunk;
    double* out = dst + chunk;
    int32_t i = 0;
    for (; n - i >= 2; i += 2) {
      double x0 = in[i], x1 = in[i + 1];
      double r0 = ExpLarge(x0), r1 = ExpLarge(x1);
      out[i] = r0;
      out[i + 1] = r1;
    }
    if (i < n) out[i] = exp(in[i]);
  }
}

// Each angle is read before either output is written: an output may be the input.
void SinCosDouble(double* sine, double* cosine, const double* angles, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    double x = angles[i];
    double s = sin(x), c = cos(x);
    sine[i] = s;
    cosine[i] = c;
  }
}

}  // namespace kvdsp::KV_DSP_NS
