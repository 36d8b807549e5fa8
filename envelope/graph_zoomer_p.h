// The zoomer the graph editor drives: a range, the visible page and its position,
// shown as a scroll bar. Kept to the operations the editor uses.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gui/controls/scroll_bar.h"
#include "gui/window/control.h"

namespace kv::envelope_internal {

class GraphZoomer : public ZControl {
 public:
  static constexpr int32_t kBarRange = 0x3FFFFFFF;

  GraphZoomer(ZControl* parent, const ZString& id, int32_t orientation, double minimum, double maximum,
              double minimumPage)
      : ZControl(parent, id), minimum_(minimum), maximum_(maximum), minimumPage_(minimumPage) {
    page_ = maximum - minimum;
    position_ = minimum;
    bar_ = new ZScrollBar(this, ZString("ScrollBar"), orientation, 0, 100, 0, 10);
    SetClientControl(bar_);
    bar_->changeEvent.Connect(this, &GraphZoomer::OnScrollBarChanged);
    minClientSize = orientation == 1 ? ZPoint{40, 12} : ZPoint{12, 40};
    ApplyZoom(false);
  }

  double Position() const { return position_; }
  double PageSize() const { return page_; }
  ZScrollBar* ScrollBar() const { return bar_; }
  bool locked = false;
  double zoomFactor = 0.8;

  void SetRange(double minimum, double maximum, double position, double page, bool notify) {
    minimum_ = minimum, maximum_ = maximum, position_ = position, page_ = page;
    ApplyZoom(notify);
  }
  void SetPosition(double position, bool notify) {
    position_ = position;
    ApplyZoom(notify);
  }
  void SetPageSize(double page, bool notify) {
    page_ = page;
    ApplyZoom(notify);
  }
  void ZoomInAt(double x, bool notify, bool force) {
    if (locked && !force) return;
    position_ = x - (x - position_) * zoomFactor;
    page_ *= zoomFactor;
    ApplyZoom(notify);
  }
  void ZoomOutAt(double x, bool notify, bool force) {
    if (locked && !force) return;
    page_ /= zoomFactor;
    position_ = x - (x - position_) / zoomFactor;
    ApplyZoom(notify);
  }
  // n < 0 moves towards the end of the range.
  void ScrollSteps(int32_t n, bool notify) {
    const int32_t step = std::max(1, bar_->PageSize() / 16);
    for (int32_t i = 0; i < std::abs(n); ++i) {
      const int64_t p = int64_t{bar_->Position()} + (n < 0 ? step : -step);
      if (!bar_->SetPosition(static_cast<int32_t>(std::clamp<int64_t>(p, 0, kBarRange)), notify)) break;
    }
  }

  void ApplyZoom(bool notify) {
    const double span = maximum_ - minimum_;
    if (!std::isfinite(page_)) page_ = span;
    if (!std::isfinite(position_)) position_ = minimum_;
    page_ = std::max(minimumPage_, std::min(span, page_));
    position_ = std::max(minimum_, std::min(maximum_ - page_, position_));
    const double t = std::fabs(span) < 1e-10 ? 1 : 1 / span;
    const double thumb = std::floor(std::max(page_ * t * kBarRange, 1.0) + 0.5);
    const int32_t length = static_cast<int32_t>(std::clamp(thumb, 1.0, 1073741824.0));
    const double at = std::clamp((position_ - minimum_) * t * kBarRange, 0.0, 1073741824.0 - length);
    bar_->SetRange(0, kBarRange, static_cast<int32_t>(at), length, false);
    bar_->SetEnabled(thumb < 1073741824.0);
    if (notify) ZControl::ExecuteOnChange(this);
  }

 private:
  void OnScrollBarChanged(ZEventArgs24*) {
    position_ = minimum_ + (maximum_ - minimum_) * bar_->Position() * (1.0 / kBarRange);
    ApplyZoom(true);
  }

  ZScrollBar* bar_ = nullptr;
  double minimum_, maximum_, minimumPage_;
  double position_ = 0, page_ = 1;
};

}  // namespace kv::envelope_internal
