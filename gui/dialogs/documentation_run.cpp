// The documentation's page file, its PDF run and the window screenshot command.
#include <algorithm>
#include <memory>

#include "app/module.h"
#include "core/array.h"
#include "core/exception.h"
#include "core/number_text.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "gui/dialogs/documentation.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/dialogs/progress_window.h"
#include "gui/window/gui_globals.h"
#include "gui/window/gui_settings.h"
#include "gui/window/native_window_system.h"
#include "gui/window/windows.h"
#include "io/file.h"
#include "io/file_stream.h"

namespace kv::gui_internal {
// These two are defined in documentation.cpp but not declared in its header, so the declarations
// are repeated here and must keep the same namespace and signatures, or the program will not link.
ZString FrameTextOf(const char* key);
void EmptyFolderConfined(const ZString& parent, const ZString& name);
}  // namespace kv::gui_internal

namespace {

ZString U(const char* s) { return ZString::FromUtf8(s); }
std::string S(const ZString& s) { return s.ToUtf8(); }

// Holds the override cursor for the length of a scope, so it is taken back on a return as well as
// on an exception. The windows object is looked up again at the end because it may be null.
struct WaitCursor {
  WaitCursor() {
    if (ZWindows* w = ZWindows::Get()) w->SetOverrideCursor();
  }
  ~WaitCursor() {
    if (ZWindows* w = ZWindows::Get()) w->ClearOverrideCursor();
  }
};

void ShowError(ZControl* parent, const ZException& e) {
  ZContentRef message;
  ZContentRef::FromText(message, e.message, 24);
  ShowErrorMessage(parent, message, ZString());
}

ZString ApplicationName() { return GetModule(ZString())->Name(); }

}  // namespace

using kv::gui_internal::EmptyFolderConfined;
using kv::gui_internal::FrameTextOf;

ZString DocumentationPageName(ZControl* c) {
  ZString name = c->Id();
  // Windows are named by their id; another control goes by its caption if it has one. Trimming
  // comes last, because taking out the maker's name can leave blanks at the ends.
  if (!c->IsWindow() && !c->Caption().IsEmpty()) name = c->Caption();
  name.ReplaceAll(U("Vantrosk "), ZString(), false);
  name.TrimLeft();
  name.TrimRight();
  return name;
}

// Searches depth first and stops at the first help text found. The control's own help does not
// count, so DocumentControl tests that separately.
bool ZControl::HasDescendantWithHelp() {
  for (ZControl* child : children_) {
    ZDataItem item;
    child->GetHelpText(item);
    if (!item.GetAttributeText(ZHashedKey("info"), ZString()).IsEmpty()) return true;
    if (child->HasDescendantWithHelp()) return true;
  }
  return false;
}

void ZControl::DocumentWindow(ZDocWriter& writer, const ZString& pageName, int32_t mode) {
  // The window opens only to be pictured: it must not save its state or close when another window
  // takes the focus. These settings are not put back afterwards.
  flags.autoSaveState = false;
  flags.closeOnFocusLoss = false;
  modeless = true;
  // Has to come before the writer, which throws for a window that is not showing.
  Show();
  RelayoutWindow();
  ZControl* previous = g_guiGlobals.exclusiveInputControl;
  g_guiGlobals.exclusiveInputControl = this;
  // Gives the exclusive input back on both ways out. It keeps just the previous control, so it
  // does not touch this one after Close.
  struct Restore {
    ZControl* previous;
    ~Restore() { g_guiGlobals.exclusiveInputControl = previous; }
  } restore{previous};
  try {
    writer.DocumentWindow(this, pageName, mode, false);
  } catch (...) {
    // The window was opened here, so it is closed here before the error goes on to the caller.
    Close();
    throw;
  }
  Close();
}

ZString WriteHtmlDocumentation(ZControl* c) {
  const ZString pageName = DocumentationPageName(c);
  const ZString html = ZModuleDataPaths::GetDataPath_Global(U("Documentations/HTML"));
  const ZString safe = SafePageFolderName(pageName);
  // Every page has a folder of its own: a nameless one written into HTML itself would
  // take the images folder of a page named "images" for its own and empty it.
  const ZString folder = JoinPath(html, safe.IsEmpty() ? U("_") : safe);
  ZFile::CreatePathRecursive(folder);
  const ZString page = JoinPath(folder, U("index.htm"));

  ZDocWriter writer;
  // Must be set before anything is documented; with an empty folder the writer makes no images.
  writer.imagesFolder = JoinPath(folder, U("images"));
  try {
    // Emptying the folder first also frees the plain image names, so a new run does not move on to
    // numbered ones.
    EmptyFolderConfined(folder, U("images"));
    ZFile::CreatePathInsideFolder(folder, U("images"));
  } catch (const ZException&) {
    // A folder left over keeps its old images beside the new ones.
  }
  const int32_t mode = g_guiSettings.doc;
  const bool mainWindow = c->doc.mainWindow;
  std::string& out = writer.output;
  auto line = [&](const std::string& text) { out += text + "\r\n"; };
  line("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
  line("<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">");
  line("<head>");
  line("<title>" + EscapeHtml(S(pageName)) + " documentation</title>");
  line(S(FrameTextOf("DTAGS")));
  line("</head>");
  line("<body>");
  if (mode != 0) line(S(FrameTextOf("DBEGIN")));
  if (mode == 1 && mainWindow) line(S(FrameTextOf("DBEGINMAIN")));
  // The page name is empty, so the writer takes the control's id. At depth 0 mode -1 gives a plain
  // section, not a sub-window.
  writer.DocumentWindow(c, ZString(), -1, false);
  // Comes after the window, because controlTypes is filled while its controls are documented. The
  // test on the owner window matches the one in DocumentControl, which collects types only for
  // controls without an owner.
  if (mode != 2 && !c->OwnerWindow()) {
    for (int i = 0; i < 4; ++i) line("");
    line("<div class=\"container1\"><h2>Used controls</h2>");
    line("");
    line("<p>Here we discuss the general properties of all application controls. As a most important rule you "
         "should note, that you can always use any question mark button or F1 (or Ctrl+F1 or Ctrl+H) key with the "
         "mouse cursor over a specified control to get detailed information about what it does and how to use "
         "it.</p>");
    for (const auto& [key, section] : writer.controlTypes) {
      line(section);
      line("");
      line("");
    }
    line("</div>");
  }
  // The main part's text stands before the window in mode 1 and after it in mode 0; mode 2 leaves
  // it out.
  if (mode == 0 && mainWindow) line(S(FrameTextOf("DBEGINMAIN")));
  if (mode != 2 && mainWindow) {
    line(S(FrameTextOf("DENDMAIN")));
    line(S(FrameTextOf("DEND")));
  }
  line("</body>");
  // The page is built completely in memory, so an exception while documenting leaves an earlier
  // index.htm unchanged.
  ZFileStream file(page, ZFileStream::ModeWrite | ZFileStream::ModeCreate);
  file.Write(out.data(), static_cast<int64_t>(out.size()));
  // Close reports whether the data reached the file, so a failed write ends in an exception and
  // not in a cut-off page.
  if (!file.Close()) ZException::Throw(ZString::FromUtf8("Could not write file \"" + S(page) + "\"."));
  return page;
}

void GenerateDocumentation(ZControl* c) {
  // Declared outside the try block so that the handler can close the progress window before it
  // shows the error.
  std::unique_ptr<ZProgressWindow> progress;
  try {
    ZContentRef title;
    ZContentRef::FromText(title, U("Generating documentation"), 24);
    // The range of 2 stands for two steps, the page and the PDF, and each adds 1 when it is done.
    progress = std::make_unique<ZProgressWindow>(c, title, 0.0, 2.0, 0.0, false, false, ZString());
    progress->Show();
    const ZString page = WriteHtmlDocumentation(c);
    progress->AddProgress(1, 0, true);
    const ZString folder = ZModuleDataPaths::GetDataPath_Global(U("Documentations"));
    ZString idName = c->Id();
    idName.ReplaceAll(U("Vantrosk "), ZString(), false);
    ZString pdf = JoinPath(folder, SafePageFolderName(idName));
    // An id "Main" gives "Main.pdf", or "Main_intro.pdf" in mode 2, so the two kinds of run do not
    // replace each other's file.
    pdf.Append(g_guiSettings.doc == 2 ? "_intro.pdf" : ".pdf");
    ZString text = U("Converting output to ");
    text.Append(pdf);
    ZContentRef line;
    ZContentRef::FromText(line, text, 24);
    progress->SetText(line, 0, true);
    // A PDF of an earlier run must not pass for this run's.
    if (ZFile::PathExists(pdf)) ZFile::DeleteFile(pdf);
    ZStringArray args;
    args.Add(U("--zoom"));
    args.Add(U("2"));
    // The converter reads no local file unless allowed: the page's own pictures only.
    args.Add(U("--allow"));
    args.Add(JoinPath(ExtractFilePath(page), U("images")));
    // The bare file name is enough because the converter is started in the page's folder. Input
    // and output come after the options, in this order.
    args.Add(U("index.htm"));
    args.Add(pdf);
    const int32_t code = ZFile::Execute(g_pdfConverterCommand, &args, ExtractFilePath(page), true, false);
    if (code != 0)
      ZException::Throw(ZString::FromUtf8("The documentation could not be converted to PDF (exit code " +
                                          std::to_string(code) + ")."));
    // An exit code of 0 alone does not prove a result. As an older PDF was deleted above, a file
    // found now comes from this run.
    if (!ZFile::PathExists(pdf))
      ZException::Throw(ZString::FromUtf8("The documentation could not be converted to PDF: \"" + S(pdf) +
                                          "\" was not written."));
    progress->AddProgress(1, 0, true);
    ZFile::Execute(pdf, nullptr, ZString(), false, true);
    progress.reset();
  } catch (const ZException& e) {
    progress.reset();
    ShowError(c, e);
  }
}

void SaveWindowScreenshot(ZControl* window) {
  WaitCursor wait;
  try {
    ZString app = ApplicationName();
    app.ReplaceAll(U("Vantrosk "), ZString(), false);
    // The application name becomes both the folder and the start of the file name, so it has to be
    // a single path component.
    app = SafePageFolderName(app);
    ZString folder = JoinPath(ZModuleDataPaths::GetDataPath_File_User(U("SCREENSHOTS"), false), app);
    ZFile::CreatePathRecursive(folder);
    ZBitmap shot;
    if (ZWindows* w = ZWindows::Get())
      if (w->WindowSystem()) w->WindowSystem()->GetWindowScreenshot(window, shot);
    ZString path;
    // Takes the first free number; if all hundred are taken, the path ending in 99 is used.
    for (int32_t n = 0; n <= 99; ++n) {
      // Joined as one name: an empty application name must not put the file beside the folder.
      ZString name = app;
      // Two digits, filled with zeros, keep the files in order when sorted by name: with the name
      // "Editor" and n = 7 the file is "Editor07.png".
      name.Append(IntToString(n, 10, 2, u'0'));
      name.Append(".png");
      path = JoinPath(folder, name);
      if (!ZFile::PathExists(path)) break;
    }
    shot.SavePng(path);
  } catch (const ZException& e) {
    ShowError(window, e);
  }
}
