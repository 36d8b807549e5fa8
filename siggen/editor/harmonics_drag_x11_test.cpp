// A Ctrl drag on a harmonic bar on a real display (Xvfb under test.sh) by XTest: the
// harmonic rises finely and the pointer is put back where the drag began.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/clock.h"
#include "envelope/editor/graph_editor.h"
#include "gui/window/control_testing.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "siggen/editor/harmonics_layer.h"
#include "tests/support/isolated_folders.h"

// Last: Xlib's macros clash with names in the headers above.
#include "tests/support/x11_test_bed.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

TEST(X11HarmonicsDrag, ACtrlDragRaisesOneHarmonicAndLeavesThePointerWhereItBegan) {
  kvtest::X11TestBed bed;
  if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
  {
    float levels[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    int32_t count = 8;
    ZHarmonicsGraphLayer layer;
    layer.levels = levels;
    layer.count = &count;
    ZControl placeholder(ZControl::kPlaceholder);
    auto window = std::make_unique<ZControl>(&placeholder, "harmonics");
    window->SetStyle(&bed.style);
    ZTopLevel::CreateNativeWindow(window.get(), "harmonics", 0, {200, 200}, {420, 320}, nullptr, 0, 0);
    auto* graph = new ZGraphEditor(window.get(), "graph");
    graph->flags &= ~(ZGraphEditor::kZoomX | ZGraphEditor::kZoomY);
    graph->minClientSize = {400, 300};
    window->SetClientControl(graph);
    graph->AddLayer(&layer, true);
    ZTopLevel::Show(window.get());
    window->RelayoutWindow();
    ASSERT_TRUE(bed.x11->WaitMapped(bed.ws->GetWindowHandle(window.get()), 3000));
    ZPoint origin;
    ASSERT_TRUE(bed.ws->GetClientOrigin(window.get(), origin));
    const ZRect& plot = graph->PlotArea();
    // Harmonic 2, at the middle of the plot's height.
    const int32_t x = plot.left + (plot.right - plot.left) * 5 / 16;
    const ZPoint anchor{origin.x + graph->placement.origin.x + x,
                        origin.y + graph->placement.origin.y + (plot.top + plot.bottom) / 2};
    const KeyCode ctrl = XKeysymToKeycode(bed.dpy, XK_Control_L);
    XTestFakeMotionEvent(bed.dpy, -1, anchor.x, anchor.y, CurrentTime);
    bed.Pump([&] { return bed.Pointer() == anchor; });
    XTestFakeKeyEvent(bed.dpy, ctrl, True, CurrentTime);
    XTestFakeButtonEvent(bed.dpy, Button1, True, CurrentTime);
    bed.Pump([&] { return layer.pointers[0].pressed; });
    ASSERT_TRUE(layer.pointers[0].pressed);
    XTestFakeMotionEvent(bed.dpy, -1, anchor.x, anchor.y - 20, CurrentTime);
    bed.Pump([&] { return levels[2] != 0.5f; });
    EXPECT_NEAR(levels[2], 0.52, 1e-5);
    bed.Pump([&] { return bed.Pointer() == anchor; });
    EXPECT_EQ(bed.Pointer(), anchor);
    XTestFakeButtonEvent(bed.dpy, Button1, False, CurrentTime);
    XTestFakeKeyEvent(bed.dpy, ctrl, False, CurrentTime);
    bed.Pump([&] { return !layer.pointers[0].pressed; });
    EXPECT_FALSE(layer.pointers[0].pressed);
    // The warp back brought no move of its own.
    EXPECT_NEAR(levels[2], 0.52, 1e-5);
    for (int32_t i : {0, 1, 3, 4, 5, 6, 7}) EXPECT_EQ(levels[i], 0.5f) << i;
    window->SetStyle(nullptr);
  }
}

}  // namespace
