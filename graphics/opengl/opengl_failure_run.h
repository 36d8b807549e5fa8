// ZOpenGLFailureRun: how a window reacts to frames that cannot begin (a lost or
// busy context). Failures less than 5 s apart form one run; while a run is shorter
// than 2 s the window retries on its 200 ms repaint timer; once it has lasted 2 s
// the window drops its context and paints by CPU from then on.
//
//   switch (PaintWindowFrame(gl, run, NowMs(), w, h, wait, paintTree, bitmapDrawer)) {
//     case ZWindowPaint::kRetryLater: startRepaintTimer(200); break;
//     case ZWindowPaint::kSwitchedToCpu: setRepaintAll(); removeWindowRegion(); break;
//     default: break;
//   }
#pragma once

#include <cstdint>
#include <functional>

class ZDrawer;
class ZDrawerOpenGL;

class ZOpenGLFailureRun {
 public:
  static constexpr uint64_t kRunGapMs = 5000;
  static constexpr uint64_t kGiveUpMs = 2000;

  // A frame that could not begin at `now` (milliseconds); true when the window
  // should give up on OpenGL, which also ends the run.
  bool Failed(uint64_t now);
  void Succeeded() { first_ = 0; }
  bool InRun() const { return first_ != 0; }

 private:
  uint64_t first_ = 0;
  uint64_t last_ = 0;
};

enum class ZWindowPaint { kGpu, kRetryLater, kSwitchedToCpu, kCpu };

// Paints one frame of a window: through the OpenGL drawer while it has a context,
// else (or once the failure run gives up, after releasing the context) through the
// CPU drawer.
ZWindowPaint PaintWindowFrame(ZDrawerOpenGL& gl, ZOpenGLFailureRun& run, uint64_t now, int32_t width, int32_t height,
                              bool wait, const std::function<void(ZDrawer&)>& paint, ZDrawer& cpu);
