/*
 * Builds the help page of a control from its own texts and those of its ancestors, shows it in the
 * help window and starts the window's tour if that was chosen there. ComposeControlHelpPage
 * gathers the markup without opening anything, and ShowControlHelp displays it. Two small adapter
 * classes lead from the slots of the control base and the help window to the functions here, and
 * those slots are filled by RegisterControlHelp. The modifier keys held decide whether a Help
 * button or a caption leads to help, documentation, a screenshot or a structure export.
 */
#include "gui/dialogs/control_help.h"

#include "core/content_ref.h"
#include "core/exception.h"
#include "data/data_item.h"
#include "data/temp_file.h"
#include "gui/content/content.h"
#include "gui/dialogs/documentation.h"
#include "gui/content/rich_text.h"
#include "gui/dialogs/help_window.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/window/control_help.h"
#include "gui/window/gui_settings.h"
#include "gui/window/input_event.h"
#include "gui/window/windows.h"
#include "io/file.h"

std::function<void(const ZString& page, bool tourOffered)> g_helpPageWatcher;

namespace {

ZString U(const char* s) { return ZString::FromUtf8(s); }

// Defines the named tags that help texts use, such as name and shortcut, so it has to come before
// the page body. The help test compares whole pages with its own copy, so a change here is needed
// there too.
const char kPrologue[] =
    "<tagset name=\"name\"><l1><cred></tagset><tagset name=\"shortcut\"><p><cgreen></tagset><tagset "
    "name=\"shortcutnop\"><cgreen></tagset><tagset name=\"control\"><cgreen></tagset><tagset "
    "name=\"value\"><cgreen></tagset><tagset name=\"reference\"><cred><i></tagset><tagset "
    "name=\"symbol\"><cgreen></tagset><tagset name=\"example\"><i></tagset><tagset "
    "name=\"range\"><cgreen></tagset><tagset name=\"module\"><b><cred></tagset>";
const char kUsageHint[] =
    "<p/><p><i><cgreen>Move mouse cursor on a control and press F1 to get detailed info about it. If the F1 key is "
    "captured by another application, try using Ctrl+F1 or Ctrl+H.</cgreen></i>";
const char kMeaningHeader[] = "<center invert=1 singleline=1><l2>Control meaning</l2></center><left>";
// Opens a table row and cell that ComposeControlHelpPage closes after the last list item.
const char kUsageHeader[] = "<center invert=1 singleline=1><l2>General control usage</l2></center><tr><td><left>";
const char kNoHelp[] = "Sorry, no help is defined for this control.";

ZString Info(ZDataItem& item) { return item.GetAttributeText(ZHashedKey("info"), ZString()); }

void ShowError(ZControl* parent, const ZException& e) {
  ZContentRef message;
  ZContentRef::FromText(message, e.message, 24);
  ShowErrorMessage(parent, message, ZString());
}

// The leading :: picks the free functions; without it OnHelpButton and OnCaptionMouse would call
// themselves.
class ControlHelp : public ZControlHelp {
 public:
  void ShowControlHelp(ZControl* control) override { ::ShowControlHelp(control, false); }
  void OnHelpButton(ZControl* control) override { ::OnHelpButton(control); }
  void OnCaptionMouse(ZControl* control) override { ::OnCaptionMouse(control); }
};

class DocumentationWriter : public ZDocumentationWriter {
 public:
  void ShowInWebBrowser(ZControl* parent) override {
    const ZString page = WriteHtmlDocumentation(parent);
    // A document: the desktop's opener shows it, it is never started.
    ZFile::Execute(page, nullptr, ZString(), false, true);
  }
};

}  // namespace

// Gathers the help of a group: first that of attached values, in slot order, then that of the
// visible children. A child that is itself a help group is descended into and adds something only
// if it collects help too.
ZString ZControl::ComposeHelpText(bool reportWhenNone) {
  (void)reportWhenNone;
  ZString result;
  if (!help.collectsHelp) return result;
  for (int32_t i = 0; i < ZHashSet::kSlots; ++i) {
    const ZHashSet::Slot& slot = cacheSlots.SlotAt(i);
    if (slot.key == ZHashSet::kFree || !slot.hasHelp || slot.help.IsEmpty()) continue;
    result.Append("<p><s/><left>");
    result.Append(slot.help);
  }
  for (ZControl* child : children_) {
    if (!child->IsVisible()) continue;
    if (child->help.helpGroup) {
      result.Append(child->ComposeHelpText(reportWhenNone));
    } else if (child->help.showsHelp) {
      ZDataItem item;
      child->GetHelpText(item);
      ZString info = Info(item);
      // Searches the text gathered so far without regard to case, so siblings sharing one text
      // show it once. A text contained in a longer earlier one is left out as well.
      if (!info.IsEmpty() && result.FindNoCase(info) < 0) {
        result.Append("<p><s/><left>");
        result.Append(info);
      }
    }
  }
  return result;
}

ZString ComposeControlHelpPage(ZControl* control, ZControl** walkEnd) {
  ZDataItem item;
  ZControl* at = control;
  // Each control on the way up gets the same item, so a parent adds to or replaces what its child
  // supplied. The walk ends at a window, at a control that doesn't use its parent's help, or where
  // there is no parent.
  for (;;) {
    at->GetHelpText(item);
    if (at->IsWindow() || !at->help.useParentHelp || !at->Parent()) break;
    at = at->Parent();
  }
  if (walkEnd) *walkEnd = at;
  // Asked of the control where the walk stopped, not of the one under the mouse, so the whole
  // group's help joins the page.
  const ZString group = at->ComposeHelpText(false);
  const ZString info = Info(item);
  ZString body;
  if (!info.IsEmpty()) {
    body.Append("<p><s/>");
    body.Append(info);
  }
  if (!info.IsEmpty() || !group.IsEmpty()) {
    body.Append(group);
    if (!group.IsEmpty()) body.Append(kUsageHint);
  }
  const bool hasControl = item.HasAttribute(ZHashedKey("control"));
  bool hasItems = false;
  for (ZDataItem* s = item.FirstSubItem(); s; s = s->Next()) hasItems = hasItems || s->Name().EqualsNoCase(U("controlitem"));
  bool section = false;
  if (hasControl || hasItems) {
    section = true;
    if (!body.IsEmpty()) {
      // The first heading is put in front afterwards, because a page gets headings only if a usage
      // section follows. A page with nothing but a meaning has none.
      ZString withHeader = U(kMeaningHeader);
      withHeader.Append(body);
      body = withHeader;
      body.Append("<p/>");
    }
    body.Append(kUsageHeader);
    body.Append(item.GetAttributeText(ZHashedKey("control"), ZString()));
    for (ZDataItem* s = item.FirstSubItem(); s; s = s->Next()) {
      if (!s->Name().EqualsNoCase(U("controlitem"))) continue;
      body.Append("<li>");
      body.Append(s->Value().AsString());
      body.Append("</li>");
    }
    body.Append("</td></tr>");
  }
  if (body.IsEmpty() && !section) return ZString();
  ZString page = U(kPrologue);
  page.Append(body);
  return page;
}

void ShowControlHelp(ZControl* control, bool reportWhenNone) {
  if (!control) return;
  ZControl* at = nullptr;
  const ZString page = ComposeControlHelpPage(control, &at);
  ZControl* window = at->Window();
  if (page.IsEmpty()) {
    if (!reportWhenNone) return;
    ZContentRef message;
    ZContentRef::FromText(message, U(kNoHelp), 24);
    // The watcher gets the bare sentence here, without the prologue of a composed page.
    if (g_helpPageWatcher) g_helpPageWatcher(U(kNoHelp), false);
    ShowHelpPage(at, message, U("Help"), false, nullptr);
    return;
  }
  // A negative step means the window has no tour; the help window is then passed a null pointer
  // instead of a place for the answer.
  const int32_t step = window->GetTourStep();
  ZContentRef content;
  SetRichText(content.MakeWritable(), page);
  bool tour = false;
  // "Display in web browser" writes and opens the page through the writer slot.
  const bool browser = [&] {
    if (g_helpPageWatcher) g_helpPageWatcher(page, step >= 0);
    return ShowHelpPage(at, content, U("Help"), false, step >= 0 ? &tour : nullptr);
  }();
  // ShowHelpPage returns only when the help window has closed, so the tour doesn't start beneath
  // it. A page sent to the browser starts no tour.
  if (!browser && tour) window->StartTour();
}

void OnHelpButton(ZControl* control) {
  const uint8_t m = control->GetKeyModifiers();
  // 0x70 is Ctrl, Alt and Shift together; comparing with the full mask requires all three.
  if (g_guiSettings.doc != 0 && (m & 0x70) == 0x70) {
    GenerateDocumentation(control);
    return;
  }
  ShowControlHelp(control, true);
}

void OnCaptionMouse(ZControl* control) {
  ZControl* window = control->Window();
  if (!window || !control->IsNativeWindowVisible()) return;
  const uint8_t m = control->GetKeyModifiers();
  // 0x50 is Ctrl+Shift and 0x20 is Alt. Keys of 0x50 go on to the screenshot, 0x70 passes this
  // test too and goes to the structure export, and 0x10 alone stops here.
  if ((m & 0x50) != 0x50) return;
  if (m & 0x20)
    ExportControlStructure(window);
  else
    SaveWindowScreenshot(window);
}

void ExportControlStructure(ZControl* window) {
  if (ZWindows* w = ZWindows::Get()) w->SetOverrideCursor();
  // A ZException is caught and reported here, so the override cursor is cleared after a failed
  // save too.
  try {
    ZString id = SafePageFolderName(window->Id());
    ZString name = U("ControlStructure_");
    name.Append(id);
    name.Append(".xml");
    ZDataItem root("ControlStructure");
    window->WriteStructure(root);
    root.SaveXmlToFile(GetTempFilePath(name), false);
  } catch (const ZException& e) {
    ShowError(window, e);
  }
  if (ZWindows* w = ZWindows::Get()) w->ClearOverrideCursor();
}

void RegisterControlHelp() {
  // The slots keep pointers to these objects, so they are static; calling this again sets the same
  // two.
  static ControlHelp help;
  static DocumentationWriter writer;
  g_controlHelpSlot.Set(&help);
  g_documentationWriterSlot.Set(&writer);
}
