// The kernels under the names the rest of the program calls them by. Each name is a
// thin call through the kernel's slot of VectorKernelTable, with the argument order
// its callers use (some pass the source before the destination).
#pragma once

#include <cstdint>

#include "dsp/kernel_table.h"
#include "dsp/scrambler.h"

// ---- Compressed streams --------------------------------------------------------------

// Scrambles (or unscrambles: the step is its own inverse) bytes in place and carries the
// state on to the next piece. Streams start from kvdsp::kScrambleStartState.
inline void ScrambleStreamBytes(uint8_t* bytes, uint32_t count, uint8_t* state) {
  // The kernel counts in int32; larger pieces go in parts, which gives the same bytes.
  constexpr uint32_t kPart = 1u << 30;
  while (count > 0) {
    uint32_t n = count < kPart ? count : kPart;
    kvdsp::ScrambleBytes(bytes, static_cast<int32_t>(n), state);
    bytes += n;
    count -= n;
  }
}

// ---- Curved and scaled value classes -------------------------------------------------
// (source first, destination second, as these callers pass them)

inline void VecMulAddScalar(const double* source, double* destination, int32_t count, double scale,
                            double offset) {
  kvdsp::ScaleOffsetDouble(destination, source, count, scale, offset);
}
inline void VecMulAddScalarFloat(const float* source, float* destination, int32_t count, float scale,
                                 float offset) {
  kvdsp::ScaleOffsetFloat(destination, source, count, scale, offset);
}
inline void VecPow4(const double* source, double* destination, int32_t count) {
  kvdsp::FourthPowerDouble(destination, source, count);
}
inline void VecPow4Float(const float* source, float* destination, int32_t count) {
  kvdsp::FourthPowerFloat(destination, source, count);
}

// ---- Layout values and the smoothing filter ------------------------------------------

inline void VectorExp(double* destination, const double* source, int32_t count) {
  kvdsp::ExpDouble(destination, source, count);
}
inline void VectorMulConst(float* destination, const float* source, int32_t count, float constant) {
  kvdsp::ScaleFloat(destination, source, count, constant);
}
inline void VectorAddProductConst(float* destination, const float* source, int32_t count, float constant) {
  kvdsp::ScaleAddFloat(destination, source, count, constant);
}

// ---- Presets and audio analysis ------------------------------------------------------

inline double VecSum(const float* values, int32_t count) {
  return kvdsp::SumFloat(values, count);
}
inline void VecClamp(float* destination, const float* source, int32_t count, float lower, float upper) {
  kvdsp::ClampFloat(destination, source, count, lower, upper);
}
inline void VecScale(float* destination, const float* source, int32_t count, float factor) {
  kvdsp::ScaleFloat(destination, source, count, factor);
}
inline void VecAddThenScale(float* destination, const float* source, int32_t count, float addend,
                            float factor) {
  kvdsp::OffsetScaleFloat(destination, source, count, addend, factor);
}
inline void VecScaleThenAdd(float* destination, const float* source, int32_t count, float factor,
                            float addend) {
  kvdsp::ScaleOffsetFloat(destination, source, count, factor, addend);
}
inline float VecMax(const float* values, int32_t count) {
  return kvdsp::MaxFloat(values, count);
}
inline void VecMinMax(const float* values, int32_t count, float* minimum, float* maximum) {
  kvdsp::MinMaxFloat(values, count, minimum, maximum);
}
inline float VecMaxAbs(const float* values, int32_t count) {
  return kvdsp::MaxAbsFloat(values, count);
}
inline int32_t VecArgMax(const float* values, int32_t count) {
  return kvdsp::ArgMaxFloat(values, count);
}
inline double VecDot(const float* a, const float* b, int32_t count) {
  return kvdsp::DotProductFloat(a, b, count);
}
inline void VecAddScalar(float* destination, const float* source, int32_t count, float addend) {
  kvdsp::AddConstantFloat(destination, source, count, addend);
}
inline void VecMulInPlace(float* destination, const float* source, int32_t count) {
  kvdsp::MultiplyInPlaceFloat(destination, source, count);
}
inline void VecMul(float* destination, const float* a, const float* b, int32_t count) {
  kvdsp::MultiplyFloat(destination, a, b, count);
}
inline void VecMaxScalar(float* destination, const float* source, int32_t count, float floor) {
  kvdsp::ClampBelowFloat(destination, source, count, floor);
}
inline void VecReverse(float* destination, const float* source, int32_t count) {
  kvdsp::ReverseFloat(destination, source, count);
}
inline void VecNegate(float* values, int32_t count) {
  kvdsp::NegateFloat(values, count);
}

// ---- Signal generator and envelopes --------------------------------------------------

inline float MaximumOfFloats(const float* values, int32_t count) {
  return kvdsp::MaxFloat(values, count);
}

inline double RampF32(float* dst, int32_t count, double start, double step) {
  return kvdsp::FillRampFloat(dst, count, start, step);
}
inline void ScaleOffsetF32(float* dst, const float* src, int32_t count, float factor, float offset) {
  kvdsp::ScaleOffsetFloat(dst, src, count, factor, offset);
}
inline void FourthPowerF32(float* dst, const float* src, int32_t count) {
  kvdsp::FourthPowerFloat(dst, src, count);
}
inline float MaximumF32(const float* p, int32_t count) {
  return kvdsp::MaxFloat(p, count);
}
inline void MinimumMaximumF32(const float* p, int32_t count, float* minimum, float* maximum) {
  kvdsp::MinMaxFloat(p, count, minimum, maximum);
}
inline float PeakMagnitudeF32(const float* p, int32_t count) {
  return kvdsp::MaxAbsFloat(p, count);
}
inline int32_t IndexOfMaximumF32(const float* p, int32_t count) {
  return kvdsp::ArgMaxFloat(p, count);
}
inline int32_t IndexOfPeakMagnitudeF32(const float* p, int32_t count) {
  return kvdsp::ArgMaxAbsFloat(p, count);
}
inline double DotProductF32(const float* a, const float* b, int32_t count) {
  return kvdsp::DotProductFloat(a, b, count);
}
inline void AddScalarF32(float* dst, const float* src, int32_t count, float value) {
  kvdsp::AddConstantFloat(dst, src, count, value);
}
inline void AddInPlaceF32(float* dst, const float* src, int32_t count) {
  kvdsp::AccumulateFloat(dst, src, count);
}
inline void MultiplyInPlaceF32(float* dst, const float* src, int32_t count) {
  kvdsp::MultiplyInPlaceFloat(dst, src, count);
}
inline void MultiplyF32(float* dst, const float* a, const float* b, int32_t count) {
  kvdsp::MultiplyFloat(dst, a, b, count);
}
inline void MultiplyAccumulateF32(float* dst, const float* a, const float* b, int32_t count) {
  kvdsp::MultiplyAddFloat(dst, a, b, count);
}
inline void ClampBelowF32(float* dst, const float* src, int32_t count, float floor) {
  kvdsp::ClampBelowFloat(dst, src, count, floor);
}
inline void SquareRootF32(float* dst, const float* src, int32_t count) {
  kvdsp::SqrtFloat(dst, src, count);
}
inline void ReverseF32(float* dst, const float* src, int32_t count) {
  kvdsp::ReverseFloat(dst, src, count);
}
inline double RampF64(double* dst, int32_t count, double start, double step) {
  return kvdsp::FillRampDouble(dst, count, start, step);
}
inline void ScaleF64(double* dst, const double* src, int32_t count, double factor) {
  kvdsp::ScaleDouble(dst, src, count, factor);
}
inline void ScaleOffsetF64(double* dst, const double* src, int32_t count, double factor, double offset) {
  kvdsp::ScaleOffsetDouble(dst, src, count, factor, offset);
}
inline void NormalizeVectors2D(double* dst, const double* src, int32_t count) {
  kvdsp::NormalizeVec2Double(dst, src, count);
}
inline void RotateVectors2D90(double* dst, const double* src, int32_t count) {
  kvdsp::PerpendicularVec2Double(dst, src, count);
}
inline void FourthPowerF64(double* dst, const double* src, int32_t count) {
  kvdsp::FourthPowerDouble(dst, src, count);
}
inline void MultiplyF64(double* dst, const double* a, const double* b, int32_t count) {
  kvdsp::MultiplyDouble(dst, a, b, count);
}
inline void ExpF64(double* dst, const double* src, int32_t count) {
  kvdsp::ExpDouble(dst, src, count);
}
inline void SinCosF64(double* sines, double* cosines, const double* src, int32_t count) {
  kvdsp::SinCosDouble(sines, cosines, src, count);
}
