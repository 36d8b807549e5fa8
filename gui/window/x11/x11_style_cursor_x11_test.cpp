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
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

TEST(X11StyleCursors, EveryStyleCursorSetsAsAnArgbCursorWithItsHotspot) {
  std::string why;
  auto backend = ZX11Backend::Open(nullptr, why);
  if (!backend) {
    if (std::getenv("KV_X11_REQUIRED")) FAIL() << "no display under test.sh: " << why;
    GTEST_SKIP() << "no display (" << why << "); test.sh runs these under Xvfb";
  }
  ZX11Backend* x11 = backend.get();
  auto* dpy = static_cast<::Display*>(x11->Display());
  int eventBase = 0, errorBase = 0;
  ASSERT_TRUE(XFixesQueryExtension(dpy, &eventBase, &errorBase)) << "Xvfb has XFixes";

  kvtest::IsolatedFolders folders;
  ZTestFonts fonts(folders.dir / "fonts");
  const std::string styles = folders.dir / "styles";
  std::filesystem::create_directories(styles);
  WriteOnyx(styles);
  auto style = std::make_unique<ZTexturedStyle>();
  ZTexturedStyle& onyx = *style;
  onyx.SetStyleFolder(ZString::FromUtf8(styles));
  ZDataItem settings("StyleConfiguration");
  onyx.ApplySettings(&settings);
  onyx.Build(nullptr);

  ZWindows* windows = ZWindows::AcquireUse();
  windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(backend)));
  ZNativeWindowSystemCore* ws = windows->WindowSystem();
  {
    ZControl placeholder(ZControl::kPlaceholder);
    auto window = std::make_unique<ZControl>(&placeholder, "cursors");
    window->SetStyle(&onyx);
    ZTopLevel::CreateNativeWindow(window.get(), "cursors", 0, {200, 200}, {200, 200}, nullptr, 0, 0);
    ZTopLevel::Show(window.get());
    ASSERT_TRUE(x11->WaitMapped(ws->GetWindowHandle(window.get()), 3000));
    ZRect outer = ws->GetWindowFrameRect(window.get());
    x11->WarpPointer({(outer.left + outer.right) / 2, (outer.top + outer.bottom) / 2});
    ws->ProcessPendingMessages();
    {
      ::Window root, child;
      int rx, ry, wx, wy;
      unsigned mask;
      XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
      ASSERT_NE(child, 0ul) << "the pointer is over the window at " << rx << "," << ry;
    }
    for (int32_t kind = 0; kind < 16; ++kind) {
      ZCursorImage* image = onyx.GetCursor(kind, nullptr, 0);
      ASSERT_NE(image, nullptr) << kind;
      ws->SetCursorShape(window.get(), image, 16);
      XSync(dpy, False);
      XFixesCursorImage* shown = XFixesGetCursorImage(dpy);
      ASSERT_NE(shown, nullptr) << kind;
      EXPECT_EQ(int(shown->width), image->bitmap.Width()) << kind;
      EXPECT_EQ(int(shown->height), image->bitmap.Height()) << kind;
      EXPECT_EQ(int(shown->xhot), image->hotX) << kind;
      EXPECT_EQ(int(shown->yhot), image->hotY) << kind;
      bool clear = false, opaque = false;
      for (size_t i = 0; i < size_t(shown->width) * shown->height; ++i) {
        const unsigned long a = (shown->pixels[i] >> 24) & 0xFF;
        clear |= a == 0;
        opaque |= a == 0xFF;
      }
      EXPECT_TRUE(clear && opaque) << kind;
      XFree(shown);
    }
    window->SetStyle(nullptr);
  }
  style.reset();  // its cursors hold the backend's cursors
  ZWindows::ReleaseUse();
}
