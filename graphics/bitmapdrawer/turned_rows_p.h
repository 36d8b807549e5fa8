// One row of the turned blit's mapping, for its vector sampler.
#pragma once

#include <cstdint>

namespace kv::graphics_internal {

// Column k of the row (x - the destination's left edge as passed) maps to
// px = ((float(k) kx + ux0) cs + cx) + rx, py = ((float(k) kx + ux0) sn + cy) + ry,
// and samples when px lies in sx0..sx1 and py in sy0..sy1. The source is in the
// full form, at least 2 x 2.
struct TurnedRow {
  float kx, ux0, cs, sn, cx, cy, rx, ry, sx0, sx1, sy0, sy1;
  const uint32_t* pixels;
  int32_t width, height;
};

#if defined(__x86_64__) || defined(__i386__)
// Columns k0..k0 + n - 1, eight at a time; only where the processor has AVX2.
// out[i] is the bilinear sample where inside[i] is 1. Returns how many it did.
int32_t TurnedSamplesAvx2(const TurnedRow& r, int32_t k0, int32_t n, uint32_t* out, uint8_t* inside);

// The sector blit's test of pixels dx0 + i, i < n, from the centre across, dy
// down, four at a time: inside[i] is 1 inside lo..hi, 0 outside and 2 where only
// the exact angle can tell. Returns how many it did.
int32_t SectorRowAvx2(double dx0, double dy, double lo, double hi, int32_t n, uint8_t* inside);
#endif

// How near to an edge the sector's fast angle leaves the decision to atan2: well
// above its polynomial's 2.1e-4.
inline constexpr double kSectorMargin = 1e-3;

}  // namespace kv::graphics_internal
