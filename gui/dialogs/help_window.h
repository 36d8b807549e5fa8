// The help windows: a modal page of rich text with the id "help". ShowHelpWindow
// has an Ok/Cancel or a Close row; ShowHelpPage is the F1 page of a control, with
// "Display in web browser" and, when asked, "Interactive tour" before its Close.
//
//   bool tour = false;
//   if (ShowHelpPage(control, help, title, false, &tour)) ...   // the documentation
//   else if (tour) control->Window()->StartTour();
//
// Pitfalls: GUI thread only; both run a nested modal loop.
#pragma once

#include "core/content_ref.h"
#include "core/slot.h"
#include "core/string.h"

class ZControl;

// Writes the documentation as HTML and opens it in the web browser; filled by the
// documentation's library. A failure is thrown as ZException.
class ZDocumentationWriter {
 public:
  virtual ~ZDocumentationWriter() = default;
  virtual void ShowInWebBrowser(ZControl* parent) = 0;
};
extern ZSlot<ZDocumentationWriter> g_documentationWriterSlot;

// An empty title gives "Information". True only for Ok; Cancel, Close and the
// frame answer false.
bool ShowHelpWindow(ZControl* parent, const ZContentRef& content, const ZString& title, bool okCancel,
                    const ZContentRef& hint1, const ZContentRef& hint2);
// True when "Display in web browser" closed the page (the documentation writer, when
// there is one, has then been asked); tourOut, when given, tells whether
// "Interactive tour" closed it.
bool ShowHelpPage(ZControl* parent, const ZContentRef& content, const ZString& title, bool withoutHelpButton,
                  bool* tourOut);
