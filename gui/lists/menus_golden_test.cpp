// A menu bar with its highlighted item, and a popup menu whose second row opens a
// submenu (the arrow) above a separator, painted headless under the flat test
// style, side by side against their reviewed picture (KV_UPDATE_GOLDEN=1 rewrites
// it).
#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/lists/lists_testing.h"
#include "gui/lists/menu_bar.h"
#include "gui/lists/popup_menu.h"
#include "tests/support/gui_test_bed.h"

namespace {

ZBitmap Screenshot(ZGuiTestBed& bed, ZControl* w) {
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(w, shot);
  return shot;
}

TEST(MenusGolden, MenuBarAndPopupWithASubmenu) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  style.metrics[18] = 14;  // "MaxStdIconSizeX": the rows' icon column
  ZListControlsScope controls;
  auto* w = bed.WindowFromDefinition<ZRecordingWindow>(R"(<w id="shot"><top>
        <menubar id="bar"><item text="File"><item text="Open" id="1"/></item>
          <item text="Edit"><item text="Copy" id="2"/></item><item text="Help"/></menubar>
      </top></w>)",
                                                         "shot", {100, 100}, {16, 16}, false, &style);
  w->SetColorize(0xE8E8E8);
  bed.Find("shot/bar")->SetColorize(0xE8E8E8);
  w->minClientSize = {200, 24};
  // Marks the cached minimal size as stale, so that the relayout below takes the new minClientSize
  // into account.
  w->placement.minimalSizeValid = false;
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  auto* bar = static_cast<ZMenuBar*>(bed.Find("shot/bar"));
  bar->SetHighlightedItem(1);

  // Stands alone rather than in the bar: Position clears its embedder, so the two windows share
  // only the owner and the style.
  auto* menu = new ZPopupMenu(w, ZString("menu"));
  menu->SetColorize(0xF4F4F4);
  menu->AddItem("Open", 12, 1);
  ZPopupMenu* recent = menu->AddSubmenu("Recent", -1);
  recent->AddItem("presets.xml", -1, 3);
  menu->AddSeparator();
  menu->AddItem("Quit", 13, 2);
  menu->CloseButton()->SetColorize(0xC8D0E0);
  // Set before Position, which may read the pointer for the menu's place; a fixed pointer keeps
  // that place the same in each run.
  bed.backend->SetPointer({400, 300});
  menu->Position(w);
  menu->Show();
  // Comes after Show, because OnHighlightChanged ignores a change made while the menu is not
  // shown.
  menu->SetSelected(1, false);
  bed.RunFor(100);

  // Each window is captured by itself, and the submenu's window is not among them.
  const ZBitmap a = Screenshot(bed, w), b = Screenshot(bed, menu);
  ASSERT_FALSE(a.IsEmpty() || b.IsEmpty());
  ZBitmap both;
  // Widths 200 and 90 give 298 pixels, the popup starting at 208; below the shorter picture the
  // white fill remains.
  both.SetSize(a.Width() + 8 + b.Width(), std::max(a.Height(), b.Height()));
  both.Fill(ZColor(0xFFFFFFFFu));
  auto put = [&](const ZBitmap& from, int32_t left) {
    for (int32_t y = 0; y < from.Height(); ++y)
      for (int32_t x = 0; x < from.Width(); ++x) both.Pixels()[y * both.Width() + left + x] = from.ColorAt(x, y);
  };
  put(a, 0);
  put(b, a.Width() + 8);
  ExpectGoldenPng(both, "controls/menus");
  // The menu goes before the window that owns it.
  ZControl::Destroy(menu);
  bed.Delete(w);
}

}  // namespace
