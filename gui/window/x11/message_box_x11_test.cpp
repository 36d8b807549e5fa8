// A message box on a real display: Escape typed through XTest answers the
// three-button question with Cancel.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/clock.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/window/native_window_system.h"
#include "tests/support/gui_test_bed.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "tests/support/isolated_folders.h"

// Last: Xlib's macros clash with names in the headers above.
#include "tests/support/x11_test_bed.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

TEST(MessageBoxOnX11, XTestEscapeOnAskYesNoCancelAnswersCancel) {
  kvtest::X11TestBed bed;
  if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
  ZDialogControlsScope controls;
  int32_t answer = -1;
  {
    ZControl placeholder{ZControl::kPlaceholder};
    auto* owner = new ZControl(&placeholder, ZString("owner"));
    owner->SetStyle(&bed.style);
    ZTopLevel::CreateNativeWindow(owner, ZString("owner"), 0, {100, 100}, {300, 200}, nullptr, 0, 0);
    owner->modeless = true;
    owner->Show();
    ASSERT_TRUE(bed.x11->WaitMapped(bed.ws->GetWindowHandle(owner), 3000));
    // Once the box is up and has the focus, Escape; a box still up after 10 s ends
    // with a result no button gives, so the test fails instead of hanging.
    ZFunctionTimer escape, guard;
    escape.once = false;
    int64_t shownAt = 0;
    escape.fn = [&] {
      ZControl* box = nullptr;
      for (ZControl* w : bed.windows->WindowList())
        if (dynamic_cast<ZMessageWindow*>(w) && w->IsNativeWindowVisible()) box = w;
      if (!box) return;
      if (shownAt == 0) shownAt = ZNowMs();
      if (ZNowMs() - shownAt < 200) return;
      escape.Stop();
      ::Display* d = static_cast<::Display*>(bed.x11->Display());
      const KeyCode kc = XKeysymToKeycode(d, XK_Escape);
      XTestFakeKeyEvent(d, kc, True, CurrentTime);
      XTestFakeKeyEvent(d, kc, False, CurrentTime);
      XSync(d, False);
    };
    guard.fn = [&] {
      for (ZControl* w : bed.windows->WindowList())
        if (dynamic_cast<ZMessageWindow*>(w)) bed.ws->EndModalLoop(w, 99);
    };
    escape.Start(20);
    guard.Start(10000);
    ZContentRef message;
    ZContentRef::FromText(message, ZString("Save the changed settings?"), 24);
    answer = AskYesNoCancel(owner, message, 1, ZString());
    owner->SetStyle(nullptr);
    ZControl::Destroy(owner);
    g_mainEventQueue.ExecuteAll();
  }
  EXPECT_EQ(answer, 2);
}

}  // namespace
