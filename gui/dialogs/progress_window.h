// ZProgressWindow: the non-modal window of a long operation on the GUI thread: up
// to four levels (a text line over a bar), an optional statistics line and an
// optional "Cancel" button. The operation reports through it; the window repaints
// at most every 100 ms and pumps its own messages, so "Cancel" can be pressed.
//
//   ZProgressWindow progress(mainWindow, firstLine, 0, files, 0, true, false, ZString());
//   progress.Show();
//   for (...) progress.SetProgress(done, 0, false);   // throws once the user cancelled
//
// A deeper level spans one unit of the bar above it: level 1 going from its
// minimum to its maximum moves bar 0 by one.
//
// Pitfalls:
//  - GUI thread only; a worker reports to the GUI thread in its own way.
//  - After a confirmed cancel every report throws "Processing has been cancelled."
//    until the window is destroyed.
#pragma once

#include <cstdint>

#include "core/content_ref.h"
#include "gui/window/control.h"
#include "gui/window/timer.h"

class ZButton;
class ZPanel;
class ZProgressBar;
class ZStatic;

class ZProgressWindow : public ZControl {
 public:
  static constexpr int32_t kLevels = 4;
  // An empty title gives "Wait please...".
  ZProgressWindow(ZControl* parent, const ZContentRef& firstText, double minimum, double maximum, double value,
                  bool cancellable, bool statistics, const ZString& title);
  ~ZProgressWindow() override;

  // Shown without a modal loop and painted at once.
  void Show() override;
  // A close by the user (the close box) goes through userCloseEvent first.
  bool Close() override;
  // Clamped to 1..4.
  void SetLevelCount(int32_t count);
  int32_t LevelCount() const { return levelCount_; }
  // Clamped to the bar's range; resets the deeper levels to their minimums.
  void SetProgress(double value, int32_t level, bool force);
  void AddProgress(double step, int32_t level, bool force);
  void SetText(const ZContentRef& text, int32_t level, bool force);
  void Update(const ZContentRef& text, double minimum, double maximum, double value, int32_t level, bool force);
  void UpdateStatistics();
  // Throws "Processing has been cancelled." once a cancel was confirmed.
  void CheckCancelled();
  void UpdatePlacement() override;

  double Value(int32_t level) const { return values_[level]; }
  ZProgressBar* Bar(int32_t level) const { return bars_[level]; }
  ZStatic* TextLine(int32_t level) const { return texts_[level]; }
  // The flag a confirmed cancel sets: the window's own unless pointed elsewhere.
  bool* cancelFlag = &cancelled_;
  // Shown under the statistics when not empty.
  ZString customStatisticsText;
  // Delivered at once when the window is closed (sender = the window): whoever showed a
  // report without "Cancel" decides what a close of it ends.
  ZEvent<ZEventArgs24> userCloseEvent;

 private:
  struct StatisticsTimer : ZTimer {
    ZProgressWindow* owner = nullptr;
    void OnTimer() override { owner->UpdateStatistics(); }
  };
  void Repaint(bool force);
  void ResetDeeperLevels(int32_t level);
  void RestartClock();
  void OnCancelClick(ZEventArgs32* args);

  StatisticsTimer statisticsTimer_;
  ZStatic* texts_[kLevels] = {};
  ZProgressBar* bars_[kLevels] = {};
  ZButton* cancel_ = nullptr;
  ZPanel* statisticsContainer_ = nullptr;
  ZStatic* statistics_ = nullptr;
  ZStatic* customStatistics_ = nullptr;
  double values_[kLevels] = {};
  int64_t startMs_ = 0;
  double startFraction_ = 0;
  int32_t levelCount_ = 1;
  bool cancelled_ = false;
  bool cancellable_ = false;
  bool showStatistics_ = false;
  bool repainting_ = false;
  int64_t lastRepaint_ = 0;
  int64_t lastTextRepaint_ = 0;
};
