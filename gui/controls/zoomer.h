// ZZoomer: zooms and pans one axis of an enlargeable view. It keeps a range of
// doubles, the visible part of it (page size) and where that part starts, and
// shows them as a scroll bar whose thumb is the visible part, with up to four
// buttons at its end ("ZoomIn", "ZoomOut", "ZoomDefault", "ZoomLock").
//
//   auto* zoom = new ZZoomer(view, "Zoomer", 1, 0, 1000, ZZoomer::kAllButtons, 10);
//   zoom->BindPosition(&view->first);     // the view reads its own doubles
//   zoom->BindPageSize(&view->visible);
//   zoom->changeEvent.Connect(view, &View::OnZoomed);
//
// Pitfalls:
//  - After every change minimum page <= page <= maximum - minimum and
//    minimum <= position <= maximum - page, the lower bound winning a conflict.
//  - Bound doubles and the bound lock belong to the owner and must outlive the binding.
//  - With zoom by events the owner changes the page itself in the zoom events.
#pragma once

#include <cstdint>

#include "core/event.h"
#include "gui/window/control.h"

class ZButton;
class ZScrollBar;

class ZZoomer : public ZControl {
 public:
  // Button bits of the constructor.
  static constexpr int32_t kZoomInButton = 1, kZoomOutButton = 2, kZoomDefaultButton = 4, kLockButton = 8,
                           kAllButtons = 15;
  // Flag bits.
  static constexpr uint8_t kZoomByEvents = 0x01;
  // The scroll bar's integer range runs 0..kBarRange.
  static constexpr int32_t kBarRange = 0x3FFFFFFF;

  // orientation 1 horizontal, anything else vertical.
  ZZoomer(ZControl* parent, const ZString& id, int32_t orientation, double minimum, double maximum, int32_t buttons,
          double minimumPageSize);
  // The definition factory's zoomer: range 0..1, page 0.1 at the least, no children yet.
  explicit ZZoomer(ZControl* parent);

  bool IsHorizontal() const { return horizontal_; }
  double Minimum() const { return minimum_; }
  double Maximum() const { return maximum_; }
  double MinimumPageSize() const { return minimumPageSize_; }
  double Position() const { return *position_; }
  double PageSize() const { return *pageSize_; }
  bool IsLocked() const { return *lock_; }
  ZScrollBar* ScrollBar() const { return scrollBar_; }
  ZButton* ZoomInButton() const { return zoomInButton_; }
  ZButton* ZoomOutButton() const { return zoomOutButton_; }
  ZButton* ZoomDefaultButton() const { return zoomDefaultButton_; }
  ZButton* LockButton() const { return lockButton_; }

  // Null binds back to the own storage.
  void BindPosition(double* position);
  void BindPageSize(double* pageSize);
  // Binds the lock to target; without one, copy writes value into the bound bool,
  // and no copy binds back to the own storage.
  void SetValue(bool value, bool* target, bool copy, bool notify);

  // Clamps page and position, maps them onto the scroll bar and sets the buttons'
  // enabled states; with notify fires the change event and repaints the linked control.
  void ApplyZoom(bool notify);
  void SetRange(double minimum, double maximum, double position, double pageSize, bool notify);
  void SetMinimumPageSize(double size) { minimumPageSize_ = size; }
  // The pair shares position, page and lock, and each repaints after the other changed.
  static void Link(ZZoomer* zoomer, ZZoomer* other);
  // force ignores the lock.
  void ZoomIn(bool notify, bool force);
  void ZoomOut(bool notify, bool force);
  // Around the range value x.
  void ZoomInAt(double x, bool notify, bool force);
  void ZoomOutAt(double x, bool notify, bool force);
  // n < 0 moves |n| steps forward, n > 0 back.
  void ScrollSteps(int32_t n, bool notify);

  void ReadAttributes(ZDataItem& node) override;
  void GetHelpText(ZDataItem& node) override;
  bool HasOwnHelp() override { return true; }
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;

  ZControl* linkedControl = nullptr;
  double zoomFactor = 0.8;
  double secondFactor = 0.15;
  uint8_t zoomerFlags = 0;
  // Zooming by events; argument (0, the zoomer, 0).
  ZEvent<ZEventArgs24> zoomInEvent;
  ZEvent<ZEventArgs24> zoomOutEvent;

 private:
  void CreateScrollBar();
  ZButton* CreateButton(const char* id, const char* icon, void (ZZoomer::*handler)(ZEventArgs32*), bool* switched);
  void CreateButtons(int32_t buttons);
  void ZoomStep(bool in);
  void FireZoomEvent(ZEvent<ZEventArgs24>& event);
  void OnScrollBarChanged(ZEventArgs24* args);
  void OnZoomDefaultButton(ZEventArgs32* args);
  void OnZoomOutButton(ZEventArgs32* args);
  void OnZoomInButton(ZEventArgs32* args);
  void OnLockButton(ZEventArgs32* args);
  void OnLinkedChanged(ZEventArgs24* args);

  ZScrollBar* scrollBar_ = nullptr;
  ZButton* zoomInButton_ = nullptr;
  ZButton* zoomOutButton_ = nullptr;
  ZButton* zoomDefaultButton_ = nullptr;
  ZButton* lockButton_ = nullptr;
  bool horizontal_ = true;
  double minimum_ = 0;
  double maximum_ = 1;
  double minimumPageSize_ = 0.1;
  double ownPosition_ = 0;
  double* position_ = &ownPosition_;
  uint8_t positionWritten_ = 1;
  double ownPageSize_ = 1;
  double* pageSize_ = &ownPageSize_;
  uint8_t pageWritten_ = 1;
  bool ownLock_ = false;
  bool* lock_ = &ownLock_;
  uint8_t lockWritten_ = 1;
};

// The definition key "zoomer" and the value panels' keys.
void RegisterEditorControls();
