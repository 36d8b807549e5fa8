// The window under a real window manager (openbox on an X server of the test's own, so
// no other test's windows are managed meanwhile): the window's Maximize and the
// manager's _NET_WM_STATE are one state, also after a minimise and a raise by another
// client (as `wmctrl -a` does), and either side's restore brings the window back; a
// window whose minimum is larger than the screen settles and answers its input; moves,
// which such a manager confirms with its own events only, never hide a later resize;
// a screen made smaller (as `xrandr` does) is heard by every window; the server's end
// (a logout) ends the loops and the clipboard, not the process.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/clock.h"
#include "gui/window/control_testing.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/clipboard.h"
#include "gui/window/x11/x11_backend.h"
#include "gui/window/x11/x11_clipboard.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/managed_display.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11_display.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace {

namespace fs = std::filesystem;

using kvtest::ManagedDisplay;

// What a window hears of its display.
class DisplayWatcher final : public ZControl {
 public:
  using ZControl::ZControl;
  void OnScreensChanged() override { ++changes; }
  void OnDisplayLost() override { ++losses; }
  int32_t changes = 0, losses = 0;
};

class UnderWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!managed.Ready()) {
      if (std::getenv("KV_X11_REQUIRED")) FAIL() << managed.why;
      GTEST_SKIP() << managed.why;
    }
    std::string why;
    auto backend = ZX11Backend::Open(nullptr, why);
    ASSERT_NE(backend, nullptr) << why;
    x11 = backend.get();
    windows = ZWindows::AcquireUse();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(backend)));
    ws = windows->WindowSystem();
    other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);

    ASSERT_NO_FATAL_FAILURE(ShowResizable(new ZControl(&placeholder, "managed"), {160, 90}, {200, 150}, {400, 300}, 40));
    normal = ws->GetWindowFrameRect(window.get());
  }
  // The test's window (it takes made), resizable either way, shown and mapped.
  void ShowResizable(ZControl* made, ZPoint minimum, ZPoint position, ZPoint size, int rounds) {
    window.reset(made);
    window->SetStyle(&style);
    window->autoSize = false;
    window->minClientSize = minimum;
    ZTopLevel::CreateNativeWindow(window.get(), made->Id(), 0, position, size, nullptr, 0, 0);
    window->resizableX = window->resizableY = true;
    window->resizableFrameX = window->resizableFrameY = true;
    window->fitFixedAxes = false;
    window->modeless = true;
    ZTopLevel::Show(window.get());
    handle = ws->GetWindowHandle(window.get());
    xw = x11->XWindow(handle);
    ASSERT_TRUE(x11->WaitMapped(handle, 5000));
    Pump([] { return false; }, rounds);
  }
  // The test's window replaced by one that counts what it hears of the display.
  DisplayWatcher* ShowWatcher() {
    window->SetStyle(nullptr);
    window.reset();
    auto* watcher = new DisplayWatcher(&placeholder, "watcher");
    ShowResizable(watcher, {160, 90}, {200, 150}, {400, 300}, 20);
    return watcher;
  }
  void TearDown() override {
    if (window) window->SetStyle(nullptr);
    window.reset();
    if (other) XCloseDisplay(other);
    if (windows) ZWindows::ReleaseUse();
  }

  template <class Done>
  bool Pump(Done done, int rounds = 400) {
    for (int i = 0; i < rounds; ++i) {
      XSync(static_cast<::Display*>(x11->Display()), False);
      ws->ProcessPendingMessages();
      if (done()) return true;
      ZSleepMs(10);
    }
    return false;
  }
  // What the window manager holds: the maximised states in _NET_WM_STATE.
  bool ManagerSaysMaximized() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool vertical = false, horizontal = false;
    if (XGetWindowProperty(other, xw, XInternAtom(other, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        vertical = vertical || atoms[i] == XInternAtom(other, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        horizontal = horizontal || atoms[i] == XInternAtom(other, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
      }
      XFree(data);
    }
    return vertical && horizontal;
  }
  // A message of another client to the root, as wmctrl sends them.
  void Send(const char* type, long a, long b = 0, long c = 0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xw;
    e.xclient.message_type = XInternAtom(other, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = a;
    e.xclient.data.l[1] = b;
    e.xclient.data.l[2] = c;
    e.xclient.data.l[3] = 2;
    XSendEvent(other, DefaultRootWindow(other), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(other);
  }
  bool Large() { return ws->GetWindowFrameRect(window.get()).Width() > 1000; }
  bool Back() { return ws->GetWindowFrameRect(window.get()) == normal && window->placement.size.x == normal.Width(); }

  // The style's fonts are scanned and cached in folders of the test's own, not the
  // user's and the machine's.
  kvtest::IsolatedFolders folders;
  ManagedDisplay managed;
  ZX11Backend* x11 = nullptr;
  ZWindows* windows = nullptr;
  ZNativeWindowSystemCore* ws = nullptr;
  ::Display* other = nullptr;
  ZControl placeholder{ZControl::kPlaceholder};
  ZFlatTestStyle style;
  std::unique_ptr<ZControl> window;
  ZBackendWindow handle = 0;
  unsigned long xw = 0;
  ZRect normal;
};

TEST_F(UnderWindowManager, MaximizeAfterAMinimizeAndARaiseComesBack) {
  window->Minimize();
  ASSERT_TRUE(Pump([&] { return !ws->IsNativeWindowVisible(window.get()) || x11->IsIconified(handle); }));
  // Raised by another client: the manager maps it again.
  Send("_NET_ACTIVE_WINDOW", 0);
  ASSERT_TRUE(Pump([&] { return x11->WaitMapped(handle, 10); }));
  window->ToggleMaximize();
  ASSERT_TRUE(Pump([&] { return Large(); }));
  EXPECT_TRUE(window->IsMaximized());
  EXPECT_TRUE(Pump([&] { return ManagerSaysMaximized(); }));
  window->ToggleMaximize();
  EXPECT_TRUE(Pump([&] { return Back(); })) << ws->GetWindowFrameRect(window.get()).Width();
  EXPECT_FALSE(window->IsMaximized());
  EXPECT_TRUE(Pump([&] { return !ManagerSaysMaximized(); }));
}

TEST_F(UnderWindowManager, TheManagersToggleIsTheWindowsState) {
  // _NET_WM_STATE_TOGGLE of both maximised states, as `wmctrl -b toggle,...` sends it.
  const long vertical = long(XInternAtom(other, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
             horizontal = long(XInternAtom(other, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  Send("_NET_WM_STATE", 2, vertical, horizontal);
  ASSERT_TRUE(Pump([&] { return Large() && window->IsMaximized(); }));
  EXPECT_EQ(window->placement.size.x, ws->GetWindowFrameRect(window.get()).Width());
  // The window's own restore asks the manager, which gives the old rectangle back.
  window->ToggleMaximize();
  EXPECT_TRUE(Pump([&] { return Back(); })) << ws->GetWindowFrameRect(window.get()).Width();
  EXPECT_FALSE(ManagerSaysMaximized());
  // And the window's Maximize, restored by the manager's toggle.
  window->ToggleMaximize();
  ASSERT_TRUE(Pump([&] { return Large() && ManagerSaysMaximized(); }));
  Send("_NET_WM_STATE", 2, vertical, horizontal);
  EXPECT_TRUE(Pump([&] { return Back() && !window->IsMaximized(); }));
}

// The window's layout wants more than the 1280 x 800 screen: the manager is never asked
// for a minimum beyond the work area, the two agree on one size, and an idle window
// lays itself out no more and takes a click at once.
class ClickCounter final : public ZControl {
 public:
  using ZControl::ZControl;
  int32_t OnEvent(ZInputEvent& event) override {
    if (event.type == zinput::kLeftDown) ++clicks;
    return ZControl::OnEvent(event);
  }
  int32_t clicks = 0;
};

TEST_F(UnderWindowManager, AWindowWhoseMinimumIsLargerThanTheScreenSettles) {
  window->SetStyle(nullptr);
  window.reset();
  auto* counter = new ClickCounter(&placeholder, "oversized");
  ASSERT_NO_FATAL_FAILURE(ShowResizable(counter, {1600, 1000}, {0, 0}, {1600, 1000}, 50));
  // The size hints the manager holds: a minimum within the screen.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(other, xw, &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_LE(hints.min_width, 1280);
  EXPECT_LE(hints.min_height, 800);
  // Idle: no layout runs, and what the X server says is what the window holds.
  const int32_t layouts = window->placement.relayoutCount;
  Pump([] { return false; }, 50);
  EXPECT_LE(window->placement.relayoutCount - layouts, 1) << "a window that keeps laying itself out";
  XWindowAttributes shown{};
  ASSERT_TRUE(XGetWindowAttributes(other, xw, &shown));
  const ZRect r = ws->GetWindowFrameRect(window.get());
  EXPECT_EQ(shown.width, r.Width());
  EXPECT_EQ(shown.height, r.Height());
  EXPECT_LE(r.Width(), 1280);
  EXPECT_LE(r.Height(), 800);
  // A click is taken within a few rounds of the loop, not behind a queue of sizes.
  ::Window child = 0;
  int x = 0, y = 0;
  XTranslateCoordinates(other, xw, DefaultRootWindow(other), 100, 100, &x, &y, &child);
  XTestFakeMotionEvent(other, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(other, Button1, True, CurrentTime);
  XTestFakeButtonEvent(other, Button1, False, CurrentTime);
  XFlush(other);
  EXPECT_TRUE(Pump([&] { return counter->clicks > 0; }, 5)) << "the click waited";
  EXPECT_EQ(ws->QueuedCount(), 0);
}

// A reparenting manager moves the frame, so a move of ours comes back as the manager's
// own event only; a resize comes back as the server's as well. Moves counted as
// unconfirmed requests made the window skip the next real sizes, the manager's too.
TEST_F(UnderWindowManager, MovesLeaveNoRequestUnconfirmedThatHidesALaterResize) {
  for (int i = 1; i <= 12; ++i) {
    ws->MoveWindow(window.get(), {normal.left + 10 * i, normal.top + 5 * i});
    Pump([] { return false; }, 3);
  }
  const ZPoint moved{normal.left + 120, normal.top + 60};
  ASSERT_TRUE(Pump([&] {
    const ZRect r = ws->GetWindowFrameRect(window.get());
    return r.left == moved.x && r.top == moved.y;
  })) << ws->GetWindowFrameRect(window.get()).left;
  // Another client resizes the window (the manager carries it out), then the window
  // asks for a size of its own.
  XResizeWindow(other, xw, 520, 380);
  XFlush(other);
  EXPECT_TRUE(Pump([&] { return window->placement.size.x == 520 && window->placement.size.y == 380; }))
      << window->placement.size.x << " x " << window->placement.size.y;
  ws->SetWindowRect(window.get(), {moved.x, moved.y, moved.x + 449, moved.y + 329});
  EXPECT_TRUE(Pump([&] {
    XWindowAttributes shown{};
    XGetWindowAttributes(other, xw, &shown);
    return shown.width == 450 && shown.height == 330 && ws->GetWindowFrameRect(window.get()).Width() == 450;
  }));
  XResizeWindow(other, xw, 480, 360);
  XFlush(other);
  EXPECT_TRUE(Pump([&] { return window->placement.size.x == 480 && window->placement.size.y == 360; }))
      << window->placement.size.x << " x " << window->placement.size.y;
}

using kvtest::SetScreenSize;

// The screen made smaller under the window (1280 x 800 to 1024 x 600): the window hears
// of it, and the work area the window system gives is the new screen's.
TEST_F(UnderWindowManager, AScreenMadeSmallerIsHeardWithItsNewWorkArea) {
  DisplayWatcher* watcher = nullptr;
  ASSERT_NO_FATAL_FAILURE(watcher = ShowWatcher());
  ASSERT_EQ(ws->GetWindowWorkArea(window.get()).Width(), 1280);
  ASSERT_NO_FATAL_FAILURE(SetScreenSize(other, 1024, 600));
  EXPECT_TRUE(Pump([&] { return watcher->changes > 0; })) << "no notice of the change";
  EXPECT_TRUE(Pump([&] {
    const ZRect area = ws->GetWindowWorkArea(window.get());
    return area.Width() <= 1024 && area.Height() <= 600;
  })) << ws->GetWindowWorkArea(window.get()).Width();
  // One change, told once or a few times (RandR's notices and the manager's new work
  // area, which a loaded machine may send late), not without end: the notices settle.
  int32_t told = watcher->changes, quiet = 0;
  for (int i = 0; i < 2000 && quiet < 30; ++i) {
    Pump([] { return false; }, 1);
    quiet = watcher->changes == told ? quiet + 1 : 0;
    told = watcher->changes;
  }
  EXPECT_EQ(quiet, 30) << "the notices go on: " << told;
}

// The X server ends under the window (a logout): Xlib does not end the process, every
// window hears of it once, the loop running then ends and so does any started later,
// and the clipboard's thread ends quietly while its reads and writes fail at once.
TEST_F(UnderWindowManager, TheServersEndEndsTheLoopsAndTheClipboardNotTheProcess) {
  DisplayWatcher* watcher = nullptr;
  ASSERT_NO_FATAL_FAILURE(watcher = ShowWatcher());
  std::string why, error;
  auto clipboard = ZX11Clipboard::Open(nullptr, why);
  ASSERT_NE(clipboard, nullptr) << why;
  ASSERT_TRUE(clipboard->Put(zclip::kUnicodeText, {'x', 0, 0, 0}, error)) << error;
  // The test's own connection goes with the server too.
  XSetIOErrorExitHandler(other, [](::Display*, void*) {}, nullptr);
  ManagedDisplay::End(managed.manager);
  ManagedDisplay::End(managed.server);
  ZWindowMessage msg;
  bool ended = false;
  for (int i = 0; i < 10000 && !ended; ++i) {
    if (ws->GetMessage(msg))
      ws->DispatchMessage(msg);
    else
      ended = true;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(watcher->losses, 1);
  EXPECT_FALSE(ws->GetMessage(msg)) << "a loop started later ends at once";
  std::vector<uint8_t> got;
  EXPECT_EQ(clipboard->Get(zclip::kUnicodeText, got, error), ZClipboardBackend::Read::kFailed);
  EXPECT_EQ(error, "the connection to the display is lost");
  EXPECT_FALSE(clipboard->Put(zclip::kUnicodeText, {'y', 0, 0, 0}, error));
  clipboard.reset();
}

}  // namespace
