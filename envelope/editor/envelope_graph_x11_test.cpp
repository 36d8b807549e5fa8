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
#include "tests/support/x11_test_bed.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

TEST(X11EnvelopeDrag, AFineDragMovesThePointByTheStepAndKeepsThePointer) {
  kvtest::X11TestBed bed;
  if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
  bed.style.metrics[6] = 5;  // the point's reach
  {
    ZEnvelopeGraph layer;
    ZEnvelope& e = *layer.Envelope();
    e.AddPoint(ZEnvelopePoint(0.25, 0.5, 0));
    e.AddPoint(ZEnvelopePoint(0.5, 0.5, 0));
    e.AddPoint(ZEnvelopePoint(0.75, 0.5, 0));
    e.Commit();
    ZControl placeholder(ZControl::kPlaceholder);
    auto window = std::make_unique<ZControl>(&placeholder, "envelope");
    window->SetStyle(&bed.style);
    ZTopLevel::CreateNativeWindow(window.get(), "envelope", 0, {200, 200}, {201, 201}, nullptr, 0, 0);
    auto* editor = new ZGraphEditor(window.get(), ZString("graph"));
    editor->flags &= ~(ZGraphEditor::kLabelsX | ZGraphEditor::kLabelsLeft | ZGraphEditor::kLabelsRight |
                       ZGraphEditor::kAxisLines | ZGraphEditor::kShowZoomerX | ZGraphEditor::kShowZoomerY);
    editor->minClientSize = {201, 201};
    window->SetClientControl(editor);
    editor->AddLayer(&layer, true);
    ZTopLevel::Show(window.get());
    window->RelayoutWindow();
    ASSERT_TRUE(bed.x11->WaitMapped(bed.ws->GetWindowHandle(window.get()), 3000));
    ASSERT_EQ(editor->PlotArea(), (ZRect{0, 0, 200, 200}));
    ZPoint origin;
    ASSERT_TRUE(bed.ws->GetClientOrigin(window.get(), origin));
    const ZPoint anchor{origin.x + editor->placement.origin.x + 100, origin.y + editor->placement.origin.y + 100};
    XTestFakeMotionEvent(bed.dpy, -1, anchor.x, anchor.y, CurrentTime);
    bed.Pump([&] { return bed.Pointer() == anchor; });
    XTestFakeButtonEvent(bed.dpy, Button1, True, CurrentTime);
    bed.Pump([&] { return layer.pointers[0].index == 1; });
    ASSERT_EQ(layer.pointers[0].kind, kDragMovePoint);
    // Shift: 40 pixels right and 20 up are 0.004 and 0.002 of the unit view.
    XTestFakeKeyEvent(bed.dpy, XKeysymToKeycode(bed.dpy, 0xFFE1 /* Shift_L */), True, CurrentTime);
    XTestFakeMotionEvent(bed.dpy, -1, anchor.x + 40, anchor.y - 20, CurrentTime);
    bed.Pump([&] { return e.Point(1).x != 0.5; });
    EXPECT_NEAR(e.Point(1).x, 0.504, 1e-12);
    EXPECT_NEAR(e.Point(1).y, 0.502, 1e-12);
    bed.Pump([&] { return bed.Pointer() == anchor; });
    EXPECT_EQ(bed.Pointer(), anchor);
    XTestFakeButtonEvent(bed.dpy, Button1, False, CurrentTime);
    XTestFakeKeyEvent(bed.dpy, XKeysymToKeycode(bed.dpy, 0xFFE1), False, CurrentTime);
    bed.Pump([&] { return layer.pointers[0].index < 0; });
    EXPECT_LT(layer.pointers[0].index, 0);
    EXPECT_NEAR(e.Point(1).x, 0.504, 1e-12);  // the warp back brought no move of its own
    window->SetStyle(nullptr);
  }
}

}  // namespace
