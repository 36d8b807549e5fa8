// ZScrollBar: an integer range, a page and a position inside it, moved by the
// mouse (arrows, track, dragged thumb), the wheel and the keys. The style paints
// it and takes its left-button records, handing them back with its arrow length.
//
//   auto* bar = new ZScrollBar(list, "v", 0, 0, rows - 1, 0, visibleRows);
//   bar->SetRange(0, rows - 1, bar->Position(), visibleRows, false);
//   bar->changeEvent.Connect(this, &List::OnScrolled);
//
// Pitfalls:
//  - The constructor and the definition attributes store range and page unchecked;
//    only SetRange, Reset and LoadState normalise them and set the enabled state.
//  - A bar no longer than its two arrows has no thumb and ignores drags.
#pragma once

#include <cstdint>

#include "gui/window/control.h"

class ZScrollBar : public ZControl {
 public:
  // Style types of the two orientations.
  static constexpr int32_t kHorizontalType = 15, kVerticalType = 16;

  // orientation 1 horizontal, anything else vertical.
  ZScrollBar(ZControl* parent, const ZString& id, int32_t orientation, int32_t minimum, int32_t maximum,
             int32_t position, int32_t pageSize);

  bool IsHorizontal() const { return ControlType() == kHorizontalType; }
  int32_t Position() const { return position_; }
  int32_t PageSize() const { return pageSize_; }
  int32_t Minimum() const { return minimum_; }
  int32_t Maximum() const { return maximum_; }
  int32_t ThumbStart() const { return thumbStart_; }
  int32_t ThumbEnd() const { return thumbEnd_; }
  bool HasThumb() const { return thumbStart_ <= thumbEnd_; }
  bool IsDragging() const { return dragging_; }

  // True exactly when the position changed.
  bool SetPosition(int32_t position, bool notify);
  void SetRange(int32_t minimum, int32_t maximum, int32_t position, int32_t pageSize, bool notify);
  void Reset(bool notify);
  void EnsureVisible(int32_t from, int32_t to, bool notify);
  void PageBack(bool notify);
  void PageForward(bool notify);
  void GoToStart(bool notify);
  void GoToEnd(bool notify);
  // Arrows, keys and the wheel move by this.
  int32_t SmallStep() const;

  // The style's side: the thumb before painting, left-button records, the cursor.
  void ComputeThumb(int32_t arrowLength, int32_t minimumThumbLength);
  void OnTrackMouse(int32_t arrowLength, const ZInputEvent& event);
  int32_t HitTest(int32_t arrowLength, ZPoint point) const;

  void ReadAttributes(ZDataItem& node) override;
  void ResetState() override {}
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;

 private:
  int32_t Clamp(int64_t wanted) const;
  int32_t Length() const;
  void SetOrientation(bool horizontal);
  // Stores page and position within the range and sets the enabled state.
  void Normalise();
  bool MoveTo(int64_t wanted, bool notify);
  void DragTo(int32_t c, int32_t arrowLength);

  int32_t position_ = 0;
  int32_t pageSize_ = 0;
  int32_t minimum_ = 0;
  int32_t maximum_ = 0;
  int32_t thumbStart_ = 0;
  int32_t thumbEnd_ = -1;
  int32_t dragOffset_ = -1;
  bool dragging_ = false;
};
