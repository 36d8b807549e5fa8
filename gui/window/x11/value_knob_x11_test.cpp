// A knob dragged on a real display (Xvfb under test.sh) by XTest: the value steps and
// the pointer is put back where the drag began, so the drag is endless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/clock.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/value_controls.h"
#include "gui/window/control_testing.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "tests/support/isolated_folders.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

ZPoint PointerOnScreen(::Display* dpy) {
  ::Window root, child;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

TEST(X11KnobDrag, AnXTestDragStepsTheValueAndLeavesThePointerAtTheAnchor) {
  std::string why;
  auto backend = ZX11Backend::Open(nullptr, why);
  if (!backend) {
    if (std::getenv("KV_X11_REQUIRED")) FAIL() << "no display under test.sh: " << why;
    GTEST_SKIP() << "no display (" << why << "); test.sh runs these under Xvfb";
  }
  auto* dpy = static_cast<::Display*>(backend->Display());
  ZX11Backend* x11 = backend.get();
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts(folders.dir / "fonts");
  ZFlatTestStyle style;
  ZWindows* windows = ZWindows::AcquireUse();
  windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(backend)));
  ZNativeWindowSystemCore* ws = windows->WindowSystem();
  {
    ZIntParamValue value(100, 0, 249);  // 4 units per step: one step per pixel
    ZControl placeholder(ZControl::kPlaceholder);
    auto window = std::make_unique<ZControl>(&placeholder, "knobs");
    window->SetStyle(&style);
    ZTopLevel::CreateNativeWindow(window.get(), "knobs", 0, {200, 200}, {200, 120}, nullptr, 0, 0);
    auto* knob = new ZKnob(window.get(), "knob", "Cutoff", &value, false);
    knob->placement.position = {20, 20};
    knob->placement.size = {100, 40};
    knob->autoSize = false;
    ZTopLevel::Show(window.get());
    window->RelayoutWindow();
    ASSERT_TRUE(x11->WaitMapped(ws->GetWindowHandle(window.get()), 3000));
    ZPoint origin;
    ASSERT_TRUE(ws->GetClientOrigin(window.get(), origin));
    // On the knob's square, left of its text.
    const ZPoint anchor{origin.x + knob->placement.origin.x + 15, origin.y + knob->placement.origin.y + 20};
    auto pump = [&](auto done) {
      for (int i = 0; i < 200 && !done(); ++i) {
        XSync(dpy, False);
        ws->ProcessPendingMessages();
        ZSleepMs(5);
      }
    };
    XTestFakeMotionEvent(dpy, -1, anchor.x, anchor.y, CurrentTime);
    pump([&] { return PointerOnScreen(dpy) == anchor; });
    XTestFakeButtonEvent(dpy, Button1, True, CurrentTime);
    pump([&] { return knob->IsDragging(); });
    ASSERT_TRUE(knob->IsDragging());
    XTestFakeMotionEvent(dpy, -1, anchor.x, anchor.y - 3, CurrentTime);
    pump([&] { return *value.value != 100; });
    EXPECT_EQ(*value.value, 103);
    pump([&] { return PointerOnScreen(dpy) == anchor; });
    EXPECT_EQ(PointerOnScreen(dpy), anchor);
    XTestFakeButtonEvent(dpy, Button1, False, CurrentTime);
    pump([&] { return !knob->IsDragging(); });
    EXPECT_FALSE(knob->IsDragging());
    EXPECT_EQ(*value.value, 103);  // the warp back brought no move of its own
    window->SetStyle(nullptr);
  }
  ZWindows::ReleaseUse();
}

}  // namespace
