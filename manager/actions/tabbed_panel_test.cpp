// The manager's own controls on the headless backend: the tabbed panel over its
// pages, and the button that takes dropped files.
#include "manager/actions/tabbed_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/core/font_testing.h"
#include "gui/controls/tab_set.h"
#include "gui/factory/object_layout.h"
#include "gui/window/control_testing.h"
#include "gui/window/window_test_bed.h"
#include "manager/actions/manager_button.h"

namespace {

struct Heard : ZEventReceiver {
  int32_t changes = 0;
  std::vector<std::string> files;
  void OnChange(ZEventArgs24*) { ++changes; }
  void OnFiles(ZEventArgs32* a) {
    const auto* list = reinterpret_cast<const ZStringArray*>(static_cast<intptr_t>(a->value2));
    for (int32_t i = 0; i < list->Count(); ++i) files.push_back((*list)[i].ToUtf8());
  }
};

struct ManagerControls : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {500, 400});
  ManagerTabbedPanel* tabs = nullptr;
  ManagerControls() {
    w->SetStyle(&style);
    tabs = new ManagerTabbedPanel(w, ZString("KivernoTabs"));
    w->SetClientControl(tabs);
  }
  ~ManagerControls() override { bed.Delete(w); }
  void Show() {
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
};

// Clicking a tab shows its page alone, and the panel's own change event hears the
// tab set's; the container is as large as its largest page, hidden or not.
TEST_F(ManagerControls, TabsShowOnePageForwardTheirChangesAndMeasureTheLargest) {
  ZPanel* small = tabs->AddPage(ZString("Plugins"), ZString("Plugin installation"));
  ZPanel* large = tabs->AddPage(ZString("Settings"), ZString("Settings"));
  small->minClientSize = {50, 40};
  large->minClientSize = {300, 200};
  Heard heard;
  tabs->changeEvent.Connect(&heard, &Heard::OnChange);
  Show();
  EXPECT_EQ(tabs->Pages()->Id().ToUtf8(), "KivernoTabsPanel");
  EXPECT_EQ(bed.Find("w/KivernoTabs/KivernoTabsPanel/Settings"), large);
  EXPECT_TRUE(small->IsVisible());
  EXPECT_FALSE(large->IsVisible());
  EXPECT_GE(tabs->Pages()->placement.size.x, 300);
  EXPECT_GE(tabs->Pages()->placement.size.y, 200);

  ZTabSet* set = tabs->TabSet();
  const ZRect second = set->GetTabRect(1);
  bed.Inject({{zmsg::kLeftDown, "w/KivernoTabs/KivernoTabs", {}, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "w/KivernoTabs/KivernoTabs", {}, 0, 0, true}});
  EXPECT_EQ(set->Selection(), 0);  // the first tab's corner: nothing changes
  const ZPoint at{(second.left + second.right) / 2 - set->placement.visibleRect.left,
                  (second.top + second.bottom) / 2 - set->placement.visibleRect.top};
  bed.Inject({{zmsg::kLeftDown, "w/KivernoTabs/KivernoTabs", at, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "w/KivernoTabs/KivernoTabs", at, 0, 0, true}});
  EXPECT_EQ(set->Selection(), 1);
  EXPECT_FALSE(small->IsVisible());
  EXPECT_TRUE(large->IsVisible());
  EXPECT_GE(heard.changes, 1);
}

// Files dropped on a manager button inside a tab page reach its files event; a
// drop beside it reaches nothing.
TEST_F(ManagerControls, FilesDroppedOnAManagerButtonInAPageReachItsEvent) {
  ZPanel* page = tabs->AddPage(ZString("Addons"), ZString("QNVRabbeckInstallation"));
  auto* button = new ManagerButton(page, ZString("InstallManually"));
  button->minClientSize = {120, 30};
  auto* rows = new ZSideLayout(page, ZSideLayout::kTop);
  rows->AddControlAndResetPlacement(button);
  Heard heard;
  button->filesEvent.Connect(&heard, &Heard::OnFiles);
  Show();
  EXPECT_TRUE(w->flags.acceptsFiles);
  ZStringArray files;
  files.Add(ZString("/home/u/Pack A.zip"));
  files.Add(ZString("/home/u/b.zip"));

  ASSERT_TRUE(bed.ws->SetCursorWindowPosition(w, ZGuiTestBed::CenterOf(button)));
  EXPECT_TRUE(ZControl::AcceptDroppedFiles(w, files));
  EXPECT_EQ(heard.files, (std::vector<std::string>{"/home/u/Pack A.zip", "/home/u/b.zip"}));

  heard.files.clear();
  const ZPoint below{ZGuiTestBed::CenterOf(button).x, button->placement.origin.y + button->placement.size.y + 40};
  ASSERT_TRUE(bed.ws->SetCursorWindowPosition(w, below));
  EXPECT_FALSE(ZControl::AcceptDroppedFiles(w, files));
  EXPECT_TRUE(heard.files.empty());
}

}  // namespace
