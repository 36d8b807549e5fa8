/*
 * Paints a 12 by 8 window holding a panel and a button into a bitmap and checks the pixels, read
 * back as a text grid, and how often each control was painted, as the test style counts it.
 * Several tests paint once to use up the initial invalidations, clear the counts, then invalidate
 * one area and paint again. Both painters, hidden and empty controls, overlays and exceptions
 * thrown while painting are covered.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/bitmap.h"
#include "gui/window/control_testing.h"
#include "gui/window/native_window.h"
#include "gui/window/window_painter.h"

namespace {

// The window (.), the panel (p) and the button (b) as the fixture places them.
const std::string kTreeGrid =
    "............\n"
    ".pppppppp...\n"
    ".pppppppp...\n"
    ".ppbbbppp...\n"
    ".ppbbbppp...\n"
    ".pppppppp...\n"
    ".pppppppp...\n"
    "............\n";

// The panel covers columns 1 to 8 and rows 1 to 6 of the window; the button's {2, 2} counts from
// the panel, which puts it at columns 3 to 5, rows 3 and 4. The destructor deletes the window
// while the style and the surface, being members, still exist.
struct Paint : ::testing::Test {
  ZRecordingWindowSystem ws;
  ZSlot<ZNativeWindowSystem>::Override use{g_nativeWindowSystemSlot, &ws};
  ZFlatTestStyle style;
  ZBitmap surface{12, 8};
  ZDrawerToZBitmap surfaceDrawer{surface};
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* win = new ZControl(&placeholder, "win");
  ZControl* panel;
  ZControl* button;
  Paint() {
    win->SetStyle(&style);
    win->SetWindowPainter(new ZBitmapWindowPainter);
    win->SetColorize(0x111111);
    win->autoSize = false;
    win->placement.size = {12, 8};
    panel = Free(win, "panel", 0x222222, {1, 1}, {8, 6});
    button = Free(panel, "button", 0x333333, {2, 2}, {3, 2});
    win->RelayoutWindow();
  }
  ~Paint() override { delete win; }
  ZControl* Free(ZControl* parent, const char* id, uint32_t colour, ZPoint at, ZPoint size) {
    auto* c = new ZControl(parent, id);
    c->SetColorize(colour);
    c->autoSize = false;
    c->placement.position = at;
    c->placement.size = size;
    return c;
  }
  // One character per pixel and a newline per row, so pixel (x, y) stands at y * 13 + x; a colour
  // of no control comes out as '?'.
  std::string Grid() const {
    const std::map<uint32_t, char> names{{0xFF111111u, '.'}, {0xFF222222u, 'p'}, {0xFF333333u, 'b'}};
    std::string out;
    for (int32_t y = 0; y < surface.Height(); ++y) {
      for (int32_t x = 0; x < surface.Width(); ++x) {
        auto it = names.find(surface.PixelWord(x, y));
        out += it == names.end() ? '?' : it->second;
      }
      out += '\n';
    }
    return out;
  }
};

TEST_F(Paint, PaintedTreeEqualsTheGrid) {
  win->PerformPaintDispatch(surfaceDrawer);
  EXPECT_EQ(Grid(), kTreeGrid);
}

TEST_F(Paint, OnlyInvalidatedControlsRepaint) {
  win->PerformPaintDispatch(surfaceDrawer);
  style.paints.clear();
  button->Invalidate();
  win->PerformPaintDispatch(surfaceDrawer);
  EXPECT_EQ(style.paints, (std::map<std::string, int32_t>{{"button", 1}}));
  // An invalidation of the panel reaches the button lying inside the part.
  style.paints.clear();
  // Ends at {1, 1}, short of the button at {2, 2}; the next one, to {3, 3}, overlaps it in {2, 2,
  // 3, 3} and so paints both.
  panel->InvalidateRect({0, 0, 1, 1});
  win->PerformPaintDispatch(surfaceDrawer);
  EXPECT_EQ(style.paints, (std::map<std::string, int32_t>{{"panel", 1}}));
  style.paints.clear();
  panel->InvalidateRect({0, 0, 3, 3});
  win->PerformPaintDispatch(surfaceDrawer);
  EXPECT_EQ(style.paints, (std::map<std::string, int32_t>{{"button", 1}, {"panel", 1}}));
  style.paints.clear();
  win->PerformPaintDispatch(surfaceDrawer);
  EXPECT_TRUE(style.paints.empty());
}

TEST_F(Paint, AWindowThatRepaintsWholeRepaintsEveryChild) {
  // As after a switch from OpenGL: the last paint (with nothing invalidated) left
  // the children unflagged and the surface now starts blank.
  win->PerformPaintDispatch(surfaceDrawer);
  win->PerformPaintDispatch(surfaceDrawer);
  // Blank pixels make a child that was skipped show up as '?' in the grid.
  surface.Fill(ZColor(0xFF000000u));
  style.paints.clear();
  win->SetRepaintAll(true);
  win->PerformPaintDispatch(surfaceDrawer);
  EXPECT_EQ(style.paints, (std::map<std::string, int32_t>{{"button", 1}, {"panel", 1}, {"win", 1}}));
  EXPECT_EQ(Grid(), kTreeGrid);
}

TEST_F(Paint, ControlBitmapsPaintTheGridAndOnlyTheirInvalidParts) {
  win->SetWindowPainter(new ZBitmapWindowPainter);
  win->Invalidate();
  win->PerformPaintDispatch(surfaceDrawer);
  EXPECT_EQ(Grid(), kTreeGrid);
  ASSERT_NE(button->cacheSlots.Find(kControlBitmapTag), nullptr);

  // Only the invalidated pixel of the button's bitmap reaches the window.
  button->SetColorize(0x111111);
  style.paints.clear();
  // Edges are inclusive, so this is one pixel. In the window it lies at column 3 + 1 and row 3,
  // which is index 3 * 13 + 4 = 43 of the grid.
  button->InvalidateRect({1, 0, 1, 0});
  win->PerformPaintDispatch(surfaceDrawer);
  std::string changed = kTreeGrid;
  changed[3 * 13 + 4] = '.';
  EXPECT_EQ(Grid(), changed);
  EXPECT_EQ(style.paints, (std::map<std::string, int32_t>{{"button", 1}}));

  button->SetVisible(false);  // a hidden control gives its bitmap up
  EXPECT_EQ(button->cacheSlots.Find(kControlBitmapTag), nullptr);
}

TEST_F(Paint, AnEmptyControlPaintsNothingAndItsAreaRepaintsTheAncestor) {
  win->SetWindowPainter(new ZBitmapWindowPainter);
  win->PerformPaintDispatch(surfaceDrawer);
  ZControl* hole = Free(panel, "hole", 0x333333, {5, 0}, {2, 2});
  hole->SetControlType(0);
  win->RelayoutWindow();
  win->PerformPaintDispatch(surfaceDrawer);
  style.paints.clear();
  // The hole's {5, 0, 6, 1} in the panel does not meet the button's {2, 2, 4, 3}, so only the
  // panel is expected to paint.
  hole->Invalidate();
  win->PerformPaintDispatch(surfaceDrawer);
  EXPECT_EQ(style.paints, (std::map<std::string, int32_t>{{"panel", 1}}));
  EXPECT_EQ(Grid().find('b', 5 * 13), std::string::npos);  // nothing of the hole's colour
  // The painter turns back at the empty type before it asks for a bitmap.
  EXPECT_EQ(hole->cacheSlots.Find(kControlBitmapTag), nullptr);
}

// Paints a frame of its own colour along the window's edge.
struct EdgeOverlay : ZOverlayPainter {
  std::vector<ZRect> asked;
  void PaintOverlays(ZControl*, ZDrawer& d, const ZRect& rect) override {
    asked.push_back(rect);
    // Draws along the whole edge whatever it was asked for, so the clip set by the caller is what
    // keeps it inside the rectangle.
    d.Rectangle({0, 0, 11, 7}, ZColor(0xFF333333u), zmode::kCopy);
  }
};

TEST_F(Paint, TheDirectPainterRepaintsTheWindowUnderTheAreaAndThenItsOverlays) {
  auto* direct = new ZDirectWindowPainter;
  win->SetWindowPainter(direct);
  win->Invalidate();
  win->PerformPaintDispatch(surfaceDrawer);
  EXPECT_EQ(Grid(), kTreeGrid);
  EdgeOverlay overlay;
  win->paintHelper = &overlay;
  style.paints.clear();
  button->InvalidateRect({0, 0, 0, 0});
  win->PerformPaintDispatch(surfaceDrawer);
  // Nothing is kept between frames: all under the pixel paints again, bottom up.
  EXPECT_EQ(style.paints, (std::map<std::string, int32_t>{{"button", 1}, {"panel", 1}, {"win", 1}}));
  EXPECT_EQ(overlay.asked, std::vector<ZRect>{(ZRect{3, 3, 3, 3})});
  // The overlay painted only inside the invalid pixel, which is not on the edge.
  EXPECT_EQ(Grid().find('b', 0), 3u * 13 + 3);
  // The overlay is a local and the window lives until the fixture goes, so the pointer must not
  // outlast this test.
  win->paintHelper = nullptr;
}

TEST_F(Paint, HiddenControlsArePassedOver) {
  // Hidden before the first paint, so the button's colour cannot be left over on the surface from
  // an earlier one.
  button->SetVisible(false);
  win->Invalidate();
  win->PerformPaintDispatch(surfaceDrawer);
  EXPECT_EQ(style.paints.count("button"), 0u);
  EXPECT_EQ(Grid().find('b'), std::string::npos);
}

// A control whose content throws what it is given.
struct ThrowingControl : ZControl {
  using ZControl::ZControl;
  std::function<void()> fail;
  void PaintContent(ZDrawer&) override {
    if (fail) fail();
  }
};

TEST_F(Paint, AFailingPaintEndsThePassAndOnlyASystemExceptionIsReported) {
  ZRecordingExceptionSink sink;
  auto* bad = new ThrowingControl(win, "bad");
  bad->autoSize = false;
  bad->placement.position = {9, 1};
  bad->placement.size = {2, 2};
  win->RelayoutWindow();
  bad->fail = [] { throw std::runtime_error("broken"); };
  win->Invalidate();
  win->PerformPaintDispatch(surfaceDrawer);
  EXPECT_EQ(sink.reports, std::vector<std::string>{"SYSTEM EXCEPTION! ZControl::PerformPaintDispatch"});
  sink.reports.clear();
  bad->fail = [] { ZException::Throw("framework"); };
  // The failed pass had already taken the pending areas over, so without a new invalidation the
  // control would not be painted and could not throw.
  win->Invalidate();
  win->PerformPaintDispatch(surfaceDrawer);
  EXPECT_TRUE(sink.reports.empty());
}

}  // namespace
