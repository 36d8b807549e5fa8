// Popup menus on a real display (Xvfb under test.sh): keys typed with XTest walk a
// chain whose submenu takes the focus from its parent without ending it, and a
// choice in the submenu ends the whole chain.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/clock.h"
#include "core/event.h"
#include "gui/lists/popup_menu.h"
#include "gui/window/control_testing.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "tests/support/isolated_folders.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include "tests/support/x11_test_bed.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

TEST(X11Menus, ASubmenuTakesTheFocusAndItsRowEndsTheChain) {
  kvtest::X11TestBed bed;
  if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
  auto* d = static_cast<::Display*>(bed.x11->Display());
  {
    ZControl placeholder{ZControl::kPlaceholder};
    auto* owner = new ZControl(&placeholder, ZString("owner"));
    owner->SetStyle(&bed.style);
    owner->flags.autoSaveState = false;
    ZTopLevel::CreateNativeWindow(owner, ZString("owner"), 0, {100, 100}, {200, 100}, nullptr, 0, 0);
    auto* menu = new ZPopupMenu(owner, ZString("menu"));
    ZPopupMenu* sub = menu->AddSubmenu("Open", -1);
    sub->AddItem("Leaf", -1, 7);
    menu->AddItem("Quit", -1, 2);
    XTestFakeMotionEvent(d, -1, 300, 300, CurrentTime);
    XSync(d, False);
    menu->Position(owner);
    menu->Show();
    ASSERT_TRUE(bed.x11->WaitMapped(bed.ws->GetWindowHandle(menu), 3000));
    auto pump = [&](auto done) {
      for (int64_t end = ZNowMs() + 3000; !done() && ZNowMs() < end;) {
        bed.ws->ProcessPendingMessages();
        g_mainEventQueue.ExecuteAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    auto type = [&](KeySym key) {
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, CurrentTime);
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, CurrentTime);
      XSync(d, False);
    };
    pump([&] { return menu->isActive; });
    type(XK_Right);
    pump([&] { return sub->isActive; });
    EXPECT_TRUE(sub->IsNativeWindowVisible());
    EXPECT_TRUE(menu->IsNativeWindowVisible());
    type(XK_Return);
    pump([&] { return !menu->IsNativeWindowVisible(); });
    EXPECT_EQ(menu->chosenValue, 7);
    EXPECT_EQ(menu->modalResult, 1);
    EXPECT_FALSE(sub->IsNativeWindowVisible());
    ZControl::Destroy(menu);
    owner->SetStyle(nullptr);
    ZControl::Destroy(owner);
    g_mainEventQueue.ExecuteAll();
  }
}

}  // namespace
