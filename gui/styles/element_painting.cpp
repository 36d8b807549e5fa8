// Painting of the textured style's elements. Sections:
//   1. the colourise cache and one image state (image choice, strips, arcs, the
//      state's rectangle)
//   2. the state choice of an element
//   3. painting by control type (framed elements, check boxes, scroll bars, the grip)
//   4. the rows, tabs, tree marks and splitters the controls ask for
//   5. client rectangles, outer sizes and the dark-text rule
#include <algorithm>
#include <cmath>

#include "graphics/bitmapdrawer/bitmap_layout.h"
#include "graphics/core/box_frame.h"
#include "gui/content/content.h"
#include "gui/controls/check_box.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/value_control.h"
#include "gui/styles/caption_buttons.h"
#include "gui/styles/textured_style.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"
#include "gui/window/control.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Both rectangles have inclusive edges. When they don't meet, the result has right < left or
// bottom < top, so a caller has to test IsEmpty before using it.
ZRect Intersect(const ZRect& a, const ZRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The control's element rectangle in its own coordinates.
ZRect ElementRect(const ZControl* control) {
  // The edges are inclusive: a 100 x 20 control gives {0, 0, 99, 19}. The painters below rely on
  // this rectangle starting at 0, 0.
  const ZPoint s = control->EffectiveSize();
  return {0, 0, s.x - 1, s.y - 1};
}

// Values above 255 saturate; the plain cast to a byte would wrap 256 round to 0.
ZColor WithAlpha(ZColor c, uint32_t a) {
  c.SetA(uint8_t(std::min<uint32_t>(a, 255)));
  return c;
}

// Weighted lightness above the middle (the tree marks' rule).
bool IsLight(ZColor c) { return 19595u * c.R() + 38469u * c.G() + 7471u * c.B() >= (1u << 23); }

}  // namespace

// ==== 1. one image state ===========================================================

ZBitmap& ZColorizeCache::Get(const ZBitmap& source, ZColor colour, const ZImageState& state) {
  // The list is kept in order of last use. A hit at place i is rotated to the front and the
  // entries before it move down by one, so the back holds the one unused for longest. The key is
  // the colour alone, so one cache serves one source bitmap painted with one state's settings.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].first == colour.value) {
      if (i != 0)
        std::rotate(entries.begin(), entries.begin() + ptrdiff_t(i), entries.begin() + ptrdiff_t(i) + 1);
      return *entries.front().second;
    }
  }
  // Trimming happens before the insertion, so the cache holds up to kKept + 1 bitmaps afterwards.
  // An evicted bitmap is destroyed here: a reference from an earlier Get is good only until a
  // later miss drops its entry.
  if (entries.size() >= kKept) {
    entries.resize(kKept);
    if (entries.capacity() > 127) entries.shrink_to_fit();
  }
  auto copy = std::make_unique<ZBitmap>(source);
  ZColorAdjustment adjust;
  adjust.enabled = true;
  // The tint's strength is the colour's alpha scaled by the state's setting: alpha 127 with a
  // setting of 200 gives (128 * 200) >> 8 = 100. The + 1 lets alpha 255 pass the setting through
  // unchanged.
  adjust.tint = WithAlpha(colour, ((uint32_t(colour.A()) + 1) * uint32_t(state.changeColorByColorize & 0xFF)) >> 8);
  adjust.useTintSaturation = state.controlSaturation != 0;
  adjust.changeValue = state.colorizeWithBrightness != 0;
  adjust.valueMode = state.colorizationAlgorithm;
  copy->AdjustHsv(adjust);
  entries.emplace(entries.begin(), colour.value, std::move(copy));
  // The bitmap lives on the heap behind its entry, so reordering the list doesn't move it.
  return *entries.front().second;
}

// The first layer whose minimum size fits wins, so layers with larger minimums must stand before
// smaller ones or they are not reached. A lone layer is used whatever its minimum. With several
// and none fitting the result is null, and Paint then draws just the state's rectangle.
ZImageLayer* ZImageState::ChooseImage(int32_t w, int32_t h) const {
  if (images.empty()) return nullptr;
  if (images.size() == 1) return images[0].get();
  for (const auto& im : images)
    if (im->minw <= w && im->minh <= h) return im.get();
  return nullptr;
}

// The strip is a column of square frames with side w, and v picks one from first to last. A 32 x
// 320 strip has k = 10 frames: v = 0.26 gives 2.34, frame 2, and v = 0.5 gives 4.5, frame 4. Rows
// beyond the last whole square are ignored. A bitmap wider than it is high gives -1, which makes
// Paint skip the image.
int32_t ZImageState::StripFrame(int32_t w, int32_t h, double v) {
  if (w < 1 || h < w) return -1;
  const int32_t k = h / w;
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, 0.0, 1.0);
  return int32_t(std::nearbyint(double(k - 1) * v));  // ties to even in the default rounding mode
}

// Draws the image first and the state's rectangle over it. How the image is used depends on the
// first case that matches: fitted unstretched, rotated by the value, laid out whole when there is
// no value, else one frame of a strip. The control may be null for the tint, which then counts as
// no colour.
void ZImageState::Paint(ZControl* control, ZDrawer& drawer, const ZRect& r, uint8_t a, bool stretch) const {
  const ZColor colorize(control ? control->GetColorize() : 0u);
  if (ZImageLayer* image = ChooseImage(r.Width(), r.Height())) {
    ZBitmap* bitmap = &image->bitmap;
    // The tinted copy has the source's size, so the strip and corner arithmetic below holds for
    // either bitmap.
    if (colorize.A() != 0 && changeColorByColorize > 0) bitmap = &image->cache.Get(image->bitmap, colorize, *this);
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    // The caller's alpha and the state's multiply, and 255 is neutral on both sides: a = 255 with
    // alpha = 127 gives (255 * 128) >> 8 = 127.
    const uint8_t a2 = uint8_t((uint32_t(a) * (uint32_t(alpha) + 1)) >> 8);
    const ZDrawingMode m = ZDrawingMode(op);
    if (w > 0 && h > 0) {
      const ZRect whole{0, 0, w - 1, h - 1};
      const double v = value ? *value : 0.0;
      if (!stretch) {
        drawer.BlitFitted(r, bitmap, whole, 0, a2, m, {-1, -1});
      } else if (rotation) {
        // A value of 0 leaves the image unturned and 1 turns it by the full sweep, 2 * pi less
        // baseAngle at both ends. With baseAngle = pi / 4 the sweep is 3 * pi / 2, so v = 0.5
        // turns it by -3 * pi / 4. Without a value the angle is 0.
        drawer.RotatedBlt(r, bitmap, whole, float(-(2 * kPi - 2 * baseAngle) * v), a2, m);
      } else if (!value) {
        // The layer's corners: they were scaled with its bitmap (the state's are only
        // the defaults its layers read).
        ProcessBitmapLayout(drawer, r, *bitmap, whole, {image->hcorner, image->vcorner}, image->fill, image->hfill,
                            image->vfill, a2, m, 1.0);
      } else if (const int32_t i = StripFrame(w, h, v); i >= 0) {
        // Frame i occupies rows i * w to i * w + w - 1: with w = 32, frame 4 is rows 128 to 159.
        const ZRect frame{0, i * w, w - 1, i * w + w - 1};
        if (arc) {
          // An arc shows just the part of the frame between the start value and the value, on the
          // same sweep as the rotation. With baseAngle = pi / 4, s = 0 and v = 0.5 it runs from pi
          // / 4 to pi. The full range is drawn as the whole frame instead, which also includes the
          // gap of 2 * baseAngle between the ends.
          const double s = startValue ? *startValue : 0.0;
          if (s < 0.0001 && v > 0.9999)
            drawer.StretchBlt(r, bitmap, frame, a2, m);
          else
            drawer.StretchBltArc(r, bitmap, frame, s * (2 * kPi - 2 * baseAngle) + baseAngle,
                                 v * (2 * kPi - 2 * baseAngle) + baseAngle, a2, m);
        } else {
          ProcessBitmapLayout(drawer, r, *bitmap, frame, {image->hcorner, image->vcorner}, image->fill, image->hfill,
                              image->vfill, a2, m, 1.0);
        }
      }
    }
  }
  // This looks at the state's own colours, before GetColors works out those for the control: a
  // state with both transparent has no rectangle, whatever the control's colour.
  if (color.A() == 0 && rectangleColor.A() == 0) return;
  ZColor f, o;
  GetColors(control, f, o);
  const uint32_t aF = ((uint32_t(f.A()) + 1) * a) >> 8, aO = ((uint32_t(o.A()) + 1) * a) >> 8;
  ZBoxFrame box;
  box.fillColour = WithAlpha(f, aF);
  box.borderColour = WithAlpha(o, aO);
  box.fillColour2 = box.fillColour;
  if (gradient >= 1) {
    // The second gradient colour keeps the hue by scaling the channels so that the brightest one,
    // m, lands on t. Bright colours get darker and dark ones lighter: (200, 100, 50) with a
    // gradient of 40 has m = 200 and t = 160, giving (160, 80, 40). Black has no proportions to
    // keep and becomes a grey of value t.
    const uint32_t m = std::max({f.R(), f.G(), f.B()}), g = uint32_t(gradient) & 0xFF;
    const uint32_t t = m >= 128 ? (m > g ? m - g : 0) : std::min<uint32_t>(m + g, 255);
    auto scale = [&](uint32_t c) { return uint8_t(m == 0 ? t : c * t / m); };
    box.fillColour2 = ZColor::FromBytes(scale(f.R()), scale(f.G()), scale(f.B()), uint8_t(aF));
  }
  // The border insets both sides and the offset shifts the whole: for r from 0 to 99 with offset 1
  // and border 3, the rectangle runs from 4 to 97.
  box.rect = {r.left + rectangleOfsX + rectangleBorderX, r.top + rectangleOfsY + rectangleBorderY,
              r.right - rectangleBorderX + rectangleOfsX, r.bottom - rectangleBorderY + rectangleOfsY};
  // Over an image, a copied rectangle that isn't opaque would wipe out what was just drawn, so it
  // is blended. Fill and border are judged separately, as one may be opaque and the other not.
  if (op == zmode::kCopy && !images.empty()) {
    box.fillMode = aF == 255 ? zmode::kCopy : zmode::kAlphaBlend;
    box.borderMode = aO == 255 ? zmode::kCopy : zmode::kAlphaBlend;
  } else {
    box.fillMode = box.borderMode = op;
  }
  box.borderWidth = lineWidth;
  box.cornerSize = cornerSize;
  box.gradientKind = gradientType;
  box.shape = cornerType;
  PaintBoxFrame(drawer, box);
}

// ==== 2. the state choice ==========================================================

const ZImageState& ZImageElement::SelectState(uint8_t f, uint8_t& alpha) const {
  // States a style leaves out fall back step by step, with the normal state as the last resort.
  // The alpha follows the flags and not the state finally chosen, so a fallback image still gets
  // the opacity of the state asked for.
  auto present = [this](int32_t i) { return states[i].present; };
  const bool hl = (f & ZControl::kPaintHovered) != 0, focused = (f & ZControl::kPaintFocused) != 0;
  if ((f & ZControl::kPaintEnabled) == 0) {
    // Disabled overrules focus, hover and press. If there is no disabled state, the normal one is
    // shown with the disabled alpha.
    alpha = stateAlpha[kStateDisabled];
    return present(kStateDisabled) ? states[kStateDisabled] : states[kStateNormal];
  }
  auto focusAndHover = [&]() -> const ZImageState& {
    if (focused) {
      if (hl && present(kStateFocusedHl)) return states[kStateFocusedHl];
      if (present(kStateFocused)) return states[kStateFocused];
    }
    if (hl && present(kStateHl)) return states[kStateHl];
    return states[kStateNormal];
  };
  if (f & ZControl::kPaintPressed) {
    // A pressed and hovered element that has only kStateClicked shows that image, but with the
    // alpha of kStateClickedHl. With neither clicked state, it falls back to its focused or
    // hovered look.
    alpha = stateAlpha[hl ? kStateClickedHl : kStateClicked];
    if (hl && present(kStateClickedHl)) return states[kStateClickedHl];
    if (present(kStateClicked)) return states[kStateClicked];
    return focusAndHover();
  }
  // The index is 0 for neither flag, 1 for focus, 2 for hover and 3 for both, so the first four
  // entries of stateAlpha must keep this order.
  alpha = stateAlpha[(focused ? 1 : 0) + (hl ? 2 : 0)];
  return focusAndHover();
}

void ZImageElement::Paint(ZControl* control, ZDrawer& drawer, const ZRect& rect, uint8_t f, bool stretch) const {
  uint8_t alpha = 255;
  const ZImageState& s = SelectState(f, alpha);
  // A control's own colour re-tints its focused look as well, and the focus mark goes
  // with it: the focus shows as the style's ring around the coloured face.
  const bool recoloured = control != nullptr && (f & ZControl::kPaintFocused) && s.changeColorByColorize > 0 &&
                          ZColor(control->GetColorize()).A() != 0;
  // The face goes down first so that the ring lies on top of it. Images painted unstretched, such
  // as check marks, get no ring.
  s.Paint(control, drawer, rect, alpha, stretch);
  if (recoloured && stretch)
    if (ZStyleWindowPainter* painter = kv::gui_internal::PainterOf(control)) painter->PaintFocusRing(control, drawer, rect);
}

// ==== 3. painting by control type ==================================================

void ZTexturedStyle::PaintFramedElement(const ZFramedElement& a, ZControl* control, ZDrawer& drawer, ZRect& r,
                                        uint8_t f) {
  // Types 1 to 3 index the caption records; any other value means a plain frame without a caption.
  // Caption rows are counted from 0, the top of the element rectangle.
  const int32_t captionType = control->CaptionType();
  if (captionType < 1 || captionType > 3) {
    a.image.Paint(control, drawer, r, f, true);
    return;
  }
  const ZCaptionElement& k = a.captions[captionType - 1];
  const int32_t c = k.captionImageHeight;
  if (!k.backgroundUnderCaption) {
    a.image.Paint(control, drawer, r, f, true);
    const ZRect saved = drawer.GetClipRect();
    // The caption is drawn over the full frame, cut to its own rows. During a partial repaint
    // below the caption the band is empty and the image is skipped.
    const ZRect band = Intersect(saved, {r.left, r.top, r.right, c - 1});
    if (!band.IsEmpty()) {
      drawer.SetClipRect(band);
      // A high caption is laid out as if it were 257 rows high, and the clip shows only its top
      // rows. The image's vertical layout then doesn't depend on the caption's height.
      k.image.Paint(control, drawer, {r.left, r.top, r.right, k.paintHighCaption ? r.top + 256 : c - 1}, f, true);
      // The clip must be put back before leaving, or everything painted after this would be cut to
      // the caption band.
      drawer.SetClipRect(saved);
    }
  } else {
    k.image.Paint(control, drawer, {r.left, r.top, r.right, c - 1}, f, true);
    // Here the frame begins below the caption instead of running under it, and a collapsed control
    // shows the caption alone. r is the caller's rectangle, so its changed top is visible after
    // the call.
    if (!control->IsCollapsed()) {
      r.top = c;
      a.image.Paint(control, drawer, r, f, true);
    }
  }
  // The text comes last so that no image covers it. While no painter is installed, captions are
  // drawn without text.
  if (g_captionTextPainter) g_captionTextPainter(*this, control, drawer);
}

ZCaptionTextPainter g_captionTextPainter = nullptr;

bool ZTexturedStyle::PaintFrame(ZControl* control, ZDrawer& drawer) {
  const bool painted = PaintElement(control, drawer);
  // List rows, tabs, menus and the caption set the flag while they paint.
  if (control->ControlType() <= 8) UpdateControlInversion(control);
  return painted;
}

void ZTexturedStyle::UpdateControlInversion(ZControl* control) {
  // A caption panel keeps the flag its caption's painter gave it.
  if (!control || dynamic_cast<ZCaptionPanel*>(control)) return;
  const int32_t type = control->ControlType();
  // Knobs are judged by their value button and other types by their registered element. A type
  // without one takes over its parent's flag, or false at the top of the tree.
  const ZImageElement* element =
      type == 13 || type == 14 ? &KnobFor(control).valueButton : TypeEntry(type).element;
  if (!element) {
    control->flags.darkText = control->Parent() ? control->Parent()->flags.darkText : false;
    return;
  }
  uint8_t alpha = 255;
  // The result can be ignored here: for a state that follows the parent, ApplyInversion has
  // already copied the parent's flag. The alpha is not needed either.
  ApplyInversion(element->SelectState(control->GetPaintState(), alpha), control);
}

void ZTexturedStyle::PaintSizeGrip(ZControl* control, ZDrawer& drawer) {
  if (!control->IsWindow() || !control->frameResizable || !(control->resizableFrameX || control->resizableFrameY))
    return;
  const ZPoint size = control->EffectiveSize();
  // The grip is a right-angled triangle in the lower right corner, kept g + 1 pixels off the edges
  // so that the frame's line stays visible.
  const int32_t g = std::max(1, window.image.states[kStateNormal].lineWidth);
  const ZPoint b = TypeEntry(2).border;
  const int32_t s = std::min(b.x, b.y);
  // The reach is one and a half times the thinner border, but at least g + 5, which leaves legs of
  // 4 pixels or more. A border of 8 gives d = 12; a border of 2 with g = 1 gives 3, raised to 6.
  int32_t d = s * 15 / 10;
  if (d < g + 5) d = g + 5;
  const int32_t W = size.x, H = size.y;
  drawer.FillTriangle({W - 1 - d, H - 1 - (g + 1)}, {W - 1 - (g + 1), H - 1 - (g + 1)}, {W - 1 - (g + 1), H - 1 - d},
                      ZColor(0xFF000000u), zmode::kAlphaBlend);
}

void ZTexturedStyle::PaintCheckBox(ZControl* control, ZDrawer& drawer, const ZRect& r, uint8_t f) {
  auto* box = dynamic_cast<ZCheckBox*>(control);
  const bool radio = box && (box->group != nullptr || (box->options & ZCheckBox::kRadio) != 0);
  const ZCheckElement& e = radio ? radioButton : checkbox;
  e.image.Paint(control, drawer, r, f, true);
  const int32_t x0 = e.image.borderX;
  // q is the width of the column the mark is centred in. It comes from the check box's "on" image
  // for radio buttons as well, so both kinds use the same column.
  int32_t q = checkbox.on.states[kStateNormal].width;
  const int32_t state = box ? box->PaintedState() : 0;
  const int32_t H = r.Height();
  if (box) {
    // A control's own image for the state replaces the style's mark, and the column widens to fit
    // it.
    if (const ZContentRef* image = box->GetStateImage(state); image && image->Get()) {
      q = std::max(q, ::GetContentSize(*image, drawer).x);
      ::PaintContent(*image, drawer, {x0, 0, x0 + q, H - 1}, -1, 255);
      return;
    }
  }
  const ZImageElement& icon = state == 1 ? e.on : state == 2 ? e.grayed : e.off;
  const ZImageState& n = icon.states[kStateNormal];
  const int32_t iw = n.width, ih = n.ShownHeight();
  // Centres the mark in the column, which has x0 on both sides: q = 16, x0 = 4 and iw = 12 give x
  // = 13 / 2 = 6. A mark higher than the control gets a negative y and sticks out at both ends.
  const int32_t x = (q + 2 * x0 - iw + 1) / 2, y = (H - ih) / 2;
  icon.Paint(control, drawer, {x, y, x + iw - 1, y + ih - 1}, f, false);
}

void ZTexturedStyle::PaintScrollBar(ZControl* control, ZDrawer& drawer, const ZRect& r, uint8_t f) {
  auto* bar = dynamic_cast<ZScrollBar*>(control);
  const ZScrollBarElement& e = ScrollBarElementOf(control);
  bool light = true;
  if (ZControl* parent = control->Parent()) {
    const ZColor c = parent->GetStyleColor(1);
    // The variant follows the parent's colour, since the bar is seen against it. The brightest
    // channel decides, and a bar without a parent counts as on light ground.
    light = std::max({c.R(), c.G(), c.B()}) >= 128;
  }
  const ZImageElement& track = light ? e.image : e.imageDark;
  const ZImageElement& locator = light ? e.locator : e.locatorDark;
  track.Paint(control, drawer, r, f, true);
  if (!bar) return;
  const bool horizontal = bar->IsHorizontal();
  // This has to run before HasThumb, ThumbStart and ThumbEnd are read, because the thumb depends
  // on the arrow and minimum sizes of the element chosen here. The sizes are taken along the bar's
  // direction; across it the thumb fills the control.
  bar->ComputeThumb(horizontal ? e.arrowSize.x : e.arrowSize.y, horizontal ? e.minimalThumb.x : e.minimalThumb.y);
  if (!bar->HasThumb()) return;
  const ZRect thumb = horizontal ? ZRect{bar->ThumbStart(), 0, bar->ThumbEnd(), r.bottom}
                                 : ZRect{0, bar->ThumbStart(), r.right, bar->ThumbEnd()};
  locator.Paint(control, drawer, thumb, f, true);
}

const ZKnobElement& ZTexturedStyle::KnobFor(const ZControl* control) const {
  const bool rotatorType = control->IsControlType(ZControlType::kRotator);
  int32_t context = -1;
  switch (control->GetParentPanelType()) {
    case 4: context = 0; break;  // control
    case 5: context = 1; break;  // display
    case 6: context = 2; break;  // editor
    default: break;
  }
  if (context < 0) return rotatorType ? rotator : knob;
  // The table holds three rotators and then three knobs, each by context: a knob in a display
  // panel is entry 3 + 1 = 4. An empty entry, like an unknown context, falls back to the style's
  // general element.
  const ZKnobElement* server = knobServers[(rotatorType ? 0 : 3) + context];
  return server ? *server : rotatorType ? rotator : knob;
}

bool ZTexturedStyle::PaintElement(ZControl* control, ZDrawer& drawer) {
  return PaintElementAs(control, drawer, control->GetPaintState());
}

// The state is passed in instead of read from the control, so a caller can paint a look the
// control isn't in. The display, editor, value and selector servers are used without a null check
// and must be set before painting.
bool ZTexturedStyle::PaintElementAs(ZControl* control, ZDrawer& drawer, uint8_t f) {
  ZRect r = ElementRect(control);
  switch (control->ControlType()) {
    case 2:
      PaintFramedElement(window, control, drawer, r, f);
      PaintSizeGrip(control, drawer);
      return true;
    case 3: PaintFramedElement(panel, control, drawer, r, f); return true;
    case 4: PaintFramedElement(this->control, control, drawer, r, f); return true;
    case 5: PaintFramedElement(*displayServer, control, drawer, r, f); return true;
    case 6: PaintFramedElement(*editorServer, control, drawer, r, f); return true;
    case 17: PaintFramedElement(edit, control, drawer, r, f); return true;
    case 23: PaintFramedElement(menu, control, drawer, r, f); return true;
    case 8: button.image.Paint(control, drawer, r, f, true); return true;
    case 9: captionButton.image.Paint(control, drawer, r, f, true); return true;
    case 10: PaintCheckBox(control, drawer, r, f); return true;
    case 11:
    case 12: {
      const ZValueElement& v = control->IsControlType(ZControlType::kTracker) ? tracker : vtracker;
      double a = 0, b = 0;
      TrackerValues(control, a, b);
      auto* vc = dynamic_cast<ZValueControl*>(control);
      const bool withButton = vc && (vc->options & ZValueControl::kValueBox) != 0;
      return PaintTracker(v, control, drawer, a, b, r, f, withButton);
    }
    case 13:
    case 14: PaintKnob(KnobFor(control), control, drawer, f); return true;
    case 15:
    case 16: PaintScrollBar(control, drawer, r, f); return true;
    case 18:
    case 19: valueServer->Paint(control, drawer, r, f, true); return true;
    case 20: selectorServer->Paint(control, drawer, r, f, true); return true;
    case 21: {
      double fraction = 0;
      if (auto* bar = dynamic_cast<ZProgressBar*>(control)) {
        fraction = bar->GetFraction(bar->Position());
        // Such a bar shows no progress while it or an ancestor is disabled; the empty track is
        // still painted.
        if (bar->textOnlyWhenEnabled && !bar->IsEnabledInTree()) fraction = 0;
      }
      PaintTracker(progressBar, control, drawer, 0, fraction, r, f, false);
      return true;
    }
    case 22: tabset.image.Paint(control, drawer, r, f, true); return true;
    case 24: menubar.image.Paint(control, drawer, r, f, true); return true;
    default: return true;  // "empty", "nobackground", "static": nothing
  }
}

// ==== 4. rows, tabs, tree marks, splitters ============================================

bool ZTexturedStyle::ApplyInversion(const ZImageState& s, ZControl* control) {
  // Returns true only when the flag was copied from the parent. List rows, tabs and menu items use
  // that to put their own default in its place.
  switch (s.inversion) {
    case 0: control->flags.darkText = false; return false;
    case 1: control->flags.darkText = true; return false;
    case 2:
      control->flags.darkText = control->Parent() ? control->Parent()->flags.darkText : false;
      return true;
    default: {
      ZColor c, o;
      s.GetColors(control, c, o);
      // The two measures can disagree: (200, 100, 50) has a weighted lightness of 124 but a
      // maximum of 200, so a limit of 128 sets dark text only under the second. The weights add up
      // to 65535, so white comes out as 254, not 255.
      const uint32_t light = metrics_[kMetricAutoColorInvertPhysical] != 0
                                 ? (19595u * c.R() + 38469u * c.G() + 7471u * c.B()) >> 16
                                 : std::max({c.R(), c.G(), c.B()});
      control->flags.darkText = int32_t(light) >= metrics_[kMetricAutoColorInvertLimit];
      return false;
    }
  }
}

void ZTexturedStyle::PaintControlCheckIcon(ZDrawer& drawer, int32_t checkState, const ZRect& rect) {
  ZAlphaMask& mask = checkIcons[checkState == 1 || checkState == 3 ? 0 : checkState == 2 ? 2 : 1];
  if (mask.Width() <= 0 || mask.Height() <= 0) return;
  const uint8_t state = drawer.GetStyleState();
  // The factors multiply, so several states at once add up their effect: an icon alpha of 200 with
  // a focus factor of 0.8 and a hover factor of 0.5 ends at 80. The product is clamped before it
  // scales the text colour's own alpha.
  float factor = (state & ZControl::kPaintEnabled) ? 1.0f : StateAlpha(0);
  if (state & ZControl::kPaintFocused) factor *= StateAlpha(1);
  if (state & ZControl::kPaintHovered) factor *= StateAlpha(2);
  if (state & ZControl::kPaintPressed) factor *= StateAlpha(3);
  const float alpha = std::clamp(float(checkIconAlpha) * factor, 0.0f, 255.0f);
  ZColor text;
  drawer.GetStyleColor(text, 1);
  text.SetA(uint8_t((uint32_t(text.A()) * uint32_t(alpha)) / 255));
  drawer.DrawAlphaMaskFitted(rect, mask, {0, 0, mask.Width() - 1, mask.Height() - 1}, 0, text, zmode::kAlphaBlend,
                             {-1, -1});
}

void ZTexturedStyle::PaintListItem(ZControl* control, ZDrawer& drawer, const ZRect& rect, uint32_t itemFlags,
                                   bool paintBackground) {
  const bool isMenu = control->IsControlType(ZControlType::kMenu);
  const ZImageElement& selectorElement = isMenu ? menuSelector : listSelector;
  const ZImageElement& selected = isMenu ? menuSelectedItem : listSelectedItem;
  uint8_t f = drawer.GetStyleState();
  // Bit 4 of the item flags marks an enabled row. Without it the row is painted disabled even
  // though the control is enabled.
  if ((itemFlags & 4) == 0) f &= uint8_t(~1u);
  bool painted = false;
  if (itemFlags & 8) {
    // The selection goes under the selector, so a selected row under the selector shows both.
    selected.Paint(control, drawer, rect, f, true);
    if (paintBackground) selectorElement.Paint(control, drawer, rect, f, true);
    painted = true;
  } else if (paintBackground) {
    selectorElement.Paint(control, drawer, rect, f, true);
    painted = true;
  }
  uint8_t alpha = 255;
  const bool byParent = painted && ApplyInversion(selected.SelectState(control->GetPaintState(), alpha), control);
  // Setting darkText equal to darkTextFlip makes UsesAlternateColors start from false, so a row
  // with no look of its own uses the normal text colours.
  if (byParent || !painted) control->flags.darkText = control->flags.darkTextFlip;
}

void ZTexturedStyle::PaintTreeExpander(ZControl* control, ZDrawer& drawer, const ZRect& rect, int32_t centreX,
                                       int32_t centreY, bool open) {
  ZColor l = control->GetStyleColor(1);
  if (treeInvertLineColor) l = ZColor(((IsLight(l) ? 0x000000u : 0xFFFFFFu)) | (uint32_t(l.A()) << 24));
  // k is black or white, whichever contrasts with the final l, and keeps its alpha. It must be
  // worked out after the inversion: a light grey l turns black first, and k is then white.
  const ZColor k((IsLight(l) ? 0x000000u : 0xFFFFFFu) | (uint32_t(l.A()) << 24));
  const ZPoint centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  const int32_t radius = (rect.right - rect.left + 1) / 2 - 2;
  // A closed node is a disc in the line colour with a plus in the contrast colour; an open one is
  // a contrast disc with an outline and no sign. The disc is centred in the rectangle, while the
  // plus uses the centre given by the caller.
  if (!open) {
    drawer.FillCircle(centre, radius, l, zmode::kAlphaBlend);
    drawer.Circle(centre, radius, l, zmode::kAlphaBlend);
    const ZPen pen{k, 1, zmode::kAlphaBlend};
    drawer.Line({rect.left + treeParentCrossOffset, centreY}, {rect.right - treeParentCrossOffset, centreY}, pen);
    drawer.Line({centreX, rect.top + treeParentCrossOffset}, {centreX, rect.bottom - treeParentCrossOffset}, pen);
  } else {
    drawer.FillCircle(centre, radius, k, zmode::kAlphaBlend);
    drawer.Circle(centre, radius, l, zmode::kAlphaBlend);
  }
}

void ZTexturedStyle::PaintTreeLine(ZControl* control, ZDrawer& drawer, int32_t x1, int32_t y1, int32_t x2,
                                   int32_t y2) {
  ZColor l = control->GetStyleColor(1);
  if (treeInvertLineColor) l = ZColor(((IsLight(l) ? 0x000000u : 0xFFFFFFu)) | (uint32_t(l.A()) << 24));
  drawer.Line({x1, y1}, {x2, y2}, ZPen{l, 1, zmode::kAlphaBlend});
}

void ZTexturedStyle::PaintTab(ZControl* control, ZDrawer& drawer, const ZRect& rect, bool selected) {
  const ZImageElement& e = selected ? tabset.selectedItem : tabset.item;
  const uint8_t f = drawer.GetStyleState();
  e.Paint(control, drawer, rect, f, true);
  uint8_t alpha = 255;
  // A tab that would follow its parent gets the control's default instead, which
  // UsesAlternateColors reads as normal colours.
  if (ApplyInversion(e.SelectState(f, alpha), control)) control->flags.darkText = control->flags.darkTextFlip;
}

void ZTexturedStyle::PaintMenuBarItem(ZControl* control, ZDrawer& drawer, const ZRect& rect, bool selected,
                                      bool enabled) {
  const ZImageElement& e = selected ? menubar.selectedItem : menubar.item;
  uint8_t f = drawer.GetStyleState();
  if (!enabled) f &= uint8_t(~1u);
  e.Paint(control, drawer, rect, f, true);
  uint8_t alpha = 255;
  if (ApplyInversion(e.SelectState(f, alpha), control)) control->flags.darkText = control->flags.darkTextFlip;
}

void ZTexturedStyle::PaintSplitter(ZControl* control, ZDrawer& drawer, const ZRect& rect, int32_t orientation,
                                   bool dragged) {
  // The drawer's own bit 8 is cleared first, so this look depends on dragged alone and not on a
  // press elsewhere in the control.
  const uint8_t f = uint8_t((drawer.GetStyleState() & ~8u) | (dragged ? 8u : 0u));
  (orientation == 2 ? vsplitter : hsplitter).Paint(control, drawer, rect, f, true);
}

// ==== 5. geometry and the dark-text rule ==============================================

bool ZTexturedStyle::UsesAlternateColors(ZControl* control, uint8_t state) {
  // The two flags cancel out when equal. A press turns the result round for types that ask for it,
  // so pressed text can switch colours without touching the stored flag.
  bool flag = control->flags.darkText != control->flags.darkTextFlip;
  if ((state & ZControl::kPaintPressed) && TypeEntry(control->ControlType()).invertClicked) flag = !flag;
  return flag;
}

ZRect ZTexturedStyle::ClientRectFor(ZControl* control, const ZRect& outer) {
  const int32_t type = control->ControlType();
  auto* vc = dynamic_cast<ZValueControl*>(control);
  const bool valueButton = vc && (vc->options & ZValueControl::kValueBox) != 0;
  ZRect client;
  bool filled = false;
  // The value box must be enabled both in the style and on the control. If its rectangle is empty,
  // filled stays false and the base style's client area is used.
  if ((type == 11 && tracker.enableValueButton && valueButton) ||
      (type == 12 && vtracker.enableValueButton && valueButton)) {
    const ZRect b = type == 11 ? GetTrackerValueButtonRect(control) : GetVTrackerValueButtonRect(control);
    if (!b.IsEmpty()) {
      client = b.Moved(outer.left, outer.top);
      filled = true;
    }
  } else if (type == 13 || type == 14) {
    client = GetKnobTextRect(KnobFor(control), control).Moved(outer.left, outer.top);
    filled = true;
  }
  if (!filled) client = ZBaseStyle::ClientRectFor(control, outer);
  ZPoint offset = TypeEntry(type).contentOffset;
  // A pressed button moves its content without resizing it: with a move of 1, 1 a client area of
  // {4, 4, 95, 15} becomes {5, 5, 96, 16}.
  if ((type == 8 || type == 9) && (control->GetPaintState() & ZControl::kPaintPressed)) {
    const ZButtonElement& b = type == 8 ? button : captionButton;
    offset.x += b.contentMoveX;
    offset.y += b.contentMoveY;
  }
  return client.Moved(offset.x, offset.y);
}

ZPoint ZTexturedStyle::OuterForClient(ZControl* control, ZPoint client) {
  const int32_t type = control->ControlType();
  if (type == 13 || type == 14) {
    const ZKnobElement& n = KnobFor(control);
    const ZPoint b = TypeEntry(type).border;
    const int32_t bx = ScaleX(b.x), by = ScaleY(b.y);
    const int32_t e = ScaleY(KnobImageSize(n).y);
    // With a value button the text stands beside the knob, so widths add up; otherwise they share
    // the space and the larger counts. For a client of 40 x 12, borders of 2 and an image of 32,
    // that is 76 x 32 against 44 x 32.
    const int32_t w = n.enableValueButton ? client.x + e + 2 * bx : std::max(client.x + 2 * bx, e);
    return {w, std::max(client.y + 2 * by, e)};
  }
  if (type == 15 || type == 16) {
    const ZScrollBarElement& e = type == 15 ? hscrollbar : vscrollbar;
    const ZImageState& n = e.image.states[kStateNormal];
    return {std::max({client.x, n.width, e.scrollBarSize}), std::max({client.y, n.ShownHeight(), e.scrollBarSize})};
  }
  const ZPoint b = BorderOf(control, 0);
  const int32_t caption =
      control->CaptionType() != 0
          ? GetCaptionHeight(type, control->CaptionType(), control->flags.windowBorder)
          : -1;
  int32_t w = client.x + 2 * b.x;
  // The caption's height takes the place of the top border: a client height of 100 with borders of
  // 4 needs 108, or 124 with a caption of 20. The -1 keeps "no caption" apart from a caption of
  // height 0.
  int32_t h = caption >= 0 ? client.y + b.y + caption : client.y + 2 * b.y;
  if (type == 21) {
    const ZImageState& n = progressBar.image.states[kStateNormal];
    w = std::max(w, n.width);
    h = std::max(h, n.ShownHeight());
  }
  return {w, h};
}
