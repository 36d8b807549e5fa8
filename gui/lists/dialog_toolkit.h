// The dialog toolkit over the standard controls: real buttons for the dialog
// rows, their bottom side layout and moves, the window's dialog-button list, and
// the hint contents. RegisterContentControls fills g_dialogToolkitSlot with it.
#pragma once

#include "gui/controls/button.h"
#include "gui/window/dialog_buttons.h"

// A button of a dialog row; deleted with its window like any child.
class ZDialogRowButton : public ZButton, public ZDialogButton {
 public:
  ZDialogRowButton(ZControl* window, const ZContentRef& content);
  ZControl* Control() override { return this; }
  void SetMinimalClientHeight(int32_t height) override { minClientSize.y = height; }
  void SetModalValue(int32_t value) override { modalValue = value; }
  void SetDialogButtonFlag() override { options |= kDialogButton; }
  void SetFontIndex(int32_t index) override { fontIndex = index; }
  void HintChanged() override { Invalidate(); }
};

class ZStandardDialogToolkit : public ZDialogToolkit {
 public:
  ZDialogButton* CreateButton(ZControl* window, const ZContentRef& content) override;
  ZLayout* AddBottomSideLayout(ZControl* window) override;
  void MoveLayoutToFront(ZControl* window, ZLayout* layout) override;
  void AddToLayout(ZControl* window, ZControl* control) override;
  void AppendDialogButton(ZControl* window, ZDialogButton* button) override;
  // A ZPopupMenu over the control's window.
  ZContextMenu* CreatePopupMenu(ZControl* on, const ZString& name) override;
  ZContentRef HintContent(const ZString& title, const ZString& description, int32_t stdIcon) override;
};

void RegisterDialogToolkit();
