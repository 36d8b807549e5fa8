/*
 * Turns each channel's floats into pixels, as lines or as columns, depending on how the sample
 * distance compares with the pixels on the time axis. Sample values are scaled by the peak factor,
 * run through WaveformTransform, converted to a clamped pixel and placed on the axes, which swap
 * for a vertical drawing. Channels are painted in index order onto the same bitmap, so a later one
 * blends over an earlier one. A compact bitmap is expanded before its pixels are checked, and the
 * peak is taken before any channel is drawn.
 */
#include "graphics/core/waveform.h"

#include <cmath>
#include <utility>

#include "core/exception.h"
#include "dsp/kernel_table.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/line_aa.h"

namespace {

// Truncation toward zero held to a range every clipper takes; NaN is 0.
int32_t ToPixel(double v) {
  constexpr double kLimit = double(1 << 30);
  // NaN fails both range comparisons below, so without this test it would reach the cast, which is
  // undefined for it.
  if (!(v == v)) return 0;
  if (v > kLimit) return 1 << 30;
  if (v < -kLimit) return -(1 << 30);
  return int32_t(v);
}

// One column pixel: a transparent pixel takes the colour whole; otherwise the
// colour's alpha weighs the average of pixel and colour in, and alpha reaches 240.
uint32_t ColumnPixel(uint32_t d, uint32_t c) {
  if ((d >> 24) == 0) return c;
  const uint32_t a = c >> 24;
  uint32_t out = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    uint32_t p = (d >> sh) & 255u, avg = (p + ((c >> sh) & 255u)) >> 1;
    // Alpha 255 and 0 bypass the shift, which divides by 256 rather than 255. In between, p = 100,
    // c = 200, a = 192 gives avg = 150 and (6300 + 28800) >> 8 = 137.
    uint32_t v = a == 255 ? avg : (a == 0 ? p : (p * (255 - a) + avg * a) >> 8);
    out |= v << sh;
  }
  uint32_t da = d >> 24;
  return out | (da < 240 ? 240u : da) << 24;
}

}  // namespace

double WaveformTransform(int32_t transform, double x) {
  const double m = std::fabs(x);
  switch (transform) {
    case 1: return m;
    case 2: return x * x;
    // The threshold keeps log10 away from 0 and meets the curve there: 0.0001 gives 1 - 80 / 80 =
    // 0.
    case 3: return m < 0.0001 ? 0.0 : 1.0 + 20.0 * std::log10(m) / 80.0;
    case 4: return m < 0.000001 ? 0.0 : 1.0 + 20.0 * std::log10(m) / 120.0;
    default: return x;
  }
}

void DrawWaveform(const ZSampleView& buffer, ZBitmap& target, bool vertical, int32_t first, int32_t last,
                  double bottom, double top, const ZColor& even, const ZColor& odd, int32_t transform,
                  bool normalise) {
  if (target.Width() >= 1 && target.Height() >= 1 && target.IsCompact()) target.Expand();
  if (target.Width() < 1 || target.Height() < 1 || !target.Pixels())
    ZException::Throw("Bitmap is not initialized.", zexception_code::kNotInitialized);
  if (buffer.frames <= 0 || buffer.channels <= 0 || !buffer.data) return;
  if (first < 0) first = 0;
  if (last > buffer.frames - 1) last = buffer.frames - 1;
  if (last <= first || top == bottom) return;

  double factor = 1.0;
  if (normalise) {
    // The peak covers the whole buffer, not just first to last, so the gain stays the same when
    // another stretch is shown.
    float peak = 0.0f;
    for (int32_t c = 0; c < buffer.channels; ++c)
      if (buffer.data[c]) {
        float m = kvdsp::MaxAbsFloat(buffer.data[c], buffer.frames);
        if (m > peak) peak = m;
      }
    if (buffer.peak) *buffer.peak = peak;
    factor = 1.0 / (double(peak) > 1e-10 ? double(peak) : 1e-10);
  }

  const int32_t w = target.Width(), h = target.Height();
  // n counts the steps between samples, one fewer than the samples; 64 bits keep k * n from
  // overflowing.
  const int64_t p = vertical ? h : w, q = vertical ? w : h, n = int64_t(last) - first;
  const double valueScale = double(q) / (top - bottom);
  auto valuePos = [&](double v) { return ToPixel((top - v) * valueScale); };
  // (time, value) on the axes to bitmap coordinates.
  auto at = [&](int64_t t, int32_t v) {
    return vertical ? ZPoint{v, int32_t(h - 1 - t)} : ZPoint{int32_t(t), v};
  };

  for (int32_t c = 0; c < buffer.channels; ++c) {
    const float* s = buffer.data[c];
    if (!s) continue;
    const ZColor colour = (c & 1) ? odd : even;
    if (n < p) {
      const ZLinePen pen{colour.B(), colour.G(), colour.R(), colour.A(), 240};
      const double timeScale = double(p) / double(n);
      // The chain starts from the middle of the value axis, whatever bottom and top are; a first
      // sample on that point draws no line.
      target.currentPoint = at(0, int32_t(q / 2));
      for (int32_t i = first; i <= last; ++i) {
        ZPoint pt = at(ToPixel(double(i - first) * timeScale),
                       valuePos(WaveformTransform(transform, double(s[i]) * factor)));
        if (pt == target.currentPoint) continue;
        target.DrawLineAA(target.currentPoint, pt, pen);
        target.currentPoint = pt;
      }
      continue;
    }
    const bool magnitude = transform >= 1 && transform <= 4;
    float prevLo = 0.0f, prevHi = 0.0f;
    for (int64_t k = 0; k < p; ++k) {
      // With n = 9999 and p = 100, column 0 takes samples 0 to 98 and column 99 takes 9899 to
      // 9999; the last column's end is extended to include sample last.
      const int64_t s0 = first + k * n / p;
      const int64_t s1 = k + 1 == p ? int64_t(last) + 1 : first + (k + 1) * n / p;
      float lo, hi;
      kvdsp::MinMaxFloat(s + s0, int32_t(s1 > s0 ? s1 - s0 : 1), &lo, &hi);
      lo = lo < -1.0f ? -1.0f : (lo > 1.0f ? 1.0f : lo);
      hi = hi < -1.0f ? -1.0f : (hi > 1.0f ? 1.0f : hi);
      // Stretches the column to meet its neighbour: 0.6 to 0.8 after 0.2 to 0.4 becomes 0.4 to
      // 0.8. The unstretched range is remembered, so stretching does not build up.
      const float wideLo = lo < prevHi ? lo : prevHi, wideHi = hi > prevLo ? hi : prevLo;
      prevLo = lo;
      prevHi = hi;
      int32_t a, b;
      if (magnitude && wideLo < 0.0f && wideHi > 0.0f) {
        a = valuePos(WaveformTransform(transform, double(-wideLo > wideHi ? -wideLo : wideHi) * factor));
        b = int32_t(q - 1);
      } else {
        a = valuePos(WaveformTransform(transform, double(wideHi) * factor));
        b = valuePos(WaveformTransform(transform, double(wideLo) * factor));
      }
      if (a > b) std::swap(a, b);
      ZPoint pa = at(k, a), pb = at(k, b);
      ZRect col{pa.x < pb.x ? pa.x : pb.x, pa.y < pb.y ? pa.y : pb.y, pa.x > pb.x ? pa.x : pb.x,
                pa.y > pb.y ? pa.y : pb.y};
      if (target.ClipRect(col)) continue;
      for (int32_t y = col.top; y <= col.bottom; ++y)
        for (int32_t x = col.left; x <= col.right; ++x) {
          uint32_t& d = target.PixelWord(x, y);
          d = ColumnPixel(d, colour.value);
        }
      target.SetChanged();
    }
  }
}
