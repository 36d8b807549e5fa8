// The whole window drawn smaller or larger: the style re-created at the new size, the
// window kept on its screen's work area, the factor stored for the next start.
#include <algorithm>

#include "core/exception.h"
#include "core/lock.h"
#include "data/data_item.h"
#include "gui/styles/base_style.h"
#include "gui/window/native_window_system.h"
#include "gui/window/windows.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/window/manager_window.h"
#include "manager/window/manager_window_p.h"
#include "text/formatter.h"

namespace {

ZString ScaleLine(const char* label, double scale) {
  ZString line;
  AssignFromFormatter(line, ZFormatter("{0}{1.4}").ArgString(ZString(label)).ArgDouble(scale));
  return line;
}

// Measures kept from before rest on the fonts and metrics that the style has just
// re-created: nothing below may keep one, even when the scale itself stayed.
void MarkMeasuresStale(ZControl* control) {
  control->placement.measureStale = true;
  control->placement.placementStale = true;
  for (ZControl* child : control->Children()) MarkMeasuresStale(child);
}

}  // namespace

void ManagerWindow::ConnectWindowScale() {
  scaleStep_ = [this](double step) { UpdateScale(step); };
  {
    ZLockGuard hold(model_->stateLock);
    const ZVariant* stored = model_->packageSettings.FindAttribute(ZHashedKey("Scale"));
    windowScale_ = stored != nullptr ? stored->AsDouble() : 1.0;
  }
  if (!(windowScale_ >= 0.4 && windowScale_ <= 2.0)) windowScale_ = 1.0;
  if (windowScale_ != 1.0) UpdateScale(0.0);
}

void ManagerWindow::ScaleTo(double factor) {
  windowScale_ = factor;
  UpdateScale(0.0);
}

void ManagerWindow::UpdateScale(double delta) {
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* system = windows != nullptr ? windows->WindowSystem() : nullptr;
  // A minimised window has no place on the screen to keep: its scale stays as it is.
  if (system != nullptr && system->HasNativeWindow(frame_) && system->IsWindowMinimized(frame_)) return;
  windowScale_ = std::max(0.4, std::min(2.0, windowScale_ + delta));
  runContext_.log.Write(ScaleLine("\nUpdating scale to : ", windowScale_));
  try {
    if (auto* style = dynamic_cast<ZBaseStyle*>(frame_->Style())) {
      style->SetExtraScale(windowScale_);
      style->Build(style->OwnerModule());
      MarkMeasuresStale(frame_);
      // Off while the style is re-applied: its relayout would shrink the window to its
      // minimal size, and a window the user made larger keeps its size.
      const bool autoSize = frame_->autoSize;
      frame_->autoSize = false;
      if (windows != nullptr) windows->UpdateStyle(style);
      frame_->autoSize = autoSize;
      // The layout below fits the window to the new minimal size, growing it only.
      frame_->placement.minimalSizeValid = false;
    }
    ZControl::UpdateLayout(frame_);
    if (system != nullptr && frame_->IsVisible() && !system->IsWindowMaximized(frame_)) {
      const ZRect outer = system->GetWindowFrameRect(frame_);
      if (!outer.IsEmpty() && !system->IsRectangleOnScreen(outer)) {
        const ZRect area = system->GetWindowWorkArea(frame_);
        ZRect placed = outer;
        if (!area.IsEmpty()) {
          // Right and bottom first, so that a window larger than the area ends at its
          // top-left corner.
          if (placed.right > area.right) placed = placed.Moved(area.right - placed.right, 0);
          if (placed.left < area.left) placed = placed.Moved(area.left - placed.left, 0);
          if (placed.bottom > area.bottom) placed = placed.Moved(0, area.bottom - placed.bottom);
          if (placed.top < area.top) placed = placed.Moved(0, area.top - placed.top);
        }
        if (placed.left != outer.left || placed.top != outer.top) system->MoveWindow(frame_, {placed.left, placed.top});
      }
    }
    {
      ZLockGuard hold(model_->stateLock);
      model_->packageSettings.SetAttribute(ZHashedKey("Scale"), ZVariant(windowScale_));
    }
    runContext_.log.Write(ScaleLine("\nScale updated to : ", windowScale_));
  } catch (const ZException& e) {
    runContext_.log.Write(ZString("\nUpdateScale error: ").Append(e.message));
  }
}
