// The whole window drawn smaller or larger: the style re-created at the new size, the
// window kept on its screen's work area, the factor stored for the next start.
#include <algorithm>

#include "core/exception.h"
#include "core/lock.h"
#include "data/data_item.h"
#include "gui/styles/base_style.h"
#include "gui/window/gui_globals.h"
#include "gui/window/native_window_system.h"
#include "gui/window/window_state_file.h"
#include "gui/window/windows.h"
#include "manager/actions/tile_grid.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/window/manager_window.h"
#include "manager/window/manager_window_p.h"
#include "manager/window/plugins_page.h"
#include "text/formatter.h"

namespace {

constexpr double kSmallestScale = 0.4, kLargestScale = 2.0;
// The scale buttons' step.
constexpr double kScaleStep = 0.1;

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

void ManagerWindow::ConnectWindowScale(bool keepsState) {
  scaleStep_ = [this](double step) { UpdateScale(step); };
  {
    ZLockGuard hold(model_->stateLock);
    const ZVariant* stored = model_->packageSettings.FindAttribute(ZHashedKey("Scale"));
    windowScale_ = stored != nullptr ? stored->AsDouble() : 1.0;
  }
  if (!(windowScale_ >= kSmallestScale && windowScale_ <= kLargestScale)) windowScale_ = 1.0;
  chosenScale_ = windowScale_;
  if (windowScale_ != 1.0) ApplyScale(windowScale_);
  frame_->flags.autoSaveState = keepsState;
  // Read here, not by the next layout: the size in it is in the units of this scale.
  frame_->relaidOut = true;
  const ZPoint built = frame_->placement.size;
  if (keepsState) frame_->LoadStateFileOnce();
  const bool stateSized = !(frame_->placement.size == built);
  // The window opens at the opening size of its scale, which is larger than the
  // smallest it can be made: the sizes that layouts gave it while its pages were built
  // do not count, nor one taken at a scale left behind; one from the state file does.
  if (!ReduceScaleToScreen() && stateSized) return;
  if (frame_->placement.laidOut) {
    frame_->ResizeTo({0, 0});
    // Centred at the size it had while its pages were built: centred again at this one.
    if (!frame_->stateLoaded) frame_->CenterOnOwnerScreen();
  } else if (frame_->autoSize) {
    frame_->placement.size = {0, 0};
  }
}

bool ManagerWindow::ReduceScaleToScreen() {
  bool reduced = false;
  // A scale the screen can no longer hold (a smaller screen, a higher resolution
  // setting) is reduced step by step: the window could not open at its size there.
  while (windowScale_ > kSmallestScale + 1e-9 && !OpeningSizeFitsScreen()) {
    const double smaller = std::max(kSmallestScale, windowScale_ - kScaleStep);
    runContext_.log.Write(ScaleLine("\nThe window does not fit its screen, scale reduced to : ", smaller));
    ApplyScale(smaller);
    reduced = true;
  }
  return reduced;
}

ZRect ManagerWindow::WindowWorkArea() const {
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* system = windows != nullptr ? windows->WindowSystem() : nullptr;
  return system != nullptr && system->HasNativeWindow(frame_) ? system->GetWindowWorkArea(frame_) : ZRect();
}

bool ManagerWindow::RaiseScaleToChoice() {
  const double from = windowScale_;
  if (from >= chosenScale_ - 1e-9) return false;
  // A screen tells of one change several times (RandR's notices, the work area):
  // what did not fit a moment ago is not built again for the same area. The area is
  // read before the tries: should the screen change meanwhile, its notice comes after
  // this one and finds another area.
  const ZRect area = WindowWorkArea();
  if (area == heldArea_ && from == heldScale_) return false;
  const ZPoint opening = OpeningSize();
  // A scale tried and given up grows the window on the way: it goes back to this.
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* system = windows != nullptr ? windows->WindowSystem() : nullptr;
  const bool placed = system != nullptr && system->HasNativeWindow(frame_) && frame_->IsVisible() &&
                      !system->IsWindowMaximized(frame_) && !system->IsWindowMinimized(frame_);
  const ZRect outer = placed ? system->GetWindowFrameRect(frame_) : ZRect();
  const ZPoint size = frame_->placement.size;
  // From the chosen scale down, the first the screen holds. The layout grows with the
  // scale, which foresees the size closely enough to skip what plainly does not fit;
  // what may fit is built and measured.
  for (double next = chosenScale_; next > from + 1e-9; next -= kScaleStep) {
    const double grown = next / from * 0.9;
    if (!FitsScreen({int32_t(opening.x * grown), int32_t(opening.y * grown)})) continue;
    runContext_.log.Write(ScaleLine("\nThe screen holds the window again, scale back to : ", next));
    ApplyScale(next);
    if (OpeningSizeFitsScreen()) return true;
  }
  if (windowScale_ != from) {
    ApplyScale(from);
    if (!outer.IsEmpty())
      frame_->SetRect(KeptOnWorkArea({outer.left, outer.top, outer.left + size.x - 1, outer.top + size.y - 1}));
  }
  heldArea_ = area;
  heldScale_ = from;
  return false;
}

void ManagerWindow::FitScreens() {
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* system = windows != nullptr ? windows->WindowSystem() : nullptr;
  // Before the start settled the scale, the start fits the window itself.
  if (!scaleStep_ || system == nullptr || !system->HasNativeWindow(frame_) || !frame_->placement.laidOut) return;
  // A maximised window is the window manager's to fit; a minimised one has no place.
  const bool placed =
      frame_->IsVisible() && !system->IsWindowMaximized(frame_) && !system->IsWindowMinimized(frame_);
  const ZRect was = placed ? system->GetWindowFrameRect(frame_) : ZRect();
  // The size the user gave the window is what it goes back to when the screen allows.
  auto remember = [this](const ZRect& r) {
    if (unforcedSize_.x == 0 && !r.IsEmpty()) unforcedSize_ = {r.Width(), r.Height()};
  };
  // Asked before the reduction: a window at its scale's size (or cut below it by the
  // window manager) takes the reduced scale's size, not the cut width and the old height.
  const ScaleFollow follow = placed ? SizeFollowingScale() : ScaleFollow{};
  if (ReduceScaleToScreen()) {
    remember(was);
    if (follow.x || follow.y) {
      FitToScale(follow);
      return;
    }
  } else {
    RaiseScaleToChoice();
  }
  if (!placed) return;
  const ZRect area = system->GetWindowWorkArea(frame_);
  const ZRect outer = system->GetWindowFrameRect(frame_);
  if (area.IsEmpty() || outer.IsEmpty()) return;
  // No larger than the area (nor smaller than the layout), then onto it.
  const ZPoint minimal = frame_->placement.minimalSize;
  ZRect fitted = outer;
  if (outer.Width() > area.Width()) fitted.right = fitted.left + std::max(area.Width(), minimal.x) - 1;
  if (outer.Height() > area.Height()) fitted.bottom = fitted.top + std::max(area.Height(), minimal.y) - 1;
  if (fitted.Width() < outer.Width() || fitted.Height() < outer.Height()) remember(outer);
  // Back at the chosen scale on a screen that holds the size from before: that size.
  if (unforcedSize_.x > 0 && windowScale_ >= chosenScale_ - 1e-9 && unforcedSize_.x <= area.Width() &&
      unforcedSize_.y <= area.Height()) {
    fitted.right = fitted.left + std::max(unforcedSize_.x, minimal.x) - 1;
    fitted.bottom = fitted.top + std::max(unforcedSize_.y, minimal.y) - 1;
    unforcedSize_ = {0, 0};
  }
  fitted = KeptOnWorkArea(fitted);
  if (fitted == outer) return;
  if (fitted.Width() == outer.Width() && fitted.Height() == outer.Height())
    system->MoveWindow(frame_, {fitted.left, fitted.top});
  else
    frame_->SetRect(fitted);
}

void ManagerWindow::SaveUsersSize(ZDataItem& state) {
  if (unforcedSize_.x <= 0 || !frame_->saveWindowSize || StateSaysMaximized(state)) return;
  ZStyle* style = frame_->Style();
  ZStyleWindowPainter* painter = style != nullptr ? style->GetWindowPainter(frame_) : nullptr;
  const int32_t px = painter != nullptr ? painter->ScaleValue(frame_, 1000, false) : 0;
  if (px <= 0 || !(windowScale_ > 0)) return;
  // The style's factor at the chosen scale: the style grows with it.
  const double scale = px / 1000.0 * chosenScale_ / windowScale_;
  SaveWindowPlacement(state, {}, unforcedSize_, scale, false, true, false);
}

void ManagerWindow::ScaleTo(double factor) {
  chosenScale_ = factor;
  unforcedSize_ = {0, 0};
  ApplyScale(factor);
}

void ManagerWindow::UpdateScale(double delta) {
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* system = windows != nullptr ? windows->WindowSystem() : nullptr;
  // A minimised window has no place on the screen to keep: its scale stays as it is.
  if (system != nullptr && system->HasNativeWindow(frame_) && system->IsWindowMinimized(frame_)) return;
  const double before = windowScale_;
  const double wanted = std::max(kSmallestScale, std::min(kLargestScale, windowScale_ + delta));
  if (wanted > before) {
    // A step up that the screen could not hold is refused. The layout grows with the
    // scale, so the opening size at the new one is foreseen before anything is built;
    // the built one is checked as well, as rounding may differ.
    const ZPoint opening = OpeningSize();
    const ZPoint foreseen{int32_t(opening.x * wanted / before), int32_t(opening.y * wanted / before)};
    if (!FitsScreen(foreseen)) {
      runContext_.log.Write(ScaleLine("\nScale refused, the window would not fit its screen: ", wanted));
      return;
    }
  }
  const ScaleFollow follow = SizeFollowingScale();
  // The user's step is the user's choice, also from a scale a screen forced.
  const double chosen = chosenScale_;
  if (delta != 0) chosenScale_ = wanted;
  ApplyScale(wanted);
  if (wanted > before && !OpeningSizeFitsScreen()) {
    runContext_.log.Write(ScaleLine("\nScale refused, the window would not fit its screen: ", wanted));
    chosenScale_ = chosen;
    ApplyScale(before);
    FitToScale(follow);
    return;
  }
  FitToScale(follow);
  if (delta != 0) unforcedSize_ = {0, 0};
}

ManagerWindow::ScaleFollow ManagerWindow::SizeFollowingScale() {
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* system = windows != nullptr ? windows->WindowSystem() : nullptr;
  const ZPoint opening = OpeningSize();
  // The native size is rounded up to the window system's step. A window made smaller
  // than it opens follows too: a step gives it the size of its scale.
  const int32_t step = std::max(1, g_guiGlobals.sizeStep);
  auto at = [&](ZPoint size) { return ScaleFollow{size.x - opening.x < step, size.y - opening.y < step}; };
  if (system == nullptr || !system->HasNativeWindow(frame_) || !system->IsWindowMaximized(frame_))
    return at(frame_->placement.size);
  // The window manager holds the size to restore, from before the first step while
  // maximised: later steps keep what that one decided.
  if (!restoreFollowsScale_) {
    const ZRect restored = system->GetRestoredRect(frame_);
    restoreFollow_ = restored.IsEmpty() ? ScaleFollow{true, true} : at({restored.Width(), restored.Height()});
    restoreFollowsScale_ = true;
  }
  maximisedSize_ = frame_->placement.size;
  // The maximised window itself is the window manager's to size.
  return {};
}

void ManagerWindow::FitToScale(ScaleFollow follow) {
  if (!follow.x && !follow.y) return;
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* system = windows != nullptr ? windows->WindowSystem() : nullptr;
  const ZPoint size = frame_->placement.size, opening = OpeningSize();
  const ZPoint wanted{follow.x ? opening.x : size.x, follow.y ? opening.y : size.y};
  if (wanted == size) return;
  if (system == nullptr || !system->HasNativeWindow(frame_) || !frame_->IsVisible()) {
    frame_->ResizeTo(wanted);
    return;
  }
  const ZRect outer = system->GetWindowFrameRect(frame_);
  frame_->SetRect(KeptOnWorkArea({outer.left, outer.top, outer.left + wanted.x - 1, outer.top + wanted.y - 1}));
}

bool ManagerWindow::RestoredSizeHasCome() {
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* system = windows != nullptr ? windows->WindowSystem() : nullptr;
  return restoreFollowsScale_ && system != nullptr && system->HasNativeWindow(frame_) &&
         !system->IsWindowMaximized(frame_) && !system->IsWindowMinimized(frame_) &&
         !(frame_->placement.size == maximisedSize_);
}

void ManagerWindow::FollowScaleAfterRestore() {
  if (!RestoredSizeHasCome() || frame_->restoreFit.PendingCount() > 0) return;
  ZEventArgs16 args{nullptr, frame_};
  frame_->restoreFit.Post(&g_mainEventQueue, args);
}

void ManagerWindow::FitAfterRestore() {
  if (!RestoredSizeHasCome()) return;
  restoreFollowsScale_ = false;
  FitToScale(restoreFollow_);
}

namespace {

void MeasureGridsForOpening(ZControl* control, bool on) {
  if (auto* grid = dynamic_cast<ManagerTileGrid*>(control)) grid->measuringOpening = on;
  for (ZControl* child : control->Children()) MeasureGridsForOpening(child, on);
}

}  // namespace

void ManagerWindow::MeasureForOpening(bool on) {
  MeasureGridsForOpening(frame_, on);
  if (plugins_) plugins_->MeasureFilterRowForOpening(on);
}

ZPoint ManagerWindow::OpeningSize() {
  if (measuringOpening_) return frame_->placement.minimalSize;
  measuringOpening_ = true;
  // Measured twice, the grids at their full extent and then shrunk, which leaves the
  // window's minimal size as the layouts take it. Neither measure may size the window
  // nor place its controls: the window is held as not laid out meanwhile.
  const ZPoint size = frame_->placement.size;
  const bool autoSize = frame_->autoSize, laidOut = frame_->placement.laidOut;
  frame_->autoSize = false;
  frame_->placement.laidOut = false;
  MeasureForOpening(true);
  frame_->ResetManagedSizes();
  frame_->ComputeMinimalSize();
  const ZPoint opening = frame_->placement.minimalSize;
  MeasureForOpening(false);
  frame_->ResetManagedSizes();
  frame_->ComputeMinimalSize();
  frame_->placement.size = size;
  frame_->autoSize = autoSize;
  frame_->placement.laidOut = laidOut;
  measuringOpening_ = false;
  // The controls' sizes were the measures': a laid-out window places them again.
  if (laidOut) frame_->UpdatePlacementTree();
  return {std::max(opening.x, frame_->placement.minimalSize.x), std::max(opening.y, frame_->placement.minimalSize.y)};
}

bool ManagerWindow::FitsScreen(ZPoint size) const {
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* system = windows != nullptr ? windows->WindowSystem() : nullptr;
  if (system == nullptr || !system->HasNativeWindow(frame_)) return true;
  const ZRect area = system->GetWindowWorkArea(frame_);
  return area.IsEmpty() || (size.x <= area.Width() && size.y <= area.Height());
}

bool ManagerWindow::OpeningSizeFitsScreen() {
  return FitsScreen(OpeningSize());
}

void ManagerWindow::ApplyScale(double factor) {
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* system = windows != nullptr ? windows->WindowSystem() : nullptr;
  windowScale_ = factor;
  runContext_.log.Write(ScaleLine("\nUpdating scale to : ", windowScale_));
  try {
    if (auto* style = dynamic_cast<ZBaseStyle*>(frame_->Style())) {
      style->SetExtraScale(windowScale_);
      style->Build(style->OwnerModule());
      MarkMeasuresStale(frame_);
      // Off while the style is re-applied: its relayout would size the window anew, and
      // a window the user made larger keeps its size.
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
      const ZRect placed = KeptOnWorkArea(outer);
      if (placed.left != outer.left || placed.top != outer.top) system->MoveWindow(frame_, {placed.left, placed.top});
    }
    {
      ZLockGuard hold(model_->stateLock);
      // A scale a screen forced is not the user's: the next start begins from the chosen one.
      model_->packageSettings.SetAttribute(ZHashedKey("Scale"), ZVariant(chosenScale_));
    }
    runContext_.log.Write(ScaleLine("\nScale updated to : ", windowScale_));
  } catch (const ZException& e) {
    runContext_.log.Write(ZString("\nUpdateScale error: ").Append(e.message));
  }
}

ZRect ManagerWindow::KeptOnWorkArea(const ZRect& outer) const {
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* system = windows != nullptr ? windows->WindowSystem() : nullptr;
  if (system == nullptr || outer.IsEmpty()) return outer;
  // The work area of the window's own monitor (the one holding most of it): a window
  // that lay on the screens as a whole could stand across the seam of two.
  const ZRect area = system->GetWindowWorkArea(frame_);
  ZRect placed = outer;
  if (!area.IsEmpty() && !(outer.left >= area.left && outer.top >= area.top && outer.right <= area.right &&
                           outer.bottom <= area.bottom)) {
    // Right and bottom first, so that a window larger than the area ends at its
    // top-left corner.
    if (placed.right > area.right) placed = placed.Moved(area.right - placed.right, 0);
    if (placed.left < area.left) placed = placed.Moved(area.left - placed.left, 0);
    if (placed.bottom > area.bottom) placed = placed.Moved(0, area.bottom - placed.bottom);
    if (placed.top < area.top) placed = placed.Moved(0, area.top - placed.top);
  }
  return placed;
}

namespace {

// The centre of a control in its window's pixels.
ZPoint CentreInWindow(const ZControl* c) {
  const ZPoint s = c->EffectiveSize();
  return {c->placement.origin.x + s.x / 2, c->placement.origin.y + s.y / 2};
}

}  // namespace

void ManagerWindow::StepScaleFrom(ZHeaderButton* used, double step) {
  if (!scaleStep_) return;
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* system = windows != nullptr ? windows->WindowSystem() : nullptr;
  // Asked again after the step: the style's rebuild may make its painter and the
  // button anew.
  auto buttonOf = [this, used]() -> const ZControl* {
    ZStyle* style = frame_->Style();
    ZStyleWindowPainter* painter = style != nullptr ? style->GetWindowPainter(frame_) : nullptr;
    return painter != nullptr ? painter->GetCaptionButtonOfDefinition(used) : nullptr;
  };
  const ZControl* button = buttonOf();
  // The buttons sit at the caption's right and grow with the scale while the window
  // grows to the right: without a move the next click at the same spot would meet
  // another button. A maximised window has no place of its own to keep.
  const bool anchored = button != nullptr && system != nullptr && system->HasNativeWindow(frame_) &&
                        frame_->IsVisible() && !system->IsWindowMaximized(frame_);
  const ZPoint centre = anchored ? CentreInWindow(button) : ZPoint{};
  const ZRect outer = anchored ? system->GetWindowFrameRect(frame_) : ZRect{};
  const double before = windowScale_;
  scaleStep_(step);
  // A refused step (or one at a limit) changes nothing and moves nothing.
  if (!anchored || windowScale_ == before || outer.IsEmpty()) return;
  button = buttonOf();
  if (button == nullptr) return;
  // In the window's own pixels: what the window manager adds around it does not count.
  const ZPoint moved = CentreInWindow(button);
  const ZRect now = system->GetWindowFrameRect(frame_);
  if (now.IsEmpty()) return;
  const ZRect wanted = ZRect{outer.left, outer.top, outer.left + now.Width() - 1, outer.top + now.Height() - 1}.Moved(
      centre.x - moved.x, centre.y - moved.y);
  // The work area wins: near its edge the button moves after all.
  const ZRect placed = KeptOnWorkArea(wanted);
  // Held at the left edge, a window that may be narrower gives up the width the move
  // could not take: the buttons keep to its right edge, so the one used stays put.
  const int32_t narrower = std::min(placed.left - wanted.left, now.Width() - OpeningSize().x);
  if (narrower > 0 && !frame_->IsMaximized()) {
    frame_->SetRect({placed.left, placed.top, placed.right - narrower, placed.bottom});
    return;
  }
  if (placed.left != now.left || placed.top != now.top) system->MoveWindow(frame_, {placed.left, placed.top});
}
