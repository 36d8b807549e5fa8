/*
 * Brings up process-wide GUI state in the constructor and takes it down in the destructor, windows
 * before the window system they live in. In between, windows go under the placeholder, and Frames
 * moves the fake clock and pumps the messages queued for them. Warnings arrive through the
 * reporter slot that the session overrides.
 */
#include "tools/gui_session.h"

#include <cstdio>

#include "graphics/core/font.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialog_controls.h"
#include "gui/lists/list_controls.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/gui_settings.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/windows.h"

namespace kvtool {

// savedDrawing_ is read before the body overwrites the setting, so the destructor can restore it.
GuiSession::GuiSession(std::unique_ptr<ZWindowBackend> display, GuiOptions options)
    : print_(options.printWarnings), savedDrawing_(g_guiSettings.enable), keep_(g_guiReporterSlot, this) {
  ZFont::InitLibrary();
  RegisterContentControls();
  RegisterListAndMenuControls();
  RegisterDialogControls();
  g_guiSettings.enable = options.drawing;
  if (options.fakeClock) clock_.emplace(0);
  windows = ZWindows::AcquireUse();
  if (!display) display = std::make_unique<ZHeadlessBackend>();
  windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(display)));
  ws = windows->WindowSystem();
  placeholder_ = std::make_unique<ZControl>(ZControl::kPlaceholder);
}

GuiSession::~GuiSession() {
  // Newest first, so a window owned later goes before an earlier one it may hang under; the
  // placeholder follows them all.
  for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) {
    (*it)->SetStyle(nullptr);
    ZControl::Destroy(*it);
  }
  placeholder_.reset();
  ZWindows::ReleaseUse();
  g_dialogToolkitSlot.Set(nullptr);
  g_guiSettings.enable = savedDrawing_;
}

ZControl* GuiSession::NewWindow(const ZString& id, uint32_t colorize, ZStyle* look) {
  auto* window = Own(new ZControl(placeholder_.get(), id));
  window->SetStyle(look ? look : &style);
  window->SetColorize(colorize);
  return window;
}

void GuiSession::Frames(int count) {
  for (int frame = 0; frame < count; ++frame) {
    if (clock_) clock_->Advance(windows->TimerInterval());
    ws->ProcessPendingMessages();
  }
}

void GuiSession::ShowWarning(const ZString& text) {
  // Each warning replaces the last, kept even when printing is off.
  lastWarning = WithoutLabelMarks(text).ToUtf8();
  if (print_) std::fprintf(stderr, "kvtool: %s\n", lastWarning.c_str());
}

}  // namespace kvtool
