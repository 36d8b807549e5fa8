// For tests: the definition keys of gui/controls for one scope, withdrawn afterwards
// so that later tests in the same process see the factory as it was
// (gui/lists/lists_testing.h and gui/dialogs/dialogs_testing.h add the keys above).
#pragma once

#include "app/module.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/element_registry.h"
#include "gui/window/control_testing.h"
#include "gui/window/dialog_buttons.h"
#include "param/param_value.h"

struct ZContentControlsScope {
  ZContentControlsScope() { RegisterContentControls(); }
  ~ZContentControlsScope() {
    static const ZElementCreatorRow none[] = {{"static", nullptr}, {"multilinestatic", nullptr},
                                              {"label", nullptr},  {"panel", nullptr},
                                              {"container", nullptr}, {"button", nullptr},
                                              {"repeaterbutton", nullptr}, {"scrollbar", nullptr},
                                              {"tabset", nullptr}, {"checkbox", nullptr},
                                              {"splitter", nullptr},
                                              {"edit", nullptr}, {"multilineedit", nullptr},
                                              {"progressbar", nullptr}, {"zoomer", nullptr}};
    SupplyElementCreators(none);
    FillElementRegistrySlot(nullptr);
    g_paramPopupSlot.Set(nullptr);
  }
  ZContentControlsScope(const ZContentControlsScope&) = delete;
  ZContentControlsScope& operator=(const ZContentControlsScope&) = delete;
};

// The flat test style with the scroll bar's answers: arrows of arrowLength pixels on
// both orientations, and a thumb of at least minimumThumb painted over the fill.
struct ZScrollBarTestStyle : ZFlatTestStyle {
  int32_t arrowLength = 16;
  int32_t minimumThumb = 20;
  bool ScrollBarMouse(ZControl* bar, ZInputEvent& event) override {
    static_cast<ZScrollBar*>(bar)->OnTrackMouse(arrowLength, event);
    return true;
  }
  int32_t ScrollBarHitTest(ZControl* bar, ZPoint point) override {
    return static_cast<ZScrollBar*>(bar)->HitTest(arrowLength, point);
  }
  bool PaintFrame(ZControl* c, ZDrawer& d) override {
    ZFlatTestStyle::PaintFrame(c, d);
    auto* bar = dynamic_cast<ZScrollBar*>(c);
    if (!bar) return true;
    bar->ComputeThumb(arrowLength, minimumThumb);
    if (!bar->HasThumb()) return true;
    const ZPoint s = c->placement.size;
    const ZRect thumb = bar->IsHorizontal() ? ZRect{bar->ThumbStart(), 0, bar->ThumbEnd(), s.y - 1}
                                            : ZRect{0, bar->ThumbStart(), s.x - 1, bar->ThumbEnd()};
    d.FillRectangle(thumb, ZColor(0xFF808080u), zmode::kCopy);
    return true;
  }
};
