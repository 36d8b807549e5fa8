/*
 * Turns the addon page's events into item flags and entries in the worker's queues. A handler
 * first checks paths and asks its question, then changes flags or fills a queue under
 * engine.queue.lock, and wakes the worker when there is work for it. Changed item flags are also
 * saved to the settings. Uninstall requests from the menu and from the list window meet in
 * QueueAddonUninstalls, which keeps a log from being queued twice.
 */
#include "manager/window/addon_handlers.h"

#include <sys/stat.h>

#include "app/questions.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/lock.h"
#include "core/path.h"
#include "data/data_item.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/addon_actions.h"
#include "manager/packages/install_item.h"
#include "manager/packages/installation_log.h"
#include "manager/packages/manager_model.h"
#include "text/formatter.h"

namespace {

// Ignores case but not length: "Kit" equals "KIT" and differs from "Kits".
bool SameName(const ZString& a, const ZString& b) {
  return a.Length() == b.Length() && a.CompareRangeNoCase(0, b, 0) == 0;
}

bool HasAddonExtension(const ZString& path) {
  const ZString extension = ExtractFileExtension(path);
  return SameName(extension, ZString("zproduct")) || SameName(extension, ZString("rabbeckpack"));
}

// Dropped paths come from other programs: a link, a folder or a device named like an
// addon file is not one.
bool IsRegularFile(const ZString& path) {
  struct stat info {};
  // lstat examines the link itself, where stat would follow it to its target. A path that does not
  // exist fails the call and is refused as well.
  return ::lstat(path.ToUtf8().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// The callback set here captures this, so the handlers must live for as long as the actions can
// call it.
ZAddonHandlers::ZAddonHandlers(ZManagerModel& owner, ZAddonActions& addonActions, ZPackageEngine& packageEngine)
    : model(owner), actions(addonActions), engine(packageEngine) {
  // The menu's "Uninstall addon" queues into the actions' own list: the worker takes
  // its requests from the engine's.
  actions.wakeWorker = [this] {
    ZDataItemArray records;
    ZStringArray names;
    actions.uninstallQueue.TakeAll(records, names);
    // Records that are unflagged or already queued stay behind in the local arrays and go no
    // further.
    QueueAddonUninstalls(records, names);
  };
}

void ZAddonHandlers::SaveAddonSettings() {
  try {
    model.SaveStateDocuments(0);
  } catch (const ZException&) {
    // The flags reach the file with the next save.
  }
}

void ZAddonHandlers::OnAddonStatusDoubleClick(int32_t index) {
  if (index < 0 || index >= model.addonItems.Count()) return;
  if (!actions.CheckAddonContentPaths(index)) return;
  ZInstallItem& item = *model.addonItems[index];
  // An addon that is not installed has no mark to remove, so it returns before the question.
  if (!item.installed) return;
  if (!AskQuestion(ZString("Do you want to mark this addon \"not installed\", so that Download & Install installs it "
                           "again?"),
                   false))
    return;
  item.MarkNotInstalled();
  SaveAddonSettings();
}

void ZAddonHandlers::OnAddonDownloadInstall(int32_t index) {
  actions.ToggleAddonDownload(index);
  // A pause of the running transfer reaches the engine's transfer record.
  bool interrupt = false;
  {
    // The flag is read and cleared under one hold, so a pause is passed on once. The block ends
    // before the transfer record's lock is taken, so this method does not hold both locks
    // together.
    ZLockGuard guard(actions.transferLock);
    interrupt = actions.interruptTransfer;
    actions.interruptTransfer = false;
  }
  if (interrupt) {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(engine.transfer.lock);
    engine.transfer.abortRequested = true;
  }
}

void ZAddonHandlers::OnAddonWebPage(int32_t index) {
  actions.OpenProductWebPage(index);
}

void ZAddonHandlers::OnAddonFilterChange() {
  for (ZInstallItem* item : model.addonItems)
    if (item->row != nullptr && enableRow) enableRow(*item, actions.AddonPassesFilter(*item));
  if (relayout) relayout();
}

// With Kit installed, Pad and Lead missing, Old needing newer plug-ins and Hidden without a row,
// the result is {1, 2}: indices into model.addonItems, not positions among the rows.
std::vector<int32_t> ZAddonHandlers::AddonsToInstall() const {
  std::vector<int32_t> indices;
  for (int32_t i = 0; i < model.addonItems.Count(); ++i) {
    const ZInstallItem& item = *model.addonItems[i];
    if (item.row != nullptr && actions.AddonPassesFilter(item) && item.IsCompatibleWithPluginVersion() &&
        !item.installed)
      indices.push_back(i);
  }
  return indices;
}

void ZAddonHandlers::OnInstallAllAddons() {
  const std::vector<int32_t> indices = AddonsToInstall();
  if (indices.empty()) {
    ShowInformation(ZString("All available addons are installed already."));
    return;
  }
  // The count comes from the same list the loop below works through, so the number confirmed is
  // the number marked.
  if (!AskQuestion(ZFormatter("Do you really want to download and install all {0} addons that are not installed yet?")
                       .ArgInt(static_cast<int64_t>(indices.size()))
                       .Result(),
                   false))
    return;
  for (int32_t index : indices) {
    ZInstallItem& item = *model.addonItems[index];
    item.download = true;
    // Traces of earlier failures are cleared together with the new request, so an addon that
    // failed before starts with a count of 0.
    item.failedAttempts = 0;
    item.installFailed = false;
    item.install = true;
    item.SaveState();
  }
  // Woken once, after the whole batch is marked.
  engine.WakeWorker();
  if (relayout) relayout();
  SaveAddonSettings();
}

void ZAddonHandlers::OnAddonFilesDropped(const ZStringArray& paths) {
  ZStringArray accepted;
  // Filtering comes before the content-folder check, so a drop without a single addon file ends
  // without a message.
  for (const ZString& path : paths)
    if (HasAddonExtension(path) && IsRegularFile(path)) accepted.Add(path);
  if (accepted.IsEmpty()) return;
  // The same check as the file selection: the files install into the content folders.
  if (!actions.CheckAddonContentPaths(-1)) return;
  try {
    // The lock is released at the end of the try block, before the worker is woken.
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(engine.queue.lock);
    engine.queue.addonInstalls.AppendAll(accepted);
  } catch (const ZException&) {
  }
  engine.WakeWorker();
}

void ZAddonHandlers::OnInstallAddonFiles() {
  if (!actions.CheckAddonContentPaths(-1)) return;
  try {
    ZStringArray chosen;
    // The window runs before the queue lock is taken, so the worker is not held up while the user
    // chooses. An unset callback counts as a cancel.
    if (!chooseFiles || !chooseFiles(chosen)) return;
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(engine.queue.lock);
    engine.queue.addonInstalls.AppendAll(chosen);
    engine.WakeWorker();
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
}

// Both arrays are parallel: index i names one log in each, so every removal has to be made in
// both. With kit1 and kit2 flagged and pad not, i stays 0 while the two kits move out, then pad is
// stepped over; the result is 2 and pad remains with the caller.
int32_t ZAddonHandlers::QueueAddonUninstalls(ZDataItemArray& records, ZStringArray& fileNames) {
  int32_t queued = 0;
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(engine.queue.lock);
    for (int32_t i = 0; i < records.Count() && i < fileNames.Count();) {
      const ZVariant* flag = records[i]->FindAttribute(ZHashedKey("uninstallflag"));
      // A file name already in the queue is left where it is, whatever its case, so asking again
      // cannot queue the same log twice.
      if (flag == nullptr || flag->AsInt() == 0 || engine.queue.addonUninstallNames.IndexOfNoCase(fileNames[i]) >= 0) {
        ++i;
        continue;
      }
      // Added before the removal, because afterwards records[i] is the next record.
      engine.queue.addonUninstallItems.Add(records[i]);
      records.RemoveAt(i, true, true);
      engine.queue.addonUninstallNames.Add(fileNames[i]);
      fileNames.RemoveAt(i);
      ++queued;
    }
    // Set under the same hold as the entries, so whoever takes the lock sees the request and its
    // contents together.
    if (queued > 0) engine.queue.addonUninstallPending = true;
  }
  if (queued > 0) engine.WakeWorker();
  return queued;
}

void ZAddonHandlers::OnUninstallAddons() {
  try {
    ZDataItemArray records;
    ZStringArray names;
    LoadInstallationLogs(records, names);
    ZStringArray rows;
    for (ZDataItem* record : records) {
      const ZString name = record->GetAttributeText(ZHashedKey("name"), ZString());
      bool listed = false;
      // An addon installed twice has two logs but gets one row.
      for (const ZString& row : rows) listed = listed || SameName(row, name);
      if (!listed) rows.Add(name);
    }
    if (records.IsEmpty()) {
      ShowInformation(ZString("<b>There are no addons, that could be uninstalled.</b><p><p>Note that addon installed "
                              "prior to version 14.09 could not be uninstalled. Please remove these manually or "
                              "install them again to enable this option."));
      return;
    }
    std::vector<int32_t> chosen;
    if (!chooseAddons || !chooseAddons(rows, chosen)) return;
    int32_t count = 0;
    for (int32_t row : chosen) {
      // Row numbers come from the window's callback; one outside the list is ignored.
      if (row < 0 || row >= rows.Count()) continue;
      // Goes through all logs without stopping at the first match, so a row for Kit with two logs
      // flags both and adds 2 to count.
      for (ZDataItem* record : records) {
        if (record->GetRequiredAttribute(ZHashedKey("name")).AsString() != rows[row]) continue;
        record->SetAttribute(ZHashedKey("uninstallflag"), ZVariant(int32_t(1)));
        ++count;
      }
    }
    if (count == 0) return;
    // Something was flagged but nothing moved, which means the queue holds each of those logs
    // already.
    if (QueueAddonUninstalls(records, names) == 0)
      ShowInformation(ZString("The selected addons are waiting for their uninstallation already."));
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
}
