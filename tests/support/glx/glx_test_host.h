// A small GLX window for the OpenGL drawer's tests: the host interface the X11
// backend implements later, over one FBConfig (RGBA 8/8/8, 16 depth bits, double
// buffered) chosen once on a hidden 1x1 window that holds the global context. Window
// contexts share the global one.
//
//   GlxTestDisplay::Require();             // fails the test clearly without a display
//   GlxTestHost host(120, 80);
//   ZDrawerOpenGL gl; gl.Create(&host); gl.AttachWindow();
#pragma once

#include <cstdint>
#include <string>

#include "graphics/opengl/opengl_host.h"

class GlxTestHost final : public ZOpenGLHost {
 public:
  // Maps a window of that size (waits until it is shown).
  GlxTestHost(int32_t width, int32_t height);
  ~GlxTestHost() override;

  // True when a display with GLX is open; otherwise `why` says what is missing.
  static bool DisplayReady(std::string& why);
  // The global context's host (for ZDrawerOpenGL::ShutdownAll); null without one.
  static ZOpenGLHost* Global();

  bool CreateContext(ZString& error) override;
  void DeleteContext() override;
  bool MakeCurrent() override;
  void RestoreCurrent() override;
  bool IsCurrent() override;
  void SwapBuffers() override;
  bool IsActive() override { return active; }
  bool IsEmbedded() override { return embedded; }
  bool HasVisibleOwnedWindow() override { return ownedWindow; }
  ZColor OverlayColor() override { return overlay; }
  void SetRepaintAll(bool on) override { repaintAll = on; }
  bool PluginKeyboardInput() override { return pluginKeyboard; }
  int32_t GpuSetting() override { return gpuSetting; }

  // What the tests set and read.
  bool active = true;
  bool embedded = false;
  bool ownedWindow = false;
  bool pluginKeyboard = false;
  ZColor overlay{0x80000000u};
  bool repaintAll = false;
  int32_t gpuSetting = 1;
  // Makes MakeCurrent fail, as a lost context does.
  bool failMakeCurrent = false;
  int32_t swaps = 0;

 private:
  unsigned long window_ = 0;
  void* context_ = nullptr;
  void* savedContext_ = nullptr;
  unsigned long savedDrawable_ = 0;
  void* savedDisplay_ = nullptr;
};
