// ZEdit: one line or several lines of plain text that the user types, selects,
// copies and pastes; optionally limited in length, restricted by an input filter,
// masked (password style) or read-only.
//
//   auto* name = new ZEdit(panel, "name", ZString(), true);   // with the "Key" button
//   name->SetMaxLength(64);
//   name->SetFilter(&ZInputFilterInteger);
//   name->changeEvent.Connect(this, &Dialog::OnNameChanged);   // posted after each user edit
//
// Pitfalls:
//  - SetText applies neither the maximum length nor the filter and posts no change
//    event; only typing and pasting are limited and filtered.
//  - The selection runs from min(anchor, end) to max(anchor, end) - 1; it exists
//    exactly while the end is 0 or more. The cursor need not lie at either end.
//  - A multi-line edit's line table describes the text only after RebuildLines
//    (every text, placement and wrap change runs it).
#pragma once

#include <cstdint>
#include <vector>

#include "core/event.h"
#include "core/string.h"
#include "graphics/core/alpha_mask.h"
#include "gui/window/control.h"
#include "gui/window/timer.h"

class ZButton;
class ZInputFilter;
class ZOnScreenKeyboard;
class ZScrollBar;

// A line of a multi-line edit, in characters; the newline that ends it is not
// counted.
struct ZEditLine {
  int32_t start = 0;
  int32_t length = 0;
};

class ZEdit : public ZControl {
 public:
  static constexpr uint8_t kWrapLines = 0x01, kReadOnly = 0x02, kMultiLine = 0x04, kCentred = 0x08;
  // Escape in an edit goes to its window (a dialog's Cancel, a close); with this set,
  // as on a search field, an edit that holds text clears it first.
  static constexpr uint8_t kClearOnEscape = 0x10;
  // Each phase of the caret's blink, as long as desktop toolkits make it.
  static constexpr int32_t kCaretPeriodMs = 200;
  static constexpr int32_t kStyleType = 17;
  // The most a paste takes from the clipboard.
  static constexpr int32_t kPasteLimit = 65536;

  ZEdit(ZControl* parent, const ZString& id, const ZString& text, bool withKeyboardButton);
  ~ZEdit() override;

  // --- text ------------------------------------------------------------------------
  void SetText(const ZString& text);
  void GetText(ZString& out) const { out = *text_; }
  const ZString& Text() const { return *text_; }
  ZString MapText() const override { return Text(); }
  void SetReadOnly(bool on);
  bool IsReadOnly() const { return (options & kReadOnly) != 0; }
  bool IsMultiLine() const { return (options & kMultiLine) != 0; }
  bool WrapsLines() const { return (options & kWrapLines) != 0; }
  bool IsCentred() const { return (options & kCentred) != 0; }
  void SetMaxLength(int32_t length);
  int32_t MaxLength() const { return maxLength_; }
  void SetCursorPos(int32_t position);
  int32_t CursorPos() const { return cursor_; }
  void SetSelection(int32_t anchor, int32_t end);
  bool HasSelection() const { return selectionEnd_ >= 0; }
  int32_t SelectionAnchor() const { return selectionAnchor_; }
  int32_t SelectionEnd() const { return selectionEnd_; }
  // The first and last selected index; meaningful only while a selection exists.
  void GetSelection(int32_t& first, int32_t& last) const;
  // Null selects the filter that accepts everything.
  void SetFilter(const ZInputFilter* filter);
  const ZInputFilter* Filter() const { return filter_; }
  // The on-screen keyboard copies settings in both directions with it.
  void CopySettingsTo(ZEdit* target);
  void DeleteSelection();
  // Checks neither the maximum length nor the filter: the callers do.
  void InsertChar(char16_t c);

  // --- layout, scrolling, painting (edit_layout.cpp) --------------------------------
  void RebuildLines();
  void UpdateScrollBars();
  void ScrollToCursor();
  // -1 without lines.
  int32_t GetCursorLine() const;
  // The position for a point in control coordinates; may be negative left of a
  // scrolled single-line text (the caller clamps).
  int32_t PositionAtPoint(int32_t x, int32_t y);
  void OnCaretTimer();
  // The rectangle in which the text is laid out and painted.
  virtual ZRect GetTextRect(const ZRect& rect) { return rect; }
  const std::vector<ZEditLine>& Lines() const { return lines_; }
  int32_t HorizontalScroll() const { return horizontalScroll_; }
  int32_t FirstVisibleLine() const { return firstVisibleLine_; }
  int32_t VisibleLines() const { return visibleLines_; }
  int32_t WidestLine() const { return widestLine_; }
  bool CaretVisible() const { return caretVisible_ != 0; }

  // --- menu, clipboard, state (edit_menu.cpp) ---------------------------------------
  void ShowContextMenu();
  // The context menu's choice event: {0, menu, user value}.
  void OnMenuItem(ZEventArgs24* args);
  // The commands of the context menu by their user value: 0 Copy, 1 Paste, 2 Cut,
  // 3 Clear, 4 Select all.
  void RunMenuCommand(int32_t value);
  void CopyToClipboard();
  // primary: the selection's board, into the text at the cursor, the selection kept.
  void PasteFromClipboard(bool primary = false);
  // Offers the selected text as the selection's board (X11's PRIMARY), as desktop
  // edits do, once the selection has changed.
  void OfferSelection();
  int32_t OnWindowMouse(ZControl* child, ZInputEvent& r) override;
  // A masked edit hides its text: no copying, and none in the state file.
  bool IsMasked() const { return maskChar != 0; }

  // --- on-screen keyboard (on_screen_keyboard.cpp) ----------------------------------
  void OpenKeyboard(ZEventArgs32* args = nullptr);
  void OnKeyboardClosed(ZEventArgs24* args = nullptr);
  // A keyboard for this edit inside another control; the caller places it.
  ZOnScreenKeyboard* CreateKeyboardPanel(ZControl* parent);
  ZOnScreenKeyboard* KeyboardWindow() const { return keyboardWindow_; }
  ZEdit* KeyboardEdit() const { return keyboardEdit_; }

  ZScrollBar* VerticalBar() const { return verticalBar_; }
  ZScrollBar* HorizontalBar() const { return horizontalBar_; }
  ZButton* KeyboardButton() const { return keyboardButton_; }

  // --- ZControl ----------------------------------------------------------------------
  void ReadAttributes(ZDataItem& node) override;
  void GetContentSize(int32_t& width, int32_t& height) override;
  int32_t GetResizability() override { return IsMultiLine() ? 3 : 1; }
  void UpdatePlacement() override;
  void PaintContent(ZDrawer& drawer) override;
  void GetHelpText(ZDataItem& node) override;
  bool HasOwnHelp() override { return true; }
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;

  // Posted with {0, edit, 0} on Enter in a single-line edit and when the keyboard
  // window closes.
  ZEvent24 enterEvent;
  // Run at once with {0, edit, 0} after a state was loaded.
  ZEvent24 stateLoadedEvent;
  uint8_t options = kWrapLines;
  // When set, a single-line edit shows and measures every character as this one.
  char16_t maskChar = 0;
  ZString hintText;
  int32_t minimalLines = 1;
  int32_t textColourIndex = 0;

 protected:
  // Clears the selection (anchor := cursor) and repaints when there was one.
  void ClearSelection();
  // Posts the change event with {0, edit, 0} to the main queue.
  void PostChange();
  // The text as shown: masked in a single-line edit with a mask character.
  ZString ShownText() const;
  // Measures with the edit's font; 0 without one.
  int32_t Width(const ZString& text) const;
  int32_t LineHeight() const;

 private:
  struct CaretTimer : ZTimer {
    ZEdit* owner = nullptr;
    void OnTimer() override { owner->OnCaretTimer(); }
  };
  void OnScrollBarChanged(ZEventArgs24* args);
  void SetWrap(bool on);
  void MoveFinish(bool shift);
  void EditFinish();
  int32_t OnKeyDown(ZInputEvent& event);
  int32_t OnKeyUp(ZInputEvent& event);
  int32_t WordStart() const;
  int32_t WordEnd() const;
  void MoveVertically(int32_t targetLine);
  void PaintSingleLine(ZDrawer& drawer, ZFont* font, const ZString& shown, const ZRect& r, const ZColor& colour);
  void PaintMultiLine(ZDrawer& drawer, ZFont* font, const ZString& shown, const ZRect& r, const ZColor& colour);
  void CloseKeyboardWindow();

  CaretTimer caretTimer_;
  std::vector<ZEditLine> lines_;
  int32_t cursor_ = 0;
  int32_t horizontalScroll_ = 0;
  int32_t firstVisibleLine_ = 0;
  int32_t visibleLines_ = 1;
  int32_t widestLine_ = 0;
  int32_t caretVisible_ = 0;
  // Where the last paint put the caret, or would have in its hidden phase (empty
  // before one): a blink repaints only that.
  ZRect caretRect_;
  ZString ownText_;
  ZString* text_ = &ownText_;
  ZString offeredSelection_;  // what OfferSelection last offered
  int32_t selectionAnchor_ = 0;
  int32_t selectionEnd_ = -1;
  ZScrollBar* verticalBar_ = nullptr;
  ZScrollBar* horizontalBar_ = nullptr;
  int32_t maxLength_ = 2147483647;
  const ZInputFilter* filter_;
  ZAlphaMask keyboardIcon_;
  ZButton* keyboardButton_ = nullptr;
  ZOnScreenKeyboard* keyboardWindow_ = nullptr;
  ZEdit* keyboardEdit_ = nullptr;
};

// A single-line edit that shows '#' for every character until its "Show" switch
// is turned on.
class ZPasswordEdit : public ZEdit {
 public:
  ZPasswordEdit(ZControl* parent, const ZString& id, const ZString& text, bool withKeyboardButton);
  void OnShowToggled(ZEventArgs24* args = nullptr);
  bool show = false;
  ZButton* ShowSwitch() const { return showSwitch_; }

 private:
  ZButton* showSwitch_ = nullptr;
};

// The definition keys "edit" and "multilineedit".
void RegisterEditControls();

namespace kv::gui_internal {
// The embedded mask images of the edit and the keyboard (edit_icons.cpp, made by
// scripts/gen_edit_icons.py).
extern const uint8_t kKeyboardIconData[];
extern const int32_t kKeyboardIconSize;
extern const uint8_t kEnterIconData[];
extern const int32_t kEnterIconSize;
extern const uint8_t kBackspaceIconData[];
extern const int32_t kBackspaceIconSize;
}  // namespace kv::gui_internal
