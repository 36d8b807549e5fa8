// The window that asks the user for a text, and the modal functions built on it:
// a one-line entry, a multi-line entry, a read-only viewer, a name with a
// multi-line information text, and a non-modal entry whose text goes to a handler.
//
//   ZString name = ZString("New folder");
//   if (ShowEditDialog(panel, ZString("Folder name"), name, true, nullptr, false)) Create(name);
//
// Pitfalls:
//  - The modal functions change the caller's strings only when "Ok" ended the
//    dialog.
//  - A non-modal editor stays the caller's: it delivers its text once per "Ok" and
//    is deleted by whoever asked for it (ZControl::Destroy).
#pragma once

#include <cstdint>

#include "core/event.h"
#include "core/string.h"
#include "gui/window/control.h"

class ZButton;
class ZEdit;
class ZInputFilter;

// The edited text of an editor closed with "Ok"; valid while the handler runs.
struct ZTextResult {
  ZEventQueue* queue;
  void* sender;
  const ZString* text;
};

class ZTextEditorWindow : public ZControl {
 public:
  enum Mode : int32_t { kOneLine = 0, kMultiLine = 1, kWithInfo = 2 };
  // A null filter accepts everything.
  ZTextEditorWindow(ZControl* parent, const ZString& id, const ZString& title, const ZString& text, bool withCancel,
                    const ZInputFilter* filter, bool hideText, Mode mode, bool readOnly);
  ~ZTextEditorWindow() override;

  // Runs the base close, then hands the text to resultEvent when "Ok" ended it.
  void FireCloseEvent() override;

  ZButton* okButton = nullptr;
  ZButton* cancelButton = nullptr;
  ZControl* panel = nullptr;
  ZEdit* edit = nullptr;
  ZEdit* infoEdit = nullptr;
  ZEvent<ZTextResult> resultEvent;

 private:
  void OnEditEnter(ZEventArgs24* args);
};

bool ShowEditDialog(ZControl* parent, const ZString& title, ZString& text, bool withCancel,
                    const ZInputFilter* filter, bool hideText);
bool ShowMultiLineEditDialog(ZControl* parent, const ZString& title, ZString& text, bool withCancel,
                             const ZInputFilter* filter, bool hideText);
void ShowMultiLineTextViewer(ZControl* parent, const ZString& title, const ZString& text);
bool ShowEditDialogWithInfo(ZControl* parent, const ZString& title, ZString& text, const ZString& infoCaption,
                            ZString& info, bool withCancel, const ZInputFilter* filter, bool hideText);
// Shown without a modal loop; the handler gets the text each time "Ok" closes it.
template <typename R>
ZTextEditorWindow* ShowEditDialogNonModal(ZControl* parent, const ZString& title, const ZString& text, R* receiver,
                                          void (R::*handler)(ZTextResult*), bool withCancel,
                                          const ZInputFilter* filter, bool hideText) {
  auto* w = new ZTextEditorWindow(parent, ZString("EditDialog"), title, text, withCancel, filter, hideText,
                                  ZTextEditorWindow::kOneLine, false);
  w->resultEvent.Connect(receiver, handler);
  w->Show();
  return w;
}
