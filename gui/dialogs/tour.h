// The interactive tour: one step at a time it dims the main window, leaves the
// controls the step explains bright inside frames, and shows the tour window
// (tour_window.h) with the step's title and text next to them.
//
//   auto* tour = new ZTour(mainWindow);           // owned by the main window
//   auto* step = tour->AddStep("Formats", "<name>VST3</name> ...");
//   step->targets.push_back(std::make_unique<MyTarget>(&vst3Box));
//   step->revealers.push_back(std::make_unique<ZTabPageRevealer>(&tabs, &formatsTab));
//   tour->endedEvent.Connect(this, &Main::OnTourEnded);   // value 1: completed
//   tour->Start(0);
//
// While it runs the tour is the main window's overlay painter: presses and the
// wheel outside the highlights are dropped (releases pass), and every key but Esc,
// Left and Right is swallowed. A step whose targets cannot be seen or revealed is
// skipped and leaves the counter and the menu.
//
// Pitfalls:
//  - GUI thread only. One tour per main window; delete it before the window.
//  - Targets and revealers belong to their step; they are asked every 40 ms.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/event.h"
#include "core/string.h"
#include "graphics/core/geometry.h"
#include "gui/window/control.h"
#include "gui/window/timer.h"
#include "gui/window/window_painter.h"

class ZDrawer;
class ZScrollerContainer;
class ZTabSet;
struct ZTabSetTab;
class ZTourWindow;

// What a step explains (a target) or what must happen before it can be seen, or
// which extra area joins the highlight (a revealer). The defaults do nothing.
class ZTourTarget {
 public:
  virtual ~ZTourTarget() = default;
  // The control to highlight now; null when there is none or it cannot be seen.
  virtual ZControl* GetControl(ZControl* mainWindow) { (void)mainWindow; return nullptr; }
  // The same control without the visibility test.
  virtual ZControl* GetControlAny(ZControl* mainWindow) { return GetControl(mainWindow); }
  // The control this revealer makes visible (a tab page, a collapsed control).
  virtual ZControl* GetRevealedControl(ZControl* mainWindow) { (void)mainWindow; return nullptr; }
  // True when the revealer has work to do in that window now.
  virtual bool AppliesTo(ZControl* mainWindow) { (void)mainWindow; return false; }
  // True when it changed something that must be restored.
  virtual bool Reveal(ZControl* mainWindow) { (void)mainWindow; return false; }
  virtual void Restore(ZControl* mainWindow) { (void)mainWindow; }
  // Non-null: undone as soon as a step no longer names the same key; null: kept
  // until the tour stops.
  virtual const void* GetKey(ZControl* mainWindow) { (void)mainWindow; return nullptr; }
  // In the main window's coordinates; empty when none.
  virtual ZRect GetExtraRect(ZControl* mainWindow) { (void)mainWindow; return {0, 0, -1, -1}; }
};

// Selects the tab of a page (and highlights its header with the page); the tab
// selected before comes back when the tour stops.
class ZTabPageRevealer : public ZTourTarget {
 public:
  ZTabPageRevealer(ZTabSet** tabSet, ZTabSetTab** tab) : tabSet_(tabSet), tab_(tab) {}
  ZControl* GetControl(ZControl* mainWindow) override;
  ZControl* GetRevealedControl(ZControl* mainWindow) override { return GetControl(mainWindow); }
  bool AppliesTo(ZControl* mainWindow) override;
  bool Reveal(ZControl* mainWindow) override;
  void Restore(ZControl* mainWindow) override;
  ZRect GetExtraRect(ZControl* mainWindow) override;
  // Selects the tab; true when that changed the selection and nothing was
  // remembered yet (it then remembers the tab set and the previous tab).
  bool SelectTab(ZTabSet* tabSet, ZTabSetTab* tab);

 private:
  ZTabSet** tabSet_;
  ZTabSetTab** tab_;
  ZTabSet* rememberedSet_ = nullptr;
  int32_t rememberedIndex_ = -1;
};

// Expands a collapsed control, and collapses it again when the tour stops.
class ZCollapsedRevealer : public ZTourTarget {
 public:
  explicit ZCollapsedRevealer(ZControl** control) : control_(control) {}
  ZControl* GetControl(ZControl* mainWindow) override;
  ZControl* GetControlAny(ZControl* mainWindow) override { (void)mainWindow; return *control_; }
  ZControl* GetRevealedControl(ZControl* mainWindow) override { (void)mainWindow; return *control_; }
  bool AppliesTo(ZControl* mainWindow) override;
  bool Reveal(ZControl* mainWindow) override;
  void Restore(ZControl* mainWindow) override;
  const void* GetKey(ZControl* mainWindow) override { (void)mainWindow; return *control_; }

 private:
  ZControl** control_;
  bool expanded_ = false;
};

struct ZTourStep {
  ZString title;  // plain text; may be empty
  ZString text;   // rich-text markup
  std::vector<std::unique_ptr<ZTourTarget>> targets;
  std::vector<std::unique_ptr<ZTourTarget>> revealers;
};

// The header of the tab in its tab set's window coordinates; empty when either is
// null, the tab set is not showing or does not hold the tab.
ZRect GetTabRectInWindow(ZTabSet* tabSet, ZTabSetTab* tab);
// Among the control's direct children, the first with the id "CaptionPanel" (case
// and accents folded) is searched for the id; null without one.
ZControl* FindInCaptionPanel(ZControl* control, const ZString& id);
// True when other is the control or lies below it.
bool ContainsControl(ZControl* control, ZControl* other);
// Fills rect minus the list's rectangles from `from` on (but skip) with the colour,
// within the drawer's clip.
void PaintRectMinusRects(ZDrawer& drawer, const ZRect& rect, const std::vector<ZRect>& list, size_t from,
                         size_t skip, const ZColor& colour);

class ZTour : public ZEventReceiver, public ZOverlayPainter {
 public:
  static constexpr uint32_t kDimColour = 0xB4000000u;
  static constexpr int32_t kTickMs = 40;
  explicit ZTour(ZControl* mainWindow);
  ~ZTour() override;

  ZTourStep* AddStep(const ZString& title, const ZString& text);
  void Start(int32_t stepIndex);
  // Ends a running tour without firing endedEvent.
  void Stop();
  void GoToStep(int32_t index, int32_t direction);
  void ShowStepMenu();
  void PlaceWindow();
  bool IsStepAvailable(int32_t index);
  bool CanRevealControl(ZTourStep* step, ZControl* control);
  void ComputeHighlightRects(int32_t index, std::vector<ZRect>& out);
  void Update();

  int32_t StepCount() const { return int32_t(steps_.size()); }
  int32_t CurrentStep() const { return current_; }
  ZTourStep* Step(int32_t i) const { return steps_[i].get(); }
  const std::vector<uint8_t>& Availability() const { return available_; }
  bool IsRunning() const { return running_; }
  const std::vector<ZRect>& Highlights() const { return highlights_; }
  ZTourWindow* TourWindow() const { return window_; }
  ZControl* MainWindow() const { return main_; }

  // Fired (posted) once when the tour stops by itself or by the user: value 1 when
  // it went past the last step, 0 when cancelled.
  ZEvent<ZEventArgs24> endedEvent;

  // The overlay: the dimming over the main window, and its keys.
  void PaintOverlays(ZControl* window, ZDrawer& drawer, const ZRect& rect) override;
  int32_t OnEvent(ZControl* window, ZInputEvent& event) override;

  // The tour window's buttons.
  void OnSkip();
  void OnBack() { GoToStep(current_ - 1, -1); }
  void OnNext() { GoToStep(current_ + 1, +1); }
  void OnPin();

  // Shared by every tour of the process, never saved.
  static bool pinned;

 private:
  friend class ZTourWindow;
  struct Ticker : ZTimer {
    ZTour* tour = nullptr;
    void OnTimer() override { tour->OnTimer(); }
  };
  struct Remembered {
    ZScrollerContainer* container;
    int32_t x, y;
  };
  void OnTimer();
  void OnMainWindowMouse(ZEventArgs32* args);
  void OnTargetWindowGone(ZEventArgs24* args);
  void OnTourWindowClosed(ZEventArgs24* args);
  void OnStepMenuChoice(int64_t value);
  void Fire(bool completed);
  void StopAndFire(bool completed);
  void RevealEntry(ZTourTarget* entry);
  void ScrollTargetIntoView();
  void RestoreScrollPositions();
  void RestoreUnneededRevealers(ZTourStep* step);
  void AddHighlightRect(std::vector<ZRect>& out, ZRect r, ZPoint margin, const ZRect& bounds);
  void SetOverlaidWindow(ZControl* window);
  int32_t Scaled(ZControl* window, int32_t value, bool vertical) const;
  void PaintFrames(ZDrawer& drawer, const ZRect& clip);

  ZControl* main_;
  ZTourWindow* window_ = nullptr;
  std::vector<std::unique_ptr<ZTourStep>> steps_;
  int32_t current_ = 0;
  bool running_ = false;
  bool windowShown_ = false;
  std::vector<uint8_t> available_;
  std::vector<Remembered> scrolls_;
  bool scrollPending_ = false;
  Ticker ticker_;
  std::vector<ZTourTarget*> revealed_;
  std::vector<ZRect> highlights_;
  ZControl* overlaid_ = nullptr;
  ZRect lastRect_{0, 0, -1, -1};
  ZPoint lastOrigin_;
  bool userPlaced_ = false;
  ZPoint offset_;
};
