// The tree control driven by injected input on the headless backend: rows and
// connector lines, opening and closing with the selection, scrolling, the keys,
// double clicks, single-branch mode, opening with ancestors and the saved state.
#include "gui/lists/tree_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/core/font_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/lists/directory_tree.h"
#include "gui/lists/lists_testing.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

struct TreeEvents : ZEventReceiver {
  int32_t selections = 0;
  std::vector<ZTreeItem*> opened, checked;
  void OnSelection(ZEventArgs24*) { ++selections; }
  void OnOpen(ZEventArgs32* a) { opened.push_back(reinterpret_cast<ZTreeItem*>(a->value)); }
  void OnCheck(ZEventArgs32* a) { checked.push_back(reinterpret_cast<ZTreeItem*>(a->value)); }
  void Reset() {
    selections = 0;
    opened.clear();
    checked.clear();
  }
};

struct Trees : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {300, 300});
  ZTreeControl* tree = nullptr;
  TreeEvents events;

  Trees() {
    style.metrics[ztree::kMetricItemHeight] = 20;
    style.metrics[ztree::kMetricCheckBoxSize] = 10;
    w->SetStyle(&style);
    tree = new ZTreeControl(w, ZString("tree"));
    tree->placement.size = {200, 101};
    tree->autoSize = false;
    tree->selectionChanged.Connect(&events, &TreeEvents::OnSelection);
    tree->openChanged.Connect(&events, &TreeEvents::OnOpen);
    tree->checkChanged.Connect(&events, &TreeEvents::OnCheck);
  }
  // The window goes before the style it uses.
  ~Trees() override { bed.Delete(w); }
  void Show() {
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    tree->SetFocus();
    bed.DrainPending();
    events.Reset();
  }
  ZTreeItem* Add(ZTreeItem* parent, const char* text) { return tree->AddItem(parent, ZString(text)); }
  // n items a0, a1 ... below the parent.
  std::vector<ZTreeItem*> AddMany(ZTreeItem* parent, int32_t n, const char* prefix = "a") {
    std::vector<ZTreeItem*> items;
    for (int32_t i = 0; i < n; ++i) items.push_back(Add(parent, (prefix + std::to_string(i)).c_str()));
    return items;
  }
  int32_t Rh() const { return tree->RowHeight(); }
  // A press (or double click) at x pixels from the inner left edge on a visible row.
  void Mouse(int32_t message, int32_t visibleRow, int32_t x) {
    ZRect inner = tree->placement.clientRect;
    bed.Inject({{message, "w/tree", {inner.left + x, inner.top + visibleRow * Rh() + Rh() / 2}, 0, 0, true}});
    if (message == zmsg::kLeftDown)
      bed.Inject({{zmsg::kLeftUp, "w/tree", {inner.left + x, inner.top + visibleRow * Rh() + Rh() / 2}, 0, 0, true}});
  }
  // x of the open/close column and of the caption for an item at a depth.
  int32_t BoxX(int32_t depth) const {
    return tree->margin + (depth + (tree->ShowsRoot() ? 1 : 0) - 1) * tree->indent + tree->indent / 2;
  }
  int32_t CaptionX(int32_t depth) const {
    return tree->margin + (depth + (tree->ShowsRoot() ? 1 : 0)) * tree->indent + 30;
  }
  void Key(int32_t key) {
    bed.Inject({{zmsg::kKeyDown, "w/tree", {}, 0, key}, {zmsg::kKeyUp, "w/tree", {}, 0, key}});
  }
  int32_t SelectedRow() const { return tree->RowOf(tree->Selection()); }
};

TEST_F(Trees, HiddenRootRowsAndConnectorLines) {
  tree->treeFlags &= ~ztree::kShowRoot;
  ZTreeItem* t1 = Add(tree->Root(), "top 1");
  ZTreeItem* child = Add(t1, "child");
  ZTreeItem* t2 = Add(tree->Root(), "top 2");
  Show();
  ASSERT_EQ(tree->Rows(), (std::vector<ZTreeItem*>{t1, child, t2}));
  ZRecordingDrawer rec;
  rec.clip = {0, 0, 999, 999};
  tree->PaintContent(rec);
  std::vector<std::string> lines, rects;
  for (const std::string& c : rec.calls) {
    if (c.rfind("Line ", 0) == 0) lines.push_back(c.substr(0, c.find(" pen")));
    if (c.rfind("Rectangle ", 0) == 0) rects.push_back(c.substr(0, c.find(" ", 10)));
  }
  const int32_t rh = Rh(), mid = rh / 2;
  // Item rectangles start 2 pixels in; a level's line sits 5 into its 14-pixel column.
  const int32_t x1 = 2 + 2 + 5, x2 = x1 + 14;
  auto L = [](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return "Line (" + std::to_string(ax) + "," + std::to_string(ay) + ") (" + std::to_string(bx) + "," +
           std::to_string(by) + ")";
  };
  std::vector<std::string> want = {
      // top 1: a sibling follows, so its line runs through the row; then its box's minus.
      L(x1, 0, x1, rh - 1), L(x1, mid, 2 + 2 + 14 - 2, mid), L(x1 - 2, mid, x1 + 2, mid),
      // child: the last of its siblings, so its line stops at the middle; top 1's
      // column continues through the row.
      L(x2, rh, x2, rh + mid), L(x2, rh + mid, 2 + 2 + 28 - 2, rh + mid), L(x1, rh, x1, 2 * rh - 1),
      // top 2: last, no box.
      L(x1, 2 * rh, x1, 2 * rh + mid), L(x1, 2 * rh + mid, 2 + 2 + 14 - 2, 2 * rh + mid)};
  EXPECT_EQ(lines, want);
  // One box, around top 1's line at its middle; then the focus frame of the focused tree.
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], "Rectangle {" + std::to_string(x1 - 4) + "," + std::to_string(mid - 4) + "," +
                          std::to_string(x1 + 4) + "," + std::to_string(mid + 4) + "}");
}

TEST_F(Trees, ClosingOverTheSelectionMovesItAndPostsBoth) {
  ZTreeItem* a = Add(tree->Root(), "a");
  Add(a, "a1");
  ZTreeItem* a2 = Add(a, "a2");
  Show();
  Mouse(zmsg::kLeftDown, 3, CaptionX(2));  // root, a, a1, a2
  ASSERT_EQ(tree->Selection(), a2);
  events.Reset();
  Mouse(zmsg::kLeftDown, 1, BoxX(1));
  EXPECT_EQ(tree->Selection(), a);
  EXPECT_EQ(tree->Rows().size(), 2u);
  EXPECT_EQ(events.opened, std::vector<ZTreeItem*>{a});
  EXPECT_EQ(events.selections, 1);
}

TEST_F(Trees, OpeningScrollsToTheLastChildThenToTheItem) {
  // Five rows show (101 pixels of 20-pixel rows).
  std::vector<ZTreeItem*> top = AddMany(tree->Root(), 8);
  for (ZTreeItem* t : top) t->flags &= ~ztree::kOpen;
  AddMany(top[3], 2, "b");
  AddMany(top[1], 9, "c");
  Show();
  ASSERT_EQ(Rh(), 20);
  const int32_t page = tree->VScrollBar()->PageSize();
  ASSERT_EQ(page, 101);
  // a3 on the last visible row: its two children come into view, a3 stays in it.
  Mouse(zmsg::kLeftDown, 4, BoxX(1));
  EXPECT_EQ(events.opened, std::vector<ZTreeItem*>{top[3]});
  EXPECT_EQ(tree->VScrollBar()->Position(), 6 * 20 + 20 - page - 1);
  // a1's nine children do not fit: the item goes to the top.
  tree->VScrollBar()->SetPosition(0, false);
  Mouse(zmsg::kLeftDown, 2, BoxX(1));
  EXPECT_EQ(tree->VScrollBar()->Position(), 2 * 20);
}

TEST_F(Trees, TheKeyTable) {
  tree->SetShowChecks(true);
  std::vector<ZTreeItem*> items = AddMany(tree->Root(), 12);  // rows: root and 12
  Show();
  struct Case {
    int32_t fromRow, key, wantRow;
  } cases[] = {
      {5, zkey::kHome, 0},      {5, zkey::kEnd, 12},     {5, zkey::kUp, 4},
      {5, zkey::kDown, 6},      {0, zkey::kUp, 0},       {12, zkey::kDown, 12},
      {10, zkey::kPageDown, 12}, {2, zkey::kPageUp, 0},   {2, zkey::kPageDown, 7},
      {9, zkey::kPageUp, 4},
  };
  for (const Case& c : cases) {
    tree->SelectRow(c.fromRow, false);
    events.Reset();
    Key(c.key);
    EXPECT_EQ(SelectedRow(), c.wantRow) << c.fromRow << " key " << c.key;
    EXPECT_EQ(events.selections, c.fromRow == c.wantRow ? 0 : 1) << c.fromRow << " key " << c.key;
  }
  // Space checks and unchecks, a partly checked item unchecks, a disabled one stays.
  tree->SelectRow(1, false);
  Key(zkey::kSpace);
  EXPECT_EQ(ZTreeControl::CheckState(items[0]), 1);
  Key(zkey::kSpace);
  EXPECT_EQ(ZTreeControl::CheckState(items[0]), 0);
  items[0]->flags |= 2;
  Key(zkey::kSpace);
  EXPECT_EQ(ZTreeControl::CheckState(items[0]), 0);
  items[0]->flags &= ~ztree::kEnabled;
  events.Reset();
  Key(zkey::kSpace);
  EXPECT_EQ(ZTreeControl::CheckState(items[0]), 0);
  EXPECT_TRUE(events.checked.empty());
  // Enter closes and opens the root.
  tree->SelectRow(0, false);
  Key(zkey::kEnter);
  EXPECT_EQ(tree->Rows().size(), 1u);
  Key(zkey::kEnter);
  EXPECT_EQ(tree->Rows().size(), 13u);
}

// Right opens, then goes to the first child; Left closes, then goes to the parent;
// `+`, `-` and `*` open, close and open all; typed names find rows.
TEST_F(Trees, ArrowsOpenCloseAndWalkTheLevels) {
  tree->treeFlags &= ~ztree::kShowRoot;
  ZTreeItem* a = Add(tree->Root(), "alpha");
  ZTreeItem* a1 = Add(a, "a1");
  ZTreeItem* deep = Add(a1, "deep");
  Add(deep, "leaf");
  ZTreeItem* b = Add(tree->Root(), "beta");
  ZTreeItem* bravo = Add(tree->Root(), "Bravo");
  for (ZTreeItem* i : {a, a1, deep}) i->flags &= ~ztree::kOpen;
  Show();
  tree->Refresh();
  ASSERT_EQ(tree->Rows(), (std::vector<ZTreeItem*>{a, b, bravo}));
  tree->SelectItem(a, false);
  struct Step {
    int32_t key;        // a key, or 0 for the character
    char16_t character;
    ZTreeItem* selected;
    size_t rows;
  } steps[] = {
      {zkey::kRight, 0, a, 4},      // alpha opens
      {zkey::kRight, 0, a1, 4},     // to its first child
      {zkey::kRight, 0, a1, 5},     // a1 opens
      {zkey::kRight, 0, deep, 5},   // deep
      {zkey::kLeft, 0, a1, 5},      // deep is closed: to its parent
      {zkey::kLeft, 0, a1, 4},      // a1 closes
      {zkey::kLeft, 0, a, 4},       // to alpha
      {0, u'-', a, 3},              // alpha closes
      {zkey::kLeft, 0, a, 3},       // a top row has no parent row
      {0, u'+', a, 4},              // opens one level
      {0, u'*', a, 6},              // and all below
      {zkey::kEnd, 0, bravo, 6},
      {zkey::kHome, 0, a, 6},
      {zkey::kRight, 0, a1, 6},
  };
  for (const Step& st : steps) {
    if (st.key)
      Key(st.key);
    else
      bed.Inject({{zmsg::kChar, "w/tree", {}, 0, int32_t(st.character)}});
    EXPECT_EQ(tree->Selection(), st.selected) << "key " << st.key << " char " << char(st.character);
    EXPECT_EQ(tree->Rows().size(), st.rows) << "key " << st.key << " char " << char(st.character);
  }
  // Type-ahead: "b" finds beta, "b" again Bravo (case folded); a quick "de" finds deep;
  // after a pause the typing starts anew.
  auto type = [&](const char* text) {
    for (const char* c = text; *c; ++c) bed.Inject({{zmsg::kChar, "w/tree", {}, 0, int32_t(*c)}});
  };
  type("b");
  EXPECT_EQ(tree->Selection(), b);
  type("b");
  EXPECT_EQ(tree->Selection(), bravo);
  bed.clock.Advance(1500);
  type("de");
  EXPECT_EQ(tree->Selection(), deep);
  type("x");  // "dex": nothing, the selection stays
  EXPECT_EQ(tree->Selection(), deep);
  bed.clock.Advance(1500);
  type("al");
  EXPECT_EQ(tree->Selection(), a);
}

TEST_F(Trees, KeysWithTheSelectionOffTheRows) {
  tree->treeFlags &= ~ztree::kShowRoot;
  AddMany(tree->Root(), 3);
  Show();
  // A state whose "selected" is empty selects the hidden root, which is no row.
  ZDataItem state("state");
  state.AddSubItem(ZString("selected"));
  state.SetAttribute(ZHashedKey("open"), ZVariant(int32_t{1}));
  tree->LoadState(state);
  ASSERT_EQ(tree->Selection(), tree->Root());
  Key(zkey::kUp);
  EXPECT_EQ(tree->Selection(), tree->Root());
  Key(zkey::kDown);
  EXPECT_EQ(SelectedRow(), 0);
}

TEST_F(Trees, DoubleClicksToggleOnce) {
  ZTreeItem* a = Add(tree->Root(), "a");
  Add(a, "a1");
  Show();
  Mouse(zmsg::kLeftDoubleClick, 1, CaptionX(1));
  EXPECT_EQ(tree->Selection(), a);
  EXPECT_EQ(events.opened, std::vector<ZTreeItem*>{a});
  EXPECT_FALSE(ZTreeControl::IsOpen(a));
  events.Reset();
  Mouse(zmsg::kLeftDoubleClick, 1, BoxX(1));
  EXPECT_EQ(events.opened, std::vector<ZTreeItem*>{a});
  EXPECT_TRUE(ZTreeControl::IsOpen(a));
}

TEST_F(Trees, CheckBoxClicksAndTheHandCursor) {
  tree->SetShowChecks(true);
  ZTreeItem* a = Add(tree->Root(), "a");
  Show();
  int32_t k = tree->margin + 2 * tree->indent + 3;
  Mouse(zmsg::kLeftDown, 1, k);
  EXPECT_EQ(events.checked, std::vector<ZTreeItem*>{a});
  EXPECT_EQ(ZTreeControl::CheckState(a), 1);
  ZRect inner = tree->placement.clientRect;
  ZCursorImage* custom = nullptr;
  EXPECT_EQ(tree->GetCursorAt({inner.left + k, inner.top + Rh() + 5}, custom), 4);
  EXPECT_EQ(tree->GetCursorAt({inner.left + BoxX(0), inner.top + 5}, custom), 4);  // the root's box
}

// Mouse events reach the tree in window coordinates: a tree that does not stand at
// the window's corner (under a caption bar, beside another control) still hits the
// row, the check box and the box under the pointer.
TEST_F(Trees, ClicksAwayFromTheWindowsCornerHitThePointedRow) {
  tree->placement.position = {60, 45};
  tree->SetShowChecks(true);
  ZTreeItem* a = Add(tree->Root(), "a");
  ZTreeItem* b = Add(tree->Root(), "b");
  Add(b, "b1");
  Add(tree->Root(), "c");
  Show();
  ASSERT_EQ(tree->placement.origin, (ZPoint{60, 45}));
  ASSERT_EQ(tree->Rows()[2], b);
  Mouse(zmsg::kLeftDown, 2, CaptionX(1));
  EXPECT_EQ(tree->Selection(), b);
  Mouse(zmsg::kLeftDown, 1, tree->margin + 2 * tree->indent + 3);
  EXPECT_EQ(events.checked, std::vector<ZTreeItem*>{a});
  const bool wasOpen = ZTreeControl::IsOpen(b);
  Mouse(zmsg::kLeftDown, 2, BoxX(1));
  EXPECT_EQ(events.opened, std::vector<ZTreeItem*>{b});
  EXPECT_NE(ZTreeControl::IsOpen(b), wasOpen);
}

TEST_F(Trees, SingleBranchModeClosesTheOtherBranch) {
  tree->treeFlags |= ztree::kSingleBranch | ztree::kCloseTopLevelFirst;
  ZTreeItem* a = Add(tree->Root(), "a");
  Add(a, "a1");
  ZTreeItem* b = Add(tree->Root(), "b");
  Add(b, "b1");
  b->flags &= ~ztree::kOpen;
  Show();
  ASSERT_EQ(tree->Rows().size(), 4u);  // root, a, a1, b
  Mouse(zmsg::kLeftDown, 3, CaptionX(1));
  EXPECT_EQ(tree->Selection(), b);
  EXPECT_FALSE(ZTreeControl::IsOpen(a));
  EXPECT_TRUE(ZTreeControl::IsOpen(b));
  EXPECT_EQ(tree->Rows().size(), 4u);  // root, a, b, b1
  EXPECT_EQ(events.selections, 1);
}

TEST_F(Trees, SetOpenWithAncestors) {
  ZTreeItem* a = Add(tree->Root(), "a");
  ZTreeItem* a1 = Add(a, "a1");
  ZTreeItem* deep = Add(a1, "deep");
  Add(deep, "leaf");
  Show();
  a->flags &= ~ztree::kOpen;
  a1->flags &= ~ztree::kOpen;
  deep->flags &= ~ztree::kOpen;
  tree->Refresh();
  ASSERT_EQ(tree->Rows().size(), 2u);
  // Without refresh the flags change and the rows wait.
  tree->SetOpenWithAncestors(a1, true, false);
  EXPECT_TRUE(ZTreeControl::IsOpen(a) && ZTreeControl::IsOpen(deep));
  EXPECT_FALSE(ZTreeControl::IsOpen(a1));  // its own flag is not touched
  EXPECT_EQ(tree->Rows().size(), 2u);
  a->flags &= ~ztree::kOpen;
  tree->SetOpenWithAncestors(a1, true, true);
  EXPECT_EQ(tree->Rows().size(), 3u);  // root, a, a1 (closed)
  // Closing closes the direct children and every open ancestor.
  tree->SetOpenWithAncestors(a1, false, true);
  EXPECT_FALSE(ZTreeControl::IsOpen(deep) || ZTreeControl::IsOpen(a) || ZTreeControl::IsOpen(tree->Root()));
  EXPECT_EQ(tree->Rows().size(), 1u);
}

TEST_F(Trees, SavedState) {
  tree->SetShowChecks(true);
  ZTreeItem* a = Add(tree->Root(), "a");
  ZTreeItem* a1 = Add(a, "a1");
  ZTreeItem* b = Add(tree->Root(), "b");
  Add(b, "b1");
  Show();
  a1->flags = (a1->flags & ~ztree::kCheckMask) | 2;  // partly checked
  b->flags &= ~ztree::kOpen;
  tree->Refresh();
  tree->SelectItem(a1, false);
  ZDataItem state("state");
  ASSERT_TRUE(tree->SaveState(state));
  ZDataItem* sel = state.FindSubItem(ZString("selected"));
  ASSERT_NE(sel, nullptr);
  ASSERT_EQ(sel->SubItemCount(), 2);
  EXPECT_EQ(sel->FirstSubItem()->GetAttributeText(ZHashedKey("id"), ZString()).ToUtf8(), "a");
  ZDataItem* ia = state.FindSubItemWithAttribute(ZString("item"), ZHashedKey("id"), ZVariant("a"));
  ASSERT_NE(ia, nullptr);
  ZDataItem* ia1 = ia->FindSubItemWithAttribute(ZString("item"), ZHashedKey("id"), ZVariant("a1"));
  ASSERT_NE(ia1, nullptr);
  EXPECT_EQ(ia1->GetAttributeInt(ZHashedKey("check"), 0), 1);
  // Restoring: everything reset, then read; the partly checked leaf comes back checked.
  a->flags &= ~ztree::kOpen;
  a1->flags &= ~ztree::kCheckMask;
  b->flags |= ztree::kOpen;
  tree->SelectItem(b, false);
  events.Reset();
  tree->LoadState(state);
  bed.DrainPending();
  EXPECT_TRUE(ZTreeControl::IsOpen(a));
  EXPECT_FALSE(ZTreeControl::IsOpen(b));
  EXPECT_EQ(ZTreeControl::CheckState(a1), 1);
  EXPECT_EQ(tree->Selection(), a1);
  EXPECT_EQ(events.selections, 1);
  // A path naming a missing child selects the deepest match; an empty one the root.
  sel->LastSubItem()->SetAttribute(ZHashedKey("id"), ZVariant("gone"));
  tree->LoadState(state);
  EXPECT_EQ(tree->Selection(), a);
  sel->RemoveAllSubItems();
  tree->LoadState(state);
  EXPECT_EQ(tree->Selection(), tree->Root());
}

TEST_F(Trees, WithoutCheckBoxesClosedItemsKeepTheirChildrenOutOfTheState) {
  ZTreeItem* a = Add(tree->Root(), "a");
  ZTreeItem* a1 = Add(a, "a1");
  Add(a1, "x");
  Show();
  a->flags &= ~ztree::kOpen;  // a1 stays open below it
  ZDataItem state("state");
  tree->SaveState(state);
  ZDataItem* ia = state.FindSubItemWithAttribute(ZString("item"), ZHashedKey("id"), ZVariant("a"));
  EXPECT_EQ(ia, nullptr);
}

TEST_F(Trees, FromADefinition) {
  ZListControlsScope controls;
  ZControl* dw = bed.WindowFromDefinition(R"(<w id="d"><vertical>
        <treecontrol id="t" checkboxes="1" showroot="0" open="1">
          <item text="root">
            <item text="x" check="6" open="0"><item text="y" selected="1"/></item>
            <item text="z" enabled="0" hascheckbox="0"/>
          </item>
        </treecontrol>
        <directorytree id="dirs"/>
      </vertical></w>)",
                                          "d", {100, 100}, {16, 16}, false, &style);
  auto* t = dynamic_cast<ZTreeControl*>(bed.Find("d/t"));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->ShowsChecks());
  EXPECT_FALSE(t->ShowsRoot());
  ASSERT_EQ(t->Root()->children.size(), 2u);
  ZTreeItem* x = t->Root()->children[0];
  EXPECT_EQ(x->Text().ToUtf8(), "x");
  EXPECT_EQ(ZTreeControl::CheckState(x), 2);
  EXPECT_TRUE(ZTreeControl::IsOpen(x));  // "open" on the tree opens everything
  ZTreeItem* z = t->Root()->children[1];
  EXPECT_EQ(z->flags & (ztree::kEnabled | ztree::kHasCheckBox), 0u);
  ASSERT_EQ(x->children.size(), 1u);
  EXPECT_EQ(t->Selection(), x->children[0]);
  EXPECT_NE(dynamic_cast<ZTreeControlT<ZDirectoryItem>*>(bed.Find("d/dirs")), nullptr);
  ZDataItem help("help");
  t->GetHelpText(help);
  EXPECT_EQ(help.GetAttributeText(ZHashedKey("controlname"), ZString()).ToUtf8(), "Tree-control");
  EXPECT_EQ(help.SubItemCount(), 5);
  bed.Delete(dw);
}

}  // namespace
