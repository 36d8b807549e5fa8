/*
 * Collects the rows of a grid as closures, then runs each closure once per state column through a
 * drawer moved to that cell. A row is either a whole control, handed to the style's
 * PaintElementAs, or a part such as a list item or a splitter, painted by a direct call to the
 * style. The size function and the final loop scale the same constants, so the picture's size and
 * the cell positions agree. The closures hold bare pointers to the controls, so the host is
 * deleted only after the loop.
 */
#include "gui/styles/style_sheet.h"

#include <functional>
#include <memory>
#include <vector>

#include "graphics/core/offset_drawer.h"
#include "gui/controls/check_box.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/value_controls.h"
#include "gui/styles/textured_style.h"
#include "gui/window/control.h"
#include "param/param_value.h"

namespace {

// A cell's drawer: the sheet's drawer moved to the cell, in the column's state,
// dropping texts unless they are wanted.
class CellDrawer final : public ZOffsetDrawer {
 public:
  CellDrawer(ZDrawer* partner, ZPoint at, const ZStyleContext& context, bool texts)
      : ZOffsetDrawer(partner, at, context), texts_(texts) {}
  void AlignedTextOut(ZFont* font, const ZRect& rect, const ZString& text, uint8_t flags, const ZColor& colour,
                      ZDrawingMode mode) override {
    if (texts_) ZOffsetDrawer::AlignedTextOut(font, rect, text, flags, colour, mode);
  }

 private:
  bool texts_;
};

struct Row {
  // Paints one cell of size (w, h) in the drawer's coordinates.
  std::function<void(ZDrawer& drawer, uint8_t state, ZPoint size)> paint;
};

constexpr int32_t kCellWidth = 72, kCellHeight = 40, kGap = 4;

}  // namespace

ZPoint StyleSheetSize(ZTexturedStyle& style) {
  // Cell and gap are scaled apart and then added, as the paint loop does; scaling their sum could
  // round to another pitch. At scale 1 a column takes 72 + 4 = 76.
  const int32_t w = style.ScaleX(kCellWidth) + style.ScaleX(kGap), h = style.ScaleY(kCellHeight) + style.ScaleY(kGap);
  // Has to equal the number of rows PaintStyleSheet pushes: 28 controls and 14 parts. At scale 1
  // the height is 42 * 44 + 4 = 1852.
  constexpr int32_t kRows = 42;
  return {7 * w + style.ScaleX(kGap), kRows * h + style.ScaleY(kGap)};
}

void PaintStyleSheet(ZTexturedStyle& style, ZDrawer& drawer, bool withTexts, uint32_t colorize) {
  const ZPoint sheet = StyleSheetSize(style);
  drawer.FillRectangle({0, 0, sheet.x - 1, sheet.y - 1}, ZColor(0xFF606060u), zmode::kCopy);

  // The controls, under a window of their own that carries the style.
  ZControl root(ZControl::kPlaceholder);
  auto* host = new ZControl(&root, ZString("sheet"));
  host->SetStyle(&style);
  auto plain = [&](int32_t type, int32_t caption = 0) {
    auto* c = new ZControl(host, ZString("c"));
    c->SetControlType(type);
    if (caption) c->SetCaptionType(caption);
    return c;
  };
  // The trackers and knobs are given pointers to these values, so they have to live until the host
  // is deleted.
  ZRangedParamValue<double> low(0.3, 0.0, 1.0), high(0.8, 0.0, 1.0), middle(0.65, 0.0, 1.0);

  std::vector<Row> rows;
  auto element = [&](ZControl* c, ZPoint size = {0, 0}) {
    // The control pointer and the size are copied into the closure, which runs after this call has
    // returned.
    rows.push_back({[&style, c, size](ZDrawer& d, uint8_t f, ZPoint cell) {
      // A size of 0 fills the cell in that direction. {72, 14} at scale 1.5 gives 108 by 21. The
      // client rectangle is worked out from this size, so it comes second.
      c->placement.size = {size.x > 0 ? style.ScaleX(size.x) : cell.x, size.y > 0 ? style.ScaleY(size.y) : cell.y};
      c->placement.clientRect = style.ClientRectFor(c, {0, 0, c->placement.size.x - 1, c->placement.size.y - 1});
      style.PaintElementAs(c, d, f);
    }});
  };
  for (int32_t type : {2, 3, 4, 5, 6, 17, 23}) element(plain(type));
  for (int32_t type : {3, 4}) element(plain(type, 2));  // framed with a caption band
  for (int32_t type : {8, 9, 18, 19, 20, 22, 24}) element(plain(type));
  for (uint8_t state : {0, 1, 2})
    element(new ZCheckBox(host, ZString("check"), ZContentRef(), ZBoolSource::Value(state)));
  {
    auto* radio = new ZCheckBox(host, ZString("radio"), ZContentRef(), ZBoolSource::Value(1));
    radio->options |= ZCheckBox::kRadio;
    element(radio);
  }
  element(new ZTracker(host, ZString("tracker"), &low, false));
  element(new ZTracker(host, ZString("range"), &low, false, &high, false));
  {
    auto* v = new ZTracker(host, ZString("vtracker"), &middle, false);
    v->SetControlType(ZControlType::kVTracker);
    element(v, {20, 40});
  }
  {
    auto* k = new ZKnob(host, ZString("knob"), ZString("Knob"), &middle, false);
    element(k);
    auto* r = new ZKnob(host, ZString("rotator"), ZString("Rot"), &low, false);
    r->SetControlType(ZControlType::kRotator);
    element(r);
  }
  {
    auto* h = new ZScrollBar(host, ZString("h"), 1, 0, 99, 30, 25);
    h->SetRange(0, 99, 30, 25, false);
    element(h, {72, 14});
    auto* v = new ZScrollBar(host, ZString("v"), 0, 0, 99, 60, 25);
    v->SetRange(0, 99, 60, 25, false);
    element(v, {14, 40});
  }
  {
    auto* p = new ZProgressBar(host, ZString("progress"), 0, 100);
    p->StoreProgress(0, 100, 40);
    element(p, {72, 18});
  }
  // The parts the lists, tab sets, menus, trees and splitters ask for.
  ZControl* list = plain(4);
  // These controls get no row of their own; they are only passed to the part painters as the
  // control being painted.
  ZControl* menu = plain(23);
  ZControl* tabs = plain(22);
  ZControl* bar = plain(24);
  ZControl* tree = plain(4);
  ZControl* split = plain(4);
  auto part = [&](std::function<void(ZDrawer&, const ZRect&)> fn) {
    // The state byte is ignored here: a part learns of the column's state only through the context
    // its CellDrawer carries. A cell 40 high gives a rectangle from 0 to 20.
    rows.push_back({[fn](ZDrawer& d, uint8_t, ZPoint cell) { fn(d, {0, 0, cell.x - 1, cell.y / 2}); }});
  };
  // Three flag sets, each for the list and then the menu, make rows 28 to 33. The golden test
  // finds rows by index, so new rows shift what it looks at unless they go last.
  for (uint32_t flags : {4u | 8u, 4u, 8u}) {
    part([&style, list, flags](ZDrawer& d, const ZRect& r) { style.PaintListItem(list, d, r, flags, true); });
    part([&style, menu, flags](ZDrawer& d, const ZRect& r) { style.PaintListItem(menu, d, r, flags, true); });
  }
  for (bool selected : {false, true}) {
    part([&style, tabs, selected](ZDrawer& d, const ZRect& r) { style.PaintTab(tabs, d, r, selected); });
    part([&style, bar, selected](ZDrawer& d, const ZRect& r) { style.PaintMenuBarItem(bar, d, r, selected, true); });
  }
  for (bool dragged : {false, true}) {
    part([&style, split, dragged](ZDrawer& d, const ZRect& r) {
      // Corners are inclusive, so each strip is 6 pixels thick, and these offsets stay the same at
      // every scale.
      style.PaintSplitter(split, d, {r.left, r.top, r.left + 5, r.bottom}, 2, dragged);
      style.PaintSplitter(split, d, {r.left + 10, r.top, r.right, r.top + 5}, 1, dragged);
    });
  }
  part([&style, tree](ZDrawer& d, const ZRect& r) {
    // Both boxes are 13 pixels square around the centre passed after them, (8, 8) and (28, 8); the
    // line runs at the same height.
    style.PaintTreeExpander(tree, d, {2, 2, 14, 14}, 8, 8, false);
    style.PaintTreeExpander(tree, d, {22, 2, 34, 14}, 28, 8, true);
    style.PaintTreeLine(tree, d, 40, 8, r.right - 2, 8);
  });
  part([&style](ZDrawer& d, const ZRect& r) {
    // Icons are 14 pixels wide with 4 between them: 2 to 15, 20 to 33, 38 to 51.
    for (int32_t s = 0; s < 3; ++s) style.PaintControlCheckIcon(d, s, {2 + 18 * s, r.top + 2, 15 + 18 * s, r.top + 15});
  });

  // Runs after the last control is made, so that the ones used for parts are coloured too.
  for (ZControl* c : host->Children()) c->SetColorize(colorize);
  const int32_t cw = style.ScaleX(kCellWidth), ch = style.ScaleY(kCellHeight);
  const int32_t gx = style.ScaleX(kGap), gy = style.ScaleY(kGap);
  for (size_t row = 0; row < rows.size(); ++row) {
    for (int col = 0; col < 7; ++col) {
      const uint8_t f = kStyleSheetStates[col];
      // At scale 1, row 1 in column 2 starts at (4 + 2 * 76, 4 + 44) = (156, 48).
      const ZPoint at{gx + col * (cw + gx), gy + int32_t(row) * (ch + gy)};
      ZStyleContext context{style.GetDrawerStyle(), host, f, 0};
      CellDrawer cell(&drawer, at, context, withTexts);
      const ZRect saved = drawer.GetClipRect();
      // The clip is set on the sheet's own drawer, hence in sheet coordinates, and put back after
      // each cell.
      drawer.SetClipRect({at.x, at.y, at.x + cw - 1, at.y + ch - 1});
      rows[row].paint(cell, f, {cw, ch});
      drawer.SetClipRect(saved);
    }
  }
  // The style is the caller's, so the host lets go of it first. The host is deleted by hand
  // because the values above are destroyed before root is.
  host->SetStyle(nullptr);
  delete host;
}
