// The edit's data, text operations and input. Layout and painting are in
// edit_layout.cpp, the menu, clipboard, help and state in edit_menu.cpp, the
// keyboard window in on_screen_keyboard.cpp.
#include "gui/controls/edit.h"

#include <algorithm>

#include "core/accent_fold.h"
#include "data/data_item.h"
#include "graphics/core/font.h"
#include "gui/controls/button.h"
#include "gui/controls/on_screen_keyboard.h"
#include "gui/controls/scroll_bar.h"
#include "gui/factory/element_registry.h"
#include "gui/factory/object_layout.h"
#include "gui/window/control_tree.h"
#include "gui/window/control_help.h"
#include "text/search_filter.h"

namespace {


// Keeps an edit's text, cursor and selection in step while keys, mouse, scroll bars and definition
// attributes change them. OnEvent receives the input and hands keys to OnKeyDown and OnKeyUp;
// typing ends in InsertChar and deleting in EditFinish, which rebuild the lines, scroll to the
// cursor and post the change event. Positions count UTF-16 units, and a selection end of -1 means
// that nothing is selected. Whoever changes the text must set the cursor, then clear the
// selection, which is anchored at the cursor, and rebuild the lines that vertical movement reads.
// The password edit and the creators for the definition keys build on this.
bool ExactlyCtrl(uint8_t m) { return (m & (zinput::kCtrl | zinput::kAlt | zinput::kShift)) == zinput::kCtrl; }

// The accent is folded first so that an accented letter can pass the plain ranges below. Spaces,
// punctuation and the underscore end a word.
bool IsWordChar(char16_t c) {
  c = FoldAccent(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

ZEdit::ZEdit(ZControl* parent, const ZString& id, const ZString& text, bool withKeyboardButton)
    : ZControl(parent, id), ownText_(text), filter_(&ZInputFilterAny) {
  caretTimer_.owner = this;
  SetControlType(kStyleType);
  // What the user types (a path, a search) shows as typed, never in the labels' capitals.
  flags.upperCase = false;
  verticalBar_ = new ZScrollBar(this, ZString("VScrollBar"), 0, 0, 100, 0, 10);
  (new ZSideLayout(this, ZSideLayout::kRight))->AddControlAndResetPlacement(verticalBar_);
  horizontalBar_ = new ZScrollBar(this, ZString("HScrollBar"), 1, 0, 100, 0, 10);
  (new ZSideLayout(this, ZSideLayout::kBottom))->AddControlAndResetPlacement(horizontalBar_);
  // Both bars report to one handler that reads both positions, so it need not know which bar
  // moved.
  verticalBar_->changeEvent.Connect(this, &ZEdit::OnScrollBarChanged);
  horizontalBar_->changeEvent.Connect(this, &ZEdit::OnScrollBarChanged);
  verticalBar_->SetVisible(false);
  horizontalBar_->SetVisible(false);
  layoutRatio.y = 0;
  // The button exists only when asked for, which is why SetReadOnly tests the pointer before using
  // it.
  if (withKeyboardButton) {
    keyboardIcon_.Load(kv::gui_internal::kKeyboardIconData, kv::gui_internal::kKeyboardIconSize, false);
    ZContentRef content;
    ZContent& c = content.MakeWritable();
    c.SetMaskBitmap(&keyboardIcon_);
    c.iconColourIndex = 1;
    keyboardButton_ = new ZButton(this, ZString("Key"), content);
    (new ZSideLayout(this, ZSideLayout::kRight))->AddControlAndResetPlacement(keyboardButton_);
    keyboardButton_->SetControlType(ZControlType::kNoBackground);
    keyboardButton_->flags.tabStop = false;
    keyboardButton_->buttonClickEvent.Connect(this, &ZEdit::OpenKeyboard);
  }
}

ZEdit::~ZEdit() {
  // The timer refers to this edit as its owner and the keyboard window may still be open, so both
  // are ended before the members go.
  caretTimer_.Stop();
  CloseKeyboardWindow();
}

// --- text operations ----------------------------------------------------------------

void ZEdit::SetText(const ZString& text) {
  // Exact: a change of accents alone is a change.
  if (*text_ == text) return;
  *text_ = text;
  // Brings the old cursor into the new text: a cursor at 10 moves to 4 when the text has 4 units.
  // It must come before ClearSelection, which takes the anchor from the cursor. No change event is
  // posted for a text set by code.
  SetCursorPos(cursor_);
  RebuildLines();
  ClearSelection();
  Invalidate();
}

void ZEdit::SetReadOnly(bool on) {
  options = on ? uint8_t(options | kReadOnly) : uint8_t(options & ~kReadOnly);
  if (keyboardButton_) keyboardButton_->SetEnabled(!on);
}

void ZEdit::SetMaxLength(int32_t length) {
  if (length == maxLength_) return;
  maxLength_ = length;
  // A negative limit cuts like zero. With "abcdef" and a limit of 4, two units are removed from
  // index 4 on; the cursor is then clamped and a selection dropped, since either could point past
  // the new end.
  if (text_->Length() > std::max(length, 0)) {
    text_->Remove(std::max(length, 0), text_->Length() - std::max(length, 0));
    SetCursorPos(cursor_);
    if (HasSelection()) ClearSelection();
    RebuildLines();
  }
  Invalidate();
}

// Accepts any position and clamps it to 0 up to the text's length, the length itself being the
// place after the last unit. The arrow keys and WordEnd rely on this. It neither scrolls nor
// touches the selection; callers do that afterwards.
void ZEdit::SetCursorPos(int32_t position) {
  position = std::clamp(position, 0, text_->Length());
  if (position == cursor_) return;
  cursor_ = position;
  Invalidate();
}

// Stores both ends unchecked, in either order; GetSelection sorts and clips them when they are
// read.
void ZEdit::SetSelection(int32_t anchor, int32_t end) {
  if (anchor == selectionAnchor_ && end == selectionEnd_) return;
  selectionAnchor_ = anchor;
  selectionEnd_ = end;
  Invalidate();
}

// Gives inclusive indexes whichever way the selection was made: anchor 5 and end 2 in a text of 10
// units give first 2 and last 4. Equal ends give a last that is one below first, an empty range.
// Without a selection, or in an empty text, first is -1, so callers check it before using it as an
// index.
void ZEdit::GetSelection(int32_t& first, int32_t& last) const {
  const int32_t n = text_->Length();
  first = std::min(std::min(selectionAnchor_, selectionEnd_), n - 1);
  last = std::min(std::max(selectionAnchor_, selectionEnd_), n) - 1;
}

void ZEdit::SetFilter(const ZInputFilter* filter) {
  // Null stands for the filter that accepts anything, so filter_ is never null and the typing code
  // can call it without a check. Text already in the edit is not filtered again.
  if (!filter) filter = &ZInputFilterAny;
  if (filter == filter_) return;
  filter_ = filter;
  ZControl* w = Window();
  if (!w || !w->IsNativeWindowVisible()) return;
  if (IsWindow()) {
    RelayoutWindow();
  } else {
    Invalidate();
    UpdatePlacementTree();
  }
}

void ZEdit::CopySettingsTo(ZEdit* target) {
  // The text goes first because setting it can reset the target's selection, which is copied
  // below, and because the cursor is clamped to the length of the target's new text.
  target->SetText(*text_);
  target->fontIndex = fontIndex;
  target->cursor_ = std::clamp(cursor_, 0, target->text_->Length());
  target->selectionAnchor_ = selectionAnchor_;
  target->selectionEnd_ = selectionEnd_;
  target->maxLength_ = maxLength_;
  target->filter_ = filter_;
  target->maskChar = maskChar;
  if (target != this) target->hintText = hintText;
  target->minimalLines = minimalLines;
  // Only these four bits are taken over. The target's own values of them are cleared first, and
  // its other options, read-only among them, stay as they were.
  const uint8_t carried = kMultiLine | kWrapLines | kCentred | kClearOnEscape;
  target->options = uint8_t((target->options & ~carried) | (options & carried));
  target->minClientSize = minClientSize;
  target->RebuildLines();
  target->Invalidate();
}

void ZEdit::ClearSelection() {
  const bool had = selectionEnd_ >= 0;
  selectionEnd_ = -1;
  // The anchor follows the cursor so that the next movement with Shift selects from here. The
  // cursor therefore has to be in its final place before this is called.
  selectionAnchor_ = cursor_;
  // The next selection is offered again, even of the same text: another program may
  // have taken the selection's board meanwhile.
  offeredSelection_ = ZString();
  if (had) Invalidate();
}

void ZEdit::PostChange() {
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
}

// Removes the selected text and leaves the cursor where it began. It posts no change event;
// InsertChar and EditFinish do that, so one user action is reported once.
void ZEdit::DeleteSelection() {
  if (!HasSelection()) return;
  int32_t first, last;
  GetSelection(first, last);
  // The last index is inclusive, hence the added one: first 2 and last 4 remove three units. The
  // test skips the empty range that equal ends give.
  if (first >= 0 && last >= first) text_->Remove(first, last - first + 1);
  SetCursorPos(first);
  ClearSelection();
  RebuildLines();
}

// Checks neither read-only, the length limit nor the filter; the key and character handlers do
// that before calling. A selection is replaced, since deleting it leaves the cursor at its start,
// where the character goes in.
void ZEdit::InsertChar(char16_t c) {
  if (HasSelection()) DeleteSelection();
  text_->InsertChar(cursor_, c);
  ++cursor_;
  // Keeps the anchor with the cursor, so a following movement with Shift starts after the typed
  // character and not before it.
  selectionAnchor_ = cursor_;
  RebuildLines();
  ScrollToCursor();
  Invalidate();
  PostChange();
}

void ZEdit::OnScrollBarChanged(ZEventArgs24* args) {
  (void)args;
  firstVisibleLine_ = verticalBar_->Position();
  horizontalScroll_ = horizontalBar_->Position();
  Invalidate();
}

void ZEdit::SetWrap(bool on) {
  const uint8_t old = options;
  options = on ? uint8_t(options | kWrapLines) : uint8_t(options & ~kWrapLines);
  // Until the window shows, only the option bit changes; the lines are rebuilt here just for an
  // edit that is already visible.
  if (old != options && Window() && Window()->IsNativeWindowVisible()) {
    RebuildLines();
    Invalidate();
  }
}

// --- definitions ------------------------------------------------------------------------

void ZEdit::ReadAttributes(ZDataItem& node) {
  ZControl::ReadAttributes(node);
  // An absent attribute leaves its bit alone, so a value set before the definition was read
  // survives.
  auto flag = [&](const char* key, uint8_t bit) {
    if (!node.HasAttribute(ZHashedKey(key))) return;
    const bool on = node.GetAttributeInt(ZHashedKey(key), 0) != 0;
    options = on ? uint8_t(options | bit) : uint8_t(options & ~bit);
  };
  if (node.HasAttribute(ZHashedKey("wraplines"))) SetWrap(node.GetAttributeInt(ZHashedKey("wraplines"), 1) != 0);
  if (node.HasAttribute(ZHashedKey("readonly"))) SetReadOnly(node.GetAttributeInt(ZHashedKey("readonly"), 0) != 0);
  flag("multiline", kMultiLine);
  flag("centertext", kCentred);
  if (node.HasAttribute(ZHashedKey("maxlength"))) SetMaxLength(node.GetAttributeInt(ZHashedKey("maxlength"), maxLength_));
  // The text is read before the cursor and the selection: the cursor is clamped to the text's
  // length, and setting a text clears the selection.
  if (node.HasAttribute(ZHashedKey("text"))) SetText(node.GetAttributeText(ZHashedKey("text"), ZString()));
  if (node.HasAttribute(ZHashedKey("cursorpos"))) SetCursorPos(node.GetAttributeInt(ZHashedKey("cursorpos"), cursor_));
  if (node.HasAttribute(ZHashedKey("showchar"))) {
    ZString c = node.GetAttributeText(ZHashedKey("showchar"), ZString());
    if (!c.IsEmpty()) maskChar = c[0];
  }
  const bool hasStart = node.HasAttribute(ZHashedKey("selectionstart"));
  const bool hasEnd = node.HasAttribute(ZHashedKey("selectionend"));
  if (hasStart || hasEnd) {
    int32_t first, last;
    GetSelection(first, last);
    const int32_t s = node.GetAttributeInt(ZHashedKey("selectionstart"), first);
    const int32_t e = node.GetAttributeInt(ZHashedKey("selectionend"), last);
    SetSelection(s, e);
  }
  if (node.HasAttribute(ZHashedKey("filter")))
    SetFilter(&InputFilterForName(node.GetAttributeText(ZHashedKey("filter"), ZString())));
}

// --- input ----------------------------------------------------------------------------------

void ZEdit::MoveFinish(bool shift) {
  // Ends a cursor movement, so the cursor must already be at its target. With Shift the anchor
  // stays and the end follows: anchor 3 and cursor 6 select units 3 to 5. Without Shift the
  // selection collapses to the cursor.
  if (!shift) {
    ClearSelection();
  } else if (selectionEnd_ != cursor_) {
    selectionEnd_ = cursor_;
    Invalidate();
  }
  ScrollToCursor();
}

void ZEdit::EditFinish() {
  ClearSelection();
  // The lines are rebuilt before scrolling so that the cursor is sought in the lines of the
  // changed text.
  RebuildLines();
  ScrollToCursor();
  Invalidate();
  PostChange();
}

// Goes back at least one unit, then on until the unit before is a space or a control character. In
// "ab cd" position 5 gives 3, and 3 gives 0. Unlike a double click, this counts punctuation as
// part of the word.
int32_t ZEdit::WordStart() const {
  int32_t n = cursor_;
  for (;;) {
    if (n < 2) return 0;
    --n;
    if ((*text_)[n - 1] <= 32) return n;
  }
}

// Goes forward at least one unit and stops at the next space or control character: in "ab cd"
// position 0 gives 2, and 2 gives 5. At the end of the text the result is one past it, which
// SetCursorPos brings back.
int32_t ZEdit::WordEnd() const {
  const int32_t length = text_->Length();
  int32_t h = cursor_;
  int32_t q = cursor_ + 1;
  for (; q < length; ++q) {
    ++h;
    if ((*text_)[q] <= 32) break;
  }
  if (q >= length) h = std::max(length, cursor_ + 1);
  return h;
}

// Moves to the place in the target line that lies under the cursor's present x. Both line numbers
// index the lines unchecked, so the caller must have ruled out a negative or too large one. The x
// is measured anew at each step, so passing through a short line does not bring the former column
// back.
void ZEdit::MoveVertically(int32_t target) {
  const int32_t line = GetCursorLine();
  ZFont* font = GetFont();
  const ZEditLine& from = lines_[size_t(line)];
  const ZEditLine& to = lines_[size_t(target)];
  const int32_t x = Width(text_->Mid(from.start, cursor_ - from.start));
  // Without a font face no x can be looked up, and the cursor goes to the start of the target
  // line.
  int32_t index = 0;
  if (font && font->face) index = ZFont::GetCharIndexAtX(*font, text_->Mid(to.start, to.length), x, nullptr);
  SetCursorPos(to.start + std::min(index, to.length));
}

namespace {

// An emoji and other characters past U+FFFF are two UTF-16 units: the cursor and
// the deleting keys step over the pair, so they never split it.
int32_t UnitsBefore(const ZString& text, int32_t pos) {
  // A low surrogate with a high one before it is stepped over as two: behind a lone emoji the
  // cursor goes from 2 to 0. At position 0 the answer is 1, so Left aims at -1 and is clamped,
  // while Backspace tests for 0 itself.
  if (pos >= 2 && text[pos - 1] >= 0xDC00 && text[pos - 1] < 0xE000 && text[pos - 2] >= 0xD800 &&
      text[pos - 2] < 0xDC00)
    return 2;
  return 1;
}
// The same looking forward. At the end of the text it gives 1, which Right leaves to the clamping;
// Delete checks beforehand that something follows the cursor.
int32_t UnitsAfter(const ZString& text, int32_t pos) {
  if (pos + 1 < text.Length() && text[pos] >= 0xD800 && text[pos] < 0xDC00 && text[pos + 1] >= 0xDC00 &&
      text[pos + 1] < 0xE000)
    return 2;
  return 1;
}

}  // namespace

// Returns 1 for a key dealt with here and otherwise the base control's answer. A read-only edit
// passes the editing keys on but still moves, selects and copies.
int32_t ZEdit::OnKeyDown(ZInputEvent& r) {
  const bool readOnly = IsReadOnly();
  const bool shift = (r.modifiers & zinput::kShift) != 0;
  const bool ctrl = (r.modifiers & zinput::kCtrl) != 0;
  const int32_t length = text_->Length();
  // Typed control characters obey the same limits as printable ones.
  auto typeable = [&](char16_t c) { return length < maxLength_ && filter_->Accepts(c); };
  switch (r.key) {
    case zkey::kBackspace:
      if (readOnly) return ZControl::OnEvent(r);
      if (!HasSelection()) {
        if (cursor_ > 0) {
          const int32_t units = UnitsBefore(*text_, cursor_);
          text_->Remove(cursor_ - units, units);
          SetCursorPos(cursor_ - units);
        }
      } else {
        DeleteSelection();
      }
      EditFinish();
      return 1;
    case zkey::kDelete:
      if (readOnly) return ZControl::OnEvent(r);
      if (!HasSelection()) {
        if (cursor_ < length) text_->Remove(cursor_, UnitsAfter(*text_, cursor_));
      } else {
        DeleteSelection();
      }
      EditFinish();
      return 1;
    case zkey::kTab:
      // Plain Tab is left to the base control; only Ctrl+Tab types a tab character.
      if (readOnly || !ctrl) return ZControl::OnEvent(r);
      if (typeable('\t')) InsertChar('\t');
      return 1;
    case zkey::kEnter:
      if (readOnly) return ZControl::OnEvent(r);
      if (IsMultiLine()) {
        if (typeable('\n')) InsertChar('\n');
        return 1;
      } else {
        ZEventArgs24 args{nullptr, this, 0};
        if (enterEvent.Post(&g_mainEventQueue, args)) return 1;
        return ZControl::OnEvent(r);
      }
    case zkey::kEscape:
      // A search field's text goes first; every other edit leaves the key to the window.
      if (readOnly || text_->IsEmpty() || !(options & kClearOnEscape)) return ZControl::OnEvent(r);
      *text_ = ZString();
      SetCursorPos(0);
      EditFinish();
      return 1;
    case zkey::kHome:
    case zkey::kEnd: {
      const bool home = r.key == zkey::kHome;
      if (!IsMultiLine()) {
        // A single-line edit goes to the ends of the whole text, a multi-line one to those of the
        // cursor's line, and stays put if that line is not found.
        SetCursorPos(home ? 0 : length);
      } else if (int32_t line = GetCursorLine(); line >= 0) {
        const ZEditLine& l = lines_[size_t(line)];
        SetCursorPos(home ? l.start : l.start + l.length);
      }
      MoveFinish(shift);
      return 1;
    }
    case zkey::kLeft:
    case zkey::kRight: {
      const bool left = r.key == zkey::kLeft;
      int32_t target = left ? cursor_ - UnitsBefore(*text_, cursor_) : cursor_ + UnitsAfter(*text_, cursor_);
      // With Ctrl the step of one character gives way to a word boundary.
      if (ctrl) target = left ? WordStart() : WordEnd();
      SetCursorPos(target);
      if (shift) {
        MoveFinish(true);
      } else {
        // An existing selection overrides the step just made: with anchor 2 and end 6, Left puts
        // the cursor at 2 and Right at 6. The ends must be read before ClearSelection resets them.
        if (HasSelection())
          SetCursorPos(left ? std::min(selectionAnchor_, selectionEnd_) : std::max(selectionAnchor_, selectionEnd_));
        ClearSelection();
        ScrollToCursor();
      }
      return 1;
    }
    case zkey::kUp:
    case zkey::kDown:
    case zkey::kPageUp:
    case zkey::kPageDown: {
      if (!IsMultiLine()) return ZControl::OnEvent(r);
      const int32_t line = GetCursorLine();
      const int32_t last = int32_t(lines_.size()) - 1;
      const bool up = r.key == zkey::kUp || r.key == zkey::kPageUp;
      if (line < 0 || (up && line < 1) || (!up && line >= last)) return 1;
      int32_t target;
      if (r.key == zkey::kUp) target = line - 1;
      else if (r.key == zkey::kDown) target = line + 1;
      else if (r.key == zkey::kPageUp) target = std::max(line - visibleLines_, 0);
      else target = std::min(last, line + visibleLines_);
      MoveVertically(target);
      MoveFinish(shift);
      return 1;
    }
    case zkey::kA:
      // Ctrl must be the sole modifier, so AltGr, which Windows reports as Ctrl with Alt, does not
      // trigger a shortcut. A plain letter key is consumed here as well; its character is inserted
      // by the kChar event.
      if (ExactlyCtrl(r.modifiers)) {
        selectionAnchor_ = 0;
        SetCursorPos(length);
        if (selectionEnd_ != cursor_) selectionEnd_ = cursor_;
        Invalidate();
      }
      return 1;
    case zkey::kC:
      if (ExactlyCtrl(r.modifiers)) CopyToClipboard();
      return 1;
    case zkey::kV:
      if (ExactlyCtrl(r.modifiers) && !readOnly) PasteFromClipboard();
      return 1;
    default:
      if (readOnly) return ZControl::OnEvent(r);
      return 1;
  }
}

int32_t ZEdit::OnKeyUp(ZInputEvent& r) {
  if (IsReadOnly()) return ZControl::OnEvent(r);
  switch (r.key) {
    case zkey::kEnter:
      // The release of Enter is kept where the press has a use here, as a line break or for a
      // connected handler; otherwise the base control gets it.
      if (IsMultiLine() || enterEvent.ConnectionCount() > 0) return 1;
      return ZControl::OnEvent(r);
    case zkey::kEscape:
      return ZControl::OnEvent(r);
    case zkey::kUp:
    case zkey::kDown:
      if (IsMultiLine()) return 1;
      return ZControl::OnEvent(r);
    case zkey::kF1:
      if (auto* help = g_controlHelpSlot.Get()) help->ShowControlHelp(this);
      return 1;
    default:
      return 1;
  }
}

// The middle button pastes the selection's board where it is pressed; taken before
// the edit's own children (its icons) would swallow the press.
int32_t ZEdit::OnWindowMouse(ZControl* child, ZInputEvent& r) {
  if (r.type != zinput::kMiddleDown) return ZControl::OnWindowMouse(child, r);
  // A read-only edit still consumes the press but pastes nothing. The cursor is set first so that
  // the paste lands where the button was pressed.
  if (!IsReadOnly()) {
    SetCursorPos(PositionAtPoint(r.x - placement.origin.x, r.y - placement.origin.y));
    PasteFromClipboard(true);
  }
  return 1;
}

int32_t ZEdit::OnEvent(ZInputEvent& r) {
  // Events carry window coordinates; taking off the edit's origin gives the point in the edit's
  // own pixels.
  const ZPoint at{r.x - placement.origin.x, r.y - placement.origin.y};
  switch (r.type) {
    case zinput::kLeftDown: {
      caretVisible_ = 1;
      Invalidate();
      caretTimer_.Start(kCaretPeriodMs);
      SetCursorPos(PositionAtPoint(at.x, at.y));
      // With Shift the anchor stays and the selection stretches to the click. A plain click
      // anchors at the pressed position, from which a drag then selects.
      if (r.modifiers & zinput::kShift) {
        if (selectionEnd_ != cursor_) {
          selectionEnd_ = cursor_;
          Invalidate();
        }
      } else {
        ClearSelection();
      }
      ScrollToCursor();
      return 1;
    }
    case zinput::kLeftUp:
      // Offered on release, so a drag offers its final selection and not each one on the way.
      OfferSelection();
      return ZControl::OnEvent(r);
    case zinput::kRightDown:
      return 1;
    case zinput::kRightUp:
      ShowContextMenu();
      return 1;
    case zinput::kLeftDoubleClick: {
      SetCursorPos(PositionAtPoint(at.x, at.y));
      // Both ends start at the click and grow over word characters, the end being exclusive:
      // position 5 in "foo bar" gives 4 and 7. Between two non-word characters they stay equal and
      // nothing is selected.
      int32_t a = cursor_, e = cursor_;
      while (a > 0 && IsWordChar((*text_)[a - 1])) --a;
      while (e < text_->Length() && IsWordChar((*text_)[e])) ++e;
      selectionAnchor_ = a;
      selectionEnd_ = e;
      ScrollToCursor();
      Invalidate();
      return 1;
    }
    case zinput::kMouseMove:
      if (!leftPressed) return ZControl::OnEvent(r);
      SetCursorPos(PositionAtPoint(at.x, at.y));
      if (cursor_ != selectionEnd_) {
        selectionEnd_ = cursor_;
        Invalidate();
      }
      ScrollToCursor();
      return 1;
    // An unmodified wheel in a multi-line edit goes to the vertical bar, whose change event brings
    // the new position back through OnScrollBarChanged.
    case zinput::kMouseWheel:
      if ((r.modifiers & (zinput::kCtrl | zinput::kAlt | zinput::kShift)) == 0 && IsMultiLine())
        return verticalBar_->OnEvent(r);
      return ZControl::OnEvent(r);
    case zinput::kFocusIn:
      caretVisible_ = 1;
      Invalidate();
      caretTimer_.Start(kCaretPeriodMs);
      return ZControl::OnEvent(r);
    case zinput::kFocusOut:
      caretVisible_ = 0;
      Invalidate();
      caretTimer_.Stop();
      return ZControl::OnEvent(r);
    case zinput::kChar:
      // Characters below 32 are ignored here because OnKeyDown inserts tabs and line breaks
      // itself; accepting them would enter each one twice where both events arrive.
      if (!IsReadOnly() && r.character >= 32 && text_->Length() < maxLength_ && filter_->Accepts(r.character))
        InsertChar(r.character);
      return 1;
    case zinput::kKeyDown: {
      // A key may close the window the edit is in (Enter, Escape).
      ZDestroyMark mark(this);
      const int32_t handled = OnKeyDown(r);
      // No member may be touched once the edit is destroyed. The result is a local, so it can be
      // returned either way.
      if (!mark.destroyed) OfferSelection();
      return handled;
    }
    case zinput::kKeyUp:
      return OnKeyUp(r);
    default:
      return ZControl::OnEvent(r);
  }
}

int32_t ZEdit::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  (void)point, (void)custom;
  return 3;
}

// --- the password edit -----------------------------------------------------------------------

ZPasswordEdit::ZPasswordEdit(ZControl* parent, const ZString& id, const ZString& text, bool withKeyboardButton)
    : ZEdit(parent, id, text, withKeyboardButton) {
  maskChar = '#';
  ZContentRef caption;
  ZContentRef::FromText(caption, ZString("Show"), 0x18);
  ZBinding<bool> showFlag;
  // The button is bound to this member, so OnShowToggled reads the flag and need not ask the
  // button.
  showFlag.BindTo(&show);
  showSwitch_ = new ZButton(this, ZString("Show"), caption, &showFlag);
  showSwitch_->flags.tabStop = false;
  (new ZSideLayout(this, ZSideLayout::kRight))->AddControlAndResetPlacement(showSwitch_);
  showSwitch_->changeEvent.Connect(this, &ZPasswordEdit::OnShowToggled);
}

void ZPasswordEdit::OnShowToggled(ZEventArgs24* args) {
  (void)args;
  // A mask of 0 shows the text as it is. Only the display changes; the text, cursor and selection
  // stay.
  maskChar = show ? 0 : '#';
  Invalidate();
}

// --- definition keys ----------------------------------------------------------------------------

namespace {

ZControl* MakeEdit(ZControl* parent) { return new ZEdit(parent, ZString(), ZString(), true); }

// Serves both definition keys; the flag given at construction tells the multi-line form from the
// single-line one.
class ZEditCreator final : public ZElementCreator {
 public:
  ZEditCreator(const char* key, bool multiLine) : ZElementCreator(key), multiLine_(multiLine) {}
  void Create(ZControl* parent, ZDataItem& node, bool addToLayout) override {
    auto* edit = static_cast<ZEdit*>(MakeEdit(parent));
    FinishControl(edit, node, addToLayout);
    // Applied after FinishControl so that these values win over whatever it set. The lines are
    // rebuilt because they were made before the edit became multi-line.
    if (multiLine_) {
      edit->options |= ZEdit::kMultiLine;
      edit->layoutRatio.y = 100;
      edit->minimalLines = 5;
      edit->RebuildLines();
    }
  }

 private:
  bool multiLine_;
};

std::unique_ptr<ZElementCreator> MakeEditCreator(const char* key) {
  return std::make_unique<ZEditCreator>(key, false);
}
std::unique_ptr<ZElementCreator> MakeMultiLineEditCreator(const char* key) {
  return std::make_unique<ZEditCreator>(key, true);
}

}  // namespace

// Each row pairs a key with a function that builds its creator, not with a finished creator.
void RegisterEditControls() {
  static const ZElementCreatorRow rows[] = {{"edit", MakeEditCreator},
                                            {"multilineedit", MakeMultiLineEditCreator}};
  SupplyElementCreators(rows);
}
