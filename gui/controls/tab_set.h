// ZTabSet: the strip of tabs that switches between pages. Each tab has a caption
// and optionally a page (a control that lives elsewhere in the window); the tab set
// shows the selected tab's page and hides the others.
//
//   auto* tabs = new ZTabSet(window, "tabs", true);   // fit all tabs into the strip
//   tabs->AddTab(caption, page);
//   tabs->SetSelection(ZIntSource::Value(1), true);   // posts the change event
//
// Two layouts: scrolling (tabs as wide as their captions, "Left"/"Right" buttons,
// the right click opens a menu of all tabs) and fit-all ("fitallbuttons": the tabs
// share the strip proportionally, in equal widths or stacked). With kPopOutPages a
// Ctrl + left click (or, fit-all, a right click) shows a page in its own window; it
// comes back when that window closes or its tab is Ctrl-clicked again.
//
// Pitfalls:
//  - Positions are display positions; with a display order (none by default) they
//    map to insertion indices through it, and dragging a tab reorders it.
//  - There is no removal of tabs; pages belong to their creators.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/event.h"
#include "gui/window/control.h"

class ZButton;
class ZContextMenu;
class ZObjectLayout;
class ZRepeaterButton;
class ZTabSet;

// A selection given as a plain value (written through when copy is set, else the
// binding goes back to the own storage) or as an int to bind to.
struct ZIntSource {
  int32_t value = 0;
  int32_t* target = nullptr;
  bool copy = true;
  static ZIntSource Value(int32_t v) { return {v, nullptr, true}; }
  static ZIntSource Bind(int32_t* variable) { return {0, variable, true}; }
  static ZIntSource Own() { return {0, nullptr, false}; }
};

struct ZTabSetTab {
  ZControl* page = nullptr;
  ZContentRef caption;
  // The caption at alpha 80, painted while the enable flag is off.
  ZContentRef disabledCaption;
  uint32_t unselectedColour = 0, selectedColour = 0;
  int32_t width = 0;
  bool* enableFlag = nullptr;
  ZDetachedControl pageWindow;
  ZControl* container = nullptr;
  ZObjectLayout* containerLayout = nullptr;
  std::vector<ZControl*> containerControls;
  // Posted with (0, tab set, 0) when the enable flag was toggled.
  ZEvent<ZEventArgs24> tabEvent;
  ZButton* enableButton = nullptr;
};

class ZTabSet : public ZControl {
 public:
  static constexpr uint8_t kFitAll = 0x01, kEqualWidths = 0x02, kPopOutPages = 0x04, kVertical = 0x08,
                           kRemeasureOnSelect = 0x10, kEnableButtons = 0x20;

  ZTabSet(ZControl* parent, const ZString& id, bool fitAllButtons);
  ~ZTabSet() override;

  ZTabSetTab* AddTab(const ZContentRef& content, ZControl* page);
  int32_t Count() const { return int32_t(tabs_.size()); }
  // The tab at a display position (mapped through the display order).
  ZTabSetTab* TabAt(int32_t position) const;
  int32_t Selection() const;
  void SetSelection(const ZIntSource& source, bool notify);
  // Page visibility follows the selection; never throws.
  void Actualise();
  ZRect GetTabRect(int32_t position);
  // The first position whose rectangle holds the point (control pixels), or -1.
  int32_t HitTest(ZPoint point);
  void ScrollToTab(int32_t position);
  void UpdateTabControls();
  bool ShowTabInWindow(int32_t position);
  void ReattachTab(int32_t position, bool relayout);
  void OnTabEnableChanged(int32_t position);
  ZControl* EnsureTabContainer(ZTabSetTab& tab);
  void AddTabControl(ZTabSetTab& tab, ZControl* control, bool spacer);
  virtual void PaintTabContent(ZDrawer& drawer, int32_t position, const ZRect& rect, uint8_t drawState);
  virtual void ShowTabMenu();
  // The tab menu's choice: selects, then posts the change even when nothing changed.
  void OnMenuChoice(int32_t position);
  // The strip: the client rectangle less the visible scroll buttons.
  ZRect StripRect() const { return placement.clientRect; }
  int32_t ScrollOffset() const { return scrollOffset_; }
  ZRepeaterButton* LeftButton() const { return leftButton_; }
  ZRepeaterButton* RightButton() const { return rightButton_; }
  int32_t HotTab() const { return hotTab_; }

  void ReadAttributes(ZDataItem& node) override;
  void CloseIfOpen() override;
  // Each tab by its text, where it is shown.
  void MapParts(std::vector<std::pair<ZString, ZRect>>& parts) override;
  void GetContentSize(int32_t& width, int32_t& height) override;
  int32_t GetResizability() override { return (tabFlags & kFitAll) ? 0 : 3; }
  void UpdatePlacement() override;
  void PaintContent(ZDrawer& drawer) override;
  void GetHelpText(ZDataItem& node) override;
  int32_t GetCaptionKind() override { return 3; }
  int32_t OnWindowMouse(ZControl* child, ZInputEvent& event) override;
  int32_t OnEvent(ZInputEvent& event) override;
  bool StepPage(bool forward) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;

  // Display position p shows the tab of insertion index (*displayOrder)[p]; not owned.
  std::vector<int32_t>* displayOrder = nullptr;
  // Posted with (tab set, position) when a tab's enable flag changed.
  ZEvent<ZEventArgs32B> tabEnableEvent;
  // Run at once with (tab set, old position | new position << 32) after a drag.
  ZEvent<ZEventArgs32> reorderEvent;
  uint8_t tabFlags = kEnableButtons;
  bool selectionWritten = true;
  // Set while the selected tab's caption paints on a tab set without its own style.
  bool selectedLook = false;

 private:
  int32_t Clamped(int32_t v) const;
  int32_t Metric(int32_t index) const;
  int32_t Scaled8() const;
  int32_t ExtentOf(int32_t insertion, bool withGap) const;
  void OnScrollLeft(ZEventArgs32* args);
  void OnScrollRight(ZEventArgs32* args);
  void OnEnableClick(ZEventArgs32* args);
  void OnPageWindowClosed(ZEventArgs24* args);
  void PostChange();
  void RelayoutOwnWindow();
  void MouseMove(ZPoint point, uint8_t modifiers);
  std::vector<std::unique_ptr<ZTabSetTab>> tabs_;
  int32_t ownSelection_ = 0;
  int32_t* selection_ = &ownSelection_;
  int32_t hotTab_ = -1;
  int32_t scrollOffset_ = 0;
  int32_t actualiseDepth_ = 0;
  int32_t draggedTab_ = -1;
  ZRepeaterButton* leftButton_ = nullptr;
  ZRepeaterButton* rightButton_ = nullptr;
  // The tab menu last opened (the GUI's one context menu while it stays open).
  ZContextMenu* menu_ = nullptr;
};
