// The popup menu's keys, focus and cursor, and the menu bar's size, cursor and
// painting, against a recording menu side.
#include "gui/window/menu_controls.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/window/window_test_bed.h"

namespace {

// Two rows of 40 x 20 at x 0 and 50 (the second a live entry with a submenu).
struct RecordingRows : ZMenuRows {
  std::vector<std::string> log;
  std::vector<ZControl*> chain;
  bool modal = false;
  int32_t highlighted = 0;
  int32_t RowCount() override { return 2; }
  // Row 0 measures 40 x 20 and row 1 measures 50 x 24, so a sum of widths and a maximum of heights
  // both show which rows were counted.
  ZPoint RowSize(int32_t row) override { return {40 + row * 10, 20 + row * 4}; }
  uint32_t RowFlags(int32_t row) override { return row == 1 ? 0x2 : 0; }
  // The columns 40 to 49 belong to no row: x = 45 gives -1, while x = 60 gives row 1.
  int32_t RowAtPoint(ZPoint p) override { return p.y < 0 || p.y >= 20 ? -1 : p.x < 40 ? 0 : p.x >= 50 && p.x < 100 ? 1 : -1; }
  int32_t HighlightedRow() override { return highlighted; }
  void SetHighlightedRow(int32_t row) override {
    highlighted = row;
    log.push_back("highlight " + std::to_string(row));
  }
  void ActivateHighlightedRow() override { log.push_back("activate " + std::to_string(highlighted)); }
  bool RowHasSubmenu(int32_t row) override { return row == 1; }
  void ShowRowSubmenu(int32_t row) override { log.push_back("submenu " + std::to_string(row)); }
  void CloseSubmenu() override { log.push_back("close submenu"); }
  std::vector<ZControl*> OpenChain() override { return chain; }
  void CloseChainOnFocusLoss(ZControl*) override { log.push_back("focus lost"); }
  void CloseOpener() override { log.push_back("close opener"); }
  bool RunsModally() override { return modal; }
  // The three spacings differ, so a mixed-up index would change the bar's width.
  int32_t Spacing(int32_t index) override { return index == 15 ? 3 : index == 16 ? 5 : 2; }
  ZPoint ContentSize() override { return {120, 64}; }
  void LayoutRows(int32_t width) override { log.push_back("layout " + std::to_string(width)); }
  void PaintRow(ZDrawer&, int32_t row, bool arrow) override {
    log.push_back("row " + std::to_string(row) + (arrow ? " arrow" : ""));
  }
  void PaintRowContent(ZDrawer&, int32_t row, float opacity) override {
    log.push_back("content " + std::to_string(row) + (opacity == 1.0f ? " full" : ""));
  }
  int32_t ListBoxEvent(ZInputEvent& e) override {
    log.push_back("listbox " + std::to_string(e.type));
    // 7 differs from the 1 the popup returns for its own keys, which lets a test see that the list
    // box's answer was passed through.
    return 7;
  }
  int32_t ListBoxRowAction(int32_t action) override {
    log.push_back("action " + std::to_string(action));
    return 1;
  }
};

// A popup window that records its close.
struct Popup : ZPopupMenuControl {
  using ZPopupMenuControl::ZPopupMenuControl;
  // Points at the log of the rows, so closes and row calls land in one sequence whose order can be
  // compared. It must be set before CloseIfOpen runs, which uses it unchecked.
  std::vector<std::string>* log = nullptr;
  void CloseIfOpen() override { log->push_back("close " + Id().ToUtf8()); }
};

struct Menus : ::testing::Test {
  ZGuiTestBed bed;
  RecordingRows rows;
  Popup* outer = nullptr;
  Popup* inner = nullptr;
  void SetUp() override {
    outer = bed.NewWindow<Popup>("outer");
    inner = bed.NewWindow<Popup>("inner");
    for (Popup* p : {outer, inner}) {
      p->rows = &rows;
      p->log = &rows.log;
    }
    rows.chain = {outer, inner};
  }
  int32_t Key(ZControl* c, int32_t type, int32_t key) {
    ZInputEvent r;
    r.control = c;
    r.type = type;
    r.key = key;
    return c->OnEvent(r);
  }
  // Empties the log as it reads it, so each check sees just the calls made since the previous one.
  std::vector<std::string> Take() { return std::exchange(rows.log, {}); }
};

TEST_F(Menus, PopupKeys) {
  using V = std::vector<std::string>;
  struct Case { int32_t type, key; V log; };
  // The popup's own keys must not reach the list box, and key 65 must. The 13 in "listbox 13" is
  // the event type that ListBoxEvent logs, not the Enter key.
  for (const Case& k : {Case{zinput::kKeyDown, 13, V{"activate 0"}}, Case{zinput::kKeyDown, 32, V{"activate 0"}},
                        Case{zinput::kKeyDown, 37, V{"close submenu"}}, Case{zinput::kKeyDown, 39, V{"submenu 0"}},
                        Case{zinput::kKeyDown, 27, V{"close inner", "close outer", "close opener"}},
                        Case{zinput::kKeyDown, 65, V{"listbox 13"}}}) {
    Key(inner, k.type, k.key);
    EXPECT_EQ(Take(), k.log) << k.key;
  }
  // Releases of the keys the popup handles are swallowed.
  for (int32_t key : {13, 27, 32, 37, 39}) {
    EXPECT_EQ(Key(inner, zinput::kKeyUp, key), 1);
    EXPECT_TRUE(Take().empty()) << key;
  }
  EXPECT_EQ(Key(inner, zinput::kKeyUp, 65), 7);
  // Drops the list box entry that the release of 65 has just logged, or it would show up in the
  // modal check below.
  Take();

  // Esc in a modal menu ends the run with 2 instead of closing the opener.
  rows.modal = true;
  // Cleared first, so the 2 expected below can come only from this key press.
  inner->modalResult = 0;
  Key(inner, zinput::kKeyDown, 27);
  EXPECT_EQ(Take(), (V{"close inner", "close outer"}));
  EXPECT_EQ(inner->modalResult, 2);
}

TEST_F(Menus, PopupFocusCursorAndRows) {
  ZInputEvent r;
  r.type = zinput::kWindowFocus;
  r.focusGained = 0;
  // The outer popup is a member of the chain, so the focus change is no loss and the event goes on
  // to the list box.
  r.otherWindow = outer;  // still in the chain
  inner->OnEvent(r);
  EXPECT_EQ(Take(), (std::vector<std::string>{"listbox 18"}));
  auto* elsewhere = bed.NewWindow("elsewhere");
  r.otherWindow = elsewhere;
  inner->OnEvent(r);
  EXPECT_EQ(Take(), (std::vector<std::string>{"focus lost"}));

  ZCursorImage* custom = nullptr;
  EXPECT_EQ(inner->GetCursorAt({10, 10}, custom), 4);
  EXPECT_EQ(inner->GetCursorAt({45, 10}, custom), 5);
  int32_t x = 0, y = 0;
  inner->GetExtraBorders(x, y);
  EXPECT_EQ((ZPoint{x, y}), (ZPoint{120, 64}));

  ZBitmap bitmap;
  bitmap.SetSize(4, 4);
  ZDrawerToZBitmap drawer(bitmap, ZStyleContext{});
  inner->PaintContent(drawer);
  EXPECT_EQ(Take(), (std::vector<std::string>{"row 0", "row 1 arrow"}));
  // Action 2 reaches the list box alone. Action 3 reaches it first and then activates the row that
  // is highlighted afterwards.
  inner->RowAction(2);
  inner->RowAction(3);
  EXPECT_EQ(Take(), (std::vector<std::string>{"action 2", "action 3", "activate 0"}));
}

TEST_F(Menus, MenuBarSizeCursorPaintAndMouse) {
  auto* win = bed.NewWindow("bar window");
  auto* bar = new ZMenuBarControl(win, ZString("bar"));
  bar->rows = &rows;
  int32_t x = 0, y = 0;
  bar->GetExtraBorders(x, y);
  // This makes 48 + 58 - 2 = 104; the height is the larger of 20 and 24.
  EXPECT_EQ(x, (40 + 3 + 5) + (50 + 3 + 5) - 2);  // spacing 17 once between the two rows
  EXPECT_EQ(y, 24);

  ZCursorImage* custom = nullptr;
  EXPECT_EQ(bar->GetCursorAt({60, 10}, custom), 4);  // a live row
  EXPECT_EQ(bar->GetCursorAt({10, 10}, custom), 0);  // the base answer
  // Row 0 lacks bit 0x2, so the bar asks the base control. Changing a flag of the base must
  // therefore change the answer over that row.
  bar->flags.handCursor = true;
  EXPECT_EQ(bar->GetCursorAt({10, 10}, custom), 4);
  bar->flags.handCursor = false;

  // The bar leaves out the highlighted row when it paints, which leaves row 0 as the only entry.
  rows.highlighted = 1;
  ZBitmap bitmap;
  bitmap.SetSize(4, 4);
  ZDrawerToZBitmap drawer(bitmap, ZStyleContext{});
  bar->PaintContent(drawer);
  EXPECT_EQ(Take(), (std::vector<std::string>{"content 0 full"}));

  ZInputEvent r;
  r.type = zinput::kMouseMove;
  // The bar subtracts its origin from the event's position, so the test adds it to hit the local
  // point 10, 5.
  r.x = bar->placement.origin.x + 10;
  r.y = bar->placement.origin.y + 5;
  bar->OnEvent(r);
  r.type = zinput::kLeftDown;
  r.x = bar->placement.origin.x + 60;
  bar->OnEvent(r);
  // The highlight starts at 1, so the move to row 0 counts as a change. The press at x = 60
  // highlights row 1 before it activates it.
  EXPECT_EQ(Take(), (std::vector<std::string>{"highlight 0", "highlight 1", "activate 1"}));
}

}  // namespace
