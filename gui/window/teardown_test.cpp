// Teardown of control trees: what a destroyed control leaves behind in its window,
// its parent, the capture and focus paths and the windows it owned.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/window/control.h"
#include "gui/window/control_testing.h"
#include "gui/window/layout.h"
#include "tests/support/gui_test_bed.h"

namespace {

// A derived control whose own member must still stand when the destroy event runs.
struct Panel : ZControl {
  using ZControl::ZControl;
  std::vector<std::string> rows{"a", "b", "c"};
};

// Records, at the destroy event, what the destroyed control still sees.
struct DestroyWatcher : ZEventReceiver {
  std::vector<std::string> seen;
  void Watch(ZControl* c) { c->destroyEvent.Connect(this, &DestroyWatcher::OnDestroy); }
  void OnDestroy(ZEventArgs24* a) {
    auto* c = static_cast<ZControl*>(a->sender);
    auto* panel = dynamic_cast<Panel*>(c);
    bool inParent = c->Parent() && std::find(c->Parent()->Children().begin(), c->Parent()->Children().end(), c) !=
                                       c->Parent()->Children().end();
    seen.push_back(c->Id().ToUtf8() + " rows=" + (panel ? std::to_string(panel->rows.size()) : "-") +
                   " children=" + std::to_string(c->Children().size()) +
                   " layouts=" + std::to_string(c->Layouts().size()) + " inParent=" + (inParent ? "1" : "0"));
  }
};

struct Teardown : ::testing::Test {
  ZRecordingWindowSystem ws;
  ZSlot<ZNativeWindowSystem>::Override use{g_nativeWindowSystemSlot, &ws};
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* win = new ZControl(&placeholder, "win");
  ~Teardown() override { ZControl::Destroy(win); }
  int32_t Releases() const { return int32_t(std::count(ws.log.begin(), ws.log.end(), "release")); }
};

TEST_F(Teardown, CaptureHeldByAGrandchildIsReleasedOnceAndFocusLeavesTheWindow) {
  auto* panel = new Panel(win, "panel");
  auto* box = new ZControl(panel, "box");
  auto* grab = new ZControl(box, "grab");
  auto* focused = new ZControl(box, "focused");
  new ZControl(win, "sibling");
  grab->SetCaptureChain();
  ws.shown = false;  // the window takes the focus before it is on the screen
  focused->SetFocus();
  ws.shown = true;
  ASSERT_EQ(win->CaptureChild(), panel);
  ASSERT_EQ(win->FocusedControl(), focused);

  ZControl::Destroy(panel);
  EXPECT_EQ(Releases(), 1);
  EXPECT_EQ(win->CaptureChild(), nullptr);
  EXPECT_EQ(win->FocusedControl(), nullptr);
  EXPECT_EQ(win->FocusedChild(), nullptr);
  ASSERT_EQ(win->Children().size(), 1u);
  EXPECT_TRUE(win->Children()[0]->Id() == "sibling");
}

TEST_F(Teardown, DestroyReceiversSeeTheDerivedControlWholeAndChildrenGoFirst) {
  DestroyWatcher watcher;
  auto* panel = new Panel(win, "panel");
  new ZStackingTestLayout(panel);
  auto* child = new Panel(panel, "child");
  auto* grandchild = new ZControl(child, "grandchild");
  for (ZControl* c : {static_cast<ZControl*>(panel), static_cast<ZControl*>(child), grandchild}) watcher.Watch(c);

  ZControl::Destroy(panel);
  const std::vector<std::string> want = {
      "panel rows=3 children=1 layouts=1 inParent=1",
      // Each child is still in its parent while it goes, and goes before it leaves.
      "child rows=3 children=1 layouts=0 inParent=1",
      "grandchild rows=- children=0 layouts=0 inParent=1",
  };
  EXPECT_EQ(watcher.seen, want);
  EXPECT_TRUE(win->Children().empty());
}

TEST_F(Teardown, APlainDeleteStillRunsTheDestroyEventOnce) {
  DestroyWatcher watcher;
  auto* panel = new ZControl(win, "plain");
  watcher.Watch(panel);
  delete panel;
  EXPECT_EQ(watcher.seen.size(), 1u);
}

TEST_F(Teardown, ThePlaceholderOnlyReleasesItsMembers) {
  auto* other = new ZControl(nullptr, "other");
  {
    ZControl second{ZControl::kPlaceholder};
  }
  EXPECT_TRUE(other->IsWindow());
  EXPECT_TRUE(ws.log.empty());
  ZControl::Destroy(other);
}

TEST(TeardownWindows, OwnedWindowsAreClosedAndLoseTheirOwner) {
  ZGuiTestBed bed;
  auto* owner = bed.NewWindow("owner");
  auto* owned = bed.NewWindow("owned", {120, 120}, {80, 60}, owner);
  auto* nested = new ZControl(owner, "nested");
  new ZControl(nested, "leaf");
  owner->Show();
  owned->Show();
  ASSERT_EQ(owned->OwnerWindow(), owner);
  ASSERT_TRUE(owned->IsNativeWindowVisible());

  bed.Delete(owner);
  EXPECT_EQ(owned->OwnerWindow(), nullptr);
  EXPECT_FALSE(owned->IsNativeWindowVisible());
  EXPECT_EQ(bed.backend->grabbed, 0u);
}

}  // namespace
