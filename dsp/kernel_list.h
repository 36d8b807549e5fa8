// The kernels that exist, in slot order, as one X-macro list: the table, the
// dispatchers, the declarations of every build and the slot report are all made from
// it, so a kernel is added in one line here plus its body in a family source.
//
//   X(slot, Name, result, (parameters), (arguments), Sharing)
//
// Sharing names which build a slot stores at the AVX-512 and AVX2 levels:
//   Three        baseline / AVX2 / AVX-512 builds, one per level
//   Avx2AtTop    the AVX2 build also serves the AVX-512 level
//   BaselineOnly the baseline build serves every level
//   BaselineAtTop baseline below 8 and at the AVX-512 level, AVX2 build at level 8
#pragma once

#include <cstdint>

#define KV_DSP_KERNEL_LIST(X)                                                                                \
  X(34, SumFloat, double, (const float* values, int32_t count), (values, count), Three)                      \
  X(35, NegateFloat, void, (float* values, int32_t count), (values, count), Three)                           \
  X(36, FillRampFloat, double, (float* dst, int32_t count, double start, double step),                       \
    (dst, count, start, step), Three)                                                                        \
  X(37, ClampFloat, void, (float* dst, const float* src, int32_t count, float low, float high),              \
    (dst, src, count, low, high), Three)                                                                     \
  X(39, ScaleFloat, void, (float* dst, const float* src, int32_t count, float scale),                        \
    (dst, src, count, scale), Three)                                                                         \
  X(40, ScaleAddFloat, void, (float* dst, const float* src, int32_t count, float scale),                     \
    (dst, src, count, scale), Three)                                                                         \
  X(41, OffsetScaleFloat, void, (float* dst, const float* src, int32_t count, float offset, float scale),    \
    (dst, src, count, offset, scale), Three)                                                                 \
  X(42, ScaleOffsetFloat, void, (float* dst, const float* src, int32_t count, float scale, float offset),    \
    (dst, src, count, scale, offset), Three)                                                                 \
  X(47, WeightedSumFloat, void,                                                                              \
    (float* dst, const float* a, const float* b, int32_t count, float weightA, float weightB),               \
    (dst, a, b, count, weightA, weightB), Three)                                                             \
  X(49, FourthPowerFloat, void, (float* dst, const float* src, int32_t count), (dst, src, count), Three)     \
  X(51, MaxFloat, float, (const float* values, int32_t count), (values, count), Three)                       \
  X(52, MinMaxFloat, void, (const float* values, int32_t count, float* outMin, float* outMax),               \
    (values, count, outMin, outMax), Three)                                                                  \
  X(53, MaxAbsFloat, float, (const float* values, int32_t count), (values, count), Three)                    \
  X(54, ArgMaxFloat, int32_t, (const float* values, int32_t count), (values, count), Three)                  \
  X(55, ArgMaxAbsFloat, int32_t, (const float* values, int32_t count), (values, count), Three)               \
  X(56, DotProductFloat, double, (const float* a, const float* b, int32_t count), (a, b, count), Three)      \
  X(57, AddConstantFloat, void, (float* dst, const float* src, int32_t count, float constant),               \
    (dst, src, count, constant), Three)                                                                      \
  X(58, AccumulateFloat, void, (float* dst, const float* src, int32_t count), (dst, src, count), Three)      \
  X(59, MultiplyInPlaceFloat, void, (float* dst, const float* src, int32_t count), (dst, src, count), Three) \
  X(60, MultiplyFloat, void, (float* dst, const float* a, const float* b, int32_t count),                    \
    (dst, a, b, count), Three)                                                                               \
  X(61, MultiplyAddFloat, void, (float* dst, const float* a, const float* b, int32_t count),                 \
    (dst, a, b, count), Three)                                                                               \
  X(62, ClampBelowFloat, void, (float* dst, const float* src, int32_t count, float low),                     \
    (dst, src, count, low), Three)                                                                           \
  X(63, SqrtFloat, void, (float* dst, const float* src, int32_t count), (dst, src, count), Three)            \
  X(64, ReverseFloat, void, (float* dst, const float* src, int32_t count), (dst, src, count), Three)         \
  X(98, FillRampDouble, double, (double* dst, int32_t count, double start, double step),                     \
    (dst, count, start, step), Three)                                                                        \
  X(99, ScaleDouble, void, (double* dst, const double* src, int32_t count, double factor),                   \
    (dst, src, count, factor), Three)                                                                        \
  X(100, ScaleOffsetDouble, void,                                                                            \
    (double* dst, const double* src, int32_t count, double factor, double offset),                           \
    (dst, src, count, factor, offset), Three)                                                                \
  X(101, NormalizeVec2Double, void, (double* dst, const double* src, int32_t count), (dst, src, count),      \
    Three)                                                                                                   \
  X(102, PerpendicularVec2Double, void, (double* dst, const double* src, int32_t count), (dst, src, count),  \
    Three)                                                                                                   \
  X(103, FourthPowerDouble, void, (double* dst, const double* src, int32_t count), (dst, src, count), Three) \
  X(104, MultiplyDouble, void, (double* dst, const double* a, const double* b, int32_t count),               \
    (dst, a, b, count), Three)                                                                               \
  X(105, ExpDouble, void, (double* dst, const double* src, int32_t count), (dst, src, count), Three)         \
  X(106, SinCosDouble, void, (double* sine, double* cosine, const double* angles, int32_t count),            \
    (sine, cosine, angles, count), Three)                                                                    \
  X(135, ScrambleBytes, int32_t, (uint8_t * buffer, int32_t length, uint8_t * state),                        \
    (buffer, length, state), BaselineAtTop)
