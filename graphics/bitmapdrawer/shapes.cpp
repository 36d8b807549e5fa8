// The rectangle and polygon primitives: outlines, fills, gradients, triangles,
// polygons, round rectangles and circles.
#include <algorithm>
#include <cstdint>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/bitmapdrawer/blit_rows_p.h"
#include "graphics/bitmapdrawer/curve_walk_p.h"
#include "graphics/bitmapdrawer/raster_spans.h"
#include "graphics/bitmapdrawer/shape_walk_p.h"

using namespace kv::graphics_internal;

namespace {

// n copies of one word; the stores the plain fills live on.
void FillWords(uint32_t* row, int32_t n, uint32_t word) {
  // The index carries on through the loops below, so each takes over where the last one stopped;
  // without SSE2 the final loop does the whole row.
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi32(int32_t(word));
  // Up to a 16-byte boundary one word at a time, then aligned stores.
  for (; i < n && (reinterpret_cast<uintptr_t>(row + i) & 15) != 0; ++i) row[i] = word;
  // _mm_store_si128 needs a 16-byte aligned address, which the loop above has reached by now; a
  // row that ended before the boundary has i == n and skips everything left. From an aligned
  // start, n = 23 goes as 16 words here, 4 in the next loop and 3 singly.
  for (; i + 16 <= n; i += 16) {
    _mm_store_si128(reinterpret_cast<__m128i*>(row + i), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(row + i + 4), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(row + i + 8), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(row + i + 12), v);
  }
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), v);
#endif
  for (; i < n; ++i) row[i] = word;
}

// AlphaBlend of one colour over a run: s w is the same for every pixel, so each
// channel is (s w + d (255 - w)) >> 8 with one product (at most 65025: 16 bits).
void BlendSolidRun(uint32_t* row, int32_t n, uint32_t colour) {
  const uint32_t w = colour >> 24;
  // The formula is not neutral at weight 0: a channel of 128 would become 128 * 255 >> 8 = 127.
  // Returning here leaves the row exactly as it was.
  if (w == 0) return;
  int32_t i = 0;
  // The formula also falls short at full weight, as 255 * 255 >> 8 is 254. The colour channels are
  // therefore copied exactly, and the pixel keeps its own alpha.
  if (w == 255) {
    for (; i < n; ++i) row[i] = (row[i] & 0xFF000000u) | (colour & 0x00FFFFFFu);
    return;
  }
#if defined(__x86_64__) || defined(__i386__)
  // The return value is the number of pixels already done, and the loops below go on from that
  // index.
  if (n >= 8 && HasAvx2()) i = BlendSolidRunAvx2(row, n, colour);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // The product holds the same four channels twice, so one register serves both the low and the
  // high pair of pixels.
  const __m128i sw = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_set1_epi32(int32_t(colour)), zero),
                                     _mm_set1_epi16(int16_t(w)));
  const __m128i iw = _mm_set1_epi16(int16_t(255 - w));
  const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    // s w + d (255 - w) never exceeds 255 * 255 = 65025, so the 16-bit sum cannot wrap. It can
    // pass 32767, which is why the shift must be the logical one: an arithmetic shift would read
    // such a sum as negative.
    __m128i lo = _mm_srli_epi16(_mm_add_epi16(sw, _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), iw)), 8);
    __m128i hi = _mm_srli_epi16(_mm_add_epi16(sw, _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), iw)), 8);
    __m128i mixed = _mm_packus_epi16(lo, hi);
    // The blend ran over the alpha byte as well; that byte is dropped here and the target's own
    // alpha is put back.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i),
                     _mm_or_si128(_mm_andnot_si128(alphaMask, mixed), _mm_and_si128(alphaMask, d)));
  }
#endif
  for (; i < n; ++i) row[i] = zpixel::ApplyRule<zmode::kAlphaBlend>(row[i], colour, w);
}

// n pixels from row on at coverage 255: the row kernel of the blits reads the
// colour as a source word whose own alpha is the weight.
template <ZDrawingMode M>
void PaintRun(uint32_t* row, int32_t n, uint32_t colour) {
  // Decided at compile time, so a mode's instantiation holds just its own branch. Copy stores the
  // word with its alpha and never reads the target.
  if constexpr (M == zmode::kCopy) {
    FillWords(row, n, colour);
  } else if constexpr (M == zmode::kAlphaBlend) {
    BlendSolidRun(row, n, colour);
  } else {
    // The row kernel wants an array of source words, so one block of copies is filled once and
    // used again for each piece of the run. With n = 150 the pieces are 64, 64 and 22.
    constexpr int32_t kChunk = 64;
    uint32_t words[kChunk];
    std::fill_n(words, kChunk, colour);
    for (int32_t i = 0; i < n; i += kChunk) BlendRow<M>(row + i, words, n - i < kChunk ? n - i : kChunk, 255);
  }
}

// Columns x0..x1 of row y, cut to the clip; true when it painted.
template <ZDrawingMode M>
bool PaintRow(ZBitmap& b, int32_t y, int32_t x0, int32_t x1, uint32_t colour) {
  // The clip's right and bottom edges are inclusive, hence the > tests here and the + 1 in the run
  // length.
  const ZRect& c = b.Clip();
  if (y < c.top || y > c.bottom) return false;
  if (x0 < c.left) x0 = c.left;
  if (x1 > c.right) x1 = c.right;
  // Tested before PixelWord is called, so a run that lies wholly beside the clip never has an
  // address formed for it.
  if (x0 > x1) return false;
  PaintRun<M>(&b.PixelWord(x0, y), x1 - x0 + 1, colour);
  return true;
}

// FillRectangleInMode: r is cut in place.
template <ZDrawingMode M>
struct FillSpan {
  static bool Run(ZBitmap& b, ZRect r, const ZColor& colour) {
    // ClipRect cuts r to what may be painted, and true means that nothing is left. The loop below
    // relies on that cut, because PaintRun checks no bounds.
    if (b.ClipRect(r)) return false;
    for (int32_t y = r.top; y <= r.bottom; ++y) PaintRun<M>(&b.PixelWord(r.left, y), r.Width(), colour.value);
    return true;
  }
};

// RectangleOutline: r has ordered corners. Each pixel of the outline once.
template <ZDrawingMode M>
struct OutlineSpan {
  static bool Run(ZBitmap& b, ZRect r, const ZColor& colour) {
    // The top and bottom rows take the corners, and the sides fill just the rows between them. In
    // a mode that accumulates, such as Add, a corner painted twice would show.
    bool painted = PaintRow<M>(b, r.top, r.left, r.right, colour.value);
    // A rectangle one row high has its top and bottom on the same row, so the second paint is
    // skipped.
    if (r.bottom != r.top) painted |= PaintRow<M>(b, r.bottom, r.left, r.right, colour.value);
    // The corners may lie anywhere in the int32_t range, so the difference is taken in 64 bits.
    // Rows 3 and 4 give 1, which leaves no row for the sides; rows 3 to 5 give 2 and leave row 4.
    if (int64_t(r.bottom) - r.top >= 2) {
      painted |= FillRectSpans<M>(b, r.left, r.top + 1, r.bottom - 1, colour);
      // In a rectangle one column wide the right side is the left side again.
      if (r.right != r.left) painted |= FillRectSpans<M>(b, r.right, r.top + 1, r.bottom - 1, colour);
    }
    return painted;
  }
};

// FillPolygonSpans of mode M over the edge list in s.edges.
template <ZDrawingMode M>
struct PolygonSpan {
  static bool Run(ZBitmap& b, ZPolygonScratch& s, const ZColor& colour) {
    bool painted = false;
    // The spans are painted as they come, with no cut of their own, so the clip handed to the walk
    // is what keeps the writes inside the bitmap.
    WalkPolygonSpans(s, b.Clip(), [&](int32_t y, int32_t x0, int32_t x1) {
      PaintRun<M>(&b.PixelWord(x0, y), x1 - x0 + 1, colour.value);
      painted = true;
    });
    return painted;
  }
};

// The round shapes of mode M: runs at coverage 255 through the run kernel, the
// measured pixels through the mode's pixel rule.
template <ZDrawingMode M>
struct RoundPainter {
  // Holds references, and the two sinks below capture this. The painter therefore has to outlive
  // the walk, which it does as a local of each Run.
  ZBitmap& b;
  const ZColor& colour;
  // Set by either sink and read once the walk is over. It records that something was handed to a
  // painter, not that a pixel's value changed.
  bool painted = false;
  auto Span() {
    return [this](int32_t y, int32_t x0, int32_t x1) {
      PaintRun<M>(&b.PixelWord(x0, y), x1 - x0 + 1, colour.value);
      painted = true;
    };
  }
  // Gets one pixel at a time with its coverage. The walk has to deliver positions inside the clip,
  // since nothing is tested here.
  auto Pixel() {
    return [this](int32_t x, int32_t y, uint8_t coverage) {
      zpixel::BlendPixel<M>(colour, b, x, y, coverage);
      painted = true;
    };
  }
};

// A struct with a static Run is the form kModeTable takes: the table is indexed by mode and calls
// the Run made for it. The three painters after this one follow the same pattern.
template <ZDrawingMode M>
struct RoundRectOutline {
  static bool Run(ZBitmap& b, const ZRect& r, int32_t radius, const ZColor& colour) {
    RoundPainter<M> p{b, colour};
    WalkRoundRectOutline(b.Clip(), r, radius, p.Span(), p.Pixel());
    return p.painted;
  }
};

// The radius is used as given; FillRoundRectangle passes it through LimitRoundRadius first.
template <ZDrawingMode M>
struct RoundRectFill {
  static bool Run(ZBitmap& b, const ZRect& r, int32_t radius, const ZColor& colour) {
    RoundPainter<M> p{b, colour};
    WalkRoundRectFill(b.Clip(), r, radius, p.Span(), p.Pixel());
    return p.painted;
  }
};

// This outline is made of measured pixels alone, so the walk takes no span sink.
template <ZDrawingMode M>
struct CircleOutline {
  static bool Run(ZBitmap& b, ZPoint centre, int32_t radius, const ZColor& colour) {
    RoundPainter<M> p{b, colour};
    WalkCircleOutline(b.Clip(), centre, radius, p.Pixel());
    return p.painted;
  }
};

template <ZDrawingMode M>
struct CircleFill {
  static bool Run(ZBitmap& b, ZPoint centre, int32_t radius, const ZColor& colour) {
    RoundPainter<M> p{b, colour};
    WalkCircleFill(b.Clip(), centre, radius, p.Span(), p.Pixel());
    return p.painted;
  }
};

}  // namespace

// Gives the template plain function names with external linkage, so code that cannot see the
// template can call it. The painted result is dropped, so these functions do not tell the caller
// whether anything was drawn.
#define KV_RECT_SPANS(Name, M)                                                                      \
  void FillRectSpans##Name(ZBitmap& target, int32_t x, int32_t y1, int32_t y2, const ZColor& colour) { \
    FillRectSpans<M>(target, x, y1, y2, colour);                                                    \
  }
KV_RECT_SPANS(Modulate, zmode::kModulate)
KV_RECT_SPANS(Average, zmode::kAverage)
KV_RECT_SPANS(Min, zmode::kMin)
KV_RECT_SPANS(Max, zmode::kMax)
KV_RECT_SPANS(Difference, zmode::kDifference)
KV_RECT_SPANS(DecContrast, zmode::kDecContrast)
KV_RECT_SPANS(DarkenByContrast, zmode::kDarkenByContrast)
#undef KV_RECT_SPANS

void ZDrawerToZBitmap::Rectangle(ZRect rect, const ZColor& colour, ZDrawingMode mode) {
  // rect is a copy, so putting its corners in order does not reach the caller. OutlineSpan depends
  // on this order.
  rect.OrderCorners();
  if (!TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::Rectangle", [&] {
    uint32_t index;
    // A mode outside the table, such as 0 or 27, ends the call here, before the index is used. For
    // the others the index is the mode less one.
    if (!ModeIndex(mode, index)) return;
    ZColor c = colour;
    // The target is marked as changed only when a pixel was painted, so a rectangle wholly outside
    // the clip leaves the mark alone.
    if (kModeTable<OutlineSpan>[index](target_, rect, c)) target_.SetChanged();
  });
}

void ZDrawerToZBitmap::FillRectangle(ZRect rect, const ZColor& colour, ZDrawingMode mode) {
  rect.OrderCorners();
  if (!TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::FillRectangle", [&] {
    uint32_t index;
    if (!ModeIndex(mode, index)) return;
    ZColor c = colour;
    // The plain fill: the colour word, alpha included (ZBitmap::FillRect's result).
    if (mode == zmode::kCopy || (mode == zmode::kAlphaBlend && colour.A() == 255)) index = zmode::kCopy - 1;
    // The index may now be Copy's instead of the mode's own. An AlphaBlend at alpha 255 thus
    // writes alpha 255 into the target, where the run kernel of that mode would have kept the
    // target's alpha.
    if (kModeTable<FillSpan>[index](target_, rect, c)) target_.SetChanged();
  });
}

void ZDrawerToZBitmap::FillRectangleGradient(ZRect rect, const ZColor& first, const ZColor& second,
                                             int32_t direction, ZDrawingMode mode) {
  // FillGradientRows takes the rectangle as const and measures from left or top, so the corners
  // must be in order before it runs.
  rect.OrderCorners();
  if (!TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::FillRectangleGradient",
               [&] { FillGradientRows(rect, first, second, direction, mode); });
}

void ZDrawerToZBitmap::FillGradientRows(const ZRect& rect, const ZColor& first, const ZColor& second,
                                        int32_t direction, ZDrawingMode mode) {
  if (rect.IsEmpty()) return;
  const ZRect clip = GetClipRect();
  // Direction 1 runs from left to right, one column at a time; all other values run from top to
  // bottom.
  const bool columns = direction == 1;
  const int64_t lo = columns ? rect.left : rect.top, hi = columns ? rect.right : rect.bottom;
  // Only the lines inside the clip are walked, but the weights below still count from lo. A
  // clipped gradient therefore shows the same colours as the whole one.
  const int64_t from = std::max<int64_t>(lo, columns ? clip.left : clip.top);
  const int64_t to = std::min<int64_t>(hi, columns ? clip.right : clip.bottom);
  // A single line has hi == lo and would divide by zero. With a span of 1 its weight is 0, which
  // gives the first colour.
  const int64_t span = hi - lo >= 2 ? hi - lo : 1;
  for (int64_t i = from; i <= to; ++i) {
    // Runs from 0 at lo to 255 at hi. Three columns get 0, 255 / 2 = 127 and 255.
    const uint32_t t = uint32_t((i - lo) * 255 / span);
    ZColor c = first;
    // The two ends take their colours unmixed, since the shift by 8 would turn a channel of 255
    // into 254.
    if (t == 255) {
      c = second;
    } else if (t != 0) {
      uint32_t v = 0;
      // All four channels are mixed, alpha too. Opaque black to opaque white at t = 127 gives
      // colour 255 * 127 >> 8 = 126 and alpha 255 * 255 >> 8 = 254, the word 0xFE7E7E7E.
      for (int sh = 0; sh < 32; sh += 8)
        v |= ((((second.value >> sh) & 255u) * t + ((first.value >> sh) & 255u) * (255 - t)) >> 8) << sh;
      c = ZColor(v);
    }
    const int32_t at = int32_t(i);
    // Going through FillRectangle brings the mode check, the cut across the line and the change
    // mark. In AlphaBlend between opaque colours the end lines become plain fills, while the mixed
    // ones blend at 254.
    FillRectangle(columns ? ZRect{at, rect.top, at, rect.bottom} : ZRect{rect.left, at, rect.right, at}, c, mode);
  }
}

// The common path of the triangle and both polygon fills. pointAt(i) has to return coordinates
// already brought into range by HoldPolygonCoordinate.
template <class PointAt>
void ZDrawerToZBitmap::FillPath(int32_t count, PointAt&& pointAt, const ZColor& colour, ZDrawingMode mode) {
  if (!TargetReady()) return;
  uint32_t index;
  if (!ModeIndex(mode, index) || count <= 0) return;
  // The edge list lives in a scratch object that belongs to the drawer. It must be built before
  // the walk, and one drawer can serve only one fill at a time.
  BuildPolygonEdges(count, pointAt, polygon_->edges);
  ZColor c = colour;
  if (kModeTable<PolygonSpan>[index](target_, *polygon_, c)) target_.SetChanged();
}

void ZDrawerToZBitmap::FillTriangle(ZPoint a, ZPoint b, ZPoint c, const ZColor& colour, ZDrawingMode mode) {
  ZGuardedCall("ZDrawerToZBitmap::FillTriangle", [&] {
    const ZPoint p[3] = {a, b, c};
    FillPath(
        3,
        [&](int32_t i) {
          return ZPoint{HoldPolygonCoordinate(int64_t(p[i].x)), HoldPolygonCoordinate(int64_t(p[i].y))};
        },
        colour, mode);
  });
}

void ZDrawerToZBitmap::FillPolygon(std::span<const ZPoint> points, const ZColor& colour, ZDrawingMode mode,
                                   const ZPoint& offset) {
  ZGuardedCall("ZDrawerToZBitmap::FillPolygon", [&] {
    // The count goes on as int32_t, so a longer span is refused before the cast could cut it
    // short.
    if (points.size() > size_t(INT32_MAX)) return;
    FillPath(
        int32_t(points.size()),
        [&](int32_t i) {
          // The sum is made in 64 bits, because a point and an offset both near INT32_MAX would
          // overflow 32, and only then brought into range.
          return ZPoint{HoldPolygonCoordinate(int64_t(points[i].x) + offset.x),
                        HoldPolygonCoordinate(int64_t(points[i].y) + offset.y)};
        },
        colour, mode);
  });
}

void ZDrawerToZBitmap::FillPolygon(std::span<const ZPointF> points, const ZColor& colour, ZDrawingMode mode,
                                   const ZPoint& offset) {
  ZGuardedCall("ZDrawerToZBitmap::FillPolygon", [&] {
    if (points.size() > size_t(INT32_MAX)) return;
    FillPath(
        int32_t(points.size()),
        [&](int32_t i) {
          // The offset is added before the fraction is cut off: 10 + 4.9 is 14.9 and lands on 14.
          // Infinities and NaN can arrive here too, and HoldPolygonCoordinate has to turn them
          // into usable coordinates.
          return ZPoint{HoldPolygonCoordinate(double(offset.x) + points[i].x),
                        HoldPolygonCoordinate(double(offset.y) + points[i].y)};
        },
        colour, mode);
  });
}

// The round shapes take the software walks in every mode: there is no system
// drawing twin here, so gdiRoundShapes changes nothing.
void ZDrawerToZBitmap::RoundRectangle(ZRect& rect, int32_t radius, const ZColor& colour, ZDrawingMode mode) {
  // rect is a reference, so the caller's rectangle comes back with its corners in order, even when
  // the target is not ready and nothing is drawn.
  rect.OrderCorners();
  if (!TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::RoundRectangle", [&] {
    uint32_t index;
    if (!ModeIndex(mode, index)) return;
    ZColor c = colour;
    if (kModeTable<RoundRectOutline>[index](target_, rect, radius, c)) target_.SetChanged();
  });
}

void ZDrawerToZBitmap::FillRoundRectangle(ZRect& rect, int32_t radius, const ZColor& colour, ZDrawingMode mode) {
  // As in RoundRectangle, the caller sees the ordered corners. LimitRoundRadius below is given the
  // ordered rectangle.
  rect.OrderCorners();
  if (!TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::FillRoundRectangle", [&] {
    uint32_t index;
    if (!ModeIndex(mode, index)) return;
    ZColor c = colour;
    if (kModeTable<RoundRectFill>[index](target_, rect, LimitRoundRadius(rect, radius), c)) target_.SetChanged();
  });
}

void ZDrawerToZBitmap::Circle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) {
  if (!TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::Circle", [&] {
    uint32_t index;
    if (!ModeIndex(mode, index)) return;
    ZColor c = colour;
    // The centre and radius go to the walk as passed; the clip is what bounds the writes.
    if (kModeTable<CircleOutline>[index](target_, centre, radius, c)) target_.SetChanged();
  });
}

void ZDrawerToZBitmap::FillCircle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) {
  if (!TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::FillCircle", [&] {
    uint32_t index;
    if (!ModeIndex(mode, index)) return;
    ZColor c = colour;
    if (kModeTable<CircleFill>[index](target_, centre, radius, c)) target_.SetChanged();
  });
}
