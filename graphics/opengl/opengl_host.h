// ZOpenGLHost: what the OpenGL drawer needs from its native window. The window
// system hands one to the drawer (the X11 backend implements it over GLX; the tests
// over a small GLX window of their own). The drawer never sees a display or a
// native handle, only this.
//
// Pitfalls:
//  - MakeCurrent saves the thread's current context first; RestoreCurrent puts that
//    one back when it is another one, and otherwise leaves no context current. Every
//    MakeCurrent that returned true is followed by exactly one RestoreCurrent.
//  - A host whose MakeCurrent fails has already restored the saved context.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "graphics/core/color.h"

class ZOpenGLHost {
 public:
  virtual ~ZOpenGLHost() = default;

  // --- the window's rendering context ---
  // Makes the window's context, sharing texture names with the process-wide one.
  // On failure: false and the message in `error` (the caller's quoted text followed
  // by the system's).
  virtual bool CreateContext(ZString& error) = 0;
  // Deletes the window's context (made not current first when it is current).
  virtual void DeleteContext() = 0;
  virtual bool MakeCurrent() = 0;
  virtual void RestoreCurrent() = 0;
  // True when the window's context is the thread's current one.
  virtual bool IsCurrent() = 0;
  virtual void SwapBuffers() = 0;
  // Whether CopySubBuffer works: it shows only a part of the back buffer (GL window
  // coordinates, from the bottom left), the rest of the window staying as it is.
  virtual bool CanCopySubBuffer() { return false; }
  virtual void CopySubBuffer(int32_t x, int32_t y, int32_t width, int32_t height) {
    (void)x, (void)y, (void)width, (void)height;
  }

  // --- the window's state ---
  virtual bool IsActive() = 0;
  virtual bool IsEmbedded() = 0;
  // An open owned window whose chain of parents is visible.
  virtual bool HasVisibleOwnedWindow() = 0;
  // The style's overlay colour of the window control (alpha 0: no overlay).
  virtual ZColor OverlayColor() = 0;
  // The window control's flag that makes every repaint paint the whole window.
  virtual void SetRepaintAll(bool on) = 0;

  // --- the GUI settings the drawer reads ---
  virtual bool PluginKeyboardInput() = 0;
  // The GPU setting ("Enable"); 2 keeps the drawer off the frame buffer.
  virtual int32_t GpuSetting() = 0;
};

// A host without a window of its own, such as the hidden window's context that a
// shutdown makes current: it says how to make its context current; the rest is the
// state of an active, plain window with the defaults of the settings.
class ZWindowlessOpenGLHost : public ZOpenGLHost {
 public:
  bool CreateContext(ZString&) override { return true; }
  void DeleteContext() override {}
  void SwapBuffers() override {}
  bool IsActive() override { return true; }
  bool IsEmbedded() override { return false; }
  bool HasVisibleOwnedWindow() override { return false; }
  ZColor OverlayColor() override { return ZColor(0u); }
  void SetRepaintAll(bool) override {}
  bool PluginKeyboardInput() override { return false; }
  int32_t GpuSetting() override { return 1; }
};
