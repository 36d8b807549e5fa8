/*
 * Builds a modal page of rich text, runs it and translates the number it ends with into the
 * caller's answer. Both entry points take the window from MakeViewer, adjust it and pass it to
 * RunViewer, which destroys it on the way out. Nothing may touch the window or its buttons after
 * that, so what follows works from the result and the parent alone. The modal values given to the
 * added buttons must match the numbers compared afterwards.
 */
#include "gui/dialogs/help_window.h"

#include "core/exception.h"
#include "gui/controls/button.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/layout.h"
#include "gui/window/top_level_window.h"

// May be empty; ShowHelpPage then skips the writer and still answers true.
ZSlot<ZDocumentationWriter> g_documentationWriterSlot;

namespace {

// The information viewer with the id "help", its row chosen by the caller.
ZControl* MakeViewer(ZControl* parent, const ZContentRef& content, const ZString& title, bool okCancel,
                     const ZContentRef& hint1, const ZContentRef& hint2) {
  auto* window = new ZControl(nullptr, ZString("help"));
  CreateInformationViewer(window, parent, content, title, ZString("help"), okCancel, hint1, hint2);
  window->flags.autoSaveState = false;
  return window;
}

// The viewer's Close button: the last button of the window with that result.
ZControl* CloseButtonOf(ZControl* window) {
  // Null when no button has that result, which InsertButton accepts.
  ZControl* found = nullptr;
  for (ZControl* c : window->Children())
    if (auto* b = dynamic_cast<ZButton*>(c); b && b->modalValue == ZDialogRows::kClose) found = b;
  return found;
}

// Inserted into the row of `after` at the index.
ZButton* InsertButton(ZControl* window, ZControl* after, int32_t index, const char* id, const char* caption,
                      int32_t modal, const char* help) {
  ZContentRef content;
  ZContentRef::FromText(content, ZString(caption), 24);
  auto* button = new ZButton(window, ZString(id), content);
  button->modalValue = modal;
  button->minClientSize.y = 24;
  button->SetHelp(ZString(help));
  // Without a neighbour or its layout the button is created but joins no row.
  if (after && after->ownerLayout)
    after->ownerLayout->InsertControlAt(index, button);
  return button;
}

int32_t RunViewer(ZControl* window) {
  // A destructor does the cleanup so that the window also goes when ShowModal throws. The result
  // is taken before it runs.
  struct Teardown {
    ZControl* window;
    ~Teardown() { ZControl::Destroy(window); }
  } teardown{window};
  return window->ShowModal();
}

}  // namespace

bool ShowHelpWindow(ZControl* parent, const ZContentRef& content, const ZString& title, bool okCancel,
                    const ZContentRef& hint1, const ZContentRef& hint2) {
  ZControl* window = MakeViewer(parent, content, title, okCancel, hint1, hint2);
  // Lives until the return, so the cursor stays normal for the whole modal run.
  ZNormalCursorScope cursor;
  window->minClientSize = {500, 250};
  // The Close row ends with 1 too, but a page that was only read is no "Ok".
  return RunViewer(window) == 1 && okCancel;
}

bool ShowHelpPage(ZControl* parent, const ZContentRef& content, const ZString& title, bool withoutHelpButton,
                  bool* tourOut) {
  ZControl* window = MakeViewer(parent, content, title, false, ZContentRef(), ZContentRef());
  ZControl* closeControl = CloseButtonOf(window);
  ZNormalCursorScope cursor;
  window->minClientSize.x = 400;
  if (withoutHelpButton) window->help.showHelp = false;
  // Index 0 places it left of Close; the 3 is the result tested below. The tour button then takes
  // index 1, which moves Close to the third place.
  InsertButton(window, closeControl, 0, "Generate", "Display in web browser", 3,
               "<name>Display in web browser</name> button generates the documentation as an HTML page and opens it "
               "in your web browser. That way it may be easier for you to read and you can browse it offline without "
               "having the software open, on your mobile device for instance.");
  if (tourOut)
    InsertButton(window, closeControl, 1, "Tour", "Interactive tour", 4,
                 "<name>Interactive tour</name> button closes the help and walks you through the main controls of the "
                 "window.");
  const int32_t result = RunViewer(window);
  // Written before the early return, so the caller gets a value however the page was closed.
  if (tourOut) *tourOut = result == 4;
  if (result != 3) return false;
  if (ZDocumentationWriter* writer = g_documentationWriterSlot.Get()) {
    try {
      // The page is already destroyed here, so the writer and the error box are given the parent.
      writer->ShowInWebBrowser(parent);
    } catch (const ZException& e) {
      ZContentRef message;
      ZContentRef::FromText(message, e.message, 24);
      ShowErrorMessage(parent, message, ZString());
    }
  }
  // Tells which button was pressed, not whether the writer succeeded: a reported failure still
  // ends here.
  return true;
}
