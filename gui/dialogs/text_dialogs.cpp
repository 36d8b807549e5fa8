/*
 * Builds a top-level text editor window in one of three shapes and, for the modal callers, runs it
 * until it is closed. The constructor assembles edits, keyboard and buttons according to the mode;
 * RunModal then shows the window, copies the texts out after "Ok" and destroys it. A listener on
 * resultEvent gets the text from FireCloseEvent instead, without RunModal. The ZWindowQuestions
 * methods hand the same dialogs to OnGuiThread and supply a fallback for the case that no window
 * can ask.
 */
#include "gui/dialogs/text_dialogs.h"

#include <algorithm>

#include "gui/controls/button.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/controls/on_screen_keyboard.h"
#include "gui/dialogs/window_questions.h"
#include "gui/factory/corner_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/window/native_window.h"
#include "gui/window/style.h"
#include "gui/window/top_level_window.h"
#include "gui/window/window_p.h"

namespace {

// A plain panel that takes no share of the height.
ZControl* EmptyPanel(ZControl* parent, ZLayout* layout) {
  auto* p = new ZControl(parent, ZString("Panel"));
  // The panel is filler, so the Tab key must not stop on it.
  p->flags.tabStop = false;
  p->layoutRatio.y = 0;
  layout->AddControlAndResetPlacement(p);
  return p;
}

}  // namespace

ZTextEditorWindow::ZTextEditorWindow(ZControl* parent, const ZString& id, const ZString& title, const ZString& text,
                                     bool withCancel, const ZInputFilter* filter, bool hideText, Mode mode,
                                     bool readOnly)
    : ZControl(nullptr, id) {
  // A placeholder parent counts as no parent: the window then gets no owner, no inherited style
  // and no placement beside it.
  ZControl* owner = parent && !parent->IsPlaceholder() ? parent : nullptr;
  ZTopLevel::CreateWindow(this, owner, title, 1, {0, 0}, {1, 1}, 0, 0);
  if (owner) InheritStyle(owner);
  if (title.IsEmpty()) SetCaptionType(0);
  if (mode == kMultiLine && readOnly) {
    // The viewer is at least a quarter of the work area wide.
    ZRect area;
    if (auto* ws = g_nativeWindowSystemSlot.Get()) area = ws->GetWindowWorkArea(this);
    // The edges are inclusive, hence the + 1: a work area from 0 to 1919 is 1920 wide and gives
    // 480.
    int32_t quarter = (area.right - area.left + 1) / 4;
    // The work area is in screen pixels while minClientSize is kept unscaled, so the painter
    // converts it back. Without a painter the pixel value is used as it is.
    if (ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this)) quarter = p->UnscaleValue(this, quarter, false);
    minClientSize.x = std::max(minClientSize.x, quarter);
  } else {
    // Only the read-only viewer keeps the default of saveWindowSize; the entry dialogs switch it
    // off.
    saveWindowSize = false;
  }
  auto* buttons = new ZSideLayout(this, ZSideLayout::kBottom);
  new ZRectLayout(this, 0, 0, 0, 8);

  if (mode == kOneLine) {
    edit = new ZEdit(this, ZString("Editor"), text, false);
    edit->layoutBorder = {5, 5};
    edit->SetFilter(filter);
    edit->enterEvent.Connect(this, &ZTextEditorWindow::OnEditEnter);
    SetClientControl(edit->CreateKeyboardPanel(this));
    panel = EmptyPanel(this, new ZSideLayout(this, ZSideLayout::kBottom));
    (new ZSideLayout(this, ZSideLayout::kTop))->AddControlAndResetPlacement(edit);
  } else {
    ZLayout* column = new ZObjectLayout(this, ZObjectLayout::kVertical);
    if (mode == kMultiLine) {
      edit = new ZEdit(this, ZString("Editor"), text, false);
      edit->options |= ZEdit::kMultiLine;
      edit->layoutRatio.y = 100;
      edit->minimalLines = 5;
      edit->layoutBorder = {5, 5};
      edit->minClientSize = {200, 200};
      column->AddControlAndResetPlacement(edit);
    } else {
      // The name stays one line high (ratio 0), so the information edit below, with ratio 100,
      // takes the height that is left. Enter ends the dialog from this edit only; infoEdit has no
      // such connection.
      edit = new ZEdit(this, ZString("Editor"), text, false);
      edit->minClientSize = {20, 20};
      edit->layoutRatio.y = 0;
      edit->layoutBorder = {5, 5};
      edit->enterEvent.Connect(this, &ZTextEditorWindow::OnEditEnter);
      column->AddControlAndResetPlacement(edit);
      infoEdit = new ZEdit(this, ZString("Editor"), ZString(), false);
      infoEdit->options |= ZEdit::kMultiLine;
      infoEdit->layoutRatio.y = 100;
      infoEdit->minimalLines = 5;
      infoEdit->SetFilter(filter);
      infoEdit->layoutBorder = {5, 5};
      infoEdit->minClientSize = {200, 200};
      column->AddControlAndResetPlacement(infoEdit);
    }
    // A viewer takes no typing, so it gets neither filter nor keyboard. In the information variant
    // the keyboard belongs to the name edit.
    if (!readOnly) {
      edit->SetFilter(filter);
      ZOnScreenKeyboard* keys = edit->CreateKeyboardPanel(this);
      keys->layoutRatio.y = 0;
      column->AddControlAndResetPlacement(keys);
    }
    panel = EmptyPanel(this, column);
    edit->RebuildLines();
  }
  // An editable text starts wholly selected, so the first key typed replaces it. 2147483647 is the
  // largest int32_t and serves as an end that no text length exceeds.
  if (readOnly)
    edit->SetReadOnly(true);
  else
    edit->SetSelection(0, 2147483647);
  // Masks the first edit only; an information text stays readable.
  if (hideText) edit->maskChar = '#';

  okButton = new ZButton(this, ZString("Ok"), ZStandardButtonKind::kOk);
  okButton->minClientSize.y = 24;
  okButton->RegisterDialogButton();
  buttons->AddControlAndResetPlacement(okButton);
  if (withCancel) {
    cancelButton = new ZButton(this, ZString("Cancel"), ZStandardButtonKind::kCancel);
    buttons->AddControlAndResetPlacement(cancelButton);
  }
  edit->SetFocus();
  // A control inside a window gets the dialog placed beside it. A parent that is itself a window
  // only serves as the owner.
  if (parent && !parent->IsPlaceholder() && !parent->IsWindow()) PlaceNear(parent, true);
}

ZTextEditorWindow::~ZTextEditorWindow() = default;

void ZTextEditorWindow::OnEditEnter(ZEventArgs24* args) {
  (void)args;
  // Same result as the "Ok" button, so RunModal and FireCloseEvent treat both endings alike.
  EndModal(zmodal::kOk);
}

void ZTextEditorWindow::FireCloseEvent() {
  ZTopLevel::BaseFireCloseEvent(this);
  // Any ending other than "Ok" leaves resultEvent silent.
  if (modalResult != zmodal::kOk) return;
  // The result points at this local string, so the event has to run its handlers at once; a
  // handler that wants the text later must copy it.
  const ZString text = edit->Text();
  ZTextResult args{nullptr, this, &text};
  resultEvent.ExecuteImmediately(&args);
}

// --- the modal functions -------------------------------------------------------------------

namespace {

// Takes over the window: it is destroyed here whatever the answer, so callers must not touch w
// afterwards. text and info are written only after "Ok".
bool RunModal(ZTextEditorWindow* w, ZString& text, ZString* info) {
  bool ok;
  {
    ZNormalCursorScope normalCursor;
    ok = w->ShowModal() == zmodal::kOk;
  }
  if (ok) {
    // Read before Destroy, because the edits go with their window.
    text = w->edit->Text();
    if (info && w->infoEdit) *info = w->infoEdit->Text();
  }
  ZControl::Destroy(w);
  return ok;
}

}  // namespace

bool ShowEditDialog(ZControl* parent, const ZString& title, ZString& text, bool withCancel,
                    const ZInputFilter* filter, bool hideText) {
  return RunModal(new ZTextEditorWindow(parent, ZString("EditDialog"), title, text, withCancel, filter, hideText,
                                        ZTextEditorWindow::kOneLine, false),
                  text, nullptr);
}

bool ShowMultiLineEditDialog(ZControl* parent, const ZString& title, ZString& text, bool withCancel,
                             const ZInputFilter* filter, bool hideText) {
  return RunModal(new ZTextEditorWindow(parent, ZString("EditDialogMultiLine"), title, text, withCancel, filter,
                                        hideText, ZTextEditorWindow::kMultiLine, false),
                  text, nullptr);
}

void ShowMultiLineTextViewer(ZControl* parent, const ZString& title, const ZString& marked) {
  // An edit shows its text as typed, and what a user copies from it carries no marks.
  const ZString text = WithoutLabelMarks(marked);
  // RunModal needs a string to write to; the viewer passes this scratch copy and drops it.
  ZString shown = text;
  RunModal(new ZTextEditorWindow(parent, ZString("EditDialogMultiLine"), title, text, false, nullptr, false,
                                 ZTextEditorWindow::kMultiLine, true),
           shown, nullptr);
}

bool ShowEditDialogWithInfo(ZControl* parent, const ZString& title, ZString& text, const ZString& infoCaption,
                            ZString& info, bool withCancel, const ZInputFilter* filter, bool hideText) {
  auto* w = new ZTextEditorWindow(parent, ZString("EditDialogWithInfo"), title, text, withCancel, filter, hideText,
                                  ZTextEditorWindow::kWithInfo, false);
  // infoEdit exists only in kWithInfo mode, which the constructor call above asks for.
  w->infoEdit->SetCaption(infoCaption);
  w->infoEdit->SetText(info);
  return RunModal(w, text, &info);
}

// --- the window answerer's text dialogs ------------------------------------------------------

bool ZWindowQuestions::EditTextWithInfo(const ZString& prompt, ZString& text, const ZString& infoLabel,
                                        ZString& info) {
  bool answer = false;
  // The dialog works on copies, so the caller's strings change in one place below, after "Ok". The
  // lambdas reach these locals by reference, so one of them must have finished before OnGuiThread
  // returns.
  ZString name = text, information = info;
  // Cancelled is also the answer without a window: nothing is made without a name
  // typed by someone.
  OnGuiThread(
      [&] {
        answer = ShowEditDialogWithInfo(parent_, prompt, name, infoLabel, information, true, nullptr, false);
      },
      [&] { answer = false; }, true);
  if (answer) {
    text = name;
    info = information;
  }
  return answer;
}

void ZWindowQuestions::ShowText(const ZString& title, const ZString& text) {
  // When no window can show the text, the base class's ShowText takes over.
  OnGuiThread([&] { ShowMultiLineTextViewer(parent_, title, text); }, [&] { ZQuestions::ShowText(title, text); },
              true);
}
