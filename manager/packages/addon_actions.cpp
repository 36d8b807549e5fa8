/*
 * Carries out a user's choices for an addon by changing flags on its install item and saving them,
 * and hands uninstallations to a queue for the worker. A menu choice is checked against the state
 * worked out from those flags, then leads to the web page, the download toggle, a reinstall or an
 * uninstall. Downloads and reinstalls must first pass the plug-in version rule and the content
 * path check.
 */
#include "manager/packages/addon_actions.h"

#include "app/questions.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "data/data_item.h"
#include "data/xml_entities.h"
#include "io/file.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/format_text.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/pack_installer.h"
#include "manager/packages/tree_access_p.h"
#include "text/formatter.h"
#include "text/keyword_table.h"

using namespace kv::packages_internal;

namespace {

// Letters and digits only, the first `keep` of them (all when negative), read as an integer.
int32_t VersionNumber(const ZString& text, int32_t keep) {
  // keep counts the characters kept, not those read: "18.00.00" with 4 gives "1800", and "17.00"
  // with -1 gives "1700".
  ZString digits;
  for (int32_t i = 0; i < text.Length() && (keep < 0 || digits.Length() < keep); ++i) {
    const char16_t c = text[i];
    const bool alnum = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (alnum) digits.AppendUtf16(&c, 1);
  }
  const int64_t value = ParseLeadingInteger(digits);
  // A longer run of digits is clamped, so the narrowing cannot wrap into a small or negative
  // version.
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Item rules

bool ZInstallItem::IsCompatibleWithPluginVersion() const {
  ZString current = window->currentPluginVersion;
  if (current.IsEmpty()) current = "17.00";
  // Only the installed version is cut to four characters, so the last part of "18.00.00" does not
  // turn 1800 into 180000; the minimum is read whole.
  return VersionNumber(current, 4) >= GetMinPluginVersionNumber();
}

ZString ZInstallItem::GetMinPluginVersionText() const {
  return ZDataItem::OrEmpty(definition).GetAttributeText(ZHashedKey("minversion"), ZString("15.00"));
}

int32_t ZInstallItem::GetMinPluginVersionNumber() const {
  return VersionNumber(GetMinPluginVersionText(), -1);
}

// There is no default here, unlike the other attribute reads, and definition must not be null;
// OpenProductWebPage catches a ZException from this call.
ZString ZInstallItem::GetWebPage() const {
  return definition->GetRequiredAttribute(ZHashedKey("www")).AsString();
}

int32_t ZInstallItem::GetFlagAttribute(const ZString& name) const {
  return ZDataItem::OrEmpty(definition).GetAttributeInt(ZHashedKey(name), 0);
}

// ---------------------------------------------------------------------------------------------
// Actions

void OpenWebAddress(ZRunContext& runContext, const ZString& address) {
  ZString why;
  if (ZFile::ExecuteWWW(address, &why)) return;
  runContext.log.Write(ZString("Could not open web address ").Append(address).Append(": ").Append(why));
  Questions().ShowText(ZString("Web address"),
                       ZString("The web address could not be opened:\n\n")
                           .Append(address)
                           .Append("\n\n")
                           .Append(why)
                           .Append("\n\nCopy the address from here into your web browser."));
}

ZAddonActions::ZAddonActions(ZManagerModel& owner) : model(owner) {
  // Both callbacks capture this, so a copy of the object would still act through the first one,
  // which must outlive it.
  openAddress = [this](const ZString& address) { OpenWebAddress(model.runContext, address); };
  saveSettings = [this] { model.SaveStateDocuments(); };
}

// The order decides: the item being installed is busy whatever its flags say, and an installed
// item at version 2 with a highest update of 3 is pending rather than installed.
ZAddonState ZAddonActions::GetAddonState(const ZInstallItem& item) const {
  if (model.itemBeingInstalled.load() == &item) return kAddonBusy;
  if (item.requested || (item.download && !item.installed) || (item.installed && item.itemVersion < item.highestUpdate))
    return kAddonPending;
  if (item.installed) return kAddonInstalled;
  return kAddonAvailable;
}

void ZAddonActions::ShowVersionMessage(const ZInstallItem& item) const {
  ShowInformation(Format1("To download and install this addon, you need to install at least version {0} of "
                          "Vantrosk plugins.",
                          item.GetMinPluginVersionText()));
}

void ZAddonActions::OnAddonMenuChoice(int32_t id) {
  // The remembered row is used up before any check, so a second choice without a newly opened menu
  // does nothing.
  const int32_t index = menuIndex;
  menuIndex = -1;
  if (index < 0 || index >= model.addonItems.Count()) return;
  ZInstallItem& item = *model.addonItems[index];
  // Worked out anew, since the flags may have changed while the menu was open.
  const ZAddonState state = GetAddonState(item);
  if (id == kAddonWebPage) {
    OpenProductWebPage(index);
    return;
  }
  if ((id == kAddonDownloadAndInstall && state == kAddonAvailable) ||
      (id == kAddonStopDownload && state == kAddonPending)) {
    ToggleAddonDownload(index);
    return;
  }
  if (state != kAddonInstalled) return;
  if (id == kAddonUninstall) {
    UninstallAddon(item);
    return;
  }
  if (id == kAddonReinstall) {
    if (!item.IsCompatibleWithPluginVersion()) {
      ShowVersionMessage(item);
      return;
    }
    if (!CheckAddonContentPaths(index)) return;
    // Marking comes first, so that nothing it resets can undo the download request set below.
    item.MarkNotInstalled();
    item.download = true;
    item.failedAttempts = 0;
    item.installFailed = false;
    item.install = true;
    item.SaveState();
  } else if (id == kAddonMarkNotInstalled) {
    item.MarkNotInstalled();
  } else {
    return;
  }
  try {
    // An empty std::function throws when called, hence the test. A ZException from the save is
    // swallowed and the item keeps its new flags in memory.
    if (saveSettings) saveSettings();
  } catch (const ZException&) {
  }
}

void ZAddonActions::OpenProductWebPage(int32_t index) {
  if (index < 0 || index >= model.addonItems.Count()) return;
  ZString page;
  try {
    page = model.addonItems[index]->GetWebPage();
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
    return;
  }
  // The page is a path on the maker's site: without a separator it could extend
  // the host part of the address ("@elsewhere").
  ZString address = model.runContext.webAddress;
  const bool siteEndsInSlash = address.Length() > 0 && address[address.Length() - 1] == u'/';
  const bool pageStartsWithSlash = page.Length() > 0 && page[0] == u'/';
  // With a page of "kits/vintage" the slash is added; an empty page adds nothing and opens the
  // site's own address.
  if (!siteEndsInSlash && !pageStartsWithSlash && !page.IsEmpty()) address.Append("/");
  address.Append(page);
  if (openAddress) openAddress(address);
}

void ZAddonActions::ToggleAddonDownload(int32_t index) {
  if (index < 0 || index >= model.addonItems.Count()) return;
  ZInstallItem& item = *model.addonItems[index];
  if (!item.IsCompatibleWithPluginVersion()) {
    ShowVersionMessage(item);
    return;
  }
  if (!CheckAddonContentPaths(index)) return;
  item.download = !item.download;
  item.failedAttempts = 0;
  item.installFailed = false;
  item.SaveState();
  {
    // The check and the request form one step for other holders of transferLock, and the lock is
    // let go before the settings are saved.
    ZLockGuard guard(transferLock);
    if (item.requested) interruptTransfer = true;
  }
  try {
    if (saveSettings) saveSettings();
  } catch (const ZException&) {
  }
}

bool ZAddonActions::CheckAddonContentPaths(int32_t index) {
  const ZString sampleRoot = GetSampleRoot();
  ZString error;
  // Empty paths are ruled out first, so the comparison below sees two set paths; it takes
  // "/content/factory" and "/content/factory/" as the same.
  if (rabbeckFactoryPath.IsEmpty()) {
    error = "Please specify the Rabbeck factory path first. Even if you are not using Rabbeck, some of our plugins "
            "still require its resources.";
  } else if (sampleRoot.IsEmpty()) {
    error = "Please specify the Quenvar sample path first. Even if you are not using Quenvar, some of our plugins "
            "still require its resources.";
  } else if (PathsEqual(rabbeckFactoryPath, sampleRoot)) {
    error = "Please make sure the <cgreen>Quenvar sample path</cgreen> and <cgreen>Rabbeck factory path</cgreen> "
            "are different. Keeping them identical could make things very messy and chaotic.";
  } else {
    return true;
  }
  // An index outside the list, such as -1, only shows the message. The withdrawn request is saved
  // before the box opens.
  if (index >= 0 && index < model.addonItems.Count()) {
    ZInstallItem& item = *model.addonItems[index];
    item.download = false;
    item.requested = false;
    item.install = true;
    item.SaveState();
  }
  ShowErrorMessage(error);
  return false;
}

// A type with no filter of its own passes, as does one whose filter is on. With its own filter
// off, an addon still passes if another filter is on and names a non-zero attribute: "Rabbeck"
// off, "drums" on and drums="1" shows it.
bool ZAddonActions::AddonPassesFilter(const ZInstallItem& item) const {
  const ZString type = item.GetType();
  const std::pair<ZString, bool>* own = nullptr;
  for (const auto& filter : filters)
    if (filter.first.EqualsNoCase(type)) own = &filter;
  if (own == nullptr || own->second) return true;
  for (const auto& filter : filters)
    if (filter.second && item.GetFlagAttribute(filter.first) != 0) return true;
  return false;
}

void ZAddonActions::UninstallAddon(ZInstallItem& item) {
  try {
    ZDataItemArray records;
    ZStringArray names;
    LoadInstallationLogs(records, names);
    const ZString name = item.GetName();
    int32_t marked = 0;
    for (ZDataItem* record : records) {
      if (!record->GetAttributeText(ZHashedKey("name"), ZString()).EqualsNoCase(name)) continue;
      // Each record of that name is marked, but the full list goes to the queue; answering no
      // returns before anything is queued.
      record->SetAttribute(ZHashedKey("uninstallflag"), ZVariant(int32_t(1)));
      ++marked;
    }
    const ZString visual = item.GetVisualName();
    if (marked == 0) {
      ShowInformation(Format1("<b>There is no installation record of {0}, so it cannot be uninstalled here.</b><p><p>"
                              "Addons installed prior to version 14.09 have none. Please remove it manually, or "
                              "install it again to enable this option.",
                              EscapeMarkup(visual)));
      return;
    }
    if (!AskQuestion(Format1("Do you really want to uninstall {0}? Its files will be deleted.", visual))) return;
    if (RequestAddonUninstall(records, names) == 0)
      ShowInformation(Format1("{0} is waiting for its uninstallation already.", visual));
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
}

int32_t ZAddonActions::RequestAddonUninstall(ZDataItemArray& records, ZStringArray& fileNames) {
  const int32_t queued = uninstallQueue.Request(records, fileNames);
  if (queued == 0) return 0;
  if (wakeWorker) wakeWorker();
  ZString busy;
  {
    // The name is copied under the lock and the box shown after it, so the lock is not held while
    // the user reads.
    ZLockGuard guard(transferLock);
    if (ZInstallItem* now = model.itemBeingInstalled.load()) busy = now->GetVisualName();
  }
  if (!busy.IsEmpty()) ShowInformation(Format1("The uninstallation starts once {0} has been downloaded and installed.", busy));
  return queued;
}
