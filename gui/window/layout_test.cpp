/*
 * Lays out a window against a window system that records its calls and a style with a settable
 * border, then compares the placement fields and the logged "rect" and "move" lines with sizes
 * worked out by hand. A test typically writes sizes and flags straight into the controls, runs an
 * entry point such as RelayoutWindow, ComputeMinimalSize or PlaceNear, and reads back what it
 * stored. The later tests turn to the layout base: size queries, attributes, list order and the
 * link between a control and the layout that holds it. The window system slot and the global
 * settings outlive a test, so the fixture puts them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "gui/window/control_testing.h"
#include "gui/window/gui_globals.h"
#include "gui/window/native_window.h"
#include "data/data_item.h"

namespace {

// Member order matters: the override is declared after ws and so is undone before ws is destroyed,
// and placeholder exists before win is created under it.
struct Layout : ::testing::Test {
  ZRecordingWindowSystem ws;
  ZSlot<ZNativeWindowSystem>::Override use{g_nativeWindowSystemSlot, &ws};
  ZFlatTestStyle style;
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* win = new ZControl(&placeholder, "win");
  Layout() { win->SetStyle(&style); }
  // The body runs before the members are destroyed, so win goes while its style, its parent and
  // the window system still exist. Resetting the globals keeps a sizeStep or screen setting from
  // reaching the next test.
  ~Layout() override {
    delete win;
    g_guiGlobals = ZGuiGlobals();
  }
};

// Type 8 does not survive a relayout: RelayoutWindow turns it into 2 and still completes the
// layout.
TEST_F(Layout, ButtonWindowIsLaidOutAsWindow) {
  win->SetControlType(8);
  win->RelayoutWindow();
  EXPECT_EQ(win->ControlType(), 2);
  EXPECT_TRUE(win->placement.laidOut);
}

// The child ends at 10 + 40 = 50 across and 20 down, which gives the minimal size 50 x 20 in both
// passes. Only the width follows it when asked; the height stays at 100.
TEST_F(Layout, WidthFollowsMinimalShrinks) {
  win->fitFixedAxes = false;
  auto* child = new ZControl(win, "child");
  child->autoSize = false;
  child->placement.position = {10, 0};
  child->placement.size = {40, 20};
  for (bool follows : {false, true}) {
    win->placement.size = {200, 100};
    win->widthFollowsMinimal = follows;
    // The size and the flag were written directly, so the cached minimal size is marked stale by
    // hand.
    win->placement.minimalSizeValid = false;
    win->RelayoutWindow();
    EXPECT_EQ(win->placement.minimalSize, (ZPoint{50, 20}));
    EXPECT_EQ(win->placement.size, (ZPoint{follows ? 50 : 200, 100})) << follows;
  }
}

// The minimal size 100 x 50 sets a ratio of 2:1. In 300 x 300 the client takes the full width and
// a height of 150, and the 150 rows left over are split evenly, which puts it at y = 75.
TEST_F(Layout, SavedRatioClientIsCentred) {
  win->autoSize = false;
  win->placement.size = {300, 300};
  auto* client = new ZControl(win, "client");
  client->autoMinimalWidth = client->autoMinimalHeight = false;
  client->placement.minimalSize = {100, 50};
  client->layoutSaveRatioX = client->layoutSaveRatioY = true;
  win->SetClientControl(client);
  win->RelayoutWindow();
  EXPECT_EQ(client->placement.size, (ZPoint{300, 150}));
  EXPECT_EQ(client->placement.position, (ZPoint{0, 75}));
  EXPECT_EQ(client->placement.origin, (ZPoint{0, 75}));
}

TEST_F(Layout, StackedChildrenInsideTheStyleBorders) {
  style.border = 4;
  auto* layout = new ZStackingTestLayout(win);
  ZControl* rows[2];
  for (int i = 0; i < 2; ++i) {
    rows[i] = new ZControl(win);
    rows[i]->autoMinimalWidth = rows[i]->autoMinimalHeight = false;
    rows[i]->placement.minimalSize = {30 + 10 * i, 10};
    layout->AddControl(rows[i]);
  }
  // Width is the widest row plus both borders, 40 + 8 = 48; height is the sum of the rows plus
  // both borders, 10 + 10 + 8 = 28. The second row starts at 4 + 10 = 14. Its visible rectangle is
  // in its own coordinates and inclusive, hence 39 and 9. The placed count of 3 is the window and
  // its two rows.
  win->RelayoutWindow();
  EXPECT_EQ(win->placement.minimalSize, (ZPoint{48, 28}));
  EXPECT_EQ(rows[1]->placement.position, (ZPoint{4, 14}));
  EXPECT_EQ(rows[1]->placement.origin, (ZPoint{4, 14}));
  EXPECT_EQ(rows[1]->placement.size, (ZPoint{40, 10}));
  EXPECT_EQ(rows[1]->placement.visibleRect, (ZRect{0, 0, 39, 9}));
  EXPECT_EQ(style.placedCount, 3);
}

// 101 goes up to 104, the next multiple of 8, while 48 is already one and stays. The logged right
// and bottom edges are inclusive, so they are one less than the size.
TEST_F(Layout, SizeStepRoundsTheNativeRectUp) {
  g_guiGlobals.sizeStep = 8;
  win->autoSize = false;
  win->placement.size = {101, 48};
  win->RelayoutWindow();
  EXPECT_EQ(win->placement.size, (ZPoint{104, 48}));
  EXPECT_EQ(ws.log.back(), "rect 0,0,103,47");
}

// An extent larger than the screen is cut to it and the window is moved to that screen's edge; the
// other axis is left alone if it fits. In the last case columns 100 to 1099 put 700 on the left
// screen and 300 on the right, so the left one sets the limits.
TEST_F(Layout, AWindowTooLargeForItsScreenIsMovedAndCut) {
  const ZRect left{0, 0, 799, 599}, right{800, 0, 1599, 599};
  struct Case {
    const char* what;
    ZPoint at, size;
    bool beyond, twoScreens;
    std::string rect;
  } cases[] = {
      {"fits", {10, 10}, {100, 100}, false, false, "rect 10,10,109,109"},
      {"too wide", {100, 50}, {1000, 300}, false, false, "rect 0,50,799,349"},
      {"too high and low", {10, 500}, {100, 700}, false, false, "rect 10,0,109,599"},
      {"allowed beyond the screen", {100, 50}, {1000, 300}, true, false, "rect 100,50,1099,349"},
      {"over two screens, held to the one with most of it", {100, 50}, {1000, 300}, false, true, "rect 0,50,799,349"},
  };
  win->autoSize = false;
  ws.workArea = left;
  for (const Case& k : cases) {
    g_guiGlobals.allowWindowsBeyondScreen = k.beyond;
    ws.screens = k.twoScreens ? std::vector<ZRect>{left, right} : std::vector<ZRect>{};
    win->placement.position = k.at;
    win->placement.size = k.size;
    // Clearing the log makes its last entry belong to this case, and the assertion below keeps
    // back() from being called on an empty log.
    ws.log.clear();
    win->ApplyNativeWindowRect();
    ASSERT_FALSE(ws.log.empty());
    EXPECT_EQ(ws.log.back(), k.rect) << k.what;
  }
  g_guiGlobals.allowWindowsBeyondScreen = false;
  // SetSize applies the limit to the stored size too: 2000 becomes the screen's 800.
  win->SetSize({2000, 100});
  EXPECT_EQ(win->placement.size, (ZPoint{800, 100}));
}

// The window takes its child's 200 x 100, so its corner goes to (800 - 200) / 2 = 300 and (600 -
// 100) / 2 = 250. The second relayout must not log another move, hence the count of 1.
TEST_F(Layout, TheFirstLayoutCentresTheWindowOnItsScreen) {
  ws.workArea = {0, 0, 799, 599};
  auto* child = new ZControl(win, "child");
  child->autoSize = false;
  child->placement.size = {200, 100};
  win->RelayoutWindow();
  win->RelayoutWindow();
  EXPECT_EQ(std::count(ws.log.begin(), ws.log.end(), "move 300,250"), 1);
  EXPECT_EQ(ws.log.back(), "rect 300,250,499,349");
}

// An ordinary child's origin is border + position + offset: for "moved", 4 + 10 + 5 = 19 across
// and 4 + 10 + 0 = 14 down. "corner" starts at 4 - 6 = -2, six pixels before the client area at 4,
// so its visible part begins at 6 in its own coordinates.
TEST_F(Layout, PlacementOffsetsOverlaysAndClipping) {
  style.border = 4;
  win->autoSize = false;
  win->placement.size = {100, 100};
  auto make = [&](const char* id, ZPoint at, ZPoint offset, bool overlay) {
    auto* c = new ZControl(win, id);
    c->autoSize = false;
    c->placement.position = at;
    c->placement.size = {10, 10};
    c->placement.placementOffset = offset;
    c->flags.overlayControl = overlay;
    return c;
  };
  ZControl* moved = make("moved", {10, 10}, {5, 0}, false);
  ZControl* overlay = make("overlay", {0, 0}, {5, 5}, true);
  ZControl* corner = make("corner", {-6, -6}, {0, 0}, false);
  win->RelayoutWindow();
  struct Case {
    ZControl* c;
    ZPoint origin;
    ZRect visible;
  } cases[] = {
      {moved, {19, 14}, {0, 0, 9, 9}},
      {overlay, {0, 0}, {0, 0, 9, 9}},  // over the border, without the offset
      {corner, {-2, -2}, {6, 6, 9, 9}},  // cut at the client area
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.c->placement.origin, k.origin) << k.c->Id().ToUtf8();
    EXPECT_EQ(k.c->placement.visibleRect, k.visible) << k.c->Id().ToUtf8();
  }
}

// Keeps an area of 2000 square pixels whatever its width.
struct Plastic : ZControl {
  using ZControl::ZControl;
  // The same rule serves both directions, so the flag is ignored. Integer division rounds the area
  // down, as in 2000 / 45 = 44, and a value of 0 or less is answered without dividing.
  int32_t ComputePlasticSize(int32_t value, bool) override { return value > 0 ? 2000 / value : 2000; }
};

// Each candidate fixes one axis at the larger of the wanted extent and the client's minimal 20,
// and derives the other as 2000 / extent. Waste is the excess over minClientSize summed over both
// axes: for a wanted {0, 50}, 40 x 50 gives 40 + 0 and 20 x 100 gives 20 + 50.
TEST_F(Layout, APlasticClientTakesTheCandidateWithLessWaste) {
  auto* client = new Plastic(win, "client");
  client->plastic = true;
  client->autoMinimalWidth = client->autoMinimalHeight = false;
  client->placement.minimalSize = {20, 20};
  win->SetClientControl(client);
  struct Case {
    ZPoint minClient, minimal;
  } cases[] = {
      {{0, 50}, {40, 50}},   // height first: 40 x 50 wastes 40, width first 20 x 100 wastes 70
      {{80, 0}, {80, 25}},   // width first: 80 x 25 wastes 25, height first 100 x 20 wastes 40
  };
  for (const Case& k : cases) {
    win->minClientSize = k.minClient;
    win->ComputeMinimalSize();
    EXPECT_EQ(win->placement.minimalSize, k.minimal) << k.minClient.x << "," << k.minClient.y;
  }
}

TEST_F(Layout, AdaptingPlasticControlsSeekTheScreensProportions) {
  ws.workArea = {0, 0, 799, 599};  // landscape: the target is a square
  auto* c = new Plastic(win, "c");
  c->plasticAdaptSize = true;
  c->minClientSize = {10, 0};
  c->ComputeMinimalSize();
  // Whole pixels rarely give an exact square: 44 x 45 differs by 1 and covers 1980, which both
  // tolerances accept.
  EXPECT_LE(std::abs(c->placement.minimalSize.x - c->placement.minimalSize.y), 1)
      << c->placement.minimalSize.x << "x" << c->placement.minimalSize.y;
  EXPECT_NEAR(c->placement.minimalSize.x * c->placement.minimalSize.y, 2000, 50);
  EXPECT_FALSE(c->plastic);
}

// The popup is centred on the anchor's middle, 300 + 20 - 100 = 220, and starts at the anchor's
// bottom edge, 100 + 20 = 120, or at its top when not below. It is then pushed into the work area:
// an anchor at 700 would give 620 to 819, so x becomes 600; one at {20, 550} would give -60 and
// 570, so it ends at 0, 500.
TEST_F(Layout, APopupIsPlacedNearItsAnchorInsideTheWorkArea) {
  ws.workArea = {0, 0, 799, 599};
  ws.clientOrigin = {0, 0};
  ZControl host(&placeholder, "host");
  auto* anchor = new ZControl(&host, "anchor");
  anchor->autoSize = false;
  anchor->placement.size = {40, 20};
  auto* content = new ZControl(win, "content");
  content->autoSize = false;
  content->placement.size = {200, 100};
  struct Case {
    ZPoint anchorAt;
    bool below;
    std::string rect;
  } cases[] = {
      {{300, 100}, true, "rect 220,120,419,219"},
      {{300, 100}, false, "rect 220,100,419,199"},
      {{700, 100}, true, "rect 600,120,799,219"},  // pushed back from the right edge
      {{20, 550}, true, "rect 0,500,199,599"},     // and from the bottom and the left
  };
  for (const Case& k : cases) {
    // The origin is written directly because host is never laid out here; with the client origin
    // at 0, 0 it equals the screen position.
    anchor->placement.origin = k.anchorAt;
    win->PlaceNear(anchor, k.below);
    ASSERT_FALSE(ws.log.empty());
    EXPECT_EQ(ws.log.back(), k.rect) << k.anchorAt.x << "," << k.anchorAt.y << " " << k.below;
  }
  EXPECT_FALSE(win->moveToScreenCenter);
}

// The style is compared by pointer: setting the same one again costs no layout, another one costs
// exactly one.
TEST_F(Layout, SetStyleRelaysOutOnlyForAnotherPainter) {
  win->RelayoutWindow();
  int32_t layouts = win->placement.relayoutCount;
  win->SetStyle(&style);
  EXPECT_EQ(win->placement.relayoutCount, layouts);
  ZFlatTestStyle other;
  win->SetStyle(&other);
  EXPECT_EQ(win->placement.relayoutCount, layouts + 1);
  ZControl second(&placeholder, "second");
  second.InheritStyle(win);
  EXPECT_EQ(second.Style(), &other);
  // other is destroyed at the end of the test, before the fixture deletes win, so win goes back to
  // the fixture's style.
  win->SetStyle(&style);
}

// The arguments are the old and the new scale, so the size is multiplied by new / old: 2 the first
// time, 1/2 on the way back.
TEST_F(Layout, RescaleScalesTheWindowSize) {
  ws.native = false;
  win->fitFixedAxes = false;  // free to be larger than its content
  auto* content = new ZControl(win, "content");
  content->autoSize = false;
  content->placement.size = {100, 50};
  win->RelayoutWindow();
  win->Rescale(1.0, 2.0);
  EXPECT_EQ(win->placement.size, (ZPoint{200, 100}));
  win->Rescale(2.0, 1.0);
  EXPECT_EQ(win->placement.size, (ZPoint{100, 50}));
}

// The switch takes effect before anything is placed: the first style counts no placements, and the
// second pass measures and places with the new one. Without children the minimal size is just the
// two borders, 2 + 2 = 4.
TEST_F(Layout, StyleChangeDuringLayoutLaysOutTwice) {
  ZFlatTestStyle other;
  other.border = 2;
  style.switchTo = &other;
  style.switchOn = win;
  win->RelayoutWindow();
  EXPECT_EQ(win->placement.relayoutCount, 2);
  EXPECT_EQ(win->Style(), &other);
  EXPECT_EQ(win->placement.minimalSize, (ZPoint{4, 4}));
  EXPECT_EQ(style.placedCount, 0);
  EXPECT_EQ(other.placedCount, 1);
}

// --- the layout base ----------------------------------------------------------------

TEST_F(Layout, TheSizeQueriesAddTwiceTheBorder) {
  auto* c = new ZControl(win);
  c->placement.size = {80, 200};
  c->placement.minimalSize = {50, 120};
  c->placement.effectiveBorder = {2, 3};
  c->collapse.collapsedSize = {30, 20};
  ZMinimalExtents minimal;
  ZCurrentExtents current;
  EXPECT_EQ(minimal.GetWidth(c), 54);  // a ratio: the minimal width only
  // With a ratio of 0 the axis is fixed, so the present width counts when larger: max(50, 80) + 2
  // * 2 = 84.
  c->layoutRatio.x = 0;
  EXPECT_EQ(minimal.GetWidth(c), 84);
  // Collapsed, the minimal query answers with the collapsed width, 30 + 4. The current query takes
  // the collapsed height but keeps the present width of 80.
  c->OwnCollapsedState().value = 1;
  EXPECT_EQ(minimal.GetWidth(c), 34);
  EXPECT_EQ(current.GetHeight(c), 20 + 6);  // the minimal height does not count while collapsed
  EXPECT_EQ(current.GetWidth(c), 84);
  c->OwnCollapsedState().value = 0;
  // A plastic control's present height of 200 is left out even by the current query: both give 120
  // + 2 * 3.
  c->plastic = true;
  EXPECT_EQ(current.GetHeight(c), 126);
  EXPECT_EQ(minimal.GetHeight(c), 126);
}

TEST_F(Layout, TheBaseAddsRemovesAndReadsItsAttributes) {
  auto* layout = new ZLayout(win);
  ASSERT_EQ(win->Layouts().back(), layout);
  ZDataItem node("layout");
  // Attribute names match whatever their case, and the text "7px" below is read as 7. The Y border
  // is absent from the node, so it stays at -1, which later leaves the child's own 10 in place.
  node.SetAttribute(ZHashedKey("DefLayoutBorderX"), ZVariant(int32_t(4)));
  node.SetAttribute(ZHashedKey("layoutspace"), ZVariant(ZString("7px")));
  layout->ReadAttributes(node);
  EXPECT_EQ(layout->layoutSpace, 7);
  EXPECT_EQ(layout->defLayoutBorderY, -1);
  auto* c = new ZControl(win);
  c->layoutBorder = {10, 10};
  c->layoutParameter = 9;  // "space" from an earlier layout
  layout->AddControlAndResetPlacement(c);
  EXPECT_EQ(c->layoutBorder, (ZPoint{4, 10}));  // the default border overrides the child's own
  EXPECT_EQ(c->layoutParameter, 0);
  EXPECT_TRUE(c->flags.managedByParent);
  EXPECT_EQ(c->ownerLayout, layout);
  for (int i = 0; i < 2; ++i) {  // the second removal finds nothing and clears again
    layout->RemoveControl(c);
    EXPECT_TRUE(layout->Controls().IsEmpty());
    EXPECT_FALSE(c->flags.managedByParent);
    EXPECT_EQ(c->ownerLayout, nullptr);
    // Marked as managed again, so that the second pass has something to clear although the list no
    // longer holds the control.
    c->flags.managedByParent = true;
  }
  // Eight different values make a changed accumulator show. The base layout takes no room:
  // measuring adds nothing, and arranging passes the whole rectangle on.
  ZSizeAccumulators sizes{1, 2, 3, 4, 5, 6, 7, 8};
  layout->MeasureMinimal(win, sizes);
  EXPECT_EQ(sizes.gapBottom, 8);
  EXPECT_EQ(sizes.consumedWidth, 1);
  ZRect rest;
  layout->ArrangeInRect({1, 2, 3, 4}, win, rest);
  EXPECT_EQ(rest, (ZRect{1, 2, 3, 4}));
  EXPECT_EQ(layout->GetResizability(), 0);
}

// A control is in one layout at a time and in its list once. Adding it elsewhere takes it out of
// the first, and deleting it takes it out of the layout that holds it, so no list is left with a
// dangling pointer.
TEST_F(Layout, AControlAddedToAnotherLayoutLeavesTheFirst) {
  auto* first = new ZLayout(win);
  auto* second = new ZLayout(win);
  auto* c = new ZControl(win);
  first->AddControl(c);
  first->AddControl(c);  // again: still once
  EXPECT_EQ(first->Controls().Count(), 1);
  second->AddControl(c);
  EXPECT_TRUE(first->Controls().IsEmpty());
  EXPECT_EQ(c->ownerLayout, second);
  delete c;  // neither layout keeps it (ASan)
  EXPECT_TRUE(second->Controls().IsEmpty());
}

TEST_F(Layout, ALayoutMovedToTheFrontKeepsTheOthersInOrder) {
  ZLayout* a = new ZLayout(win);
  ZLayout* b = new ZLayout(win);
  ZLayout* c = new ZLayout(win);
  win->MoveLayoutToFront(c);
  EXPECT_EQ(win->Layouts(), (std::vector<ZLayout*>{c, a, b}));
  // Built without an owner, it is not in the window's list, so moving it must neither insert it
  // nor disturb the three that are there.
  ZLayout stranger(nullptr);
  win->MoveLayoutToFront(&stranger);
  EXPECT_EQ(win->Layouts().size(), 3u);
}

TEST_F(Layout, InsertControlAtPutsTheControlBackInItsPlace) {
  // The optional lets the layout be destroyed in mid-test while its controls live on. Without an
  // owner the window does not delete it as well.
  std::optional<ZLayout> held;
  ZLayout* layout = &held.emplace(nullptr);
  ZControl* c[4];
  for (auto*& k : c) k = new ZControl(win);
  layout->AddControl(c[0]);
  layout->AddControl(c[1]);
  // The list goes from 0, 1 to 0, 2, 1, and the index -4 counts as 0, which gives 3, 0, 2, 1.
  layout->InsertControlAt(1, c[2]);
  layout->InsertControlAt(-4, c[3]);
  std::vector<ZControl*> order(layout->Controls().begin(), layout->Controls().end());
  EXPECT_EQ(order, (std::vector<ZControl*>{c[3], c[0], c[2], c[1]}));
  delete c[0];  // leaves the layout
  EXPECT_EQ(layout->Controls().Count(), 3);
  held.reset();  // the others are left free
  EXPECT_EQ(c[1]->ownerLayout, nullptr);
  EXPECT_FALSE(c[1]->flags.managedByParent);
}

}  // namespace
