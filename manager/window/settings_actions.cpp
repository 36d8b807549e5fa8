/*
 * Carries out the choices made in the settings: the plug-in formats and their folders, the Quenvar
 * factory instruments, GPU acceleration and the deletion of downloaded packages. A handler
 * typically asks the user first, then changes the model or hands the work to the formats object,
 * and puts the choice back when the user declines or the work is refused. The handlers that return
 * a bool give the state the choice has afterwards, which may differ from the one passed in.
 * Deletions look at IsBusy after their question, since a run can start while it is open. The
 * callbacks for uninstalling, closing the window and updating the offline controls may be unset
 * and are tested before use.
 */
#include "manager/window/settings_actions.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "app/questions.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/lock.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/xml_entities.h"
#include "io/file.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "manager/packages/plugin_formats.h"
#include "platform/folders.h"
#include "text/formatter.h"

namespace {

const char kBusyPackages[] =
    "Please wait until the current plugin installation or the download of the offline installation data is "
    "finished.";

// One match is enough to answer true. The size test asks for a name before the extension: "a.pkgm"
// has 6 characters and counts, ".pkgm" alone has 5 and does not. The comparison is case-sensitive.
bool HoldsPackageFile(const ZString& folder) {
  ZStringArray names;
  ZFile::GetFileListRecursed(false, true, folder, ZString(), false, names, nullptr, nullptr);
  for (const ZString& name : names) {
    const std::string text = name.ToUtf8();
    if (text.size() > 5 && text.compare(text.size() - 5, 5, ".pkgm") == 0) return true;
  }
  return false;
}

// Returns a reference into the set, so a caller can both read the box and write it back. CLAP
// leaves the switch and takes the last return, which gives the function a result on each path
// without a default case.
bool& FormatFlag(ZFormatSet& set, ZPluginFormat format) {
  switch (format) {
    case ZPluginFormat::kVst: return set.vst;
    case ZPluginFormat::kVst3: return set.vst3;
    case ZPluginFormat::kAax: return set.aax;
    case ZPluginFormat::kClap: break;
  }
  return set.clap;
}

const char* FormatName(ZPluginFormat format) {
  switch (format) {
    case ZPluginFormat::kVst3: return "VST3";
    case ZPluginFormat::kAax: return "AAX";
    case ZPluginFormat::kClap: return "CLAP";
    case ZPluginFormat::kVst: break;
  }
  return "VST";
}

// Decides whether a changed setting concerns plug-ins already on the machine, and so needs a
// question, or is just a choice for later.
bool SomePluginInstalled(const ZManagerModel& model) {
  for (const ZPluginRecord* record : model.pluginRecords)
    if (record->installed) return true;
  return false;
}

// The extension is compared without its dot and in any case, so "Pack.MD5" counts as well as
// "Pack.md5". Files of other kinds in the download folder are neither counted nor deleted.
bool IsAddonFileName(const ZString& name) {
  const ZString extension = ExtractFileExtension(name);
  for (const char* known : {"md5", "rabbeckpack", "zproduct"})
    if (extension.EqualsNoCase(ZString(known))) return true;
  return false;
}

// The size of the entry itself: a link counts as the link, not as what it leads to.
int64_t EntrySize(const ZString& path) {
  struct stat info {};
  // An entry that cannot be read adds 0 to the sum instead of stopping the count, and so does one
  // that is not a regular file.
  if (::lstat(path.ToUtf8().c_str(), &info) != 0) return 0;
  return S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : 0;
}

}  // namespace

ZSettingsActions::ZSettingsActions(ZManagerModel& owner, ZPluginFormats& pluginFormats, ZPackageEngine& packageEngine)
    : model(owner), formats(pluginFormats), engine(packageEngine), runContext(owner.runContext) {}

// Looks at the formats' run, the engine's queue, the transfer and the addons in turn; one of them
// at work is enough. The answer holds for the moment of the call, so callers ask again after a
// question has been open.
bool ZSettingsActions::IsBusy() const {
  if (!formats.run.IsIdle() || formats.run.kind != ZRunKind::kNone) return true;
  if (engine.queue.runKind != ZRunKind::kNone || engine.queue.offlineDataRun != 0) return true;
  if (engine.transferRunning || model.installing) return true;
  // A requested addon counts as busy even before its download has begun.
  for (const ZInstallItem* item : model.addonItems)
    if (item->requested) return true;
  return false;
}

// ---- formats and folders -----------------------------------------------------------------

void ZSettingsActions::OnPluginFormatChange(ZPluginFormat sender) {
  // The box has been toggled in formats.checked before this runs, so what is read here is the new
  // state and undoing the change means writing its opposite.
  ZFormatSet& checked = formats.checked;
  // A reference into formats.checked: each assignment to box below changes the stored set, not a
  // copy.
  bool& box = FormatFlag(checked, sender);
  const bool nowChecked = box;
  const ZString version = model.currentPluginVersion;
  const bool clapUnsupported = IsVersionWithoutClap(version);
  if (sender == ZPluginFormat::kClap && nowChecked && clapUnsupported) {
    box = false;
    model.Log(ZString("CLAP checked with kernel ").Append(version).Append(", which does not support it - unchecked."));
    // The versions are cut to their first five characters for the message: 18.01.00 is shown as
    // 18.01.
    ShowInformationOk(ZFormatter("CLAP plugins require version {0} or newer, and the plugin version is {1}. Choose a "
                                 "newer version in Version mode first.")
                          .ArgString(ZString(kClapVersionLimit).Mid(0, 5))
                          .ArgString(version.Mid(0, 5))
                          .Result());
  }
  // A checked CLAP does not count as a remaining format when the current version lacks it: with
  // VST, VST3 and AAX off and CLAP on, the result is then false.
  const bool someRemains = checked.vst || checked.vst3 || checked.aax || (checked.clap && !clapUnsupported);
  const ZString name(FormatName(sender));
  if (SomePluginInstalled(model)) {
    // The version has no CLAP plug-ins, so there is nothing to offer to install or remove.
    if (sender == ZPluginFormat::kClap && clapUnsupported) return;
    if (someRemains) {
      const char* pattern = nowChecked ? "Do you want to install the {0} version of all installed plugins?"
                                       : "Do you want to remove the {0} version of all installed plugins?";
      const bool yes = AskQuestion(ZFormatter(pattern).ArgString(name).Result(), true);
      // After a No the change is not attempted at all; after a Yes that could not be applied the
      // box goes back just the same, so it keeps matching what is installed.
      if (!yes || !formats.ApplyPluginFormatChange(false)) box = !nowChecked;
      return;
    }
    // Ticked again before the question, so the format stays checked whatever the answer; a Yes
    // leads to uninstalling, not to an empty set of formats.
    box = true;
    if (AskQuestion(ZFormatter("{0} is the last plugin format checked, the plugins cannot be used without any.\n\n"
                               "Do you want to uninstall all plugins?")
                        .ArgString(name)
                        .Result(),
                    false) &&
        uninstallAll)
      uninstallAll();
    return;
  }
  // With nothing installed the new choice simply stands, unless it leaves no usable format. If VST
  // was the one box checked and is cleared, the message appears and VST is ticked again.
  if (!someRemains) {
    ShowInformationOk(ZString("Invalid plugin interface configuration detected. At least one compatible interface "
                              "must be selected."));
    box = true;
  }
}

ZString ZSettingsActions::StandardVstFolder() const {
  return ZString::FromUtf8(kvplatform::PluginFolder("VST"));
}

// A custom folder wins; without one the default is shown, so the field is not left blank just
// because the user has chosen nothing.
ZString ZSettingsActions::ShownVst3Folder() const {
  return formats.vst3CustomFolder.IsEmpty() ? formats.DefaultVst3Folder() : formats.vst3CustomFolder;
}

ZString ZSettingsActions::ShownClapFolder() const {
  return formats.clapCustomFolder.IsEmpty() ? formats.ResolveClapFolder() : formats.clapCustomFolder;
}

void ZSettingsActions::OnVstFolderChange(const ZString& folder) {
  formats.SetVstFolder(folder);
}

// The standard folder goes through the same setter as a folder the user picks, so both take effect
// in the same way.
void ZSettingsActions::OnVstFolderDefault() {
  formats.SetVstFolder(StandardVstFolder());
}

void ZSettingsActions::OnVst3FolderChange(const ZString& folder) {
  formats.SetVst3Folder(folder);
}

void ZSettingsActions::OnVst3FolderDefault() {
  formats.SetVst3Folder(formats.DefaultVst3Folder());
}

void ZSettingsActions::OnClapFolderChange(const ZString& folder) {
  formats.SetClapFolder(folder);
}

// Uses the same source as ShownClapFolder does without a custom folder, so going back to the
// default gives the folder shown before a custom one was set.
void ZSettingsActions::OnClapFolderDefault() {
  formats.SetClapFolder(formats.ResolveClapFolder());
}

// ---- factory instruments and GPU ------------------------------------------------------------

bool ZSettingsActions::OnQuenvarFactoryInstrumentsChange(bool checked) {
  ZPackage* package = formats.FindQuenvarOptionalPackage();
  // Without such a package there is nothing to install or remove, and the choice is returned as it
  // came.
  if (package == nullptr) return checked;
  if (checked) {
    // No question when the instruments are there already or when no plug-in is installed yet; the
    // choice then just stays on.
    if (package->installed || !SomePluginInstalled(model)) return true;
    if (AskQuestion(ZString("Do you want to install the Quenvar factory instruments now?"), true) &&
        formats.SetQuenvarFactoryInstruments(package, true))
      return true;
    // Declined or failed: the choice goes back to off, as nothing was installed.
    return false;
  }
  // Nothing to remove, so the choice can go off without a question.
  if (!package->installed) return false;
  if (AskQuestion(ZString("Do you want to remove the installed Quenvar factory instruments?\n\nQuenvar, and the "
                          "modular plugins (i.e. Ostrix) when they load it, will have no factory instruments then. "
                          "Instruments you have saved under other names are kept."),
                  false) &&
      formats.SetQuenvarFactoryInstruments(package, false))
    return false;
  // Declined or failed: the instruments are still installed, so the choice stays on.
  return true;
}

// When the setting has not been stored yet, the default applies: off on ARM, on elsewhere. A
// stored value other than 0 counts as on.
bool ZSettingsActions::StoredGpuEnabled() const {
  ZLockGuard hold(model.stateLock);
  return model.packageSettings.GetAttributeInt(ZHashedKey("GPUEnabled"), model.runningOnArm ? 0 : 1) != 0;
}

bool ZSettingsActions::OnGpuAccelerationChange(bool checked) {
  // Takes the state lock and releases it again before the same lock is taken below for the write.
  const bool current = StoredGpuEnabled();
  if (checked == current) return checked;
  // Changing this can end in a restart, which would cut off a running installation; returning the
  // stored value puts the choice back.
  if (IsBusy()) return current;
  {
    // The block ends the lock before the documents are saved and the question waits for the user,
    // so other threads are not held up by an open dialog.
    ZLockGuard hold(model.stateLock);
    model.packageSettings.SetAttribute(ZHashedKey("GPUEnabled"), ZVariant(int32_t(checked ? 1 : 0)));
  }
  try {
    model.SaveStateDocuments(1);
  } catch (const ZException&) {
    // The value reaches the file with the next save.
  }
  const ZString& name = runContext.applicationName;
  const ZString question = ZString(name)
                               .Append(" has to be restarted for the change of GPU acceleration to take effect. "
                                       "Restart now?\n\nIf you choose No, the change is applied the next time you "
                                       "start ")
                               .Append(name)
                               .Append(".");
  // A No does not undo the change: the value is stored already and the next start reads it.
  if (!AskQuestion(question, true)) return checked;
  // Set before the window is asked to close, so that whatever runs during the close already finds
  // the request.
  runContext.restartRequested = true;
  if (closeWindow && closeWindow()) {
    // The transfer is told to stop once the window has agreed to close; while the window stays
    // open it goes on. The flag is shared with the transfer, hence its lock.
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(engine.transfer.lock);
    engine.transfer.abortRequested = true;
  }
  return checked;
}

// ---- downloaded packages ----------------------------------------------------------------------

void ZSettingsActions::OnClearPluginPackages() {
  const ZString& data = runContext.userDataFolder;
  const ZString folder = JoinPath(data, ZString("PKG"));
  // Checked before the question, so the user is not asked to confirm deleting a folder that is not
  // there.
  if (!ZFile::PathExists(folder)) {
    ShowErrorMessage(ZString("Nothing to delete, plugin installation packages have already been cleared."));
    return;
  }
  const char* question =
      model.offlineMode
          ? "Are you sure you want to delete all <b>plugin</b> installation packages?<p><p>Since you are in offline "
            "mode, this operation will prevent any further plugin installations.<p><p>Note: To install plugins again, "
            "you will need to load the offline installation data."
          : "Are you sure you want to delete all <b>plugin</b> installation packages?<p><p>Future plugin "
            "installations or updates will require re-downloading these files.";
  if (!AskQuestion(ZString(question), true, ZString(), false, true)) return;
  // Checked after the question: a run may have started while it was open.
  if (IsBusy()) {
    ShowInformationOk(ZString(kBusyPackages));
    return;
  }
  try {
    struct stat info {};
    // A link in the folder's place goes, never the folder it leads to.
    if (::lstat(folder.ToUtf8().c_str(), &info) == 0 && S_ISLNK(info.st_mode))
      ZFile::DeleteInsideFolder(data, ZString("PKG"));
    else
      ZFile::DeleteDirectoryTree(folder);
    // Only the plug-in cache goes; the kernel and content packages live beside it
    // and stay, so the message names them rather than claiming everything went.
    ZStringArray kept;
    {
      // The list lock is held across the whole loop, the search of the folders included, so the
      // packages cannot change under it.
      ZLockGuard hold(model.packageListLock);
      for (ZPackage* package : model.packages) {
        package->downloaded = false;
        package->SaveState();
        // A package belongs to the cache when its path starts with "PKG/", that is when Find gives
        // 0. One outside it is named if its folder still holds a package file, and just once: two
        // packages sharing a folder make one line. The path test comes before the folder search,
        // which has to read the disk.
        const ZString local = JoinPath(data, package->GetLocalFolder(false));
        if (package->path.Find(ZString("PKG/")) != 0 && HoldsPackageFile(local) &&
            std::find(kept.begin(), kept.end(), local) == kept.end())
          kept.Add(local);
      }
    }
    ZString done("All packages have been successfully deleted.");
    if (kept.Count() > 0) {
      done.Append("\n\nThat is, all plugin installation packages. The kernel and content packages are not "
                  "among them and stay in:");
      for (const ZString& path : kept) done.Append("\n").Append(MarkLabelData(path));
    }
    ShowInformationOk(done);
    // In offline mode the deleted files cannot be fetched again, so the offline data is marked as
    // gone and the controls that depend on it are brought up to date.
    if (model.offlineMode) {
      model.offlinePackagesAvailable = false;
      if (updateOfflineModeControls) updateOfflineModeControls();
    }
  } catch (const ZException& e) {
    // If the deletion itself throws, control gets here before the loop over the packages, so their
    // downloaded flags are as they were.
    ShowErrorMessage(ZString("Unable to delete plugin installation packages, error: ").Append(MarkLabelText(e.message)));
  }
}

void ZSettingsActions::OnClearAddonPackages() {
  const ZString folder = runContext.downloadFolder;
  // An unset download folder is turned away here too, before an empty path could be listed or
  // deleted in.
  if (folder.IsEmpty() || !ZFile::PathExists(folder)) {
    ShowErrorMessage(ZString("Nothing to delete in path: ").Append(MarkLabelData(folder)));
    return;
  }
  try {
    // "all" takes the whole listing, "names" the addon files among it. Deletion works from
    // "names", so a file that arrives while the question is open is left alone.
    ZStringArray all, names;
    ZFile::GetFileListRecursed(false, true, folder, ZString(), false, all, nullptr, nullptr);
    int64_t bytes = 0;
    for (const ZString& name : all) {
      if (!IsAddonFileName(name)) continue;
      names.Add(name);
      bytes += EntrySize(JoinPath(folder, name));
    }
    // Bytes to units of 2^30: 1610612736 bytes give 1.5.
    const double gigabytes = static_cast<double>(bytes) / static_cast<double>(int64_t(1) << 30);
    // Also true when addon files were found but their sizes add up to 0; in both cases the user is
    // told there is nothing to delete.
    if (!(gigabytes > 0)) {
      ShowInformationOk(
          ZString("Nothing to delete in path: ").Append(MarkLabelData(folder)).Append("\n\nAddon installation packages folder is empty."));
      return;
    }
    // This question is markup, so the folder is escaped first; a "<" or "&" in its name would
    // otherwise be read as part of a tag or an entity.
    ZString question = ZFormatter("<p singleline=1>Are you sure you want to delete all <b>addon</b> installation "
                                  "packages from your download path: <b>{0}</b> ?<p><p singleline=1>This action will "
                                  "free <b>{1.2}</b> GB of disk space.")
                           .ArgString(MarkLabelData(EscapeMarkup(folder)))
                           .ArgDouble(gigabytes)
                           .Result();
    if (model.offlineMode)
      question.Append("<p><p>Since you are in offline mode, this operation will prevent any further addon "
                      "installations. Note: To install addons again, you will need to load the offline installation "
                      "data.");
    if (!AskQuestion(question, true, ZString(), false, true)) return;
    // An addon may have been requested while the question was open, and its file must not be
    // deleted under the download or the installation.
    if (IsBusy()) {
      ShowInformationOk(ZString("Some addon is being downloaded or installed right now. Please try it again when it "
                                "is finished."));
      return;
    }
    ZStringArray failed;
    for (const ZString& name : names) {
      // Caught per file, so one that cannot be deleted does not keep the others from going; its
      // full path is kept for the message at the end.
      try {
        ZFile::DeleteInsideFolder(folder, name);
      } catch (const ZException&) {
        failed.Add(JoinPath(folder, name));
      }
    }
    for (ZInstallItem* item : model.addonItems) {
      item->downloaded = false;
      item->SaveState();
    }
    if (failed.IsEmpty()) {
      ShowInformationOk(ZString("All addon packages have been successfully deleted."));
      return;
    }
    ZString list;
    // The line break goes before each path but the first, so the list has none at its end.
    for (int32_t i = 0; i < failed.Count(); ++i) {
      if (i > 0) list.Append("\n");
      list.Append(failed[i]);
    }
    // The second number counts the addon files found, the failed ones included: with 5 found and 2
    // left behind it reads "2 of 5".
    ShowErrorMessage(ZFormatter("Unable to delete {0} of {1} addon installation packages, they may be in use:\n\n{2}")
                         .ArgInt(failed.Count())
                         .ArgInt(names.Count())
                         .ArgString(list)
                         .Result());
  } catch (const ZException& e) {
    // Failed deletions of single files were caught above; what ends here comes from the other
    // steps, such as listing the folder or saving an addon's state.
    ShowErrorMessage(ZString("Unable to delete installation packages, error: ").Append(MarkLabelText(e.message)));
  }
}
