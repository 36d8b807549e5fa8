// The built-in style's cursors on a real display (Xvfb under test.sh): each sets as
// an ARGB cursor of its picture's size with its hotspot, read back through XFixes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "graphics/core/font_testing.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "tests/support/isolated_folders.h"

// Last: Xlib's macros clash with names in the headers above.
#include "tests/support/x11_test_bed.h"
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

TEST(X11StyleCursors, EveryStyleCursorSetsAsAnArgbCursorWithItsHotspot) {
  kvtest::X11TestBed bed;
  if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
  int eventBase = 0, errorBase = 0;
  ASSERT_TRUE(XFixesQueryExtension(bed.dpy, &eventBase, &errorBase)) << "Xvfb has XFixes";

  const std::string styles = bed.folders.dir / "styles";
  std::filesystem::create_directories(styles);
  WriteOnyx(styles);
  // Held by pointer so that the style can be destroyed by hand at the end, after the window that
  // uses it and while the display is still open.
  auto style = std::make_unique<ZTexturedStyle>();
  ZTexturedStyle& onyx = *style;
  onyx.SetStyleFolder(ZString::FromUtf8(styles));
  ZDataItem settings("StyleConfiguration");
  onyx.ApplySettings(&settings);
  onyx.Build(nullptr);

  {
    // The inner block ends the window's life before the style is released.
    ZControl placeholder(ZControl::kPlaceholder);
    auto window = std::make_unique<ZControl>(&placeholder, "cursors");
    window->SetStyle(&onyx);
    ZTopLevel::CreateNativeWindow(window.get(), "cursors", 0, {200, 200}, {200, 200}, nullptr, 0, 0);
    ZTopLevel::Show(window.get());
    ASSERT_TRUE(bed.x11->WaitMapped(bed.ws->GetWindowHandle(window.get()), 3000));
    ZRect outer = bed.ws->GetWindowFrameRect(window.get());
    // XFixes reports the cursor now shown on the screen, which depends on the window under the
    // pointer. The pointer therefore has to rest on this window, here at its middle, or the loop
    // would read back some other cursor.
    bed.x11->WarpPointer({(outer.left + outer.right) / 2, (outer.top + outer.bottom) / 2});
    bed.ws->ProcessPendingMessages();
    {
      ::Window root, child;
      int rx, ry, wx, wy;
      unsigned mask;
      XQueryPointer(bed.dpy, DefaultRootWindow(bed.dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
      // The server reports child 0 when the pointer is over no child of the root window. Failing
      // here tells a misplaced pointer apart from a wrong cursor.
      ASSERT_NE(child, 0ul) << "the pointer is over the window at " << rx << "," << ry;
    }
    for (int32_t kind = 0; kind < 16; ++kind) {
      ZCursorImage* image = onyx.GetCursor(kind, nullptr, 0);
      ASSERT_NE(image, nullptr) << kind;
      bed.ws->SetCursorShape(window.get(), image, 16);
      // Waits until the server has handled the cursor change, so the image read next belongs to
      // this kind and not to the one before.
      XSync(bed.dpy, False);
      XFixesCursorImage* shown = XFixesGetCursorImage(bed.dpy);
      ASSERT_NE(shown, nullptr) << kind;
      EXPECT_EQ(int(shown->width), image->bitmap.Width()) << kind;
      EXPECT_EQ(int(shown->height), image->bitmap.Height()) << kind;
      EXPECT_EQ(int(shown->xhot), image->hotX) << kind;
      EXPECT_EQ(int(shown->yhot), image->hotY) << kind;
      bool clear = false, opaque = false;
      for (size_t i = 0; i < size_t(shown->width) * shown->height; ++i) {
        // XFixes stores each pixel in an unsigned long with alpha in bits 24 to 31: 0xFF204060
        // gives 0xFF.
        const unsigned long a = (shown->pixels[i] >> 24) & 0xFF;
        clear |= a == 0;
        opaque |= a == 0xFF;
      }
      // Demands both a fully transparent and a fully opaque pixel, so an empty picture or a solid
      // rectangle fails although its size and hotspot match.
      EXPECT_TRUE(clear && opaque) << kind;
      XFree(shown);
    }
    // Detached while the style still exists; the window itself is destroyed at the end of this
    // block.
    window->SetStyle(nullptr);
  }
  style.reset();  // its cursors hold the backend's cursors
}
