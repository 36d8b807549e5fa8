#include "gui/window/x11/x11_glx.h"

#include <dlfcn.h>
#include <link.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/exception.h"
#include "graphics/opengl/opengl_drawer.h"
#include "graphics/opengl/opengl_texture.h"
#include "gui/window/control.h"
#include "gui/window/gui_settings.h"
#include "gui/window/native_window.h"
#include "gui/window/native_window_system.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"
#include "gui/window/x11/x11_backend.h"

// Last: Xlib's macros (None, Bool, Status, min, max) clash with names in the headers above.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
// After Xlibint.h, whose wire types it uses.
#include <GL/glxproto.h>
#undef min
#undef max

using namespace kv::gui_internal;

namespace {

::Display* D(void* d) { return static_cast<::Display*>(d); }

ZString WithXError(const char* text) {
  ZString s(text);
  s.Append(ZString::FromUtf8(TakeX11Error()));
  return s;
}

// Saves the thread's current GLX binding and puts it back: another context when
// there was one, otherwise none at all.
struct SavedBinding {
  void* display = nullptr;
  void* context = nullptr;
  unsigned long drawable = 0;

  void Save() {
    display = glXGetCurrentDisplay();
    context = glXGetCurrentContext();
    drawable = glXGetCurrentDrawable();
  }
  void Restore(void* ours, void* ownDisplay) {
    if (context && context != ours && display)
      glXMakeContextCurrent(D(display), drawable, drawable, static_cast<GLXContext>(context));
    else
      glXMakeContextCurrent(D(ownDisplay), 0, 0, nullptr);
    *this = SavedBinding();
  }
};

// The hidden window's context: what the shutdown makes current.
class GlobalGlxHost final : public ZWindowlessOpenGLHost {
 public:
  GlobalGlxHost(void* display, unsigned long hidden, void* context)
      : display_(display), hidden_(hidden), context_(context) {}
  bool MakeCurrent() override {
    saved_.Save();
    if (glXMakeContextCurrent(D(display_), hidden_, hidden_, static_cast<GLXContext>(context_))) return true;
    saved_.Restore(context_, display_);
    return false;
  }
  void RestoreCurrent() override { saved_.Restore(context_, display_); }
  bool IsCurrent() override { return glXGetCurrentContext() == context_; }

 private:
  void* display_;
  unsigned long hidden_;
  void* context_;
  SavedBinding saved_;
};

std::set<std::string> LoadedModules() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name && *info->dlpi_name) static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

// The modules GLX loaded for a display (the driver) stay loaded for the life of the
// process, as the OpenGL library does: unloading them when the display closes would
// drop what they still hold.
void KeepModulesLoadedSince(const std::set<std::string>& before) {
  for (const std::string& name : LoadedModules())
    if (!before.count(name)) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

bool HasExtension(const char* list, const char* name) {
  const size_t n = std::strlen(name);
  for (const char* at = list ? std::strstr(list, name) : nullptr; at; at = std::strstr(at + n, name))
    if ((at == list || at[-1] == ' ') && (at[n] == ' ' || at[n] == '\0')) return true;
  return false;
}

using CopySubBufferMesa = void (*)(::Display*, GLXDrawable, int, int, int, int);

// GL_RENDERER of a context made on a connection of its own: closing that connection
// ends the driver's screen and with it the threads a software renderer starts (ending
// the context alone leaves them running). Empty when no context can be made.
std::string ProbeRenderer(const char* displayName, int screen) {
  ::Display* d = XOpenDisplay(displayName);
  if (!d) return {};
  std::string renderer;
  const std::set<std::string> modules = LoadedModules();
  int errorBase = 0, eventBase = 0;
  const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, 0};
  int count = 0;
  GLXFBConfig* configs = glXQueryExtension(d, &errorBase, &eventBase)
                             ? glXChooseFBConfig(d, screen, attributes, &count)
                             : nullptr;
  XVisualInfo* vi = configs && count > 0 ? glXGetVisualFromFBConfig(d, configs[0]) : nullptr;
  if (vi) {
    ::Window root = RootWindow(d, screen);
    XSetWindowAttributes wa{};
    wa.colormap = XCreateColormap(d, root, vi->visual, AllocNone);
    wa.override_redirect = True;
    ::Window w = XCreateWindow(d, root, 0, 0, 1, 1, 0, vi->depth, InputOutput, vi->visual,
                               CWColormap | CWOverrideRedirect, &wa);
    GLXContext context = glXCreateNewContext(d, configs[0], GLX_RGBA_TYPE, nullptr, True);
    if (context) {
      SavedBinding saved;
      saved.Save();
      if (glXMakeContextCurrent(d, w, w, context)) {
        const GLubyte* name = glGetString(GL_RENDERER);
        if (name) renderer = reinterpret_cast<const char*>(name);
      }
      saved.Restore(context, d);
      glXDestroyContext(d, context);
    }
    XDestroyWindow(d, w);
    XFreeColormap(d, wa.colormap);
    XFree(vi);
  }
  if (configs) XFree(configs);
  KeepModulesLoadedSince(modules);
  XCloseDisplay(d);
  return renderer;
}

// A GLX server string of the screen, asked by the protocol itself: libGL's own query
// would set up the client side's driver for the display first. Empty when the server
// has none.
std::string GlxServerString(::Display* dpy, int glxOpcode, int screen, int name) {
  xGLXQueryServerStringReq* req;
  xGLXQueryServerStringReply reply;
  std::string text;
  LockDisplay(dpy);
  GetReq(GLXQueryServerString, req);
  req->reqType = static_cast<CARD8>(glxOpcode);
  req->glxCode = X_GLXQueryServerString;
  req->screen = static_cast<CARD32>(screen);
  req->name = static_cast<CARD32>(name);
  const bool answered = _XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, False) != 0;
  if (answered) {
    // The reply's length in words is what follows on the wire: read whole, then cut to
    // the string's own length. A vendor list is short; a longer reply is skipped.
    if (reply.length > 4096) {
      _XEatDataWords(dpy, reply.length);
    } else {
      text.resize(size_t(reply.length) * 4);
      if (!text.empty()) _XRead(dpy, text.data(), long(text.size()));
      text.resize(std::min<size_t>(text.size(), reply.n));
      while (!text.empty() && text.back() == '\0') text.pop_back();
    }
  }
  UnlockDisplay(dpy);
  SyncHandle();
  // A server older than the vendor names refuses the name; its error, reported while
  // the reply was awaited, is no one else's.
  if (!answered) TakeX11Error();
  return text;
}

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

bool EnvironmentTrue(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return false;
  for (const char* yes : {"1", "true", "yes", "y"})
    if (strcasecmp(value, yes) == 0) return true;
  return false;
}

// What can be told of the renderer without making a context (which loads the client's
// driver, for Mesa's software rasterizer some 140 MB with LLVM): Mesa's libGL renders
// on the processor when the display offers it no direct rendering (neither DRI3 nor
// DRI2, as on Xvfb or a virtual machine without 3D), or when told to. The screen's GLX
// vendor must be Mesa; other vendors (a GPU maker's own libGL) and settings that pick
// another driver are left to the probe.
std::string SoftwareRendererWithoutContext(::Display* d, int screen) {
  for (const char* other : {"LIBGL_ALWAYS_INDIRECT", "GALLIUM_DRIVER", "MESA_LOADER_DRIVER_OVERRIDE"})
    if (EnvironmentSet(other)) return {};
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(d, "GLX", &opcode, &event, &error)) return {};
  std::string vendor;
  if (const char* chosen = std::getenv("__GLX_VENDOR_LIBRARY_NAME"); chosen && *chosen)
    vendor = chosen;
  else
    vendor = GlxServerString(d, opcode, screen, GLX_VENDOR_NAMES_EXT);
  if (vendor.substr(0, vendor.find(' ')) != "mesa") return {};
  if (EnvironmentTrue("LIBGL_ALWAYS_SOFTWARE")) return "Mesa, told to render in software";
  int unused = 0;
  if (XQueryExtension(d, "DRI3", &unused, &event, &error) || XQueryExtension(d, "DRI2", &unused, &event, &error))
    return {};
  return "Mesa without direct rendering on this display";
}

}  // namespace

namespace kv::gui_internal {

bool IsSoftwareRenderer(std::string_view renderer) {
  for (std::string_view name : {"llvmpipe", "softpipe"}) {
    const size_t at = renderer.find(name);
    if (at == std::string_view::npos) continue;
    const size_t end = at + name.size();
    const auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    if ((at == 0 || !letter(renderer[at - 1])) && (end == renderer.size() || !letter(renderer[end]))) return true;
  }
  return false;
}

}  // namespace kv::gui_internal

// ---------------------------------------------------------------- the display's state

ZGlxDisplay::ZGlxDisplay(void* display, int screen) : display_(display), screen_(screen) {
  const char* keep = std::getenv("KV_GL_SOFTWARE");
  keepSoftware = keep && std::strcmp(keep, "1") == 0;
}

ZGlxDisplay::~ZGlxDisplay() {
  ::Display* d = D(display_);
  if (context_) {
    if (glXGetCurrentContext() == context_) glXMakeContextCurrent(d, 0, 0, nullptr);
    glXDestroyContext(d, static_cast<GLXContext>(context_));
  }
  if (hidden_) XDestroyWindow(d, hidden_);
  if (colormap_) XFreeColormap(d, colormap_);
  if (visualInfo_) XFree(visualInfo_);
  XSync(d, False);
}

bool ZGlxDisplay::Ready() {
  if (tried_) return error_.empty();
  tried_ = true;
  ::Display* d = D(display_);
  const std::set<std::string> modules = LoadedModules();
  int errorBase = 0, eventBase = 0;
  if (!glXQueryExtension(d, &errorBase, &eventBase)) {
    error_ = WithXError("Error opening OpenGL library. ").ToUtf8();
    return false;
  }
  const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                            GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                            GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 16, GLX_DOUBLEBUFFER, True, 0};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(d, screen_, attributes, &count);
  if (!configs || count == 0) {
    if (configs) XFree(configs);
    error_ = WithXError("Error retrieving OpenGL pixel format. ").ToUtf8();
    return false;
  }
  // Prefer the screen's own depth: the CPU fallback presents into the same window.
  int chosen = 0;
  for (int i = 0; i < count; ++i) {
    XVisualInfo* vi = glXGetVisualFromFBConfig(d, configs[i]);
    bool match = vi && vi->depth == DefaultDepth(d, screen_);
    if (vi) XFree(vi);
    if (match) {
      chosen = i;
      break;
    }
  }
  config_ = configs[chosen];
  XFree(configs);
  auto* vi = glXGetVisualFromFBConfig(d, static_cast<GLXFBConfig>(config_));
  if (!vi) {
    error_ = WithXError("Error retrieving OpenGL pixel format. ").ToUtf8();
    return false;
  }
  visualInfo_ = vi;
  visual_ = vi->visual;
  depth_ = vi->depth;
  ::Window root = RootWindow(d, screen_);
  colormap_ = XCreateColormap(d, root, vi->visual, AllocNone);
  XSetWindowAttributes wa{};
  wa.colormap = colormap_;
  wa.override_redirect = True;
  hidden_ = XCreateWindow(d, root, 0, 0, 1, 1, 0, vi->depth, InputOutput, vi->visual, CWColormap | CWOverrideRedirect,
                          &wa);
  XSync(d, False);
  if (!hidden_) {
    error_ = WithXError("Error creating global device context. ").ToUtf8();
    return false;
  }
  context_ = glXCreateNewContext(d, static_cast<GLXFBConfig>(config_), GLX_RGBA_TYPE, nullptr, True);
  if (!context_) {
    error_ = WithXError("Error creating global OpenGL context. ").ToUtf8();
    return false;
  }
  KeepModulesLoadedSince(modules);
  if (HasExtension(glXQueryExtensionsString(d, screen_), "GLX_MESA_copy_sub_buffer"))
    copySubBuffer_ = reinterpret_cast<void*>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
  ZOpenGLTexture::SetGlobalContext(true);
  globalHost_ = std::make_unique<GlobalGlxHost>(display_, hidden_, context_);
  return true;
}

ZOpenGLHost* ZGlxDisplay::GlobalHost() { return globalHost_.get(); }

bool ZGlxDisplay::PrefersCpu() {
  if (probed_) return cpuChosen_;
  probed_ = true;
  if (keepSoftware) return false;
  std::string why = probeAlways ? std::string() : SoftwareRendererWithoutContext(D(display_), screen_);
  if (why.empty()) {
    renderer_ = ProbeRenderer(DisplayString(D(display_)), screen_);
    if (IsSoftwareRenderer(renderer_)) why = renderer_;
  }
  cpuChosen_ = !why.empty();
  if (cpuChosen_ && !tried_) {
    tried_ = true;
    error_ = "OpenGL renders in software (" + why + "): the windows paint by CPU. ";
  }
  return cpuChosen_;
}

// ---------------------------------------------------------------- one window's host

ZX11GlHost::ZX11GlHost(ZGlxDisplay& glx, unsigned long xwindow, ZControl* control)
    : glx_(glx), xwindow_(xwindow), control_(control) {}

ZX11GlHost::~ZX11GlHost() { DeleteContext(); }

bool ZX11GlHost::CreateContext(ZString& error) {
  if (!glx_.Ready()) {
    error = ZString::FromUtf8(glx_.Error());
    return false;
  }
  if (!glx_.failCreate)
    context_ = glXCreateNewContext(D(glx_.Display()), static_cast<GLXFBConfig>(glx_.Config()), GLX_RGBA_TYPE,
                                   static_cast<GLXContext>(glx_.GlobalContext()), True);
  if (!context_) {
    error = WithXError("Error creating OpenGL context. ");
    return false;
  }
  return true;
}

void ZX11GlHost::DeleteContext() {
  if (!context_) return;
  ::Display* d = D(glx_.Display());
  if (glXGetCurrentContext() == context_) glXMakeContextCurrent(d, 0, 0, nullptr);
  glXDestroyContext(d, static_cast<GLXContext>(context_));
  context_ = nullptr;
}

bool ZX11GlHost::MakeCurrent() {
  SavedBinding saved;
  saved.Save();
  savedDisplay_ = saved.display;
  savedContext_ = saved.context;
  savedDrawable_ = saved.drawable;
  if (context_ && !glx_.failMakeCurrent &&
      glXMakeContextCurrent(D(glx_.Display()), xwindow_, xwindow_, static_cast<GLXContext>(context_)))
    return true;
  RestoreCurrent();
  return false;
}

void ZX11GlHost::RestoreCurrent() {
  SavedBinding saved{savedDisplay_, savedContext_, savedDrawable_};
  saved.Restore(context_, glx_.Display());
  savedDisplay_ = savedContext_ = nullptr;
  savedDrawable_ = 0;
}

bool ZX11GlHost::IsCurrent() { return context_ && glXGetCurrentContext() == context_; }

void ZX11GlHost::SwapBuffers() { glXSwapBuffers(D(glx_.Display()), xwindow_); }

bool ZX11GlHost::CanCopySubBuffer() { return glx_.CopySubBufferFunction() != nullptr; }

void ZX11GlHost::CopySubBuffer(int32_t x, int32_t y, int32_t width, int32_t height) {
  reinterpret_cast<CopySubBufferMesa>(glx_.CopySubBufferFunction())(D(glx_.Display()), xwindow_, x, y, width,
                                                                    height);
}

bool ZX11GlHost::IsActive() { return control_ && control_->isActive; }

bool ZX11GlHost::IsEmbedded() { return control_ && control_->embedded; }

bool ZX11GlHost::HasVisibleOwnedWindow() {
  if (!control_) return false;
  auto* ws = g_nativeWindowSystemSlot.Get();
  for (ZControl* owned : control_->OwnedWindows()) {
    ZControl* open = owned->FindOpenOwnedWindow();
    ZControl* w = open ? open : owned;
    if (ws && ws->IsNativeWindowVisible(w)) return true;
  }
  return false;
}

// The veil of an inactive window is the window style's colour.
ZColor ZX11GlHost::OverlayColor() {
  ZColor colour(0u);
  if (ZStyleWindowPainter* painter = control_ ? kv::gui_internal::PainterOf(control_) : nullptr)
    painter->GetInactiveOverlayColor(colour);
  return colour;
}

void ZX11GlHost::SetRepaintAll(bool on) {
  if (control_) control_->SetRepaintAll(on);
}

bool ZX11GlHost::PluginKeyboardInput() { return g_guiSettings.enablePluginKeyboardInput; }

int32_t ZX11GlHost::GpuSetting() { return g_guiSettings.enable; }

// ---------------------------------------------------------------- the surface

ZX11GlSurface::ZX11GlSurface(ZGlxDisplay& glx, unsigned long xwindow, ZControl* control, ZX11Backend* backend,
                             ZBackendWindow window)
    : host_(glx, xwindow, control), control_(control), backend_(backend), window_(window), drawer_(std::make_unique<ZDrawerOpenGL>()) {}

ZX11GlSurface::~ZX11GlSurface() { ReleaseContext(); }

void ZX11GlSurface::Start() {
  if (!drawer_->Create(&host_)) ZException::Throw(drawer_->LastError());
  drawer_->AttachWindow();
}

bool ZX11GlSurface::HasContext() { return drawer_->HasContext(); }

bool ZX11GlSurface::BeginFrame(int32_t width, int32_t height, double scaleX, double scaleY) {
  // Resized on the server since the last frame: GLX may still give this frame a buffer
  // of the old size (cut at the top, or kept in a lower corner), so the whole is
  // painted once more after it.
  if (backend_) {
    const ZPoint drawable = backend_->DrawableSize(window_);
    if (!(drawable == drawableSize_)) paintAgain_ = true;
    drawableSize_ = drawable;
  }
  return drawer_->BeginFrame(width, height, scaleX, scaleY);
}

void ZX11GlSurface::EndFrame(bool wait) {
  drawer_->EndFrame(wait);
  if (paintAgain_ && control_) control_->Invalidate();
  paintAgain_ = false;
}

void ZX11GlSurface::PresentOnly(const ZRect& part) { drawer_->PresentOnly(part); }

void ZX11GlSurface::ReleaseContext() {
  drawer_->ReleaseContext();
  host_.DeleteContext();
}

ZDrawer* ZX11GlSurface::Drawer() { return drawer_.get(); }

bool ZX11GlSurface::Screenshot(ZBitmap& out) {
  drawer_->GetScreenShot(out);
  return !out.IsEmpty();
}

// ---------------------------------------------------------------- the factory

std::unique_ptr<ZWindowGlSurface> ZX11GlFactory::Create(ZWindowBackend& backend, ZBackendWindow window) {
  auto* x11 = dynamic_cast<ZX11Backend*>(&backend);
  if (!x11) ZException::Throw("Error opening OpenGL library. ");
  ZGlxDisplay& glx = x11->Glx();
  if (!glx.Ready()) ZException::Throw(ZString::FromUtf8(glx.Error()));
  ZControl* control = nullptr;
  if (auto* core = dynamic_cast<ZNativeWindowSystemCore*>(g_nativeWindowSystemSlot.Get()))
    control = core->ControlOf(window);
  auto surface = std::make_unique<ZX11GlSurface>(glx, x11->XWindow(window), control, x11, window);
  surface->Start();
  return surface;
}

bool ZX11GlFactory::PrefersCpu(ZWindowBackend& backend) {
  auto* x11 = dynamic_cast<ZX11Backend*>(&backend);
  return x11 && x11->Glx().PrefersCpu();
}

ZX11GlFactory& ZX11GlFactory::Instance() {
  static ZX11GlFactory factory;
  return factory;
}
