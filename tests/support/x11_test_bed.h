// The x11 tests' opening: the real X11 backend on $DISPLAY (Xvfb under test.sh) under
// the window system, the standard folders isolated with the test fonts in them, and
// the flat test look; the window system is released when the bed goes.
//
//   kvtest::X11TestBed bed;
//   if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
//
// Include it last, with Xlib: Xlib's macros clash with names in the headers before it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/clock.h"
#include "graphics/core/font_testing.h"
#include "gui/window/control_testing.h"
#include "gui/window/native_window_system.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "gui/window/x11/x11_glx.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/x11_display.h"

#include <X11/Xlib.h>

namespace kvtest {

struct X11TestBed {
  std::string why;
  std::unique_ptr<ZX11Backend> opened = ZX11Backend::Open(nullptr, why);
  // Null without a display.
  ZX11Backend* x11 = opened.get();
  ::Display* dpy = x11 ? static_cast<::Display*>(x11->Display()) : nullptr;
  IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZWindows* windows = nullptr;
  ZNativeWindowSystemCore* ws = nullptr;

  X11TestBed() {
    // $TMPDIR points below the folders: temporary folders can be made.
    std::filesystem::create_directories(folders.dir / "tmp");
    if (!x11) return;
    // The tests paint through GL on Xvfb's software renderer as well.
    x11->Glx().keepSoftware = true;
    windows = ZWindows::AcquireUse();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(opened)));
    ws = windows->WindowSystem();
  }
  ~X11TestBed() {
    if (windows) ZWindows::ReleaseUse();
  }
  X11TestBed(const X11TestBed&) = delete;
  X11TestBed& operator=(const X11TestBed&) = delete;

  // Rounds of the server's round trip and the window system's messages until done()
  // or the rounds are over.
  template <class Done>
  void Pump(Done done, int rounds = 200) {
    for (int i = 0; i < rounds && !done(); ++i) {
      XSync(dpy, False);
      ws->ProcessPendingMessages();
      ZSleepMs(5);
    }
  }

  // Where the pointer is on the screen.
  ZPoint Pointer() const {
    ::Window root, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
  }
};

}  // namespace kvtest
