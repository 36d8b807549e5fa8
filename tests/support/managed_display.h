// An X server and a window manager of a test's own: Xvfb (with RandR) and openbox on a
// free display number, DISPLAY pointing there while it lives, so that no other test's
// windows are managed meanwhile and the test may change the screens as it likes.
//
//   kvtest::ManagedDisplay managed(1600, 1000);
//   if (!managed.Ready()) ...managed.why...
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace kvtest {

// Xvfb and openbox on a free display number, DISPLAY pointing there while it lives.
struct ManagedDisplay {
  TempDir dir;
  std::unique_ptr<ProgramChild> server, manager;
  std::string name, why, oldDisplay;
  bool hadDisplay = false;

  explicit ManagedDisplay(int width = 1280, int height = 800) {
    if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/openbox")) {
      why = "Xvfb or openbox is not installed";
      return;
    }
    // Tests run side by side may take the same free number at once: the display is ours
    // only once its lock names our server.
    for (int n = 400; n < 500 && name.empty(); ++n) {
      if (!Free(n)) continue;
      server = std::make_unique<ProgramChild>(
          "/usr/bin/Xvfb",
          std::vector<std::string>{":" + std::to_string(n), "-screen", "0",
                                   std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
          EnvList{}, dir / "xvfb.txt");
      bool ours = false, theirs = false;
      for (int i = 0; i < 200 && !ours && !theirs; ++i) {
        const long owner = LockOwner(n);
        ours = owner == long(server->Pid());
        theirs = owner > 0 && !ours && ::kill(pid_t(owner), 0) == 0;
        if (!ours && !theirs) ZSleepMs(25);
      }
      if (ours)
        name = ":" + std::to_string(n);
      else
        End(server);
    }
    if (name.empty()) {
      why = "no free display number";
      return;
    }
    // Up once it takes a connection (a socket left by a killed server is there before).
    ::Display* d = nullptr;
    for (int i = 0; i < 200 && d == nullptr; ++i)
      if ((d = XOpenDisplay(name.c_str())) == nullptr) ZSleepMs(25);
    if (d == nullptr) {
      why = "the display did not open";
      return;
    }
    if (const char* old = std::getenv("DISPLAY")) hadDisplay = true, oldDisplay = old;
    setenv("DISPLAY", name.c_str(), 1);
    manager = std::make_unique<ProgramChild>("/usr/bin/openbox", std::vector<std::string>{},
                                                     EnvList{{"HOME", dir.str()}}, dir / "openbox.txt");
    // The manager runs once it names its check window on the root.
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    bool running = false;
    for (int i = 0; i < 400 && !running; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                             &data) == Success &&
          data != nullptr) {
        running = count == 1;
        XFree(data);
      }
      if (!running) ZSleepMs(25);
    }
    // It names that window before its start is done, and the map requests of that time
    // are dropped: a window mapped then stays unframed and unmapped. It runs for new
    // windows once one of our own, asked again until then, is put into a frame.
    if (running) {
      ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
      XSelectInput(d, probe, StructureNotifyMask);
      bool framed = false;
      for (int i = 0; i < 400 && !framed; ++i) {
        if (i % 10 == 0) {
          XMapWindow(d, probe);
          XFlush(d);
        }
        while (!framed && XPending(d)) {
          XEvent e;
          XNextEvent(d, &e);
          framed = e.type == ReparentNotify && e.xreparent.window == probe;
        }
        if (!framed) ZSleepMs(25);
      }
      XDestroyWindow(d, probe);
      XSync(d, False);
      if (!framed) why = "openbox did not frame a window";
    }
    XCloseDisplay(d);
    if (!running) why = "openbox did not start";
  }
  // The process a display's lock names, 0 when there is no lock (or not yet one).
  static long LockOwner(int n) {
    std::ifstream in("/tmp/.X" + std::to_string(n) + "-lock");
    long pid = 0;
    return (in >> pid) ? pid : 0;
  }
  // A display whose lock names a process that is gone is free: Xvfb takes it over.
  static bool Free(int n) {
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (!std::filesystem::exists(lock)) return !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n));
    const long pid = LockOwner(n);
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
  }
  // Asked to end, Xvfb removes its lock and socket; killed, it leaves them behind.
  static void End(std::unique_ptr<ProgramChild>& child) {
    if (!child) return;
    ::kill(child->Pid(), SIGTERM);
    child->Wait();
    child.reset();
  }
  ~ManagedDisplay() {
    End(manager);
    End(server);
    if (hadDisplay)
      setenv("DISPLAY", oldDisplay.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  bool Ready() const { return why.empty(); }
};

// The screen of the display made w x h, as `xrandr --output screen --mode` with a mode
// of that size added does it. The screen's size holds the output's mode: it grows
// before and shrinks after the mode.
inline void SetScreenSize(::Display* d, int w, int h) {
  const ::Window root = DefaultRootWindow(d);
  XRRScreenResources* r = XRRGetScreenResources(d, root);
  ASSERT_NE(r, nullptr);
  ASSERT_GE(r->ncrtc, 1);
  ASSERT_GE(r->noutput, 1);
  RRMode mode = 0;
  for (int i = 0; i < r->nmode; ++i)
    if (int(r->modes[i].width) == w && int(r->modes[i].height) == h) mode = r->modes[i].id;
  if (mode == 0) {
    std::string name = std::to_string(w) + "x" + std::to_string(h) + "_test";
    XRRModeInfo info{};
    info.width = unsigned(w);
    info.height = unsigned(h);
    info.name = name.data();
    info.nameLength = unsigned(name.size());
    info.dotClock = 60ul * unsigned(w) * unsigned(h);
    info.hTotal = unsigned(w);
    info.vTotal = unsigned(h);
    mode = XRRCreateMode(d, root, &info);
    XRRAddOutputMode(d, r->outputs[0], mode);
  }
  // The server's size, not Xlib's: a connection that reads no events keeps the first.
  ::Window rootReturn = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(d, root, &rootReturn, &x, &y, &width, &height, &border, &depth);
  const bool grows = w > int(width) || h > int(height);
  const int mmW = w * 254 / 960, mmH = h * 254 / 960;  // 96 dpi
  if (grows) XRRSetScreenSize(d, root, w, h, mmW, mmH);
  XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, r, r->crtcs[0]);
  ASSERT_NE(crtc, nullptr);
  EXPECT_EQ(XRRSetCrtcConfig(d, r, r->crtcs[0], CurrentTime, 0, 0, mode, crtc->rotation, r->outputs, 1), Success);
  XRRFreeCrtcInfo(crtc);
  if (!grows) XRRSetScreenSize(d, root, w, h, mmW, mmH);
  XSync(d, False);
  XRRFreeScreenResources(r);
}

// The screen split into monitors of the given rectangles (inclusive), as
// `xrandr --setmonitor` splits it: the first takes the output's place, the others have
// none of their own.
inline void SetMonitors(::Display* d, const std::vector<std::array<int, 4>>& monitors) {
  const ::Window root = DefaultRootWindow(d);
  XRRScreenResources* r = XRRGetScreenResources(d, root);
  ASSERT_NE(r, nullptr);
  ASSERT_GE(r->noutput, 1);
  // A split made before goes first: the output cannot stand in two monitors.
  int had = 0;
  if (XRRMonitorInfo* old = XRRGetMonitors(d, root, False, &had)) {
    for (int i = 0; i < had; ++i) {
      char* name = XGetAtomName(d, old[i].name);
      if (name != nullptr && std::string(name).rfind("KV", 0) == 0) XRRDeleteMonitor(d, root, old[i].name);
      if (name != nullptr) XFree(name);
    }
    XRRFreeMonitors(old);
  }
  for (size_t i = 0; i < monitors.size(); ++i) {
    const std::array<int, 4>& m = monitors[i];
    XRRMonitorInfo* info = XRRAllocateMonitor(d, i == 0 ? 1 : 0);
    ASSERT_NE(info, nullptr);
    info->name = XInternAtom(d, ("KV" + std::to_string(i)).c_str(), False);
    info->x = m[0];
    info->y = m[1];
    info->width = m[2] - m[0] + 1;
    info->height = m[3] - m[1] + 1;
    info->mwidth = info->width * 254 / 960;
    info->mheight = info->height * 254 / 960;
    info->primary = i == 0;
    if (i == 0) info->outputs[0] = r->outputs[0];
    XRRSetMonitor(d, root, info);
    XRRFreeMonitors(info);
  }
  XSync(d, False);
  XRRFreeScreenResources(r);
}

}  // namespace kvtest
