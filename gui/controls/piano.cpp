/*
 * Lays out, paints and operates a piano keyboard. Painting works out each key's rectangles and
 * stores them, and mouse handling looks keys up in those stored rectangles, so a key can be hit
 * only after a paint. The scroll position is kept in unzoomed pixels and multiplied by the zoom
 * when painting; where there is a zoomer, its position leads and the stored one is a rounded copy.
 * Presses change the caller's mark arrays or the selected key and post events to the main queue. A
 * timer tick compares a list of state values with the last one, which catches marks the caller
 * writes directly.
 */
#include "gui/controls/piano.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/content_ref.h"
#include "data/data_item.h"
#include "data/variant.h"
#include "gui/content/name_tables.h"
#include "gui/controls/button.h"
#include "gui/controls/zoomer.h"
#include "gui/factory/object_layout.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"
#include "gui/window/windows.h"

namespace {

// Per semitone: the upper and lower right ends in an octave 112 wide, and black.
struct KeyShape {
  int32_t upper, lower;
  bool black;
};
// A black key repeats the lower end of the white key before it, so the next white key's lower part
// starts in the right place. Entries 0 and 1 both give 15, and key 2 starts at 16.
constexpr KeyShape kShapes[12] = {{9, 15, false},  {19, 15, true},  {27, 31, false}, {37, 31, true},
                                  {46, 46, false}, {55, 62, false}, {65, 62, true},  {73, 78, false},
                                  {83, 78, true},  {91, 94, false}, {101, 94, true}, {110, 110, false}};

// Ties go to even, as the keyboard's geometry expects.
int32_t RoundEven(double v) { return int32_t(std::nearbyint(v)); }

ZColor Rgb(uint32_t rgb, uint8_t alpha) { return ZColor(uint32_t(alpha) << 24 | (rgb & 0xFFFFFFu)); }

// Takes 60 percent of each colour channel, rounded down, and keeps the alpha: 101 becomes 60. Used
// for marked black keys.
ZColor Dark(ZColor c) {
  auto d = [](uint8_t v) { return uint8_t(std::min(255, int32_t(v * 0.6))); };
  return ZColor::FromBytes(d(c.R()), d(c.G()), d(c.B()), c.A());
}

// Moves the largest channel by delta (held to 0..255) and scales the others with it;
// all channels become `none` when they are all 0.
ZColor ScaleLargest(ZColor c, int32_t delta, uint8_t none) {
  const int32_t r = c.R(), g = c.G(), b = c.B();
  const int32_t m = std::max({r, g, b});
  // Black has no proportions to scale and would divide by zero below.
  if (m == 0) return ZColor::FromBytes(none, none, none, c.A());
  // With a delta of 20, (100, 50, 0) becomes (120, 60, 0), while a largest channel of 240 stops at
  // 255. With -40, a largest channel of 20 ends at 0, which gives black.
  const int32_t n = std::clamp(m + delta, 0, 255);
  return ZColor::FromBytes(uint8_t(r * n / m), uint8_t(g * n / m), uint8_t(b * n / m), c.A());
}

// All four edges belong to the rectangle. The {0, 0, -1, -1} stored for a black key's lower part
// therefore holds no point.
bool Inside(ZPoint p, const ZRect& r) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

}  // namespace

// Scroll kind 0 fits the keys to the width, 1 adds two repeater buttons, 2 and 3 add a zoomer
// below. The flags are assigned as a whole here, so a caller who wants others sets them after
// construction.
ZPiano::ZPiano(ZControl* parent, const ZString& id, int32_t scrollKind) : ZControl(parent, id) {
  pianoFlags = scrollKind == 0 ? uint8_t(kFitToWidth | kOctaveLabels) : uint8_t(kOctaveLabels | kMayShrink);
  if (scrollKind == 2 || scrollKind == 3) {
    zoomer_ = new ZZoomer(this, ZString("Zoomer"), 1, 0, 1.0,
                          scrollKind == 3 ? ZZoomer::kZoomInButton | ZZoomer::kZoomOutButton : 0, 1e-8);
    auto* layout = new ZSideLayout(this, ZSideLayout::kBottom);
    layout->AddControlAndResetPlacement(zoomer_);
    // The piano keeps the zoom factor itself: the zoomer's zoom events step zoom_, and
    // ApplyZoomRange then hands the zoomer its new page size.
    zoomer_->zoomerFlags |= ZZoomer::kZoomByEvents;
    zoomer_->changeEvent.Connect(this, &ZPiano::OnZoomerChanged);
    zoomer_->zoomInEvent.Connect(this, &ZPiano::OnZoomIn);
    zoomer_->zoomOutEvent.Connect(this, &ZPiano::OnZoomOut);
  } else if (scrollKind == 1) {
    // The icon name also serves as the button's id.
    auto make = [&](const char* icon, int32_t side) {
      ZContentRef content;
      ZContentRef::FromIcon(content, StdIconNames().Find(ZString(icon)), 24);
      auto* b = new ZRepeaterButton(this, ZString(icon), content);
      auto* layout = new ZSideLayout(this, side);
      layout->AddControlAndResetPlacement(b);
      b->flags.tabStop = false;
      b->help.useParentHelp = true;
      return b;
    };
    leftButton_ = make("lefttriangle", ZSideLayout::kLeft);
    rightButton_ = make("righttriangle", ZSideLayout::kRight);
    leftButton_->buttonClickEvent.Connect(this, &ZPiano::OnScrollLeft);
    rightButton_->buttonClickEvent.Connect(this, &ZPiano::OnScrollRight);
  }
  // Without a ZWindows instance there is no refresh tick, and marks written straight into the
  // arrays show only at the next repaint.
  if (ZWindows* windows = ZWindows::Get()) windows->Timer().tickEvent.Connect(this, &ZPiano::OnRefreshTick);
}

// --- geometry ---------------------------------------------------------------------------

int32_t ZPiano::ScaleX(int32_t v) const {
  ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this);
  return p ? p->ScaleValue(const_cast<ZPiano*>(this), v, false) : v;
}

int32_t ZPiano::ScaleY(int32_t v) const {
  ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this);
  return p ? p->ScaleValue(const_cast<ZPiano*>(this), v, true) : v;
}

// The unzoomed width of all keys. Multiplying before dividing keeps part octaves: at scale 1, 128
// keys give 14336 / 12 = 1194. A negative key count gives 0.
int32_t ZPiano::TotalWidth() const { return ScaleX(kOctaveWidth) * std::max(keyCount, 0) / 12; }

// The client rectangle includes its right edge, hence the 1.
int32_t ZPiano::ClientWidth() const { return placement.clientRect.right - placement.clientRect.left + 1; }

void ZPiano::GetContentSize(int32_t& width, int32_t& height) {
  // With kMayShrink the layout may make the piano narrower than its keys, and the rest is reached
  // by scrolling. Otherwise it asks for the full width at the present zoom.
  width = (pianoFlags & kMayShrink) ? 1 : ScaleX(Zoom() * kOctaveWidth) * std::max(keyCount, 0) / 12;
  height = ScaleY(56 + keyAreaHeight);
}

// Reading has a side effect: it refreshes the stored position from the zoomer. ScrollPosition()
// returns the stored value alone, so it can lag behind the zoomer until this runs.
int32_t ZPiano::CurrentPosition() {
  if (zoomer_) scrollPosition_.Set(RoundEven(zoomer_->Position()));
  return scrollPosition_.Get();
}

void ZPiano::ApplyZoomRange() {
  if (!zoomer_ || IsFit()) return;
  // The page is the visible width in unzoomed pixels: 300 pixels at zoom 2 show 150 of them.
  zoomer_->SetRange(0, TotalWidth(), zoomer_->Position(), double(ClientWidth()) / Zoom(), false);
}

void ZPiano::SetScrollPosition(int32_t position) {
  if (!IsFit()) {
    const int32_t total = TotalWidth();
    if (zoomer_) {
      zoomer_->SetRange(0, total, position, double(ClientWidth()) / Zoom(), false);
      // Read back from the zoomer, so that the stored copy matches what the zoomer really holds.
      scrollPosition_.Set(RoundEven(zoomer_->Position()));
    } else {
      // The outer max comes last, so keys narrower than the control give 0 and not a negative
      // position. With 1194 pixels of keys in 300, the largest position is 894.
      position = std::max(std::min(position, total - ClientWidth()), 0);
      scrollPosition_.Set(position);
    }
  }
  Invalidate();
}

// Does nothing while the key's left end is visible, else centres that end. The end is taken as an
// even twelfth of an octave, not from the key shapes. At scale and zoom 1, key 60 lies at 560; in
// a width of 300 scrolled to 0 that is out of view, so the position becomes 410.
void ZPiano::ScrollKeyIntoView(int32_t key) {
  const int32_t width = ClientWidth();
  if (IsFit() || width < 1) return;
  const int32_t position = CurrentPosition();
  const int32_t x = int32_t(ScaleX(Zoom() * kOctaveWidth) * (key / 12.0));
  // The stored position is unzoomed and x is zoomed, so they are compared after multiplying; the
  // division further down turns the result back.
  const int64_t start = int64_t(position) * Zoom();
  if (start <= x && x < start + width) return;
  SetScrollPosition((x - width / 2) / Zoom());
}

// The new binding is kept even when its value equals the old one; then there is no repaint and no
// scrolling. No change event is posted from here.
void ZPiano::SetSelectedKey(const ZBinding<int32_t>& key, bool scrollIntoView) {
  const int32_t before = selectedKey_.Get();
  selectedKey_ = key;
  if (selectedKey_.Get() == before) return;
  Invalidate();
  if (scrollIntoView) ScrollKeyIntoView(selectedKey_.Get());
}

void ZPiano::UpdatePlacement() {
  // The base class goes first, because the range and the limits below are worked out from the
  // client rectangle.
  ZControl::UpdatePlacement();
  if (!IsFit()) {
    if (zoomer_)
      ApplyZoomRange();
    else
      SetScrollPosition(scrollPosition_.Get());
  }
  if (pianoFlags & kKeepSelectedInView) {
    // In these cases clicks do not set the selected key: mode 0 ignores them, and a layer with an
    // array toggles marks instead.
    if (mode == 0 || (mode >= 1 && mode <= 4 && marks[mode - 1])) return;
    ScrollKeyIntoView(selectedKey_.Get());
  }
}

// The lowest layer wins when several mark the same key. A layer without an array shows the
// selected key instead, but only while it is the active mode: with mode 2, no second array and key
// 9 selected, key 9 is in layer 2.
int32_t ZPiano::KeyLayer(int32_t key) const {
  for (int32_t n = 1; n <= 4; ++n) {
    const uint8_t* layer = marks[n - 1];
    if (layer ? layer[key] != 0 : (mode == n && key == selectedKey_.Get())) return n;
  }
  return 0;
}

// The blank pixels between keys belong to no rectangle, so a point there gives -1.
int32_t ZPiano::HitTest(ZPoint point) const {
  const size_t n = std::min(upper_.size(), lower_.size());
  for (size_t k = 0; k < n; ++k)
    if (Inside(point, upper_[k]) || Inside(point, lower_[k])) return int32_t(k);
  return -1;
}

// --- painting ---------------------------------------------------------------------------

void ZPiano::PaintContent(ZDrawer& drawer) {
  BeforePaint();
  const ZRect cr = placement.clientRect;
  // With a positive keyAreaHeight the keys take only that height at the bottom, and the space
  // above them stays free.
  const int32_t keysTop = keyAreaHeight > 0 ? cr.bottom - ScaleY(keyAreaHeight) : cr.top;
  const int32_t labels = (pianoFlags & kOctaveLabels) ? ScaleY(14) : 0;
  const int32_t keysBottom = cr.bottom - labels;
  const int32_t split = keysTop + (keysBottom - keysTop) * 2 / 3;

  ZColor c1, layerColour[5];
  drawer.GetStyleColor(c1, 1);
  // The alpha of standard colour 1 serves as the opacity of the whole keyboard. Layers 1 to 3 take
  // standard colours 2 to 4, and layer 4 takes the caller's markColour4.
  const uint8_t a = c1.A();
  for (int32_t i = 2; i <= 4; ++i) drawer.GetStyleColor(layerColour[i - 1], i);
  layerColour[4] = ZColor(markColour4);

  const int32_t count = std::clamp(keyCount, 0, 128);
  // Done before the early returns, so HitTest cannot find keys left over from an earlier, larger
  // count.
  upper_.assign(size_t(count), ZRect{});
  lower_.assign(size_t(count), ZRect{});
  // A keyboard without keys has no width to fit: nothing to paint or hit.
  if (count == 0) return;

  const ZRect saved = drawer.GetClipRect();
  // Painting stays within both the clip it was given and the client area; the given clip is put
  // back at the end.
  const ZRect clip{std::max(saved.left, cr.left), std::max(saved.top, cr.top), std::min(saved.right, cr.right),
                   std::min(saved.bottom, cr.bottom)};
  if (clip.IsEmpty()) return;
  drawer.SetClipRect(clip);

  const bool fit = IsFit();
  const int32_t zoom = Zoom();
  int32_t offset = 0, octave = kOctaveWidth;
  double f = 1;
  if (fit) {
    // Here 24 keys are 224 units wide, so a client width of 336 gives a factor of 1.5.
    f = double(ClientWidth()) / double(kOctaveWidth * count / 12 > 0 ? kOctaveWidth * count / 12 : 1);
  } else {
    offset = CurrentPosition() * zoom;
    octave = ScaleX(zoom * kOctaveWidth);
  }
  const int32_t base = cr.left - offset;
  int32_t o = base, previousU = 0, previousV = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = k / 12, s = k % 12;
    const KeyShape& t = kShapes[s];
    // Each octave start is computed from the base, not added to the one before, so rounding errors
    // do not pile up.
    if (s == 0) o = base + RoundEven(i * double(octave) * f);
    int32_t u, v;
    if (fit) {
      // In fit mode the finished position is rounded once. When scrolling, each table end is
      // scaled first and then multiplied, so zoom 2 turns an end of 9 into exactly 18.
      u = base + RoundEven((double(octave) * i + t.upper) * f);
      v = base + RoundEven((double(octave) * i + t.lower) * f);
    } else {
      u = o + zoom * ScaleX(t.upper);
      v = o + zoom * ScaleX(t.lower);
    }
    // A key starts one pixel after the previous key's end. Keys 4 and 11 have no black key after
    // them and give up their last pixel as a gap: at zoom 1 key 4 stops at 45 and key 5 starts at
    // 47.
    upper_[k] = {s == 0 ? o : previousU + 1, keysTop, (s == 4 || s == 11) ? u - 1 : u, split};
    lower_[k] = t.black ? ZRect{0, 0, -1, -1} : ZRect{s == 0 ? o : previousV + 1, split + 1, v - 1, keysBottom};
    previousU = u;
    previousV = v;

    const int32_t layer = KeyLayer(k);
    ZColor colour;
    if (layer > 0)
      colour = t.black ? Dark(layerColour[layer]) : layerColour[layer];
    else if (t.black)
      colour = Rgb(0x141414, a);
    else
      colour = Rgb(s == 0 && count >= 13 ? 0xB4B4B4 : 0xF0F0F0, a);
    if (k == hovered_) {
      colour = ScaleLargest(colour, 20, 20);
      // Capping at 235 before adding 20 keeps the alpha from wrapping past 255.
      colour.SetA(uint8_t(std::min<int32_t>(colour.A(), 235) + 20));
    }
    const bool dimmed = enabledKeys && enabledKeys[k] == 0;
    // The upper part runs from light to mid and the lower from mid to dark, so the two halves of a
    // white key meet in the same colour.
    ZColor light = ScaleLargest(colour, 20, 20), dark = ScaleLargest(colour, -40, 0), mid = colour;
    for (ZColor* c : {&light, &mid, &dark}) {
      // Opaque stays opaque: 256 * 255 >> 8 is 255. A disabled key then drops to (255 * 80 + 80)
      // >> 8 = 80.
      c->SetA(uint8_t(((c->A() + 1) * a) >> 8));
      if (dimmed) c->SetA(uint8_t((c->A() * 80 + 80) >> 8));
    }
    drawer.FillRectangleGradient(upper_[k], light, mid, 2, zmode::kAlphaBlend);
    if (!t.black) drawer.FillRectangleGradient(lower_[k], mid, dark, 2, zmode::kAlphaBlend);

    // The strip waits for the octave's last key, because only then is its right end known; the
    // final key closes a part octave. If that key is black, its empty lower part cannot supply the
    // end, so the upper one does.
    if ((pianoFlags & kOctaveLabels) && (s == 11 || k == count - 1)) {
      const ZRect strip{o, cr.bottom - labels + 1, lower_[k].IsEmpty() ? upper_[k].right : lower_[k].right,
                        cr.bottom};
      drawer.FillRectangle(strip, Rgb(0x141414, a), zmode::kAlphaBlend);
      const bool named = octaveNames != nullptr;
      // The index counts octaves from the left, so 128 keys read 11 names. Without names, the
      // default firstOctave of -1 labels key 60's octave C4.
      const ZString text = named ? ZString::FromUtf8(octaveNames[i])
                                 : ZString::FromUtf8(("C" + std::to_string(firstOctave + i)).c_str());
      drawer.AlignedTextOut(GetFont(), strip, text, named ? 9 : 8, Rgb(0xF0F0F0, a), zmode::kAlphaBlend);
    }
  }
  drawer.SetClipRect(saved);
}

// --- input ------------------------------------------------------------------------------

void ZPiano::PostChange() {
  // The event is queued, so listeners run later and not in the middle of the input handling.
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
}

int32_t ZPiano::OnEvent(ZInputEvent& event) {
  const ZPoint p{event.x - placement.origin.x, event.y - placement.origin.y};
  switch (event.type) {
    case zinput::kLeftDown: {
      if (mode == 0) return 1;
      const int32_t key = HitTest(p);
      if (key >= 0) {
        // Any mode outside 1 to 4, or a layer without an array, leaves this null, and the press
        // selects a key instead of toggling a mark.
        uint8_t* layer = mode >= 1 && mode <= 4 ? marks[mode - 1] : nullptr;
        bool changed = true;
        if (layer)
          layer[key] = layer[key] ? 0 : 1;
        else if (selectedKey_.Get() == key)
          changed = false;
        else
          selectedKey_.Set(key);
        if (changed) {
          // A press that changes something queues the change before the click. A press between
          // keys, or on the key already selected, posts the click alone.
          PostChange();
          Invalidate();
        }
      }
      ZEventArgs24 args{nullptr, this, 0};
      clickEvent.Post(&g_mainEventQueue, args);
      return 1;
    }
    case zinput::kMouseMove: {
      const int32_t key = HitTest(p);
      if (key != hovered_) {
        hovered_ = key;
        Invalidate();
      }
      return 1;
    }
    case zinput::kMouseLeave:
      if (hovered_ != -1) {
        hovered_ = -1;
        Invalidate();
      }
      return ZControl::OnEvent(event);
    case zinput::kMouseWheel: {
      if (event.modifiers & zinput::kAlt) return ZControl::OnEvent(event);
      // Without a zoomer, Ctrl is ignored and the wheel scrolls as usual.
      if ((event.modifiers & zinput::kCtrl) && zoomer_) {
        if (event.wheelDelta > 0)
          zoomer_->ZoomIn(true, false);
        else
          zoomer_->ZoomOut(true, false);
        Invalidate();
        return 1;
      }
      const int32_t d = event.wheelDelta;
      // A turn of less than 120 still counts as one step, so 60 gives 1 and -1 gives -1; larger
      // ones are divided, so -240 gives -2. Each step moves 20 unzoomed pixels.
      const int32_t step = (d <= 119 && d >= -119) ? (d > 0) - (d < 0) : d / 120;
      SetScrollPosition((IsFit() ? 0 : CurrentPosition()) + 20 * step);
      return 1;
    }
    default:
      return ZControl::OnEvent(event);
  }
}

void ZPiano::OnScrollLeft(ZEventArgs32*) { SetScrollPosition(CurrentPosition() - ScaleX(55)); }
void ZPiano::OnScrollRight(ZEventArgs32*) { SetScrollPosition(CurrentPosition() + ScaleX(55)); }

void ZPiano::OnZoomIn(ZEventArgs24*) {
  // The zoom moves in whole steps from 1 to 16. The range is applied again because the page size
  // depends on the zoom.
  if (Zoom() < 16) zoom_.Set(Zoom() + 1);
  ApplyZoomRange();
}

void ZPiano::OnZoomOut(ZEventArgs24*) {
  zoom_.Set(std::max(Zoom() - 1, 1));
  ApplyZoomRange();
}

// A repaint is enough, as painting fetches the zoomer's position through CurrentPosition.
void ZPiano::OnZoomerChanged(ZEventArgs24*) { Invalidate(); }

// --- refresh ------------------------------------------------------------------------------

void ZPiano::ComputeStateSignature(std::vector<int32_t>& out) {
  const int32_t count = std::clamp(keyCount, 0, 128);
  out.clear();
  out.push_back(keyCount);
  out.push_back(IsEnabledInTree() ? 1 : 0);
  out.push_back(Zoom());
  out.push_back(selectedKey_.Get());
  out.push_back(hovered_);
  out.push_back(IsFit() ? 0 : scrollPosition_.Get());
  out.push_back(mode);
  for (int32_t k = 0; k < count; ++k)
    out.push_back(KeyLayer(k) + (enabledKeys && enabledKeys[k] == 0 ? 8 : 0));
}

void ZPiano::OnRefreshTick(ZEventArgs24*) {
  ZControl* w = Window();
  if (!w || !w->isOpen || placement.size.x <= 0 || placement.size.y <= 0 || !IsVisibleInTree(true)) return;
  BeforePaint();
  ComputeStateSignature(signature_);
  // After the swap painted_ holds the new state and signature_ the previous one, and both buffers
  // are reused. The comparison is with the last tick, not the last paint, so a change that already
  // caused a repaint causes another here.
  signature_.swap(painted_);
  if (signature_ != painted_) Invalidate();
}

void ZPiano::GetHelpText(ZDataItem& node) {
  ZControl::GetHelpText(node);
  node.SetAttribute(ZHashedKey("controlname"), ZVariant(ZString("Piano")));
  node.SetAttribute(ZHashedKey("control"),
                    ZVariant(ZString("Piano provides an easy way to mark a set of keys for some purpose.")));
  for (const char* line : {"<control>Left mouse button</control> marks or unmarks a particular key.",
                           "<control>Mouse-wheel</control> or <control>border buttons</control> scroll the piano if "
                           "the display does not fit in the available space."})
    node.AddSubItem(ZString("controlitem"))->Value() = ZVariant(ZString(line));
}
