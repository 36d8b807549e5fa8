// The main window's tour and the pointers its targets read (tour.cpp).
#pragma once

#include <deque>
#include <memory>

#include "gui/dialogs/tour.h"

class ZScrollerContainer;
class ZTabSet;
struct ZTabSetTab;

namespace kv::window_internal {

// The tour and the pointers its targets read. The pointers are taken from the
// window when the tour starts (each start builds a new tour) and keep stable
// addresses for the targets.
struct TourParts {
  std::unique_ptr<ZTour> tour;
  ZTabSet* tabSet = nullptr;
  ZTabSetTab* pluginTab = nullptr;
  ZTabSetTab* addonsTab = nullptr;
  ZTabSetTab* settingsTab = nullptr;
  ZScrollerContainer* bundlesScroller = nullptr;
  ZScrollerContainer* settingsScroller = nullptr;
  std::deque<ZControl*> held;

  ZControl** Hold(ZControl* control) {
    held.push_back(control);
    return &held.back();
  }
};

}  // namespace kv::window_internal
