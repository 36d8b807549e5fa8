// A window destroyed while a popup menu opened from one of its controls is still
// shown: the menu closes without its owner's teardown reaching parts already gone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/content/content.h"
#include "gui/lists/lists_testing.h"
#include "gui/lists/popup_menu.h"
#include "gui/window/control_tree.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Counts the input records that reach the watched window once its teardown began:
// by then its derived parts are gone, so each is a fault.
struct WatchingStyle : ZFlatTestStyle {
  ZControl* going = nullptr;
  std::vector<int32_t> late;
  int32_t FilterInput(ZControl* c, ZInputEvent& e) override {
    if (going && c == going) late.push_back(e.type);
    return ZFlatTestStyle::FilterInput(c, e);
  }
};

struct Teardown : ZEventReceiver {
  WatchingStyle* style = nullptr;
  void OnDestroy(ZEventArgs24* a) { style->going = static_cast<ZControl*>(a->sender); }
};

struct Opener : ZEventReceiver {
  ZControl* from = nullptr;
  ZPopupMenu* menu = nullptr;
  void OnClick(ZEventArgs32*) {
    menu = new ZPopupMenu(from, ZString("menu"));
    menu->AddItem(ZString("One"), -1, 1);
    menu->AddItem(ZString("Two"), -1, 2);
    menu->Position(from);
    menu->Show();
  }
};

TEST(PopupMenuTeardown, AWindowDestroyedUnderAnOpenMenuClosesItCleanly) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  WatchingStyle style;
  ZListControlsScope controls;
  auto* w = bed.NewWindow("w", {50, 50}, {300, 200});
  w->SetStyle(&style);
  w->modeless = true;
  ZContentRef face;
  ZContentRef::FromText(face, ZString("Open"), 24);
  auto* button = new ZButton(w, ZString("open"), face);
  w->SetClientControl(button);
  w->Show();
  w->RelayoutWindow();
  bed.DrainPending();
  Opener opener;
  opener.from = button;
  button->buttonClickEvent.Connect(&opener, &Opener::OnClick);
  ASSERT_TRUE(bed.Click("w/open"));
  ASSERT_NE(opener.menu, nullptr);
  ASSERT_TRUE(opener.menu->IsNativeWindowVisible());
  ASSERT_EQ(opener.menu->OwnerWindow(), w);
  // The mouse goes back over the opener while the menu stays open.
  bed.Inject({{zmsg::kMouseMove, "w/open", {1, 1}}});
  ASSERT_TRUE(opener.menu->IsNativeWindowVisible());

  Teardown teardown;
  teardown.style = &style;
  w->destroyEvent.Connect(&teardown, &Teardown::OnDestroy);
  bed.Delete(w);
  bed.DrainPending();
  EXPECT_TRUE(style.late.empty()) << style.late.size() << " records, the first of type " << style.late[0];
  // The menu outlives its owner closed and unowned, and goes when its maker says.
  EXPECT_FALSE(opener.menu->IsNativeWindowVisible());
  EXPECT_EQ(opener.menu->OwnerWindow(), nullptr);
  ZControl::Destroy(opener.menu);
  bed.DrainPending();
}

}  // namespace
