// Trackers, progress bars, knobs and rotators of the textured style: their
// geometry, their painting and the queries the value controls ask.
#include <algorithm>
#include <cmath>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "gui/content/content.h"
#include "gui/controls/value_control.h"
#include "gui/controls/value_controls.h"
#include "gui/styles/textured_style.h"
#include "gui/window/control.h"
#include "param/param_value.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Both rectangles are inclusive, so the result is too. Rectangles that do not meet give a right
// below left or a bottom below top, and callers test IsEmpty before using it.
ZRect Intersect(const ZRect& a, const ZRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// A value from a value object: NaN is 0, the rest held to 0..1.
double Held(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// The control's whole area in its own coordinates. Right and bottom are the last pixel: a size of
// 100 by 20 gives 0, 0, 99, 19.
ZRect ElementRect(const ZControl* control) {
  const ZPoint s = control->EffectiveSize();
  return {0, 0, s.x - 1, s.y - 1};
}

bool WantsValueButton(const ZControl* control) {
  auto* vc = dynamic_cast<const ZValueControl*>(control);
  return vc && (vc->options & ZValueControl::kValueBox) != 0;
}

// The colour rules of a knob text applied to the text colour.
ZColor TextColour(ZColor t, const ZColorizeRules& rules, const ZControl* control, const ZBaseStyle& style) {
  // With no colorize alpha, or a rule below 1, only the style's main colours apply. Otherwise the
  // copy in t is tinted, so the caller's colour stays as it was.
  const ZColor k(control->GetColorize());
  if (k.A() == 0 || rules.changeColorByColorize < 1) return rules.ApplyMainColors(t, false, style);
  ZColor tint = k;
  // The rule scales the tint's strength. Adding 1 before the shift keeps full strength exact:
  // alpha 255 with a rule of 128 gives 256 * 128 >> 8 = 128.
  tint.SetA(uint8_t(((uint32_t(k.A()) + 1) * uint32_t(rules.changeColorByColorize & 0xFF)) >> 8));
  ZColor::Colorize(t, tint, rules.controlSaturation != 0, rules.colorizeWithBrightness != 0,
                   rules.colorizationAlgorithm);
  return t;
}

}  // namespace

// ---- trackers and progress bars -----------------------------------------------------

void ZTexturedStyle::TrackerValues(ZControl* control, double& first, double& second) {
  // A lone value goes into second and leaves first at kNoValue, so PaintTracker fills from the
  // start edge up to the value. Two values bound the filled span from both sides. A control
  // without a value leaves both at kNoValue.
  first = second = kNoValue;
  auto* vc = dynamic_cast<ZValueControl*>(control);
  if (!vc || !vc->Value()) return;
  if (!vc->SecondValue()) {
    second = Held(vc->Value()->GetPosition());
    return;
  }
  first = Held(vc->Value()->GetPosition());
  second = Held(vc->SecondValue()->GetPosition());
}

// Cuts q down in place to the groove, less the value button and the border, and returns the travel
// of the values. Painting and the pointer queries must share this arithmetic, or a click would
// land on another value than the one shown. For a vertical element start is the bottom and end the
// top, so end is the smaller number.
ZTexturedStyle::TrackerGeometry ZTexturedStyle::GetTrackerGeometry(const ZValueElement& v, ZControl* control,
                                                                   ZRect& q, bool withValueButton) const {
  (void)control;
  TrackerGeometry g;
  if (withValueButton && v.enableValueButton) {
    const ZImageState& b = v.valueButton.states[kStateNormal];
    if (!v.vertical) {
      // The button is given up when the element is too narrow: one 20 pixels wide needs at least
      // 26. Then valueButton keeps its initial state and q keeps its full width.
      if (1.3 * b.width <= double(q.Width())) {
        g.valueButton = q;
        g.valueButton.left = q.right - b.width;
        q.right = g.valueButton.left - 1;
      }
    } else {
      const int32_t bh = std::max(b.ShownHeight(), ScaleY(16));
      g.valueButton = q;
      g.valueButton.top = q.bottom - bh;
      q.bottom = g.valueButton.top - 1;
    }
  }
  if (!v.vertical) {
    q.left += v.borderSize;
    q.right -= v.borderSize;
    g.start = q.left;
    g.end = q.right;
  } else {
    q.top += v.borderSize;
    q.bottom -= v.borderSize;
    g.start = q.bottom;
    g.end = q.top;
  }
  if (v.enablePointer) {
    const ZImageState& p = v.pointer.states[kStateNormal];
    ZPoint size{p.width, p.ShownHeight()};
    if (!v.vertical) {
      // The pointer only grows, up to the height of the groove, and its width follows when X may
      // be resized too. A pointer 9 by 10 in a groove of 20 becomes (10 * 20 - 1) / 10 = 19 wide
      // and 20 high.
      if (v.resizePointerY && size.y <= q.bottom - q.top) {
        const int32_t n = q.bottom - q.top + 1;
        if (v.resizePointerX && size.y > 0) size.x = ((size.x + 1) * n - 1) / size.y;
        size.y = n;
      }
      // Half a pointer is taken off each end because the pointer is painted centred on its value;
      // at the extremes it would otherwise stick out of the groove.
      g.start += size.x / 2;
      g.end -= size.x / 2;
    } else {
      if (v.resizePointerX && size.x <= q.right - q.left) {
        const int32_t n = q.right - q.left + 1;
        if (v.resizePointerY && size.x > 0) size.y = ((size.y + 1) * n - 1) / size.x;
        size.x = n;
      }
      g.start -= size.y / 2;
      g.end += size.y / 2;
    }
    g.pointer = size;
  }
  if (!v.vertical) {
    // This inset shortens only the travel of the values. q is left alone, so the groove image
    // still reaches its full length.
    g.start += v.valueBorderSize;
    g.end -= v.valueBorderSize;
  } else {
    g.start -= v.valueBorderSize;
    g.end += v.valueBorderSize;
  }
  return g;
}

// Returns true when the control's content has not been painted here, and false when it has,
// beneath the pointers.
bool ZTexturedStyle::PaintTracker(const ZValueElement& v, ZControl* control, ZDrawer& drawer, double va, double vb,
                                  ZRect q, uint8_t f, bool withValueButton) {
  const ZRect saved = drawer.GetClipRect();
  const TrackerGeometry g = GetTrackerGeometry(v, control, q, withValueButton);
  if (!g.valueButton.IsEmpty()) v.valueButton.Paint(control, drawer, g.valueButton, f, true);
  // Maps a value to a pixel on the travel. With start 10 and end 110, a value of 0.5 gives 10 +
  // int(49.5) = 59 and a value of 1 gives 109.
  auto at = [&g](double value) { return g.start + int32_t(Held(value) * double(g.end - g.start - 1)); };
  int32_t a, b;
  if (!v.vertical) {
    a = q.left, b = q.right;
    if (va != kNoValue) a = at(va);
    if (vb != kNoValue) b = at(vb);
  } else {
    // Vertical values grow upwards, so the roles swap: the first value sets the lower edge b and
    // the second the upper edge a. A missing value leaves its edge at the end of the groove.
    a = q.top, b = q.bottom;
    if (va != kNoValue) b = at(va);
    if (vb != kNoValue) a = at(vb);
  }
  // A pointer that keeps its height may be thicker than the groove, so the groove image takes its
  // natural thickness and is centred. In rows 0 to 19 a thickness of 10 gives (0 + 19 - 10 + 1) /
  // 2 = 5, hence rows 5 to 14.
  if (v.enablePointer && !v.resizePointerY) {
    const ZImageState& n = v.image.states[kStateNormal];
    if (!v.vertical) {
      const int32_t thick = n.ShownHeight();
      q.top = (q.top + q.bottom - thick + 1) / 2;
      q.bottom = q.top + thick - 1;
    } else {
      const int32_t thick = n.width;
      q.left = (q.left + q.right - thick + 1) / 2;
      q.right = q.left + thick - 1;
    }
  }
  auto clipped = [&](const ZImageElement& e, const ZRect& part) {
    // The element is always painted over the whole of q and only the clip selects the part.
    // Painting into the part itself would squeeze the image as the value moves. Intersecting with
    // the saved clip keeps the drawing inside what the caller allowed.
    const ZRect c = Intersect(saved, part);
    if (c.IsEmpty()) return;
    drawer.SetClipRect(c);
    e.Paint(control, drawer, q, f, true);
  };
  // With an overlay the selector lies on top of the complete image. Without one the image is
  // painted only outside a..b, so a translucent selector does not show it underneath.
  if (v.selectorOverlay) {
    v.image.Paint(control, drawer, q, f, true);
  } else if (!v.vertical) {
    clipped(v.image, {q.left, q.top, a - 1, q.bottom});
    clipped(v.image, {b + 1, q.top, q.right, q.bottom});
  } else {
    clipped(v.image, {q.left, b + 1, q.right, q.bottom});
    clipped(v.image, {q.left, q.top, q.right, a - 1});
  }
  if (!v.vertical)
    clipped(v.selector, {a, q.top, b, q.bottom});
  else
    clipped(v.selector, {q.left, a, q.right, b});
  // The full clip has to be back before the content and the pointers are painted, since both may
  // reach beyond the last part.
  drawer.SetClipRect(saved);
  if (!v.enablePointer || control->IsControlType(ZControlType::kProgressBar)) return true;
  control->PaintContent(drawer);
  auto* vc = dynamic_cast<ZValueControl*>(control);
  const ZPoint p = g.pointer;
  auto pointerAt = [&](int32_t spanEnd) {
    if (!v.vertical) {
      const int32_t top = (q.top + q.bottom - p.y + 1) / 2;
      const int32_t left = spanEnd - p.x / 2;
      v.pointer.Paint(control, drawer, {left, top, left + p.x - 1, top + p.y - 1}, f, true);
    } else {
      const int32_t left = (q.left + q.right - p.x + 1) / 2;
      const int32_t top = spanEnd - p.y / 2;
      v.pointer.Paint(control, drawer, {left, top, left + p.x - 1, top + p.y - 1}, f, true);
    }
  };
  // The second value, or the only one, sits at b when horizontal and at a when vertical. The other
  // end gets a pointer only if the control has a second value.
  if (vc && vc->Value()) pointerAt(v.vertical ? a : b);
  if (!vc || !vc->SecondValue()) return false;
  pointerAt(v.vertical ? b : a);
  return false;
}

// Works along x with the horizontal tracker's geometry. The result is not held to 0..1: with start
// 10 and end 110, x = 60 gives 0.5 and x = 0 gives -0.1.
double ZTexturedStyle::GetTrackerValueAt(ZControl* control, ZPoint position) {
  ZRect q = ElementRect(control);
  const TrackerGeometry g = GetTrackerGeometry(tracker, control, q, WantsValueButton(control));
  if (g.end == g.start) return 0.0;
  return double(position.x - g.start) / double(g.end - g.start);
}

// Empty when the control does not ask for a value box, the element has no value button, or the
// tracker is too narrow for it.
ZRect ZTexturedStyle::GetTrackerValueButtonRect(ZControl* control) {
  ZRect q = ElementRect(control);
  return GetTrackerGeometry(tracker, control, q, WantsValueButton(control)).valueButton;
}

ZRect ZTexturedStyle::GetVTrackerValueButtonRect(ZControl* control) {
  ZRect q = ElementRect(control);
  return GetTrackerGeometry(vtracker, control, q, WantsValueButton(control)).valueButton;
}

// ---- knobs and rotators ----------------------------------------------------------------

ZPoint ZTexturedStyle::KnobImageSize(const ZKnobElement& n) {
  const ZImageState& s = n.image.states[kStateNormal];
  if (s.images.empty()) return {0, 0};
  const ZImageLayer& first = *s.images[0];
  const int32_t k = std::max(1, first.oversampling);
  // The size the state read, not the bitmap's: reading resized the bitmap to the
  // style's scale already, and the painter scales this size once more.
  const int32_t w = s.firstImageWidth;
  // When the state has a value flag the frame counts as square, whatever height was read. A width
  // of 128 with an oversampling of 2 then gives 64 by 64.
  const int32_t h = s.value ? w : s.firstImageHeight;
  return {w / k, h / k};
}

void ZTexturedStyle::PaintKnob(const ZKnobElement& cn, ZControl* control, ZDrawer& drawer, uint8_t f) {
  // Painting writes currentValue and startValue into the style's element, which therefore holds
  // the values of the control painted last. They are reset below so that a control without a value
  // does not inherit them.
  auto& n = const_cast<ZKnobElement&>(cn);
  const ZPoint s = control->EffectiveSize();
  const int32_t W = s.x, H = s.y;
  const ZPoint natural = KnobImageSize(n);
  const int32_t sH = ScaleY(natural.y);
  const int32_t top = (H - sH) / 2, bottom = top + sH - 1, cy = (top + bottom) / 2;
  int32_t left, right, cx;
  if (!n.enableValueButton) {
    left = (W - sH) / 2;
    right = left + sH - 1;
    cx = left + (sH - 1) / 2;
  } else {
    // With a value button the knob moves to the left edge and the button takes the width to its
    // right, centred on the knob's middle row before its offset.
    left = 0;
    right = sH - 1;
    cx = (sH - 1) / 2;
    const int32_t vh = ScaleY(n.valueButton.states[kStateNormal].ShownHeight());
    const int32_t vt = cy - vh / 2 + n.valueButtonOffsetY;
    n.valueButton.Paint(control, drawer, {sH - 1 + n.valueButtonOffsetX, vt, W - 1, vt + vh - 1}, f, true);
  }
  if (n.hasBackground) n.background.Paint(control, drawer, {left, top, right, bottom}, f, true);

  auto* vc = dynamic_cast<ZValueControl*>(control);
  n.currentValue = n.startValue = 0;
  if (vc && vc->Value()) {
    n.currentValue = Held(vc->Value()->GetPosition());
    n.startValue = Held(vc->Value()->GetCentrePosition());
  }
  // A knob without images, or with one of no size, is not fitted: nothing to divide by.
  int32_t iw = 0, ih = 0;
  ZRect image{left, top, right, bottom};
  if (sH > 0 && natural.x > 0 && natural.y > 0 && right >= left) {
    // The larger ratio wins, so the image fits both ways and keeps its proportions. An image 60 by
    // 40 in a 40 pixel square has r = 1.5 and becomes 40 by 26.
    const double r = std::max(double(natural.x) / double(right - left + 1), double(natural.y) / double(sH));
    iw = int32_t(natural.x / r);
    ih = int32_t(natural.y / r);
    const int32_t y = std::max(cy - ih / 2, top);
    image = {left, y, right, y + ih - 1};
    // A value whose centre position is one half gets the separate centre image, if there is one.
    const bool centred = n.hasCenterImage && std::fabs(n.startValue - 0.5) <= 0.00001;
    (centred ? n.center : n.image).Paint(control, drawer, image, f, true);
    if (n.hasArc) n.arc.Paint(control, drawer, image, f, true);
  }
  if (n.enablePointer) {
    // The marker runs clockwise from the bottom, leaving a gap of baseAngle on each side of it. A
    // value of 0.5 gives pi / 2 for any baseAngle, which the negated sine below turns into
    // straight up.
    const double theta = n.currentValue * (2 * kPi - 2 * n.baseAngle) + n.baseAngle - kPi / 2;
    const ZImageState& sel = n.selector.states[kStateNormal];
    const int32_t sw = sel.firstImageWidth, sh = sel.firstImageHeight;
    const int32_t dx = int32_t(std::nearbyint(std::trunc((iw / 2.0) * -std::cos(theta)) * n.selectorRatio));
    const int32_t dy = int32_t(std::nearbyint(std::trunc((ih / 2.0) * -std::sin(theta)) * n.selectorRatio));
    const int32_t x = cx - sw / 2 + dx, y = cy - sh / 2 + dy;
    n.selector.Paint(control, drawer, {x, y, x + sw - 1, y + sh - 1}, f, true);
  }

  // The texts, in the content rectangle less the content's horizontal border.
  if (!vc) return;
  // Held to the end of the method, so the content cannot change under this lock between refreshing
  // the value text and drawing it.
  ZLockGuard hold(vc->ContentLock());
  vc->UpdateValueText();
  const ZContentRef* content = vc->GetContentRef();
  const int32_t e = content && content->Get() ? GetContentBorderX(*content->Get(), drawer) : 0;
  const ZRect& client = control->placement.clientRect;
  const ZRect c{client.left + e, client.top, client.right - e, client.bottom};
  auto* knob = dynamic_cast<ZKnob*>(control);
  const bool fitted = knob && (knob->knobFlags & ZKnob::kFitToTexts);
  ZColor t;
  drawer.GetStyleColor(t, 1);
  const bool upper = control->flags.upperCase;
  const uint8_t alignment = n.centerText ? 25 : 24;
  const int32_t middle = (c.top + c.bottom) / 2;
  try {
    // The control's own flag is switched for each text and put back on both the normal and the
    // throwing path. Left changed, it would alter how the control's text is treated later.
    control->flags.upperCase = upper && n.upperCaseName;
    ZString label;
    if (knob) {
      ZContentRef l = knob->GetLabelContent();
      if (l.Get()) label = l.GetText();
    }
    if (!label.IsEmpty()) {
      // Drawn by the case rule it was measured with (MeasureKnobTexts).
      ZFont* font = GetFont(n.fontLabel, control, f);
      if (font && font->upperCase) {
        label = ZFont::LabelCase(label);
        font = font->AsTyped();
      }
      drawer.AlignedTextOut(font, {c.left, c.top, c.right, middle}, label, alignment,
                            TextColour(t, n.labelRules, control, *this), zmode::kAlphaBlend);
    }
    control->flags.upperCase = false;
    ZColor u = t;
    u.SetA(uint8_t(((uint32_t(u.A()) + 1) * n.valueAlpha) >> 8));
    if (n.valueLightness != 0) {
      uint8_t h, sat, val;
      ZColor::ToHsv(u, h, sat, val);
      ZColor::FromHsv(u, h, sat, uint8_t(std::clamp(int32_t(val) + n.valueLightness, 0, 255)));
    }
    // The value text is dimmed twice, first by valueAlpha and then by 180. An opaque colour with a
    // valueAlpha of 128 ends at 129 * 180 >> 8 = 90.
    u.SetA(uint8_t(((uint32_t(u.A()) + 1) * 180) >> 8));
    const ZString units = content && content->Get() ? content->GetText() : ZString();
    if (!units.IsEmpty() && fitted) {
      // The control was measured to hold the text: nothing to cut.
      drawer.AlignedTextOut(GetFont(n.fontUnits, control, f), {c.left, middle, c.right, c.bottom}, units,
                            alignment, TextColour(u, n.unitsRules, control, *this), zmode::kAlphaBlend);
    } else if (!units.IsEmpty()) {
      // A text the control was not sized for may be too long, so it is cut to the lower half and
      // cannot run over the label or the neighbours.
      const ZRect box{c.left, middle, c.right, c.bottom};
      const ZRect saved = drawer.GetClipRect();
      const ZRect clip = Intersect(saved, box);
      if (!clip.IsEmpty()) {
        drawer.SetClipRect(clip);
        drawer.AlignedTextOut(GetFont(n.fontUnits, control, f), box, units, alignment,
                              TextColour(u, n.unitsRules, control, *this), zmode::kAlphaBlend);
        drawer.SetClipRect(saved);
      }
    }
  } catch (...) {
    control->flags.upperCase = upper;
    throw;
  }
  control->flags.upperCase = upper;
}

// The knob's square in height, less the border of the control type; in width it runs to the
// control's right edge. For a control of 100 by 40, a knob of 32 and borders of 2, without a value
// button, this is 2, 6, 97, 33.
ZRect ZTexturedStyle::GetKnobTextRect(const ZKnobElement& n, ZControl* control) {
  const ZPoint s = control->EffectiveSize();
  const int32_t sH = ScaleY(KnobImageSize(n).y);
  const ZPoint b = TypeEntry(control->ControlType()).border;
  const int32_t bx = ScaleX(b.x), by = ScaleY(b.y);
  return {n.enableValueButton ? bx + sH - 1 : bx, (s.y - sH) / 2 + by, s.x - 1 - bx, (s.y - sH) / 2 + sH - by - 1};
}

void ZTexturedStyle::MeasureKnobTexts(const ZKnobElement& n, ZControl* control, int32_t& width, int32_t& height) {
  auto* k = dynamic_cast<ZKnob*>(control);
  if (!k) {
    control->fontIndex = n.fontLabel;
    return;
  }
  ZLockGuard hold(k->ContentLock());
  if (k->knobFlags & ZKnob::kFitToTexts) {
    // The value text in the units font sets the size; the label may widen it.
    control->fontIndex = n.fontUnits;
    // The qualified name calls the base version directly, without virtual dispatch. It reads the
    // control's fontIndex as set just before, so the order of the two lines matters.
    k->ZValueControl::GetContentSize(width, height);
  }
  control->fontIndex = n.fontLabel;
  ZContentRef label = k->GetLabelContent();
  if (!label.Get()) return;
  const bool upper = control->flags.upperCase;
  // The same case rule as in PaintKnob: measured in another case, the label could come out wider
  // than the room reserved for it.
  control->flags.upperCase = upper && n.upperCaseName;
  // An empty bitmap is enough, because this drawer only measures.
  ZBitmap none;
  ZDrawerToZBitmap drawer(none, control->MakeStyleContext());
  ZPoint size;
  try {
    size = ::GetContentSize(label, drawer);
  } catch (...) {
    control->flags.upperCase = upper;
    throw;
  }
  control->flags.upperCase = upper;
  // The label can only enlarge the sizes passed in; without a label they stay as they were.
  width = std::max(width, size.x);
  height = std::max(height, size.y);
}

void ZTexturedStyle::GetExtraBorders(ZControl* control, int32_t& x, int32_t& y) {
  MeasureKnobTexts(control->IsControlType(ZControlType::kRotator) ? rotator : knob, control, x, y);
}
