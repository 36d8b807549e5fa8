// Sections: helpers (keys, resources, text, double clicks) · opening · windows ·
// pointer and cursors · monitors · presenting · events.
#include "gui/window/x11/x11_backend.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/clock.h"
#include "graphics/core/bitmap.h"
#include "graphics/opengl/opengl_drawer.h"
#include "gui/window/input_event.h"
#include "gui/window/x11/uri_list.h"
#include "gui/window/x11/x11_clipboard.h"
#include "gui/window/x11/x11_glx.h"

namespace kv::gui_internal {

// ---- helpers ---------------------------------------------------------------------

int32_t KeyCodeOfKeysym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return int32_t(keysym - XK_a + 'A');
  if (keysym >= XK_A && keysym <= XK_Z) return int32_t(keysym);
  if (keysym >= XK_0 && keysym <= XK_9) return int32_t(keysym);
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return int32_t(keysym - XK_KP_0 + 96);
  if (keysym >= XK_F1 && keysym <= XK_F12) return int32_t(keysym - XK_F1 + 112);
  switch (keysym) {
    case XK_BackSpace: return 8;
    case XK_Tab:
    case XK_ISO_Left_Tab: return 9;
    case XK_Return:
    case XK_KP_Enter: return 13;
    case XK_Shift_L:
    case XK_Shift_R: return 16;
    case XK_Control_L:
    case XK_Control_R: return 17;
    case XK_Alt_L:
    case XK_Alt_R: return 18;
    case XK_Escape: return 27;
    case XK_space: return 32;
    case XK_Prior: return 33;
    case XK_Next: return 34;
    case XK_End: return 35;
    case XK_Home: return 36;
    case XK_Left: return 37;
    case XK_Up: return 38;
    case XK_Right: return 39;
    case XK_Down: return 40;
    case XK_Insert: return 45;
    case XK_Delete: return 46;
    default: return 0;
  }
}

double ScaleFromResources(const char* resources) {
  if (!resources) return 1.0;
  const char* key = "Xft.dpi:";
  for (const char* line = resources; *line;) {
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    size_t n = std::strlen(key);
    if (size_t(end - line) > n && std::strncmp(line, key, n) == 0) {
      const char* p = line + n;
      while (p < end && (*p == ' ' || *p == '\t')) ++p;
      double dpi = 0;
      auto r = std::from_chars(p, end, dpi);
      // A nonsense value keeps the plain scale rather than a window of no size.
      if (r.ec == std::errc() && dpi >= 24 && dpi <= 960) return dpi / 96.0;
      return 1.0;
    }
    line = *end ? end + 1 : end;
  }
  return 1.0;
}

// The UTF-8 bytes of a code point into out (4 bytes at most); their count.
int32_t Utf8Of(uint32_t c, char* out) {
  auto* u = reinterpret_cast<unsigned char*>(out);
  if (c < 0x80) return u[0] = uint8_t(c), 1;
  if (c < 0x800) return u[0] = uint8_t(0xC0 | (c >> 6)), u[1] = uint8_t(0x80 | (c & 0x3F)), 2;
  if (c < 0x10000)
    return u[0] = uint8_t(0xE0 | (c >> 12)), u[1] = uint8_t(0x80 | ((c >> 6) & 0x3F)),
           u[2] = uint8_t(0x80 | (c & 0x3F)), 3;
  return u[0] = uint8_t(0xF0 | (c >> 18)), u[1] = uint8_t(0x80 | ((c >> 12) & 0x3F)),
         u[2] = uint8_t(0x80 | ((c >> 6) & 0x3F)), u[3] = uint8_t(0x80 | (c & 0x3F)), 4;
}

void AppendUtf16(const char* s, int32_t n, std::vector<char16_t>& out) {
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  for (int32_t i = 0; i < n;) {
    uint32_t c = u[i];
    int32_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) {
      ++i;
      continue;
    }
    if (len > 1) c &= 0x7F >> len;
    bool ok = true;
    for (int32_t k = 1; k < len; ++k) {
      if ((u[i + k] & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (u[i + k] & 0x3F);
    }
    i += ok ? len : 1;
    if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
}

bool ZDoubleClicks::Press(int32_t button, int64_t timeMs, int32_t x, int32_t y) {
  bool dbl = button_ == button && timeMs - time_ >= 0 && timeMs - time_ <= 500 && std::abs(x - x_) <= 4 &&
             std::abs(y - y_) <= 4;
  // A third press starts over, as after a double click the next press is a plain one.
  button_ = dbl ? 0 : button;
  time_ = timeMs;
  x_ = x;
  y_ = y;
  return dbl;
}

}  // namespace kv::gui_internal

using namespace kv::gui_internal;

namespace {

std::mutex g_errorLock;
std::string g_lastError;

// Xlib's own says "X connection to ... broken" on stderr; the owner of the connection
// says what it means.
int QuietIOError(::Display*) { return 0; }

void MarkLost(::Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }

int RecordError(::Display* d, XErrorEvent* e) {
  char text[256] = {0};
  XGetErrorText(d, e->error_code, text, sizeof text - 1);
  std::lock_guard<std::mutex> hold(g_errorLock);
  g_lastError = text;
  return 0;
}

::Display* D(void* p) { return static_cast<::Display*>(p); }

}  // namespace

void kv::gui_internal::InstallX11ErrorHandler() {
  static std::once_flag handler;
  std::call_once(handler, [] {
    XSetErrorHandler(RecordError);
    XSetIOErrorHandler(QuietIOError);
  });
}

void kv::gui_internal::WatchX11Connection(void* display, std::atomic<bool>* lost) {
  XSetIOErrorExitHandler(D(display), MarkLost, lost);
}

void* kv::gui_internal::OpenX11Display(const char* name) {
  for (int attempt = 0;; ++attempt) {
    if (::Display* d = XOpenDisplay(name)) return d;
    // No display named at all needs no second try.
    if (attempt == 4 || (!name && !std::getenv("DISPLAY"))) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20 << attempt));
  }
}

std::string kv::gui_internal::TakeX11Error() {
  std::lock_guard<std::mutex> hold(g_errorLock);
  std::string e;
  e.swap(g_lastError);
  return e;
}

namespace {

uint8_t ModifiersOf(unsigned int state) {
  uint8_t m = 0;
  if (state & Button1Mask) m |= zinput::kLeftButton;
  if (state & Button2Mask) m |= zinput::kMiddleButton;
  if (state & Button3Mask) m |= zinput::kRightButton;
  if (state & ControlMask) m |= zinput::kCtrl;
  if (state & Mod1Mask) m |= zinput::kAlt;
  if (state & ShiftMask) m |= zinput::kShift;
  return m;
}

}  // namespace

struct ZX11Backend::Window {
  ::Window xw = 0;
  ZRect rect;
  // The size hints last given (WM_NORMAL_HINTS).
  ZPoint minimal{0, 0}, maximal{-1, -1};
  bool visible = false;
  bool iconic = false;
  bool mapped = false;
  bool exposed = false;
  bool trackLeave = false;
  bool hidden = false;
  // Our own moves and resizes not yet confirmed: the confirmations of earlier ones
  // would report a rectangle already replaced.
  int32_t pendingConfigures = 0;
  // The size the server last reported (a real event's): the drawable's.
  ZPoint serverSize{0, 0};
  // The parent as the events so far tell it (an event in the queue was made under the
  // parent of its time, not of now); the one the program asked for; and whether a
  // window manager's frame has told where it put the window since it took it.
  ::Window parent = 0, askedParent = 0;
  bool placedInFrame = false;
  ::Window cursor = 0;
  XIC ic = nullptr;
  // The shared-memory image, as large as the window was when it was made.
  XShmSegmentInfo shm{};
  XImage* image = nullptr;
  GC gc = nullptr;
  // The GL FBConfig's visual for windows made for OpenGL; null: the screen's.
  Visual* visual = nullptr;
  int depth = 0;
  bool dropTarget = false;
  // The window manager's maximised state as last reported (kSize 4).
  bool wmMaximized = false;
  uint32_t paintedCount = 0;
  // The control map last published ("_KV_CONTROLS").
  std::string controls;
};

// ---- opening ---------------------------------------------------------------------

std::unique_ptr<ZX11Backend> ZX11Backend::Open(const char* name, std::string& why) {
  InstallX11ErrorHandler();
  ::Display* d = static_cast<::Display*>(OpenX11Display(name));
  if (!d) {
    const char* shown = name ? name : std::getenv("DISPLAY");
    why = std::string("cannot open display \"") + (shown ? shown : "") + "\"";
    return nullptr;
  }
  return std::unique_ptr<ZX11Backend>(new ZX11Backend(d));
}

namespace {
std::atomic<int32_t> g_liveBackends{0};

// The backend whose windows a wait on its thread keeps painted: the latest made.
std::mutex g_busyLock;
ZX11Backend* g_busyBackend = nullptr;
std::thread::id g_busyThread;
}  // namespace

ZX11Backend::ZX11Backend(void* display) : display_(display) {
  {
    std::lock_guard<std::mutex> hold(g_busyLock);
    g_busyBackend = this;
    g_busyThread = std::this_thread::get_id();
  }
  ::Display* d = D(display_);
  WatchX11Connection(display_, &lost_);
  screen_ = DefaultScreen(d);
  root_ = RootWindow(d, screen_);
  wmProtocols_ = Intern("WM_PROTOCOLS");
  wmDelete_ = Intern("WM_DELETE_WINDOW");
  wmPing_ = Intern("_NET_WM_PING");
  // Held keys repeat as presses only, without a release between them.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(d, True, &supported);
  int major = 0, minor = 0;
  Bool pixmaps = False;
  // Shared memory works only on a local server; a failed attach turns it off later.
  shm_ = XShmQueryVersion(d, &major, &minor, &pixmaps) == True;
  XSetLocaleModifiers("");
  im_ = XOpenIM(d, nullptr, nullptr, nullptr);
  if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
  glx_ = std::make_unique<ZGlxDisplay>(display_, screen_);
  // Windows of the window system get their GL surfaces here while an X11 backend is
  // open (a test's own factory stays in place).
  if (g_liveBackends.fetch_add(1) == 0 && !g_windowGlFactorySlot.Get())
    g_windowGlFactorySlot.Set(&ZX11GlFactory::Instance());
  InitTouch();
  workAreaAtom_ = Intern("_NET_WORKAREA");
  int rrErrorBase = 0;
  if (XRRQueryExtension(d, &rrEventBase_, &rrErrorBase))
    XRRSelectInput(d, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  else
    rrEventBase_ = -1;
  XSelectInput(d, root_, PropertyChangeMask);
}

ZX11Backend::~ZX11Backend() {
  {
    std::lock_guard<std::mutex> hold(g_busyLock);
    if (g_busyBackend == this) g_busyBackend = nullptr;
  }
  ::Display* d = D(display_);
  while (!windows_.empty()) DestroyWindow(windows_.begin()->first);
  // The texture records are process-wide: they go before the contexts they name.
  if (glx_->GlobalHost()) ZDrawerOpenGL::ShutdownAll(glx_->GlobalHost());
  glx_.reset();
  if (g_liveBackends.fetch_sub(1) == 1 && g_windowGlFactorySlot.Get() == &ZX11GlFactory::Instance())
    g_windowGlFactorySlot.Set(nullptr);
  for (auto& [kind, c] : systemCursors_) XFreeCursor(d, c);
  for (auto& [id, c] : customCursors_) XFreeCursor(d, c);
  if (im_) XCloseIM(static_cast<XIM>(im_));
  XCloseDisplay(d);
  for (int fd : wakePipe_)
    if (fd >= 0) close(fd);
}

ZGlxDisplay& ZX11Backend::Glx() { return *glx_; }

unsigned long ZX11Backend::Intern(const char* name) { return XInternAtom(D(display_), name, False); }

std::string ZX11Backend::TakeLastError() {
  XSync(D(display_), False);
  return TakeX11Error();
}

// ---- windows ---------------------------------------------------------------------

ZX11Backend::Window* ZX11Backend::Find(ZBackendWindow w) {
  auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : it->second.get();
}

ZX11Backend::Window* ZX11Backend::FindX(unsigned long xw, ZBackendWindow* handle) {
  auto it = byX_.find(xw);
  if (it == byX_.end()) return nullptr;
  if (handle) *handle = it->second;
  return Find(it->second);
}

ZPoint ZX11Backend::DrawableSize(ZBackendWindow w) {
  Window* win = Find(w);
  return win ? win->serverSize : ZPoint{0, 0};
}

unsigned long ZX11Backend::XWindow(ZBackendWindow w) {
  Window* win = Find(w);
  return win ? win->xw : 0;
}

unsigned long ZX11Backend::CursorOf(ZBackendWindow w) {
  Window* win = Find(w);
  return win ? win->cursor : 0;
}

ZBackendWindow ZX11Backend::CreateWindow(const ZBackendWindowSpec& spec) {
  ::Display* d = D(display_);
  auto win = std::make_unique<Window>();
  win->rect = spec.rect;
  win->hidden = spec.hidden;
  int32_t w = std::max(1, spec.rect.Width()), h = std::max(1, spec.rect.Height());
  XSetWindowAttributes a{};
  a.background_pixel = BlackPixel(d, screen_);
  a.event_mask = ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask | KeyReleaseMask |
                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                 PropertyChangeMask;
  a.bit_gravity = NorthWestGravity;
  unsigned long mask = CWBackPixel | CWEventMask | CWBitGravity;
  if (spec.hidden) {
    a.override_redirect = True;
    a.event_mask = StructureNotifyMask;
    mask |= CWOverrideRedirect;
  }
  int depth = CopyFromParent;
  Visual* visual = CopyFromParent;
  if (spec.glVisual && glx_->Ready()) {
    win->visual = visual = static_cast<Visual*>(glx_->Visual());
    win->depth = depth = glx_->Depth();
    a.colormap = glx_->Colormap();
    a.border_pixel = 0;
    mask |= CWColormap | CWBorderPixel;
  }
  win->parent = win->askedParent = root_;
  win->xw = XCreateWindow(d, root_, spec.rect.left, spec.rect.top, unsigned(w), unsigned(h), 0, depth, InputOutput,
                          visual, mask, &a);
  if (!win->xw) return 0;
  ::Window xw = win->xw;
  if (!spec.hidden) {
    // No frame from the window manager: the frame is drawn by the window control.
    long motif[5] = {2, 0, 0, 0, 0};
    unsigned long hints = Intern("_MOTIF_WM_HINTS");
    XChangeProperty(d, xw, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    std::string name = X11ProgramName(), klass = name;
    if (!klass.empty() && klass[0] >= 'a' && klass[0] <= 'z') klass[0] = char(klass[0] - 'a' + 'A');
    XClassHint cls;
    cls.res_name = name.data();
    cls.res_class = klass.data();
    XSetClassHint(d, xw, &cls);
    // The ping lets the window manager tell a hung window from a busy one.
    ::Atom protocols[2] = {::Atom(wmDelete_), ::Atom(wmPing_)};
    XSetWMProtocols(d, xw, protocols, 2);
    long pid = long(getpid());
    XChangeProperty(d, xw, Intern("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256] = {0};
    if (gethostname(host, sizeof host - 1) == 0)
      XChangeProperty(d, xw, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<unsigned char*>(host), int(std::strlen(host)));
    XSizeHints size{};
    size.flags = USPosition | PPosition;
    size.x = spec.rect.left;
    size.y = spec.rect.top;
    XSetWMNormalHints(d, xw, &size);
    if (!spec.showInTaskbar) {
      ::Atom skip[2] = {::Atom(Intern("_NET_WM_STATE_SKIP_TASKBAR")), ::Atom(Intern("_NET_WM_STATE_SKIP_PAGER"))};
      XChangeProperty(d, xw, Intern("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(skip), 2);
    }
    SelectTouch(xw);
    if (im_)
      win->ic = XCreateIC(static_cast<XIM>(im_), XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                          xw, XNFocusWindow, xw, nullptr);
  }
  win->gc = XCreateGC(d, xw, 0, nullptr);
  ZBackendWindow handle = next_++;
  byX_[xw] = handle;
  windows_[handle] = std::move(win);
  SetTitle(handle, spec.title);
  return handle;
}

void ZX11Backend::FreeShm(Window& win) {
  if (!win.image) return;
  ::Display* d = D(display_);
  if (win.shm.shmaddr) {
    XShmDetach(d, &win.shm);
    XSync(d, False);
    shmdt(win.shm.shmaddr);
    win.shm.shmaddr = nullptr;
  }
  win.image->data = nullptr;
  XDestroyImage(win.image);
  win.image = nullptr;
}

void ZX11Backend::DestroyWindow(ZBackendWindow w) {
  Window* win = Find(w);
  if (!win) return;
  ::Display* d = D(display_);
  FreeShm(*win);
  if (win->ic) XDestroyIC(win->ic);
  if (win->gc) XFreeGC(d, win->gc);
  XDestroyWindow(d, win->xw);
  XFlush(d);
  byX_.erase(win->xw);
  windows_.erase(w);
  if (active_ == w) active_ = 0;
  if (grabbed_ == w) grabbed_ = 0;
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [w](const ZWindowMessage& m) { return m.window == w; }),
               queue_.end());
}

void ZX11Backend::SetTitle(ZBackendWindow w, const ZString& title) {
  Window* win = Find(w);
  if (!win) return;
  std::string text = title.ToUtf8();
  ::Display* d = D(display_);
  XChangeProperty(d, win->xw, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  XStoreName(d, win->xw, text.c_str());
}

void ZX11Backend::SetRect(ZBackendWindow w, const ZRect& rect) {
  Window* win = Find(w);
  // The server confirms a change only: a request for the rectangle asked for last
  // would leave a confirmation counted that never comes, and the next resize made by
  // another client would be taken for it.
  if (!win || rect == win->rect) return;
  // A window manager holds a window to the size hints it has: hints that leave out the
  // new size (a fixed-size window's old one) go first, or the request is cut to them.
  // A fixed direction stays fixed, at the new size; a range widens to take it only.
  const ZPoint size{rect.Width(), rect.Height()};
  ZPoint minimal = win->minimal, maximal = win->maximal;
  auto fit = [](int32_t& low, int32_t& high, int32_t wanted) {
    if (high > 0 && low == high) {
      low = high = wanted;
      return;
    }
    low = std::min(low, wanted);
    if (high > 0) high = std::max(high, wanted);
  };
  fit(minimal.x, maximal.x, size.x);
  fit(minimal.y, maximal.y, size.y);
  if (!(minimal == win->minimal && maximal == win->maximal)) SetSizeLimits(w, minimal, maximal);
  // Only a new size is sure to come back from the server: a reparenting window manager
  // moves its frame, and tells of a move with an event of its own only. Unframed (not
  // yet mapped, or with no window manager) the server tells of each move as well.
  const bool moves = rect.left != win->rect.left || rect.top != win->rect.top;
  if (size.x != win->rect.Width() || size.y != win->rect.Height() || (moves && win->parent == root_))
    ++win->pendingConfigures;
  win->rect = rect;
  XMoveResizeWindow(D(display_), win->xw, rect.left, rect.top, unsigned(std::max(1, rect.Width())),
                    unsigned(std::max(1, rect.Height())));
  XFlush(D(display_));
}

ZRect ZX11Backend::GetRect(ZBackendWindow w) {
  Window* win = Find(w);
  return win ? win->rect : ZRect();
}

void ZX11Backend::Show(ZBackendWindow w) {
  Window* win = Find(w);
  if (!win || win->hidden) return;
  win->visible = true;
  win->iconic = false;
  XMapRaised(D(display_), win->xw);
  // Without a window manager the map keeps our place; with one, ask again for it.
  XMoveWindow(D(display_), win->xw, win->rect.left, win->rect.top);
  XFlush(D(display_));
}

void ZX11Backend::Hide(ZBackendWindow w) {
  Window* win = Find(w);
  if (!win) return;
  win->visible = false;
  if (grabbed_ == w) Grab(w, false);
  XWithdrawWindow(D(display_), win->xw, screen_);
  XFlush(D(display_));
}

bool ZX11Backend::IsVisible(ZBackendWindow w) {
  Window* win = Find(w);
  return win && win->visible;
}

void ZX11Backend::Iconify(ZBackendWindow w) {
  Window* win = Find(w);
  if (!win) return;
  win->iconic = true;
  XIconifyWindow(D(display_), win->xw, screen_);
  XFlush(D(display_));
}

void ZX11Backend::Restore(ZBackendWindow w) {
  Window* win = Find(w);
  if (!win) return;
  win->iconic = false;
  if (win->visible) XMapRaised(D(display_), win->xw);
  XFlush(D(display_));
}

bool ZX11Backend::WindowManagerMaximizes() {
  ::Display* d = D(display_);
  ::Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A window manager that runs names its check window on the root; _NET_SUPPORTED
  // alone may be left over from one that ended.
  ::Window check = 0;
  if (XGetWindowProperty(d, root_, Intern("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (count == 1 && format == 32) check = *reinterpret_cast<::Window*>(data);
    XFree(data);
  }
  if (check == 0) return false;
  // The check window must exist (a stale id raises an error, recorded, not fatal).
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, check, &attributes)) return false;
  return ListsBothMaximizedStates(root_, "_NET_SUPPORTED", 4096);
}

bool ZX11Backend::StateSaysMaximized(unsigned long xwindow) {
  return ListsBothMaximizedStates(xwindow, "_NET_WM_STATE", 64);
}

bool ZX11Backend::ListsBothMaximizedStates(unsigned long xwindow, const char* property, long atoms) {
  ::Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool vertical = false, horizontal = false;
  if (XGetWindowProperty(D(display_), xwindow, Intern(property), 0, atoms, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    const ::Atom* list = reinterpret_cast<const ::Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      vertical = vertical || list[i] == Intern("_NET_WM_STATE_MAXIMIZED_VERT");
      horizontal = horizontal || list[i] == Intern("_NET_WM_STATE_MAXIMIZED_HORZ");
    }
    XFree(data);
  }
  return vertical && horizontal;
}

bool ZX11Backend::SetMaximized(ZBackendWindow w, bool on) {
  Window* win = Find(w);
  if (!win || win->hidden || !WindowManagerMaximizes()) return false;
  ::Display* d = D(display_);
  const ::Atom vertical = Intern("_NET_WM_STATE_MAXIMIZED_VERT"), horizontal = Intern("_NET_WM_STATE_MAXIMIZED_HORZ");
  if (!win->mapped) {
    // Not managed yet: the state goes into the property, which the manager reads at the map.
    std::vector<::Atom> atoms;
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, win->xw, Intern("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
      const ::Atom* old = reinterpret_cast<const ::Atom*>(data);
      for (unsigned long i = 0; i < count; ++i)
        if (old[i] != vertical && old[i] != horizontal) atoms.push_back(old[i]);
      XFree(data);
    }
    if (on) atoms.insert(atoms.end(), {vertical, horizontal});
    XChangeProperty(d, win->xw, Intern("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
  } else {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win->xw;
    e.xclient.message_type = Intern("_NET_WM_STATE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
    e.xclient.data.l[1] = long(vertical);
    e.xclient.data.l[2] = long(horizontal);
    e.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(d, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }
  XFlush(d);
  return true;
}

bool ZX11Backend::IsIconified(ZBackendWindow w) {
  Window* win = Find(w);
  return win && win->iconic;
}

void ZX11Backend::Activate(ZBackendWindow w) {
  Window* win = Find(w);
  if (!win || !win->visible) return;
  ::Display* d = D(display_);
  XRaiseWindow(d, win->xw);
  // A window manager decides on _NET_ACTIVE_WINDOW; without one the focus is ours to set.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = win->xw;
  e.xclient.message_type = Intern("_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  if (win->mapped) XSetInputFocus(d, win->xw, RevertToParent, CurrentTime);
  XFlush(d);
  active_ = w;
}

void ZX11Backend::SetOwner(ZBackendWindow w, ZBackendWindow owner) {
  Window* win = Find(w);
  if (!win) return;
  Window* o = Find(owner);
  if (o)
    XSetTransientForHint(D(display_), win->xw, o->xw);
  else
    XDeleteProperty(D(display_), win->xw, XA_WM_TRANSIENT_FOR);
  XFlush(D(display_));
}

void ZX11Backend::SetDialog(ZBackendWindow w, bool dialog) {
  Window* win = Find(w);
  if (!win || win->hidden) return;
  ::Display* d = D(display_);
  ::Atom type = ::Atom(Intern(dialog ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL"));
  XChangeProperty(d, win->xw, Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  // Still no frame of the manager's; a dialog is answered or closed, never put away
  // or made to fill the screen, so its menu offers only moving, sizing and closing.
  constexpr long kFunctions = 1, kDecorations = 2, kResize = 2, kMove = 4, kClose = 32;
  long motif[5] = {kDecorations, 0, 0, 0, 0};
  if (dialog) {
    motif[0] |= kFunctions;
    motif[1] = kResize | kMove | kClose;
  }
  const unsigned long hints = Intern("_MOTIF_WM_HINTS");
  XChangeProperty(d, win->xw, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
  XFlush(d);
}

void ZX11Backend::Reparent(ZBackendWindow w, uint64_t parent) {
  Window* win = Find(w);
  if (!win) return;
  // The parent is a foreign X window id or one of our handles.
  ::Window p = parent == 0 ? root_ : ::Window(parent);
  if (Window* ours = Find(ZBackendWindow(parent))) p = ours->xw;
  int32_t x = parent == 0 ? win->rect.left : 0, y = parent == 0 ? win->rect.top : 0;
  win->askedParent = p;
  XReparentWindow(D(display_), win->xw, p, x, y);
  XFlush(D(display_));
}

// ---- pointer and cursors ---------------------------------------------------------

unsigned long ZX11Backend::SystemCursor(int32_t kind) {
  // Kinds that show the same cursor share one.
  kind = std::clamp(kind, 0, 15);
  if (kind >= 6 && kind <= 8) kind = 0;
  if (kind == 14) kind = 4;
  if (kind == 15) kind = 5;
  auto it = systemCursors_.find(kind);
  if (it != systemCursors_.end()) return it->second;
  ::Display* d = D(display_);
  ::Cursor c = 0;
  if (kind == 13) {
    // No pointer: a cursor of one transparent pixel.
    char bits[1] = {0};
    Pixmap blank = XCreateBitmapFromData(d, root_, bits, 1, 1);
    XColor black{};
    c = XCreatePixmapCursor(d, blank, blank, &black, &black, 0, 0);
    XFreePixmap(d, blank);
  } else {
    struct Shape {
      const char* name;
      unsigned int font;
    };
    static const Shape shapes[16] = {
        {"left_ptr", XC_left_ptr},   {"watch", XC_watch},
        {"crosshair", XC_crosshair}, {"xterm", XC_xterm},
        {"hand2", XC_hand2},         {"crossed_circle", XC_X_cursor},
        {"left_ptr", XC_left_ptr},   {"left_ptr", XC_left_ptr},
        {"left_ptr", XC_left_ptr},   {"fleur", XC_fleur},
        {"bottom_right_corner", XC_bottom_right_corner},
        {"sb_v_double_arrow", XC_sb_v_double_arrow},
        {"sb_h_double_arrow", XC_sb_h_double_arrow},
        {"left_ptr", XC_left_ptr},   {"hand2", XC_hand2},
        {"crossed_circle", XC_X_cursor}};
    const Shape& s = shapes[kind];
    c = XcursorLibraryLoadCursor(d, s.name);
    if (!c) c = XCreateFontCursor(d, s.font);
  }
  systemCursors_[kind] = c;
  return c;
}

uint64_t ZX11Backend::CreateCursor(const ZBitmap& image, int32_t hotX, int32_t hotY, uint8_t alphaThreshold) {
  if (image.IsEmpty() || image.IsCompact()) return 0;
  int32_t w = image.Width(), h = image.Height();
  XcursorImage* img = XcursorImageCreate(w, h);
  if (!img) return 0;
  img->xhot = unsigned(std::clamp(hotX, 0, w - 1));
  img->yhot = unsigned(std::clamp(hotY, 0, h - 1));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t p = image.PixelWord(x, y);
      // Below the threshold a pixel is transparent, otherwise fully opaque.
      img->pixels[size_t(y) * size_t(w) + size_t(x)] = (p >> 24) < alphaThreshold ? 0u : (p | 0xFF000000u);
    }
  ::Cursor c = XcursorImageLoadCursor(D(display_), img);
  XcursorImageDestroy(img);
  if (!c) return 0;
  uint64_t id = nextCursor_++;
  customCursors_[id] = c;
  return id;
}

void ZX11Backend::FreeCursor(uint64_t cursor) {
  auto it = customCursors_.find(cursor);
  if (it == customCursors_.end()) return;
  for (auto& [h, win] : windows_)
    if (win->cursor == it->second) {
      XUndefineCursor(D(display_), win->xw);
      win->cursor = 0;
    }
  XFreeCursor(D(display_), it->second);
  customCursors_.erase(it);
}

void ZX11Backend::SetCursor(ZBackendWindow w, int32_t kind, uint64_t custom) {
  Window* win = Find(w);
  if (!win) return;
  ::Cursor c = 0;
  if (custom) {
    auto it = customCursors_.find(custom);
    if (it != customCursors_.end()) c = it->second;
  }
  if (!c) c = SystemCursor(kind);
  if (c == win->cursor) return;
  win->cursor = c;
  XDefineCursor(D(display_), win->xw, c);
  XFlush(D(display_));
}

void ZX11Backend::Grab(ZBackendWindow w, bool on) {
  ::Display* d = D(display_);
  Window* win = Find(w);
  if (on) {
    if (!win || !win->mapped) return;
    int r = XGrabPointer(d, win->xw, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime);
    if (r == GrabSuccess) grabbed_ = w;
  } else if (grabbed_ == w) {
    XUngrabPointer(d, CurrentTime);
    grabbed_ = 0;
  }
  XFlush(d);
}

ZPoint ZX11Backend::QueryPointer() {
  if (dnd_.delivering) return dnd_.screenPoint;
  ::Window rootReturn = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(D(display_), root_, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

void ZX11Backend::WarpPointer(ZPoint screen) {
  ::Display* d = D(display_);
  XWarpPointer(d, None, root_, 0, 0, 0, 0, screen.x, screen.y);
  XSync(d, False);
  // The warp must not come back as mouse input: drop every move already queued.
  XEvent e;
  while (XCheckMaskEvent(d, PointerMotionMask, &e)) {
  }
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [](const ZWindowMessage& m) { return m.message == zmsg::kMouseMove; }),
               queue_.end());
}

void ZX11Backend::TrackLeave(ZBackendWindow w) {
  if (Window* win = Find(w)) win->trackLeave = true;
}

uint8_t ZX11Backend::QueryModifiers() {
  ::Window rootReturn = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(D(display_), root_, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
  return ModifiersOf(mask);
}

// ---- monitors --------------------------------------------------------------------

std::vector<ZBackendMonitor> ZX11Backend::Monitors() {
  ::Display* d = D(display_);
  double scale = ScaleFromResources(XResourceManagerString(d));
  std::vector<ZBackendMonitor> out;
  int eventBase = 0, errorBase = 0;
  if (XRRQueryExtension(d, &eventBase, &errorBase)) {
    // The monitors RandR names (the outputs' own, or those `xrandr --setmonitor` split a
    // screen into) are what desktops place windows on; a server before RandR 1.5 has the
    // CRTCs only.
    int major = 0, minor = 0, count = 0;
    const bool named = XRRQueryVersion(d, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    if (XRRMonitorInfo* monitors = named ? XRRGetMonitors(d, root_, True, &count) : nullptr) {
      for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& info = monitors[i];
        if (info.width <= 0 || info.height <= 0) continue;
        ZBackendMonitor m;
        m.area = {info.x, info.y, info.x + info.width - 1, info.y + info.height - 1};
        m.scale = scale;
        m.primary = info.primary != 0;
        out.push_back(m);
      }
      XRRFreeMonitors(monitors);
    }
  }
  if (out.empty() && XRRQueryExtension(d, &eventBase, &errorBase)) {
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root_)) {
      RROutput primary = XRRGetOutputPrimary(d, root_);
      RRCrtc primaryCrtc = 0;
      if (primary)
        if (XRROutputInfo* o = XRRGetOutputInfo(d, res, primary)) {
          primaryCrtc = o->crtc;
          XRRFreeOutputInfo(o);
        }
      for (int i = 0; i < res->ncrtc; ++i) {
        XRRCrtcInfo* c = XRRGetCrtcInfo(d, res, res->crtcs[i]);
        if (!c) continue;
        if (c->mode != None && c->width > 0 && c->height > 0) {
          ZBackendMonitor m;
          m.area = {c->x, c->y, c->x + int32_t(c->width) - 1, c->y + int32_t(c->height) - 1};
          m.scale = scale;
          m.primary = res->crtcs[i] == primaryCrtc;
          out.push_back(m);
        }
        XRRFreeCrtcInfo(c);
      }
      XRRFreeScreenResources(res);
    }
  }
  if (out.empty()) {
    ZBackendMonitor m;
    m.area = {0, 0, DisplayWidth(d, screen_) - 1, DisplayHeight(d, screen_) - 1};
    m.scale = scale;
    out.push_back(m);
  }
  if (std::none_of(out.begin(), out.end(), [](const ZBackendMonitor& m) { return m.primary; })) out[0].primary = true;
  // The desktop's work area (panels left out), cut to each monitor.
  ZRect work{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  ::Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, root_, Intern("_NET_WORKAREA"), 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32 && count >= 4) {
    const long* v = reinterpret_cast<const long*>(data);
    work = {int32_t(v[0]), int32_t(v[1]), int32_t(v[0] + v[2] - 1), int32_t(v[1] + v[3] - 1)};
  }
  if (data) XFree(data);
  for (ZBackendMonitor& m : out) {
    m.workArea = {std::max(m.area.left, work.left), std::max(m.area.top, work.top),
                  std::min(m.area.right, work.right), std::min(m.area.bottom, work.bottom)};
    if (m.workArea.right < m.workArea.left || m.workArea.bottom < m.workArea.top) m.workArea = m.area;
  }
  return out;
}

double ZX11Backend::WindowScale(ZBackendWindow) { return ScaleFromResources(XResourceManagerString(D(display_))); }

// ---- presenting ------------------------------------------------------------------

void ZX11Backend::DisableShm() {
  for (auto& [h, win] : windows_) FreeShm(*win);
  shm_ = false;
}

void kv::gui_internal::RepaintExposedWhileBusy() {
  // Held throughout: the backend is not destroyed under the repaint.
  std::lock_guard<std::mutex> hold(g_busyLock);
  if (g_busyBackend && g_busyThread == std::this_thread::get_id()) g_busyBackend->RepaintExposed();
}

void ZX11Backend::RepaintExposed() {
  if (lost_) return;
  ::Display* d = D(display_);
  for (auto& [h, win] : windows_) {
    XEvent e;
    bool put = false;
    while (!lost_ && XCheckTypedWindowEvent(d, win->xw, Expose, &e)) {
      if (shm_ && win->image) {
        const XExposeEvent& x = e.xexpose;
        const int32_t right = std::min(x.x + x.width, win->image->width);
        const int32_t bottom = std::min(x.y + x.height, win->image->height);
        if (right > x.x && bottom > x.y) {
          XShmPutImage(d, win->xw, win->gc, win->image, x.x, x.y, x.x, x.y, unsigned(right - x.x),
                       unsigned(bottom - x.y), False);
          put = true;
        }
      }
      Translate(&e);
    }
    // The segment is the next present's: the server must be done with it.
    if (put) XSync(d, False);
  }
}

void ZX11Backend::Present(ZBackendWindow w, const ZBitmap& backBuffer, const ZRect& part) {
  Window* win = Find(w);
  if (!win || backBuffer.IsEmpty() || backBuffer.IsCompact()) return;
  ::Display* d = D(display_);
  int32_t bw = backBuffer.Width(), bh = backBuffer.Height();
  int32_t left = std::max(part.left, 0), top = std::max(part.top, 0);
  int32_t right = std::min({part.right, bw - 1, win->rect.Width() - 1});
  int32_t bottom = std::min({part.bottom, bh - 1, win->rect.Height() - 1});
  if (right < left || bottom < top) return;
  Visual* visual = win->visual ? win->visual : DefaultVisual(d, screen_);
  int depth = win->visual ? win->depth : DefaultDepth(d, screen_);
  if (shm_ && (!win->image || win->image->width < bw || win->image->height < bh)) {
    FreeShm(*win);
    XImage* img = XShmCreateImage(d, visual, unsigned(depth), ZPixmap, nullptr, &win->shm, unsigned(bw),
                                  unsigned(bh));
    if (img) {
      win->shm.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(img->height), IPC_CREAT | 0600);
      if (win->shm.shmid >= 0) {
        win->shm.shmaddr = img->data = static_cast<char*>(shmat(win->shm.shmid, nullptr, 0));
        win->shm.readOnly = False;
        bool attached = win->shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &win->shm);
        XSync(d, False);
        // Removed now: the segment goes when both sides detach.
        shmctl(win->shm.shmid, IPC_RMID, nullptr);
        std::string error = TakeLastError();
        if (attached && error.empty()) {
          win->image = img;
        } else {
          if (win->shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(win->shm.shmaddr);
          win->shm.shmaddr = nullptr;
          img->data = nullptr;
          XDestroyImage(img);
          shm_ = false;  // a remote server: the plain path from now on
        }
      } else {
        XDestroyImage(img);
        shm_ = false;
      }
    } else {
      shm_ = false;
    }
  }
  if (shm_ && win->image) {
    XImage* img = win->image;
    for (int32_t y = top; y <= bottom; ++y)
      std::memcpy(img->data + size_t(y) * size_t(img->bytes_per_line) + size_t(left) * 4,
                  backBuffer.Pixels() + size_t(y) * size_t(bw) + size_t(left), size_t(right - left + 1) * 4);
    XShmPutImage(d, win->xw, win->gc, img, left, top, left, top, unsigned(right - left + 1),
                 unsigned(bottom - top + 1), False);
    // The segment is reused by the next present: the server must be done with it.
    XSync(d, False);
    return;
  }
  // The pixel words are the server's 32-bit layout already (0xAARRGGBB, little-endian).
  XImage* img = XCreateImage(d, visual, unsigned(depth), ZPixmap, 0,
                             const_cast<char*>(reinterpret_cast<const char*>(backBuffer.Pixels())), unsigned(bw),
                             unsigned(bh), 32, bw * 4);
  if (!img) return;
  XPutImage(d, win->xw, win->gc, img, left, top, left, top, unsigned(right - left + 1), unsigned(bottom - top + 1));
  img->data = nullptr;
  XDestroyImage(img);
  XSync(d, False);
}

// ---- events ----------------------------------------------------------------------

bool ZX11Backend::TranslateScreenChange(void* raw) {
  XEvent& e = *static_cast<XEvent*>(raw);
  const bool randr = rrEventBase_ >= 0 && (e.type == rrEventBase_ + RRScreenChangeNotify || e.type == rrEventBase_ + RRNotify);
  const bool workArea = e.type == PropertyNotify && e.xproperty.window == root_ && e.xproperty.atom == workAreaAtom_;
  if (!randr && !workArea) return false;
  // Xlib's own idea of the screen's size follows.
  if (e.type == rrEventBase_ + RRScreenChangeNotify) XRRUpdateConfiguration(&e);
  for (const auto& [h, win] : windows_) {
    const bool told = std::any_of(queue_.begin(), queue_.end(), [h = h](const ZWindowMessage& m) {
      return m.message == zmsg::kDisplayChanged && m.window == h;
    });
    if (!told) Queue(ZWindowMessage::Make(zmsg::kDisplayChanged, h));
  }
  return true;
}

void ZX11Backend::Translate(void* raw) {
  if (TranslateTouch(raw) || TranslateScreenChange(raw)) return;
  XEvent& e = *static_cast<XEvent*>(raw);
  ::Display* d = D(display_);
  ZBackendWindow h = 0;
  Window* win = FindX(e.xany.window, &h);
  if (!win) return;
  auto mouse = [&](int32_t message, int32_t x, int32_t y, uint8_t mods) {
    ZWindowMessage m = ZWindowMessage::Make(message, h, mods);
    m.x = x;
    m.y = y;
    Queue(m);
  };
  switch (e.type) {
    case Expose: {
      win->exposed = true;
      ZWindowMessage m = ZWindowMessage::Make(zmsg::kExpose, h);
      m.x = e.xexpose.x;
      m.y = e.xexpose.y;
      m.x2 = e.xexpose.x + e.xexpose.width - 1;
      m.y2 = e.xexpose.y + e.xexpose.height - 1;
      Queue(m);
      break;
    }
    case MapNotify:
      win->mapped = true;
      // Mapped again by someone else (a window manager's or a pager's restore): no
      // longer iconic, or the next restore would only restore from that.
      win->iconic = false;
      // Activated before the server had mapped it (a window just shown): the focus
      // could not be set then.
      if (active_ == h) XSetInputFocus(D(display_), win->xw, RevertToParent, CurrentTime);
      break;
    case ReparentNotify:
      if (e.xreparent.window == win->xw) {
        win->parent = e.xreparent.parent;
        win->placedInFrame = false;
      }
      break;
    case UnmapNotify:
      win->mapped = false;
      win->exposed = false;
      if (grabbed_ == h) {
        // The server ended the grab with the map.
        grabbed_ = 0;
        Queue(ZWindowMessage::Make(zmsg::kCaptureChanged, h));
      }
      break;
    case ConfigureNotify: {
      if (!e.xconfigure.send_event) {
        // The drawable has this size now: what was painted for another size is cut or
        // kept in a corner, so the whole is painted again.
        const ZPoint size{e.xconfigure.width, e.xconfigure.height};
        if (!(size == win->serverSize) && win->exposed) {
          ZWindowMessage m = ZWindowMessage::Make(zmsg::kExpose, h);
          m.x = 0;
          m.y = 0;
          m.x2 = size.x - 1;
          m.y2 = size.y - 1;
          Queue(m);
        }
        win->serverSize = size;
      }
      // The size asked for last has come: whatever came before it is past. A size before
      // it is a step on the way, passed over while later ones are still to come.
      if (!e.xconfigure.send_event && win->pendingConfigures > 0) {
        // Unframed, the place is the server's and is asked for too: an earlier request's
        // event of the same size is a step on the way, not a move by another client.
        const bool placeAsked =
            win->parent != root_ || (e.xconfigure.x == win->rect.left && e.xconfigure.y == win->rect.top);
        if (e.xconfigure.width == win->rect.Width() && e.xconfigure.height == win->rect.Height() && placeAsked)
          win->pendingConfigures = 0;
        else if (--win->pendingConfigures > 0)
          break;
      }
      int32_t x = e.xconfigure.x, y = e.xconfigure.y;
      if (e.xconfigure.send_event) {
        win->placedInFrame = true;
      } else if (win->parent != root_) {
        // A real event is relative to the parent (a frame, or a host's window), and only
        // the parent's place now can be asked. A frame not yet placed is at a corner of
        // the manager's choosing: until the manager tells where it put it, the window
        // is where it was asked to be.
        if (win->parent != win->askedParent && !win->placedInFrame) {
          x = win->rect.left;
          y = win->rect.top;
        } else {
          ::Window child = 0;
          XTranslateCoordinates(d, win->xw, root_, 0, 0, &x, &y, &child);
        }
      }
      // A window manager's own event tells where the frame put the window; its size may
      // be that of a request before ours, which the real event of ours then replaces.
      const ZPoint size = e.xconfigure.send_event ? ZPoint{win->rect.Width(), win->rect.Height()}
                                                  : ZPoint{e.xconfigure.width, e.xconfigure.height};
      ZRect r{x, y, x + size.x - 1, y + size.y - 1};
      bool moved = r.left != win->rect.left || r.top != win->rect.top;
      bool sized = r.Width() != win->rect.Width() || r.Height() != win->rect.Height();
      win->rect = r;
      if (moved) {
        ZWindowMessage m = ZWindowMessage::Make(zmsg::kMove, h);
        m.x = r.left;
        m.y = r.top;
        Queue(m);
      }
      if (sized) {
        ZWindowMessage m = ZWindowMessage::Make(zmsg::kSize, h);
        m.x = r.Width();
        m.y = r.Height();
        Queue(m);
      }
      break;
    }
    case PropertyNotify:
      if (e.xproperty.atom == Intern("_NET_WM_STATE")) {
        const bool maximized = StateSaysMaximized(win->xw);
        if (maximized != win->wmMaximized) {
          win->wmMaximized = maximized;
          ZWindowMessage m = ZWindowMessage::Make(zmsg::kSize, h, 4);
          m.x = maximized ? 1 : 0;
          Queue(m);
        }
      }
      break;
    case ClientMessage:
      if (e.xclient.message_type == wmProtocols_ && ::Atom(e.xclient.data.l[0]) == wmDelete_) {
        Queue(ZWindowMessage::Make(zmsg::kClose, h));
      } else if (e.xclient.message_type == wmProtocols_ && ::Atom(e.xclient.data.l[0]) == wmPing_) {
        // Answered from the loop that handles input: a window that takes none answers none.
        XEvent pong = e;
        pong.xclient.window = root_;
        XSendEvent(d, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &pong);
        XFlush(d);
      } else
        DndMessage(&e, h);
      break;
    case SelectionNotify:
      if (e.xselection.selection == Intern("XdndSelection") && dnd_.target == h) {
        bool accepted = false;
        if (e.xselection.property != None) {
          ::Atom type = 0;
          int format = 0;
          unsigned long count = 0, after = 0;
          unsigned char* data = nullptr;
          if (XGetWindowProperty(d, win->xw, e.xselection.property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type,
                                 &format, &count, &after, &data) == Success &&
              data && format == 8) {
            std::vector<ZString> names =
                ParseUriList(std::string_view(reinterpret_cast<const char*>(data), size_t(count)));
            // The files go where the drag was let go, wherever the pointer is by now.
            dnd_.delivering = true;
            if (!names.empty() && onFilesDropped) accepted = onFilesDropped(h, names, dnd_.point);
            dnd_.delivering = false;
          }
          if (data) XFree(data);
        }
        DndFinish(accepted);
      }
      break;
    case FocusIn:
      if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab || e.xfocus.detail == NotifyPointer) break;
      active_ = h;
      if (win->ic) XSetICFocus(win->ic);
      Queue(ZWindowMessage::Make(zmsg::kSetFocus, h));
      break;
    case FocusOut:
      if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab || e.xfocus.detail == NotifyPointer) break;
      if (active_ == h) active_ = 0;
      if (win->ic) XUnsetICFocus(win->ic);
      {
        // The window that has the focus now, when it is one of ours: a popup tells its
        // own submenu from anything else by it.
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(D(display_), &focus, &revert);
        ZBackendWindow to = 0;
        if (focus != 0 && focus != PointerRoot && !FindX(focus, &to)) to = 0;
        Queue(ZWindowMessage::Make(zmsg::kKillFocus, h, 0, to == h ? 0 : int64_t(to)));
      }
      break;
    case KeyPress:
    case KeyRelease: {
      char text[64] = {0};
      KeySym sym = 0;
      int n = 0;
      if (e.type == KeyPress && win->ic) {
        Status status = 0;
        n = Xutf8LookupString(win->ic, &e.xkey, text, sizeof text - 1, &sym, &status);
        if (status == XBufferOverflow) n = 0;
        if (status != XLookupKeySym && status != XLookupBoth) sym = XLookupKeysym(&e.xkey, 0);
        if (status != XLookupChars && status != XLookupBoth) n = 0;
      } else {
        n = XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
        if (e.type == KeyRelease) n = 0;
      }
      bool alt = (e.xkey.state & Mod1Mask) != 0;
      // The modifiers as the key found them: a Ctrl released right after its key
      // (typed by a tool, or quickly) is gone by the time a query would ask.
      const int64_t mods = 2 | (int64_t(ModifiersOf(e.xkey.state)) << 8);
      int32_t code = KeyCodeOfKeysym(sym);
      if (code == 0) code = KeyCodeOfKeysym(XLookupKeysym(&e.xkey, 0));
      if (code != 0)
        Queue(ZWindowMessage::Make(e.type == KeyPress ? zmsg::kKeyDown : zmsg::kKeyUp, h, code,
                                   (alt ? 1 : 0) | mods));
      // With Alt held a key is a command, not text.
      if (e.type == KeyPress && n > 0 && !alt) {
        std::vector<char16_t> units;
        AppendUtf16(text, n, units);
        // An input method of a locale without UTF-8 gives such a key's character in
        // the locale's own bytes: the keysym names it all the same.
        if (units.empty() && sym >= 0x10000A0 && sym <= 0x110FFFF) {
          char utf8[5] = {0};
          AppendUtf16(utf8, Utf8Of(uint32_t(sym - 0x1000000), utf8), units);
        }
        for (char16_t u : units)
          if (u != 0x7F) Queue(ZWindowMessage::Make(zmsg::kChar, h, u, mods));
      }
      break;
    }
    case ButtonPress:
    case ButtonRelease: {
      unsigned int b = e.xbutton.button;
      int32_t x = e.xbutton.x, y = e.xbutton.y;
      uint8_t mods = ModifiersOf(e.xbutton.state);
      if (b == Button4 || b == Button5) {
        if (e.type == ButtonPress) {
          ZWindowMessage m = ZWindowMessage::Make(zmsg::kMouseWheel, h, mods, b == Button4 ? 120 : -120);
          m.x = x;
          m.y = y;
          Queue(m);
        }
        break;
      }
      if (b < Button1 || b > Button3) break;
      uint8_t bit = b == Button1 ? zinput::kLeftButton : b == Button2 ? zinput::kMiddleButton : zinput::kRightButton;
      // The state is the one before the event; the message carries the one after it.
      mods = e.type == ButtonPress ? uint8_t(mods | bit) : uint8_t(mods & ~bit);
      int32_t index = b == Button1 ? 0 : b == Button3 ? 1 : 2;
      if (e.type == ButtonPress) {
        static const int32_t downs[3] = {zmsg::kLeftDown, zmsg::kRightDown, zmsg::kMiddleDown};
        static const int32_t doubles[3] = {zmsg::kLeftDoubleClick, zmsg::kRightDoubleClick,
                                           zmsg::kMiddleDoubleClick};
        bool dbl = clicks_.Press(int32_t(b), int64_t(e.xbutton.time), e.xbutton.x_root, e.xbutton.y_root);
        mouse(dbl ? doubles[index] : downs[index], x, y, mods);
      } else {
        static const int32_t ups[3] = {zmsg::kLeftUp, zmsg::kRightUp, zmsg::kMiddleUp};
        mouse(ups[index], x, y, mods);
      }
      break;
    }
    case MotionNotify:
      mouse(zmsg::kMouseMove, e.xmotion.x, e.xmotion.y, ModifiersOf(e.xmotion.state));
      break;
    case LeaveNotify:
      if (e.xcrossing.mode == NotifyGrab && grabbed_ != 0 && grabbed_ != h) break;
      if (e.xcrossing.mode == NotifyGrab && grabbed_ == 0) break;
      if (e.xcrossing.mode == NotifyGrab && grabbed_ == h) {
        // Another client took the pointer: our capture is gone.
        grabbed_ = 0;
        Queue(ZWindowMessage::Make(zmsg::kCaptureChanged, h));
        break;
      }
      if (e.xcrossing.mode == NotifyNormal && e.xcrossing.detail != NotifyInferior && win->trackLeave) {
        win->trackLeave = false;
        Queue(ZWindowMessage::Make(zmsg::kMouseLeave, h));
      }
      break;
    default:
      break;
  }
}

void ZX11Backend::SetSizeLimits(ZBackendWindow w, ZPoint minimal, ZPoint maximal) {
  Window* win = Find(w);
  if (!win || win->hidden || (win->minimal == minimal && win->maximal == maximal)) return;
  win->minimal = minimal;
  win->maximal = maximal;
  XSizeHints size{};
  size.flags = USPosition | PPosition | PMinSize;
  size.x = win->rect.left;
  size.y = win->rect.top;
  size.min_width = std::max(1, minimal.x);
  size.min_height = std::max(1, minimal.y);
  if (maximal.x > 0 || maximal.y > 0) {
    size.flags |= PMaxSize;
    // One direction unlimited: as large as the server allows.
    size.max_width = maximal.x > 0 ? std::max(size.min_width, maximal.x) : 32767;
    size.max_height = maximal.y > 0 ? std::max(size.min_height, maximal.y) : 32767;
  }
  XSetWMNormalHints(D(display_), win->xw, &size);
}

void ZX11Backend::SetIcon(ZBackendWindow w, const ZBitmap& icon) {
  Window* win = Find(w);
  if (!win || win->hidden) return;
  ::Display* d = D(display_);
  if (icon.IsEmpty() || icon.IsCompact()) {
    XDeleteProperty(d, win->xw, Intern("_NET_WM_ICON"));
    XFlush(d);
    return;
  }
  // Width, height, then ARGB words, each in a long as format 32 wants on the client.
  std::vector<long> data;
  data.reserve(2 + size_t(icon.Width()) * size_t(icon.Height()));
  data.push_back(icon.Width());
  data.push_back(icon.Height());
  for (int32_t y = 0; y < icon.Height(); ++y)
    for (int32_t x = 0; x < icon.Width(); ++x) data.push_back(long(icon.PixelWord(x, y)));
  XChangeProperty(d, win->xw, Intern("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), int(data.size()));
  XFlush(d);
}

void ZX11Backend::MarkPainted(ZBackendWindow w) {
  Window* win = Find(w);
  if (!win) return;
  long count = long(++win->paintedCount);
  XChangeProperty(D(display_), win->xw, Intern("_KV_PAINTED"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&count), 1);
  XFlush(D(display_));
}

void ZX11Backend::PublishControls(ZBackendWindow w, const std::function<std::string()>& describe) {
  Window* win = Find(w);
  if (!win) return;
  std::string map = describe();
  // Most paints move nothing: the server hears changes only.
  if (map == win->controls) return;
  win->controls = std::move(map);
  XChangeProperty(D(display_), win->xw, Intern("_KV_CONTROLS"), Intern("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(win->controls.data()), int(win->controls.size()));
}

void ZX11Backend::SetAcceptsFiles(ZBackendWindow w, bool on) {
  Window* win = Find(w);
  // The window system refreshes this after every paint: the server hears changes only.
  if (!win || win->dropTarget == on) return;
  win->dropTarget = on;
  if (on) {
    long version = 5;
    XChangeProperty(D(display_), win->xw, Intern("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&version), 1);
  } else {
    XDeleteProperty(D(display_), win->xw, Intern("XdndAware"));
  }
  XSync(D(display_), False);
}

void ZX11Backend::DndFinish(bool accepted) {
  ::Display* d = D(display_);
  Window* win = Find(dnd_.target);
  if (dnd_.source && win) {
    XEvent f{};
    f.xclient.type = ClientMessage;
    f.xclient.window = dnd_.source;
    f.xclient.message_type = Intern("XdndFinished");
    f.xclient.format = 32;
    f.xclient.data.l[0] = long(win->xw);
    f.xclient.data.l[1] = accepted ? 1 : 0;
    f.xclient.data.l[2] = accepted ? long(Intern("XdndActionCopy")) : 0;
    XSendEvent(d, dnd_.source, False, NoEventMask, &f);
    XFlush(d);
  }
  dnd_ = Dnd();
}

void ZX11Backend::DndMessage(void* raw, ZBackendWindow h) {
  XClientMessageEvent& c = static_cast<XEvent*>(raw)->xclient;
  ::Display* d = D(display_);
  Window* win = Find(h);
  unsigned long type = c.message_type;
  unsigned long source = static_cast<unsigned long>(c.data.l[0]);
  unsigned long uriList = Intern("text/uri-list");
  if (type == Intern("XdndEnter")) {
    dnd_ = Dnd();
    dnd_.source = source;
    dnd_.target = h;
    if (c.data.l[1] & 1) {
      // More than three types: the source lists them on its window.
      ::Atom t = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, source, Intern("XdndTypeList"), 0, 1024, False, XA_ATOM, &t, &format, &count, &after,
                             &data) == Success &&
          data && format == 32) {
        const long* atoms = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count; ++i) dnd_.uriList |= static_cast<unsigned long>(atoms[i]) == uriList;
      }
      if (data) XFree(data);
    } else {
      for (int i = 2; i <= 4; ++i) dnd_.uriList |= static_cast<unsigned long>(c.data.l[i]) == uriList;
    }
  } else if (type == Intern("XdndPosition") && dnd_.source == source && dnd_.target == h) {
    int32_t rx = int32_t((c.data.l[2] >> 16) & 0xFFFF), ry = int32_t(c.data.l[2] & 0xFFFF);
    dnd_.point = {rx - win->rect.left, ry - win->rect.top};
    dnd_.screenPoint = {rx, ry};
    XEvent s{};
    s.xclient.type = ClientMessage;
    s.xclient.window = source;
    s.xclient.message_type = Intern("XdndStatus");
    s.xclient.format = 32;
    s.xclient.data.l[0] = long(win->xw);
    s.xclient.data.l[1] = dnd_.uriList ? 1 : 0;
    s.xclient.data.l[4] = dnd_.uriList ? long(Intern("XdndActionCopy")) : 0;
    XSendEvent(d, source, False, NoEventMask, &s);
    XFlush(d);
  } else if (type == Intern("XdndLeave") && dnd_.source == source) {
    dnd_ = Dnd();
  } else if (type == Intern("XdndDrop") && dnd_.source == source && dnd_.target == h) {
    if (!dnd_.uriList) {
      DndFinish(false);
      return;
    }
    XConvertSelection(d, Intern("XdndSelection"), uriList, Intern("ZDND_DATA"), win->xw, Time(c.data.l[2]));
    XFlush(d);
  }
}

bool ZX11Backend::WaitMapped(ZBackendWindow w, int64_t timeoutMs) {
  int64_t end = ZNowMs() + timeoutMs;
  for (;;) {
    Window* win = Find(w);
    if (!win || lost_) return false;
    if (win->mapped && win->exposed) return true;
    if (ZNowMs() >= end) return false;
    // Events come in as usual and stay queued for the caller.
    XEvent e;
    while (XPending(D(display_))) {
      XNextEvent(D(display_), &e);
      if (!XFilterEvent(&e, None)) Translate(&e);
    }
    pollfd p{ConnectionNumber(D(display_)), POLLIN, 0};
    poll(&p, 1, 10);
  }
}

bool ZX11Backend::WaitEvent(ZWindowMessage& out, int64_t timeoutMs) {
  ::Display* d = D(display_);
  int64_t end = timeoutMs > 0 ? ZNowMs() + timeoutMs : 0;
  for (;;) {
    if (lost_) {
      // Told once; what was queued for windows that no longer show goes with it.
      if (lostTold_) return false;
      lostTold_ = true;
      queue_.clear();
      out = ZWindowMessage::Make(zmsg::kDisplayLost, 0);
      return true;
    }
    while (queue_.empty() && XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (XFilterEvent(&e, None)) continue;
      Translate(&e);
    }
    if (lost_) continue;
    if (!queue_.empty()) {
      out = queue_.front();
      queue_.pop_front();
      return true;
    }
    if (timeoutMs == 0) return false;
    int wait = -1;
    if (timeoutMs > 0) {
      int64_t left = end - ZNowMs();
      if (left <= 0) return false;
      wait = int(std::min<int64_t>(left, 1000));
    }
    XFlush(d);
    pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    int r = poll(p, wakePipe_[0] >= 0 ? 2 : 1, wait);
    if (r > 0 && wakePipe_[0] >= 0 && (p[1].revents & POLLIN)) {
      char drain[64];
      while (read(wakePipe_[0], drain, sizeof drain) > 0) {
      }
      return false;
    }
  }
}

void ZX11Backend::Wake() {
  if (wakePipe_[1] < 0) return;
  char one = 1;
  // A full pipe already holds a wake.
  [[maybe_unused]] ssize_t n = write(wakePipe_[1], &one, 1);
}

namespace {

// Leaves the slot before the clipboard's connection closes at exit.
struct RegisteredClipboard {
  std::unique_ptr<ZX11Clipboard> clipboard;
  ~RegisteredClipboard() {
    if (clipboard && g_clipboardSlot.Get() == clipboard.get()) g_clipboardSlot.Set(nullptr);
  }
};

}  // namespace

std::unique_ptr<ZWindowBackend> ZX11BackendFactory::CreateBackend() {
  // Without a display named there is nothing to try.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) return nullptr;
  std::string why;
  std::unique_ptr<ZWindowBackend> backend = ZX11Backend::Open(nullptr, why);
  // The clipboard's own connection comes with the first window system: a run that shows
  // no window (a silent one started from a desktop's terminal) never connects.
  static RegisteredClipboard registered;
  if (backend && !registered.clipboard) registered.clipboard = ZX11Clipboard::Open(nullptr, why);
  if (registered.clipboard) g_clipboardSlot.Set(registered.clipboard.get());
  return backend;
}

namespace {
std::mutex g_programNameLock;
std::string g_programName = "kiverno";
}  // namespace

void SetX11ProgramName(const std::string& name) {
  std::lock_guard<std::mutex> hold(g_programNameLock);
  g_programName = name;
}

std::string X11ProgramName() {
  std::lock_guard<std::mutex> hold(g_programNameLock);
  return g_programName;
}
