/*
 * Measures how long a window's frames have failed to begin, and from that paints by OpenGL, asks
 * for a retry or moves to the CPU drawer.
 */
#include "graphics/opengl/opengl_failure_run.h"

#include "graphics/opengl/opengl_drawer.h"

bool ZOpenGLFailureRun::Failed(uint64_t now) {
  // Zero in first_ means no run, so a run starting at time 0 is stored as 1.
  if (first_ == 0 || now - last_ > kRunGapMs) first_ = now == 0 ? 1 : now;
  last_ = now;
  if (now - first_ < kGiveUpMs) return false;
  first_ = 0;
  return true;
}

ZWindowPaint PaintWindowFrame(ZDrawerOpenGL& gl, ZOpenGLFailureRun& run, uint64_t now, int32_t width, int32_t height,
                              bool wait, const std::function<void(ZDrawer&)>& paint, ZDrawer& cpu) {
  ZWindowPaint result = ZWindowPaint::kCpu;
  if (gl.HasContext()) {
    if (gl.BeginFrame(width, height, 1.0, 1.0)) {
      run.Succeeded();
      paint(gl);
      gl.EndFrame(wait);
      return ZWindowPaint::kGpu;
    }
    if (!run.Failed(now)) return ZWindowPaint::kRetryLater;
    // Once released, later calls find no context and go straight to the CPU drawer.
    gl.ReleaseContext();
    result = ZWindowPaint::kSwitchedToCpu;
  }
  paint(cpu);
  return result;
}
