// ManagerTour: the tour over the main window: its steps over the three pages and the
// window's frame, started by the Tour button and F1 help, and the automatic start after
// a first start once the window is idle and ready for input.
//
//   ManagerTour tour(run, model, frame);
//   tour.Start(targets);            // each start builds a new tour
//   tour.CheckPending(busy, targets);  // each tick
//
// Pitfalls:
//  - The targets are read when the tour starts; the pointers the steps follow keep
//    stable addresses for the tour's life.
//  - Delete puts back what the tour revealed: it runs while the controls still stand.
#pragma once

#include <cstdint>
#include <memory>

class AddonsPage;
class ManagerTabbedPanel;
class OfflinePanel;
class PluginsPage;
class SettingsPage;
class StatusStrip;
class ZButton;
class ZControl;
class ZManagerModel;
class ZTour;
struct ZRunContext;

namespace kv::window_internal {
struct TourParts;
}

// What the steps point at; a null one is left out.
struct ManagerTourTargets {
  ManagerTabbedPanel* tabs = nullptr;
  PluginsPage* plugins = nullptr;
  AddonsPage* addons = nullptr;
  SettingsPage* settings = nullptr;
  OfflinePanel* offline = nullptr;
  StatusStrip* strip = nullptr;
  ZButton* closeButton = nullptr;
};

class ManagerTour final {
 public:
  ManagerTour(ZRunContext& run, ZManagerModel& model, ZControl* frame);
  ~ManagerTour();
  ManagerTour(const ManagerTour&) = delete;
  ManagerTour& operator=(const ManagerTour&) = delete;

  // Starts the tour at its first step; nothing in silent mode or without the tabs.
  void Start(const ManagerTourTargets& targets);
  bool CanShow(const ManagerTourTargets& targets) const;
  void Delete();
  // The running or last tour; null when none.
  ZTour* Current() const;
  // The automatic tour of a first start, once due, idle (busy false) and ready.
  void CheckPending(bool busy, const ManagerTourTargets& targets);
  // Mapped, no box or popup open, no focus change pending.
  bool ReadyForTour() const;

  // Set by the start-up: the automatic tour waits until dueMs.
  bool pending = false;
  int64_t dueMs = 0;
  // Whether a first start's tour comes by itself: the program's window sets it, a
  // test that drives the window by hand asks for it.
  bool automatic = false;

 private:
  void AddSteps(const ManagerTourTargets& targets);

  ZRunContext& run_;
  ZManagerModel& model_;
  ZControl* frame_;
  std::unique_ptr<kv::window_internal::TourParts> parts_;
};
