// A textured window's caption bar on a real display (Xvfb under test.sh): the band
// read back with XGetImage is the band the headless backend paints, and an XTest
// double click on it maximizes the X window and restores it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/clock.h"
#include "graphics/core/font_testing.h"
#include "gui/styles/caption_buttons.h"
#include "gui/styles/style_sheet_testing.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "tests/support/gui_test_bed.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/x11_display.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr ZPoint kSize{300, 120};

// The window of both runs: a caption with the standard buttons over an empty body.
void MakeCaptioned(ZControl* w, ZTexturedStyle* style) {
  w->SetStyle(style);
  w->SetControlType(2);
  w->SetCaption(ZString("Caption bar"), 2);
  w->SetHelp(ZString("Help"));
  w->minClientSize = {kSize.x - 8, kSize.y - 30};
}

TEST(X11CaptionBar, TheBandMatchesTheHeadlessOneAndADoubleClickMaximizesAndRestores) {
  std::string why;
  auto backend = ZX11Backend::Open(nullptr, why);
  if (!backend) KV_NO_X11_DISPLAY(why);
  // The headless picture first: its own window system, gone before the display's.
  ZBitmap headless;
  {
    ZGuiTestBed bed;
    ZTestFonts fonts(bed.folders.dir / "fonts");
    auto style = SheetFixtureStyle(1.0);
    auto* w = bed.NewWindow("captioned", {100, 100}, kSize);
    MakeCaptioned(w, style.get());
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.RunFor(50);
    bed.ws->GetWindowScreenshot(w, headless);
    bed.Delete(w);
  }
  ASSERT_FALSE(headless.IsEmpty());

  kvtest::IsolatedFolders folders;
  ZTestFonts fonts(folders.dir / "fonts");
  auto style = SheetFixtureStyle(1.0);
  const int32_t band = style->GetCaptionElement(2, 2)->captionImageHeight;
  ASSERT_GT(band, 0);

  auto* dpy = static_cast<::Display*>(backend->Display());
  ZX11Backend* x11 = backend.get();
  ZWindows* windows = ZWindows::AcquireUse();
  windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(backend)));
  ZNativeWindowSystemCore* ws = windows->WindowSystem();
  {
    ZControl placeholder(ZControl::kPlaceholder);
    auto window = std::make_unique<ZControl>(&placeholder, "captioned");
    ZTopLevel::CreateNativeWindow(window.get(), "captioned", 0, {100, 100}, kSize, nullptr, 0, 0);
    MakeCaptioned(window.get(), style.get());
    window->modeless = true;
    ZTopLevel::Show(window.get());
    window->RelayoutWindow();
    const ZBackendWindow handle = ws->GetWindowHandle(window.get());
    ASSERT_TRUE(x11->WaitMapped(handle, 3000));
    auto pump = [&](auto done) {
      for (int i = 0; i < 300 && !done(); ++i) {
        XSync(dpy, False);
        ws->ProcessPendingMessages();
        if (g_mainEventQueue.Count() != 0) g_mainEventQueue.ExecuteAll();
        ZSleepMs(5);
      }
    };
    window->UpdateWindowNow();
    pump([] { return false; });

    ASSERT_EQ(window->placement.size.x, headless.Width());
    XImage* img = XGetImage(dpy, x11->XWindow(handle), 0, 0, unsigned(headless.Width()), unsigned(band), AllPlanes,
                            ZPixmap);
    ASSERT_NE(img, nullptr);
    int32_t differ = 0;
    for (int32_t y = 0; y < band; ++y)
      for (int32_t x = 0; x < headless.Width(); ++x) {
        const uint32_t a = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFFu, b = headless.PixelWord(x, y) & 0xFFFFFFu;
        for (int s = 0; s < 24; s += 8)
          if (std::abs(int32_t((a >> s) & 0xFF) - int32_t((b >> s) & 0xFF)) > 2) {
            ++differ;
            break;
          }
      }
    XDestroyImage(img);
    EXPECT_EQ(differ, 0) << "pixels of the caption band that differ";
    // A band with its text and buttons, not one flat fill.
    int32_t changes = 0;
    for (int32_t x = 1; x < headless.Width(); ++x)
      changes += (headless.PixelWord(x, band / 2) & 0xFFFFFFu) != (headless.PixelWord(x - 1, band / 2) & 0xFFFFFFu);
    EXPECT_GT(changes, 20);

    // A double click on the caption text's room, left of the buttons.
    ZCaptionPanel* panel = ZCaptionButtons::Of(window.get())->panel;
    ZPoint origin;
    ASSERT_TRUE(ws->GetClientOrigin(window.get(), origin));
    auto doubleClick = [&] {
      const ZPoint at{origin.x + panel->spacer->placement.origin.x + 4, origin.y + panel->spacer->placement.origin.y + 4};
      XTestFakeMotionEvent(dpy, -1, at.x, at.y, CurrentTime);
      for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(dpy, Button1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, Button1, False, CurrentTime);
      }
      XSync(dpy, False);
    };
    const ZRect before = ws->GetWindowFrameRect(window.get());
    doubleClick();
    pump([&] { return window->IsMaximized(); });
    EXPECT_TRUE(window->IsMaximized());
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, x11->XWindow(handle), &attributes);
    EXPECT_GT(attributes.width, before.Width());
    ZSleepMs(600);  // the next clicks make a double click of their own
    ASSERT_TRUE(ws->GetClientOrigin(window.get(), origin));
    doubleClick();
    pump([&] { return !window->IsMaximized(); });
    EXPECT_FALSE(window->IsMaximized());
    pump([&] {
      XWindowAttributes a;
      XGetWindowAttributes(dpy, x11->XWindow(handle), &a);
      return a.width == before.Width();
    });
    XGetWindowAttributes(dpy, x11->XWindow(handle), &attributes);
    EXPECT_EQ(attributes.width, before.Width());
    window->SetStyle(nullptr);
  }
  ZWindows::ReleaseUse();
}

}  // namespace
