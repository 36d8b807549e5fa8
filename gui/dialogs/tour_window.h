// The tour's small window: the step's title and text, a step counter that opens
// the menu of all steps, and Skip, Pin, Back and Next. Built and owned by ZTour.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/controls/button.h"
#include "gui/window/control.h"

class ZContextMenu;
class ZRichText;
class ZTour;
struct ZTourStep;

// A rich-text label of a fixed width (300 units) whose height follows its text.
class ZRichTextLabel : public ZControl {
 public:
  ZRichTextLabel(ZControl* parent, const ZString& id);
  ~ZRichTextLabel() override;
  // Parses the help tag sets followed by the markup.
  void SetText(const ZString& markup);
  void GetContentSize(int32_t& width, int32_t& height) override;
  void PaintContent(ZDrawer& drawer) override;
  int32_t width = 300;

 private:
  std::unique_ptr<ZRichText> document_;
};

// A switchable button whose switched look tints its icon with the standard colour
// of stateValue.
class ZPinButton : public ZButton {
 public:
  ZPinButton(ZControl* parent, const ZString& id, const ZContentRef& content, int32_t stateValue);
};

class ZTourWindow : public ZControl {
 public:
  ZTourWindow(ZControl* mainWindow, ZTour* tour);
  ~ZTourWindow() override;
  void ShowStep(ZTourStep* step, int32_t before, int32_t total, bool first, bool last);
  bool PaintFrame(ZDrawer& drawer) override;
  ZButton* NextButton() const { return next_; }
  // Makes the menu the GUI's one open popup menu (the one open before goes).
  void SetStepMenu(ZContextMenu* menu);
  // The step menu while it is still the GUI's open popup menu; null otherwise.
  ZContextMenu* StepMenu() const;

 private:
  void OnSkip(ZEventArgs32*);
  void OnPin(ZEventArgs32*);
  void OnCounter(ZEventArgs32*);
  void OnBack(ZEventArgs32*);
  void OnNext(ZEventArgs32*);
  void OnSkipKey(ZShortcutArgs*);
  void OnBackKey(ZShortcutArgs*);
  void OnNextKey(ZShortcutArgs*);

  ZTour* tour_;
  ZRichTextLabel* title_ = nullptr;
  ZRichTextLabel* text_ = nullptr;
  ZControl* titleSpace_ = nullptr;
  ZButton* skip_ = nullptr;
  ZButton* counter_ = nullptr;
  ZButton* back_ = nullptr;
  ZButton* next_ = nullptr;
  ZPinButton* pin_ = nullptr;
  ZContextMenu* menu_ = nullptr;
};
