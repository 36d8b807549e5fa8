// OpenGL on the X11 backend: the display's GLX state (one FBConfig, RGBA 8/8/8 with
// 16 depth bits and double buffering, chosen once on a hidden 1x1 window that holds
// the global context), the OpenGL drawer's host over it, and the window system's GL
// surface factory. The backend fills g_windowGlFactorySlot while it is open.
//
//   auto backend = ZX11Backend::Open(nullptr, why);   // the factory slot is filled
//   // windows made while "Enable" != 0 take the FBConfig's visual and a drawer
//
// Pitfalls:
//  - Window contexts share texture names with the global context, so the global
//    state outlives every window; the backend ends it after its windows
//    (ShutdownAll first, since the texture records are process-wide).
//  - A display without GLX: windows get the default visual and the factory throws
//    "Error opening OpenGL library. " followed by the X error's text.
//  - A software renderer (Mesa's llvmpipe or softpipe) only does the CPU drawer's work
//    once more and copies the frame besides: windows then paint by CPU (PrefersCpu),
//    and no context of the display is ever made, unless keepSoftware. Where the display
//    offers Mesa no direct rendering, that is known without loading the driver at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "graphics/opengl/opengl_host.h"
#include "gui/window/backend.h"

class ZControl;
class ZDrawerOpenGL;
class ZX11Backend;

namespace kv::gui_internal {

// Whether GL_RENDERER names a renderer that draws on the processor.
bool IsSoftwareRenderer(std::string_view renderer);

class ZGlxDisplay {
 public:
  ZGlxDisplay(void* display, int screen);
  ~ZGlxDisplay();
  ZGlxDisplay(const ZGlxDisplay&) = delete;
  ZGlxDisplay& operator=(const ZGlxDisplay&) = delete;

  // Sets the state up at the first call; false (and Error()) when it cannot be.
  bool Ready();
  const std::string& Error() const { return error_; }
  // The FBConfig's visual (Visual*), its depth and a colormap for it.
  void* Visual() const { return visual_; }
  int Depth() const { return depth_; }
  unsigned long Colormap() const { return colormap_; }
  void* Display() const { return display_; }
  void* Config() const { return config_; }
  void* GlobalContext() const { return context_; }
  // The hidden window's context as a host (the shutdown's); null before Ready.
  ZOpenGLHost* GlobalHost();
  // True when windows should paint by CPU although GLX works: the renderer (read once)
  // is a software one and keepSoftware is off. Ready is false from then on. Where the
  // display itself shows that Mesa would render in software, no context is made (and no
  // driver loaded); otherwise GL_RENDERER comes from a probe's context on a connection
  // of its own.
  bool PrefersCpu();
  // The probe's GL_RENDERER; empty before PrefersCpu or when it made no context.
  const std::string& Renderer() const { return renderer_; }
  // glXCopySubBufferMESA where the display has it, else null.
  void* CopySubBufferFunction() const { return copySubBuffer_; }

  // Keeps the GL drawer on a software renderer, for the tests and benches that measure
  // it; KV_GL_SOFTWARE=1 sets it in a run.
  bool keepSoftware = false;

  // Tests: PrefersCpu reads GL_RENDERER from the probe also where the display shows a
  // software renderer without it.
  bool probeAlways = false;
  // Tests: context creation or making a context current fails, as on a lost device.
  bool failCreate = false;
  bool failMakeCurrent = false;

 private:
  void* display_;
  int screen_;
  bool tried_ = false;
  std::string error_;
  void* config_ = nullptr;
  void* visualInfo_ = nullptr;
  void* visual_ = nullptr;
  int depth_ = 0;
  unsigned long colormap_ = 0;
  unsigned long hidden_ = 0;
  void* context_ = nullptr;
  std::unique_ptr<ZOpenGLHost> globalHost_;
  std::string renderer_;
  void* copySubBuffer_ = nullptr;
  bool probed_ = false;
  bool cpuChosen_ = false;
};

// The drawer's host for one window of the backend.
class ZX11GlHost final : public ZOpenGLHost {
 public:
  ZX11GlHost(ZGlxDisplay& glx, unsigned long xwindow, ZControl* control);
  ~ZX11GlHost() override;

  bool CreateContext(ZString& error) override;
  void DeleteContext() override;
  bool MakeCurrent() override;
  void RestoreCurrent() override;
  bool IsCurrent() override;
  void SwapBuffers() override;
  bool CanCopySubBuffer() override;
  void CopySubBuffer(int32_t x, int32_t y, int32_t width, int32_t height) override;
  bool IsActive() override;
  bool IsEmbedded() override;
  bool HasVisibleOwnedWindow() override;
  ZColor OverlayColor() override;
  void SetRepaintAll(bool on) override;
  bool PluginKeyboardInput() override;
  int32_t GpuSetting() override;

 private:
  ZGlxDisplay& glx_;
  unsigned long xwindow_;
  ZControl* control_;
  void* context_ = nullptr;
  void* savedDisplay_ = nullptr;
  void* savedContext_ = nullptr;
  unsigned long savedDrawable_ = 0;
};

// The window system's GL surface of one window: the host and its drawer.
class ZX11GlSurface final : public ZWindowGlSurface {
 public:
  ZX11GlSurface(ZGlxDisplay& glx, unsigned long xwindow, ZControl* control, ZX11Backend* backend = nullptr,
                ZBackendWindow window = 0);
  ~ZX11GlSurface() override;
  // Creates and attaches the drawer; throws ZException with its error text.
  void Start();

  bool HasContext() override;
  bool BeginFrame(int32_t width, int32_t height, double scaleX, double scaleY) override;
  void EndFrame(bool wait) override;
  void PresentOnly(const ZRect& part) override;
  void ReleaseContext() override;
  ZDrawer* Drawer() override;
  bool Screenshot(ZBitmap& out) override;

 private:
  ZX11GlHost host_;
  ZControl* control_;
  ZX11Backend* backend_;
  ZBackendWindow window_;
  // The window's size on the server at the last frame.
  ZPoint drawableSize_{0, 0};
  bool paintAgain_ = false;
  std::unique_ptr<ZDrawerOpenGL> drawer_;
};

class ZX11GlFactory final : public ZWindowGlFactory {
 public:
  // Throws ZException "Error opening OpenGL library. " on a display without GLX,
  // else the drawer's own error text.
  std::unique_ptr<ZWindowGlSurface> Create(ZWindowBackend& backend, ZBackendWindow window) override;
  bool PrefersCpu(ZWindowBackend& backend) override;
  static ZX11GlFactory& Instance();
};

}  // namespace kv::gui_internal
