// The vector functions behind plain calls, for their tests (dsp/lane_probe.h).
#include <immintrin.h>

#include "dsp/kernels/build_p.h"
#include "dsp/lane_probe.h"

namespace kvdsp::KV_DSP_NS {

#if KV_DSP_BUILD_LEVEL >= 8
namespace {

#include "dsp/kernels/simd_p.h"
#include "dsp/kernels/vector_math_p.h"

// Runs fn over whole registers of W floats and leaves the last count % W outputs unwritten: with
// count 10 and W 4, elements 0 to 7 are written, 8 and 9 keep their old values. A count below W
// writes nothing.
template <int W>
void Floats(LaneFunction fn, float* out, float* out2, const float* x, const float* y, int32_t count) {
  using L = Lanes<W>;
  for (int32_t i = 0; i + W <= count; i += W) {
    // Both inputs are loaded whatever fn is, so y must be readable over the same whole blocks as x
    // even for the functions of one argument.
    auto a = L::Load(x + i), b = L::Load(y + i);
    switch (fn) {
      case LaneFunction::kExp: L::Store(out + i, VectorExpFloat<W>(a)); break;
      case LaneFunction::kLog: L::Store(out + i, VectorLogFloat<W>(a)); break;
      case LaneFunction::kPow: L::Store(out + i, VectorPowFloat<W>(a, b)); break;
      case LaneFunction::kExpFullRange: L::Store(out + i, VectorExpFullRangeFloat<W>(a)); break;
      case LaneFunction::kAtan2: L::Store(out + i, VectorAtan2Float<W>(a, b)); break;
      // One call yields both results; out2 is written in this case alone, so the other functions
      // never touch it.
      case LaneFunction::kSinCos: {
        SinCos<W> r = VectorSinCosFloat<W>(a);
        L::Store(out + i, r.sin);
        L::Store(out2 + i, r.cos);
        break;
      }
    }
  }
}

// The same stepping in doubles, where a register holds half as many lanes; only kPow uses b, yet y
// is loaded for every function.
template <int W>
void Doubles(LaneFunctionDouble fn, double* out, const double* x, const double* y, int32_t count) {
  using L = DLanes<W>;
  for (int32_t i = 0; i + W <= count; i += W) {
    auto a = L::Load(x + i), b = L::Load(y + i);
    switch (fn) {
      case LaneFunctionDouble::kExp: L::Store(out + i, VectorExpDouble<W>(a)); break;
      case LaneFunctionDouble::kLog: L::Store(out + i, VectorLogDouble<W>(a)); break;
      case LaneFunctionDouble::kPow: L::Store(out + i, VectorPowDouble<W>(a, b)); break;
      case LaneFunctionDouble::kSin: L::Store(out + i, VectorSinDouble<W>(a)); break;
      case LaneFunctionDouble::kExpFullRange: L::Store(out + i, VectorExpFullRangeDouble<W>(a)); break;
    }
  }
}

}  // namespace
#endif

// The result tells whether this build has the width, not whether anything was written: count 3 at
// width 4 returns true with out unchanged.
bool ProbeLanes(LaneFunction fn, int32_t width, float* out, float* out2, const float* x, const float* y,
                int32_t count) {
#if KV_DSP_BUILD_LEVEL >= 8
  // The comma runs the void call first, then makes true the returned value.
  if (width == 4) return Floats<4>(fn, out, out2, x, y, count), true;
  if (width == 8) return Floats<8>(fn, out, out2, x, y, count), true;
#endif
#if KV_DSP_BUILD_LEVEL >= 9
  if (width == 16) return Floats<16>(fn, out, out2, x, y, count), true;
#endif
  (void)fn, (void)width, (void)out, (void)out2, (void)x, (void)y, (void)count;
  return false;
}

// Here width counts doubles, so 2, 4 and 8 stand for the register sizes that hold 4, 8 and 16
// floats.
bool ProbeLanesDouble(LaneFunctionDouble fn, int32_t width, double* out, const double* x, const double* y,
                      int32_t count) {
#if KV_DSP_BUILD_LEVEL >= 8
  if (width == 2) return Doubles<2>(fn, out, x, y, count), true;
  if (width == 4) return Doubles<4>(fn, out, x, y, count), true;
#endif
#if KV_DSP_BUILD_LEVEL >= 9
  if (width == 8) return Doubles<8>(fn, out, x, y, count), true;
#endif
  (void)fn, (void)width, (void)out, (void)x, (void)y, (void)count;
  // Reached for a width this build lacks, and for every width below level 8; the outputs are then
  // untouched.
  return false;
}

}  // namespace kvdsp::KV_DSP_NS
