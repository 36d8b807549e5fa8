// The stretched blits: StretchBlt (both axes), StretchBltH (stretched across,
// repeated down) and StretchBltV (stretched down, repeated across). A row of
// samples is gathered into a small local buffer and handed to the mode's row
// kernel, so the mode and the sampler are both chosen once per call.
#include <algorithm>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/bitmapdrawer/blit_rows_p.h"
#include "graphics/core/bilinear_rows_p.h"

using namespace kv::graphics_internal;

namespace {

constexpr int32_t kChunk = 256;  // samples gathered per kernel call

// StretchSpan receives these values as a plain int32_t and turns them into a template argument
// once per call.
enum Filter : int32_t { kNearest = 0, kBilinear = 1, kBicubic = 2 };

template <int32_t F>
inline uint32_t Sample(const ZBitmap& s, float u, float v) {
  // A slot for the two filtering samplers to write into. The word is read through the pointer they
  // return before c goes out of scope.
  ZColor c;
  if constexpr (F == kNearest)
    return s.PixelWord(NearestIndex(u, s.Width()), NearestIndex(v, s.Height()));
  else if constexpr (F == kBilinear)
    return s.SampleBilinear(&c, u, v)->value;
  else
    return s.SampleBicubic(&c, u, v)->value;
}

// Applies mode M to target row y, columns lo..hi, with sample(x) as the source word.
template <ZDrawingMode M, class SampleAt>
inline void PaintRow(ZBitmap& target, int32_t y, int32_t lo, int32_t hi, uint32_t constantAlpha, SampleAt sample) {
  uint32_t buffer[kChunk];
  // Points at column 0, so x is used as it is below. PaintRow does no clipping: y and lo..hi must
  // already lie inside the target.
  uint32_t* out = &target.PixelWord(0, y);
  for (int32_t x = lo; x <= hi; x += kChunk) {
    // The last piece may be shorter: 600 columns go as 256, 256 and 88.
    int32_t n = std::min<int32_t>(kChunk, hi - x + 1);
    for (int32_t i = 0; i < n; ++i) buffer[i] = sample(x + i);
    BlendRow<M>(out + x, buffer, n, constantAlpha);
  }
}

// BlendRow<M> of rows.Row(y); AlphaBlend mixes the two rows inside the blend.
template <ZDrawingMode M>
inline void BlendBilinearRow(uint32_t* d, BilinearRows& rows, float y, int32_t m, uint32_t constantAlpha) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (M == zmode::kAlphaBlend) {
    if (HasAvx2()) {
      const uint32_t *upper, *lower;
      // Pair gives the two source rows around y and the weight between them, which lets the mix
      // and the blend run in one pass without storing a mixed row first.
      const uint32_t w = rows.Pair(y, upper, lower);
      // At either end of the weight just one of the rows counts, so the ordinary row kernel can
      // read it directly.
      if (w == 0 || w == 255)
        BlendRow<M>(d, w == 0 ? upper : lower, m, constantAlpha);
      else if (HasAvx512())
        MixAlphaBlendRowAvx512(d, upper, lower, m, w, constantAlpha);
      else
        MixAlphaBlendRowAvx2(d, upper, lower, m, w, constantAlpha);
      return;
    }
  }
#endif
  BlendRow<M>(d, rows.Row(y), m, constantAlpha);
}

template <ZDrawingMode M, int32_t F>
void StretchRows(ZBitmap& target, const StretchAxis& ax, const StretchAxis& ay, const ZBitmap& source,
                 uint32_t constantAlpha) {
  // The last valid index on each axis, passed to At along with the target position.
  const float lastX = float(source.Width() - 1), lastY = float(source.Height() - 1);
  if constexpr (F == kBilinear) {
    // Whole rows of samples: the same values as sampling pixel by pixel.
    const int64_t n = ax.hi - ax.lo + 1;
    // A wide target is done in vertical strips of at most kMaxColumns, each from top to bottom.
    // The BilinearRows object belongs to one strip's columns and is asked for rising y, so it has
    // to be made anew for the next strip.
    for (int64_t first = 0; first < n; first += BilinearRows::kMaxColumns) {
      const int32_t m = int32_t(std::min<int64_t>(n - first, BilinearRows::kMaxColumns));
      BilinearRows rows(source, first, m, ax.src0, ax.step, lastX);
      for (int64_t y = ay.lo; y <= ay.hi; ++y)
        BlendBilinearRow<M>(&target.PixelWord(int32_t(ax.lo + first), int32_t(y)), rows, ay.At(y, lastY), m,
                            constantAlpha);
    }
  } else {
    for (int64_t y = ay.lo; y <= ay.hi; ++y) {
      // The source row position is the same across a target row, so it is worked out once outside
      // the sampler.
      const float v = ay.At(y, lastY);
      PaintRow<M>(target, int32_t(y), int32_t(ax.lo), int32_t(ax.hi), constantAlpha,
                  [&](int32_t x) { return Sample<F>(source, ax.At(x, lastX), v); });
    }
  }
}

template <ZDrawingMode M>
struct StretchSpan {
  static bool Run(ZBitmap& target, ZRect& d, const ZBitmap& source, float l, float t, float r, float b,
                  const ZColor& constant, int32_t filter) {
    // The comparisons are written as !(l <= r) so that a NaN edge is refused too; l > r would be
    // false for NaN and let it through.
    if (d.IsEmpty() || !(l <= r) || !(t <= b) || source.Pixels() == nullptr || source.IsEmpty()) return false;
    // The axes are set up from the whole destination before the clip is applied. The scale
    // therefore comes from the full rectangle, and a clipped stretch shows the matching part of
    // the picture.
    StretchAxis ax(d.left, d.right, l, r), ay(d.top, d.bottom, t, b);
    const ZRect& clip = target.Clip();
    bool kept = ax.Clip(clip.left, clip.right, source.Width()) && ay.Clip(clip.top, clip.bottom, source.Height());
    if (!kept) return false;
    // d goes back to the caller as the rectangle that is painted. It is written only once both
    // axes have something left.
    d = {int32_t(ax.lo), int32_t(ay.lo), int32_t(ax.hi), int32_t(ay.hi)};
    // Filtering needs a neighbour on both axes, which a source one pixel wide or high does not
    // have.
    if (source.Width() < 2 || source.Height() < 2) filter = kNearest;
    switch (filter) {
      case kNearest: StretchRows<M, kNearest>(target, ax, ay, source, constant.A()); return true;
      case kBilinear: StretchRows<M, kBilinear>(target, ax, ay, source, constant.A()); return true;
      case kBicubic: StretchRows<M, kBicubic>(target, ax, ay, source, constant.A()); return true;
      default: return false;
    }
  }
};

// The band of a one-way stretch: source rows (or columns) first..first + count - 1,
// repeated from the destination's edge as passed.
struct Band {
  int32_t first = 0, count = 0;
  int64_t anchor = 0;
  Band(int32_t lo, int32_t hi, int32_t size, int64_t anchorAt) : anchor(anchorAt) {
    // The band is cut to the source: rows -2 to 3 of a source with 10 rows give first = 0 and
    // count = 4. A band wholly outside gives a count of 0 or less, which must be refused before At
    // divides by it.
    first = std::max(lo, 0);
    count = std::min(hi, size - 1) - first + 1;
  }
  // i must not be less than the anchor, or the remainder would be negative; clipping only raises
  // the start, so this holds. With first = 4, count = 3 and anchor = 10, position 14 gives 4 + 4 %
  // 3 = 5.
  int32_t At(int64_t i) const { return first + int32_t((i - anchor) % count); }
};

// kVertical false: StretchBltH (columns stretched, rows banded); true: StretchBltV.
template <bool kVertical>
struct OneWay {
  // Nested so that, once the direction is fixed, the mode is the one parameter left, which is what
  // kModeTable needs.
  template <ZDrawingMode M>
  struct Span {
    static bool Run(ZBitmap& target, ZRect& d, const ZBitmap& source, int32_t bandLo, int32_t bandHi, float s0,
                    float s1, const ZColor& constant) {
      if (d.IsEmpty() || bandLo > bandHi || !(s0 <= s1) || source.Pixels() == nullptr || source.IsEmpty())
        return false;
      const ZRect& clip = target.Clip();
      const int32_t W = source.Width(), H = source.Height();
      // The stretched axis clips as StretchBlt's does; the banded one only to the clip.
      StretchAxis axis = kVertical ? StretchAxis(d.top, d.bottom, s0, s1) : StretchAxis(d.left, d.right, s0, s1);
      // Built from d while it still holds the rectangle as passed. Anchored to the clipped edge
      // instead, the repeat would shift whenever the clip hid part of the target.
      Band band = kVertical ? Band(bandLo, bandHi, W, d.left) : Band(bandLo, bandHi, H, d.top);
      if (band.count <= 0) return false;  // the band lies wholly outside the source
      int32_t blo = kVertical ? std::max(d.left, clip.left) : std::max(d.top, clip.top);
      int32_t bhi = kVertical ? std::min(d.right, clip.right) : std::min(d.bottom, clip.bottom);
      bool kept = kVertical ? axis.Clip(clip.top, clip.bottom, H) : axis.Clip(clip.left, clip.right, W);
      // Both axes must have something left. Past this point d may be overwritten with the visible
      // part, as the axis and the band already hold what they need.
      if (!kept || bhi < blo) return false;
      if constexpr (kVertical)
        d = {blo, int32_t(axis.lo), bhi, int32_t(axis.hi)};
      else
        d = {int32_t(axis.lo), blo, int32_t(axis.hi), bhi};
      if (W < 2 || H < 2)
        Paint<M, kNearest>(target, d, source, axis, band, constant.A());
      else
        Paint<M, kBilinear>(target, d, source, axis, band, constant.A());
      return true;
    }
  };

  template <ZDrawingMode M, int32_t F>
  static void Paint(ZBitmap& target, const ZRect& d, const ZBitmap& source, const StretchAxis& axis,
                    const Band& band, uint32_t constantAlpha) {
    const float last = float((kVertical ? source.Height() : source.Width()) - 1);
    if constexpr (kVertical) {
      for (int32_t y = d.top; y <= d.bottom; ++y) {
        const float v = axis.At(y, last);
        // The nearest row is the same for the whole target row, so it is found once; the bilinear
        // path does not use it.
        const int32_t row = F == kNearest ? NearestIndex(v, source.Height()) : 0;
        PaintRow<M>(target, y, d.left, d.right, constantAlpha, [&](int32_t x) {
          // The band's column is a whole number, so bilinear sampling there mixes only between
          // rows.
          int32_t column = band.At(x);
          return F == kNearest ? source.PixelWord(column, row) : Sample<kBilinear>(source, float(column), v);
        });
      }
    } else if constexpr (F == kBilinear) {
      // Whole rows of samples at the band's rows: the same values as pixel by pixel.
      const int32_t n = d.right - d.left + 1;
      // The same strips as in StretchRows, with the columns counted from the visible left edge.
      for (int32_t first = 0; first < n; first += BilinearRows::kMaxColumns) {
        const int32_t m = std::min(n - first, BilinearRows::kMaxColumns);
        BilinearRows rows(source, first, m, axis.src0, axis.step, last);
        for (int32_t y = d.top; y <= d.bottom; ++y)
          BlendRow<M>(&target.PixelWord(d.left + first, y), rows.Row(float(band.At(y))), m, constantAlpha);
      }
    } else {
      for (int32_t y = d.top; y <= d.bottom; ++y) {
        // The banded row is fixed for the whole target row, so the sampler only has to look up the
        // column in it.
        const uint32_t* in = &source.PixelWord(0, band.At(y));
        PaintRow<M>(target, y, d.left, d.right, constantAlpha,
                    [&](int32_t x) { return in[NearestIndex(axis.At(x, last), source.Width())]; });
      }
    }
  }
};

// kModeTable takes a template with the mode as its parameter; this alias and the next fix the
// direction.
template <ZDrawingMode M>
using StretchHSpan = OneWay<false>::Span<M>;
template <ZDrawingMode M>
using StretchVSpan = OneWay<true>::Span<M>;

}  // namespace

bool ZDrawerToZBitmap::StretchSpan(ZBitmap& target, ZRect& dest, const ZBitmap& source, float srcLeft, float srcTop,
                                   float srcRight, float srcBottom, uint8_t opacity, ZDrawingMode mode,
                                   int32_t filter) {
  uint32_t index;
  // The target comes in as an argument and need not be the drawer's own, so its pixels are checked
  // here.
  if (!ModeIndex(mode, index) || target.Pixels() == nullptr) return false;
  // The leading :: picks the struct in the unnamed namespace; without it the name would find this
  // member function. The change mark is left to the caller, who learns from the result whether
  // anything was painted.
  return kModeTable<::StretchSpan>[index](target, dest, source, srcLeft, srcTop, srcRight, srcBottom,
                                          ConstantColour(opacity), filter);
}

void ZDrawerToZBitmap::StretchBlt(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity,
                                  ZDrawingMode mode) {
  if (!source || !TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::StretchBlt", [&] {
    if (!PrepareBitmap(*source)) return;
    // The call narrows its rectangle to the painted part, and that result is not needed here.
    ZRect d = dest;
    if (StretchSpan(target_, d, *source, float(part.left), float(part.top), float(part.right), float(part.bottom),
                    opacity, mode, kBilinear))
      target_.SetChanged();
  });
}

void ZDrawerToZBitmap::StretchBltH(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity,
                                   ZDrawingMode mode) {
  if (!source || !TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::StretchBltH", [&] {
    uint32_t index;
    if (!PrepareBitmap(*source) || !ModeIndex(mode, index)) return;
    ZRect d = dest;
    // The banded edges stay whole numbers and come first; the stretched ones follow as floats.
    // StretchBltV passes the two pairs the other way round.
    if (kModeTable<StretchHSpan>[index](target_, d, *source, part.top, part.bottom, float(part.left),
                                        float(part.right), ConstantColour(opacity)))
      target_.SetChanged();
  });
}

void ZDrawerToZBitmap::StretchBltV(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity,
                                   ZDrawingMode mode) {
  if (!source || !TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::StretchBltV", [&] {
    uint32_t index;
    if (!PrepareBitmap(*source) || !ModeIndex(mode, index)) return;
    ZRect d = dest;
    // Columns are the band here and rows are stretched, so left and right go in the places that
    // top and bottom take in StretchBltH.
    if (kModeTable<StretchVSpan>[index](target_, d, *source, part.left, part.right, float(part.top),
                                        float(part.bottom), ConstantColour(opacity)))
      target_.SetChanged();
  });
}
