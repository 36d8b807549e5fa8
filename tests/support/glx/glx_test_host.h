// A small GLX window for the OpenGL drawer's tests: the host interface the X11
// backend implements later, over one FBConfig (RGBA 8/8/8, 16 depth bits, double
// buffered) chosen once on a hidden 1x1 window that holds the global context. Window
// contexts share the global one.
//
//   GlxTestDisplay::Require();             // fails the test clearly without a display
//   GlxTestHost host(120, 80);
//   ZDrawerOpenGL gl; gl.Create(&host); gl.AttachWindow();
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/core/bitmap.h"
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
  bool CanCopySubBuffer() override;
  void CopySubBuffer(int32_t x, int32_t y, int32_t width, int32_t height) override;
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
  // Turns the display's part copy (GLX_MESA_copy_sub_buffer) off; the copies made.
  bool noCopySubBuffer = false;
  struct Box {
    int32_t x, y, width, height;
    bool operator==(const Box&) const = default;
  };
  std::vector<Box> copies;
  // What the X server shows of the window (the front buffer), opaque.
  ZBitmap WindowPixels();

 private:
  unsigned long window_ = 0;
  void* context_ = nullptr;
  void* savedContext_ = nullptr;
  unsigned long savedDrawable_ = 0;
  void* savedDisplay_ = nullptr;
};

// How far a screenshot of the OpenGL drawer is from a reference picture. Smoothing
// differs between drivers only where the reference changes: a pixel whose 3 x 3
// neighbourhood is flat in the reference must match it closely. The drawer's
// tolerance: no flat misses, a mean under 5 and at most 5 % of pixels far off.
inline int32_t ChannelDifference(ZColor p, ZColor q) {
  return std::max({std::abs(p.R() - q.R()), std::abs(p.G() - q.G()), std::abs(p.B() - q.B())});
}

struct GlDifference {
  double mean = 0;
  double farFraction = 0;  // pixels off by more than 24 in a channel
  int32_t flatMisses = 0;  // pixels off by more than 8 where the reference is flat around them
  bool WithinTolerance() const { return flatMisses == 0 && mean < 5.0 && farFraction < 0.05; }
};

inline GlDifference CompareWithReference(const ZBitmap& shot, const ZBitmap& reference) {
  GlDifference d;
  int64_t total = 0, far = 0;
  const int32_t w = reference.Width(), h = reference.Height();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const ZColor r = reference.ColorAt(x, y);
      const int32_t diff = ChannelDifference(shot.ColorAt(x, y), r);
      total += diff;
      far += diff > 24;
      bool flat = true;
      for (int32_t ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
        for (int32_t nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx)
          flat = flat && ChannelDifference(reference.ColorAt(nx, ny), r) <= 8;
      d.flatMisses += flat && diff > 8;
    }
  const double n = double(w) * h;
  d.mean = double(total) / n;
  d.farFraction = double(far) / n;
  return d;
}
