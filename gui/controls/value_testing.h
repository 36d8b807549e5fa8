// For tests: the flat test style with the value controls' answers, the value
// controls' definition keys for one scope, and input helpers for the test bed.
#pragma once

#include <algorithm>
#include <cmath>

#include "gui/content/content.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/selector.h"
#include "gui/controls/value_controls.h"
#include "tests/support/gui_test_bed.h"

// Trackers have a value box of boxWidth pixels at their right end (option bit 5)
// and a track over the rest; vertical sliders show their text in the bottom
// boxHeight pixels; knobs measure a square of knobSize with 50 pixels of text to
// its right. Value bars and selections have fixed colours; the metrics the value
// controls read are set.
struct ZValueTestStyle : ZFlatTestStyle {
  int32_t boxWidth = 30;
  int32_t boxHeight = 14;
  int32_t knobSize = 24;
  ZColor valueBarColour{0x80FF8000u};
  ZColor selectorColour{0xC04060C0u};
  ZValueTestStyle() {
    // The content alphas of value button, switcher and tracker; their colour blends;
    // the selector's contrast.
    for (int32_t i : {43, 44, 45}) metrics[i] = 255;
    for (int32_t i : {47, 48, 49}) metrics[i] = 0;
    metrics[34] = 0;
  }
  static int32_t Options(ZControl* c) {
    auto* v = dynamic_cast<ZValueControl*>(c);
    return v ? v->options : 0;
  }
  ZRect GetTrackerValueButtonRect(ZControl* c) override {
    if ((Options(c) & ZValueControl::kValueBox) == 0) return {};
    const ZPoint s = c->placement.size;
    return {s.x - boxWidth, 0, s.x - 1, s.y - 1};
  }
  double GetTrackerValueAt(ZControl* c, ZPoint p) override {
    const int32_t track = c->placement.size.x - ((Options(c) & ZValueControl::kValueBox) ? boxWidth : 0);
    if (track < 2) return 0;
    return std::clamp(double(p.x) / double(track - 1), 0.0, 1.0);
  }
  ZRect GetVTrackerValueButtonRect(ZControl* c) override {
    const ZPoint s = c->placement.size;
    return {0, s.y - boxHeight, s.x - 1, s.y - 1};
  }
  void GetExtraBorders(ZControl* c, int32_t& x, int32_t& y) override {
    if (c->ControlType() != 13 && c->ControlType() != 14) return ZFlatTestStyle::GetExtraBorders(c, x, y);
    x = std::max(x, knobSize + 50);
    y = std::max(y, knobSize);
  }
  ZColor& GetValueButtonColor(ZColor& out, ZControl*, uint8_t) override {
    out = valueBarColour;
    return out;
  }
  ZColor& GetSelectorColor(ZColor& out, ZControl*, uint8_t) override {
    out = selectorColour;
    return out;
  }
  // The flat fill, then a track and handle for trackers and a dial with its label
  // for knobs (the controls paint their texts).
  bool PaintFrame(ZControl* c, ZDrawer& d) override {
    ZFlatTestStyle::PaintFrame(c, d);
    auto* v = dynamic_cast<ZValueControl*>(c);
    if (!v || !v->Value()) return true;
    const ZPoint s = c->placement.size;
    const ZColor dark(0xFF303848u), light(0xFFE0E4F0u);
    if (c->ControlType() == 11) {
      const int32_t track = s.x - ((v->options & ZValueControl::kValueBox) ? boxWidth : 0);
      const int32_t mid = s.y / 2;
      d.FillRectangle({0, mid - 1, track - 1, mid + 1}, dark, zmode::kCopy);
      auto handle = [&](double p) {
        const int32_t x = int32_t(std::lround(p * (track - 1)));
        d.FillRectangle({x - 2, 1, x + 2, s.y - 2}, light, zmode::kCopy);
      };
      handle(v->Value()->GetPosition());
      if (v->SecondValue()) handle(v->SecondValue()->GetPosition());
    } else if (c->ControlType() == 13 || c->ControlType() == 14) {
      const int32_t r = std::min(knobSize, s.y) / 2;
      const ZPoint centre{r, s.y / 2};
      d.FillCircle(centre, r - 1, dark, zmode::kCopy);
      const double angle = (0.75 + 1.5 * v->Value()->GetPosition()) * 3.14159265358979;
      const ZPoint tip{centre.x + int32_t(std::lround(std::cos(angle) * (r - 3))),
                       centre.y + int32_t(std::lround(std::sin(angle) * (r - 3)))};
      d.FillCircle(tip, 2, light, zmode::kCopy);
      if (auto* knob = dynamic_cast<ZKnob*>(c)) {
        ZContentRef label = knob->GetLabelContent();
        ::PaintContent(label, d, {knobSize + 2, 0, s.x - 1, s.y / 2 - 1});
        ZContentRef shown = knob->GetPaintContent(nullptr, {0, 0});
        ::PaintContent(shown, d, {knobSize + 2, s.y / 2, s.x - 1, s.y - 1});
      }
    }
    return true;
  }
};

// The value controls' definition keys (with the content controls') for one scope.
struct ZValueControlsScope {
  ZContentControlsScope contentControls;
  ~ZValueControlsScope() {
    static const ZElementCreatorRow none[] = {{"tracker", nullptr},     {"vtracker", nullptr}, {"rotator", nullptr},
                                              {"knob", nullptr},        {"valuebutton", nullptr},
                                              {"switcher", nullptr},    {"selector", nullptr}};
    SupplyElementCreators(none);
    FillElementRegistrySlot(nullptr);
  }
};

// A wheel turn over the centre of a control, with the modifier bits reported.
inline void InjectWheel(ZGuiTestBed& bed, ZControl* c, int32_t delta, uint8_t modifiers = 0) {
  const ZPoint at = ZGuiTestBed::CenterOf(c);
  // The wheel goes where the pointer is.
  const ZRect r = bed.backend->GetRect(bed.H(c->Window()));
  bed.backend->SetPointer({r.left + at.x, r.top + at.y});
  bed.backend->modifiers = modifiers;
  ZWindowMessage m = ZWindowMessage::Make(zmsg::kMouseWheel, bed.H(c->Window()), modifiers, delta);
  m.x = at.x;
  m.y = at.y;
  bed.backend->Inject(m);
  bed.DrainPending();
  bed.backend->modifiers = 0;
}

// Counts change events.
struct ZChangeCounter : ZEventReceiver {
  int32_t count = 0;
  void OnChange(ZEventArgs24*) { ++count; }
};
