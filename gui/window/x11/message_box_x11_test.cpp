// A message box on a real display: Escape typed through XTest answers the
// three-button question with Cancel.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/clock.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/styles/caption_buttons.h"
#include "gui/window/native_window_system.h"
#include "tests/support/gui_test_bed.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "tests/support/isolated_folders.h"

// Last: Xlib's macros clash with names in the headers above.
#include "tests/support/x11_test_bed.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// AskYesNoCancel does not return until the box is answered, so the key press has to come from a
// timer that fires while the call is waiting.
TEST(MessageBoxOnX11, XTestEscapeOnAskYesNoCancelAnswersCancel) {
  kvtest::X11TestBed bed;
  if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
  ZDialogControlsScope controls;
  // No result seen in this test equals -1, so a call that never assigned an answer cannot pass.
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
    // Has to repeat, because the early ticks may come before the box is visible.
    escape.once = false;
    int64_t shownAt = 0;
    escape.fn = [&] {
      ZControl* box = nullptr;
      for (ZControl* w : bed.windows->WindowList())
        if (dynamic_cast<ZMessageWindow*>(w) && w->IsNativeWindowVisible()) box = w;
      if (!box) return;
      // Zero means not seen yet. The key goes out on the first tick at least 200 ms after the
      // first sighting: seen at 1000, a tick at 1180 still returns and one at 1200 types.
      if (shownAt == 0) shownAt = ZNowMs();
      if (ZNowMs() - shownAt < 200) return;
      // Stopped before typing, so that later ticks cannot send a second Escape.
      escape.Stop();
      ::Display* d = static_cast<::Display*>(bed.x11->Display());
      // XTest sends keycodes, not keysyms, so the code is looked up in the keyboard mapping of
      // this display.
      const KeyCode kc = XKeysymToKeycode(d, XK_Escape);
      XTestFakeKeyEvent(d, kc, True, CurrentTime);
      XTestFakeKeyEvent(d, kc, False, CurrentTime);
      // Flushes the two events and waits until the server has processed them.
      XSync(d, False);
    };
    guard.fn = [&] {
      for (ZControl* w : bed.windows->WindowList())
        if (dynamic_cast<ZMessageWindow*>(w)) bed.ws->EndModalLoop(w, 99);
    };
    // Both timers must be running before the blocking call below, since nothing after it executes
    // until the box ends.
    escape.Start(20);
    guard.Start(10000);
    ZContentRef message;
    ZContentRef::FromText(message, ZString("Save the changed settings?"), 24);
    answer = AskYesNoCancel(owner, message, 1, ZString());
    // The style belongs to the bed, so the owner lets go of it before being destroyed.
    owner->SetStyle(nullptr);
    ZControl::Destroy(owner);
    g_mainEventQueue.ExecuteAll();
  }
  // Cancel is 2 here, distinct from the 99 of the guard and from the initial -1.
  EXPECT_EQ(answer, 2);
}

// A box is a dialog of its owner for the window manager: typed so, transient for the
// owner; and it offers no minimise button of its own (where its style draws buttons).
TEST(MessageBoxOnX11, ABoxIsADialogTransientForItsOwnerWithoutMinimise) {
  kvtest::X11TestBed bed;
  if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
  ZDialogControlsScope controls;
  ZControl placeholder{ZControl::kPlaceholder};
  auto* owner = new ZControl(&placeholder, ZString("owner"));
  owner->SetStyle(&bed.style);
  ZTopLevel::CreateNativeWindow(owner, ZString("owner"), 0, {100, 100}, {300, 200}, nullptr, 0, 0);
  owner->modeless = true;
  owner->Show();
  ASSERT_TRUE(bed.x11->WaitMapped(bed.ws->GetWindowHandle(owner), 3000));
  ::Display* d = bed.dpy;
  // Returns the name of the first atom in the window's type property, or an empty string if there
  // is none. A missing property still yields Success, hence the check on count. Xlib hands over
  // 32-bit items as an array of longs, which is why the data is read as Atom; both the data and
  // the name are Xlib's allocations and need XFree, the name after it has been copied.
  auto windowType = [&](::Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), 0, 4, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      if (count > 0)
        if (char* n = XGetAtomName(d, reinterpret_cast<Atom*>(data)[0])) {
          name = n;
          XFree(n);
        }
      XFree(data);
    }
    return name;
  };
  std::string type, ownerType;
  ::Window transientFor = 0;
  // Starts at the failing value, so the minimise check cannot pass unless the box was really
  // inspected.
  bool minimise = true, seen = false;
  ZFunctionTimer look, guard;
  look.once = false;
  look.fn = [&] {
    for (ZControl* w : bed.windows->WindowList()) {
      if (!dynamic_cast<ZMessageWindow*>(w) || !w->IsNativeWindowVisible()) continue;
      const ::Window xw = bed.x11->XWindow(bed.ws->GetWindowHandle(w));
      type = windowType(xw);
      // Without the hint transientFor stays 0 and the comparison with the owner fails.
      XGetTransientForHint(d, xw, &transientFor);
      ZCaptionButtons* bar = ZCaptionButtons::Of(w);
      // A style that draws no caption buttons has no bar, which counts as no minimise button; so
      // does a button that exists but is hidden.
      ZControl* button = bar ? bar->panel->FindControlById(ZString("Minimize")) : nullptr;
      minimise = button != nullptr && button->IsVisibleInTree(false);
      seen = true;
      look.Stop();
      // Comes after the queries, which need the box's X window to exist. Ending the loop is what
      // lets ShowInformationOk return.
      bed.ws->EndModalLoop(w, 1);
    }
  };
  guard.fn = [&] {
    for (ZControl* w : bed.windows->WindowList())
      if (dynamic_cast<ZMessageWindow*>(w)) bed.ws->EndModalLoop(w, 99);
  };
  look.Start(20);
  guard.Start(10000);
  ZContentRef message;
  ZContentRef::FromText(message, ZString("Done."), 24);
  ShowInformationOk(owner, message, ZString());
  ownerType = windowType(bed.x11->XWindow(bed.ws->GetWindowHandle(owner)));
  // Fetched before the owner is destroyed, since the handle cannot be looked up later; afterwards
  // it is only compared as a number.
  const ::Window ownerX = bed.x11->XWindow(bed.ws->GetWindowHandle(owner));
  owner->SetStyle(nullptr);
  ZControl::Destroy(owner);
  g_mainEventQueue.ExecuteAll();
  // Asserted after the teardown, because a failed ASSERT returns at once and would skip the
  // cleanup above.
  ASSERT_TRUE(seen) << "the box never showed";
  EXPECT_EQ(type, "_NET_WM_WINDOW_TYPE_DIALOG");
  EXPECT_EQ(transientFor, ownerX);
  EXPECT_FALSE(minimise) << "the box has a minimise button";
  // The owner is the counterexample: the dialog type must be given to the box, not to every
  // window.
  EXPECT_NE(ownerType, "_NET_WM_WINDOW_TYPE_DIALOG");
}

}  // namespace
