// Touch contacts from XInput2: every window of ours selects the touch events of all
// master devices, and their begin, update and end become the window system's touch
// messages (the server then sends no emulated pointer events for those touches).
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cmath>

#include "gui/window/x11/x11_backend.h"

void ZX11Backend::InitTouch() {
  ::Display* d = static_cast<::Display*>(display_);
  int event = 0, error = 0;
  if (!XQueryExtension(d, "XInputExtension", &xiOpcode_, &event, &error)) {
    xiOpcode_ = -1;
    return;
  }
  int major = 2, minor = 2;
  if (XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) xiOpcode_ = -1;
}

void ZX11Backend::SelectTouch(unsigned long xwindow) {
  if (xiOpcode_ < 0) return;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_TouchBegin);
  XISetMask(bits, XI_TouchUpdate);
  XISetMask(bits, XI_TouchEnd);
  XIEventMask mask;
  mask.deviceid = XIAllMasterDevices;
  mask.mask_len = sizeof(bits);
  mask.mask = bits;
  if (XISelectEvents(static_cast<::Display*>(display_), ::Window(xwindow), &mask, 1) == Success)
    touchWindows_[xwindow] = true;
}

bool ZX11Backend::SelectsTouch(ZBackendWindow w) {
  auto it = touchWindows_.find(XWindow(w));
  return it != touchWindows_.end() && it->second;
}

bool ZX11Backend::TranslateTouch(void* raw) {
  XEvent& e = *static_cast<XEvent*>(raw);
  if (xiOpcode_ < 0 || e.type != GenericEvent || e.xcookie.extension != xiOpcode_) return false;
  ::Display* d = static_cast<::Display*>(display_);
  if (!XGetEventData(d, &e.xcookie)) return true;
  int32_t message = 0;
  switch (e.xcookie.evtype) {
    case XI_TouchBegin: message = zmsg::kTouchDown; break;
    case XI_TouchUpdate: message = zmsg::kTouchUpdate; break;
    case XI_TouchEnd: message = zmsg::kTouchUp; break;
    default: break;
  }
  if (message) {
    const auto* de = static_cast<const XIDeviceEvent*>(e.xcookie.data);
    ZBackendWindow h = 0;
    if (FindX(de->event, &h)) {
      // A touch is always in contact with the first button.
      ZWindowMessage m = ZWindowMessage::Make(message, h, int64_t(de->detail), 1);
      m.x = int32_t(std::lround(de->event_x));
      m.y = int32_t(std::lround(de->event_y));
      Queue(m);
    }
  }
  XFreeEventData(d, &e.xcookie);
  return true;
}
