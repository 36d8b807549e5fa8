// Popup and drop-down menus on the headless backend: definitions, the chain's keys
// and focus, the multi-column drop-down, placement in the work area, and the
// context help menu behind the dialog toolkit.
#include "gui/lists/popup_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font_testing.h"
#include "gui/content/content.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/lists/lists_testing.h"
#include "gui/lists/menu_bar.h"
#include "gui/factory/definition.h"
#include "gui/lists/list_item.h"
#include "gui/window/control_help.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Keeps one entry per choiceEvent it receives, so a choice reported twice shows up as two values
// and a menu that closed without a choice leaves the list empty.
struct Chosen : ZEventReceiver {
  std::vector<int64_t> values;
  void OnChoice(ZEventArgs24* a) { values.push_back(a->value); }
};

// The members are destroyed in reverse order after the destructor's body has run, so the bed
// outlives the fonts and the style, and the body can still use them all.
struct Menus : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZListControlsScope controls;
  ZRecordingWindow* owner = nullptr;
  // Holds root menus only. Submenus made with AddSubmenu belong to their rows and go with them;
  // listing one here as well would destroy it twice.
  std::vector<ZControl*> made;
  Menus() {
    owner = bed.NewWindow("owner", {50, 50}, {300, 200});
    owner->SetStyle(&style);
  }
  // The menus go while the style and the fonts still stand.
  ~Menus() override {
    // A menu held as the open context popup isn't in made, so it is closed through ZDialogRows.
    // This comes first because such a menu may have the owner window as its owner.
    ZDialogRows::CloseContextMenu();
    for (auto it = made.rbegin(); it != made.rend(); ++it) ZControl::Destroy(*it);
    bed.Delete(owner);
  }
  // Hands out a menu that the fixture destroys. A caller that gives the menu to another owner must
  // take it out of made again.
  template <class T = ZPopupMenu>
  T* NewMenu(const char* id) {
    auto* m = new T(owner, ZString(id));
    made.push_back(m);
    return m;
  }
  // root: "Open" (sub1: "Deep" (sub2: "Leaf" 7), "Other" 5), "Quit" 2.
  ZPopupMenu* Chain() {
    // The submenus get ids of their own because injected messages find their window by id, as in
    // Key("sub1", ...). The values 7, 5 and 2 differ, so a result tells which row was chosen.
    ZPopupMenu* root = NewMenu("root");
    ZPopupMenu* sub1 = root->AddSubmenu("Open", -1);
    sub1->SetId("sub1");
    ZPopupMenu* sub2 = sub1->AddSubmenu("Deep", -1);
    sub2->SetId("sub2");
    sub2->AddItem("Leaf", -1, 7);
    sub1->AddItem("Other", -1, 5);
    root->AddItem("Quit", -1, 2);
    return root;
  }
  // The pointer is set before Position, which reads it to place the menu. Position also clears the
  // result and the links, so anything a caller needs in chosenValue or embedder state is set after
  // this call or deliberately before it to see it cleared.
  void ShowAt(ZPopupMenu* m, ZPoint mouse = {400, 300}) {
    bed.backend->SetPointer(mouse);
    m->Position(owner);
    m->Show();
    bed.DrainPending();
  }
  // Sends the press and the release together. The window must exist under this id; a case that
  // needs to look between the two injects them separately.
  void Key(const char* window, int32_t key) {
    bed.Inject({{zmsg::kKeyDown, window, {}, 0, key}, {zmsg::kKeyUp, window, {}, 0, key}});
  }
  static bool Shown(ZControl* c) { return c->IsNativeWindowVisible(); }
  ZPopupMenu* Find(const char* path) { return dynamic_cast<ZPopupMenu*>(bed.Find(path)); }
  // A point of a row as an offset from the menu's top-left corner.
  static ZPoint RowPoint(ZListBox* m, int32_t row) {
    // The centre of the row keeps clear of the borders and of the neighbouring rows, so rounding
    // can't move the point to another row.
    ZRect r = m->GetItemRect(row);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

// --- definitions ---------------------------------------------------------------------

// The pixels a row's content paints.
ZBitmap Painted(const ZContentRef& content, ZFlatTestStyle& style) {
  // The rectangle passed to PaintContent names its last pixel, so 0 to 119 and 0 to 29 cover the
  // whole 120 by 30 bitmap. The white fill gives unpainted pixels a fixed colour, which makes two
  // paintings comparable.
  ZBitmap b;
  b.SetSize(120, 30);
  b.Fill(ZColor(0xFFFFFFFFu));
  ZDrawerToZBitmap d(b, ZStyleContext{style.GetDrawerStyle(), nullptr, 1});
  PaintContent(content, d, {0, 0, 119, 29});
  return b;
}

// The bounds come from the first bitmap alone, so both must have the same size. Painted gives them
// all 120 by 30.
bool SamePixels(const ZBitmap& a, const ZBitmap& b) {
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (a.ColorAt(x, y) != b.ColorAt(x, y)) return false;
  return true;
}

// Icons are compared by their painted pixels: a row read from the definition must look like a row
// built directly with the expected icon index.
TEST_F(Menus, DefinitionRowsIconsValuesAndNestedSubmenus) {
  ZPopupMenu* m = NewMenu("m");
  ZDataItem root;
  ReadDefinitionText(
      "<menu><item text=\"None\" id=\"3\"/><item text=\"Empty\" icon=\"\"/><item text=\"Add\" icon=\"add\"/>"
      "<item text=\"Left\" icon=\"left\"/><item text=\"More\"><item text=\"Deeper\"><item text=\"End\" id=\"9\"/>"
      "</item></item></menu>",
      ZString("menu"), root);
  m->ReadAttributes(root);
  ASSERT_EQ(m->GetCount(), 5);
  EXPECT_EQ(m->Item(0)->UserValue(), 3);
  // A row without an "id" attribute has the value 0, which a caller can't tell from an explicit id
  // of 0.
  EXPECT_EQ(m->Item(1)->UserValue(), 0);
  // "" and "left" (the first icon, index 0) both give icon 0; no attribute gives none.
  struct Case { int32_t row; const char* text; int32_t icon; };
  // Each case names the row, its text and the icon index it must match: "add" matches icon 12, and
  // -1 stands for a row without an icon.
  for (const Case& c : {Case{0, "None", -1}, Case{1, "Empty", 0}, Case{2, "Add", 12}, Case{3, "Left", 0}}) {
    ZListItem expected(ZString(c.text), c.icon, 0);
    EXPECT_TRUE(SamePixels(Painted(m->Item(c.row)->GetContent(), style), Painted(expected.GetContent(), style)))
        << c.text;
  }
  // The counter-check: the same text with icon 0 must look different from the row without an icon.
  // If icons were not painted at all, the comparisons above would pass for any index.
  ZListItem wrong(ZString("None"), 0, 0);
  EXPECT_FALSE(SamePixels(Painted(m->Item(0)->GetContent(), style), Painted(wrong.GetContent(), style)));
  ZPopupMenu* more = m->SubmenuOf(4);
  ASSERT_NE(more, nullptr);
  ASSERT_NE(more->SubmenuOf(0), nullptr);
  EXPECT_EQ(more->SubmenuOf(0)->Item(0)->UserValue(), 9);
  // A row without nested "item" nodes gets no submenu, so the null tells a plain row from one that
  // opens something.
  EXPECT_EQ(m->SubmenuOf(0), nullptr);
}

TEST_F(Menus, AMenuNestedTooDeeplyFailsWithTheReadersError) {
  // Each level wraps the leaf in one more item and so adds one submenu below the top menu. 15
  // levels make 16 menus, exactly kMaxDepth; 16 levels make 17, one too many. The leaf is a plain
  // row and adds none.
  auto nested = [](int32_t levels) {
    std::string xml = "<menu>";
    for (int32_t i = 0; i < levels; ++i) xml += "<item text=\"x\">";
    xml += "<item text=\"leaf\"/>";
    for (int32_t i = 0; i < levels; ++i) xml += "</item>";
    return xml + "</menu>";
  };
  {
    ZDataItem root;
    ReadDefinitionText(nested(ZPopupMenu::kMaxDepth - 1), ZString("menu"), root);
    EXPECT_NO_THROW(NewMenu("fits")->ReadAttributes(root));
  }
  ZDataItem root;
  ReadDefinitionText(nested(ZPopupMenu::kMaxDepth), ZString("menu"), root);
  // Caught by hand because both the message and the code matter. The menu whose reading failed is
  // still in made and is destroyed with the others.
  try {
    NewMenu("deep")->ReadAttributes(root);
    FAIL() << "no error";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Invalid file contents. Elements are nested too deeply.");
    EXPECT_EQ(e.code, 256);
  }
}

// AddSeparator does nothing on an empty menu, so the count stays 0; between two rows the separator
// takes index 1 like an ordinary, but disabled, row.
TEST_F(Menus, SeparatorsOnlyAfterARowAndNeverChosen) {
  ZPopupMenu* m = NewMenu("m");
  m->AddSeparator();
  EXPECT_EQ(m->GetCount(), 0);
  m->AddItem("First", -1, 1);
  m->AddSeparator();
  m->AddItem("Last", -1, 3);
  ASSERT_EQ(m->GetCount(), 3);
  EXPECT_FALSE(m->Item(1)->GetEnabled());
  // A press on it keeps the highlight where it was; activating it does nothing.
  ShowAt(m);
  bed.Inject({{zmsg::kLeftDown, "m", RowPoint(m, 1), zinput::kLeftButton, 0, true}});
  EXPECT_EQ(m->Selected(), 0);
  // Here the separator's row is set in code and not by input, so the refusal has to come from the
  // activation itself: the menu stays open and chosenValue keeps the -1 that Position gave it.
  m->SetSelected(1, false);
  m->ActivateHighlightedRow();
  EXPECT_TRUE(Shown(m));
  EXPECT_EQ(m->chosenValue, -1);
}

TEST_F(Menus, EachKeyBuildsItsClass) {
  auto* w = bed.WindowFromDefinition(
      "<w><vertical><menubar id=\"bar\"><item text=\"File\"><item text=\"Open\" id=\"1\"/></item>"
      "<item text=\"Help\"/></menubar><listbox id=\"list\"><item text=\"a\"/></listbox>"
      "<scrollbar id=\"sb\"/></vertical></w>",
      "w", {100, 100}, {16, 16}, true, &style);
  // The casts prove which class each element name produced; a null means that the key built
  // something else or nothing.
  auto* bar = dynamic_cast<ZMenuBar*>(bed.Find("w/bar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_NE(dynamic_cast<ZListBox*>(bed.Find("w/list")), nullptr);
  EXPECT_NE(dynamic_cast<ZScrollBar*>(bed.Find("w/sb")), nullptr);
  ASSERT_EQ(bar->ItemCount(), 2);
  ASSERT_NE(bar->ItemMenu(0), nullptr);
  EXPECT_EQ(bar->ItemMenu(0)->Item(0)->UserValue(), 1);
  // "Help" has no nested items, so the bar has a second item but no menu for it. Callers of
  // ItemMenu must expect the null.
  EXPECT_EQ(bar->ItemMenu(1), nullptr);
  // The window isn't known to the fixture, so it is deleted here, while its style still exists.
  bed.Delete(w);
}

// --- the chain -----------------------------------------------------------------------

TEST_F(Menus, HighlightOpensTheRowsSubmenuAndAChoiceEndsTheWholeChain) {
  ZPopupMenu* root = Chain();
  Chosen chosen;
  // Connected to the root although the choice is made two levels down, since the chain reports
  // through its root alone.
  root->choiceEvent.Connect(&chosen, &Chosen::OnChoice);
  ShowAt(root);
  ZPopupMenu* sub1 = root->SubmenuOf(0);
  // The mouse over "Open" highlights it and opens its submenu beside it.
  bed.Inject({{zmsg::kMouseMove, "root", RowPoint(root, 0), 0, 0, true}});
  ASSERT_TRUE(Shown(sub1));
  EXPECT_EQ(root->OpenSubmenuLink(), sub1);
  // The submenu starts where the root ends: its left edge is the root's position plus the root's
  // width.
  EXPECT_EQ(sub1->placement.position.x, root->placement.position.x + root->placement.size.x);
  // Activating the same row again keeps it.
  root->ActivateHighlightedRow();
  EXPECT_EQ(root->OpenSubmenuLink(), sub1);
  // A click on a row of the submenu's submenu chooses it for the root.
  Key("sub1", zkey::kRight);
  ZPopupMenu* sub2 = sub1->SubmenuOf(0);
  ASSERT_TRUE(Shown(sub2));
  bed.Inject({{zmsg::kLeftDown, "sub2", RowPoint(sub2, 0), zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "sub2", RowPoint(sub2, 0), 0, 0, true}});
  // The click was on a row of sub2, yet the item, the value and the result are all read from the
  // root. The item pointer remains usable because closing hides the submenus without deleting
  // their rows.
  EXPECT_EQ(root->chosenValue, 7);
  EXPECT_EQ(root->chosenItem, sub2->Item(0));
  EXPECT_EQ(root->modalResult, 1);
  EXPECT_FALSE(Shown(root) || Shown(sub1) || Shown(sub2));
  EXPECT_EQ(chosen.values, std::vector<int64_t>{7});
  // The focus the closed submenu loses afterwards changes nothing.
  bed.backend->Inject(ZWindowMessage::Make(zmsg::kKillFocus, bed.H(sub2), 0, int64_t(bed.H(owner))));
  bed.DrainPending();
  EXPECT_EQ(root->modalResult, 1);
  EXPECT_EQ(root->chosenValue, 7);
}

TEST_F(Menus, FocusIntoTheChainKeepsItAndFocusElsewhereClosesItWithTwo) {
  ZPopupMenu* root = Chain();
  ShowAt(root);
  Key("root", zkey::kRight);
  ZPopupMenu* sub1 = root->SubmenuOf(0);
  ASSERT_TRUE(Shown(sub1));
  // The root hands the focus to its own submenu: nothing closes.
  bed.backend->Inject(ZWindowMessage::Make(zmsg::kKillFocus, bed.H(root), 0, int64_t(bed.H(sub1))));
  bed.DrainPending();
  EXPECT_TRUE(Shown(root) && Shown(sub1));
  // Another window takes it from the submenu: the whole chain ends with 2 and -1.
  root->chosenValue = 42;
  bed.backend->Inject(ZWindowMessage::Make(zmsg::kKillFocus, bed.H(sub1), 0, int64_t(bed.H(owner))));
  bed.DrainPending();
  EXPECT_FALSE(Shown(root) || Shown(sub1));
  EXPECT_EQ(root->modalResult, 2);
  EXPECT_EQ(root->chosenValue, -1);

  // An embedded chain stays whatever takes the focus.
  ZPopupMenu* embedded = Chain();
  // The first chain's root still exists under the id "root", so this one gets a name of its own.
  embedded->SetId("embedded");
  ShowAt(embedded);
  // With an embedder set, the same kind of message that closed the free chain above leaves this
  // one open; closing it is then up to the embedder.
  embedded->embedder = owner;
  bed.backend->Inject(ZWindowMessage::Make(zmsg::kKillFocus, bed.H(embedded), 0, int64_t(bed.H(owner))));
  bed.DrainPending();
  EXPECT_TRUE(Shown(embedded));
}

TEST_F(Menus, EscapeEndsEveryLevelLeftOnlyTheSubmenu) {
  ZPopupMenu* root = Chain();
  ShowAt(root);
  ZPopupMenu* sub1 = root->SubmenuOf(0);
  ZPopupMenu* sub2 = sub1->SubmenuOf(0);
  Key("root", zkey::kRight);
  Key("sub1", zkey::kRight);
  ASSERT_TRUE(Shown(sub2));
  Key("sub2", zkey::kLeft);
  EXPECT_FALSE(Shown(sub2));
  EXPECT_TRUE(Shown(sub1) && Shown(root));
  // The link has to be cleared along with hiding the window, otherwise sub1 would still count sub2
  // as open when Right is pressed again.
  EXPECT_EQ(sub1->OpenSubmenuLink(), nullptr);
  // Left in the top menu closes nothing.
  Key("sub1", zkey::kRight);
  ASSERT_TRUE(Shown(sub2));
  // Escape is sent to the deepest menu and ends all three, while Left closed just the one that
  // received it.
  Key("sub2", zkey::kEscape);
  EXPECT_FALSE(Shown(root) || Shown(sub1) || Shown(sub2));
  EXPECT_EQ(root->modalResult, 2);
  EXPECT_EQ(root->chosenValue, -1);
}

TEST_F(Menus, TheCloseButtonOfASubmenuEndsTheWholeChainWithoutAChoice) {
  ZPopupMenu* root = Chain();
  ShowAt(root);
  Key("root", zkey::kRight);
  ZPopupMenu* sub1 = root->SubmenuOf(0);
  ASSERT_TRUE(Shown(sub1));
  // The button is a child of the submenu with the id "Close". It is pressed in sub1, but the
  // result 2 appears at the root, because closing starts from there.
  bed.Inject({{zmsg::kLeftDown, "sub1/Close", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "sub1/Close"}});
  EXPECT_FALSE(Shown(root) || Shown(sub1));
  EXPECT_EQ(root->modalResult, 2);
  EXPECT_EQ(root->chosenValue, -1);
}

// The highlight starts on "Open". Down moves it to "Quit", so Enter or Space gives 1 and 2. Right
// opens sub1 on "Deep", Down moves to "Other", and Enter gives 1 and 5. Escape from the third
// level gives 2 and -1.
TEST_F(Menus, AModalMenuEndsWithItsResult) {
  struct Case { std::vector<ZScriptStep> steps; int32_t result; int64_t value; };
  for (const Case& c : {Case{{ZScriptStep::Key(zkey::kDown), ZScriptStep::Key(zkey::kEnter)}, 1, 2},
                        Case{{ZScriptStep::Key(zkey::kDown), ZScriptStep::Key(zkey::kSpace)}, 1, 2},
                        Case{{ZScriptStep::Key(zkey::kRight), ZScriptStep::Key(zkey::kRight), ZScriptStep::Key(zkey::kEscape)}, 2, -1},
                        Case{{ZScriptStep::Key(zkey::kRight), ZScriptStep::Key(zkey::kDown), ZScriptStep::Key(zkey::kEnter)}, 1, 5}}) {
    ZPopupMenu* root = Chain();
    bed.backend->SetPointer({400, 300});
    root->Position(owner);
    // The keys are queued before ShowModal because that call returns only once the menu has ended.
    // For the same reason the menu is positioned by hand here: ShowAt would show it without a
    // modal loop.
    bed.Script(c.steps);
    EXPECT_EQ(root->ShowModal(), c.result);
    EXPECT_EQ(root->chosenValue, c.value);
    bed.DrainPending();
  }
}

TEST_F(Menus, TheOverridesCursorsKeyReleasesAndArrows) {
  ZPopupMenu* root = Chain();
  ShowAt(root);
  ZCursorImage* custom = nullptr;
  EXPECT_EQ(root->GetCursorAt(RowPoint(root, 1), custom), 4);
  const ZRect last = root->GetItemRect(1);
  // One pixel below the last row's bottom edge lies outside the rows, and there the cursor number
  // changes from 4 to 5.
  EXPECT_EQ(root->GetCursorAt({last.left + 2, last.bottom + 1}, custom), 5);
  // Releasing Enter after the press chose nothing further.
  Chosen chosen;
  root->choiceEvent.Connect(&chosen, &Chosen::OnChoice);
  root->SetSelected(1, false);
  // The press alone chooses "Quit" and closes the menu. The release is injected separately, so
  // that a second entry in the list could come only from the release.
  bed.Inject({{zmsg::kKeyDown, "root", {}, 0, zkey::kEnter}});
  EXPECT_EQ(chosen.values, std::vector<int64_t>{2});
  bed.Inject({{zmsg::kKeyUp, "root", {}, 0, zkey::kEnter}});
  EXPECT_EQ(chosen.values, std::vector<int64_t>{2});

  // Only the row with a submenu shows the arrow at its right end.
  ZPopupMenu* m = Chain();
  ShowAt(m);
  ZBitmap b;
  // The bitmap is as large as the menu's window, because the row rectangles used below are offsets
  // from the window's corner.
  b.SetSize(m->placement.size.x, m->placement.size.y);
  b.Fill(ZColor(0xFFFFFFFFu));
  ZDrawerToZBitmap d(b, m->MakeStyleContext());
  m->PaintContent(d);
  // Counts dark pixels, those with a red part below 128, in the 14 columns just left of the row's
  // right edge. On the white fill only something painted there can raise the count.
  auto dark = [&](int32_t row) {
    const ZRect r = m->GetItemRect(row);
    int32_t n = 0;
    for (int32_t y = r.top; y <= r.bottom; ++y)
      for (int32_t x = r.right - 14; x < r.right; ++x) n += b.ColorAt(x, y).R() < 128;
    return n;
  };
  EXPECT_GT(dark(0), 0);
  EXPECT_EQ(dark(1), 0);
}

// --- the drop-down ---------------------------------------------------------------------

TEST(DropDownMenus, OneHundredTwentyRowsOnAFortyRowScreenMakeThreeColumns) {
  // Rows 30 pixels high on a work area 1200 pixels high: 40 rows a column.
  ZGuiTestBed bed({ZBackendMonitor{{0, 0, 1919, 1239}, {0, 0, 1919, 1199}, 1.0, true}});
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  // This metric sets the row height, as the RowHeight check below confirms. 1200 / 30 gives 40
  // rows a column, and 120 rows then need 3 columns.
  style.metrics[8] = 30;
  ZListControlsScope controls;
  auto* owner = bed.NewWindow("owner");
  owner->SetStyle(&style);
  auto* menu = new ZDropDownMenu(owner, ZString("drop"));
  for (int32_t i = 0; i < 120; ++i) menu->AddItem(ZString::FromUtf8(("Row " + std::to_string(i)).c_str()), -1, i);
  bed.backend->SetPointer({10, 10});
  menu->Position(owner);
  menu->Show();
  bed.DrainPending();
  EXPECT_EQ(menu->RowHeight(), 30);
  EXPECT_EQ(menu->ColumnCount(), 3);
  // Row-major: the third column's second row is index 5.
  const ZRect client = menu->placement.clientRect;
  // Two column widths plus 5 pixels lies in the third column, and 30 + 15 is the middle of the
  // second row. Rows are numbered across first, so the index is 1 * 3 + 2 = 5.
  const ZPoint at{client.left + 2 * menu->ColumnWidth() + 5, client.top + 30 + 15};
  EXPECT_EQ(menu->HitTestItem(at), 5);
  bed.Inject({{zmsg::kMouseMove, "drop", at, 0, 0, true}});
  EXPECT_EQ(menu->Selected(), 5);
  ZCursorImage* custom = nullptr;
  EXPECT_EQ(menu->GetCursorAt(at, custom), 4);
  // Destroyed here because the style, a local of this test, must outlive the menu that paints with
  // it.
  ZControl::Destroy(menu);
}

TEST(DropDownMenus, OneColumnOnRequestAndARowWiderThanTheScreenStartsTheColumnsFromOnePixel) {
  // The rectangles include their last pixel, so the work area is 400 by 300.
  ZGuiTestBed bed({ZBackendMonitor{{0, 0, 399, 339}, {0, 0, 399, 299}, 1.0, true}});
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  style.metrics[8] = 30;
  ZListControlsScope controls;
  auto* owner = bed.NewWindow("owner");
  owner->SetStyle(&style);
  struct Case { bool single; bool wide; };
  for (const Case& c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
    auto* menu = new ZDropDownMenu(owner, ZString("drop"));
    menu->singleColumn = c.single;
    for (int32_t i = 0; i < 25; ++i) menu->AddItem(ZString("Row"), -1, i);
    if (c.wide) menu->AddItem(ZString::FromUtf8(std::string(120, 'W').c_str()), -1, 99);
    int32_t width = 0, height = 0;
    // The menu is measured without being shown. The column count and itemHeight are read after
    // this call, since wrapping a wide row can raise the height above the 30 of the style.
    menu->GetContentSize(width, height);
    const int32_t rows = menu->GetCount(), rowHeight = menu->itemHeight;
    if (c.single) {
      EXPECT_EQ(menu->ColumnCount(), 1);
      // 25 rows of 30 pixels make 750, far more than the 300 available: singleColumn wins over the
      // screen's height.
      EXPECT_EQ(height, rows * rowHeight);
    } else {
      // As many rows a column as the 300-pixel work area holds.
      const int32_t perColumn = 300 / rowHeight, columns = (rows + perColumn - 1) / perColumn;
      EXPECT_EQ(menu->ColumnCount(), columns) << c.wide;
      EXPECT_EQ(height, rowHeight * ((rows + columns - 1) / columns));
      if (!c.wide) EXPECT_EQ(columns, 3);
      // The wrapped wide row sets the height; its width leaves 1 + 4 pixels a column.
      if (c.wide) EXPECT_EQ(width, 5 * columns);
      if (c.wide) EXPECT_GT(rowHeight, 30);
    }
    ZControl::Destroy(menu);
  }
}

// --- placement ---------------------------------------------------------------------------

TEST_F(Menus, PlacedAtTheMouseInsideTheWorkArea) {
  ZPopupMenu* m = Chain();
  const ZPoint probe{100, 100};
  // The work area is asked for at a point on the screen and not assumed, so the expectations below
  // follow the backend's monitor.
  const ZRect wa = bed.ws->GetWorkAreaAt(&probe);
  // At the bottom-right corner the menu opens above and left of the pointer,
  // touching the work area's edges.
  ShowAt(m, {wa.right, wa.bottom});
  const ZRect r = ZTopLevel::GetRect(m);
  EXPECT_EQ(r.right, wa.right);
  EXPECT_EQ(r.bottom, wa.bottom);
  EXPECT_LT(r.left, wa.right);
  // Inside, the top-left corner is the pointer; the result is cleared.
  m->chosenValue = 3;
  // The menu is still open from the step before; positioning it again moves it and clears the
  // planted 3.
  ShowAt(m, {200, 150});
  EXPECT_EQ(m->placement.position, (ZPoint{200, 150}));
  EXPECT_EQ(m->chosenValue, -1);
  // Wider than the work area: it starts at the left edge.
  m->minClientSize = {wa.Width() + 50, 20};
  // Marks the size measured earlier as out of date, so that the new minClientSize counts at the
  // next showing.
  m->placement.minimalSizeValid = false;
  ShowAt(m, {300, 150});
  EXPECT_EQ(m->placement.position.x, wa.left);
}

// --- the context help menu ---------------------------------------------------------------

struct RecordingHelp : ZControlHelp {
  void ShowControlHelp(ZControl* c) override { shown.push_back(c); }
  std::vector<ZControl*> shown;
};

TEST_F(Menus, ARightClickOpensTheHelpMenuAndItsRowShowsTheHelp) {
  RecordingHelp help;
  // Replaces the help for this scope only. The object is declared before the override and
  // therefore outlives it.
  ZSlot<ZControlHelp>::Override useHelp(g_controlHelpSlot, &help);
  auto* knob = new ZControl(owner, "knob");
  knob->help.text = "Turns.";
  knob->placement.position = {10, 10};
  knob->placement.size = {40, 40};
  owner->modeless = true;
  owner->Show();
  bed.DrainPending();
  bed.Inject({{zmsg::kRightDown, "owner/knob", {}, zinput::kRightButton}, {zmsg::kRightUp, "owner/knob"}});
  auto* menu = dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->Id().ToUtf8(), "Menu");
  EXPECT_TRUE(Shown(menu));
  ASSERT_EQ(menu->GetCount(), 1);
  // The menu closes on the choice but stays the GUI's context menu, so the pointer is still valid
  // for the checks and the connection below.
  bed.Inject({{zmsg::kLeftDown, "Menu", RowPoint(menu, 0), zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "Menu", RowPoint(menu, 0), 0, 0, true}});
  ASSERT_EQ(help.shown.size(), 1u);
  EXPECT_EQ(help.shown[0], knob);
  EXPECT_FALSE(Shown(menu));

  // The next right click replaces the menu: the first one is deleted.
  bool deleted = false;
  struct Watch : ZEventReceiver {
    bool* flag;
    void On(ZEventArgs24*) { *flag = true; }
  } watch;
  watch.flag = &deleted;
  menu->destroyEvent.Connect(&watch, &Watch::On);
  bed.clock.Advance(200);  // past the pause that follows a closed window
  bed.Inject({{zmsg::kRightDown, "owner/knob", {}, zinput::kRightButton}, {zmsg::kRightUp, "owner/knob"}});
  EXPECT_TRUE(deleted);
  EXPECT_NE(ZDialogRows::ContextMenu(), nullptr);
}

TEST_F(Menus, TheHelpRowOfAControlThatWentShowsNothing) {
  RecordingHelp help;
  ZSlot<ZControlHelp>::Override useHelp(g_controlHelpSlot, &help);
  auto* knob = new ZControl(owner, "knob");
  knob->help.text = "Turns.";
  knob->placement.position = {10, 10};
  knob->placement.size = {40, 40};
  owner->modeless = true;
  owner->Show();
  bed.DrainPending();
  bed.Inject({{zmsg::kRightDown, "owner/knob", {}, zinput::kRightButton}, {zmsg::kRightUp, "owner/knob"}});
  auto* menu = dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
  ASSERT_NE(menu, nullptr);
  // The control goes while its help menu is open. Choosing the row must still close the menu, but
  // must not pass the dead control to the help.
  ZControl::Destroy(knob);
  bed.Inject({{zmsg::kKeyDown, "Menu", {}, 0, zkey::kEnter}});
  EXPECT_TRUE(help.shown.empty());
  EXPECT_FALSE(Shown(menu));
}

TEST_F(Menus, AMenuReplacedUnderItsOwnHandlerIsClosedAtOnceAndDeletedAfterwards) {
  ZPopupMenu* first = NewMenu("first");
  made.pop_back();  // the open popup owns it
  first->AddItem("Replace", -1, 1);
  // From here the context popup owns the menu, which is why it was taken out of made; otherwise it
  // would be destroyed twice.
  ZDialogRows::ReplaceContextMenu(first);
  ShowAt(first);
  struct Watch : ZEventReceiver {
    std::vector<std::string> log;
    void On(ZEventArgs24*) { log.push_back("deleted"); }
  } watch;
  first->destroyEvent.Connect(&watch, &Watch::On);
  ZPopupMenu* second = nullptr;
  first->OnChoice([&](int64_t) {
    // Shown again by its handler, then replaced by another menu.
    first->Show();
    second = new ZPopupMenu(owner, ZString("second"));
    second->AddItem("Row", -1, 1);
    ZDialogRows::ReplaceContextMenu(second);
    // Closed, but alive under its own handler: these touch it.
    watch.log.push_back(first->Id().ToUtf8() + (Shown(first) ? " shown" : " closed"));
  });
  bed.Inject({{zmsg::kKeyDown, "first", {}, 0, zkey::kEnter}});
  // The order is the point: the handler still logs the menu as closed, and the deletion follows
  // once the handler has returned. Deleting it at the replacement would destroy the menu whose
  // code is running.
  EXPECT_EQ(watch.log, (std::vector<std::string>{"first closed", "deleted"}));
  EXPECT_EQ(ZDialogRows::ContextMenu(), second);
}

}  // namespace
