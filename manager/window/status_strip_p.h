// The status strip's adapters: the status line (ZLabelUpdater) reaches the strip's
// text and bar through them.
#pragma once

#include "core/label_updater.h"

class ZProgressBar;
class ZStatic;

namespace kv::window_internal {

class StatusTextLabel final : public ZStatusLabel {
 public:
  ZStatic* text = nullptr;
  uint64_t GuiThreadId() const override;
  void SetHintContent(const ZContentRef& content) override;
  void Invalidate() override;
  void ProcessEvents() override;
};

class StatusProgressBar final : public ZStatusProgress {
 public:
  ZProgressBar* bar = nullptr;
  void ShowProgress(const ZContentRef& text, double minimum, double maximum, double value, int32_t index,
                    bool force) override;
};

class StatusStripParts {
 public:
  StatusTextLabel label;
  StatusProgressBar bar;
};

}  // namespace kv::window_internal
