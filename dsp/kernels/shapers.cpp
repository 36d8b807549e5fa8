// Phase shapers: each bends the phase, reads the table at the bent phase and may
// change the value read or read again. Every stage takes blocks of four from index 0
// while four remain (all four inputs read before any output is written), then single
// elements; where a Part gives the blocks and the single elements different groupings,
// both are kept. Each sample uses parameter[i >> (shift AND 31)] and evaluates its
// whole formula, math functions included.
#include <math.h>

#include "dsp/kernels/oscillator_p.h"

namespace kvdsp::KV_DSP_NS {

namespace {

constexpr float k098 = 0.98f, k099 = 0.99f, k001 = 0.01f;
constexpr float kFourPi = 12.566371f, kTwoPi = 6.2831855f;
static_assert(__builtin_bit_cast(uint32_t, k098) == 0x3F7AE148u);
static_assert(__builtin_bit_cast(uint32_t, k099) == 0x3F7D70A4u);
static_assert(__builtin_bit_cast(uint32_t, k001) == 0x3C23D70Au);
static_assert(__builtin_bit_cast(uint32_t, kFourPi) == 0x41490FDBu);
static_assert(__builtin_bit_cast(uint32_t, kTwoPi) == 0x40C90FDBu);

constexpr int32_t kChunk = 256;

struct Call {
  const WavetableHolder* holder;
  float* output;
  const float* phase;
  const float* parameter;
  int32_t shift;  // already AND 31
  int32_t count;
  uint8_t interpolate;
  float V(int32_t i) const { return parameter[i >> shift]; }
  void Read(float* dst, const float* src, int32_t n) const {
    ReadWavetable(holder, dst, src, n, interpolate);
  }
};

#define KV_CALL                                                      \
  Call {                                                             \
    holder, output, phase, parameter, shift & 31, count, interpolate \
  }

inline float Abs(float x) {
  return __builtin_fabsf(x);
}
inline float NotBelow(float x, float low) {
  return x < low ? low : x;
}
inline float NotAbove(float x, float high) {
  return x > high ? high : x;
}
inline float FlipSign(float x) {
  uint32_t w = __builtin_bit_cast(uint32_t, x) ^ 0x80000000u;
  return __builtin_bit_cast(float, w);
}

inline float Bend(float x, float v) {
  float d = v * k098 + k001;
  if (x <= d) return (x * 0.5f) / d;
  return ((x - d) * 0.5f) / (1.0f - d) + 0.5f;
}

inline float PowerCurve(float x, float v, bool limitAbove) {
  if (v >= 0.5f) {
    float k = exp2f(((v + v) - 1.0f) * 3.0f);
    float s = powf(x, k);
    return limitAbove ? NotAbove(s, 1.0f) : s;
  }
  float k = exp2f((1.0f - (v + v)) * 3.0f);
  return NotBelow(1.0f - powf(1.0f - x, k), 0.0f);
}

inline float Mirror(float p) {
  return Abs((p + p) - 1.0f);
}

inline float Sync(float p, float v) {
  return ((v * 15.0f) + 1.0f) * p;
}
inline float ChirpBlock(float p, float v) {
  return (((p * 15.0f) * v) * p) + p;
}
inline float ChirpSingle(float p, float v) {
  return (((p * p) * 15.0f) * v) + p;
}

// Window stages: y is the value read, p the unshaped phase.
inline float EdgeWindowBlock(float y, float p, float) {
  float q = p + (-0.5f);
  float x = p < 0.5f ? p : q;
  float c = cosf(x * kFourPi);
  float w = 0.25f < Abs(q) ? (1.0f - c) * 0.5f : 1.0f;
  return w * y;
}
inline float EdgeWindowSingle(float y, float p, float) {
  double x;
  if (p < 0.25f)
    x = static_cast<double>(p);
  else if (p > 0.75f)
    x = static_cast<double>(p) - 0.5;
  else
    return y * 1.0f;
  double c = cos(x * 12.566370614359172);
  return y * static_cast<float>((1.0 - c) * 0.5);
}
inline float HannWindowBlock(float y, float p, float) {
  float c = cosf(p * kTwoPi);
  return ((1.0f - c) * 0.5f) * y;
}
inline float HannWindowSingle(float y, float p, float) {
  double c = cos(static_cast<double>(p) * 6.283185307179586);
  return static_cast<float>((1.0 - c) * 0.5) * y;
}

// The single elements of the shapers that call the C library, as the baseline computes
// them in every build.
inline float SCurvePhase(float p, float v) {
  float k = expf((v * 8.0f) + (-4.0f));
  if (p <= 0.5f) return powf(p + p, k) * 0.5f;
  return NotAbove(1.0f - powf(2.0f * (1.0f - p), k) * 0.5f, 1.0f);
}
inline float SignedPowerValue(float y, float v) {
  float k = powf(20.0f, (v + v) - 1.0f);
  return y >= 0.0f ? powf(y, k) : -powf(-y, k);
}
#if KV_DSP_BUILD_LEVEL >= 8
inline float SineRingValue(float y, float p, float v) {
  return sinf(FusedMulAdd(v, 15.0f, 1.0f) * (p * kTwoPi)) * y;
}
#endif

// (w + 1) * 0.5, limited to [0, 1]: a table value as a phase.
inline float ValueAsPhase(float w) {
  return NotBelow(NotAbove((w + 1.0f) * 0.5f, 1.0f), 0.0f);
}
inline float Limit11(float y) {
  return NotBelow(NotAbove(y, 1.0f), -1.0f);
}

// The chunked members with a second reading at a phase derived from the first:
// first[j] = T(P), second[j] = T(derive(P, v)), output = combine(second, first, v).
template <typename Derive, typename Combine>
inline void TwoReadings(const Call& c, Derive derive, Combine combine) {
  float scratch1[kChunk], scratch2[kChunk];
  for (int32_t c0 = 0; c0 < c.count; c0 += kChunk) {
    int32_t n = c.count - c0 < kChunk ? c.count - c0 : kChunk;
    for (int32_t j = 0; j < n; ++j) scratch1[j] = derive(c.phase[c0 + j], c.V(c0 + j));
    c.Read(c.output + c0, c.phase + c0, n);
    c.Read(scratch2, scratch1, n);
    combine(c0, n, scratch2);
  }
}

inline float Reversed(float p, float) {
  return NotBelow(1.0f - p, 0.0f);
}

#if KV_DSP_BUILD_LEVEL < 8

// dst[i] = op(a[i], b[i], v) for i in [0, c.count), blocks of four then single
// elements; dst may be a or b.
template <typename Block, typename Single>
inline void Stage(const Call& c, float* dst, const float* a, const float* b, Block block, Single single) {
  int32_t i = 0;
  for (; c.count - i >= 4; i += 4) {
    float x[4], y[4], r[4];
    __builtin_memcpy(x, a + i, sizeof x);
    __builtin_memcpy(y, b + i, sizeof y);
    for (int j = 0; j < 4; ++j) r[j] = block(x[j], y[j], c.V(i + j));
    __builtin_memcpy(dst + i, r, sizeof r);
  }
  for (; i < c.count; ++i) dst[i] = single(a[i], b[i], c.V(i));
}

template <typename Op>
inline void Stage(const Call& c, float* dst, const float* a, const float* b, Op op) {
  Stage(c, dst, a, b, op, op);
}

// Shape the phase into the output, then read the table there in place.
template <typename Block, typename Single>
inline void ShapeAndRead(const Call& c, Block block, Single single) {
  Stage(c, c.output, c.phase, c.phase, block, single);
  c.Read(c.output, c.output, c.count);
}

template <typename Op>
inline void ShapeAndRead(const Call& c, Op op) {
  ShapeAndRead(c, op, op);
}

inline void Windowed(const Call& c, bool chirp, bool hann) {
  if (chirp)
    ShapeAndRead(
        c, [](float p, float, float v) { return ChirpBlock(p, v); },
        [](float p, float, float v) { return ChirpSingle(p, v); });
  else
    ShapeAndRead(c, [](float p, float, float v) { return Sync(p, v); });
  if (hann)
    Stage(c, c.output, c.output, c.phase, HannWindowBlock, HannWindowSingle);
  else
    Stage(c, c.output, c.output, c.phase, EdgeWindowBlock, EdgeWindowSingle);
}

// Read the plain phase, then change each value y with its phase p and parameter v.
template <typename Op>
inline void ReadThenValue(const Call& c, Op op) {
  c.Read(c.output, c.phase, c.count);
  Stage(c, c.output, c.output, c.phase, op);
}

// The self-composing shapers' blend of one chunk: y = (w - y) * v + y.
inline void ComposeBlend(const Call& c, float* y, const float* w, int32_t c0, int32_t n) {
  for (int32_t j = 0; j < n; ++j) y[j] = (w[j] - y[j]) * c.V(c0 + j) + y[j];
}

// First reading, then `passes` times: the value limited to [-1, 1] as the phase
// (y + 1) * gain, read again.
template <typename Gain>
inline void SelfModulate(const Call& c, int passes, Gain gain) {
  c.Read(c.output, c.phase, c.count);
  for (int pass = 0; pass < passes; ++pass) {
    Stage(c, c.output, c.output, c.output,
          [=](float y, float, float v) { return (Limit11(y) + 1.0f) * gain(v); });
    c.Read(c.output, c.output, c.count);
  }
}

#endif

}  // namespace

#if KV_DSP_BUILD_LEVEL < 8

void ShapeBend KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, [](float p, float, float v) { return Bend(p, v); });
}

void ShapePowerCurve KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, [](float p, float, float v) { return PowerCurve(p, v, false); });
}

void ShapeSqueeze KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, [](float p, float, float v) {
    float d = v * k099 + k001;
    return p > d ? 0.0f : p / d;
  });
}

void ShapeSync KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, [](float p, float, float v) { return Sync(p, v); });
}

void ShapeSineRing KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Call c = KV_CALL;
  c.Read(output, phase, count);
  Stage(
      c, output, output, phase,
      [](float y, float p, float v) { return sinf((((v * 15.0f) + 1.0f) * p) * kTwoPi) * y; },
      [](float y, float p, float v) { return sinf(((v * 15.0f) + 1.0f) * (p * kTwoPi)) * y; });
}

void ShapeChirp KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(
      KV_CALL, [](float p, float, float v) { return ChirpBlock(p, v); },
      [](float p, float, float v) { return ChirpSingle(p, v); });
}

void ShapeSCurve KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, [](float p, float, float v) { return SCurvePhase(p, v); });
}

void ShapeOffset KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, [](float p, float, float v) { return p + v; });
}

void ShapeSplit KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, [](float p, float, float v) {
    float d = v * k098 + k001;
    return p < d ? p / d : 1.0f - (1.0f - p) / (1.0f - d);
  });
}

void ShapeMirrorBend KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, [](float p, float, float v) { return Bend(Mirror(p), v); });
}

void ShapeMirrorPowerCurve KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, [](float p, float, float v) { return PowerCurve(Mirror(p), v, true); });
}

void ShapeReflect KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, [](float p, float, float v) { return p >= v ? NotBelow(1.0f - p, 0.0f) : p; });
}

void ShapeReverseBlend KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Call c = KV_CALL;
  TwoReadings(c, Reversed, [&](int32_t c0, int32_t n, const float* b) {
    for (int32_t j = 0; j < n; ++j) {
      float a = output[c0 + j];
      output[c0 + j] = (b[j] - a) * c.V(c0 + j) + a;
    }
  });
}

void ShapeInvertAbove KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ReadThenValue(KV_CALL, [](float y, float p, float v) { return p > v ? FlipSign(y) : y; });
}

void ShapeFoldAbove KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ReadThenValue(KV_CALL, [](float y, float, float v) {
    float t = (v + v) - 1.0f;
    return t <= y ? (1.0f - y) + t : y;
  });
}

void ShapeFloorClip KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ReadThenValue(KV_CALL, [](float y, float, float v) {
    float t = (v + v) - 1.0f;
    return y > t ? y : t;
  });
}

void ShapeDeadZone KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ReadThenValue(KV_CALL, [](float y, float, float v) { return v > Abs(y) ? 0.0f : y; });
}

void ShapeSignedPower KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Call c = KV_CALL;
  c.Read(output, phase, count);
  Stage(
      c, output, output, phase,
      [](float y, float, float v) {
        float r = powf(Abs(y), powf(20.0f, (v + v) - 1.0f));
        return y < 0.0f ? FlipSign(r) : r;
      },
      [](float y, float, float v) { return SignedPowerValue(y, v); });
}

void ShapeQuantize KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  ShapeAndRead(KV_CALL, [](float p, float, float v) {
    float m = ((v * v) * 100.0f) + 2.0f;
    return floorf(p * m) / m;
  });
}

void ShapeReverseRing KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Call c = KV_CALL;
  TwoReadings(c, Reversed, [&](int32_t c0, int32_t n, const float* b) {
    for (int32_t j = 0; j < n; ++j) {
      float a = output[c0 + j];
      output[c0 + j] = ((b[j] * a) - a) * c.V(c0 + j) + a;
    }
  });
}

void ShapeSelfModulate KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  SelfModulate(KV_CALL, 1, [](float v) { return ((v * v) * 8.0f) + 0.5f; });
}

void ShapeSelfModulateTwice KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  SelfModulate(KV_CALL, 2, [](float v) { return ((v * v) * 2.0f) + 0.5f; });
}

#else
#include "dsp/kernels/shapers_wide_p.h"
#endif

// ---- the routines whose body every build shares; their stages are the build's own ----

namespace {

// First reading over the whole count, then per chunk `passes` readings at the value
// as a phase, and the build's blend.
inline void SelfCompose(const Call& c, int passes) {
  c.Read(c.output, c.phase, c.count);
  float scratch1[kChunk], scratch2[kChunk];
  for (int32_t c0 = 0; c0 < c.count; c0 += kChunk) {
    int32_t n = c.count - c0 < kChunk ? c.count - c0 : kChunk;
    float* y = c.output + c0;
    for (int32_t j = 0; j < n; ++j) scratch1[j] = ValueAsPhase(y[j]);
    c.Read(scratch2, scratch1, n);
    for (int pass = 1; pass < passes; ++pass) {
      for (int32_t j = 0; j < n; ++j) scratch1[j] = ValueAsPhase(scratch2[j]);
      c.Read(scratch2, scratch1, n);
    }
    ComposeBlend(c, y, scratch2, c0, n);
  }
}

}  // namespace

void ShapeSyncEdgeWindow KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Windowed(KV_CALL, false, false);
}

void ShapeSyncHannWindow KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Windowed(KV_CALL, false, true);
}

void ShapeChirpEdgeWindow KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Windowed(KV_CALL, true, false);
}

void ShapeChirpHannWindow KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  Windowed(KV_CALL, true, true);
}

void ShapeSelfCompose KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  SelfCompose(KV_CALL, 1);
}

void ShapeSelfComposeTwice KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  SelfCompose(KV_CALL, 2);
}

void ShapeOffsetRing KV_DSP_SHAPER_PARAMS {
  if (count <= 0) return;
  TwoReadings(
      KV_CALL, [](float p, float v) { return v + p; },
      [&](int32_t c0, int32_t n, const float* b) {
        KV_DSP_CALL_SLOT(MultiplyInPlaceFloat)(output + c0, b, n);
      });
}

#undef KV_CALL

}  // namespace kvdsp::KV_DSP_NS
