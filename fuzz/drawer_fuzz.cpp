// Random calls of the bitmap drawer's primitives on a sentinel bitmap: modes in and
// out of range, rectangles and points up to the int32 limits, empty, one-pixel and
// large sources. Nothing outside the clip may change and no source is read outside
// its pixels (the sanitizers watch the reads). Each call takes 24 bytes: the
// primitive, the mode, the alpha, a source pick and five int32 (a rectangle and a
// point or a second rectangle's corner).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstdlib>
#include <cstring>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/bitmapdrawer/bitmap_layout.h"
#include "graphics/core/line_aa.h"
#include "graphics/core/waveform.h"
#include "text/two_color_source.h"

namespace {

// The border is compared with this word exactly, alpha byte included, so a blend that shifts one
// channel by one counts as a stray write.
constexpr uint32_t kSentinel = 0x5A5AA5A5u;
// The border lies on all four sides, so the bitmap is 44 by 34 pixels around a drawable area of 40
// by 30.
constexpr int32_t kBorder = 2, kW = 40, kH = 30;
// The calls the first byte picks from; a new primitive takes the next number and
// raises the count.
constexpr uint8_t kCalls = 28;

// Three words in four take the small path. The remainder keeps the sign of v, so it gives -99 to
// 59: v = 401 has low bits 1, 401 >> 2 is 100, 100 % 80 is 20, and the result is 0. The memcpy
// allows an unaligned p.
int32_t Coordinate(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  // Mostly small values near the bitmap, sometimes the raw word (int32 limits).
  if ((v & 3) != 0) return (v >> 2) % 80 - 20;
  // Only multiples of four get here, from INT32_MIN up to 2147483644.
  return v;
}

}  // namespace

// The records run in order on one bitmap and one drawer. The clip and the pixels carry over from
// call to call, so a failure may need the records before it to be reproduced.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZBitmap target(kW + 2 * kBorder, kH + 2 * kBorder);
  target.Fill(ZColor(kSentinel));
  // Right and bottom are inclusive: the clip spans x 2 to 41 and y 2 to 31.
  const ZRect clip{kBorder, kBorder, kBorder + kW - 1, kBorder + kH - 1};
  target.SetClipRect(clip);
  // Gives the inside a colour other than the sentinel, so that blending starts from ordinary
  // pixels.
  target.FillRect(clip, ZColor(0x80402010u));

  ZBitmap empty, dot(1, 1), row(7, 1), column(1, 9), square(16, 16), big(300, 200);
  // The unsigned products wrap, which varies the pixels along a row in all four bytes. In the
  // one-pixel-wide column x is 0, so its words are y * 40503 and their top byte stays 0.
  for (ZBitmap* b : {&row, &column, &square, &big})
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) b->PixelWord(x, y) = uint32_t(x * 2654435761u ^ y * 40503u);
  ZBitmap* sources[] = {&empty, &dot, &row, &column, &square, &big};
  ZAlphaMask mask;
  mask.SetSize(11, 5);
  // The count must equal 11 * 5. The values wrap at 256 (i = 7 gives 259, stored as 3), which
  // mixes weak and strong coverage.
  for (int32_t i = 0; i < 55; ++i) mask.Data()[i] = uint8_t(i * 37);

  ZDrawerToZBitmap drawer(target);
  float samples[2][64];
  for (int32_t i = 0; i < 64; ++i) {
    // Peaks near 1.5 in either direction, while the second channel stays within about -0.6 to 0.6.
    samples[0][i] = std::sin(float(i) * 0.3f) * 1.5f;
    samples[1][i] = float(i % 7) * 0.2f - 0.6f;
  }
  const float* channels[2] = {samples[0], samples[1]};
  // Adding to the offset avoids the wraparound that size - 24 would have on short input. A tail
  // under 24 bytes is ignored: 50 bytes make two calls.
  for (size_t at = 0; at + 24 <= size; at += 24) {
    const uint8_t* p = data + at;
    // The signed byte keeps its sign through the remainder, so modes run from -29 to 29: byte 200
    // is -56 and gives -26.
    ZDrawingMode mode = int8_t(p[1]) % 30;
    uint8_t alpha = p[2];
    ZBitmap* src = sources[p[3] % 6];
    // The four edges are independent, so left may exceed right and top may exceed bottom.
    ZRect r{Coordinate(p + 4), Coordinate(p + 8), Coordinate(p + 12), Coordinate(p + 16)};
    int32_t e = Coordinate(p + 20);
    // The sum is made in 64 bits because half of right plus e can pass the int32 range. With right
    // = 40 and e = 5 the part spans x 5 to 25.
    ZRect part{e, r.top / 2, int32_t(std::clamp<int64_t>(int64_t(r.right) / 2 + e, INT32_MIN, INT32_MAX)), r.bottom / 3};
    ZPoint point{e, r.left / 3};
    switch (p[0] % kCalls) {
      case 0: drawer.BitBlt(r, src, point, alpha, mode); break;
      case 1: drawer.PatBlt(r, src, part, alpha, mode); break;
      // The unsigned product wraps, leaving 256 - alpha in the top byte: alpha 64 gives
      // 0xC0000000, and alpha 0 gives 0.
      case 2: drawer.AlphaMask(r, (p[3] & 8) ? &mask : nullptr, point, ZColor(0xFF000000u * alpha), mode); break;
      case 3: drawer.StretchBlt(r, src, part, alpha, mode); break;
      case 4: drawer.StretchBltH(r, src, part, alpha, mode); break;
      case 5: drawer.StretchBltV(r, src, part, alpha, mode); break;
      case 6: {  // a new clip inside the sentinel's
        ZRect c{r.left % 50, r.top % 40, r.left % 50 + (e & 63), r.top % 40 + ((e >> 6) & 63)};  // no overflow: small
        // Intersects with the starting clip, not the current one, so a later call can widen the
        // clip again. The result may be empty: a left of 45 meets a right of at most 41.
        drawer.SetClipRect({std::max(c.left, clip.left), std::max(c.top, clip.top), std::min(c.right, clip.right),
                            std::min(c.bottom, clip.bottom)});
        break;
      }
      case 7: {
        ZRect d = r;
        ZDrawerToZBitmap::StretchSpan(target, d, *src, float(part.left) * 0.75f, float(part.top) * 1.25f,
                                      float(part.right) + 0.5f, float(part.bottom), alpha, mode, p[3] % 4);
        break;
      }
      case 8: {
        // One byte feeds both the mode and the three layout choices, and the scale runs from 0 to
        // just under 4. A ZException is an accepted refusal, and the border is still checked after
        // it.
        try {
          if (p[3] & 16)
            drawer.DrawAlphaMaskFitted(r, mask, part, p[1], ZColor(0xFF102030u), mode, {e, e});
          else
            ProcessBitmapLayout(drawer, r, *src, part, {e & 15, (e >> 4) & 15}, p[1] & 7, (p[1] >> 3) & 7,
                                (p[1] >> 6) & 3, alpha, mode, double(p[2]) / 64.0);
        } catch (const ZException&) {
        }
        break;
      }
      case 9: drawer.Line(point, {r.right, r.bottom}, ZPen{ZColor(0x01000000u * alpha | 0x306090u), 1, mode}); break;
      case 10:
        if (p[3] & 1) drawer.LineToF();
        drawer.LineTo(point, ZPen{ZColor(0x01000000u * alpha | 0x306090u), 1, mode});
        break;
      case 11: {
        const ZPoint pts[] = {{r.left, r.top}, {r.right, r.top}, point, {r.right, r.bottom}, {r.left, r.top}};
        // Passes two to five points; with five the last equals the first and closes the outline.
        drawer.PolyLine(std::span<const ZPoint>(pts, 2 + p[3] % 4), ZPen{ZColor(0xFF000000u | alpha), 1, mode},
                        {e, r.bottom});
        break;
      }
      case 12: {
        // Fractions, and sometimes NaN or infinity in one coordinate.
        const double wild[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e300};
        ZPointF a{double(r.left) + alpha / 256.0, double(r.top) * 0.75};
        ZPointF b{double(r.right) * 1.25, double(r.bottom) + double(e & 255) / 256.0};
        // Only b is made wild, and it is the point both forms of the call below receive.
        if (p[3] & 32) b.y = wild[(p[3] >> 6) & 3];
        const ZPen pen{ZColor(0x01000000u * alpha | 0xA0B0C0u), 1, mode};
        if (p[3] & 1)
          drawer.LineToF(a, b, pen);
        else
          drawer.LineToF(b, pen);
        break;
      }
      case 13: drawer.Rectangle(r, ZColor(0x01000000u * alpha | 0x112233u), mode); break;
      case 14: drawer.FillRectangle(r, ZColor(0x01000000u * alpha | 0x445566u), mode); break;
      case 15:
        drawer.FillRectangleGradient(r, ZColor(0x01000000u * alpha | 0x778899u), ZColor(uint32_t(e)),
                                     p[3] % 3, mode);
        break;
      case 16: drawer.FillTriangle({r.left, r.top}, {r.right, r.bottom}, point, ZColor(0x80C08040u), mode); break;
      case 17: {
        const ZPoint pts[] = {{r.left, r.top}, {r.right, r.top}, point, {r.right, r.bottom}, {e, r.bottom}};
        // Zero, one and two points are included, so empty and degenerate polygons occur.
        const size_t n = p[3] % 6;
        if (p[3] & 64) {
          ZPointF f[5];
          for (size_t i = 0; i < 5; ++i) f[i] = {double(pts[i].x) * 1.37, double(pts[i].y) - 0.5};
          // The NaN is in the span only when n is at least 2: p[3] = 194 gives n = 2 and includes
          // it, 192 gives n = 0 and does not.
          if (p[3] & 128) f[1].x = std::numeric_limits<double>::quiet_NaN();
          drawer.FillPolygon(std::span<const ZPointF>(f, n), ZColor(0x01000000u * alpha | 0x3C3C3Cu), mode, point);
        } else {
          drawer.FillPolygon(std::span<const ZPoint>(pts, n), ZColor(0x01000000u * alpha | 0x3C3C3Cu), mode, point);
        }
        break;
      }
      case 18: target.DrawLineAA(point, {r.right, r.bottom}, ZLinePen{1, 2, 3, alpha, p[3]}); break;
      case 19:
        try {
          // The channel count is 1 or 2, matching the two pointers, and 64 is the length of each
          // sample array. Left may lie right of right here too.
          DrawWaveform({1 + (p[3] & 1), 64, channels, nullptr}, target, p[3] & 2, r.left, r.right,
                       double(r.top) / 16.0, double(r.bottom) / 16.0, ZColor(0x80FF0000u), ZColor(uint32_t(e)),
                       p[1] % 6, p[3] & 4);
        } catch (const ZException&) {
        }
        break;
      // The radius e is not tied to the rectangle: it may be negative or far larger than the
      // sides.
      case 20: drawer.RoundRectangle(r, e, ZColor(0x01000000u * alpha | 0x5080A0u), mode); break;
      case 21: drawer.FillRoundRectangle(r, e, ZColor(0x01000000u * alpha | 0xA08050u), mode); break;
      case 22: drawer.Circle(point, e, ZColor(0x01000000u * alpha | 0x20C040u), mode); break;
      case 23: drawer.FillCircle({r.left, r.top}, e, ZColor(0x01000000u * alpha | 0xC02040u), mode); break;
      case 24:
      case 25: {
        const double wild[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -1e300, 1e300};
        ZPointF f[5] = {{double(r.left) * 0.5, double(r.top) + 0.25}, {double(r.right), double(e & 63)},
                        {double(point.x) * 1.5, double(point.y)}, {double(r.right) + 3, double(r.bottom)},
                        {double(e), double(r.bottom) * 0.25}};
        // The changed point may lie beyond the length chosen next, in which case the call sees
        // only finite points.
        if (p[3] & 32) f[(p[3] >> 2) % 5].y = wild[(p[3] >> 6) & 3];
        const std::span<const ZPointF> pts(f, p[3] % 6);
        const ZColor colour(0x01000000u * alpha | 0x6040A0u);
        // In the interval graph the second span starts at f + 1 and takes at most four points, so
        // it ends with the array. The two spans overlap and may differ in length.
        if (p[0] % kCalls == 24)
          drawer.PolyLineF(pts, ZPen{colour, 1, mode}, {e, r.top});
        else if (p[3] & 1)
          drawer.PaintHorizontalIntervalGraph(pts, std::span<const ZPointF>(f + 1, p[1] % 5), colour, mode, point);
        else {
          ZTwoColorSource colours(colour.value, 0xFF00FF00u);
          drawer.PaintHorizontalGraph(pts, r.bottom, colours, mode, {e, e});
        }
        drawer.SetPixel(point, colour);
        break;
      }
      case 26: {
        const float angles[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                1.5707964f, float(e) * 0.01f};
        drawer.RotatedBlt(r, src, part, angles[p[3] >> 6], alpha, mode);
        break;
      }
      case 27: {
        const double angles[] = {std::numeric_limits<double>::quiet_NaN(), -1e300, 0.5, double(e) * 0.01};
        // The second angle is offset by 3, so equal picks still differ for ordinary values: p[3] =
        // 0xA0 gives 0.5 and 3.5. NaN stays NaN, and -1e300 absorbs the offset, leaving both
        // angles equal.
        drawer.StretchBltArc(r, src, part, angles[p[3] >> 6], angles[(p[3] >> 4) & 3] + 3.0, alpha, mode);
        break;
      }
      // Not reached while the cases cover every number below kCalls.
      default: break;
    }
    // The clip may move inside the bitmap, never into the sentinel border.
    for (int32_t y = 0; y < target.Height(); ++y)
      for (int32_t x = 0; x < target.Width(); ++x) {
        // Tests against the fixed starting clip, since the current one may have been narrowed. The
        // scan follows every call, so an abort points at the record just run.
        bool inside = x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
        if (!inside && target.PixelWord(x, y) != kSentinel) std::abort();
      }
    if (target.Clip().left < 0 || target.Clip().right >= target.Width()) std::abort();
  }
  return 0;
}
