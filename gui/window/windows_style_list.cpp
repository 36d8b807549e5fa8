// The styles ZWindows shares between modules: finding one that matches settings,
// copying one before a module changes it, and laying windows out after a change.
#include <memory>

#include "core/exception.h"
#include "gui/window/control.h"
#include "gui/window/native_window.h"
#include "gui/window/native_window_system.h"
#include "gui/window/style.h"
#include "gui/window/windows.h"
#include "gui/window/windows_module.h"

ZStyle* ZWindows::FindOrCreateStyle(ZWindowsModule* module, ZDataItem* settings) {
  ZLockGuard hold(GuiRegistryLock());
  for (ZStyle* s : styleList_) {
    if (s->MatchesSettings(settings)) {
      s->useCount_.fetch_add(1);
      return s;
    }
  }
  ZStyleBuilder* builder = g_styleBuilderSlot.Get();
  if (!builder) ZException::Throw(ZString("Style resources have not been loaded."));
  ZStyle* style = builder->NewStyle();
  AddStyleUser(style);
  try {
    style->SetOwnerModule(module);
    style->ApplySettings(settings);
    style->Build(module);
  } catch (const ZException&) {
    ReleaseStyleUser(style);
    throw;
  }
  return style;
}

ZStyle* ZWindows::MakeStyleExclusive(ZStyle* style) {
  for (ZControl* w : windowList_)
    if (w->Style() == style) w->placement.minimalSizeValid = false;
  ZLockGuard hold(GuiRegistryLock());
  if (style->useCount_.load() <= 1) return style;
  std::unique_ptr<ZStyle> copy(style->Clone());
  AddStyleUser(copy.get());
  ZStyle* made = copy.release();
  style->useCount_.fetch_sub(1);
  try {
    ZDataItem settings;
    style->SaveSettings(&settings);
    made->ApplySettings(&settings);
    made->Build(style->OwnerModule());
  } catch (...) {
    // The caller keeps the shared style.
    style->useCount_.fetch_add(1);
    ReleaseStyleUser(made);
    throw;
  }
  return made;
}

void ZWindows::UpdateStyle(ZStyle* style) {
  g_pendingMessagePermission.fetch_sub(1);
  try {
    // A copy: a window that closes while it is laid out leaves the list.
    const std::vector<ZControl*> windows = windowList_;
    for (ZControl* w : windows) {
      if (w->Style() == style)
        w->RequestRelayout();
      else
        ZControl::UpdateLayout(w);
    }
  } catch (const ZException&) {
  } catch (...) {
    ReportSystemExceptionIn("ZWindows::UpdateStyle");
  }
  g_pendingMessagePermission.fetch_add(1);
}

void ZWindows::UpdateStyleOfAll(ZStyle* style) {
  if (ZWindows* w = Get()) w->UpdateStyle(style);
}

double ZWindows::GetSystemScale() const {
  ZNativeWindowSystem* ws = g_nativeWindowSystemSlot.Get();
  return ws ? ws->GetScale(nullptr) : 1.0;
}
