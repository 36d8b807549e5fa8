/*
 * Draws each harmonic as a bar from baseValue to its level and sets off the octaves with a band
 * and a label. Paint takes the count, the levels and the view afresh on each call, so an edit
 * stored by the base class shows at the next repaint. One set of formulas serves both
 * orientations: p and vmin belong to the axis the harmonics lie along, q and lmin to the axis of
 * their values. Column labels are kept in labels_ as rendered masks, while row labels are drawn
 * directly as text.
 */
#include "siggen/editor/harmonics_layer.h"

#include <algorithm>
#include <cmath>

#include "graphics/core/font.h"
#include "gui/window/input_event.h"
#include "text/formatter.h"

namespace {

ZRect Intersect(const ZRect& a, const ZRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// The index counts from 0, so i + 1 must be a power of two: i = 3 gives 4 & 3 = 0, an octave, but
// i = 4 gives 5 & 4 = 4.
bool IsOctave(int32_t i) {
  return ((i + 1) & i) == 0;
}

int32_t OctaveOf(int32_t i) {
  int32_t k = 0;
  while ((1 << (k + 1)) <= i + 1) ++k;
  return k;
}

// Pixels that a full 0 to 1 axis takes at the current zoom: 400 pixels showing 0.25 to 0.75 give
// 800. A view narrower than kMinSpan counts as kMinSpan, so a collapsed view does not divide by
// zero.
double Extent(double pixels, double v0, double v1) {
  const double view = v1 - v0;
  return pixels / (std::fabs(view) >= ZGraphEditor::kMinSpan ? view : ZGraphEditor::kMinSpan);
}

}  // namespace

ZString ZHarmonicsGraphLayer::LabelOf(int32_t i) {
  if (i == 0) return ZString("Fundamental");
  if (i < 0 || !IsOctave(i)) return ZString();
  ZString text;
  AssignFromFormatter(text, ZFormatter("{0+} oct").ArgInt(OctaveOf(i)));
  return text;
}

const ZHarmonicLabel* ZHarmonicsGraphLayer::CachedLabel(int32_t index) const {
  auto it = labels_.find(index);
  return it == labels_.end() ? nullptr : it->second.get();
}

void ZHarmonicsGraphLayer::Paint(ZGraphEditor& editor, ZDrawer& drawer) {
  const int32_t n = ItemCount();
  if (n <= 0) return;
  const ZRect& plot = editor.PlotArea();
  const bool columns = (options & kColumns) != 0;
  const double vx0 = editor.viewXStart.Get(), vx1 = editor.viewXEnd.Get();
  const double vy0 = editor.viewYStart.Get(), vy1 = editor.viewYEnd.Get();
  const double p =
      columns ? Extent(plot.right - plot.left - 1, vx0, vx1) : Extent(plot.bottom - plot.top - 1, vy0, vy1);
  const double w = p / n;
  // The negated test also returns on a NaN width.
  if (!(w >= 1)) return;
  const double q =
      columns ? Extent(plot.bottom - plot.top - 1, vy0, vy1) : Extent(plot.right - plot.left - 1, vx0, vx1);
  const double vmin = columns ? vx0 : vy0, lmin = columns ? vy0 : vx0;
  const int32_t m = drawer.GetStyleMetric(5);

  const ZRect previous = drawer.GetClipRect();
  const ZRect inner{plot.left + 1, plot.top + 1, plot.right - 1, plot.bottom - 1};
  const ZRect clip = Intersect(previous, inner);
  // This return has to come before SetClipRect, because the old clip is put back only at the end.
  if (clip.IsEmpty()) return;
  drawer.SetClipRect(clip);

  ZColor c1, c2;
  drawer.GetStyleColor(c1, barColour);
  c1.SetA(static_cast<uint8_t>(((c1.A() + 1) * barOpacity) >> 8));
  drawer.GetStyleColor(c2, highlightColour);
  const uint32_t a2 = c2.A();
  // An opaque highlight gives j = 70, so an octave bar mixes 70 parts highlight with 185 parts bar
  // colour.
  const uint32_t j = ((a2 + 1) * 70) >> 8;
  ZColor c3 = c1;
  if (j != 0)
    c3 = ZColor::FromBytes(static_cast<uint8_t>((c2.R() * j + c1.R() * (255 - j)) >> 8),
                           static_cast<uint8_t>((c2.G() * j + c1.G() * (255 - j)) >> 8),
                           static_cast<uint8_t>((c2.B() * j + c1.B() * (255 - j)) >> 8), c1.A());
  ZColor band = c2;
  band.SetA(static_cast<uint8_t>(((a2 + 1) * 100) >> 8));
  ZFont* font = drawer.GetStyleFont(0);
  const double span = Span();

  for (int32_t i = 0; i < n; ++i) {
    const bool octave = IsOctave(i);
    // Both edges are computed from the index, not summed up, so rounding errors do not accumulate
    // and neighbours neither overlap nor part. With w = 50 and the view starting at 0, bar 0
    // covers offsets 1 to 50 and bar 1 covers 51 to 100.
    const int32_t ia = GraphPixel(i * w - vmin * p);
    const int32_t ib = GraphPixel((i + 1) * w - vmin * p);
    const int32_t pv = GraphPixel(((levels[i] - minimum) / span - lmin) * q);
    const int32_t pb = GraphPixel(((baseValue - minimum) / span - lmin) * q);
    ZRect bar, bandRect;
    if (columns) {
      bar = {plot.left + 1 + ia, std::max(plot.top + 1, (plot.bottom - 1) - std::max(pv, pb)), plot.left + ib,
             std::min(plot.bottom - 1, (plot.bottom - 1) - std::min(pv, pb))};
      bandRect = {bar.left, plot.top + 1, bar.right, plot.bottom - 1};
    } else {
      bar = {std::max(plot.left + 1, plot.left + 1 + std::min(pv, pb)), plot.top + 1 + ia,
             std::min(plot.right - 1, plot.left + 1 + std::max(pv, pb)), plot.top + ib};
      bandRect = {plot.left + 1, bar.top, plot.right - 1, bar.bottom};
    }
    if (octave) drawer.FillRectangle(bandRect, band, zmode::kAlphaBlend);
    const ZColor plain = octave ? c3 : c1;
    ZColor colour = plain;
    if (!(options & kUniformShade)) {
      const uint32_t f = (octave ? 100 : 0) + (i % 2 == 0 ? 100 : 80);
      colour.SetA(static_cast<uint8_t>(((colour.A() + 1) * f) >> 8));
    }
    ZRect fill = bar;
    if (columns && fill.right - fill.left >= 2) ++fill.left, --fill.right;
    if (!columns && fill.bottom - fill.top >= 2) ++fill.top, --fill.bottom;
    drawer.FillRectangle(fill, colour, zmode::kAlphaBlend);

    if (!octave) continue;
    const ZString label = LabelOf(i);
    // The weights add up to 65535, which puts the threshold near mid grey: a bar of grey 129 gets
    // black text, one of 128 white.
    const uint32_t luminance = plain.R() * 19595u + plain.G() * 38469u + plain.B() * 7471u;
    const uint8_t grey = luminance >= (1u << 23) ? 0 : 255;
    const ZColor text = ZColor::FromBytes(grey, grey, grey, plain.A());
    if (!font) continue;
    if (columns) {
      std::unique_ptr<ZHarmonicLabel>& entry = labels_[i];
      // The mask is rendered on first use and again only if the text differs, so repaints reuse
      // it.
      if (!entry || !entry->text.EqualsNoCase(label)) {
        if (!entry) entry = std::make_unique<ZHarmonicLabel>();
        ZFont::RenderTextMask(*font, label, &entry->mask, true);
        entry->text = label;
      }
      const ZRect at{bar.left, plot.top + 1 + m, bar.right, plot.bottom - 1 - m};
      drawer.DrawAlphaMaskFitted(at, entry->mask, {0, 0, entry->mask.Width() - 1, entry->mask.Height() - 1},
                                 zfit::kBottom, text, zmode::kAlphaBlend, {-1, -1});
    } else {
      drawer.DrawAlignedText(font, {plot.left + 1 + m, bar.top, plot.right - 1 - m, bar.bottom}, label, 24,
                             text, zmode::kAlphaBlend);
    }
  }
  drawer.SetClipRect(previous);
}

int32_t ZHarmonicsGraphLayer::GetCursorAt(ZGraphEditor& editor, ZPoint, ZCursorImage*&) {
  return PointerCursor(editor);
}
