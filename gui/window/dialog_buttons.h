// Dialog button rows (Ok and Cancel, Ok alone, Close), button hints, and the
// context help menu that a right click on a control with help text opens.
//
//   ZDialogButton* ok = nullptr;
//   ZDialogButton* cancel = ZDialogRows::AddOkCancelButtonRow(window, 0, &ok, okHint, ZContentRef());
//
// The buttons, popup menus, rich-text hints and the window's layouts and dialog
// button list belong to the toolkit above the control base; it fills
// g_dialogToolkitSlot. Without it the rows create nothing and return null.
//
// Pitfalls:
//  - Exactly one button of a row is registered: the default one (bold, offered
//    the window's unhandled records).
//  - Close ends a modal dialog with 1, as Ok does, never with Cancel's 2.
//  - A toolkit that destroys a context menu itself calls ForgetContextMenu first.
//  - A replaced menu whose handler is running is deleted from the main pending-event
//    queue; until then it is closed but alive.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "core/content_ref.h"
#include "core/slot.h"
#include "core/string.h"
#include "gui/window/control.h"
#include "gui/window/layout.h"

// A button control as the rows need it.
class ZDialogButton {
 public:
  virtual ~ZDialogButton() = default;
  virtual ZControl* Control() = 0;
  virtual void SetMinimalClientHeight(int32_t height) = 0;
  // The modal result the button ends its window with.
  virtual void SetModalValue(int32_t value) = 0;
  virtual void SetDialogButtonFlag() = 0;
  virtual void SetFontIndex(int32_t index) = 0;
  // The button classes' reaction to a new hint.
  virtual void HintChanged() = 0;

  // The hint content, guarded by hintLock.
  std::mutex hintLock;
  ZContentRef hint;
};

// A popup menu as the context help needs it; the GUI's one open popup.
class ZContextMenu {
 public:
  virtual ~ZContextMenu() = default;
  // Deletes the menu the way its class deletes itself.
  virtual void DeleteMenu() { delete this; }
  // Above 0 while one of the menu's own handlers runs: a menu replaced then is
  // deleted only once they have returned.
  int32_t handlersRunning = 0;
  // The menu's own window.
  virtual ZControl* MenuWindow() = 0;
  virtual void CloseIfOpen() = 0;
  virtual void AddItem(const ZContentRef& content, int64_t value) = 0;
  // Called with the chosen item's value.
  virtual void OnChoice(std::function<void(int64_t)> handler) = 0;
  // At the mouse, kept inside the screen.
  virtual void PositionAtMouse() = 0;
  // Open and modeless; painted at once when laid out with a native window.
  virtual void Show() = 0;
};

class ZDialogToolkit {
 public:
  virtual ~ZDialogToolkit() = default;
  // A button on the window showing the content (owned by the window).
  virtual ZDialogButton* CreateButton(ZControl* window, const ZContentRef& content) = 0;
  // A side layout placing its children from the bottom, appended to the window's.
  virtual ZLayout* AddBottomSideLayout(ZControl* window) = 0;
  // Moves the layout to the front of the window's layouts, the others in order.
  virtual void MoveLayoutToFront(ZControl* window, ZLayout* layout) = 0;
  // Into the window's last layout, or a new one-row grid layout when it has none.
  virtual void AddToLayout(ZControl* window, ZControl* control) = 0;
  // Appends to the window's dialog buttons.
  virtual void AppendDialogButton(ZControl* window, ZDialogButton* button) = 0;
  // A popup menu named `name` on the control (owned by the caller).
  virtual ZContextMenu* CreatePopupMenu(ZControl* on, const ZString& name) = 0;
  // A list item's content: the rich-text document of the hint markup.
  virtual ZContentRef HintContent(const ZString& title, const ZString& description, int32_t stdIcon) = 0;
};

extern ZSlot<ZDialogToolkit> g_dialogToolkitSlot;

struct ZDialogRows {
  // Modal values of the standard buttons.
  static constexpr int32_t kOk = 1;
  static constexpr int32_t kCancel = 2;
  static constexpr int32_t kClose = 1;

  static ZContentRef MakeIconTextContent(const ZString& text, int32_t stdIcon, uint8_t alignment);
  static ZDialogButton* CreateDialogButton(ZControl* window, const ZContentRef& content, int32_t modalValue,
                                           bool registerButton);
  static void RegisterDialogButton(ZDialogButton* button);
  static void SetHintContent(ZDialogButton* button, const ZContentRef& content);
  // defaultButton 0: Ok, 1: Cancel. Returns the Cancel button.
  static ZDialogButton* AddOkCancelButtonRow(ZControl* window, int32_t defaultButton, ZDialogButton** outOk,
                                             const ZContentRef& okHint, const ZContentRef& cancelHint);
  static ZDialogButton* AddOkButtonRow(ZControl* window, const ZContentRef& hint);
  static ZDialogButton* AddCloseButtonRow(ZControl* window, const ZContentRef& hint);

  // Whether a right button release over the control opens the help menu: not a
  // window, has help text, and nobody listens to its right clicks.
  static bool WantsContextHelp(ZControl* control);
  static void ShowContextHelpMenu(ZControl* control);
  // The open context help menu (null when none) and its end.
  static ZContextMenu* ContextMenu();
  // Makes the menu the GUI's one open popup (null: none): the previous one is closed
  // at once and deleted, later when one of its own handlers is running.
  static void ReplaceContextMenu(ZContextMenu* menu);
  static void ForgetContextMenu(ZContextMenu* menu);
  // Closes and deletes the open context help menu (the windows module's end).
  static void CloseContextMenu();
};
