// A fine point drag on a real display (Xvfb under test.sh) by XTest: the point moves
// by the fine step and the pointer is put back where the drag began.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/clock.h"
#include "envelope/editor/envelope_graph.h"
#include "envelope/editor/graph_editor.h"
#include "graphics/core/font_testing.h"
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

TEST(X11EnvelopeDrag, AFineDragMovesThePointByTheStepAndKeepsThePointer) {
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
  style.metrics[6] = 5;  // the point's reach
  ZWindows* windows = ZWindows::AcquireUse();
  windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(backend)));
  ZNativeWindowSystemCore* ws = windows->WindowSystem();
  {
    ZEnvelopeGraph layer;
    ZEnvelope& e = *layer.Envelope();
    e.AddPoint(ZEnvelopePoint(0.25, 0.5, 0));
    e.AddPoint(ZEnvelopePoint(0.5, 0.5, 0));
    e.AddPoint(ZEnvelopePoint(0.75, 0.5, 0));
    e.Commit();
    ZControl placeholder(ZControl::kPlaceholder);
    auto window = std::make_unique<ZControl>(&placeholder, "envelope");
    window->SetStyle(&style);
    ZTopLevel::CreateNativeWindow(window.get(), "envelope", 0, {200, 200}, {201, 201}, nullptr, 0, 0);
    auto* editor = new ZGraphEditor(window.get(), ZString("graph"));
    editor->flags &= ~(ZGraphEditor::kLabelsX | ZGraphEditor::kLabelsLeft | ZGraphEditor::kLabelsRight |
                       ZGraphEditor::kAxisLines | ZGraphEditor::kShowZoomerX | ZGraphEditor::kShowZoomerY);
    editor->minClientSize = {201, 201};
    window->SetClientControl(editor);
    editor->AddLayer(&layer, true);
    ZTopLevel::Show(window.get());
    window->RelayoutWindow();
    ASSERT_TRUE(x11->WaitMapped(ws->GetWindowHandle(window.get()), 3000));
    ASSERT_EQ(editor->PlotArea(), (ZRect{0, 0, 200, 200}));
    ZPoint origin;
    ASSERT_TRUE(ws->GetClientOrigin(window.get(), origin));
    const ZPoint anchor{origin.x + editor->placement.origin.x + 100, origin.y + editor->placement.origin.y + 100};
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
    pump([&] { return layer.pointers[0].index == 1; });
    ASSERT_EQ(layer.pointers[0].kind, kDragMovePoint);
    // Shift: 40 pixels right and 20 up are 0.004 and 0.002 of the unit view.
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, 0xFFE1 /* Shift_L */), True, CurrentTime);
    XTestFakeMotionEvent(dpy, -1, anchor.x + 40, anchor.y - 20, CurrentTime);
    pump([&] { return e.Point(1).x != 0.5; });
    EXPECT_NEAR(e.Point(1).x, 0.504, 1e-12);
    EXPECT_NEAR(e.Point(1).y, 0.502, 1e-12);
    pump([&] { return PointerOnScreen(dpy) == anchor; });
    EXPECT_EQ(PointerOnScreen(dpy), anchor);
    XTestFakeButtonEvent(dpy, Button1, False, CurrentTime);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, 0xFFE1), False, CurrentTime);
    pump([&] { return layer.pointers[0].index < 0; });
    EXPECT_LT(layer.pointers[0].index, 0);
    EXPECT_NEAR(e.Point(1).x, 0.504, 1e-12);  // the warp back brought no move of its own
    window->SetStyle(nullptr);
  }
  ZWindows::ReleaseUse();
}

}  // namespace
