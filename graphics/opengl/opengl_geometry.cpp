/*
 * Does the arithmetic behind the OpenGL drawing on the CPU: it rasterizes anti-aliased masks,
 * builds arc and line vertices, and works out texture sizes, scissor boxes, blend factors and
 * padded texel copies. The functions keep no state and make no GL calls; the GL header supplies
 * just the blend constants. Both mask rasterizers take edge bytes from Coverage and write through
 * Put, which drops pixels outside the mask's clip, so their loops may run past it.
 */
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "graphics/opengl/opengl_geometry_p.h"

namespace kv::graphics_internal {

namespace {

// Coverage of a pixel (dx, dy) from an arc centre of radius rho, scaled to value.
uint8_t Coverage(float dx, float dy, float rho, uint8_t value) {
  // Full up to distance rho, falling to zero at rho + 1. With value 255, rho 6 and the offset (-3,
  // -6), the distance is 6.708, c is 0.292 and the byte is 74.
  float c = rho - sqrtf(dx * dx + dy * dy) + 1.0f;
  c = std::clamp(c, 0.0f, 1.0f);
  int32_t k = int32_t(lrintf(c * 255.0f));
  return uint8_t(((int32_t(value) + 1) * k) >> 8);
}

bool Inside(const ZRect& clip, int32_t x, int32_t y) {
  return x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
}

void Put(ZAlphaMask& mask, int32_t x, int32_t y, uint8_t byte) {
  // The clip must lie within the mask's buffer, as it is the only bounds check before the write.
  if (Inside(mask.Clip(), x, y)) mask.Data()[size_t(y) * size_t(mask.Width()) + size_t(x)] = byte;
}

// Half the width of a circle of radius v at height d, rounded almost fully up; |d| must not exceed
// v. For v = 6 and d = 5.5 it is int(2.398 + 0.99) = 3.
int32_t CornerReach(int32_t v, float d) { return int32_t(sqrtf(float(v) * float(v) - d * d) + 0.99f); }

}  // namespace

void RasterizeCircleMask(ZAlphaMask& mask, int32_t mx, int32_t my, int32_t r, uint8_t value) {
  const ZRect& clip = mask.Clip();
  if (!mask.Data() || r < 0) return;
  if (mx + r < clip.left || mx - r > clip.right || my + r < clip.top || my - r > clip.bottom) return;
  // Works out to value itself, the same byte Coverage gives at c = 1, so filled pixels and fully
  // covered edge pixels match.
  const uint8_t full = uint8_t(((int32_t(value) + 1) * 255) >> 8);
  const float rho = float(r);
  const int32_t dy0 = std::max(-r, clip.top - my);
  const int32_t dy1 = std::min(r, clip.bottom - my);
  auto span = [&](int32_t dy, int32_t& x0, int32_t& x1) {
    // Measured half a pixel nearer the centre, so the outermost row keeps some width: radius 10 at
    // dy 10 gives int(3.12 + 0.5) = 3, a row of 7 pixels.
    float e = float(std::abs(dy)) - 0.5f;
    int32_t w = int32_t(sqrtf(rho * rho - e * e) + 0.5f);
    x0 = std::max(-w, clip.left - mx);
    x1 = std::min(w, clip.right - mx);
  };
  auto coverageRow = [&](int32_t dy) {
    int32_t x0, x1;
    span(dy, x0, x1);
    for (int32_t dx = x0; dx <= x1; ++dx) Put(mask, mx + dx, my + dy, Coverage(float(dx), float(dy), rho, value));
  };
  int32_t dy = dy0;
  // The first and last rows of the circle are nearly all edge, so coverage is computed for every
  // pixel; the rows between compute it just at their two ends.
  if (dy0 < 0) coverageRow(dy++);
  for (; dy < dy1; ++dy) {
    int32_t x0, x1;
    span(dy, x0, x1);
    // The clip can miss a narrow row even though it meets the circle's bounding box.
    if (x1 < x0) continue;
    Put(mask, mx + x0, my + dy, Coverage(float(x0), float(dy), rho, value));
    for (int32_t dx = x0 + 1; dx < x1; ++dx) Put(mask, mx + dx, my + dy, full);
    if (x1 > x0) Put(mask, mx + x1, my + dy, Coverage(float(x1), float(dy), rho, value));
  }
  if (dy1 >= dy0) coverageRow(dy1);
}

void RasterizeRoundRectMask(ZAlphaMask& mask, const ZRect& rect, int32_t radius, uint8_t value) {
  if (!mask.Data()) return;
  const uint8_t full = uint8_t((int32_t(value) * 255 + 255) >> 8);
  // Keeps the corners from overlapping: {0, 0, 10, 6} with radius 5 gets min(5, 5, 3) = 3.
  const int32_t v = std::max(0, std::min({radius, (rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2}));
  auto fill = [&](int32_t y, int32_t x0, int32_t x1) {
    for (int32_t x = x0; x <= x1; ++x) Put(mask, x, y, full);
  };
  if (v == 0) {
    // No arc at all: every pixel is inside. The corner rows below would leave the
    // last pixel of a radius-1 corner mask unwritten.
    for (int32_t y = rect.top; y <= rect.bottom; ++y) fill(y, rect.left, rect.right);
    return;
  }
  const int32_t kx1 = rect.left + v, kx2 = rect.right - v;
  const int32_t ky1 = rect.top + v, ky2 = rect.bottom - v;
  const float rho = float(v);
  // The bands stop at kx2 - 1, so the right corners begin at kx2 itself while the left ones end at
  // kx1 - 1.
  for (int32_t y = rect.top; y <= rect.top + v - 1; ++y) fill(y, rect.left + v, rect.right - v - 1);
  for (int32_t y = rect.bottom - v; y <= rect.bottom; ++y) fill(y, rect.left + v, rect.right - v - 1);
  for (int32_t y = rect.top + v; y <= rect.bottom - v - 1; ++y) fill(y, rect.left, rect.right);

  const int32_t qEdge = CornerReach(v, float(v) - 0.5f);
  for (int32_t dx = -qEdge; dx <= -1; ++dx) Put(mask, kx1 + dx, rect.top, Coverage(float(dx), -rho, rho, value));
  for (int32_t dx = 0; dx <= qEdge; ++dx) Put(mask, kx2 + dx, rect.top, Coverage(float(dx), -rho, rho, value));
  auto sideRow = [&](int32_t y, int32_t dy, int32_t q) {
    const uint8_t edge = Coverage(float(q), float(dy), rho, value);
    Put(mask, kx1 - q, y, edge);
    fill(y, kx1 - q + 1, kx1 - 1);
    fill(y, kx2, kx2 + q - 1);
    Put(mask, kx2 + q, y, edge);
  };
  // Row ky1 is left out, since the full-width rows start there; the lower corners do include dy 0,
  // because those rows end at ky2 - 1.
  for (int32_t dy = 1 - v; dy <= -1; ++dy) sideRow(ky1 + dy, dy, CornerReach(v, float(std::abs(dy)) - 0.5f));
  for (int32_t dy = 0; dy <= v - 1; ++dy) sideRow(ky2 + dy, dy, CornerReach(v, float(dy) - 0.5f));
  for (int32_t dx = -qEdge; dx <= -1; ++dx) Put(mask, kx1 + dx, ky2 + v, Coverage(float(dx), rho, rho, value));
  for (int32_t dx = 0; dx <= qEdge; ++dx) Put(mask, kx2 + dx, ky2 + v, Coverage(float(dx), rho, rho, value));
}

void BuildArcVertices(double rho, int32_t n, bool inset, std::vector<double>& arcA, std::vector<double>& arcB) {
  arcA.resize(size_t(std::max(n, 0)));
  arcB.resize(size_t(std::max(n, 0)));
  for (int32_t i = 0; i < n; ++i) {
    // Divides the quarter into n + 1 steps and leaves out both ends: n = 2 gives 30 and 60
    // degrees. With n of 0 or less both lists end up empty.
    const double t = double(i + 1) * (M_PI / 2) / double(n + 1);
    if (inset) {
      arcA[size_t(i)] = rho - rho * std::cos(t);
      arcB[size_t(i)] = rho - rho * std::sin(t);
    } else {
      arcA[size_t(i)] = rho * std::sin(t);
      arcB[size_t(i)] = rho * std::cos(t);
    }
  }
}

// Fills out with one offset of length h per point, at right angles to the line, and not with
// finished positions. An inner point gets the direction midway between its two segments' normals:
// a turn from (1, 0) to (0, 1) with h = 2 gives about (-1.41, 1.41). Fewer than two points give
// zero offsets.
void BuildThickLineVertices(const ZPointF* p, size_t n, double h, std::vector<ZPointF>& out) {
  out.assign(n, ZPointF{});
  if (n < 2) return;
  const double minLength = std::sqrt(1e-10);
  auto unit = [&](ZPointF d) {
    // Repeated points have length 0; the lower bound turns them into a zero normal instead of a
    // division by zero.
    double len = std::max(std::sqrt(d.x * d.x + d.y * d.y), minLength);
    return ZPointF{d.x / len, d.y / len};
  };
  // Segment normals first: out[i] is the normal of the segment ending at point i.
  for (size_t i = 1; i < n; ++i) {
    ZPointF d = unit({p[i].x - p[i - 1].x, p[i].y - p[i - 1].y});
    out[i] = {-d.y, d.x};
  }
  out[0] = out[1];
  ZPointF next = out[1];
  for (size_t i = 1; i + 1 < n; ++i) {
    ZPointF own = next;  // the incoming segment's normal, before this step changed out[i]
    next = out[i + 1];
    ZPointF s{own.x + next.x, own.y + next.y};
    // Where the line turns back on itself the normals cancel and their sum has no usable
    // direction, so the incoming one stays.
    out[i] = (std::fabs(s.x) + std::fabs(s.y) > 0.5) ? unit(s) : own;
  }
  if (std::fabs(h - 1) >= 1e-10)
    for (auto& o : out) o = {o.x * h, o.y * h};
}

int32_t RoundUpPowerOfTwo(int32_t side) {
  // Also passes 0 and negative sides through unchanged.
  if (side <= 2) return side;
  int32_t p = 4;
  while (p < side && p < (1 << 30)) p <<= 1;
  return p;
}

std::pair<int32_t, int32_t> FrameTextureSize(int32_t width, int32_t height, bool nonPowerOfTwo) {
  if (nonPowerOfTwo) return {width, height};
  // The floor applies after rounding: 100 x 30 becomes 128 x 64.
  return {std::max(64, RoundUpPowerOfTwo(width)), std::max(64, RoundUpPowerOfTwo(height))};
}

std::pair<int32_t, int32_t> MaskTextureSize(int32_t width, int32_t height) {
  return {std::max(4, RoundUpPowerOfTwo(width)), std::max(4, RoundUpPowerOfTwo(height))};
}

ZScissorBox ScissorBox(const ZRect& clip, bool scaled, double scaleX, double scaleY, int32_t surfaceHeight) {
  // Exclusive edges are scaled, so a clip of n units covers n * scale device pixels.
  int32_t l = clip.left, t = clip.top, r = clip.right + 1, b = clip.bottom + 1;
  if (scaled) {
    l = int32_t(std::nearbyint(l * scaleX));
    r = int32_t(std::nearbyint(r * scaleX));
    t = int32_t(std::nearbyint(t * scaleY));
    b = int32_t(std::nearbyint(b * scaleY));
  }
  // GL counts rows from the bottom. Clip {10, 10, 19, 19} at scale 2 on a surface 80 high gives
  // {20, 40, 20, 20}; an inverted clip gives size 0, as glScissor rejects negative sizes.
  return {l, surfaceHeight - b, std::max(0, r - l), std::max(0, b - t)};
}

// Source factor first, then destination; a mode without its own case blends by source alpha.
std::pair<uint32_t, uint32_t> BlendFactors(ZDrawingMode mode) {
  switch (mode) {
    case zmode::kModulate: return {GL_ZERO, GL_SRC_COLOR};
    case zmode::kCopy: return {GL_ONE, GL_ZERO};
    case zmode::kInvert: return {GL_ONE_MINUS_DST_COLOR, GL_ZERO};
    case zmode::kAdd: return {GL_SRC_ALPHA, GL_ONE};
    case zmode::kSubtract: return {GL_ZERO, GL_ONE_MINUS_SRC_COLOR};
    default: return {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
  }
}

std::vector<uint32_t> PadPixels(const ZBitmap& bitmap, int32_t tw, int32_t th) {
  const int32_t w = bitmap.Width(), h = bitmap.Height();
  std::vector<uint32_t> out(size_t(tw) * size_t(th));
  for (int32_t y = 0; y < th; ++y) {
    // Repeats the last row and column into the padding, so filtering at the image's edge mixes in
    // its own colour: 100 x 30 in 128 x 32 copies column 99 into 100 to 127. The bitmap must not
    // be empty, or the index would be -1.
    const int32_t sy = std::min(y, h - 1);
    uint32_t* row = out.data() + size_t(y) * size_t(tw);
    for (int32_t x = 0; x < tw; ++x) row[x] = bitmap.ColorAt(std::min(x, w - 1), sy).value;
  }
  return out;
}

std::vector<uint8_t> PadMask(const ZAlphaMask& mask, int32_t tw, int32_t th) {
  const int32_t w = mask.Width(), h = mask.Height();
  std::vector<uint8_t> out(size_t(tw) * size_t(th));
  for (int32_t y = 0; y < th; ++y) {
    // Same edge rule as PadPixels, with one coverage byte per texel.
    const int32_t sy = std::min(y, h - 1);
    uint8_t* row = out.data() + size_t(y) * size_t(tw);
    for (int32_t x = 0; x < tw; ++x) row[x] = mask.At(std::min(x, w - 1), sy);
  }
  return out;
}

}  // namespace kv::graphics_internal
