/*
 * Draws the small curvature pictures of the menu into an alpha mask. DrawCurvePreview clears the
 * mask, traces the mode as a fixed path or by sampling PreviewValue, and marks some curves with a
 * dot. AddMaskLine and AddMaskDisc turn these shapes into coverage through AddCoverage, which
 * keeps to the clip rectangle. Because coverage adds up, drawing twice over one spot makes it
 * denser.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "envelope/editor/envelope_menu.h"

namespace {

// Liang-Barsky: the part of the segment inside the (inclusive) rectangle.
bool ClipSegment(ZPointF& a, ZPointF& b, const ZRect& r) {
  // t runs from 0 at a to 1 at b; an edge raises t0 where the segment enters or lowers t1 where it
  // leaves. From (-10, 5) to (30, 5) with x limited to 0..47, the left edge gives t = -10 / -40 =
  // 0.25, so the start moves to (0, 5).
  const double dx = b.x - a.x, dy = b.y - a.y;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const ZPointF from = a;
  a = {from.x + t0 * dx, from.y + t0 * dy};
  b = {from.x + t1 * dx, from.y + t1 * dy};
  return true;
}

void AddCoverage(ZAlphaMask& mask, int32_t x, int32_t y, uint32_t amount) {
  const ZRect& c = mask.Clip();
  if (amount == 0 || x < c.left || x > c.right || y < c.top || y > c.bottom) return;
  uint8_t& byte = mask.Data()[static_cast<size_t>(y) * static_cast<size_t>(mask.Width()) + static_cast<size_t>(x)];
  byte = static_cast<uint8_t>(std::min<uint32_t>(255, byte + amount));
}

}  // namespace

void AddMaskLine(ZAlphaMask& mask, ZPointF from, ZPointF to, uint8_t intensity) {
  if (!mask.Data() || mask.Clip().right < mask.Clip().left) return;
  if (!ClipSegment(from, to, mask.Clip())) return;
  if (from.x > to.x) std::swap(from, to);
  const double len = std::hypot(to.x - from.x, to.y - from.y);
  const double ux = len > 0 ? (to.x - from.x) / len : 1, uy = len > 0 ? (to.y - from.y) / len : 0;
  // The extra 1 lets full intensity through the shift by 8 unreduced: (256 * 255) >> 8 is 255. A
  // dot at (10.5, 20) then gives 128 to pixel 10 and 127 to pixel 11.
  const uint32_t k = intensity + 1u;
  auto plot = [&](double x, double y) {
    const int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    const uint32_t fx = static_cast<uint8_t>(static_cast<int32_t>((x - ix) * 255));
    const uint32_t fy = static_cast<uint8_t>(static_cast<int32_t>((y - iy) * 255));
    AddCoverage(mask, ix + 1, iy + 1, (k * (((fx + 1) * fy) >> 8)) >> 8);
    AddCoverage(mask, ix + 1, iy, (k * (((fx + 1) * (255 - fy)) >> 8)) >> 8);
    AddCoverage(mask, ix, iy + 1, (k * ((fy * (256 - fx)) >> 8)) >> 8);
    AddCoverage(mask, ix, iy, (k * (((255 - fy) * (256 - fx)) >> 8)) >> 8);
  };
  // A vertical line has ux = 0, with which the loop over x would never end, so such lines are
  // stepped in y.
  if (std::fabs(ux) < 0.001) {
    double y = std::min(from.y, to.y), x = from.x;
    const double last = std::max(from.y, to.y) + 1.2e-38;
    for (; y <= last; y += std::fabs(uy), x += ux) plot(x, y);
  } else {
    double x = from.x, y = from.y;
    for (; x <= to.x + 1.2e-38; x += ux, y += uy) plot(x, y);
  }
  mask.SetChanged();
}

void AddMaskDisc(ZAlphaMask& mask, ZPoint centre, int32_t r, uint8_t intensity) {
  const ZRect& c = mask.Clip();
  if (!mask.Data() || r < 0) return;
  if (centre.x + r < c.left || centre.x - r > c.right || centre.y + r < c.top || centre.y - r > c.bottom) return;
  const uint32_t k = intensity + 1u;
  const int32_t firstRow = std::max(-r, c.top - centre.y), lastRow = std::min(r, c.bottom - centre.y);
  for (int32_t dy = firstRow; dy <= lastRow; ++dy) {
    const float d = static_cast<float>(std::abs(dy)) - 0.5f;
    // Half the row's width. Radius 2 gives 2 for rows 0 and 1 and 1 for row 2, so the disc's rows
    // are 3, 5, 5, 5 and 3 pixels wide.
    const int32_t h = static_cast<int32_t>(std::sqrt(std::max(0.0f, static_cast<float>(r * r) - d * d)) + 0.5f);
    const int32_t first = std::max(-h, c.left - centre.x), last = std::min(h, c.right - centre.x);
    const bool edgeRow = (dy == firstRow && dy < 0) || dy == lastRow;
    for (int32_t dx = first; dx <= last; ++dx) {
      uint32_t cover = 255;
      // Rim pixels fade with distance: for radius 2, (2, 1) lies 2.236 away and gets 0.764 * 255,
      // or 195. Pixels within r of the centre stay at 255, even where clipping makes them the
      // first or last.
      if (edgeRow || dx == first || dx == last) {
        const float v = static_cast<float>(r + 1) - std::sqrt(static_cast<float>(dx * dx + dy * dy));
        cover = static_cast<uint32_t>(std::nearbyint(std::clamp(v, 0.0f, 1.0f) * 255.0f));
      }
      AddCoverage(mask, centre.x + dx, centre.y + dy, (k * cover) >> 8);
    }
  }
  mask.SetChanged();
}

namespace {

double PreviewValue(int32_t mode, double u) {
  switch (mode) {
    case kCurveMode1:
      return u * u;
    case kCurveMode2:
      return u * u * u * u;
    case kCurveMode3:
      return 1 - std::pow(std::max(0.0, 1 - std::pow(u, 14.879731724872837)), 0.06720551273974976);
    case kCurveFree1: {
      // The Bezier from (0, 0) over (1, 0.6) to (1, 1): x = 2t - t^2.
      const double t = 1 - std::sqrt(std::max(0.0, 1 - u));
      return 2 * t * (1 - t) * 0.6 + t * t;
    }
    case kCurveDouble1: {
      if (u < 0.5) {
        const double t = u / 0.5;
        return 0.5 * (0.9 * t * t * t * t + 0.09999999999999998 * t);
      }
      // The first half turned by 180 degrees: t = 0 gives 0.5 and t = 1 gives 1, so the halves
      // join without a jump.
      const double t = (u - 0.5) / 0.5;
      return 0.5 + 0.5 * (((-0.9 * t + 3.6) * t - 5.4) * t + 3.7) * t;
    }
    case kCurveDouble2:
      if (u < 0.5)
        return 0.5 * (1 - std::pow(std::max(0.0, 1 - std::pow(2 * u, 6.578813478960581)), 0.15200309344505006));
      return 0.5 + 0.5 * (1 - std::pow(std::max(0.0, 1 - std::pow(2 * (u - 0.5), 0.30102999566398114)),
                                       3.321928094887363));
    case kCurveSmooth1:
    case kCurveSmooth2:
      // The cubic from (0, 0) with slope 2 to (1, 1) with slope 3.
      return ((3 * u - 4) * u + 2) * u;
    case kCurveSaw:
      return 3 * u - std::floor(3 * u);
    case kCurveTriangles:
      return 1 - std::fabs(2 * (2.5 * u - std::floor(2.5 * u)) - 1);
    case kCurveSines:
      return 0.5 + 0.5 * std::sin(5 * std::numbers::pi * u - std::numbers::pi / 2);
    default:
      return 0;
  }
}

}  // namespace

// The curves fill a box from 3 to 45 both ways, 42 pixels a side, with y pointing down. The mask
// is cleared first because lines only add coverage.
void DrawCurvePreview(ZAlphaMask& mask, int32_t mode) {
  mask.SetSize(48, 48);
  mask.SetClipRect({0, 0, 47, 47});
  mask.Fill(0);
  ZPointF pen{3, 45};
  auto lineTo = [&](double x, double y) {
    if (std::fabs(x - pen.x) < 1e-10 && std::fabs(y - pen.y) < 1e-10) return;
    AddMaskLine(mask, pen, {x, y}, 255);
    pen = {x, y};
  };
  if (mode == kCurveStairs) {
    // The levels are 0, 0.33, 0.66 and 1, as in 45 - 42 * 0.33 = 31.14, over four parts 10.5 wide.
    const double path[][2] = {{13.5, 45}, {13.5, 31.14}, {24, 31.14}, {24, 17.28},
                              {34.5, 17.28}, {34.5, 3}, {45, 3}};
    for (const auto& p : path) lineTo(p[0], p[1]);
    return;
  }
  if (mode == kCurvePulses) {
    const double path[][2] = {{3, 3},   {13.5, 3}, {13.5, 45}, {24, 45}, {24, 3},
                              {34.5, 3}, {34.5, 45}, {45, 45},  {45, 3}};
    for (const auto& p : path) lineTo(p[0], p[1]);
    return;
  }
  for (int32_t i = 1; i <= 41; ++i) lineTo(i + 3, 45 - 42 * PreviewValue(mode, i / 42.0));
  // At the last sample, u = 41 / 42, this mode is still only about 0.08, so its steep rise to the
  // corner needs a line of its own.
  if (mode == kCurveMode3) lineTo(45, 3);
  switch (mode) {
    case kCurveMode1:
    case kCurveMode2:
    case kCurveMode3:
    case kCurveDouble1:
    case kCurveDouble2:
      // The dot sits on the curve at half width: for u * u the value is 0.25, so y is 34.5, cut to
      // 34.
      AddMaskDisc(mask, {24, static_cast<int32_t>(45 - 42 * PreviewValue(mode, 21 / 42.0))}, 2, 255);
      break;
    case kCurveFree1:
      AddMaskDisc(mask, {45, 37}, 2, 255);
      break;
    default:
      break;
  }
}
