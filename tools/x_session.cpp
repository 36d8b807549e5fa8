#include "tools/x_session.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tools/kvtool.h"

namespace kvtool {

namespace {

// A window may go away between two looks at it (a box that a click closed): its
// requests then fail, which reads as "no such window", not as the end of the tool.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

XSession::~XSession() {
  if (d) XCloseDisplay(d);
}

bool XSession::Open(const std::string& wantedTitle, double timeout) {
  title = wantedTitle;
  d = XOpenDisplay(nullptr);
  if (!d) {
    const char* display = std::getenv("DISPLAY");
    Fail("cannot open the X display (DISPLAY is \"" + std::string(display ? display : "") + "\")");
    return false;
  }
  XSetErrorHandler(IgnoreXError);
  painted = XInternAtom(d, "_KV_PAINTED", False);
  controls = XInternAtom(d, "_KV_CONTROLS", False);
  netName = XInternAtom(d, "_NET_WM_NAME", False);
  utf8 = XInternAtom(d, "UTF8_STRING", False);
  // New top-level windows and property changes on them wake the waits.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  deadline = Clock::now() + std::chrono::milliseconds(int64_t(timeout * 1000));
  return true;
}

std::string XSession::Property(Window of, Atom name, Atom type) {
  std::string out;
  Atom got = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, of, name, 0, 1 << 24, False, type, &got, &format, &n, &after, &data) == Success &&
      data) {
    if (format == 8) out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return out;
}

std::string XSession::Title(Window of) {
  std::string t = Property(of, netName, utf8);
  if (!t.empty()) return t;
  char* name = nullptr;
  if (XFetchName(d, of, &name) && name) {
    t = name;
    XFree(name);
  }
  return t;
}

long XSession::PaintCount(Window of) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  long count = -1;
  if (XGetWindowProperty(d, of, painted, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
      data) {
    if (type == XA_CARDINAL && format == 32 && n == 1) count = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return count;
}

bool XSession::Viewable(Window of) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, of, &a) && a.map_state == IsViewable;
}

Window XSession::ClientOf(Window top) {
  // Frames nest a few levels at most (openbox: frame, then the client).
  std::vector<Window> level{top};
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<Window> next;
    for (Window c : level) {
      if (PaintCount(c) >= 0) return c;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(d, c, &root, &parent, &children, &n)) continue;
      next.insert(next.end(), children, children + n);
      if (children) XFree(children);
    }
    level.swap(next);
  }
  return 0;
}

Window XSession::Find() {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  std::vector<Window> all(children, children + n);
  if (children) XFree(children);
  // Stacking order, bottom first: the last fit is the one on top.
  Window found = 0;
  for (Window top : all) {
    // A window not yet painted wakes the waits when its paint mark comes; a frame,
    // when the window manager puts a window into it.
    if (watched.insert(top).second)
      XSelectInput(d, top, PropertyChangeMask | StructureNotifyMask | SubstructureNotifyMask);
    const Window c = ClientOf(top);
    if (!c) continue;
    if (watched.insert(c).second) XSelectInput(d, c, PropertyChangeMask | StructureNotifyMask);
    if (Viewable(c) && (title.empty() || Title(c) == title)) found = c;
  }
  return found;
}

bool XSession::Wait() {
  XFlush(d);
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if ((e.type == DestroyNotify && e.xdestroywindow.window == w) || (e.type == UnmapNotify && e.xunmap.window == w))
      w = 0;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  poll(&p, 1, int(std::min<int64_t>(left.count(), 1000)));
  return true;
}

std::string XSession::WindowName() const { return title.empty() ? std::string("of ours") : "\"" + title + "\""; }

bool XSession::Settle(std::string& why) {
  long seen = -1;
  for (;;) {
    if (!w) {
      w = Find();
      if (w) XSelectInput(d, w, PropertyChangeMask | StructureNotifyMask);
      seen = -1;
    }
    if (w) {
      long count = PaintCount(w);
      if (count >= 0 && count == seen && Viewable(w)) return true;
      seen = count;
      if (count >= 0) continue;
    }
    if (!Wait()) {
      why = w ? "the window " + WindowName() + " did not finish painting in time"
              : "no window " + WindowName() + " appeared in time";
      return false;
    }
  }
}

}  // namespace kvtool
