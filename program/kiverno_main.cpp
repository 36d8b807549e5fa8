// The program kiverno, and from the same source the test program kiverno_testable,
// which differs only by the test hooks it links (manager/run/testing/test_hooks.h).
#include <cstdlib>
#include <memory>
#include <string>

#include "app/entry.h"
#include "gui/window/clipboard.h"
#include "gui/window/top_level_window.h"
#include "gui/window/window_state_file.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "gui/window/x11/x11_clipboard.h"
#include "manager/run/engine_host.h"
#include "manager/run/manager_application.h"
#include "manager/run/testing/test_hooks.h"

namespace {

// Windows go to the X server when there is a display (ZWindows falls back to the
// headless backend when none opens); their state files live with the module.
class GuiPlatform {
 public:
  GuiPlatform() {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != 0) {
      g_windowBackendFactorySlot.Set(&x11_);
      std::string why;
      clipboard_ = ZX11Clipboard::Open(nullptr, why);
      if (clipboard_) g_clipboardSlot.Set(clipboard_.get());
    }
    g_windowStateSaverSlot.Set(&stateFiles_);
  }
  ~GuiPlatform() {
    g_windowStateSaverSlot.Set(nullptr);
    g_clipboardSlot.Set(nullptr);
    g_windowBackendFactorySlot.Set(nullptr);
  }
  GuiPlatform(const GuiPlatform&) = delete;
  GuiPlatform& operator=(const GuiPlatform&) = delete;

 private:
  ZX11BackendFactory x11_;
  std::unique_ptr<ZX11Clipboard> clipboard_;
  ZWindowStateFiles stateFiles_;
};

}  // namespace

int main(int argc, char** argv) {
  RegisterInstallEngine();
  GuiPlatform gui;
  SetModuleFactory(&CreateManagerApplication);
  RegisterTestHooks();
  return RunProgram(argc, argv);  // the system keeps the low byte: -1 is 255
}
