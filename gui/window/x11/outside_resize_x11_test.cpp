// The window and the window manager: a resize made by another client (a window
// manager's maximise, a border drag) lays the window out again and repaints it, and
// clicks land on the new layout; so does the window's own Maximize. The window tells
// the window manager its size limits, its class, process and machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/clock.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/edit.h"
#include "gui/window/control_testing.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "tests/support/gui_test_bed.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "tests/support/isolated_folders.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr uint32_t kBandColour = 0xE0A030;

class X11OutsideResize : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    auto backend = ZX11Backend::Open(nullptr, why);
    if (!backend) {
      if (std::getenv("KV_X11_REQUIRED")) FAIL() << "no display under test.sh: " << why;
      GTEST_SKIP() << "no display (" << why << "); test.sh runs these under Xvfb";
    }
    x11 = backend.get();
    d = static_cast<::Display*>(x11->Display());
    windows = ZWindows::AcquireUse();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(backend)));
    ws = windows->WindowSystem();
    other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
  }
  void TearDown() override {
    if (window) window->SetStyle(nullptr);
    window.reset();
    if (other) XCloseDisplay(other);
    if (windows) ZWindows::ReleaseUse();
  }

  // A window with one band across its whole width, stacked at the top.
  void Open(ZPoint size, bool resizable) {
    window = std::make_unique<ZControl>(&placeholder, "resized");
    window->SetStyle(&style);
    window->autoSize = false;
    window->minClientSize = {160, 90};
    ZTopLevel::CreateNativeWindow(window.get(), "outside resize", 0, {40, 40}, size, nullptr, 0, 0);
    window->fitFixedAxes = false;
    window->resizableX = window->resizableY = resizable;
    auto* layout = new ZStackingTestLayout(window.get());
    band = new ZRecordingWindow(window.get(), "band");
    band->minClientSize = {40, 30};
    band->SetColorize(kBandColour);
    layout->AddControl(band);
    window->modeless = true;
    ZTopLevel::Show(window.get());
    window->RelayoutWindow();
    handle = ws->GetWindowHandle(window.get());
    xw = x11->XWindow(handle);
    ASSERT_TRUE(x11->WaitMapped(handle, 3000));
    Pump([] { return false; });
  }

  template <class Done>
  bool Pump(Done done) {
    for (int i = 0; i < 400; ++i) {
      XSync(d, False);
      ws->ProcessPendingMessages();
      if (done()) return true;
      ZSleepMs(5);
    }
    return false;
  }

  // The colour the server shows at a window point.
  uint32_t Shown(int32_t x, int32_t y) {
    XImage* img = XGetImage(other, xw, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xDEAD;
    uint32_t p = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(img);
    return p;
  }

  // An XTest click at a window point; true when the band took it.
  bool ClickHitsBand(int32_t x, int32_t y) {
    ZPoint origin;
    if (!ws->GetClientOrigin(window.get(), origin)) return false;
    const int32_t before = band->Count(zinput::kLeftDown);
    XTestFakeMotionEvent(other, -1, origin.x + x, origin.y + y, CurrentTime);
    XTestFakeButtonEvent(other, Button1, True, CurrentTime);
    XTestFakeButtonEvent(other, Button1, False, CurrentTime);
    XSync(other, False);
    return Pump([&] { return band->Count(zinput::kLeftDown) > before; });
  }

  void ExpectLaidOutAt(ZPoint size, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(Pump([&] { return window->placement.size == size; }))
        << window->placement.size.x << "x" << window->placement.size.y;
    EXPECT_EQ(band->placement.size.x, size.x) << "the band spans the new width";
    Pump([&] { return Shown(size.x - 3, 10) == kBandColour; });
    EXPECT_EQ(Shown(size.x - 3, 10), kBandColour) << "the new part is painted";
    EXPECT_TRUE(ClickHitsBand(size.x - 3, 10)) << "a click near the new right edge";
    ZSleepMs(600);  // no double click with the next one
  }

  ZX11Backend* x11 = nullptr;
  ::Display* d = nullptr;
  ::Display* other = nullptr;
  ZWindows* windows = nullptr;
  ZNativeWindowSystemCore* ws = nullptr;
  kvtest::IsolatedFolders folders;
  // Before the style: its fonts go first.
  ZTestFonts fonts{folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZControl placeholder{ZControl::kPlaceholder};
  std::unique_ptr<ZControl> window;
  ZRecordingWindow* band = nullptr;
  ZBackendWindow handle = 0;
  ::Window xw = 0;
};

TEST_F(X11OutsideResize, AnotherClientsResizeAndTheWindowsMaximizeLayItOutAgain) {
  Open({200, 100}, true);
  ASSERT_EQ(window->placement.size, (ZPoint{200, 100}));
  XResizeWindow(other, xw, 420, 260);
  XSync(other, False);
  ExpectLaidOutAt({420, 260}, "grown by another client");
  XResizeWindow(other, xw, 230, 120);
  XSync(other, False);
  ExpectLaidOutAt({230, 120}, "shrunk by another client");
  // Below the minimal size the window stays at it.
  XResizeWindow(other, xw, 50, 40);
  XSync(other, False);
  ASSERT_TRUE(Pump([&] { return window->placement.size == window->placement.minimalSize; }));

  window->Maximize();
  const ZRect area = ws->GetWindowWorkArea(window.get());
  ExpectLaidOutAt({area.Width(), area.Height()}, "maximized");
  window->Restore();
  ASSERT_TRUE(Pump([&] { return window->placement.size.x < area.Width(); }));
  EXPECT_TRUE(ClickHitsBand(window->placement.size.x - 3, 10)) << "restored";
}

// What `xprop` shows of a window: the text of a string property.
std::string StringProperty(::Display* d, ::Window w, const char* name, const char* type) {
  Atom got = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 20, False, XInternAtom(d, type, False), &got,
                         &format, &n, &after, &data) == Success &&
      data) {
    if (format == 8) out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return out;
}

TEST_F(X11OutsideResize, TheWindowManagerHearsTheSizeLimitsClassProcessAndMachine) {
  SetX11ProgramName("kvtest");
  Open({200, 100}, true);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(other, xw, &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, window->placement.minimalSize.x);
  EXPECT_EQ(hints.min_height, window->placement.minimalSize.y);
  EXPECT_FALSE(hints.flags & PMaxSize) << "a resizable window has no largest size";

  XClassHint cls{};
  ASSERT_TRUE(XGetClassHint(other, xw, &cls));
  EXPECT_STREQ(cls.res_name, "kvtest");
  EXPECT_STREQ(cls.res_class, "Kvtest");
  XFree(cls.res_name);
  XFree(cls.res_class);

  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(other, xw, XInternAtom(other, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                               &format, &n, &after, &data),
            Success);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(*reinterpret_cast<long*>(data), long(getpid()));
  XFree(data);
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(StringProperty(other, xw, "WM_CLIENT_MACHINE", "STRING"), host);
  EXPECT_EQ(StringProperty(other, xw, "_NET_WM_NAME", "UTF8_STRING"), "outside resize");

  // A window that cannot be resized: its one size is both limits.
  window->SetStyle(nullptr);
  window.reset();
  Open({200, 100}, false);
  ASSERT_TRUE(XGetWMNormalHints(other, xw, &hints, &supplied));
  ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(hints.min_width, hints.max_width);
  EXPECT_EQ(hints.min_height, hints.max_height);
  EXPECT_EQ(hints.max_width, window->placement.size.x);
  SetX11ProgramName("kiverno");
}

// A quickly released Ctrl+A (as `kvtool xtype --replace` types it: all four events
// before the window reads any) selects the edit's text, and the next key replaces it:
// the modifiers are the key event's own, not the state when it is read.
TEST_F(X11OutsideResize, AQuicklyReleasedCtrlATakesTheModifiersOfItsEvent) {
  window = std::make_unique<ZControl>(&placeholder, "keys");
  window->SetStyle(&style);
  window->autoSize = false;
  window->minClientSize = {200, 40};
  ZTopLevel::CreateNativeWindow(window.get(), "keys", 0, {40, 40}, {240, 60}, nullptr, 0, 0);
  auto* layout = new ZStackingTestLayout(window.get());
  auto* edit = new ZEdit(window.get(), ZString("e"), ZString("old text"), false);
  edit->minClientSize = {180, 24};
  layout->AddControl(edit);
  window->modeless = true;
  ZTopLevel::Show(window.get());
  window->RelayoutWindow();
  handle = ws->GetWindowHandle(window.get());
  xw = x11->XWindow(handle);
  ASSERT_TRUE(x11->WaitMapped(handle, 3000));
  window->ActivateWindow();
  edit->SetFocus();
  Pump([] { return false; });
  ASSERT_EQ(edit->Text().ToUtf8(), "old text");
  const KeyCode ctrl = XKeysymToKeycode(other, XK_Control_L), a = XKeysymToKeycode(other, XK_a),
                x = XKeysymToKeycode(other, XK_x);
  XTestFakeKeyEvent(other, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(other, a, True, CurrentTime);
  XTestFakeKeyEvent(other, a, False, CurrentTime);
  XTestFakeKeyEvent(other, ctrl, False, CurrentTime);
  XTestFakeKeyEvent(other, x, True, CurrentTime);
  XTestFakeKeyEvent(other, x, False, CurrentTime);
  XSync(other, False);
  // Every event is on the server before the window reads the first.
  EXPECT_TRUE(Pump([&] { return edit->Text().ToUtf8() == "x"; })) << edit->Text().ToUtf8();
  window->SetStyle(nullptr);
  window.reset();
}

}  // namespace
