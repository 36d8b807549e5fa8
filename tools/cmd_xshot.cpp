// kvtool xshot [--title T] [--close] [--timeout S] OUT.png: waits on the X display
// ($DISPLAY) until a top-level window titled T (any of ours without --title) is
// mapped and has painted all it was asked to (the "_KV_PAINTED" property our
// windows count up after such a paint), saves what the server shows of it as PNG
// and, with --close, asks it to close (WM_DELETE_WINDOW). It waits on the server's
// events, not on a clock; --timeout (30 s) only bounds a window that never comes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/exception.h"
#include "graphics/core/bitmap.h"
#include "tools/kvtool.h"
#include "tools/x_session.h"

namespace {

int XShotCommand(const std::vector<std::string>& args) {
  static const char* kUsage = "xshot [--title T] [--close] [--timeout S] OUT.png";
  std::string title, out;
  bool close = false;
  double timeout = 30;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--title" && i + 1 < args.size()) {
      title = args[++i];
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
  kvtool::XSession x;
  if (!x.Open(title, timeout)) return 1;
  std::string why;
  int status = x.Settle(why) ? 0 : kvtool::Fail(why);
  const Window w = x.w;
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
  return status;
}

}  // namespace

KV_TOOL_COMMAND(xshot, "xshot [--title T] [--close] [--timeout S] OUT.png",
                "wait for a window on the X display to finish painting, save it as PNG, optionally close it",
                XShotCommand);
