// ZScrollerContainer: shows a panel that may be larger than the container and
// scrolls it with a horizontal and a vertical bar. Users put their controls into
// Panel(); the container sizes the panel to the larger of its own client area and
// the panel's minimal size and moves it by the bars' positions.
//
//   auto* scroller = new ZScrollerContainer(window, "viewer", ZScrollerContainer::kVertical, 3);
//   new ZStatic(scroller->Panel(), "text", content, true);
//
// The wheel scrolls only with a modifier key held, unless the global setting
// "EnableScrollingWithoutCtrl" or the container's own wheelWithoutModifier is on.
#pragma once

#include <cstdint>

#include "gui/controls/scroll_bar.h"
#include "gui/controls/static_controls.h"

class ZCornerLayout;

class ZScrollerContainer : public ZControl {
 public:
  static constexpr uint8_t kHorizontal = 0x01, kVertical = 0x02;

  ZScrollerContainer(ZControl* parent, const ZString& id, uint8_t directions, int32_t controlType);

  ZPanel* Panel() const { return panel_; }
  ZScrollBar* HorizontalBar() const { return hbar_; }
  ZScrollBar* VerticalBar() const { return vbar_; }
  uint8_t Directions() const { return directions_; }
  // Scrolls so that the rectangle (in the control's pixels) of a control inside the
  // panel shows; nothing when the panel is not its ancestor.
  void ScrollIntoView(ZControl* control, const ZRect& rect);
  void ScrollControlIntoView(ZControl* control);
  // The panel measured again and the container laid out again.
  void Refresh();
  // Up, Down, Page Up, Page Down, Home and End pressed anywhere in the window move the
  // vertical bar, before the focused control sees them: for a window whose page is
  // this container's panel.
  void TakeScrollKeys(ZControl* window);

  void ReadAttributes(ZDataItem& node) override;
  void GetContentSize(int32_t& width, int32_t& height) override;
  int32_t GetResizability() override { return 3; }
  void UpdatePlacement() override;
  int32_t OnEvent(ZInputEvent& event) override;
  void RevealFocused(ZControl* focused) override { ScrollControlIntoView(focused); }

  bool scrollingOn = true;
  // The panel is placed at its width and measured again before its height is decided.
  bool remeasureAfterWidth = false;
  bool wheelWithoutModifier = false;
  // When positive, the size asked for in that direction, in style units.
  int32_t visibleWidth = 0, visibleHeight = 0;

 protected:
  // Measures the panel before the container places it; a derived container that knows
  // which of the panel's children are unchanged keeps their measures.
  virtual void MeasurePanel();

 private:
  void OnScrolled(ZEventArgs24* args);
  void OnScrollKey(ZShortcutArgs* args);
  // The panel's extent and offset along one axis for a client extent.
  void PlaceAxis(ZScrollBar* bar, int32_t client, int32_t minimal, int32_t& extent, int32_t& offset);
  uint8_t directions_;
  ZCornerLayout* corner_ = nullptr;
  ZScrollBar* hbar_ = nullptr;
  ZScrollBar* vbar_ = nullptr;
  ZPanel* panel_ = nullptr;
};

// A window under `window` (a control the caller made on its placeholder) that shows
// the content in a vertical scroller, sized to a share of the owner's screen, with an
// "Ok"/"Cancel" row (withCancel) or a "Close" row. The caller shows it.
ZControl* CreateInformationViewer(ZControl* window, ZControl* owner, const ZContentRef& content, const ZString& title,
                                  const ZString& windowId, bool withCancel, const ZContentRef& firstHint,
                                  const ZContentRef& secondHint);
