// The tab set on the headless backend: the strip's geometry in its layouts, the
// selection's clamping and events, keys, pop-out pages in their own windows, drag
// reordering with a display order, page shortcuts and the paint order.
#include "gui/controls/tab_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_item.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/lists/popup_menu.h"
#include "gui/window/dialog_buttons.h"
#include "gui/controls/controls_testing.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/lists_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

// The handlers only count or store what arrives, so a test reads them after the event has run.
// OnChange is connected in Build, and the tests that lay out their own tab set leave it
// unconnected.
struct Changes : ZEventReceiver {
  int32_t count = 0;
  std::vector<int64_t> reorders;
  int32_t shortcuts = 0;
  void OnChange(ZEventArgs24*) { ++count; }
  void OnReorder(ZEventArgs32* a) { reorders.push_back(a->value); }
  void OnShortcut(ZShortcutArgs*) { ++shortcuts; }
};

ZContentRef Text(const char* t) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString::FromUtf8(t), 24);
  return r;
}

// A window with a flat style, a tab set and its pages, rebuilt for each test. The tests reach the
// control mostly by injected input aimed at the path "w/tabs", then read its public state.
struct TabSets : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {400, 300});
  Changes changes;
  ZTabSet* tabs = nullptr;
  std::vector<ZControl*> pages;
  // This body runs before the members are destroyed, so the window goes while the style, the
  // receiver and the bed still exist. A test that deletes the window itself must set w to null, or
  // it would be deleted twice here.
  ~TabSets() override {
    if (w) bed.Delete(w);
  }

  // Fixed metrics make the tab arithmetic predictable: 4 + 4 of padding less an overlap of 2 gives
  // a step of 6 from tab to tab, while each tab is drawn with the whole 8.
  TabSets() {
    w->SetStyle(&style);
    style.metrics[12] = 4;  // "TabSetLeftSize"
    style.metrics[13] = 4;  // "TabSetRightSize"
    style.metrics[14] = 2;  // "TabSetOverlapSize"
  }
  // A tab set over the window's width with n pages below it.
  void Build(bool fitAll, int32_t n) {
    // The tab set goes into the column before the pages, so page i sits at index i + 1 of the
    // layout's controls. The pop-out tests rely on that to see a page return to its own slot.
    auto* column = new ZObjectLayout(w, ZObjectLayout::kVertical);
    tabs = new ZTabSet(w, "tabs", fitAll);
    tabs->minClientSize = {10, 20};
    column->AddControlAndResetPlacement(tabs);
    for (int32_t i = 0; i < n; ++i) {
      auto* page = new ZControl(w, ZString::FromUtf8(("page" + std::to_string(i)).c_str()));
      page->minClientSize = {100, 50};
      column->AddControlAndResetPlacement(page);
      pages.push_back(page);
      tabs->AddTab(Text(("Tab " + std::to_string(i)).c_str()), page);
    }
    // Connected once the tabs are in, so the handler cannot be called directly while they are
    // being added.
    tabs->changeEvent.Connect(&changes, &Changes::OnChange);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // A point inside tab p, in the tab set's own pixels, for injected input.
  ZInputRecord At(int32_t message, int32_t p, uint8_t mods = 0) {
    // The rectangle is read when the record is made, so a record built before a relayout or a
    // reorder points at the old place.
    ZRect r = tabs->GetTabRect(p);
    ZInputRecord rec{message, "w/tabs", {(r.left + r.right) / 2, (r.top + r.bottom) / 2}, mods};
    rec.fromCorner = true;
    return rec;
  }
  void Click(int32_t p, uint8_t mods = 0) {
    // Both records are built before either is injected, so the release lands where the press did
    // even if the press moves the tabs. The button bit goes with the press alone; modifiers such
    // as Ctrl go with both.
    bed.Inject({At(zmsg::kLeftDown, p, uint8_t(mods | zinput::kLeftButton)), At(zmsg::kLeftUp, p, mods)});
  }
  void Key(int32_t code) {
    // The key messages name only the native window, so the tab set must hold the focus to receive
    // them. Draining afterwards lets a posted change event arrive before the caller counts it.
    tabs->SetFocus();
    bed.backend->InjectKey(bed.H(w), zmsg::kKeyDown, code);
    bed.backend->InjectKey(bed.H(w), zmsg::kKeyUp, code);
    bed.DrainPending();
  }
  std::vector<bool> Visible() {
    std::vector<bool> v;
    for (ZControl* p : pages) v.push_back(p->IsVisible());
    return v;
  }
};

TEST_F(TabSets, FitAllGeometryDealsTheSpareAndEqualWidthsEndAtTheStrip) {
  Build(true, 3);
  // A free tab set 300 pixels wide, its extents given directly.
  tabs->placement.clientRect = {0, 0, 299, 19};
  const int32_t widths[3] = {40, 50, 60};
  // Given widths replace the measured ones, so the expected numbers do not depend on a font.
  for (int32_t i = 0; i < 3; ++i) tabs->TabAt(i)->width = widths[i];
  // step 6, pad 8, spare 299 - (18 + 150) = 131, shares 43, 44, 44.
  EXPECT_EQ(tabs->GetTabRect(0).left, 0);
  // A right edge is left + width + share + pad, 0 + 40 + 43 + 8 = 91, while the next tab starts
  // one step on at 0 + 40 + 43 + 6 = 89, which gives the overlap of 2.
  EXPECT_EQ(tabs->GetTabRect(0).right, 91);
  EXPECT_EQ(tabs->GetTabRect(1).left, 89);
  // Tab 2 starts at 89 + 50 + 44 + 6 = 189 and ends at 189 + 60 + 44 + 8 = 301, past the client's
  // last pixel 299. Equal widths end exactly on 299 instead.
  EXPECT_EQ(tabs->GetTabRect(2).right, 301);
  tabs->tabFlags |= ZTabSet::kEqualWidths;
  EXPECT_EQ(tabs->GetTabRect(0).left, 0);
  EXPECT_EQ(tabs->GetTabRect(2).right, 299);
  // The equal-widths flag is still set, so this checks the two flags together, with the tabs now
  // dividing the height.
  tabs->tabFlags |= ZTabSet::kVertical;
  EXPECT_EQ(tabs->GetTabRect(0).top, 0);
  EXPECT_EQ(tabs->GetTabRect(2).bottom, 20);
  // Fit-all does not grow; the scrolling layout grows both ways.
  EXPECT_EQ(tabs->GetResizability(), 0);
  tabs->tabFlags &= uint8_t(~ZTabSet::kFitAll);
  EXPECT_EQ(tabs->GetResizability(), 3);
}

TEST_F(TabSets, OneTabScrollsNowhereAndDisablesBothButtons) {
  Build(false, 1);
  EXPECT_EQ(tabs->ScrollOffset(), 0);
  // The scrolling layout keeps its buttons shown even with nothing to scroll; they are disabled,
  // not hidden.
  EXPECT_TRUE(tabs->LeftButton()->IsVisible());
  EXPECT_FALSE(tabs->LeftButton()->IsEnabled());
  EXPECT_FALSE(tabs->RightButton()->IsEnabled());
}

TEST_F(TabSets, ScrollingLayoutShowsTheSelectedTabAndTheButtonsFollow) {
  Build(false, 8);
  // Eight tabs in a window narrowed from 400 to 160 no longer fit, which the scrolling checks
  // below depend on.
  w->ResizeTo({160, 200});
  w->RelayoutWindow();
  bed.DrainPending();
  const ZRect s = tabs->StripRect();
  ASSERT_GT(s.right, s.left);
  tabs->SetSelection(ZIntSource::Value(7), false);
  const ZRect last = tabs->GetTabRect(7);
  EXPECT_GT(tabs->ScrollOffset(), 0);
  // Selecting the last tab scrolls until its right edge meets the strip's, so nothing is left to
  // the right and that button goes off.
  EXPECT_EQ(last.right, s.right);
  EXPECT_TRUE(tabs->LeftButton()->IsEnabled());
  EXPECT_FALSE(tabs->RightButton()->IsEnabled());
  // The left button scrolls back a tab at a time.
  const int32_t before = tabs->ScrollOffset();
  bed.Inject({{zmsg::kLeftDown, "w/tabs/Left", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "w/tabs/Left"}});
  EXPECT_LT(tabs->ScrollOffset(), before);
}

TEST_F(TabSets, SelectionIsClampedAndOnlyChangesPostTheEvent) {
  Build(true, 3);
  // Position 7 of three tabs is clamped to the last one, 2.
  tabs->SetSelection(ZIntSource::Value(7), true);
  EXPECT_EQ(tabs->Selection(), 2);
  EXPECT_EQ(Visible(), (std::vector<bool>{false, false, true}));
  // The change is posted, not run inside SetSelection, so the count is only meaningful after
  // draining.
  bed.DrainPending();
  EXPECT_EQ(changes.count, 1);
  tabs->SetSelection(ZIntSource::Value(2), true);
  bed.DrainPending();
  EXPECT_EQ(changes.count, 1);
  ZDataItem state;
  // A stored -1 is clamped up to 0 on loading, and saving writes the clamped value. The default of
  // -5 below tells a missing attribute from a saved 0.
  state.SetAttribute(ZHashedKey("selected"), ZVariant(int32_t(-1)));
  tabs->LoadState(state);
  EXPECT_EQ(tabs->Selection(), 0);
  ZDataItem saved;
  tabs->SaveState(saved);
  EXPECT_EQ(saved.GetAttributeInt(ZHashedKey("selected"), -5), 0);
  // A bound selection reads and writes the owner's int.
  int32_t outside = 1;
  tabs->SetSelection(ZIntSource::Bind(&outside), false);
  EXPECT_EQ(tabs->Selection(), 1);
  Click(2);
  EXPECT_EQ(outside, 2);
}

TEST_F(TabSets, TheRightClickMenuListsTheTabsAndAlwaysPostsItsChoice) {
  ZListControlsScope controls;
  Build(false, 3);
  bed.Inject({At(zmsg::kRightDown, 0, zinput::kRightButton), At(zmsg::kRightUp, 0)});
  auto* menu = dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->Id().ToUtf8(), "Menu");
  ASSERT_EQ(menu->GetCount(), 3);
  EXPECT_TRUE(menu->IsNativeWindowVisible());
  // The menu is captured by reference, so after the second right click the lambda works on the
  // menu fetched then. The row's rectangle is also read afresh on each call.
  auto choose = [&](int32_t row) {
    // Replacing a menu hides the last one, which holds input back for a moment.
    bed.RunFor(150);
    const ZRect r = menu->GetItemRect(row);
    const ZPoint at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    bed.Inject({{zmsg::kLeftDown, "Menu", at, zinput::kLeftButton, 0, true}, {zmsg::kLeftUp, "Menu", at, 0, 0, true}});
  };
  // Choosing the tab already selected still posts the change.
  choose(0);
  EXPECT_EQ(tabs->Selection(), 0);
  // SetSelection posts nothing for an unchanged value, but a choice from the menu does, so the
  // count rises while the selection stays 0.
  EXPECT_EQ(changes.count, 1);
  bed.RunFor(150);
  bed.Inject({At(zmsg::kRightDown, 0, zinput::kRightButton), At(zmsg::kRightUp, 0)});
  menu = dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
  ASSERT_NE(menu, nullptr);
  choose(2);
  EXPECT_EQ(tabs->Selection(), 2);
  EXPECT_EQ(changes.count, 2);
}

TEST_F(TabSets, ClicksAndArrowsSelectButNotPastTheEnds) {
  Build(true, 3);
  Click(1);
  EXPECT_EQ(tabs->Selection(), 1);
  EXPECT_EQ(changes.count, 1);
  struct Case {
    // Key 39 moves the selection up by one and 37 down by one. From 2 with 39 and from 0 with 37
    // there is nowhere to go, so the selection stays and no event is posted.
    int32_t from, key, want, events;
  } cases[] = {{2, 39, 2, 0}, {0, 37, 0, 0}, {0, 39, 1, 1}, {2, 37, 1, 1}};
  for (const Case& k : cases) {
    tabs->SetSelection(ZIntSource::Value(k.from), false);
    // Cleared after the starting selection is set, so each row counts only the event of its own
    // key.
    changes.count = 0;
    Key(k.key);
    EXPECT_EQ(tabs->Selection(), k.want) << k.from << " " << k.key;
    EXPECT_EQ(changes.count, k.events) << k.from << " " << k.key;
  }
}

TEST_F(TabSets, CtrlClickPopsAPageOutAndItsWindowClosingPutsItBack) {
  Build(true, 3);
  tabs->tabFlags |= ZTabSet::kPopOutPages;
  ZLayout* column = w->Layouts()[0];
  // Index 2 is page 1's slot behind the tab set and page 0; the later checks expect the page back
  // in the same place.
  ASSERT_EQ(column->Controls()[2], pages[1]);
  Click(1, zinput::kCtrl);
  ASSERT_TRUE(pages[1]->IsWindow());
  EXPECT_EQ(pages[1]->Caption().ToUtf8(), "Tab 1");
  EXPECT_TRUE(bed.ws->IsNativeWindowVisible(pages[1]));
  // Ctrl+click pops the page out without selecting its tab.
  EXPECT_EQ(tabs->Selection(), 0);
  // Choosing another tab leaves the popped-out page shown.
  Click(2);
  EXPECT_EQ(tabs->Selection(), 2);
  EXPECT_TRUE(pages[1]->IsVisible());
  EXPECT_FALSE(pages[0]->IsVisible());
  // Selecting its tab brings its window up instead.
  tabs->SetSelection(ZIntSource::Value(1), true);
  // The selection stays on 2 because page 1 is in a window of its own and has no place under the
  // strip to be shown in.
  EXPECT_EQ(tabs->Selection(), 2);
  // The close message goes to the page's own native window, so its handle has to be taken while
  // the page is still a window.
  bed.backend->Inject(ZWindowMessage::Make(zmsg::kClose, bed.H(pages[1]), 0));
  bed.DrainPending();
  ASSERT_FALSE(pages[1]->IsWindow());
  EXPECT_EQ(pages[1]->Parent(), w);
  EXPECT_EQ(column->Controls()[2], pages[1]);
  // Back in the column, the page follows the selection again and is hidden, since tab 2 is
  // selected.
  EXPECT_FALSE(pages[1]->IsVisible());
  EXPECT_EQ(Visible(), (std::vector<bool>{false, false, true}));
  // A second pop-out opens where the window was, and Ctrl+click takes it back.
  // A hidden window holds input back for a moment.
  bed.RunFor(150);
  Click(1, zinput::kCtrl);
  ASSERT_TRUE(pages[1]->IsWindow());
  Click(1, zinput::kCtrl);
  EXPECT_FALSE(pages[1]->IsWindow());
  EXPECT_EQ(column->Controls()[2], pages[1]);
}

TEST_F(TabSets, PoppedOutPagesGoBackOrGoWithTheWindow) {
  Build(true, 2);
  tabs->tabFlags |= ZTabSet::kPopOutPages;
  Click(1, zinput::kCtrl);
  ASSERT_TRUE(pages[1]->IsWindow());
  // Deleting the window while the page is out must neither leak nor touch freed
  // controls (the sanitizer build watches).
  bed.Delete(w);
  // Keeps the fixture's destructor from deleting the window again.
  w = nullptr;
}

TEST_F(TabSets, APoppedOutPageWhoseParentWentFirstGoesWithTheTabSet) {
  // The pages' container is made before the tab set, so it is deleted first.
  auto* column = new ZObjectLayout(w, ZObjectLayout::kVertical);
  auto* stack = new ZControl(w, ZString("stack"));
  auto* stackColumn = new ZObjectLayout(stack, ZObjectLayout::kVertical);
  tabs = new ZTabSet(w, "tabs", true);
  tabs->tabFlags |= ZTabSet::kPopOutPages;
  column->AddControlAndResetPlacement(tabs);
  column->AddControlAndResetPlacement(stack);
  for (int32_t i = 0; i < 2; ++i) {
    // The page's parent is the stack, not the window, so when the stack is deleted first a
    // popped-out page has no parent to return to.
    auto* page = new ZControl(stack, ZString::FromUtf8(("page" + std::to_string(i)).c_str()));
    page->minClientSize = {80, 40};
    stackColumn->AddControlAndResetPlacement(page);
    tabs->AddTab(Text(("Tab " + std::to_string(i)).c_str()), page);
  }
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.DrainPending();
  Click(1, zinput::kCtrl);
  // The page is reached through its tab because this test does not fill the fixture's list of
  // pages.
  ASSERT_TRUE(tabs->TabAt(1)->page->IsWindow());
  bed.Delete(w);
  w = nullptr;
}

TEST_F(TabSets, DraggingWithADisplayOrderReordersAtOnce) {
  Build(true, 3);
  std::vector<int32_t> order{0, 1, 2};
  tabs->displayOrder = &order;
  tabs->reorderEvent.Connect(&changes, &Changes::OnReorder);
  // Both rectangles are taken before the drag, as the reorder changes which tab is where.
  const ZRect r0 = tabs->GetTabRect(0), r2 = tabs->GetTabRect(2);
  const int32_t y = (r0.top + r0.bottom) / 2;
  auto rec = [&](int32_t msg, int32_t x, uint8_t mods) {
    ZInputRecord k{msg, "w/tabs", {x, y}, mods};
    k.fromCorner = true;
    return k;
  };
  bed.Inject({rec(zmsg::kLeftDown, (r0.left + r0.right) / 2, zinput::kLeftButton)});
  // The move keeps the button bit set, which makes it a drag. The release comes only after the
  // checks, showing that the order changes during the move.
  bed.Inject({rec(zmsg::kMouseMove, (r2.left + r2.right) / 2, zinput::kLeftButton)});
  // Run at once, not posted.
  ASSERT_EQ(changes.reorders.size(), 1u);
  // The event packs the old position in the low 32 bits and the new one in the high 32: from 0 to
  // 2.
  EXPECT_EQ(changes.reorders[0], int64_t(0) | (int64_t(2) << 32));
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 0}));
  // Positions count in display order, so the selection follows the dragged tab to 2, and TabAt(2)
  // now gives the tab of page 0.
  EXPECT_EQ(tabs->Selection(), 2);
  EXPECT_EQ(tabs->TabAt(2)->page, pages[0]);
  bed.Inject({rec(zmsg::kLeftUp, (r2.left + r2.right) / 2, 0)});
  // The selected tab shows the move cursor while an order exists.
  ZCursorImage* custom = nullptr;
  EXPECT_EQ(tabs->GetCursorAt({(r2.left + r2.right) / 2, y}, custom), 9);
  EXPECT_EQ(tabs->GetCursorAt({(r0.left + r0.right) / 2, y}, custom), 4);
}

TEST_F(TabSets, KeysReachThePageShortcutsAndTheSelectedTabPaintsLast) {
  Build(true, 3);
  pages[1]->shortcutEvent.Connect(&changes, &Changes::OnShortcut, ZShortcutEvent::Match{'S', zinput::kCtrl});
  // Page 1 must be the selected page, since the key goes to the focused tab set and is passed on
  // from there.
  tabs->SetSelection(ZIntSource::Value(1), false);
  tabs->SetFocus();
  bed.Inject({{zmsg::kKeyDown, "w/tabs", {}, zinput::kCtrl, 'S'}, {zmsg::kKeyUp, "w/tabs", {}, zinput::kCtrl, 'S'}});
  EXPECT_EQ(changes.shortcuts, 1);
  // Drops whatever earlier paints recorded, so the list holds only the paint below.
  style.paintedTabs.clear();
  ZBitmap target;
  target.SetSize(tabs->placement.size.x, tabs->placement.size.y);
  ZDrawerToZBitmap drawer(target, tabs->MakeStyleContext());
  // Rectangles include their right and bottom edges, hence the minus one.
  drawer.SetClipRect({0, 0, target.Width() - 1, target.Height() - 1});
  tabs->PaintContent(drawer);
  ASSERT_EQ(style.paintedTabs.size(), 3u);
  // Each entry pairs a tab's rectangle with its selected flag. Neighbours overlap, so the selected
  // tab has to come last to lie on top.
  EXPECT_TRUE(style.paintedTabs.back().second);
  EXPECT_EQ(style.paintedTabs.back().first.left, tabs->GetTabRect(1).left);
  EXPECT_FALSE(style.paintedTabs[0].second);
}

TEST_F(TabSets, ATabsEnableFlagShowsASwitchAndADoubleClickTogglesIt) {
  bool enabled = true;
  auto* column = new ZObjectLayout(w, ZObjectLayout::kVertical);
  tabs = new ZTabSet(w, "tabs", true);
  column->AddControlAndResetPlacement(tabs);
  // Tabs may have no page, and only the second one gets a flag, so the two behaviours can be
  // compared.
  tabs->AddTab(Text("Plain"), nullptr);
  tabs->AddTab(Text("Switched"), nullptr)->enableFlag = &enabled;
  struct Enables : ZEventReceiver {
    std::vector<int64_t> positions;
    void On(ZEventArgs32B* a) { positions.push_back(a->value); }
  } enables;
  tabs->tabEnableEvent.Connect(&enables, &Enables::On);
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.DrainPending();
  ZControl* button = bed.Find("w/tabs/TabContainer/Enable");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->IsVisible());
  EXPECT_TRUE(static_cast<ZButton*>(button)->IsSwitched());
  // The switch sits inside its tab, at the tab's right end.
  const ZRect r = tabs->GetTabRect(1);
  // Control origins share one space while tab rectangles are relative to the tab set, so its
  // origin is subtracted first.
  EXPECT_GE(button->placement.origin.x - tabs->placement.origin.x, r.left);
  EXPECT_LE(button->placement.origin.x - tabs->placement.origin.x + button->placement.size.x - 1, r.right);
  bed.Inject({At(zmsg::kLeftDoubleClick, 1, zinput::kLeftButton)});
  EXPECT_FALSE(enabled);
  // The event carries the tab's position, 1, and the flag itself has already been flipped in the
  // caller's variable.
  EXPECT_EQ(enables.positions, (std::vector<int64_t>{1}));
  // Without a flag a double click selects like a click.
  bed.Inject({At(zmsg::kLeftDoubleClick, 0, zinput::kLeftButton)});
  EXPECT_EQ(tabs->Selection(), 0);
  EXPECT_EQ(enables.positions.size(), 1u);
}

TEST_F(TabSets, DefinitionItemsBecomeTabs) {
  ZListControlsScope controls;
  auto* d = bed.WindowFromDefinition(R"(<w id="d"><vertical>
      <tabset id="t" fitallbuttons="0"><items><item text="One"/><item text="Two"/></items></tabset>
    </vertical></w>)",
                                     "d", {100, 100}, {16, 16}, true, &style);
  auto* t = dynamic_cast<ZTabSet*>(bed.Find("d/t"));
  ASSERT_NE(t, nullptr);
  (void)d;
  EXPECT_EQ(t->Count(), 2);
  // With fitallbuttons at 0 the tab set uses the scrolling layout, which grows both ways.
  EXPECT_EQ(t->GetResizability(), 3);
  EXPECT_EQ(t->GetCaptionKind(), 3);
}

}  // namespace
