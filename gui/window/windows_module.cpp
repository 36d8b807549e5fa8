/*
 * Ties a module's lifetime to ZWindows and owns the module's root control, context menu and one
 * style use. The constructor takes a use of ZWindows, so StartGui can rely on it existing.
 * StartGui installs the window system before it makes the root and the style, and closing releases
 * them before the module's use of ZWindows ends.
 */
#include "gui/window/windows_module.h"

#include "core/exception.h"
#include "gui/window/control.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/style.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"

ZSlot<ZStyleBuilder> g_styleBuilderSlot;

namespace {

void CloseAndDelete(ZControl*& c) {
  if (!c) return;
  ZControl* doomed = c;
  // Cleared before the close, so code that runs while the control closes sees null and a second
  // call does nothing.
  c = nullptr;
  ZTopLevel::CloseIfOpen(doomed);
  delete doomed;
}

}  // namespace

ZWindowsModule::ZWindowsModule() { ZWindows::AcquireUse(); }

ZWindowsModule::~ZWindowsModule() {
  CloseZWindows();
  // The root and the menu go before the last use of ZWindows, which owns the
  // window system their native windows live in.
  try {
    // Both are already null after a complete close; this catches what remains when an exception
    // cut CloseZWindows short.
    CloseAndDelete(contextMenu);
    CloseAndDelete(root_);
  } catch (...) {
  }
  ZWindows::ReleaseUse();
}

void ZWindowsModule::CloseZWindows() {
  try {
    ZDialogRows::CloseContextMenu();
    CloseAndDelete(contextMenu);
    CloseAndDelete(root_);
    if (style_) {
      ZStyle* s = style_;
      // Cleared first because the release may delete the style.
      style_ = nullptr;
      if (ZWindows* w = ZWindows::Get()) w->ReleaseStyleUser(s);
    }
  } catch (const ZException&) {
  } catch (...) {
    ReportSystemExceptionIn("ZWindowsModule::CloseZWindows");
  }
}

void ZWindowsModule::CreateStyle(ZDataItem* definition) {
  ZStyleBuilder* builder = g_styleBuilderSlot.Get();
  if (!builder) {
    styleStatus_ = -1;
    return;
  }
  builder->BuildStyle(*this, definition);
}

ZWindowsModule* ZWindowsModule::StartGui(ZDataItem* styleDefinition, ZStyle* style,
                                         std::unique_ptr<ZNativeWindowSystemCore> windowSystem) {
  try {
    ZWindows* windows = ZWindows::Get();
    windows->InstallWindowSystem(std::move(windowSystem));
    // Root and style are made only when missing, so a second start adds no style use.
    if (!root_) {
      root_ = new ZControl(ZControl::kPlaceholder);
    }
    if (!style_) {
      if (style) {
        style_ = style;
        windows->AddStyleUser(style);
      } else {
        CreateStyle(styleDefinition);
      }
    }
    if (openStyleDialogOnFailure && styleStatus_ < 0) {
      if (ZStyleBuilder* builder = g_styleBuilderSlot.Get())
        builder->OpenStyleSettingsDialog(*this, styleDialogDefault);
      return nullptr;
    }
    return this;
  } catch (const ZException& e) {
    ZString text("Could not initialize the GUI subsystem.\n\nError: ");
    text.Append(e.message);
    ReportGuiWarning(text);
    // Leaves no half-started root behind; a later StartGui makes a new one.
    CloseAndDelete(root_);
    throw;
  }
}
