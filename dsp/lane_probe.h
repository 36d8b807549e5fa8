// Test entry points into the vector functions of each build: one function at one
// register width over an array (count a multiple of the width). Not for the program:
// kernels reach the functions inline.
#pragma once

#include <cstdint>

namespace kvdsp {

enum class LaneFunction : int32_t { kExp, kLog, kPow, kSinCos, kExpFullRange, kAtan2 };
enum class LaneFunctionDouble : int32_t { kExp, kLog, kPow, kSin, kExpFullRange };

#define KV_DSP_LANE_PROBES                                                                                  \
  /* false where the build has no such width (the baseline has none) */                                   \
  bool ProbeLanes(LaneFunction fn, int32_t width, float* out, float* out2, const float* x, const float* y, \
                  int32_t count);                                                                          \
  bool ProbeLanesDouble(LaneFunctionDouble fn, int32_t width, double* out, const double* x, const double* y, \
                        int32_t count);
namespace sse2 {
KV_DSP_LANE_PROBES
}
namespace avx2 {
KV_DSP_LANE_PROBES
}
namespace avx512 {
KV_DSP_LANE_PROBES
}
#undef KV_DSP_LANE_PROBES

}  // namespace kvdsp
