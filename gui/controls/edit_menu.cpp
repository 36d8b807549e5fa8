// What the edit exchanges with the world outside it: the context menu's commands,
// the clipboard, the help text and the saved state.
#include <algorithm>
#include <string>

#include "app/questions.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "data/data_item.h"
#include "gui/controls/edit.h"
#include "gui/controls/control_popups.h"
#include "gui/window/clipboard.h"
#include "gui/window/control_tree.h"
#include "text/search_filter.h"

namespace {

class FilterPredicate : public ZCharPredicate {
 public:
  explicit FilterPredicate(const ZInputFilter& filter) : filter_(filter) {}
  bool Accept(char16_t c) const override { return filter_.Accepts(c); }

 private:
  const ZInputFilter& filter_;
};

}  // namespace

void ZEdit::ShowContextMenu() {
  if (ZControlPopups* popups = g_controlPopupsSlot.Get()) popups->ShowEditMenu(*this);
}

void ZEdit::OnMenuItem(ZEventArgs24* args) { RunMenuCommand(int32_t(args->value)); }

void ZEdit::RunMenuCommand(int32_t value) {
  switch (value) {
    case 0:
      CopyToClipboard();
      break;
    case 1:
      PasteFromClipboard();
      break;
    case 2:
      if (IsMasked()) break;
      CopyToClipboard();
      DeleteSelection();
      ClearSelection();
      Invalidate();
      PostChange();
      break;
    case 3:
      SetText(ZString());
      Invalidate();
      PostChange();
      break;
    case 4:
      if (selectionAnchor_ != 0 || selectionEnd_ != 2147483647) {
        selectionAnchor_ = 0;
        selectionEnd_ = 2147483647;
        Invalidate();
      }
      Invalidate();
      break;
    default:
      break;
  }
}

void ZEdit::CopyToClipboard() {
  if (!HasSelection() || IsMasked()) return;
  int32_t first, last;
  GetSelection(first, last);
  try {
    ClipboardSetText(text_->Mid(first, last - first + 1));
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
}

void ZEdit::OfferSelection() {
  if (!HasSelection() || IsMasked()) return;
  int32_t first, last;
  GetSelection(first, last);
  const ZString selected = text_->Mid(first, last - first + 1);
  if (selected == offeredSelection_) return;
  offeredSelection_ = selected;
  try {
    ClipboardSetText(selected, true);
  } catch (const ZException&) {
    // Another program holding the selection is no failure of ours.
  }
}

void ZEdit::PasteFromClipboard(bool primary) {
  // The windows take input while a paste waits for another program: a paste asked for
  // meanwhile is not begun.
  if (ZClipboardPaste::UnderWay()) return;
  ZString pasted;
  // A field that takes every character is full after its room: a slow owner's rest is
  // not waited for.
  int32_t limit = kPasteLimit;
  if (filter_ == &ZInputFilterAny) {
    int32_t room = maxLength_ - text_->Length();
    if (HasSelection() && !primary) {
      int32_t first, last;
      GetSelection(first, last);
      room += last - first + 1;
    }
    limit = std::clamp(room, 1, kPasteLimit);
  }
  ZDestroyMark alive(this);
  try {
    pasted = ClipboardGetText(limit, primary);
  } catch (const ZException& e) {
    // An empty selection board is nothing to paste, not an error to show.
    if (!primary && !alive.destroyed) ShowErrorMessage(MarkLabelText(e.message));
    return;
  }
  // The field's window may have closed while the paste waited.
  if (alive.destroyed) return;
  if (pasted.Length() > kPasteLimit) pasted = pasted.Mid(0, kPasteLimit);
  if (primary)
    ClearSelection();
  else if (HasSelection())
    DeleteSelection();
  if (text_->Length() >= maxLength_) return;
  if (!IsMultiLine()) {
    std::u16string blanked = pasted.ToU16();
    for (char16_t& c : blanked)
      if (c <= 32) c = u' ';
    pasted = ZString::FromUtf16(blanked);
  }
  pasted.KeepIf(FilterPredicate(*filter_));
  const int32_t room = maxLength_ - text_->Length();
  if (pasted.Length() > room) pasted = pasted.Mid(0, room);
  text_->Insert(cursor_, pasted);
  SetCursorPos(cursor_ + pasted.Length());
  selectionAnchor_ = cursor_;
  RebuildLines();
  ScrollToCursor();
  Invalidate();
  PostChange();
}

void ZEdit::GetHelpText(ZDataItem& node) {
  ZControl::GetHelpText(node);
  node.SetAttribute(ZHashedKey("controlname"), ZVariant(ZString("Edit")));
  node.SetAttribute(ZHashedKey("control"),
                    ZVariant(ZString("Edit control provides a standard way to specify any kind of text or numeric "
                                     "string. It can have a limited length or a limited set of allowed characters.")));
  static const char* const kItems[] = {
      "<control>Shift+arrows/Home/End</control> modifies selection.",
      "<control>Ctrl+C</control> copies the selected text to the system clipboard.",
      "<control>Ctrl+V</control> pastes text from the system clipboard replacing the selected text or inserting it "
      "at the current cursor position.",
      "<control>Ctrl+A</control> selects the whole text.",
      "<control>Ctrl+Tab</control> inserts a tabulation character. This combination is provided because the Tab key "
      "alone moves the keyboard focus to the next control.",
  };
  for (const char* item : kItems) node.AddSubItem(ZString("controlitem"))->Value() = ZVariant(ZString(item));
}

bool ZEdit::SaveState(ZDataItem& item) {
  ZControl::SaveState(item);
  // A password never goes to the state file.
  if (!IsMasked()) item.SetAttribute(ZHashedKey("text"), ZVariant(*text_));
  return true;
}

void ZEdit::LoadState(ZDataItem& item) {
  ZControl::LoadState(item);
  // A state file is outside input: it gets the limits typing has.
  ZString text = item.GetAttributeText(ZHashedKey("text"), *text_);
  text.KeepIf(FilterPredicate(*filter_));
  if (text.Length() > std::max(maxLength_, 0)) text = text.Mid(0, std::max(maxLength_, 0));
  SetText(text);
  ZEventArgs24 args{nullptr, this, 0};
  stateLoadedEvent.ExecuteImmediately(&args);
}
