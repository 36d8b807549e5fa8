// The menu bar on the headless backend: its items' geometry with the style's
// spacings, the cursor, and its menus opened, switched and chosen from by injected
// input.
#include "gui/lists/menu_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/lists/lists_testing.h"
#include "gui/lists/popup_menu.h"
#include "gui/lists/list_item.h"
#include "tests/support/gui_test_bed.h"

namespace {

struct Chosen : ZEventReceiver {
  std::vector<int64_t> values;
  void OnChoice(ZEventArgs24* a) { values.push_back(a->value); }
};

// "File" (Open 1), "Edit" (Copy 3, Paste 4) and "Help" without a menu.
struct MenuBars : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZListControlsScope controls;
  ZRecordingWindow* w = nullptr;
  ZMenuBar* bar = nullptr;
  MenuBars() {
    w = bed.WindowFromDefinition(
        "<w><top><menubar id=\"bar\"><item text=\"File\"><item text=\"Open\" id=\"1\"/></item>"
        "<item text=\"Edit\"><item text=\"Copy\" id=\"3\"/><item text=\"Paste\" id=\"4\"/></item>"
        "<item text=\"Help\"/></menubar></top></w>",
        "w", {100, 100}, {16, 16}, true, &style);
    bar = dynamic_cast<ZMenuBar*>(bed.Find("w/bar"));
  }
  ~MenuBars() override { bed.Delete(w); }
  // A point of an item as an offset from the bar's top-left corner.
  ZPoint At(int32_t item) {
    ZRect r = bar->ItemRect(item);
    return {(r.left + r.right) / 2 - bar->placement.visibleRect.left, (r.top + r.bottom) / 2};
  }
  void Move(int32_t item) { bed.Inject({{zmsg::kMouseMove, "w/bar", At(item), 0, 0, true}}); }
  void Press(int32_t item) {
    bed.Inject({{zmsg::kLeftDown, "w/bar", At(item), zinput::kLeftButton, 0, true},
                {zmsg::kLeftUp, "w/bar", At(item), 0, 0, true}});
  }
  static bool Shown(ZControl* c) { return c && c->IsNativeWindowVisible(); }
};

TEST_F(MenuBars, ItemsStandSideBySideWithTheStylesSpacings) {
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->ItemCount(), 3);
  int32_t x = 0, y = 0;
  bar->GetExtraBorders(x, y);
  int32_t sum = 0, tallest = 0;
  for (int32_t i = 0; i < 3; ++i) {
    sum += bar->RowSize(i).x + 3 + 4;
    tallest = std::max(tallest, bar->RowSize(i).y);
    EXPECT_GT(bar->RowSize(i).x, 0);
  }
  EXPECT_EQ(x, sum - 2 * 2);  // the overlap once between each two items
  EXPECT_EQ(y, tallest);
  // Each item starts where the one before ends, less the overlap.
  const ZRect first = bar->ItemRect(0), second = bar->ItemRect(1);
  EXPECT_EQ(first.left, bar->placement.clientRect.left);
  EXPECT_EQ(first.Width(), bar->RowSize(0).x + 3 + 4);
  EXPECT_EQ(second.left, first.right + 1 - 2);
  // The overlap belongs to the first item; above the content nothing is hit.
  EXPECT_EQ(bar->ItemAtPoint(second.left, first.top), 0);
  EXPECT_EQ(bar->ItemAtPoint(second.left + 2, first.top), 1);
  EXPECT_EQ(bar->ItemAtPoint(first.left + 2, bar->placement.clientRect.top - 1), -1);
  EXPECT_EQ(bar->ItemAtPoint(bar->ItemRect(2).right + 1, first.top), -1);
  ZMenuBar empty(w, ZString("empty"));
  EXPECT_EQ(empty.ItemAtPoint(0, 0), -1);
  // The hand over an item, the base control's cursor beside them.
  ZCursorImage* custom = nullptr;
  EXPECT_EQ(bar->GetCursorAt({first.left + 2, first.top + 2}, custom), 4);
  const ZPoint beside{bar->ItemRect(2).right + 3, first.top + 2};
  EXPECT_EQ(bar->GetCursorAt(beside, custom), bar->ZControl::GetCursorAt(beside, custom));
}

TEST_F(MenuBars, APressOpensTheItemsMenuBelowItAndTheMouseSwitchesMenus) {
  ASSERT_NE(bar, nullptr);
  ZPopupMenu* file = bar->ItemMenu(0);
  ZPopupMenu* edit = bar->ItemMenu(1);
  file->SetId("file");
  edit->SetId("edit");
  Chosen chosen;
  edit->choiceEvent.Connect(&chosen, &Chosen::OnChoice);
  // Moving over the bar highlights without opening.
  Move(0);
  EXPECT_EQ(bar->Highlighted(), 0);
  EXPECT_FALSE(Shown(file));
  Press(0);
  ASSERT_TRUE(Shown(file));
  const ZPoint screen = bar->GetScreenPosition();
  EXPECT_EQ(file->placement.position, (ZPoint{screen.x + bar->ItemRect(0).left, screen.y + bar->placement.size.y}));
  EXPECT_EQ(file->embedder, bar);
  // While open, the next item's menu replaces it.
  Move(1);
  EXPECT_FALSE(Shown(file));
  EXPECT_TRUE(Shown(edit));
  // The menu hands Left and Right on to the bar: the neighbour's menu opens.
  bed.Inject({{zmsg::kKeyDown, "edit", {}, 0, zkey::kLeft}, {zmsg::kKeyUp, "edit", {}, 0, zkey::kLeft}});
  EXPECT_EQ(bar->Highlighted(), 0);
  EXPECT_TRUE(Shown(file));
  EXPECT_FALSE(Shown(edit));
  bed.Inject({{zmsg::kKeyDown, "file", {}, 0, zkey::kRight}, {zmsg::kKeyUp, "file", {}, 0, zkey::kRight}});
  EXPECT_EQ(bar->Highlighted(), 1);
  ASSERT_TRUE(Shown(edit));
  // A choice ends the menu; the bar hides it and is no longer open.
  ZRect copy = edit->GetItemRect(0);
  const ZPoint in{(copy.left + copy.right) / 2, (copy.top + copy.bottom) / 2};
  bed.clock.Advance(200);  // past the pause that follows a hidden window
  bed.Inject({{zmsg::kLeftDown, "edit", in, zinput::kLeftButton, 0, true}, {zmsg::kLeftUp, "edit", in, 0, 0, true}});
  EXPECT_EQ(chosen.values, std::vector<int64_t>{3});
  EXPECT_FALSE(Shown(edit));
  EXPECT_FALSE(bar->IsOpen());
  // A second press on the open item closes its menu.
  bed.clock.Advance(200);
  Press(0);
  ASSERT_TRUE(Shown(file));
  Press(0);
  EXPECT_FALSE(Shown(file));
}

TEST_F(MenuBars, TheHighlightedItemPaintsSelectedOverItsNeighbours) {
  ASSERT_NE(bar, nullptr);
  Move(1);
  ZBitmap b;
  b.SetSize(bar->placement.size.x, bar->placement.size.y);
  b.Fill(ZColor(0xFFFFFFFFu));
  ZDrawerToZBitmap d(b, bar->MakeStyleContext());
  bar->PaintContent(d);
  const ZRect second = bar->ItemRect(1);
  const ZColor blue = style.drawerStyle.colours[4];
  // The overlap with the first item shows the highlighted one.
  EXPECT_EQ(b.ColorAt(second.left + 1, second.top + 1), blue);
  EXPECT_NE(b.ColorAt(bar->ItemRect(0).left + 1, second.top + 1), blue);
}

}  // namespace
