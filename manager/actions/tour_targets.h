// The main window's own tour targets, beside the framework's tab-page and
// collapsed-control revealers (gui/dialogs/tour.h):
//
//   step->targets.push_back(std::make_unique<TourTargetById>(ZString("Tour")));       // a header button
//   step->revealers.push_back(std::make_unique<TourTargetScroll>(&scroller, &field)); // scrolled to first
//
// Both read the window's pointers each time they are asked, so a control made after
// the step was defined is still found.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "gui/dialogs/tour.h"

class ZScrollerContainer;

// A control of the window's caption panel by its id: the header buttons.
class TourTargetById : public ZTourTarget {
 public:
  explicit TourTargetById(const ZString& id) : id_(id) {}
  ZControl* GetControl(ZControl* mainWindow) override { return FindInCaptionPanel(mainWindow, id_); }

 private:
  ZString id_;
};

// Scrolls a scrolled area so that a control inside it shows; the positions before
// come back at Restore.
class TourTargetScroll : public ZTourTarget {
 public:
  TourTargetScroll(ZScrollerContainer** area, ZControl** control) : area_(area), control_(control) {}
  // True the first time it moved a bar.
  bool Reveal(ZControl* mainWindow) override;
  void Restore(ZControl* mainWindow) override;

 private:
  ZScrollerContainer** area_;
  ZControl** control_;
  bool scrolled_ = false;
  int32_t x_ = 0, y_ = 0;
};
