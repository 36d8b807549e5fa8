// The collapsible container on the headless backend: folding by its buttons, the
// window giving up and getting back the panel's room, an expand button living in a
// tab row, the saved fold and the reset.
#include "gui/controls/collapsible_container.h"

#include <gtest/gtest.h>

#include "data/data_item.h"
#include "data/variant.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/splitter.h"
#include "gui/controls/tab_set.h"
#include "gui/factory/object_layout.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Counts the change events of the panel, so that a test can tell one event per click from none or
// two.
struct Changes : ZEventReceiver {
  int32_t count = 0;
  void OnChange(ZEventArgs24*) { ++count; }
};

// The members are built in this order: the window needs the bed and the column needs the window.
// The style comes first and so is destroyed after the bed, whose window points to it.
struct Collapsibles : ::testing::Test {
  ZFlatTestStyle style;
  ZGuiTestBed bed;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {300, 320});
  ZObjectLayout* column = new ZObjectLayout(w, ZObjectLayout::kVertical);
  ZCollapsibleContainer* box = nullptr;
  ZControl* content = nullptr;
  Changes changes;

  Collapsibles() { w->SetStyle(&style); }
  // Builds the panel under a 120 x 40 neighbour, with a 200 x 120 content inside, and connects the
  // counter. Nothing is laid out until Show is called, so options can still be set in between.
  void Build(ZControl* expandParent = nullptr, int32_t kind = 0, bool textButtons = false) {
    auto* above = new ZControl(w, ZString("above"));
    above->minClientSize = {120, 40};
    column->AddControlAndResetPlacement(above);
    box = new ZCollapsibleContainer(w, "box", ZString("Filters"), 1, kind, expandParent, textButtons);
    // A minimum of 16 x 16 gives both buttons an area that Press can hit, whatever their captions
    // measure.
    box->CollapseButton()->minClientSize = {16, 16};
    box->ExpandButton()->minClientSize = {16, 16};
    column->AddControlAndResetPlacement(box);
    content = new ZControl(box->Inner(), ZString("content"));
    content->minClientSize = {200, 120};
    new ZStackingTestLayout(box->Inner());
    box->Inner()->Layouts()[0]->AddControlAndResetPlacement(content);
    box->changeEvent.Connect(&changes, &Changes::OnChange);
  }
  // Lays the window out and drains the queued work, so that sizes read afterwards are settled.
  void Show() {
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // The path names the controls by id from the window down, following the real parent: an expand
  // button created elsewhere is not found under the panel.
  void Press(const char* path) {
    bed.Inject({{zmsg::kLeftDown, path, {}, zinput::kLeftButton}, {zmsg::kLeftUp, path}});
  }
};

TEST_F(Collapsibles, FoldingAndUnfoldingGiveTheWindowItsSizeBack) {
  Build();
  Show();
  const ZPoint before = w->placement.size;
  EXPECT_TRUE(box->Inner()->IsVisible());
  EXPECT_FALSE(box->ExpandButton()->IsVisible());
  Press("w/box/Collapse");
  EXPECT_TRUE(box->IsFolded());
  EXPECT_FALSE(box->Inner()->IsVisible());
  EXPECT_TRUE(box->ExpandButton()->IsVisible());
  EXPECT_EQ(changes.count, 1);
  // Only the height is compared, since kind 0 folds vertically, and only as "less", because the
  // expand button still takes some of the room.
  EXPECT_LT(w->placement.size.y, before.y);
  Press("w/box/Expand");
  EXPECT_FALSE(box->IsFolded());
  // Here the size must be exactly the old one: unfolding gives back the whole amount taken by the
  // fold.
  EXPECT_EQ(w->placement.size, before);
  EXPECT_EQ(changes.count, 2);
  // Twice more: the room measured again gives the same.
  Press("w/box/Collapse");
  Press("w/box/Expand");
  EXPECT_EQ(w->placement.size, before);
  EXPECT_EQ(box->GetCaptionKind(), 2);
}

// Restyled by orientation, the expand button spans the side it sits on and centres
// its caption along it.
struct RestyleCase {
  int32_t kind;
  bool text;
  ZPoint ratio;
  uint8_t placement, centring;
};
struct RestyledExpand : Collapsibles, ::testing::WithParamInterface<RestyleCase> {};

TEST_P(RestyledExpand, TheButtonTakesTheLayoutOfItsOrientation) {
  const RestyleCase& c = GetParam();
  Build(nullptr, c.kind, c.text);
  // Added to the default options with an or, so the window still resizes; the restyling is off
  // unless asked for.
  box->options |= ZCollapsibleContainer::kRestyleExpandButton;
  Show();
  // A start without either centring bit (the default alignment centres vertically
  // already), so that the step's bit shows.
  const uint8_t before = 0x10;
  box->ExpandButton()->GetContentRef()->MakeWritable().textAlignment = before;
  // Taken after the write above, so that the button and this reference hold the same content when
  // the fold restyles the button.
  ZContentRef shared = *box->ExpandButton()->GetContentRef();
  Press("w/box/Collapse");
  ASSERT_TRUE(box->IsFolded());
  EXPECT_EQ(box->ExpandButton()->layoutRatio, c.ratio);
  EXPECT_EQ(box->ExpandButton()->layoutPlacement, c.placement);
  // For kinds 0 and 1 this is 0x10 | 0x01 = 0x11, for kinds 2 and 3 it is 0x10 | 0x08 = 0x18: the
  // bit is added and the earlier ones stay.
  EXPECT_EQ(box->ExpandButton()->GetContentRef()->Get()->textAlignment, before | c.centring);
  // A content shared with another holder is copied first.
  EXPECT_EQ(shared.Get()->textAlignment, before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RestyledExpand,
                         ::testing::Values(RestyleCase{0, true, {100, 0}, 8, 0x01},
                                           RestyleCase{1, false, {100, 0}, 8, 0x01},
                                           RestyleCase{2, true, {0, 100}, 1, 0x08},
                                           RestyleCase{3, false, {0, 100}, 1, 0x08}));

TEST_F(Collapsibles, AStateWithoutTheKeyFoldsAndResetOpens) {
  Build();
  Show();
  ZDataItem saved;
  box->SaveState(saved);
  // The default of -1 tells a missing key from a saved 0, which means open.
  EXPECT_EQ(saved.GetAttributeInt(ZHashedKey("CollapsedState"), -1), 0);
  ZDataItem empty;
  box->LoadState(empty);
  EXPECT_TRUE(box->IsFolded());
  // The children follow at the next layout.
  w->RelayoutWindow();
  EXPECT_FALSE(box->Inner()->IsVisible());
  EXPECT_TRUE(box->ExpandButton()->IsVisible());
  ZDataItem open;
  open.SetAttribute(ZHashedKey("CollapsedState"), ZVariant(int32_t(0)));
  box->LoadState(open);
  EXPECT_FALSE(box->IsFolded());
  box->LoadState(empty);
  // This layout hides the inner container first; without it the visibility check after the reset
  // would hold even if the reset did nothing to the children.
  w->RelayoutWindow();
  box->ResetState();
  EXPECT_FALSE(box->IsFolded());
  // No layout runs in between: the reset shows the children at once, while a loaded state waits
  // for the next layout.
  EXPECT_TRUE(box->Inner()->IsVisible());
}

// The tab set is made before the panel, because the expand button is created inside the tab's
// container and is then added to that tab's row by the caller.
TEST_F(Collapsibles, AnExpandButtonInATabRowLeavesNothingOfTheFoldedPanel) {
  auto* tabs = new ZTabSet(w, "tabs", true);
  column->AddControlAndResetPlacement(tabs);
  ZContentRef caption;
  ZContentRef::FromText(caption, ZString("Main"), 24);
  ZTabSetTab* tab = tabs->AddTab(caption, nullptr);
  Build(tabs->EnsureTabContainer(*tab));
  tabs->AddTabControl(*tab, box->ExpandButton(), true);
  Show();
  EXPECT_TRUE(box->IsVisible());
  EXPECT_FALSE(box->ExpandButton()->IsVisible());
  Press("w/box/Collapse");
  // The panel itself is hidden here, not just its inner container, as it has no button of its own
  // left to show.
  EXPECT_FALSE(box->IsVisible());
  EXPECT_TRUE(box->ExpandButton()->IsVisible());
  EXPECT_EQ(box->ExpandButton()->Parent(), tab->container);
  Press("w/tabs/TabContainer/Expand");
  EXPECT_TRUE(box->IsVisible());
  EXPECT_TRUE(box->Inner()->IsVisible());
}

TEST_F(Collapsibles, AFoldedPanelInASplitterCellTakesItsColumnAlong) {
  style.metrics[23] = 4;  // "VSplitterSize": bands of 8
  auto* split = new ZSplitter(w, "split", false);
  column->AddControlAndResetPlacement(split);
  split->SetGridSize(2, 1);
  // Build is not used, because the panel's parent must be the splitter. The expand button goes to
  // the window: inside the cell it would vanish together with the folded panel.
  box = new ZCollapsibleContainer(split, "box", ZString("Tree"), 1, 0, w, false);
  // No layout holds this button, so it gets its place by hand.
  box->ExpandButton()->placement.position = {0, 120};
  box->ExpandButton()->placement.size = {20, 20};
  auto* other = new ZControl(split, ZString("other"));
  other->minClientSize = {40, 40};
  split->SetCell(0, 0, box);
  split->SetCell(1, 0, other);
  box->SetSplitterCell(split, 0, 0);
  Show();
  EXPECT_GT(box->placement.size.x, 0);
  EXPECT_LT(other->placement.size.x, split->placement.size.x - 8);
  Press("w/split/box/Collapse");
  ASSERT_TRUE(box->IsFolded());
  EXPECT_FALSE(split->IsCellVisible(0, 0));
  EXPECT_FALSE(split->Column(0).shown);
  // The row stays because its other cell is still visible; a column or row goes only when nothing
  // in it shows.
  EXPECT_TRUE(split->Row(0).shown);
  // The other column takes the whole width, with no divider before it.
  EXPECT_EQ(other->placement.position.x, 0);
  // The client rectangle includes its right edge, hence the + 1: edges 0 and 299 make a width of
  // 300.
  EXPECT_EQ(other->placement.size.x, split->placement.clientRect.right - split->placement.clientRect.left + 1);
  int32_t column = -1, row = -1;
  split->HitTestDivider({150, 50}, column, row, false);
  EXPECT_EQ(column, -1);
  // Called directly instead of through the button, so the relayout is drained by hand before the
  // sizes are read.
  box->Toggle();
  bed.DrainPending();
  EXPECT_TRUE(split->Column(0).shown);
  EXPECT_GT(box->placement.size.x, 0);
  EXPECT_LT(other->placement.size.x, split->placement.size.x - 8);
}

}  // namespace
