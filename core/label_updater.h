// ZLabelUpdater: the status line of a progress display, whose text worker threads
// may set. On the label's GUI thread the text is shown at once; from any other
// thread it is only left pending, and the GUI side (the status line's timer)
// shows it with ApplyPendingText.
//
//   ZLabelUpdater status;
//   status.label = &label;        // what the window system gives the display
//   status.threadAware = true;
//   status.SetText(text, false);  // from the installation worker
//   status.ApplyPendingText();    // on the GUI thread, from its timer
//
// A forced repaint, with one round of the window system's event processing, is
// done at most once per 100 ms unless the caller forces it. SetTextAndProgress also
// moves the display's progress window and bar, which take calls from any thread.
#pragma once

#include <cstdint>

#include "core/content_ref.h"
#include "core/lock.h"
#include "core/string.h"

// What the updater needs of the label control and the window system behind it.
class ZStatusLabel {
 public:
  virtual ~ZStatusLabel() = default;
  // The id (ZCurrentThreadId) of the thread that runs the label's window.
  virtual uint64_t GuiThreadId() const = 0;
  // Replaces the label's content and tells the label it changed.
  virtual void SetHintContent(const ZContentRef& content) = 0;
  virtual void Invalidate() = 0;
  // One round of the window system's pending events, so a busy GUI thread paints.
  virtual void ProcessEvents() = 0;
};

// What the updater needs of a progress bar and a progress window; the controls
// implement it, and queue a call from another thread to their GUI thread.
class ZStatusProgress {
 public:
  virtual ~ZStatusProgress() = default;
  // text: the step's text as content (the bar ignores it); bar: which bar of a
  // window with several.
  virtual void ShowProgress(const ZContentRef& text, double minimum, double maximum, double value, int32_t bar,
                            bool force) = 0;
};

class ZLabelUpdater {
 public:
  static constexpr int64_t kRefreshIntervalMs = 100;

  // Throws what ZLockGuard::AcquireOrThrow throws on the deferring path; the
  // pending text is then unchanged.
  void SetText(const ZString& text, bool force);
  // SetText, then the progress window and the progress bar, when there are any.
  void SetTextAndProgress(const ZString& text, double minimum, double maximum, double value, bool force,
                          int32_t bar);
  // The GUI side: shows a pending text, if any; true when it did.
  bool ApplyPendingText();

  ZStatusProgress* progressWindow = nullptr;
  ZStatusLabel* label = nullptr;
  ZStatusProgress* progressBar = nullptr;
  uint64_t lastRefreshTime = 0;
  bool threadAware = false;
  ZLock lock;
  ZString pendingText;
  bool pendingDirty = false;
};
