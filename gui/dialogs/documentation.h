// The HTML documentation of a window: a page "index.htm" with an "images" folder
// beside it, written from the help texts of its controls, and its PDF made by an
// outside converter.
//
//   ZString page = WriteHtmlDocumentation(control);   // throws ZException
//   GenerateDocumentation(control);                     // reports its own failures
//
// A documentation run keeps its state in one ZDocWriter. In documentation mode
// (g_guiSettings.doc) controls take part: their OnDocumentation hook opens the
// windows they would open and documents them with ZControl::DocumentWindow.
//
// Pitfalls:
//  - GUI thread only; windows are shown, shot and closed during a run.
//  - Page names (window ids, captions) are outside text: they become one safe
//    folder name and are HTML-escaped in the page.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/string.h"
#include "graphics/core/bitmap.h"

class ZControl;
class ZHeaderButton;

class ZDocWriter {
 public:
  ZDocWriter() = default;
  ZDocWriter(const ZDocWriter&) = delete;
  ZDocWriter& operator=(const ZDocWriter&) = delete;

  // True when the name was documented already in this run; else it is added.
  bool AddPageName(const ZString& name);

  // Saves the control's image and answers ' src="images/NAME" width="W" ', or
  // empty without a screenshot.
  ZString ControlImageAttributes(ZControl* control, const ZString& prefix);
  // The same for a header button of the control (no width).
  ZString HeaderButtonImageAttributes(ZControl* control, ZHeaderButton* button, const ZString& prefix);

  // Mode 1: inside a sub-window container; -1: inside one when nested; 0: never.
  // Page name "#" documents the window however often it comes.
  void DocumentWindow(ZControl* control, const ZString& pageName, int32_t mode, bool screenshotWithoutHelp);
  void DocumentControl(ZControl* control, const ZString& title, bool screenshotWithoutHelp);
  void WriteScreenshotSection(ZControl* control, const ZString& name, bool& containerOpened);

  // The page text written so far (UTF-8).
  std::string output;
  ZBitmap* source = nullptr;
  ZString imagesFolder;
  // Control-type sections in the order they were first met.
  std::vector<std::pair<ZString, std::string>> controlTypes;
  int32_t depth = 0;
  int32_t windowDepth = 0;
  int32_t headingLevel = 1;
  bool inSubWindow = false;

 private:
  void TakeScreenshot(ZControl* window);
  ZString SaveImage(ZBitmap& bitmap, const ZString& base);
  std::vector<ZString> pageNames_;
};

ZString ConvertHelpMarkupToHtml(const ZString& text);
void RemoveIconTags(ZString& text);
// &, <, >, " as entities.
std::string EscapeHtml(const std::string& text);
// One folder name from a page name: separators and ".." replaced.
ZString SafePageFolderName(const ZString& pageName);

// The page name of a control's documentation, with the maker's name removed.
ZString DocumentationPageName(ZControl* control);
ZString WriteHtmlDocumentation(ZControl* control);
void GenerateDocumentation(ZControl* control);
// Saves a picture of the window under the user's "SCREENSHOTS" folder.
void SaveWindowScreenshot(ZControl* window);

// The converter that turns the page into PDF, started with "--zoom", "2", the
// page's file name and the PDF path, in the page's folder.
extern ZString g_pdfConverterCommand;
