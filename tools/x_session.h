// The x commands' look at our windows on the X display ($DISPLAY): the top-level
// window titled T (any of ours without a title), the "_KV_PAINTED" count our windows
// raise after a paint that left nothing to repaint, and waits on the server's events
// that a deadline bounds.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <set>
#include <string>

namespace kvtool {

struct XSession {
  using Clock = std::chrono::steady_clock;

  Display* d = nullptr;
  Atom painted = 0, controls = 0, netName = 0, utf8 = 0;
  Window w = 0;
  std::string title;
  Clock::time_point deadline;
  std::set<Window> watched;  // top-level windows whose property changes wake Wait

  XSession() = default;
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;
  ~XSession();

  // Connects, and fails with a message naming $DISPLAY when it cannot.
  bool Open(const std::string& wantedTitle, double timeout);
  std::string Property(Window of, Atom name, Atom type);
  std::string Title(Window of);
  // -1 while the window has no count (it is none of ours or has not painted yet).
  long PaintCount(Window of);
  bool Viewable(Window of);
  // Our window in the top-level window `top`: top itself, or under a window manager
  // that reparents, the window of ours inside its frame; 0 when it holds none.
  Window ClientOf(Window top);
  // The topmost mapped top-level window of ours with the title, or any without one,
  // framed by a window manager or not.
  Window Find();
  // Waits on the server's events (a new window, a paint mark or a control map coming,
  // or a second at most) until the deadline; false when it passed.
  bool Wait();
  std::string WindowName() const;
  // Until the window is on screen and its paint count stays put across a look at the
  // server's events; false when the deadline passed (why says what was missing).
  bool Settle(std::string& why);
};

}  // namespace kvtool
