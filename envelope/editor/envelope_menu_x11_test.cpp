// The envelope graph menu on a real display (Xvfb under test.sh): shown over an editor
// and taken by kvtool xshot as the X server holds it, a picture for a person to look
// at (envelope_menu_xshot.png in the build folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/clock.h"
#include "envelope/editor/envelope_graph.h"
#include "envelope/editor/envelope_menu.h"
#include "envelope/editor/graph_editor.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/window/control_testing.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/program_child.h"

// Last: Xlib's macros clash with names in the headers above.
#include "tests/support/x11_test_bed.h"

namespace {

TEST(X11EnvelopeMenu, TheMenuAsTheDisplayShowsIt) {
  // Nothing can be shown without a display, so a failed connection hands its reason to the macro
  // here, before a window is built.
  kvtest::X11TestBed bed;
  if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
  ZDialogControlsScope controls;
  {
    // The layer and the placeholder are declared before the window so that they are destroyed
    // after it: the editor goes with the window, and its destructor still writes to the layer.
    ZEnvelopeGraph layer;
    ZEnvelope& e = *layer.Envelope();
    e.ClearPoints();
    e.AddPoint(ZEnvelopePoint(0, 0.2, 0));
    e.AddPoint(ZEnvelopePoint(0.4, 0.9, 0));
    e.AddPoint(ZEnvelopePoint(1, 0.5, 0));
    e.Commit();
    ZControl placeholder(ZControl::kPlaceholder);
    auto window = std::make_unique<ZControl>(&placeholder, "envelope");
    window->SetStyle(&bed.style);
    ZTopLevel::CreateNativeWindow(window.get(), "envelope", 0, {40, 40}, {201, 201}, nullptr, 0, 0);
    auto* editor = new ZGraphEditor(window.get(), ZString("graph"));
    editor->minClientSize = {201, 201};
    window->SetClientControl(editor);
    editor->AddLayer(&layer, true);
    ZTopLevel::Show(window.get());
    ASSERT_TRUE(bed.x11->WaitMapped(bed.ws->GetWindowHandle(window.get()), 3000));

    // The index list names all three points added above.
    auto* menu = new ZEnvelopeGraphMenu(*editor, layer, {0, 1, 2}, {100, 100}, true);
    menu->modeless = true;
    ZTopLevel::Show(menu);
    menu->RelayoutWindow();
    ASSERT_TRUE(bed.x11->WaitMapped(bed.ws->GetWindowHandle(menu), 3000));
    // Fifty rounds of 5 ms keep the message queue running for about a quarter of a second, so that
    // pending paints are done before another program reads the window.
    for (int i = 0; i < 50; ++i) {
      bed.ws->ProcessPendingMessages();
      ZSleepMs(5);
    }
    const std::string png = std::string(KV_BINARY_DIR) + "/envelope_menu_xshot.png";
    // kvtool runs as a separate process and finds the menu by its title; its own output goes to
    // xshot.txt.
    const int code = kvtest::RunProgram({KV_BINARY_DIR "/tools/kvtool", "xshot", "--title", "Properties of all points",
                                         "--timeout", "20", png},
                                        bed.folders.dir / "xshot.txt");
    ASSERT_EQ(code, 0);
    ZBitmap got;
    got.LoadPngFile(ZString::FromUtf8(png));
    // Only the size is checked, so an empty or tiny picture fails while a wrong look does not.
    EXPECT_GT(got.Width(), 200);
    EXPECT_GT(got.Height(), 200);
    // The menu goes first, while the editor and the layer it was given still stand.
    ZControl::Destroy(menu);
    window->SetStyle(nullptr);
  }
}

}  // namespace
