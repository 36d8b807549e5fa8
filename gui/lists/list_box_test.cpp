// The list box on the headless backend, driven by injected input: selection by
// clicks and keys in single and multiple selection and in two columns, check boxes,
// the wheel, computed columns, reordering by dragging, pending scrolls, saved state,
// and the definition form.
#include "gui/lists/list_box.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "data/data_item.h"
#include "graphics/core/font_testing.h"
#include "gui/content/content.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/scroll_bar.h"
#include "gui/lists/list_item.h"
#include "gui/lists/list_model.h"
#include "gui/lists/lists_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Counts deliveries of the list's events. Apart from itemsMoving they are posted, so a count rises
// only once pending events have been processed.
struct Counter : ZEventReceiver {
  int32_t selections = 0, activations = 0, checks = 0, moved = 0, moving = 0;
  void OnSelection(ZEventArgs24*) { ++selections; }
  void OnActivated(ZEventArgs24*) { ++activations; }
  void OnCheck(ZEventArgs32*) { ++checks; }
  void OnMoved(ZEventArgs32*) { ++moved; }
  void OnMoving(ZEventArgs32*) { ++moving; }
};

// Rows 20 pixels high (the "itemheight"), a list 200 x 100 beside a 12-pixel bar.
struct ListBoxes : ::testing::Test {
  // Declaration order matters: the fonts take their folder from the bed, so the bed is constructed
  // first and destroyed last.
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZListControlsScope controls;
  Counter counter;
  ZRecordingWindow* w = nullptr;
  ZListBox* list = nullptr;
  // Windows to delete at the end of the test. A test that builds its own window instead of calling
  // Make must add it here.
  std::vector<ZControl*> made;
  // The windows go while the style and the fonts still stand.
  ~ListBoxes() override {
    for (ZControl* m : made) bed.Delete(m);
  }

  // attributes: of the listbox node; items: how many rows "Row 0", "Row 1", ...
  void Make(const std::string& attributes, int32_t items, ZPoint size = {212, 100}) {
    // The caller's attributes land in the listbox tag after itemheight, so they can carry several
    // settings at once. With 0 items the definition holds an empty list.
    std::string xml = "<w id=\"w\"><vertical><listbox id=\"l\" itemheight=\"20\" " + attributes + ">";
    for (int32_t i = 0; i < items; ++i) xml += "<item text=\"Row " + std::to_string(i) + "\"/>";
    xml += "</listbox></vertical></w>";
    w = bed.WindowFromDefinition(xml, "w", {100, 100}, {16, 16}, false, &style);
    made.push_back(w);
    list = static_cast<ZListBox*>(bed.Find("w/l"));
    ASSERT_NE(list, nullptr);
    // The fixed bar width makes the geometry exact: the default width of 212 leaves 200 for rows,
    // which the two-column test splits into 100 each.
    list->VScrollBar()->minClientSize = {12, 0};
    w->minClientSize = size;
    // Marks the minimal size as stale after the two size changes above, before the window is shown
    // and laid out.
    w->placement.minimalSizeValid = false;
    // Connected before the window is shown, so an event raised by the first layout would be
    // counted too. itemActivated stays unconnected for the test that needs it without a receiver.
    list->selectionChanged.Connect(&counter, &Counter::OnSelection);
    list->checkChanged.Connect(&counter, &Counter::OnCheck);
    list->itemsMoved.Connect(&counter, &Counter::OnMoved);
    list->itemsMoving.Connect(&counter, &Counter::OnMoving);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    // Works off what showing and laying out have posted, so that a test starts from a settled
    // list.
    bed.DrainPending();
  }
  // A point of row `index` (in its cell, dx from the cell's left edge), as an offset
  // from the list's top-left corner.
  ZPoint At(int32_t index, int32_t dx = 40) {
    // The rect follows the scroll position, so a row scrolled out of view gives a point outside
    // the list. The default dx of 40 lies right of the check box, while the check box tests pass
    // 10 to land in it.
    ZRect r = list->GetItemRect(index);
    return {r.left + dx - list->placement.visibleRect.left, r.top + r.Height() / 2 - list->placement.visibleRect.top};
  }
  void Click(int32_t index, uint8_t modifiers = 0, int32_t dx = 40) {
    // Both points are computed before anything is injected, so the release goes where the row lay
    // at the press even if the press scrolls the list. The button bit is set on the press and gone
    // on the release; the cast is needed because the | yields an int, which braces would refuse to
    // narrow.
    bed.Inject({{zmsg::kLeftDown, "w/l", At(index, dx), uint8_t(modifiers | zinput::kLeftButton), 0, true},
                {zmsg::kLeftUp, "w/l", At(index, dx), modifiers, 0, true}});
  }
  void Key(int32_t key, uint8_t modifiers = 0) {
    bed.Inject({{zmsg::kKeyDown, "w/l", {}, modifiers, key}, {zmsg::kKeyUp, "w/l", {}, modifiers, key}});
  }
  std::string Selected() {
    std::string s;
    // Indexes are joined without a separator: rows 2 to 5 read "2345". This stays unambiguous only
    // up to ten rows, since row 10 would look like rows 1 and 0.
    for (int32_t i = 0; i < list->GetCount(); ++i)
      if (list->GetItem(i)->GetSelected()) s += std::to_string(i);
    return s;
  }
  std::string Order() {
    std::string s;
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      std::string text = list->GetItem(i)->GetKeyText().ToUtf8();
      // Drops the four characters of "Row ", leaving the number the item was created with, so the
      // string shows where each item went. substr throws on a text shorter than four characters,
      // so this works only with rows named as Make names them.
      s += text.substr(4) + " ";
    }
    return s;
  }
};

TEST_F(ListBoxes, DefinitionExampleBuildsRowsWithChecksAndSelection) {
  w = bed.WindowFromDefinition(R"(<w id="w"><vertical>
        <listbox id="l" checkboxes="1" selected="0">
          <item text="First" check="1"/>
          <item text="Second" enabled="0"/>
        </listbox>
        <listbox id="empty" selected="3"/>
      </vertical></w>)",
                               "w", {100, 100}, {16, 16}, false, &style);
  made.push_back(w);
  list = static_cast<ZListBox*>(bed.Find("w/l"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_TRUE(list->ShowsChecks());
  EXPECT_EQ(list->Selected(), 0);
  EXPECT_EQ(list->GetItem(0)->GetKeyText().ToUtf8(), "First");
  // The check value sits in the low bits of the packed state, beside the flags: check="1" adds 1.
  EXPECT_EQ(list->GetItemState(0), ZListItemBase::kEnabled | ZListItemBase::kHasCheckBox | 1);
  EXPECT_EQ(list->GetItemState(1), ZListItemBase::kHasCheckBox);
  // Index 2 is past the end; an invalid index reports the enabled bit alone.
  EXPECT_EQ(list->GetItemState(2), ZListItemBase::kEnabled);
  EXPECT_EQ(list->VScrollBar()->Id().ToUtf8(), "VScrollBar");
  auto* empty = static_cast<ZListBox*>(bed.Find("w/empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetCount(), 0);
  // An empty list still reports 0, not -1 and not the 3 from the definition. A caller must
  // therefore test the index against the count before using it as a row.
  EXPECT_EQ(empty->Selected(), 0);
}

TEST_F(ListBoxes, SingleSelectionByClicksAndKeys) {
  Make("", 12);
  ASSERT_EQ(list->RowHeight(), 20);
  Click(3);
  EXPECT_EQ(list->Selected(), 3);
  EXPECT_EQ(counter.selections, 1);
  // The client area is 100 high: a page is 5 rows.
  struct Case {
    int32_t key;
    uint8_t modifiers;
    int32_t selected;
  } cases[] = {{34, 0, 8}, {34, 0, 11}, {33, 0, 6}, {36, 0, 0}, {38, 0, 0}, {40, 0, 1},
               {35, 0, 11}, {40, 0, 11}, {37, 0, 11}, {39, 0, 11}};
  // Each key starts from the row the previous one left, so the order of the cases matters. From 3,
  // Page Down goes to 8, then 13 is held to 11; Page Up goes back to 6, Home to 0, and Up stays
  // there. Left and Right do nothing in a single column.
  for (const Case& c : cases) {
    Key(c.key, c.modifiers);
    EXPECT_EQ(list->Selected(), c.selected) << "key " << c.key;
  }
  // A right press selects too.
  bed.Inject({{zmsg::kRightDown, "w/l", At(list->Selected() - 1), zinput::kRightButton, 0, true},
              {zmsg::kRightUp, "w/l", At(list->Selected() - 1), 0, 0, true}});
  EXPECT_EQ(list->Selected(), 10);
  Key(35);
  // The last row is in view.
  EXPECT_EQ(list->VScrollBar()->Position(), 12 * 20 - 100 - 1);
  EXPECT_TRUE(list->IsFocused());
}

TEST_F(ListBoxes, MultipleSelectionWithShiftAndCtrl) {
  // Eight rows of 20 need 160 pixels, so at a height of 200 nothing scrolls and every row can be
  // clicked.
  Make("multiselect=\"1\"", 8, {212, 200});
  // Refresh keeps one row selected.
  EXPECT_EQ(Selected(), "0");
  // The steps run as one sequence: each relies on the selected rows, current row and anchor left
  // by the step before. Inserting or reordering a step changes what later ones should expect.
  struct Step {
    enum { kClick, kKey } kind;
    int32_t at;  // row or key
    uint8_t modifiers;
    const char* selected;
    // The current row is kept apart from the selected ones. The second Ctrl click deselects row 0
    // yet leaves it current, and Enter later finds row 4 current though nothing is selected.
    int32_t current;
  } steps[] = {
      {Step::kClick, 2, 0, "2", 2},
      {Step::kClick, 5, zinput::kShift, "2345", 5},
      {Step::kKey, 40, zinput::kShift, "23456", 6},  // Shift+Down from the anchor extends
      {Step::kClick, 0, zinput::kCtrl, "023456", 0},
      {Step::kClick, 0, zinput::kCtrl, "23456", 0},  // Ctrl on the current row deselects it
      {Step::kClick, 4, 0, "4", 4},
      {Step::kClick, 4, 0, "4", 4},                  // a plain click on the selected current row keeps it
      {Step::kKey, 65, zinput::kCtrl, "01234567", 4},
      {Step::kClick, 4, 0, "", 4},                   // ... unless every row is selected
      {Step::kKey, 13, 0, "4", 4},                   // Enter inverts the current row
      {Step::kKey, 13, 0, "", 4},
      {Step::kKey, 65, zinput::kCtrl, "01234567", 4},
  };
  for (const Step& s : steps) {
    if (s.kind == Step::kClick)
      Click(s.at, s.modifiers);
    else
      Key(s.at, s.modifiers);
    EXPECT_EQ(Selected(), s.selected) << (s.kind == Step::kClick ? "click " : "key ") << s.at;
    EXPECT_EQ(list->Selected(), s.current) << (s.kind == Step::kClick ? "click " : "key ") << s.at;
  }
  // Esc clears every row without an event, and does not close the window.
  const int32_t before = counter.selections;
  Key(27);
  // The last step selected all eight rows, so Esc had something to clear. Input may leave no row
  // selected; the one-row rule seen at the start of the test comes from Refresh.
  EXPECT_EQ(Selected(), "");
  EXPECT_EQ(counter.selections, before);
  EXPECT_TRUE(w->isOpen);
}

TEST_F(ListBoxes, TwoColumnsMoveByColumnsAndRows) {
  // Nine items in two columns fill four rows, and item 8 stands alone in the fifth.
  Make("columncount=\"2\"", 9);
  ASSERT_EQ(list->ColumnCount(), 2);
  ASSERT_EQ(list->ColumnWidth(), 100);
  // Row 1 column 1 is item 3.
  bed.Inject({{zmsg::kLeftDown, "w/l", {150, 30}, zinput::kLeftButton, 0, true}, {zmsg::kLeftUp, "w/l", {150, 30}, 0, 0, true}});
  EXPECT_EQ(list->Selected(), 3);
  struct Case {
    int32_t key;
    int32_t selected;
  } cases[] = {{37, 2}, {39, 3}, {40, 5}, {38, 3}, {34, 8}, {33, 0}, {35, 8}, {36, 0}};
  // Again each key continues from the last result. Up and Down move by a whole row, which is two
  // items: 3 to 5 and back. Page Down from 3 passes the end and is held to item 8, Page Up is held
  // to 0.
  for (const Case& c : cases) {
    Key(c.key);
    EXPECT_EQ(list->Selected(), c.selected) << "key " << c.key;
  }
  // The expected value is -1: nine items end at index 8, so the second cell of the last row is
  // blank and counts as no item.
  EXPECT_EQ(list->HitTestItem({150, 90}), 9 > 9 ? 9 : -1);  // row 4 column 1 would be item 9
  // The index is row times columns plus column: y 70 is row 3, x 150 is column 1, and 3 * 2 + 1 =
  // 7.
  EXPECT_EQ(list->HitTestItem({150, 70}), 7);
}

TEST_F(ListBoxes, CheckBoxPressTogglesOnlyTheCheck) {
  Make("checkboxes=\"1\"", 4);
  // Set on the item itself rather than through the list, so it adds nothing to the count of check
  // events below.
  list->GetItem(2)->SetCheck(2);
  // The box lies at the row's left edge plus the margin.
  Click(1, 0, 4 + 6);
  EXPECT_EQ(list->GetItem(1)->GetCheck(), 1);
  // The press on the box is used up by the check and never reaches the selection, so row 0 stays
  // current.
  EXPECT_EQ(list->Selected(), 0);
  EXPECT_EQ(counter.checks, 1);
  EXPECT_EQ(counter.selections, 0);
  // Partly checked becomes unchecked.
  Click(2, 0, 4 + 6);
  EXPECT_EQ(list->GetItem(2)->GetCheck(), 0);
  // A double click's second press selects instead of toggling again.
  bed.Inject({{zmsg::kLeftDown, "w/l", At(3, 10), zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "w/l", At(3, 10), 0, 0, true},
              {zmsg::kLeftDoubleClick, "w/l", At(3, 10), zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "w/l", At(3, 10), 0, 0, true}});
  // The first press took the check from 0 to 1. Had the second toggled as well, it would be back
  // at 0.
  EXPECT_EQ(list->GetItem(3)->GetCheck(), 1);
  EXPECT_EQ(list->Selected(), 3);
  // Enter toggles the current row's check in single selection.
  Key(13);
  EXPECT_EQ(list->GetItem(3)->GetCheck(), 0);
  // Disabled rows do not toggle.
  list->GetItem(0)->SetEnabled(false);
  Click(0, 0, 4 + 6);
  EXPECT_EQ(list->GetItem(0)->GetCheck(), 0);
}

TEST_F(ListBoxes, EnterActivatesOnlyWithReceivers) {
  Make("", 3);
  Click(1);
  Key(13);
  EXPECT_EQ(counter.activations, 0);
  list->itemActivated.Connect(&counter, &Counter::OnActivated);
  Key(13);
  EXPECT_EQ(counter.activations, 1);
  EXPECT_EQ(list->Selected(), 1);
}

TEST_F(ListBoxes, WheelScrollsUnlessModifiedOrSelectOnMove) {
  Make("", 30);
  // Sends one wheel notch towards the user. The message is addressed to the window, so the mouse
  // is first moved over the list. The recorded events are cleared so that each count covers one
  // turn only, and the modifiers are set after the move so that they apply to the wheel alone.
  auto wheel = [&](uint8_t modifiers) {
    w->events.clear();
    bed.Inject({{zmsg::kMouseMove, "w/l", {50, 50}, 0, 0, true}});
    bed.backend->modifiers = modifiers;
    bed.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, bed.H(w), 0, -120));
    bed.DrainPending();
    bed.backend->modifiers = 0;
  };
  wheel(0);
  EXPECT_GT(list->VScrollBar()->Position(), 0);
  // The list consumed the wheel, so the window saw none. With Ctrl held, below, it passes on to
  // the window and the view stays put.
  EXPECT_EQ(w->Count(zinput::kMouseWheel), 0);
  const int32_t at = list->VScrollBar()->Position();
  wheel(zinput::kCtrl);
  EXPECT_EQ(list->VScrollBar()->Position(), at);
  EXPECT_EQ(w->Count(zinput::kMouseWheel), 1);
  list->listFlags |= ZListBox::kSelectOnMove;
  wheel(0);
  EXPECT_EQ(list->VScrollBar()->Position(), at);
  // In this mode the wheel is swallowed: it neither scrolls nor reaches the window.
  EXPECT_EQ(w->Count(zinput::kMouseWheel), 0);
  // The move before it selected the row under the mouse, as a click would.
  EXPECT_EQ(list->Selected(), list->HitTestItem({50, 50}));
  // Rules out a match by chance: row 0 is the initial selection, and -1 would mean the mouse was
  // over no row.
  EXPECT_GT(list->Selected(), 0);
}

TEST_F(ListBoxes, ComputedColumnCountFollowsTheWidestItem) {
  Make("computecolumncount=\"1\"", 6, {412, 100});
  // Contents 80 wide in a client 400 wide: 400 / (80 + 20).
  // Icons 12 wide with borders of 34: contents 80 wide; the widest counts.
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    // The cast holds because the definition form creates a ZListTextItem for each item node.
    ZContent& c = static_cast<ZListTextItem*>(list->GetItem(i))->GetContentRef()->MakeWritable();
    c.Clear();
    c.SetStdIcon(i);
    // Row 2 becomes 12 + 2 * 34 = 80 wide, the others 12 + 2 * 10 = 32. Measuring a narrow row
    // instead would give 400 / (32 + 20) = 7 columns.
    c.SetBorders(i == 2 ? 34 : 10, 0);
  }
  // Pins the measured width first, since the column count expected below rests on it.
  ASSERT_EQ(::GetContentSize(list->GetItem(2)->GetContent(), list->MeasuringDrawer()).x, 80);
  list->Refresh();
  EXPECT_EQ(list->ColumnCount(), 4);
  EXPECT_EQ(list->ColumnWidth(), 100);
  while (list->GetCount() > 1) list->Model()->Remove(list->GetCount() - 1);
  list->Refresh();
  // The remaining row is only 32 wide and would leave room for seven columns, but the count is
  // held to the number of items.
  EXPECT_EQ(list->ColumnCount(), 1);
}

TEST_F(ListBoxes, DraggingTheSecondOfThreeSelectedRowsStopsAtTheTop) {
  Make("multiselect=\"1\" itemmovable=\"1\"", 6);
  // Rows 1 to 3 selected with row 2 current.
  Click(1);
  Click(3, zinput::kShift);
  // The first Ctrl click makes row 2 current but deselects it, the second selects it again. A
  // plain click would have dropped rows 1 and 3 from the selection.
  Click(2, zinput::kCtrl);
  Click(2, zinput::kCtrl);
  ASSERT_EQ(list->Selected(), 2);
  ASSERT_EQ(Selected(), "123");
  // Press on row 2 (selected, current), drag up past the top.
  bed.Inject({{zmsg::kLeftDown, "w/l", At(2), zinput::kLeftButton, 0, true},
              {zmsg::kMouseMove, "w/l", At(1), zinput::kLeftButton, 0, true},
              {zmsg::kMouseMove, "w/l", At(0), zinput::kLeftButton, 0, true}});
  // The move to row 1 shifts the block of three up by one, putting row 0 behind it. The move to
  // row 0 would push the block's first row above the top, so nothing more changes.
  EXPECT_EQ(Order(), "1 2 3 0 4 5 ");
  EXPECT_EQ(Selected(), "012");
  EXPECT_GE(counter.moving, 1);
  // itemsMoving reports during the drag; itemsMoved waits for the button's release and then comes
  // once for the whole drag.
  EXPECT_EQ(counter.moved, 0);
  bed.Inject({{zmsg::kLeftUp, "w/l", At(0), 0, 0, true}});
  EXPECT_EQ(counter.moved, 1);
  EXPECT_EQ(Order(), "1 2 3 0 4 5 ");
}

TEST_F(ListBoxes, ScrollToItemBeforeMeasuringActsAtTheNextRefresh) {
  auto* win = bed.NewWindow("raw", {100, 100}, {212, 100});
  made.push_back(win);
  win->SetStyle(&style);
  auto* raw = new ZListBox(win, ZString("raw"));
  raw->SetModel(new ZListModel(), true);
  for (int32_t i = 0; i < 50; ++i) {
    auto* item = new ZListTextItem();
    item->GetContentRef()->MakeWritable().SetText(ZString("Row"));
    raw->Model()->Append(item);
  }
  raw->itemHeight = 20;
  // No Refresh has measured the rows yet, so there is no row height to turn index 40 into a
  // position; the index is kept instead.
  raw->ScrollToItem(40);
  EXPECT_EQ(raw->PendingScrollIndex(), 40);
  EXPECT_EQ(raw->VScrollBar()->Position(), 0);
  raw->placement.position = {0, 0};
  raw->placement.size = {200, 100};
  raw->autoSize = false;
  win->modeless = true;
  win->Show();
  win->RelayoutWindow();
  bed.DrainPending();
  EXPECT_EQ(raw->PendingScrollIndex(), -1);
  const int32_t pos = raw->VScrollBar()->Position();
  // Row 40 covers pixels 800 to 819. The two bounds accept any position that shows it whole,
  // wherever in the view it ends up.
  EXPECT_LE(pos, 40 * 20);
  EXPECT_GE(pos + raw->VScrollBar()->PageSize(), 41 * 20 - 1);
}

TEST_F(ListBoxes, ScrollHeightHeldToTheBarsRange) {
  Make("", 0);
  auto* model = list->Model();
  // 2^27 rows of 20 pixels pass 2^31.
  struct Many : ZListModel {
    // The one item answers for every index, so the huge count costs no memory. The const_cast is
    // needed because GetItem is const but returns a pointer to a non-const item.
    ZListTextItem row;
    int32_t GetCount() const override { return 1 << 27; }
    ZListItemBase* GetItem(int32_t) const override { return const_cast<ZListTextItem*>(&row); }
  };
  (void)model;
  auto* many = new Many();
  // The list owned its former model, so this deletes it and the pointer in `model` must not be
  // used from here on.
  list->SetModel(many, true);
  list->Refresh();
  ZScrollBar* bar = list->VScrollBar();
  EXPECT_EQ(bar->Maximum(), INT_MAX - 1);
  EXPECT_EQ(bar->PageSize(), 100);
  EXPECT_TRUE(bar->IsEnabled());
  list->SetSelected((1 << 27) - 1, false);
  // The furthest position still leaves a full page: INT_MAX - 100 plus the 99 further pixels of
  // the page is INT_MAX - 1, the maximum.
  EXPECT_EQ(bar->Position(), INT_MAX - 100);
  // Row 0 now lies far above the view. An overflow in computing its rect could show up as a large
  // positive bottom.
  EXPECT_LE(list->GetItemRect(0).bottom, 19);
}

TEST_F(ListBoxes, StateRoundTripByKey) {
  Make("checkboxes=\"1\" multiselect=\"1\"", 5);
  list->SetCheck(1, 1, false);
  list->SetCheck(3, 2, false);
  list->SelectOnly(4, false);
  // Adds row 2 to the selection without making it current, so the saved "selected" still names row
  // 4.
  list->SetItemSelected(2, true, false);
  ZDataItem state("l");
  EXPECT_TRUE(list->SaveState(state));
  EXPECT_EQ(state.GetAttributeText(ZHashedKey("selected"), ZString()).ToUtf8(), "Row 4");
  std::vector<std::string> saved;
  for (ZDataItem* s = state.FirstSubItem(); s; s = s->Next())
    if (s->Name().ToUtf8() == "item")
      saved.push_back(s->GetAttributeText(ZHashedKey("id"), ZString()).ToUtf8() + ":" +
                      std::to_string(s->GetAttributeInt(ZHashedKey("check"), 0)) + ":" +
                      std::to_string(s->GetAttributeInt(ZHashedKey("selected"), 0)));
  // Only rows with a check or a selection are written; row 0 has neither and is left out.
  EXPECT_EQ(saved, (std::vector<std::string>{"Row 1:1:0", "Row 2:0:1", "Row 3:2:0", "Row 4:0:1"}));
  // A fresh order of the same rows reads it back by key.
  list->Model()->MoveItem(4, 0);
  // Clears selection and checks so that what is found afterwards can only come from the loaded
  // state.
  list->SelectAll(false, false);
  for (int32_t i = 0; i < list->GetCount(); ++i) list->GetItem(i)->SetCheck(0);
  list->LoadState(state);
  EXPECT_EQ(list->GetItem(list->Selected())->GetKeyText().ToUtf8(), "Row 4");
  EXPECT_EQ(list->GetItem(2)->GetCheck(), 1);  // "Row 1" moved down by one
  EXPECT_EQ(list->GetItem(4)->GetCheck(), 2);
  // After the move the order is 4, 0, 1, 2, 3, so the saved rows 4 and 2 are found at positions 0
  // and 3.
  EXPECT_EQ(Selected(), "03");
}

TEST_F(ListBoxes, RowsWithoutKeysAreNeverSaved) {
  Make("checkboxes=\"1\" multiselect=\"1\"", 0);
  list->Model()->Append(new ZListItem(ZString("Open"), 3, 1));
  list->Model()->Append(new ZListItem(ZString("Save"), -1, 2));
  list->Refresh();
  // Gives the rows a check and a selection, so that there would be something to save if they had
  // keys.
  list->SetCheck(0, 1, false);
  list->SelectAll(true, false);
  ZDataItem state("l");
  list->SaveState(state);
  EXPECT_FALSE(state.HasAttribute(ZHashedKey("selected")));
  EXPECT_EQ(state.FindSubItem(ZString("item")), nullptr);
  // "Open" is the text of the first row, but without a key it cannot be found by it.
  EXPECT_EQ(list->FindItemByKey(ZString("Open")), -1);
  // Loading clears the rows and stops there.
  state.SetAttribute(ZHashedKey("selected"), ZVariant(ZString("Open")));
  list->LoadState(state);
  EXPECT_EQ(list->GetItem(0)->GetCheck(), 0);
  EXPECT_EQ(Selected(), "");
}

TEST_F(ListBoxes, EmptyListPassesInputOn) {
  Make("", 0);
  EXPECT_FALSE(list->VScrollBar()->IsEnabled());
  EXPECT_EQ(list->HitTestItem({10, 10}), -1);
  w->events.clear();
  Key(40);
  // With no row to move to, the list leaves the key unconsumed and it reaches the window.
  EXPECT_EQ(w->Count(zinput::kKeyDown), 1);
}

TEST_F(ListBoxes, HelpTextFollowsTheFlags) {
  Make("", 3);
  struct Case {
    uint32_t flags;
    const char* name;
    size_t lines;
  } cases[] = {{0, "Listbox", 5},
               {ZListBox::kItemMovable, "Listbox", 6},
               {ZListBox::kMultiSelect | ZListBox::kItemMovable, "Multi-selection listbox", 8}};
  for (const Case& c : cases) {
    // The assignment replaces all flags, so kOwnsModel is put back each time; without it the list
    // would no longer own its model.
    list->listFlags = ZListBox::kOwnsModel | c.flags;
    ZDataItem node("help");
    list->GetHelpText(node);
    EXPECT_EQ(node.GetAttributeText(ZHashedKey("controlname"), ZString()).ToUtf8(), c.name);
    std::vector<std::string> lines;
    for (ZDataItem* s = node.FirstSubItem(); s; s = s->Next())
      if (s->Name().ToUtf8() == "controlitem") lines.push_back(s->Value().AsString().ToUtf8());
    // Five lines are the base, movable rows add one and multiple selection two: 5 + 1 + 2 = 8. The
    // check is fatal because the next lines index into the vector.
    ASSERT_EQ(lines.size(), c.lines) << c.name;
    // The drag line comes second, only for movable rows.
    const size_t wheel = (c.flags & ZListBox::kItemMovable) ? 2 : 1;
    EXPECT_EQ(lines[wheel], "<control>Mouse-wheel</control> scrolls the view.") << c.name;
  }
}

TEST_F(ListBoxes, CursorShowsTheCheckBoxAndTheDrag) {
  Make("checkboxes=\"1\" itemmovable=\"1\"", 4);
  list->GetItem(2)->SetEnabled(false);
  struct Case {
    int32_t row, dx;
    int32_t kind;
  } cases[] = {{1, 10, 4}, {2, 10, 5}};
  // Both points lie in a check box; only the row's enabled state differs, and the cursor differs
  // with it.
  for (const Case& c : cases) {
    bed.Inject({{zmsg::kMouseMove, "w/l", At(c.row, c.dx), 0, 0, true}});
    EXPECT_EQ(bed.backend->cursorKind, c.kind) << c.row;
  }
  // While a row is dragged the move cursor shows.
  bed.Inject({{zmsg::kLeftDown, "w/l", At(0), zinput::kLeftButton, 0, true},
              {zmsg::kMouseMove, "w/l", At(1), zinput::kLeftButton, 0, true}});
  EXPECT_EQ(bed.backend->cursorKind, 9);
  bed.Inject({{zmsg::kLeftUp, "w/l", At(1), 0, 0, true}});
  EXPECT_EQ(counter.moved, 1);
  EXPECT_EQ(list->GetItem(1)->GetKeyText().ToUtf8(), "Row 0");
}

TEST_F(ListBoxes, MeasuringFollowsAChangeOfStyle) {
  Make("", 3);
  EXPECT_EQ(list->MeasuringDrawer().GetStyleMetric(8), 16);
  ZFlatTestStyle other;
  other.metrics[8] = 30;
  w->SetStyle(&other);
  // Without a new measure the drawer already answers with the new style.
  EXPECT_EQ(list->MeasuringDrawer().GetStyleMetric(8), 30);
  list->Refresh();
  // The style's default height acts as a lower bound on itemheight="20": 16 leaves the rows at 20,
  // 30 raises them to 30.
  EXPECT_EQ(list->RowHeight(), 30);
  // Must happen before the test ends: `other` is a local, while the window lives until the
  // fixture's destructor.
  w->SetStyle(&style);
  list->Refresh();
  EXPECT_EQ(list->RowHeight(), 20);
}

}  // namespace
