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

namespace kvdsp {
// A declaration is enough here because the list only passes pointers to this type: slots 0, 1, 3
// and 4 and the shapers take one, and code that dereferences it needs the full definition. It has
// to come before the list is expanded, not before the macros are defined, since macro text is not
// looked up until it is used. The parameter lists spell the type as ::kvdsp::WavetableHolder, so
// they name this same struct wherever they expand, including inside the nested sse2, avx2 and
// avx512 namespaces.
struct WavetableHolder;  // dsp/wavetable.h
}

// The phase shapers (slots 5 to 33) share one signature.
#define KV_DSP_SHAPER_PARAMS                                                                          \
  (const ::kvdsp::WavetableHolder* holder, float* output, const float* phase, const float* parameter, \
   int32_t shift, int32_t count, uint8_t interpolate)
// The names must stay those of KV_DSP_SHAPER_PARAMS, in the same order, so that a kernel name
// followed by this macro forms a valid forwarding call. The outer parentheses do two jobs: they
// are the call's own parentheses, and they shield the commas so that the whole list travels
// through X as a single argument. The compiler catches only some mistakes. Swapping output and
// phase fails, because a const float* does not convert to float*, but swapping phase with
// parameter, or shift with count, still compiles and passes the wrong values.
#define KV_DSP_SHAPER_ARGS (holder, output, phase, parameter, shift, count, interpolate)

// The curve segment kernels: evenly spaced (params, out, x0, dx, count) and at
// positions (params, out, xs, count); params is the block of dsp/curve_params.h.
#define KV_DSP_CURVE_PARAMS(T) (const double* params, T* out, double x0, double dx, int32_t count)
// Only names appear here, so one list serves both element types. With T as float,
// KV_DSP_CURVE_PARAMS gives (const double* params, float* out, double x0, double dx, int32_t
// count); with double only out changes, and x0 and dx are double either way. Keep the order in
// step with that macro: x0 and dx share a type, so exchanging them compiles and turns the start
// into the spacing. Exchanging dx and count can compile too, through implicit conversion, and
// would cut a fractional spacing such as 0.25 down to a count of 0.
#define KV_DSP_CURVE_ARGS (params, out, x0, dx, count)
// T sets the type of both out and xs, so positions always come in the precision of the results,
// while params stays double. For example, slot 73 becomes (const double* params, float* out, const
// float* xs, int32_t count) and slot 108 the same with double. There is one position per output,
// which is why no x0 or dx is needed and count covers both arrays. The two-piece curves in slots
// 82, 85, 117 and 120 exist only in this form, so code that pairs each curve with an evenly spaced
// variant must allow for them.
#define KV_DSP_CURVE_AT_PARAMS(T) (const double* params, T* out, const T* xs, int32_t count)
// Goes with KV_DSP_CURVE_AT_PARAMS and must not be mixed with the evenly spaced pair in one row.
// The macros that build BuildFunctions and the per-build declarations ignore the arguments column,
// so a mismatched row still passes there and fails only where a wrapper is generated from it, with
// xs or x0 undeclared. Order matters most in the double rows: params and xs are both const double*
// there, so exchanging them compiles, whereas in the float rows the differing pointer types stop
// it.
#define KV_DSP_CURVE_AT_ARGS (params, out, xs, count)

// The windowed-sinc resampler (slot 136) reads its kernel as rows of
// kResampleSincRow doubles, one per phase r = 0 .. 128 of the 128 steps per sample:
// the values t[r + 128 k] at k = 0 .. 18, then from kResampleSincDeltas on the
// differences t[r + 128 k + 1] - t[r + 128 k]; the rest of a row is 0.
namespace kvdsp {
constexpr int32_t kResampleSincSteps = 128;
// The last k, not the number of stored values: k runs from 0 to 18 inclusive, so a row carries 19
// values and 19 differences. A loop that fills or reads a full row has to use k <=
// kResampleSincTaps; stopping at k < 18 would drop the final entry of both halves. Across the
// values of one row, t is spanned by 18 * 128 = 2304 entries, so row 0 reads t[0] to t[2304] and
// row 128 reads t[128] to t[2432]. The last difference of row 128 reaches one further, to t[2433].
constexpr int32_t kResampleSincTaps = 18;
// The value for k sits in column k and its difference in column k + 20, so one fixed offset finds
// the partner. With both at hand, a point a fraction f past a step is value + f * difference,
// without touching the next row. The offset must exceed 18, or the first differences would
// overwrite the last values; at 20 it leaves column 19 as a zero gap. Twenty columns divide evenly
// into groups of two or four doubles but not eight: a group of eight starting at column 16 covers
// columns 16 to 23 and so takes in the first four differences.
constexpr int32_t kResampleSincDeltas = 20;
// The stride between rows, so row r starts at element r * 40. For r = 3 and k = 2 the value t[259]
// is at 3 * 40 + 2 = 122 and its difference t[260] - t[259] at 142. The whole table takes 129 * 40
// = 5160 doubles. A row needs at least 20 + 19 = 39 columns; the fortieth makes it 320 bytes, five
// times 64, so if the table starts on a 64-byte boundary every row does. The padding in columns 19
// and 39 adds nothing to a sum as long as it is multiplied by finite samples, since 0 times
// infinity is NaN.
constexpr int32_t kResampleSincRow = 40;
}  // namespace kvdsp

// X must be a macro of six parameters, defined just before the expansion and undefined after it,
// as KV_DSP_MEMBER and KV_DSP_DECLARE are. Row 34, for instance, becomes the member SumFloatFn*
// SumFloat and the declaration double SumFloat(const float* values, int32_t count), the latter
// once in each build namespace whatever its Sharing says. Slots are written out, not computed, and
// run from 0 to 136 without gaps, so a new row needs the next number. Keep every row but the last
// ending in a backslash, and put no // comment inside: line splicing happens first, so it would
// swallow all the rows after it.
#define KV_DSP_KERNEL_LIST(X)                                                                                \
  X(0, LookupWavetableLinearFloat, void,                                                                     \
    (const ::kvdsp::WavetableHolder* holder, float* output, const float* phase, int32_t count),              \
    (holder, output, phase, count), Three)                                                                   \
  X(1, LookupWavetableCubicFloat, void,                                                                      \
    (const ::kvdsp::WavetableHolder* holder, float* output, const float* phase, int32_t count),              \
    (holder, output, phase, count), Three)                                                                   \
  X(2, FillPhaseRampFloat, double, (float* output, double start, double step, int32_t count),                \
    (output, start, step, count), Three)                                                                     \
  X(3, RenderWavetableLinearFloat, double,                                                                   \
    (const ::kvdsp::WavetableHolder* holder, float* output, double start, double step, int32_t count),       \
    (holder, output, start, step, count), Three)                                                             \
  X(4, RenderWavetableCubicFloat, double,                                                                    \
    (const ::kvdsp::WavetableHolder* holder, float* output, double start, double step, int32_t count),       \
    (holder, output, start, step, count), Three)                                                             \
  X(5, ShapeBend, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                                     \
  X(6, ShapePowerCurve, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                               \
  X(7, ShapeSqueeze, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                                  \
  X(8, ShapeSync, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                                     \
  X(9, ShapeSyncEdgeWindow, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                           \
  X(10, ShapeSyncHannWindow, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                          \
  X(11, ShapeSineRing, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                                \
  X(12, ShapeChirp, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                                   \
  X(13, ShapeChirpEdgeWindow, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                         \
  X(14, ShapeChirpHannWindow, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                         \
  X(15, ShapeSCurve, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                                  \
  X(16, ShapeOffset, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                                  \
  X(17, ShapeSplit, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                                   \
  X(18, ShapeMirrorBend, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                              \
  X(19, ShapeMirrorPowerCurve, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                        \
  X(20, ShapeReflect, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                                 \
  X(21, ShapeReverseBlend, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                            \
  X(22, ShapeInvertAbove, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                             \
  X(23, ShapeFoldAbove, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                               \
  X(24, ShapeFloorClip, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                               \
  X(25, ShapeDeadZone, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                                \
  X(26, ShapeSignedPower, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                             \
  X(27, ShapeQuantize, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                                \
  X(28, ShapeOffsetRing, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                              \
  X(29, ShapeReverseRing, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                             \
  X(30, ShapeSelfCompose, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                             \
  X(31, ShapeSelfComposeTwice, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                        \
  X(32, ShapeSelfModulate, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                            \
  X(33, ShapeSelfModulateTwice, void, KV_DSP_SHAPER_PARAMS, KV_DSP_SHAPER_ARGS, Three)                       \
  X(34, SumFloat, double, (const float* values, int32_t count), (values, count), Three)                      \
  X(35, NegateFloat, void, (float* values, int32_t count), (values, count), Three)                           \
  X(36, FillRampFloat, double, (float* dst, int32_t count, double start, double step),                       \
    (dst, count, start, step), Three)                                                                        \
  X(37, ClampFloat, void, (float* dst, const float* src, int32_t count, float low, float high),              \
    (dst, src, count, low, high), Three)                                                                     \
  X(38, DeinterleavePairsFloat, void, (float* dstA, float* dstB, const float* src, int32_t count),           \
    (dstA, dstB, src, count), Three)                                                                         \
  X(39, ScaleFloat, void, (float* dst, const float* src, int32_t count, float scale),                        \
    (dst, src, count, scale), Three)                                                                         \
  X(40, ScaleAddFloat, void, (float* dst, const float* src, int32_t count, float scale),                     \
    (dst, src, count, scale), Three)                                                                         \
  X(41, OffsetScaleFloat, void, (float* dst, const float* src, int32_t count, float offset, float scale),    \
    (dst, src, count, offset, scale), Three)                                                                 \
  X(42, ScaleOffsetFloat, void, (float* dst, const float* src, int32_t count, float scale, float offset),    \
    (dst, src, count, scale, offset), Three)                                                                 \
  X(43, ScaleToPairFloat, void, (float* dstA, float* dstB, const float* src, int32_t count, float gain),     \
    (dstA, dstB, src, count, gain), Three)                                                                   \
  X(44, ScaleAddToPairFloat, void, (float* dstA, float* dstB, const float* src, int32_t count, float gain),  \
    (dstA, dstB, src, count, gain), Three)                                                                   \
  X(45, MultiplyToPairFloat, void,                                                                           \
    (float* dstA, float* dstB, const float* a, const float* b, int32_t count), (dstA, dstB, a, b, count),    \
    Three)                                                                                                   \
  X(46, MultiplyAddToPairFloat, void,                                                                        \
    (float* dstA, float* dstB, const float* a, const float* b, int32_t count), (dstA, dstB, a, b, count),    \
    Three)                                                                                                   \
  X(47, WeightedSumFloat, void,                                                                              \
    (float* dst, const float* a, const float* b, int32_t count, float weightA, float weightB),               \
    (dst, a, b, count, weightA, weightB), Three)                                                             \
  X(48, ComplexMultiplyConjugateFloat, void, (float* dst, const float* a, const float* b, int32_t count),    \
    (dst, a, b, count), Three)                                                                               \
  X(49, FourthPowerFloat, void, (float* dst, const float* src, int32_t count), (dst, src, count), Three)     \
  X(50, StereoMixFloat, void,                                                                                \
    (float* outL, float* outR, const float* inL, const float* inR, int32_t count, float gain, float balance, \
     float width, bool add, const float* gains),                                                             \
    (outL, outR, inL, inR, count, gain, balance, width, add, gains), Three)                                  \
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
  X(65, ExpFloat, void, (float* dst, const float* src, int32_t count), (dst, src, count), Three)             \
  X(66, LogFloat, void, (float* dst, const float* src, int32_t count), (dst, src, count), Three)             \
  X(67, SinCosFloat, void, (float* sinOut, float* cosOut, const float* src, int32_t count),                  \
    (sinOut, cosOut, src, count), Three)                                                                     \
  X(68, PowFloat, void, (float* dst, const float* src, int32_t count, float exponent),                       \
    (dst, src, count, exponent), Three)                                                                      \
  X(69, ComplexMultiplyFloat, void, (float* dst, const float* a, const float* b, int32_t count),             \
    (dst, a, b, count), Three)                                                                               \
  X(70, ComplexMagnitudeFloat, void, (float* dst, const float* src, int32_t count), (dst, src, count),       \
    Three)                                                                                                   \
  X(71, ComplexPhaseFloat, void, (float* dst, const float* src, int32_t count), (dst, src, count), Three)    \
  X(72, RenderLinearFloat, void, KV_DSP_CURVE_PARAMS(float), KV_DSP_CURVE_ARGS, Three)                       \
  X(73, RenderLinearAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Avx2AtTop)           \
  X(74, RenderQuadraticFloat, void, KV_DSP_CURVE_PARAMS(float), KV_DSP_CURVE_ARGS, Three)                    \
  X(75, RenderQuadraticAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Three)            \
  X(76, RenderBezierFloat, void, KV_DSP_CURVE_PARAMS(float), KV_DSP_CURVE_ARGS, Three)                       \
  X(77, RenderBezierAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Three)               \
  X(78, RenderCubicFloat, void, KV_DSP_CURVE_PARAMS(float), KV_DSP_CURVE_ARGS, Three)                        \
  X(79, RenderCubicAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Three)                \
  X(80, RenderQuarticFloat, void, KV_DSP_CURVE_PARAMS(float), KV_DSP_CURVE_ARGS, Three)                      \
  X(81, RenderQuarticAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Three)              \
  X(82, RenderTwoPieceQuarticAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Three)      \
  X(83, RenderPowerCurveFloat, void, KV_DSP_CURVE_PARAMS(float), KV_DSP_CURVE_ARGS, Three)                   \
  X(84, RenderPowerCurveAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Three)           \
  X(85, RenderTwoPiecePowerCurveAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Three)   \
  X(86, RenderStairsFloat, void, KV_DSP_CURVE_PARAMS(float), KV_DSP_CURVE_ARGS, Three)                       \
  X(87, RenderStairsAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Three)               \
  X(88, RenderPulsesFloat, void, KV_DSP_CURVE_PARAMS(float), KV_DSP_CURVE_ARGS, Three)                       \
  X(89, RenderPulsesAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Three)               \
  X(90, RenderSawFloat, void, KV_DSP_CURVE_PARAMS(float), KV_DSP_CURVE_ARGS, Three)                          \
  X(91, RenderSawAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Three)                  \
  X(92, RenderTrianglesFloat, void, KV_DSP_CURVE_PARAMS(float), KV_DSP_CURVE_ARGS, Three)                    \
  X(93, RenderTrianglesAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Three)            \
  X(94, RenderSinesFloat, void, KV_DSP_CURVE_PARAMS(float), KV_DSP_CURVE_ARGS, Three)                        \
  X(95, RenderSinesAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Three)                \
  X(96, AddBellFloat, void, KV_DSP_CURVE_PARAMS(float), KV_DSP_CURVE_ARGS, Avx2AtTop)                        \
  X(97, AddBellAtFloat, void, KV_DSP_CURVE_AT_PARAMS(float), KV_DSP_CURVE_AT_ARGS, Avx2AtTop)                \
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
  X(107, RenderLinearDouble, void, KV_DSP_CURVE_PARAMS(double), KV_DSP_CURVE_ARGS, Three)                    \
  X(108, RenderLinearAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS, Avx2AtTop)        \
  X(109, RenderQuadraticDouble, void, KV_DSP_CURVE_PARAMS(double), KV_DSP_CURVE_ARGS, Three)                 \
  X(110, RenderQuadraticAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS, Three)         \
  X(111, RenderBezierDouble, void, KV_DSP_CURVE_PARAMS(double), KV_DSP_CURVE_ARGS, Three)                    \
  X(112, RenderBezierAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS, Three)            \
  X(113, RenderCubicDouble, void, KV_DSP_CURVE_PARAMS(double), KV_DSP_CURVE_ARGS, Three)                     \
  X(114, RenderCubicAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS, Three)             \
  X(115, RenderQuarticDouble, void, KV_DSP_CURVE_PARAMS(double), KV_DSP_CURVE_ARGS, Three)                   \
  X(116, RenderQuarticAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS, Three)           \
  X(117, RenderTwoPieceQuarticAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS, Three)   \
  X(118, RenderPowerCurveDouble, void, KV_DSP_CURVE_PARAMS(double), KV_DSP_CURVE_ARGS, Three)                \
  X(119, RenderPowerCurveAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS, Three)        \
  X(120, RenderTwoPiecePowerCurveAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS,       \
    Three)                                                                                                   \
  X(121, RenderStairsDouble, void, KV_DSP_CURVE_PARAMS(double), KV_DSP_CURVE_ARGS, Three)                    \
  X(122, RenderStairsAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS, Three)            \
  X(123, RenderPulsesDouble, void, KV_DSP_CURVE_PARAMS(double), KV_DSP_CURVE_ARGS, Three)                    \
  X(124, RenderPulsesAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS, Three)            \
  X(125, RenderSawDouble, void, KV_DSP_CURVE_PARAMS(double), KV_DSP_CURVE_ARGS, Three)                       \
  X(126, RenderSawAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS, Three)               \
  X(127, RenderTrianglesDouble, void, KV_DSP_CURVE_PARAMS(double), KV_DSP_CURVE_ARGS, Three)                 \
  X(128, RenderTrianglesAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS, Three)         \
  X(129, RenderSinesDouble, void, KV_DSP_CURVE_PARAMS(double), KV_DSP_CURVE_ARGS, Three)                     \
  X(130, RenderSinesAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS, Three)             \
  X(131, AddBellDouble, void, KV_DSP_CURVE_PARAMS(double), KV_DSP_CURVE_ARGS, Avx2AtTop)                     \
  X(132, AddBellAtDouble, void, KV_DSP_CURVE_AT_PARAMS(double), KV_DSP_CURVE_AT_ARGS, Avx2AtTop)             \
  X(133, FillPositionRampFixed, int64_t,                                                                     \
    (int64_t * output, int32_t count, int64_t start, int64_t step, int64_t limit, int32_t * written),        \
    (output, count, start, step, limit, written), BaselineOnly)                                              \
  X(134, ResampleCubicFloat, void,                                                                           \
    (float* output, int32_t count, const float* source, int32_t limit, double start, double step),           \
    (output, count, source, limit, start, step), Three)                                                      \
  X(135, ScrambleBytes, int32_t, (uint8_t * buffer, int32_t length, uint8_t * state),                        \
    (buffer, length, state), BaselineAtTop)                                                                  \
  X(136, ResampleWindowedSincFloat, int32_t,                                                                 \
    (float* output, int32_t count, const float* block, int64_t blockStart, const double* taps,               \
     double* position, double limit, double step),                                                           \
    (output, count, block, blockStart, taps, position, limit, step), Three)
