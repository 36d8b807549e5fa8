/*
 * Shows the progress of a long operation and keeps the window responsive from inside the reports
 * themselves. A reported value is checked against the cancel flag, stored in values_ and handed to
 * Repaint, which folds the levels into each other from the deepest up and writes the results into
 * the bars. So values_ holds what was reported, the bars what is shown, and the two may differ.
 * Painting also pumps the window's messages, which lets a click on "Cancel" arrive; its handler
 * sets the flag and the next report throws.
 */
#include "gui/dialogs/progress_window.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/exception.h"
#include "gui/controls/button.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/object_layout.h"
#include "gui/window/control_tree.h"
#include "gui/window/top_level_window.h"
#include "text/formatter.h"
#include "text/units.h"

namespace {

constexpr double kTiny = 1e-10;
constexpr int32_t kIconCancel = 46;

ZContentRef PlainText(const ZString& text, uint8_t flags) {
  ZContentRef content;
  ZContentRef::FromText(content, text, flags);
  return content;
}

}  // namespace

ZProgressWindow::ZProgressWindow(ZControl* parent, const ZContentRef& firstText, double minimum, double maximum,
                                 double value, bool cancellable, bool statistics, const ZString& title)
    : ZControl(nullptr, ZString("Progress")), cancellable_(cancellable), showStatistics_(statistics) {
  const bool titled = title.Length() != 0;
  ZControl* owner = parent && !parent->IsPlaceholder() ? parent : nullptr;
  ZTopLevel::CreateWindow(this, owner, titled ? title : ZString("Wait please..."), 1, {0, 0}, {1, 1}, 0, 0);
  resizableX = resizableY = false;
  frameResizable = false;
  resizableFrameX = resizableFrameY = false;
  flags.autoSaveState = false;
  saveWindowPos = saveWindowSize = false;
  SetCaptionType(titled ? 2 : 0);
  // Has to be set before the timer starts, as OnTimer calls through owner without a check.
  statisticsTimer_.owner = this;

  auto* cancelRow = new ZSideLayout(this, ZSideLayout::kBottom);
  ZContentRef cancelCaption = PlainText(ZString("Cancel"), 24);
  cancelCaption.MakeWritable().SetStdIcon(kIconCancel);
  cancel_ = new ZButton(this, ZString("Cancel"), cancelCaption);
  cancel_->minClientSize.y = 24;
  cancel_->buttonClickEvent.Connect(this, &ZProgressWindow::OnCancelClick);
  cancel_->SetVisible(cancellable);
  cancelRow->AddControlAndResetPlacement(cancel_);

  auto* statisticsRow = new ZSideLayout(this, ZSideLayout::kBottom);
  statisticsContainer_ = new ZPanel(this, ZString("StatisticsContainer"), false);
  auto* inside = new ZSideLayout(statisticsContainer_, ZSideLayout::kTop);
  statistics_ = new ZStatic(statisticsContainer_, ZString("Statistics"), PlainText(ZString(), 24), true);
  statistics_->minClientSize.x = 250;
  inside->AddControlAndResetPlacement(statistics_);
  auto* customRow = new ZSideLayout(statisticsContainer_, ZSideLayout::kTop);
  customStatistics_ = new ZStatic(statisticsContainer_, ZString("CustomStatistics"), PlainText(ZString(), 8), true);
  customRow->AddControlAndResetPlacement(customStatistics_);
  statisticsContainer_->SetVisible(statistics);
  statisticsRow->AddControlAndResetPlacement(statisticsContainer_);

  auto* imageSide = new ZSideLayout(this, ZSideLayout::kLeft);
  imageSide->AddControlAndResetPlacement(
      new ZStatic(this, ZString("image"), MakeStdBitmapContent(zstdbitmap::kNotice, 0), false));

  // The levels stack in one column that takes the rest of the window.
  auto* levels = new ZPanel(this, ZString("Levels"), false);
  SetClientControl(levels);
  auto* column = new ZObjectLayout(levels, ZObjectLayout::kVertical);
  // The four levels are built at once and SetLevelCount shows or hides them, so a report to a
  // hidden level still finds its bar and text.
  for (int32_t i = 0; i < kLevels; ++i) {
    ZContentRef text = i == 0 && !firstText.IsEmpty() ? firstText : PlainText(ZString(), 8);
    texts_[i] = new ZStatic(levels, ZString("info"), text, true);
    texts_[i]->layoutRatio = {100, 100};
    texts_[i]->layoutBorder = {10, 10};
    texts_[i]->minClientSize.y = 40;
    column->AddControlAndResetPlacement(texts_[i]);
    bars_[i] = new ZProgressBar(levels, ZString("progress"), minimum, maximum);
    column->AddControlAndResetPlacement(bars_[i]);
    values_[i] = minimum;
  }
  // The range may run backwards, such as 10 to 0, and std::clamp needs its lower bound first;
  // hence the min and max.
  values_[0] = std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
  bars_[0]->StoreProgress(minimum, maximum, values_[0]);
  // Reads bars_[0] and values_[0], so it has to follow both.
  RestartClock();
  SetLevelCount(1);
}

ZProgressWindow::~ZProgressWindow() { statisticsTimer_.Stop(); }

void ZProgressWindow::Show() {
  ZControl::Show();
  UpdateWindowNow();
}

void ZProgressWindow::SetLevelCount(int32_t count) {
  levelCount_ = std::clamp(count, 1, kLevels);
  for (int32_t i = 0; i < kLevels; ++i) {
    texts_[i]->SetVisible(i < levelCount_);
    bars_[i]->SetVisible(i < levelCount_);
  }
  RequestRelayout();
}

void ZProgressWindow::CheckCancelled() {
  if (cancellable_ && cancelFlag && *cancelFlag) ZException::Throw("Processing has been cancelled.");
}

void ZProgressWindow::RestartClock() {
  startMs_ = ZNowMs();
  // Progress made before the clock starts must not count towards the estimate: a start at 3 of
  // 0..10 gives 0.3, and UpdateStatistics measures from there.
  startFraction_ = bars_[0]->GetFraction(values_[0]);
}

void ZProgressWindow::ResetDeeperLevels(int32_t level) {
  for (int32_t i = level + 1; i < kLevels; ++i) values_[i] = bars_[i]->Minimum();
}

void ZProgressWindow::SetProgress(double value, int32_t level, bool force) {
  CheckCancelled();
  ZProgressBar* bar = bars_[level];
  const double lo = std::min(bar->Minimum(), bar->Maximum()), hi = std::max(bar->Minimum(), bar->Maximum());
  value = std::clamp(value, lo, hi);
  // Level 0 at its minimum counts as a new run, so the clock starts again even when the value
  // hasn't changed.
  const bool restart = level == 0 && showStatistics_ && std::fabs(value - bar->Minimum()) < kTiny;
  if (std::fabs(value - values_[level]) < kTiny) {
    if (restart) RestartClock();
    return;
  }
  values_[level] = value;
  if (restart) RestartClock();
  // Without this an inner level left at 2 of 0..4 would still add its half unit, and level 0 set
  // to 4 would show 4.5.
  ResetDeeperLevels(level);
  Repaint(force);
}

void ZProgressWindow::AddProgress(double step, int32_t level, bool force) {
  SetProgress(values_[level] + step, level, force);
}

void ZProgressWindow::SetText(const ZContentRef& text, int32_t level, bool force) {
  CheckCancelled();
  texts_[level]->SetContent(text);
  const int64_t now = ZNowMs();
  // The new text is already set; within 100 ms of the last text repaint just the painting is left
  // out.
  if (!force && now - lastTextRepaint_ <= 99) return;
  lastTextRepaint_ = now;
  texts_[level]->Invalidate();
  ZTopLevel::FlushMessagesOfThisWindow(this);
}

void ZProgressWindow::Update(const ZContentRef& text, double minimum, double maximum, double value, int32_t level,
                             bool force) {
  CheckCancelled();
  if (level == 0 && showStatistics_ && std::fabs(value - maximum) < kTiny) RestartClock();
  // Comes before the comparison of the numbers, so the text changes even when the method returns
  // early below.
  SetText(text, level, false);
  value = std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
  ZProgressBar* bar = bars_[level];
  if (std::fabs(value - values_[level]) < kTiny && std::fabs(minimum - bar->Minimum()) < kTiny &&
      std::fabs(maximum - bar->Maximum()) < kTiny)
    return;
  values_[level] = value;
  bar->StoreProgress(minimum, maximum, value);
  ResetDeeperLevels(level);
  Repaint(force);
}

void ZProgressWindow::Repaint(bool force) {
  CheckCancelled();
  // From the deepest visible level up: each bar advances by the fraction of the
  // level below, which spans one of its units.
  double carried = 0;
  for (int32_t i = levelCount_ - 1; i >= 0; --i) {
    ZProgressBar* bar = bars_[i];
    const double lo = std::min(bar->Minimum(), bar->Maximum()), hi = std::max(bar->Minimum(), bar->Maximum());
    // Level 1 at 2 of 0..4 carries 0.5, so level 0 at 3 shows 3.5. The sum goes to the bar and not
    // to values_, or the next repaint would add the carry again.
    const double shown = std::clamp(values_[i] + carried, lo, hi);
    bar->StoreProgress(bar->Minimum(), bar->Maximum(), shown);
    carried = std::clamp(bar->GetFraction(shown), 0.0, 1.0);
  }
  // Reads the new position of bar 0, and comes before the time limit so that the figures are
  // current even when nothing is painted.
  UpdateStatistics();
  const int64_t now = ZNowMs();
  if (!force && now - lastRepaint_ < 100) return;
  // Painting and pumping can run handlers that report again; such a nested call stores its numbers
  // but doesn't paint.
  if (repainting_) return;
  repainting_ = true;
  // Clears the flag when an exception leaves the function too; otherwise no later repaint would
  // get through.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{repainting_};
  lastRepaint_ = now;
  for (int32_t i = 0; i < levelCount_; ++i) bars_[i]->Invalidate();
  UpdateWindowNow();
  ZTopLevel::FlushMessagesOfThisWindow(this);
}

void ZProgressWindow::UpdateStatistics() {
  if (!showStatistics_) return;
  double p = bars_[0]->GetFraction(bars_[0]->Position());
  // With a start at 0.2, a bar at 0.6 gives (0.6 - 0.2) / 0.8 = 0.5. A start at the very end would
  // divide by zero, so p then stays as it is.
  if (std::fabs(startFraction_ - 1) >= kTiny) p = std::clamp((p - startFraction_) / (1 - startFraction_), 0.0, 1.0);
  const double elapsed = double(ZNowMs() - startMs_) / 1000;
  ZString estimated, remaining;
  // Without progress there is nothing to divide by and both figures stay blank. 30 s at p = 0.25
  // gives 120 s estimated and 90 s remaining.
  if (p > 1e-8) {
    const double estimate = elapsed / p;
    estimated = FormatDuration(int64_t(estimate));
    remaining = FormatDuration(int64_t(estimate) - int64_t(elapsed));
  }
  ZString text;
  AssignFromFormatter(text, ZFormatter("Elapsed: {0}\nEstimated: {1}\nRemaining: {2}")
                                .ArgString(FormatDuration(int64_t(elapsed)))
                                .ArgString(estimated)
                                .ArgString(remaining));
  statistics_->SetContent(PlainText(text, 8));
  if (!customStatisticsText.IsEmpty()) customStatistics_->SetContent(PlainText(customStatisticsText, 8));
}

void ZProgressWindow::UpdatePlacement() {
  ZControl::UpdatePlacement();
  if (showStatistics_)
    statisticsTimer_.Start(1000);
  else
    statisticsTimer_.Stop();
  // A layout caused by the window's own repaint doesn't ask for another one. Otherwise the zero
  // lets the next Repaint pass the time limit.
  if (!repainting_) {
    // Painted on the next pass, not inside the layout that placed it.
    lastRepaint_ = 0;
    Invalidate();
  }
}

bool ZProgressWindow::Close() {
  // A handler of userCloseEvent may destroy the window; no member may be touched after that, so
  // the method returns at once.
  ZDestroyMark mark(this);
  ZEventArgs24 args{nullptr, this, 0};
  userCloseEvent.ExecuteImmediately(&args);
  if (mark.destroyed) return true;
  return ZControl::Close();
}

void ZProgressWindow::OnCancelClick(ZEventArgs32*) {
  ZContentRef question = PlainText(ZString("Are you sure that you want to cancel the operation?"), 24);
  // Nothing is thrown here: the operation learns of the cancel at its next report.
  if (::AskQuestion(this, question, false, ZString(), false) && cancelFlag) *cancelFlag = true;
}
