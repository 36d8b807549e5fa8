// StatusStrip: the status strip along the bottom of the main window, above Close: the
// status text and the progress bar in the framed panel the frame keeps there, and the
// hidden "FileInfo" label. The status line (ZLabelUpdater) brings the worker's texts
// to it; the window's tick brings the transfer's text and progress, with the notice
// of a stalled download.
//
//   StatusStrip strip(run, model, engine, frame);
//   strip.Build(statusPanel, closeButton);   // the panel is made when it is null
//
// Pitfalls:
//  - GUI thread only; the engine's file operations report through statusLine from any
//    thread, and ApplyPendingText brings their last text in.
//  - Setting the bar may handle pending events: no lock is held while it is set.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "core/label_updater.h"

class ZButton;
class ZControl;
class ZManagerModel;
class ZPackageEngine;
class ZPanel;
class ZProgressBar;
class ZStatic;
struct ZRunContext;

class StatusStrip;

namespace kv::window_internal {

// The status line's adapters: it reaches the strip's text and bar through them.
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
  StatusStrip* strip = nullptr;
  void ShowProgress(const ZContentRef& text, double minimum, double maximum, double value, int32_t index,
                    bool force) override;
};

}  // namespace kv::window_internal

class StatusStrip final {
 public:
  StatusStrip(ZRunContext& run, ZManagerModel& model, ZPackageEngine& engine, ZControl* frame);
  ~StatusStrip();
  StatusStrip(const StatusStrip&) = delete;
  StatusStrip& operator=(const StatusStrip&) = delete;

  // Fills panel (made along the frame's bottom when null); the Close button's border
  // follows the panel's frame.
  void Build(ZPanel* panel, ZButton* closeButton);
  // The tick's status update: the transfer text and progress, the stall notice (tick
  // false: an update between ticks, which does not count towards the repaint).
  void UpdateTransferStatus(bool tick = true);
  // The bar's one way in: within a package run (or the package part of an offline-data
  // run) it never goes back; between runs it shows what it is given.
  void ShowProgress(double minimum, double maximum, double value, bool force);

  ZRunContext& run;
  ZManagerModel& model;
  ZPackageEngine& engine;
  ZControl* frame;
  ZLabelUpdater statusLine;
  ZPanel* panel = nullptr;
  ZStatic* statusText = nullptr;
  ZProgressBar* progressBar = nullptr;
  ZStatic* fileInfoText = nullptr;
  uint32_t repaintTickCount = 0;

 private:
  kv::window_internal::StatusTextLabel label_;
  kv::window_internal::StatusProgressBar bar_;
  uint64_t stallLastCount_ = 0;
  int64_t stallSince_ = 0;
  // The two sources of the strip's text, as last seen: the one that changed last is the
  // step that runs. The transfer's text belongs to the transfer it was written for (its
  // item and size); a new transfer keeps the old one until it writes its own.
  ZString seenStatusText_, seenTransferText_, transferTextItem_;
  double transferTextTotal_ = -1.0;
  bool transferIsNewer_ = false;
  // The running transfer as the window follows it between the client's refreshes of its
  // text (one per MiB): its bytes when the status text last changed, and where the
  // window began to follow it.
  uint64_t bytesAtStatusChange_ = 0, followedFromBytes_ = 0;
  ZString followedItem_;
  double followedTotal_ = -1.0;
  // The followed transfer's bytes at the ticks of the last few seconds: its rate is
  // theirs, never an average over a stall long past.
  std::deque<std::pair<int64_t, uint64_t>> rateSamples_;
  // The run the bar belongs to (0 none, 1 a package run, 2 an offline-data run's
  // packages) and the furthest share it has shown in it (-1: none yet).
  int32_t barRun_ = 0;
  double barFurthest_ = -1.0;
};
