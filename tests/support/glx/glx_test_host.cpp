/*
 * Gives tests OpenGL contexts on real X11 windows. A process-wide state, built on first use, holds
 * the display, framebuffer configuration, hidden window and base context; a test host adds its own
 * window and a context that shares objects with the base one. After construction comes
 * CreateContext, then MakeCurrent and RestoreCurrent around the drawing. Swaps are counted and
 * partial copies recorded, and the window can be read back as a bitmap.
 */
#include "tests/support/glx/glx_test_host.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

namespace {

// The visual is derived from config, and windows and contexts are made from that pair so that they
// can be bound together. An empty error means setup succeeded; after a failure, the fields of
// later steps stay null.
struct GlxGlobal {
  Display* display = nullptr;
  GLXFBConfig config = nullptr;
  XVisualInfo* visual = nullptr;
  Window hidden = 0;
  GLXContext context = nullptr;
  std::string error;
  void (*copySubBuffer)(Display*, GLXDrawable, int, int, int, int) = nullptr;
};

// Xlib's default handler ends the process on a protocol error. With this one the run goes on, and
// a failure shows only in results such as a null context or image.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// The lambda runs once and its object is never deleted, so hosts destroyed at program exit can
// still use the display. A failed setup is kept as well: later calls return the same error without
// trying again.
GlxGlobal& Shared() {
  static GlxGlobal* g = [] {
    auto* s = new GlxGlobal;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
      s->error = "DISPLAY is not set";
      return s;
    }
    s->display = XOpenDisplay(nullptr);
    if (!s->display) {
      s->error = std::string("cannot open display ") + name;
      return s;
    }
    int base = 0, event = 0;
    if (!glXQueryExtension(s->display, &base, &event)) {
      s->error = "Error opening OpenGL library. (the display has no GLX)";
      return s;
    }
    XSetErrorHandler(IgnoreErrors);
    const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                              GLX_RGBA_BIT, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                              GLX_DEPTH_SIZE, 16, GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(s->display, DefaultScreen(s->display), attributes, &count);
    if (!configs || count == 0) {
      s->error = "Error retrieving OpenGL pixel format. ";
      return s;
    }
    s->config = configs[0];
    // This frees only the array; the configuration handle copied from it stays valid.
    XFree(configs);
    s->visual = glXGetVisualFromFBConfig(s->display, s->config);
    Window root = RootWindow(s->display, s->visual->screen);
    XSetWindowAttributes wa{};
    // The chosen visual may differ from the root window's, and then a window cannot inherit the
    // root's colormap: creation would fail with BadMatch.
    wa.colormap = XCreateColormap(s->display, root, s->visual->visual, AllocNone);
    s->hidden = XCreateWindow(s->display, root, 0, 0, 1, 1, 0, s->visual->depth, InputOutput, s->visual->visual,
                              CWColormap, &wa);
    s->context = glXCreateNewContext(s->display, s->config, GLX_RGBA_TYPE, nullptr, True);
    if (!s->context) s->error = "Error creating global OpenGL context. ";
    return s;
  }();
  return *g;
}

// The hidden window's context as a host: what the shutdown makes current.
class GlobalHost final : public ZWindowlessOpenGLHost {
 public:
  bool MakeCurrent() override {
    GlxGlobal& g = Shared();
    savedDisplay_ = glXGetCurrentDisplay();
    saved_ = glXGetCurrentContext();
    savedDrawable_ = glXGetCurrentDrawable();
    return glXMakeContextCurrent(g.display, g.hidden, g.hidden, g.context);
  }
  void RestoreCurrent() override {
    GlxGlobal& g = Shared();
    // With nothing saved, or with this same context saved, the thread is left without a current
    // context.
    if (saved_ && saved_ != g.context)
      glXMakeContextCurrent(static_cast<Display*>(savedDisplay_), savedDrawable_, savedDrawable_, saved_);
    else
      glXMakeContextCurrent(g.display, None, None, nullptr);
  }
  bool IsCurrent() override { return glXGetCurrentContext() == Shared().context; }

 private:
  void* savedDisplay_ = nullptr;
  GLXContext saved_ = nullptr;
  GLXDrawable savedDrawable_ = 0;
};

}  // namespace

bool GlxTestHost::DisplayReady(std::string& why) {
  GlxGlobal& g = Shared();
  why = g.error;
  return g.error.empty();
}

ZOpenGLHost* GlxTestHost::Global() {
  static GlobalHost host;
  return Shared().context ? &host : nullptr;
}

GlxTestHost::GlxTestHost(int32_t width, int32_t height) {
  GlxGlobal& g = Shared();
  if (!g.error.empty()) return;
  Window root = RootWindow(g.display, g.visual->screen);
  XSetWindowAttributes wa{};
  wa.colormap = XCreateColormap(g.display, root, g.visual->visual, AllocNone);
  wa.event_mask = StructureNotifyMask | ExposureMask;
  // Keeps the window manager from intercepting the map request or changing the size, so the window
  // gets the width and height asked for.
  wa.override_redirect = True;
  window_ = XCreateWindow(g.display, root, 0, 0, unsigned(width), unsigned(height), 0, g.visual->depth, InputOutput,
                          g.visual->visual, CWColormap | CWEventMask | CWOverrideRedirect, &wa);
  XMapRaised(g.display, window_);
  XEvent e;
  // Blocks until the window is mapped, dropping other structure events on the way. It relies on
  // StructureNotifyMask in event_mask above; without it MapNotify would never arrive.
  do XWindowEvent(g.display, window_, StructureNotifyMask, &e);
  while (e.type != MapNotify);
  XSync(g.display, False);
}

GlxTestHost::~GlxTestHost() {
  // The context goes first, so that it is released before its drawable disappears. After a failed
  // setup both are unset, and the null display is not touched.
  DeleteContext();
  GlxGlobal& g = Shared();
  if (window_) {
    XDestroyWindow(g.display, window_);
    XSync(g.display, False);
  }
}

bool GlxTestHost::CreateContext(ZString& error) {
  GlxGlobal& g = Shared();
  if (!g.error.empty()) {
    error = ZString::FromUtf8(g.error);
    return false;
  }
  // Naming the base context as share partner lets textures and buffers made in one host be used in
  // another.
  context_ = glXCreateNewContext(g.display, g.config, GLX_RGBA_TYPE, g.context, True);
  if (!context_) {
    error = "Error creating OpenGL context. ";
    return false;
  }
  return true;
}

void GlxTestHost::DeleteContext() {
  if (!context_) return;
  GlxGlobal& g = Shared();
  // GLX puts off destroying a context that is still current, so it is released first.
  if (glXGetCurrentContext() == context_) glXMakeContextCurrent(g.display, None, None, nullptr);
  glXDestroyContext(g.display, static_cast<GLXContext>(context_));
  context_ = nullptr;
}

bool GlxTestHost::MakeCurrent() {
  GlxGlobal& g = Shared();
  savedDisplay_ = glXGetCurrentDisplay();
  savedContext_ = glXGetCurrentContext();
  savedDrawable_ = glXGetCurrentDrawable();
  // The previous binding is saved before these checks because the failure path restores it: if
  // another context was current and failMakeCurrent is set, that context is bound again and the
  // result is false.
  if (!context_ || failMakeCurrent ||
      !glXMakeContextCurrent(g.display, window_, window_, static_cast<GLXContext>(context_))) {
    RestoreCurrent();
    return false;
  }
  return true;
}

void GlxTestHost::RestoreCurrent() {
  GlxGlobal& g = Shared();
  if (savedContext_ && savedContext_ != context_)
    glXMakeContextCurrent(static_cast<Display*>(savedDisplay_), savedDrawable_, savedDrawable_,
                          static_cast<GLXContext>(savedContext_));
  else
    glXMakeContextCurrent(g.display, None, None, nullptr);
  // Once cleared, a second RestoreCurrent without a new MakeCurrent releases the current context
  // instead of binding an old one again.
  savedContext_ = nullptr;
  savedDrawable_ = 0;
  savedDisplay_ = nullptr;
}

bool GlxTestHost::IsCurrent() { return context_ && glXGetCurrentContext() == context_; }

void GlxTestHost::SwapBuffers() {
  glXSwapBuffers(Shared().display, window_);
  ++swaps;
}

bool GlxTestHost::CanCopySubBuffer() {
  GlxGlobal& g = Shared();
  // The lookup is repeated until it succeeds, then shared by all hosts. The extension list is
  // checked first because glXGetProcAddress can return a pointer even for an unsupported function.
  // noCopySubBuffer changes only this host's answer.
  if (!g.copySubBuffer && g.display) {
    const char* list = glXQueryExtensionsString(g.display, DefaultScreen(g.display));
    if (list && std::strstr(list, "GLX_MESA_copy_sub_buffer"))
      g.copySubBuffer = reinterpret_cast<void (*)(Display*, GLXDrawable, int, int, int, int)>(
          glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
  }
  return !noCopySubBuffer && g.copySubBuffer;
}

// Call only after CanCopySubBuffer has returned true, since that call fills in the function
// pointer.
void GlxTestHost::CopySubBuffer(int32_t x, int32_t y, int32_t width, int32_t height) {
  Shared().copySubBuffer(Shared().display, window_, x, y, width, height);
  copies.push_back({x, y, width, height});
}

ZBitmap GlxTestHost::WindowPixels() {
  GlxGlobal& g = Shared();
  XSync(g.display, False);
  XWindowAttributes wa{};
  XGetWindowAttributes(g.display, window_, &wa);
  ZBitmap out;
  XImage* image = XGetImage(g.display, window_, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes, ZPixmap);
  // A failed capture gives a bitmap that was never sized.
  if (!image) return out;
  out.SetSize(wa.width, wa.height);
  // The low 24 bits are kept and alpha is forced to opaque: a pixel read as 0x00336699 is stored
  // as 0xFF336699.
  for (int32_t y = 0; y < wa.height; ++y)
    for (int32_t x = 0; x < wa.width; ++x)
      out.PixelWord(x, y) = 0xFF000000u | uint32_t(XGetPixel(image, x, y) & 0xFFFFFFu);
  XDestroyImage(image);
  return out;
}
