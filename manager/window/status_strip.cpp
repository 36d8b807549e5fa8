// The status strip and what the window's tick brings to it from the worker.
#include <algorithm>
#include <cmath>

#include "app/questions.h"
#include "core/clock.h"
#include "core/lock.h"
#include "gui/controls/button.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/object_layout.h"
#include "gui/window/native_window_system.h"
#include "gui/window/style.h"
#include "gui/window/windows.h"
#include "io/download.h"
#include "manager/actions/labels.h"
#include "manager/engine/download_words.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "manager/packages/version_mode.h"
#include "manager/window/status_strip.h"
#include "text/formatter.h"

namespace kv::window_internal {

namespace {
constexpr uint8_t kTextAlignment = 24;
}  // namespace

uint64_t StatusTextLabel::GuiThreadId() const {
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* system = windows != nullptr ? windows->WindowSystem() : nullptr;
  return system != nullptr ? system->GuiThreadId() : 0;
}

void StatusTextLabel::SetHintContent(const ZContentRef& content) {
  if (text != nullptr) text->SetContent(content);
}

void StatusTextLabel::Invalidate() {
  if (text != nullptr) text->Invalidate();
}

void StatusTextLabel::ProcessEvents() {
  if (ZWindows* windows = ZWindows::Get()) windows->ProcessEvents();
}

void StatusProgressBar::ShowProgress(const ZContentRef&, double minimum, double maximum, double value, int32_t,
                                     bool force) {
  if (strip != nullptr) strip->ShowProgress(minimum, maximum, value, force);
}

}  // namespace kv::window_internal

namespace {

ZContentRef TextContent(const ZString& text) {
  ZContentRef content;
  ZContentRef::FromText(content, text, kv::window_internal::kTextAlignment);
  return content;
}

// The text a label shows now ("" without one).
ZString ShownText(ZContentControl* label) {
  const ZContent* shown = label->GetContentRef()->Get();
  return shown != nullptr ? shown->Text() : ZString();
}

}  // namespace

StatusStrip::StatusStrip(ZRunContext& run, ZManagerModel& model, ZPackageEngine& engine, ZControl* frame)
    : run(run), model(model), engine(engine), frame(frame) {}

StatusStrip::~StatusStrip() {
  // The engine's file operations report here no longer.
  if (engine.fileOperations.statusLabel == &statusLine) engine.fileOperations.statusLabel = nullptr;
  statusLine.label = nullptr;
  statusLine.progressBar = nullptr;
}

void StatusStrip::Build(ZPanel* panel, ZButton* closeButton) {
  // The frame keeps the strip's place along its bottom edge, above Close.
  if (panel == nullptr) {
    panel = new ZPanel(frame, ZString(), true);
    (new ZSideLayout(frame, ZSideLayout::kBottom))->AddControlAndResetPlacement(panel);
  }
  this->panel = panel;
  if (closeButton != nullptr)
    if (ZStyle* style = frame->Style())
      if (ZStyleWindowPainter* painter = style->GetWindowPainter(frame)) {
        int32_t x = 0, y = 0;
        painter->GetExtraBorders(panel, x, y);
        closeButton->layoutBorder.x = x;
      }
  // A shorter message keeps the width a longer one took: the strip does not jump.
  statusText = new ZStatusText(panel, ZString("Status"), TextContent(ZString("Waiting...")));
  statusText->layoutRatio.x = 100;
  // The status names files and folders ("Installing /home/…"): shown as they are.
  statusText->flags.upperCase = false;
  (new ZSideLayout(panel, ZSideLayout::kTop))->AddControlAndResetPlacement(statusText);
  progressBar = new ZProgressBar(panel, ZString(), 0.0, 1.0);
  (new ZSideLayout(panel, ZSideLayout::kTop))->AddControlAndResetPlacement(progressBar);
  progressBar->SetEnabled(false);
  label_.text = statusText;
  bar_.strip = this;
  statusLine.label = &label_;
  statusLine.progressBar = &bar_;
  statusLine.threadAware = true;
  engine.fileOperations.statusLabel = &statusLine;
  fileInfoText = new ZStatic(frame, ZString("FileInfo"), TextContent(ZString(" ")), false);
  fileInfoText->flags.upperCase = false;
  // Outside every layout it would sit at the window's corner, over the tab strip's
  // left arrow: a blank that nothing fills shows nothing.
  fileInfoText->SetVisible(false);
}

void StatusStrip::ShowProgress(double minimum, double maximum, double value, bool force) {
  if (progressBar == nullptr) return;
  const int32_t runNow = engine.queue.runKind != ZRunKind::kNone ? 1 : engine.queue.offlineDataRun == 2 ? 2 : 0;
  if (runNow != barRun_) {
    barRun_ = runNow;
    barFurthest_ = -1.0;
  }
  // Its steps report from their own starts (a list fetched before a package, a status
  // text with the run's first value, the hand-over to the last package): the bar holds
  // what it has shown until they pass it.
  if (runNow != 0 && maximum > minimum) {
    const double share = (value - minimum) / (maximum - minimum);
    if (share < barFurthest_)
      value = minimum + barFurthest_ * (maximum - minimum);
    else
      barFurthest_ = share;
  }
  progressBar->SetProgress(minimum, maximum, value, force);
}

void StatusStrip::UpdateTransferStatus(bool tick) {
  // The whole window every third tick while there is news to show; an idle window
  // repaints nothing.
  if (tick && ++repaintTickCount >= 3) {
    repaintTickCount = 0;
    if (frame != nullptr && (engine.transferRunning || model.installing)) frame->Invalidate();
  }
  // During an installation the status line's texts stand in the label.
  if (model.installing) return;
  ZString text;
  double progress = 0.0;
  {
    ZLockGuard hold(run.status.lock);
    text = run.status.text;
    progress = run.status.progress;
  }
  const bool active = engine.transferRunning;
  uint64_t count = 0;
  ZString fileName, transferText;
  double transferFraction = 0.0, transferTotal = 0.0;
  DownloadProgress live;
  uint64_t refreshed = 0;
  {
    ZLockGuard hold(engine.transfer.lock);
    count = engine.transfer.bytesReceived;
    fileName = engine.transfer.itemName;
    transferText = engine.transfer.statusText;
    transferFraction = engine.transfer.fraction;
    transferTotal = engine.transfer.totalBytes;
    refreshed = engine.transfer.lastRefreshBytes;
    live.itemName = fileName;
    live.isPackage = engine.transfer.isPackage;
    live.totalBytes = transferTotal;
    live.bytesPresent = engine.transfer.bytesPresent;
    live.rangeStart = engine.transfer.rangeStart;
    live.rangeEnd = engine.transfer.rangeEnd;
  }
  const int64_t now = ZNowMs();
  if (text != seenStatusText_) {
    seenStatusText_ = text;
    transferIsNewer_ = false;
    bytesAtStatusChange_ = count;
  }
  if (transferText != seenTransferText_) {
    seenTransferText_ = transferText;
    transferTextItem_ = fileName;
    transferTextTotal_ = transferTotal;
    transferIsNewer_ = !transferText.IsEmpty();
  }
  // The transfer's own text and share of the bar while it runs, unless the status has
  // moved on since, or the text is a finished transfer's.
  const bool transferTextCurrent = fileName == transferTextItem_ && transferTotal == transferTextTotal_;
  if (active && transferIsNewer_ && transferTextCurrent) {
    text = transferText;
    progress = transferFraction;
  }
  // Bytes that came after the client's last refresh (and after the status text moved
  // on) are shown as they come, in the client's own words and share of the bar.
  if (fileName != followedItem_ || transferTotal != followedTotal_ || count < followedFromBytes_) {
    followedItem_ = fileName;
    followedTotal_ = transferTotal;
    followedFromBytes_ = count;
    rateSamples_.clear();
  }
  // The rate of the last few seconds: a stall counts only while it lies inside them.
  constexpr int64_t kRateWindowMs = 3000;
  if (!active || (!rateSamples_.empty() && count < rateSamples_.back().second)) rateSamples_.clear();
  if (active) rateSamples_.emplace_back(now, count);
  while (rateSamples_.size() > 2 && now - rateSamples_.front().first > kRateWindowMs) rateSamples_.pop_front();
  constexpr double kPerMiB = 1.0 / 1048576.0;
  double speed = 0.0;
  if (!rateSamples_.empty() && now - rateSamples_.front().first >= 500)
    speed = static_cast<double>(count - rateSamples_.front().second) /
            (static_cast<double>(now - rateSamples_.front().first) / 1000.0) * kPerMiB;
  const double rest = transferTotal - live.bytesPresent;
  const bool ownText = active && transferIsNewer_ && transferTextCurrent;
  const bool following = active && transferTotal > 0 && rest > 0 && count > refreshed && count != bytesAtStatusChange_;
  if (following) {
    const double part = std::min(1.0, static_cast<double>(count) / rest);
    progress = live.isPackage ? live.rangeStart + (live.rangeEnd - live.rangeStart) * part
                              : std::min(1.0, (live.bytesPresent + static_cast<double>(count)) / transferTotal);
  }
  // The transfer's line in the window's own rate (the client's is the whole transfer's
  // average), and the time left from that rate.
  if ((ownText || following) && transferTotal > 0 && rest > 0 && speed > 0) {
    const double left = std::max(0.0, rest - static_cast<double>(count)) * kPerMiB;
    text = DownloadStatusLine(live, speed, static_cast<int32_t>(static_cast<uint64_t>(live.bytesPresent + count) >> 20),
                              static_cast<int32_t>(std::lround(left / speed)));
  }
  if (!active || count != stallLastCount_) {
    stallLastCount_ = count;
    stallSince_ = now;
  } else if (now - stallSince_ >= 3000) {
    AssignFromFormatter(text, ZFormatter("Downloading {0}: no data received for {1} s, waiting for the connection...")
                                  .ArgString(fileName)
                                  .ArgInt(static_cast<int32_t>((now - stallSince_) / 1000)));
  }
  // Setting the bar may handle pending events, whose handlers take the locks below: it
  // runs with none held. No news yet keeps "Waiting...".
  if (statusText != nullptr && !text.IsEmpty() && text != ShownText(statusText))
    statusText->SetContent(TextContent(text));
  ShowProgress(0.0, 1.0, progress, false);
  // The item's state as the worker has it so far, and an addon's row with it. The
  // worker writes the package fields that saving reads under the package list.
  ZLockGuard list(model.packageListLock);
  ZLockGuard hold(engine.transfer.lock);
  if (engine.currentDownloadItem != nullptr) engine.currentDownloadItem->SaveState();
}
