// Driving a running program's windows on the X display ($DISPLAY) as a user does,
// for scripts (the demo of setup.sh) and tests of the real program:
//
//   kvtool xcontrols [--title T] [--timeout S]            the window's control map
//   kvtool xclick [--title T] [--timeout S] [--scroll SCROLLER] [--text TEXT] [--delivered] ID/PATH
//                                                          a left click on the control
//   kvtool xwait [--title T] [--timeout S] [--enabled] ID/PATH [TEXT]
//                                                          until it shows (with TEXT)
//   kvtool xtype [--title T] [--timeout S] [--replace] [--enter] TEXT
//                                                          keys into its focused control
//
// Our windows publish where their controls are ("_KV_CONTROLS", see
// gui/window/control_map.h) with every paint that left nothing to repaint, before
// they count "_KV_PAINTED" up; so once the count stays put, the map is the one on
// screen. A path names ids from the window down, as the tests' beds do: each segment
// is found somewhere below the one before it ("Kiverno/Ostrix/State"; an id may hold
// a slash, "Kiverno/INSTALL / CHANGE"); the first showing control that fits (and
// shows the --text asked for) is taken. The window is the top-level one titled T (any
// of ours without --title). Input goes in through XTest at the positions the map
// gives. Every wait is bounded by --timeout (30 s) and fails with a message.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/kvtool.h"
#include "tools/x_session.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
  std::vector<std::string> path;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool enabled = false, clipped = false;
  std::string text;
};

// The map parts its path's ids with the unit separator (an id may hold a slash).
std::vector<std::string> SplitMapPath(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t at = path.find('\x1f', start);
    parts.push_back(path.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

std::string Joined(const std::vector<std::string>& path) {
  std::string out;
  for (const std::string& id : path) out += (out.empty() ? "" : "/") + id;
  return out;
}

bool SameId(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::vector<Entry> ParseMap(const std::string& map) {
  std::vector<Entry> out;
  std::istringstream lines(map);
  std::string line;
  while (std::getline(lines, line)) {
    size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos || t3 == std::string::npos) continue;
    Entry e;
    e.path = SplitMapPath(line.substr(0, t1));
    if (std::sscanf(line.substr(t1 + 1, t2 - t1 - 1).c_str(), "%d %d %d %d", &e.left, &e.top, &e.right, &e.bottom) !=
        4)
      continue;
    const std::string flags = line.substr(t2 + 1, t3 - t2 - 1);
    e.enabled = !flags.empty() && flags[0] == 'e';
    e.clipped = flags.find('c') != std::string::npos;
    e.text = line.substr(t3 + 1);
    out.push_back(std::move(e));
  }
  return out;
}

// Whether the query's rest, from `at`, is ids of the path from `from` on, in order,
// parted by slashes, the last of them the path's own last id.
bool FitsFrom(const std::vector<std::string>& path, size_t from, const std::string& query, size_t at) {
  for (size_t i = from; i < path.size(); ++i) {
    const std::string& id = path[i];
    if (query.size() - at < id.size() || !SameId(query.substr(at, id.size()), id)) continue;
    const size_t end = at + id.size();
    if (end == query.size()) {
      if (i + 1 == path.size()) return true;
    } else if (query[end] == '/' && FitsFrom(path, i + 1, query, end + 1)) {
      return true;
    }
  }
  return false;
}

// A path fits when its ids, some left out, spell the query ("Kiverno/Ostrix" for
// "Kiverno/RootContainer/.../Ostrix"); ids may hold slashes themselves.
bool Fits(const Entry& e, const std::string& query) { return !query.empty() && FitsFrom(e.path, 0, query, 0); }

struct XDriver : kvtool::XSession {
  // The settled window's control map; empty when the deadline passed (and says why).
  std::optional<std::vector<Entry>> Settled(std::string& why) {
    if (!Settle(why)) return std::nullopt;
    return ParseMap(Property(w, controls, utf8));
  }

  // Until fits(the entry at the path) holds on a settled window; fails with a message.
  std::optional<Entry> WaitFor(const std::string& path, const std::function<bool(const Entry&)>& fits,
                               const std::string& wanted) {
    std::string why;
    std::optional<Entry> last;
    for (;;) {
      std::optional<std::vector<Entry>> map = Settled(why);
      if (!map) break;
      last.reset();
      for (const Entry& e : *map)
        if (Fits(e, path)) {
          if (fits(e)) return e;
          if (!last) last = e;
        }
      // Nothing changes until the window paints again.
      const long count = PaintCount(w);
      while (w && PaintCount(w) == count)
        if (!Wait()) break;
      if (Clock::now() >= deadline) {
        why = !last ? "the window " + WindowName() + " shows no control at " + path
                    : "the control at " + path + " is not " + wanted + " (it shows \"" + last->text + "\"" +
                          (last->enabled ? "" : ", disabled") + ")";
        break;
      }
    }
    kvtool::Fail(why);
    return std::nullopt;
  }

  // Our other top-level windows that the window covers a part of, with their paint
  // counts: they repaint that part when it closes.
  std::vector<std::pair<Window, long>> Covered(Window of) {
    std::vector<std::pair<Window, long>> out;
    // On the screen's coordinates: under a window manager our windows sit in frames.
    const auto onScreen = [this](Window c, XWindowAttributes& a) {
      Window child = 0;
      return XGetWindowAttributes(d, c, &a) &&
             XTranslateCoordinates(d, c, DefaultRootWindow(d), 0, 0, &a.x, &a.y, &child);
    };
    XWindowAttributes a{};
    if (!onScreen(of, a)) return out;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return out;
    std::vector<Window> all(children, children + n);
    if (children) XFree(children);
    for (Window top : all) {
      const Window c = ClientOf(top);
      if (c == of) break;  // stacking order: the rest lie above it
      XWindowAttributes b{};
      const long count = c ? PaintCount(c) : -1;
      if (count < 0 || !onScreen(c, b) || b.map_state != IsViewable) continue;
      if (b.x < a.x + a.width && a.x < b.x + b.width && b.y < a.y + a.height && a.y < b.y + b.height)
        out.emplace_back(c, count);
    }
    return out;
  }

  // A left click at the middle of the entry; true once the window painted again (a
  // press shows) or, when it went away (a box that the click closed), once the windows
  // it covered painted what it left bare, so that the next look sees them whole.
  bool Click(const Entry& e, const std::string& path, bool printDelivered = false) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), (e.left + e.right) / 2, (e.top + e.bottom) / 2, &x, &y, &child);
    const long before = PaintCount(w);
    const std::vector<std::pair<Window, long>> below = Covered(w);
    // No window manager gives the clicked window the keyboard, as one would.
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    if (printDelivered) {
      // The server has the click: a caller timing what the click starts begins here.
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::printf("delivered %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
      std::fflush(stdout);
    }
    while (w && PaintCount(w) == before)
      if (!Wait()) return kvtool::Fail("the window " + WindowName() + " did not answer the click on " + path) == 0;
    if (w) return true;
    for (const auto& [under, count] : below)
      while (PaintCount(under) == count)
        if (!Wait())
          return kvtool::Fail("the windows below " + WindowName() + " did not repaint after it closed") == 0;
    return true;
  }

  // One turn of the wheel down with the pointer over the entry.
  void WheelDown(const Entry& e) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), (e.left + e.right) / 2, (e.top + e.bottom) / 2, &x, &y, &child);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 5, True, CurrentTime);
    XTestFakeButtonEvent(d, 5, False, CurrentTime);
    XSync(d, False);
  }

  // Turns the wheel over `scroller` (a scroll bar takes it) until the control at
  // `path` shows whole, as a user scrolls to a control below the fold.
  bool ScrollTo(const std::string& scroller, const std::string& path) {
    std::string why;
    for (int turn = 0;; ++turn) {
      std::optional<std::vector<Entry>> map = Settled(why);
      if (!map) return kvtool::Fail(why) == 0;
      const Entry *box = nullptr, *target = nullptr;
      for (const Entry& e : *map) {
        if (!box && Fits(e, scroller)) box = &e;
        if (!target && Fits(e, path)) target = &e;
      }
      if (target && !target->clipped) return true;
      // A scroller at its end paints nothing more; the turns bound the rest.
      if (turn == 200 || Clock::now() >= deadline)
        return kvtool::Fail(box ? "scrolling " + scroller + " did not bring " + path + " into view"
                                : "the window " + WindowName() + " shows no scroller at " + scroller) == 0;
      const long count = PaintCount(w);
      // A page that is still coming: its next paint may show the scroller.
      if (box) WheelDown(*box);
      while (w && PaintCount(w) == count)
        if (!Wait()) break;
    }
  }

  // The keys of one character of the US layout Xvfb starts with (Shift where needed).
  bool TypeChar(char c) {
    KeySym sym = c == '\n' ? XK_Return : KeySym(static_cast<unsigned char>(c));
    KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0) return false;
    bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    if (shift && XkbKeycodeToKeysym(d, code, 0, 1) != sym) return false;
    KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    return true;
  }
};

struct Options {
  std::string title, path, text, scroll;
  double timeout = 30;
  bool enter = false, enabled = false, replace = false, delivered = false;
};

// --title, --timeout and the flags a command takes; the rest are its positional ones.
bool ParseArgs(const std::vector<std::string>& args, Options& o, std::vector<std::string>& rest,
               const std::vector<std::string>& flags) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto has = [&](const char* f) { return std::find(flags.begin(), flags.end(), f) != flags.end(); };
    if (a == "--title" && i + 1 < args.size()) {
      o.title = args[++i];
    } else if (a == "--timeout" && i + 1 < args.size()) {
      o.timeout = std::atof(args[++i].c_str());
    } else if (a == "--text" && has("--text") && i + 1 < args.size()) {
      o.text = args[++i];
    } else if (a == "--scroll" && has("--scroll") && i + 1 < args.size()) {
      o.scroll = args[++i];
    } else if (a == "--replace" && has("--replace")) {
      o.replace = true;
    } else if (a == "--enter" && has("--enter")) {
      o.enter = true;
    } else if (a == "--enabled" && has("--enabled")) {
      o.enabled = true;
    } else if (a == "--delivered" && has("--delivered")) {
      o.delivered = true;
    } else if (a.rfind("--", 0) == 0) {
      return false;
    } else {
      rest.push_back(a);
    }
  }
  return o.timeout > 0;
}

int XControls(const std::vector<std::string>& args) {
  static const char* kUsage = "xcontrols [--title T] [--timeout S]";
  Options o;
  std::vector<std::string> rest;
  if (!ParseArgs(args, o, rest, {}) || !rest.empty()) return kvtool::Usage(kUsage);
  XDriver x;
  if (!x.Open(o.title, o.timeout)) return 1;
  std::string why;
  if (!x.Settled(why)) return kvtool::Fail(why);
  for (const Entry& e : ParseMap(x.Property(x.w, x.controls, x.utf8)))
    std::printf("%s\t%d %d %d %d\t%s%s\t%s\n", Joined(e.path).c_str(), e.left, e.top, e.right, e.bottom,
                e.enabled ? "e" : "-", e.clipped ? "c" : "", e.text.c_str());
  return 0;
}

int XClick(const std::vector<std::string>& args) {
  static const char* kUsage =
      "xclick [--title T] [--timeout S] [--scroll SCROLLER] [--text TEXT] [--delivered] ID/PATH";
  Options o;
  std::vector<std::string> rest;
  if (!ParseArgs(args, o, rest, {"--scroll", "--text", "--delivered"}) || rest.size() != 1)
    return kvtool::Usage(kUsage);
  XDriver x;
  if (!x.Open(o.title, o.timeout)) return 1;
  if (!o.scroll.empty() && !x.ScrollTo(o.scroll, rest[0])) return 1;
  // With --text only the control that shows it (a box's "Yes", not whichever is first).
  const std::string text = o.text;
  auto usable = [text](const Entry& e) { return e.enabled && (text.empty() || e.text == text); };
  const std::string wanted = text.empty() ? std::string("enabled") : "enabled with the text \"" + text + "\"";
  if (!x.WaitFor(rest[0], usable, wanted)) return 1;
  // A window that has just closed holds back clicks for a tenth of a second (so that
  // one does not fall through to the window below): let that pass, then look again.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  std::optional<Entry> e = x.WaitFor(rest[0], usable, wanted);
  if (!e) return 1;
  return x.Click(*e, rest[0], o.delivered) ? 0 : 1;
}

int XWait(const std::vector<std::string>& args) {
  static const char* kUsage = "xwait [--title T] [--timeout S] [--enabled] ID/PATH [TEXT]";
  Options o;
  std::vector<std::string> rest;
  if (!ParseArgs(args, o, rest, {"--enabled"}) || rest.empty() || rest.size() > 2) return kvtool::Usage(kUsage);
  const std::string text = rest.size() == 2 ? rest[1] : std::string();
  XDriver x;
  if (!x.Open(o.title, o.timeout)) return 1;
  const bool enabled = o.enabled;
  std::string wanted = text.empty() ? std::string("shown") : "showing \"" + text + "\"";
  if (enabled) wanted += " and enabled";
  std::optional<Entry> e = x.WaitFor(
      rest[0], [&](const Entry& at) { return (!enabled || at.enabled) && at.text.find(text) != std::string::npos; },
      wanted);
  if (!e) return 1;
  std::printf("%s\n", e->text.c_str());
  return 0;
}

int XType(const std::vector<std::string>& args) {
  static const char* kUsage = "xtype [--title T] [--timeout S] [--replace] [--enter] TEXT";
  Options o;
  std::vector<std::string> rest;
  if (!ParseArgs(args, o, rest, {"--enter", "--replace"}) || rest.size() != 1) return kvtool::Usage(kUsage);
  XDriver x;
  if (!x.Open(o.title, o.timeout)) return 1;
  std::string why;
  if (!x.Settled(why)) return kvtool::Fail(why);
  const long before = x.PaintCount(x.w);
  const std::string text = rest[0] + (o.enter ? "\n" : "");
  if (o.replace) {
    // Ctrl+A: the edit's whole text, which the typing then replaces.
    const KeyCode ctrl = XKeysymToKeycode(x.d, XK_Control_L), a = XKeysymToKeycode(x.d, XK_a);
    XTestFakeKeyEvent(x.d, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(x.d, a, True, CurrentTime);
    XTestFakeKeyEvent(x.d, a, False, CurrentTime);
    XTestFakeKeyEvent(x.d, ctrl, False, CurrentTime);
  }
  for (char c : text)
    if (!x.TypeChar(c)) return kvtool::Fail(std::string("no key types '") + c + "' on this display");
  XSync(x.d, False);
  while (x.w && x.PaintCount(x.w) == before)
    if (!x.Wait()) return kvtool::Fail("the window " + x.WindowName() + " did not show the typed text");
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(xcontrols, "xcontrols [--title T] [--timeout S]",
                "print the control map of a settled window on the X display (id path, rectangle, enabled, text)",
                XControls);
KV_TOOL_COMMAND(xclick, "xclick [--title T] [--timeout S] [--scroll SCROLLER] [--text TEXT] ID/PATH",
                "left-click a control (that shows TEXT) of a window on the X display by its id path, through XTest "
                "(scrolled into view with the wheel over SCROLLER first)",
                XClick);
KV_TOOL_COMMAND(xwait, "xwait [--title T] [--timeout S] [--enabled] ID/PATH [TEXT]",
                "wait until a control of a window on the X display shows (with TEXT in its text); print its text",
                XWait);
KV_TOOL_COMMAND(xtype, "xtype [--title T] [--timeout S] [--replace] [--enter] TEXT",
                "type TEXT through XTest into the focused control of a window on the X display (over its whole "
                "text with --replace, then Return with --enter)",
                XType);
