// The GUI of one kvtool command from start to end: the fonts and the content controls,
// the window system on a backend (the headless one unless a display's is given), a fake
// clock that moves only by frames (so a run is instant and its picture the same every
// time), the window system's warnings kept (and printed when asked), the flat test look
// and a placeholder to hang top-level windows under. What a command makes under the
// placeholder is its own; the windows made by NewWindow or handed to Own go with the
// session.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "gui/window/control.h"
#include "gui/window/control_testing.h"
#include "gui/window/native_window_system.h"

class ZWindowBackend;
class ZWindows;

namespace kvtool {

struct GuiOptions {
  bool printWarnings = false;
  int32_t drawing = 0;    // g_guiSettings.enable for the session (0 CPU, 1 OpenGL)
  bool fakeClock = true;  // off where a person answers the window in real time
};

class GuiSession : ZGuiReporter {
 public:
  explicit GuiSession(std::unique_ptr<ZWindowBackend> display = nullptr, GuiOptions options = {});
  ~GuiSession() override;
  GuiSession(const GuiSession&) = delete;
  GuiSession& operator=(const GuiSession&) = delete;

  ZFlatTestStyle style;
  ZWindows* windows = nullptr;
  ZNativeWindowSystemCore* ws = nullptr;
  std::string lastWarning;

  ZControl* Placeholder() { return placeholder_.get(); }
  // A window under the placeholder in look (style when null), filled with colorize; not yet native.
  ZControl* NewWindow(const ZString& id, uint32_t colorize, ZStyle* look = nullptr);
  // A window the command made, destroyed (its look taken off first) with the session.
  template <class T>
  T* Own(T* window) {
    owned_.push_back(window);
    return window;
  }
  // Rounds of the window system's loop, each a timer interval on the fake clock: what
  // was queued gets laid out and painted.
  void Frames(int count);

 private:
  void ShowWarning(const ZString& text) override;
  bool AskYesNo(const ZString&) override { return true; }
  void DebugReport(const ZString&) override {}

  bool print_;
  int32_t savedDrawing_;
  std::optional<ZFakeClock> clock_;
  ZSlot<ZGuiReporter>::Override keep_;
  std::unique_ptr<ZControl> placeholder_;
  std::vector<ZControl*> owned_;
};

}  // namespace kvtool
