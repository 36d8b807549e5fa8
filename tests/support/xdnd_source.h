// The source side of an XDND drag for the x11 tests: another X client that owns the
// drag selection, sends the drag's client messages to a target window and hands out
// a text/uri-list when the target asks for it. Include it after the project headers
// (Xlib's macros clash with names in them).
//
// The drag selection is one per X server: two tests dragging on the same display at
// once would hand each other their lists, so a source holds a lock file of the
// display for its lifetime.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/clock.h"

#include <X11/Xlib.h>

namespace kvtest {

class XdndSource {
 public:
  XdndSource(::Display* display, ::Window target, std::string uriList)
      : display_(display), target_(target), list_(std::move(uriList)) {
    std::string name = DisplayString(display_);
    for (char& c : name)
      if (c == '/' || c == ':') c = '_';
    // Not TMPDIR: each test has its own.
    lock_ = open(("/tmp/kvtest-xdnd" + name + ".lock").c_str(),
                 O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_ >= 0) flock(lock_, LOCK_EX);
    source_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, Atom("XdndSelection"), source_, CurrentTime);
  }
  // The source window goes with its display, which a test may close first.
  ~XdndSource() {
    if (lock_ >= 0) close(lock_);
  }
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  ::Atom Atom(const char* name) { return XInternAtom(display_, name, False); }

  void Send(const char* type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target_;
    e.xclient.message_type = Atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(source_);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display_, target_, False, NoEventMask, &e);
    XFlush(display_);
  }

  // Answers the target's selection requests until it sends `type`, running `pump` (the
  // target's side) between looks: the message's second word, or -1 after 10 s (a loaded
  // machine may take seconds to schedule the target).
  long WaitFor(const char* type, const std::function<void()>& pump) {
    for (int64_t end = ZNowMs() + 10000; ZNowMs() < end;) {
      pump();
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == SelectionRequest) {
          XSelectionRequestEvent& r = e.xselectionrequest;
          XChangeProperty(display_, r.requestor, r.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(list_.data()), int(list_.size()));
          XEvent n{};
          n.xselection.type = SelectionNotify;
          n.xselection.requestor = r.requestor;
          n.xselection.selection = r.selection;
          n.xselection.target = r.target;
          n.xselection.property = r.property;
          n.xselection.time = r.time;
          XSendEvent(display_, r.requestor, False, NoEventMask, &n);
          XFlush(display_);
        } else if (e.type == ClientMessage && e.xclient.message_type == Atom(type)) {
          return e.xclient.data.l[1];
        }
      }
    }
    return -1L;
  }

 private:
  ::Display* display_;
  ::Window target_;
  ::Window source_ = 0;
  int lock_ = -1;
  std::string list_;
};

}  // namespace kvtest
