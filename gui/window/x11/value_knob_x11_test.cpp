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
#include "tests/support/x11_test_bed.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

TEST(X11KnobDrag, AnXTestDragStepsTheValueAndLeavesThePointerAtTheAnchor) {
  kvtest::X11TestBed bed;
  if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
  {
    ZIntParamValue value(100, 0, 249);  // 4 units per step: one step per pixel
    ZControl placeholder(ZControl::kPlaceholder);
    auto window = std::make_unique<ZControl>(&placeholder, "knobs");
    window->SetStyle(&bed.style);
    ZTopLevel::CreateNativeWindow(window.get(), "knobs", 0, {200, 200}, {200, 120}, nullptr, 0, 0);
    auto* knob = new ZKnob(window.get(), "knob", "Cutoff", &value, false);
    knob->placement.position = {20, 20};
    knob->placement.size = {100, 40};
    knob->autoSize = false;
    ZTopLevel::Show(window.get());
    window->RelayoutWindow();
    ASSERT_TRUE(bed.x11->WaitMapped(bed.ws->GetWindowHandle(window.get()), 3000));
    ZPoint origin;
    ASSERT_TRUE(bed.ws->GetClientOrigin(window.get(), origin));
    // On the knob's square, left of its text.
    const ZPoint anchor{origin.x + knob->placement.origin.x + 15, origin.y + knob->placement.origin.y + 20};
    XTestFakeMotionEvent(bed.dpy, -1, anchor.x, anchor.y, CurrentTime);
    bed.Pump([&] { return bed.Pointer() == anchor; });
    XTestFakeButtonEvent(bed.dpy, Button1, True, CurrentTime);
    bed.Pump([&] { return knob->IsDragging(); });
    ASSERT_TRUE(knob->IsDragging());
    XTestFakeMotionEvent(bed.dpy, -1, anchor.x, anchor.y - 3, CurrentTime);
    bed.Pump([&] { return *value.value != 100; });
    EXPECT_EQ(*value.value, 103);
    bed.Pump([&] { return bed.Pointer() == anchor; });
    EXPECT_EQ(bed.Pointer(), anchor);
    XTestFakeButtonEvent(bed.dpy, Button1, False, CurrentTime);
    bed.Pump([&] { return !knob->IsDragging(); });
    EXPECT_FALSE(knob->IsDragging());
    EXPECT_EQ(*value.value, 103);  // the warp back brought no move of its own
    window->SetStyle(nullptr);
  }
}

}  // namespace
