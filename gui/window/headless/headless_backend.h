// ZHeadlessBackend: the window backend without a display. Monitors are virtual,
// input is injected, every window keeps what was presented to it in a bitmap, and
// waits run on the core clock (a ZFakeClock makes them instant). It serves the
// tests and runs without a display (`kvtool guishot`).
//
//   auto backend = std::make_unique<ZHeadlessBackend>();
//   ZHeadlessBackend* hb = backend.get();
//   ZNativeWindowSystemCore ws(std::move(backend));
//   ...
//   hb->InjectClick(handle, 10, 10);       // queued like real input
//   hb->Screen(handle);                    // the presented pixels
//
// Every call is logged as one line ("show 1", "rect 1 0,0,99,99", ...), so tests
// can check what the core asked for.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/core/bitmap.h"
#include "gui/window/backend.h"

class ZHeadlessBackend : public ZWindowBackend {
 public:
  // One monitor of 1920 x 1080 whose bottom 40 pixels are a panel.
  ZHeadlessBackend();
  explicit ZHeadlessBackend(std::vector<ZBackendMonitor> monitors);

  const char* Name() const override { return "Headless"; }
  ZBackendWindow CreateWindow(const ZBackendWindowSpec& spec) override;
  void DestroyWindow(ZBackendWindow w) override;
  void SetTitle(ZBackendWindow w, const ZString& title) override;
  void SetRect(ZBackendWindow w, const ZRect& rect) override;
  ZRect GetRect(ZBackendWindow w) override;
  void Show(ZBackendWindow w) override;
  void Hide(ZBackendWindow w) override;
  bool IsVisible(ZBackendWindow w) override;
  void Iconify(ZBackendWindow w) override;
  void Restore(ZBackendWindow w) override;
  bool IsIconified(ZBackendWindow w) override;
  void Activate(ZBackendWindow w) override;
  ZBackendWindow ActiveWindow() override { return active_; }
  void SetOwner(ZBackendWindow w, ZBackendWindow owner) override;
  void Reparent(ZBackendWindow w, uint64_t parent) override;
  uint64_t CreateCursor(const ZBitmap& image, int32_t hotX, int32_t hotY, uint8_t alphaThreshold) override;
  void FreeCursor(uint64_t cursor) override;
  void SetCursor(ZBackendWindow w, int32_t kind, uint64_t custom) override;
  void Grab(ZBackendWindow w, bool on) override;
  ZPoint QueryPointer() override { return pointer_; }
  void WarpPointer(ZPoint screen) override;
  void TrackLeave(ZBackendWindow w) override;
  uint8_t QueryModifiers() override { return modifiers; }
  std::vector<ZBackendMonitor> Monitors() override { return monitors_; }
  // New screens, as a display's change: every window is told (GUI thread).
  void SetMonitors(std::vector<ZBackendMonitor> monitors);
  double WindowScale(ZBackendWindow w) override;
  void Present(ZBackendWindow w, const ZBitmap& backBuffer, const ZRect& part) override;
  bool WaitEvent(ZWindowMessage& out, int64_t timeoutMs) override;
  void Wake() override;
  void SetAcceptsFiles(ZBackendWindow w, bool on) override { dropTargets[w] = on; }
  void MarkPainted(ZBackendWindow w) override;
  void PublishControls(ZBackendWindow w, const std::function<std::string()>& describe) override;

  // --- for tests and silent runs ---------------------------------------------------
  // Queues an event (any thread); mouse events also move the pointer there.
  void Inject(const ZWindowMessage& msg);
  void InjectMouse(ZBackendWindow w, int32_t message, int32_t x, int32_t y, uint8_t mods = 0);
  void InjectClick(ZBackendWindow w, int32_t x, int32_t y);
  void InjectKey(ZBackendWindow w, int32_t message, int32_t code);
  void SetPointer(ZPoint screen) { pointer_ = screen; }
  // Called, without the backend's lock, when a wait finds the queue empty: a test's
  // script answers a modal loop from here. It injects input or calls Wake.
  std::function<void()> onIdle;
  // A loop that never runs dry still gives the script its turn.
  void LoopStarved() override {
    if (onIdle) onIdle();
  }
  uint8_t modifiers = 0;

  // The presented pixels of a window (window size, black until presented).
  const ZBitmap& Screen(ZBackendWindow w);
  int32_t PresentCount(ZBackendWindow w);
  // What the X11 backend would publish for `kvtool xclick`: the control map of the
  // window's last paint that left nothing to repaint, and how many such paints there
  // were ("_KV_CONTROLS", "_KV_PAINTED").
  std::string PublishedControls(ZBackendWindow w);
  int32_t PaintedCount(ZBackendWindow w);
  std::vector<std::string> log;
  bool LogHas(const std::string& line) const;
  void ClearLog() { log.clear(); }
  int32_t WindowCount() const { return int32_t(windows_.size()); }
  bool failCreate = false;
  int32_t cursorsMade = 0;
  int32_t cursorKind = 0;      // the last SetCursor kind
  uint64_t cursorCustom = 0;   // the last custom cursor
  ZBackendWindow grabbed = 0;
  std::map<ZBackendWindow, bool> dropTargets;  // the last SetAcceptsFiles per window

 private:
  struct Window {
    ZRect rect;
    bool visible = false;
    bool iconic = false;
    bool gl = false;
    ZBackendWindow owner = 0;
    uint64_t parent = 0;
    ZString title;
    ZBitmap screen;
    int32_t presents = 0;
    int32_t painted = 0;
    std::string controls;
    bool trackLeave = false;
  };
  Window* Find(ZBackendWindow w);
  void Log(const std::string& line) { log.push_back(line); }

  std::vector<ZBackendMonitor> monitors_;
  std::map<ZBackendWindow, Window> windows_;
  ZBackendWindow next_ = 1;
  ZBackendWindow active_ = 0;
  ZPoint pointer_{0, 0};
  uint64_t nextCursor_ = 1;

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<ZWindowMessage> events_;
  bool woken_ = false;
};

// Makes the headless backend the window systems' fallback (runs without a display).
void RegisterHeadlessBackend();
