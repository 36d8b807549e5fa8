// kvtool xshot [--title T] [--close] [--timeout S] OUT.png: waits on the X display
// ($DISPLAY) until a top-level window titled T (any of ours without --title) is
// mapped and has painted all it was asked to (the "_KV_PAINTED" property our
// windows count up after such a paint), saves what the server shows of it as PNG
// and, with --close, asks it to close (WM_DELETE_WINDOW). It waits on the server's
// events, not on a clock; --timeout (30 s) only bounds a window that never comes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/exception.h"
#include "graphics/core/bitmap.h"
#include "tools/kvtool.h"

namespace {

struct XShot {
  Display* d = nullptr;
  Atom painted = 0, netName = 0, utf8 = 0;

  std::string Title(Window w) {
    std::string out;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data) {
      out.assign(reinterpret_cast<char*>(data), n);
      XFree(data);
      if (!out.empty()) return out;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
      out = name;
      XFree(name);
    }
    return out;
  }

  // The paint count of a window, -1 while it has none.
  long PaintCount(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long count = -1;
    if (XGetWindowProperty(d, w, painted, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data) {
      if (type == XA_CARDINAL && format == 32 && n == 1) count = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return count;
  }

  bool Viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
  }

  // A child of the root with the title, or without a title any that carries the
  // paint count. (No window manager runs on the displays this serves.)
  Window Find(const std::string& title, bool anyTitle) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    std::vector<Window> candidates(children, children + n);
    if (children) XFree(children);
    for (size_t i = 0; i < candidates.size(); ++i) {
      Window w = candidates[i];
      std::string t = Title(w);
      if (anyTitle ? PaintCount(w) >= 0 : (!t.empty() && t == title)) return w;
    }
    return 0;
  }
};

int XShotCommand(const std::vector<std::string>& args) {
  static const char* kUsage = "xshot [--title T] [--close] [--timeout S] OUT.png";
  std::string title, out;
  bool close = false, anyTitle = true;
  double timeout = 30;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--title" && i + 1 < args.size()) {
      title = args[++i];
      anyTitle = false;
    } else if (args[i] == "--close") {
      close = true;
    } else if (args[i] == "--timeout" && i + 1 < args.size()) {
      timeout = std::atof(args[++i].c_str());
    } else if (out.empty() && args[i].rfind("--", 0) != 0) {
      out = args[i];
    } else {
      return kvtool::Usage(kUsage);
    }
  }
  if (out.empty() || !(timeout > 0)) return kvtool::Usage(kUsage);
  XShot x;
  x.d = XOpenDisplay(nullptr);
  if (!x.d) return kvtool::Fail("cannot open the X display (DISPLAY is \"" +
                                std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") + "\")");
  x.painted = XInternAtom(x.d, "_KV_PAINTED", False);
  x.netName = XInternAtom(x.d, "_NET_WM_NAME", False);
  x.utf8 = XInternAtom(x.d, "UTF8_STRING", False);
  // New top-level windows and property changes on them wake the wait below.
  XSelectInput(x.d, DefaultRootWindow(x.d), SubstructureNotifyMask);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(timeout * 1000));
  Window w = 0;
  long seen = -1;
  int status = 0;
  for (;;) {
    if (!w) {
      w = x.Find(title, anyTitle);
      if (w) XSelectInput(x.d, w, PropertyChangeMask | StructureNotifyMask);
    }
    if (w) {
      long count = x.PaintCount(w);
      // A count that moved while we looked means more paints are coming: look again.
      if (count >= 0 && count == seen && x.Viewable(w)) break;
      seen = count;
      if (count >= 0 && x.Viewable(w)) continue;
    }
    XFlush(x.d);
    while (XPending(x.d)) {
      XEvent e;
      XNextEvent(x.d, &e);
      if (e.type == DestroyNotify && e.xdestroywindow.window == w) w = 0, seen = -1;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      status = kvtool::Fail(w ? "the window did not finish painting in time"
                              : (anyTitle ? std::string("no window of ours appeared in time")
                                          : "no window titled \"" + title + "\" appeared in time"));
      break;
    }
    pollfd p{ConnectionNumber(x.d), POLLIN, 0};
    poll(&p, 1, int(std::min<int64_t>(left.count(), 1000)));
  }
  if (status == 0) {
    XWindowAttributes a;
    XGetWindowAttributes(x.d, w, &a);
    XImage* img = XGetImage(x.d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) {
      status = kvtool::Fail("the server gave no picture of the window");
    } else {
      ZBitmap shot(a.width, a.height);
      ZColor* px = shot.Pixels();
      for (int y = 0; y < a.height; ++y)
        for (int xx = 0; xx < a.width; ++xx)
          px[size_t(y) * size_t(a.width) + size_t(xx)] =
              ZColor(0xFF000000u | uint32_t(XGetPixel(img, xx, y) & 0xFFFFFFu));
      XDestroyImage(img);
      try {
        shot.SavePng(ZString::FromUtf8(out));
        std::printf("%s %dx%d\n", out.c_str(), a.width, a.height);
      } catch (const ZException& e) {
        status = kvtool::Fail(e.message.ToUtf8());
      }
    }
    if (close) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = XInternAtom(x.d, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = long(XInternAtom(x.d, "WM_DELETE_WINDOW", False));
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(x.d, w, False, NoEventMask, &e);
      XSync(x.d, False);
    }
  }
  XCloseDisplay(x.d);
  return status;
}

}  // namespace

KV_TOOL_COMMAND(xshot, "xshot [--title T] [--close] [--timeout S] OUT.png",
                "wait for a window on the X display to finish painting, save it as PNG, optionally close it",
                XShotCommand);
