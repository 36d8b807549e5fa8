// ZProgressBar: how far a long operation has come, as a bar the style paints and
// the percentage as text. Any thread may move it; repaints are paced to one per
// 100 ms unless forced.
//
//   auto* bar = new ZProgressBar(panel, "progress", 0, total);
//   for (...) bar->SetPosition(done, false);   // a worker's calls are queued to the GUI thread
//
// Pitfalls:
//  - On the GUI thread a paced repaint runs ZWindows::ProcessEvents once, so any
//    pending handler may run inside SetPosition (and may even destroy the bar).
//  - A reader may see a new range with an old position for one paint.
#pragma once

#include <atomic>
#include <cstdint>

#include "gui/window/control.h"

class ZProgressBar : public ZControl {
 public:
  ZProgressBar(ZControl* parent, const ZString& id, double minimum, double maximum);
  ~ZProgressBar() override;

  void SetPosition(double position, bool force);
  // The new position.
  double AddProgress(double step, bool force);
  // Also repaints when only the range changed.
  void SetProgress(double minimum, double maximum, double position, bool force);
  // Stores range and position without repainting: for owners that paint the
  // window themselves (the progress window).
  void StoreProgress(double minimum, double maximum, double position);
  // (value - minimum) / (maximum - minimum); 1 for an empty range.
  double GetFraction(double value) const;
  double Minimum() const { return minimum_.load(std::memory_order_relaxed); }
  double Maximum() const { return maximum_.load(std::memory_order_relaxed); }
  double Position() const { return position_.load(std::memory_order_relaxed); }
  // The percentage painted: rounded, halves away from zero; 100 for an empty range.
  int32_t Percent() const;

  void ReadAttributes(ZDataItem& node) override;
  // The size of "100%", so the bar is never narrower than its full-scale text.
  void GetContentSize(int32_t& width, int32_t& height) override;
  int32_t GetResizability() override { return 1; }
  bool PaintFrame(ZDrawer& drawer) override;
  void PaintContent(ZDrawer& drawer) override;
  void GetHelpText(ZDataItem& node) override;

  // Paint the text (and, in the style, the bar) only while enabled up to the window.
  bool textOnlyWhenEnabled = false;

 private:
  void PacedRepaint(bool force);
  std::atomic<double> minimum_, maximum_, position_;
  std::atomic<uint32_t> lastRepaint_;
  std::atomic<int32_t> busy_{0};
};
