/*
 * Routes a status text by the calling thread: the direct path hands it to the label at once, the
 * deferring path stores it under the lock until ApplyPendingText collects it. The lock guards
 * pendingText and pendingDirty; lastRefreshTime belongs to the direct path and is used without it.
 */
#include "core/label_updater.h"

#include "core/clock.h"

namespace {

constexpr uint8_t kLabelAlignment = 24;

void ShowText(ZStatusLabel& label, const ZString& text) {
  ZContentRef content;
  ZContentRef::FromText(content, text, kLabelAlignment);
  label.SetHintContent(content);
}

}  // namespace

void ZLabelUpdater::SetText(const ZString& text, bool force) {
  if (label == nullptr) return;
  if (threadAware && ZCurrentThreadId() != label->GuiThreadId()) {
    ZLockGuard guard = ZLockGuard::AcquireOrThrow(lock);
    // A caller may pass pendingText itself, which needs no copy onto itself.
    if (&text != &pendingText) pendingText = text;
    pendingDirty = true;
    return;
  }
  ShowText(*label, text);
  const uint64_t now = static_cast<uint64_t>(ZNowMs());
  // Subtracted from the larger side, as the unsigned difference would wrap after a clock set back:
  // last 500, now 400 gives 100.
  const uint64_t since = now > lastRefreshTime ? now - lastRefreshTime : lastRefreshTime - now;
  if (!force && since < static_cast<uint64_t>(kRefreshIntervalMs)) return;
  lastRefreshTime = now;
  label->Invalidate();
  label->ProcessEvents();
}

void ZLabelUpdater::SetTextAndProgress(const ZString& text, double minimum, double maximum, double value,
                                       bool force, int32_t bar) {
  SetText(text, force);
  if (progressWindow == nullptr && progressBar == nullptr) return;
  ZContentRef content;
  ZContentRef::FromText(content, text, kLabelAlignment);
  if (progressWindow != nullptr) progressWindow->ShowProgress(content, minimum, maximum, value, bar, force);
  if (progressBar != nullptr) progressBar->ShowProgress(content, minimum, maximum, value, bar, force);
}

bool ZLabelUpdater::ApplyPendingText() {
  if (label == nullptr) return false;
  ZString text;
  {
    ZLockGuard guard = ZLockGuard::AcquireOrThrow(lock);
    if (!pendingDirty) return false;
    text = pendingText;
    pendingDirty = false;
  }
  // Drawn from the copy after the lock is released, so no worker waits for the label.
  ShowText(*label, text);
  label->Invalidate();
  return true;
}
