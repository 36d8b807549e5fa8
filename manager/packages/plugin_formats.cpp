/*
 * Carries a change of plug-in format or folder from the edited text to a started engine run. A
 * folder setter makes the text absolute, has it checked and confirmed, stores it, and then calls
 * ApplyPluginFormatChange if the format is in use. That method checks the folders again, requests
 * the installed binaries packages under the package-list lock and ends in StartRun. The run state
 * is shared by reference: StartRun fills it, the engine's end callback sets its ended flag, and
 * FinishRun frees it for the next operation. The factory-instrument switch takes the same path
 * through PrepareInstallRun and StartRun.
 */
#include "manager/packages/plugin_formats.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <system_error>
#include <vector>

#include "app/questions.h"
#include "core/compare.h"
#include "core/exception.h"
#include "core/lock.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/engine_request.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "manager/packages/tree_access_p.h"
#include "platform/folders.h"

using namespace kv::packages_internal;

const char kClapVersionLimit[] = "18.00.00";
ZSlot<ZPluginFolderComparison> g_pluginFolderComparisonSlot;

// An unknown (empty) version counts as one with CLAP, so the CLAP folder is still checked and the
// format can be in use. "17.05.00" gives true, "18.02.00" gives false.
bool IsVersionWithoutClap(const ZString& version) {
  return !version.IsEmpty() && CompareVersions(ZString(kClapVersionLimit), version);
}

namespace {

// "{n}" replaced by args[n] at every place it stands, in one pass, so that an
// argument (a folder typed by the user) is never read as a pattern itself.
ZString FillPattern(const char* pattern, std::initializer_list<ZString> args) {
  const ZString text(pattern);
  const std::vector<ZString> values(args);
  ZString out;
  // With the values "VST3" and "/a", the pattern "{0} to {1}" becomes "VST3 to /a". The scan runs
  // over the pattern and not over the output, so a folder named "{0}" is copied as it stands.
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t c = text[i];
    // An index is one digit, so ten values at most can be addressed. A "{n}" without a value for
    // it fails the size test and is copied literally, brace by brace.
    if (c == '{' && i + 2 < text.Length() && text[i + 2] == '}' && text[i + 1] >= '0' &&
        static_cast<size_t>(text[i + 1] - '0') < values.size()) {
      out.Append(values[text[i + 1] - '0']);
      // Skips the digit and the closing brace; the loop's own step passes the opening one.
      i += 2;
    } else {
      out.AppendChars(c, 1);
    }
  }
  return out;
}

// The checks of a plug-in folder shared by the folder change and the run: the
// engine's folder rules and drive test, then what would make the run fail later
// (a file of that name, a folder that cannot be written).
bool CheckPluginFolderTarget(ZRunContext& runContext, const ZString& folder, ZString* message) {
  // The first check that fails writes the message and ends the test, so the user reads one reason.
  // These two checks get the folder as it was passed in, the later ones its absolute form.
  if (!ValidatePluginFolder(folder, message) || !CheckDriveAvailable(folder, message)) return false;
  const ZString path = MakeAbsolutePath(folder);
  // An existing directory must not count here, since a folder that is already there is an accepted
  // target.
  if (ZFile::Exists(path)) {
    *message = "A file of this name exists, the folder cannot be created.";
    return false;
  }
  if (!TestFolderWriteAccess(runContext, path)) {
    *message = "The folder cannot be written to.";
    return false;
  }
  return true;
}

// Selects the packages that a format or folder change installs again. ApplyPluginFormatChange uses
// the same test for its offline check, so the packages looked for there are the ones that may be
// requested later.
bool IsBinariesCandidate(ZPackage& package) {
  return ZDataItem::OrEmpty(package.definition).GetAttributeInt(ZHashedKey("mac"), 0) == 0 &&
         (package.IsPluginBinariesPackage() || package.IsArmBinariesPackage()) && package.installed;
}

}  // namespace

// Walks the text from left to right and replaces a key by its value, which is first expanded
// itself by a recursive call. With "{home}" as "/h" and "{vst3plugins64}" as "{home}/.vst3", the
// text "{vst3plugins64}/sub" becomes "/h/.vst3/sub". Unknown keys stay in the text, and
// DefaultVst3Folder and ResolveClapFolder rely on that.
ZString ExpandPlaceholders(const ZManagerModel& model, const ZString& text) {
  const ZStringArray& names = model.placeholderNames;
  const ZStringArray& values = model.placeholderValues;
  // Names and values are parallel lists; a name without a value at its index is left out.
  const int32_t count = std::min(names.Count(), values.Count());
  // The values come with the installation definition: however they refer to each
  // other, the result stays a path's size.
  constexpr int32_t kLongest = 32768;
  // Marks the keys whose values are being expanded at the moment. The recursive calls share it,
  // which is what stops a cycle: "{self}" with the value "{self}/x" ends as "{self}/x".
  std::vector<bool> onPath(static_cast<size_t>(count), false);
  std::function<ZString(const ZString&)> expand = [&](const ZString& in) {
    ZString out;
    int32_t at = 0;
    while (at < in.Length()) {
      int32_t found = -1;
      // Keys are tried in table order and the first match wins. Once this level's text has reached
      // the limit no key is tried, and the rest of the input is copied unchanged.
      for (int32_t k = 0; k < count && out.Length() < kLongest; ++k) {
        const ZString& key = names[k];
        // An empty key would match everywhere and move the position by nothing, so the loop would
        // not get ahead.
        if (key.IsEmpty() || onPath[static_cast<size_t>(k)] || at + key.Length() > in.Length()) continue;
        if (in.Mid(at, key.Length()) == key) {
          found = k;
          break;
        }
      }
      if (found < 0) {
        out.AppendChars(in[at], 1);
        ++at;
        continue;
      }
      // A key met again inside its own value stays as it stands there.
      onPath[static_cast<size_t>(found)] = true;
      out.Append(expand(values[found]));
      onPath[static_cast<size_t>(found)] = false;
      // Moves past the key in the input, not past its value, so the inserted text is not scanned
      // again at this level.
      at += names[found].Length();
    }
    return out;
  };
  return expand(text);
}

// Resolves links first, because the mount that counts is the one the link leads to. A missing tail
// of the path is kept by weakly_canonical and then climbed over by the loop.
int32_t FolderDriveType(const ZString& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = fs::weakly_canonical(fs::path(MakeAbsolutePath(folder).ToUtf8()), ec);
  // ConfirmPluginFolderChange accepts kDriveFixed alone, so a path that cannot be resolved is
  // refused there.
  if (ec) return kDriveUnknown;
  // The mount table answers at a mount point only: go up until one answers.
  for (;;) {
    // For "/ram/sub" on a file system mounted at "/ram", the first query finds nothing and the
    // second one, for "/ram", gives the type.
    ZString at = ZString::FromUtf8(path.string());
    ZVolumeInfo info = ZFile::GetVolumeInfo(at);
    if (!info.fileSystem.IsEmpty()) return info.driveType;
    // The root is its own parent; without this test the loop would not end when the root has no
    // answer either.
    if (!path.has_parent_path() || path.parent_path() == path) return kDriveUnknown;
    path = path.parent_path();
  }
}

// An empty slot is a legal state: StartRun then logs and refuses.
ZSlot<ZPackageRunEngine> g_packageRunEngineSlot;

// Both arguments are kept as references and must outlive this object.
ZPluginFormats::ZPluginFormats(ZManagerModel& owner, ZPackageRun& packageRun) : model(owner), run(packageRun) {}

void ZPluginFormats::ShowFolder(const ZString& formatName, const ZString& folder) {
  if (showFolder) showFolder(formatName, folder);
}

// ---- checks ---------------------------------------------------------------------------

bool ZPluginFormats::CheckVst64Folder() {
  // Silent mode logs the refusal without opening a message box.
  if (vstFolder.IsEmpty()) {
    model.Log(ZString("VST64 bit path is empty!"));
    if (!model.runContext.silentMode)
      ShowErrorMessage(ZString("Folder for the 64bit VST plugins cannot be empty. Please specify correct folder for "
                               "the 64bit VST plugins or disable VST plugins from installation settings. "));
    return false;
  }
  // A folder that exists is accepted without a write test; a missing one is created here, before
  // the run needs it.
  if (ZFile::DirectoryExists(vstFolder)) return true;
  try {
    return ZFile::CreatePathRecursive(vstFolder) && ZFile::DirectoryExists(vstFolder);
  } catch (const ZException&) {
    return false;
  }
}

bool ZPluginFormats::CheckFolderUsable(const ZString& folder, const ZString& formatName) {
  // The empty text stands for the default folder, which is not tested here.
  if (folder.IsEmpty()) return true;
  ZString message;
  if (CheckPluginFolderTarget(model.runContext, folder, &message)) return true;
  model.Log(Concat({formatName, ZString(" folder "), folder, ZString(" cannot be used: "), message}));
  ShowErrorMessage(FillPattern("The {0} plugins cannot be installed to {1}.\n\n{2}\n\nPlease connect the disk, or "
                               "choose another {0} plugins directory in the settings.",
                               {formatName, folder, message}));
  return false;
}

bool ZPluginFormats::ConfirmPluginFolderChange(const ZString& formatName, const ZString& oldFolder,
                                               const ZString& newFolder) {
  ZString message;
  bool usable = CheckPluginFolderTarget(model.runContext, newFolder, &message);
  // Asked last, so that a reason already found by the earlier checks is not overwritten.
  if (usable && FolderDriveType(newFolder) != kDriveFixed) {
    message = "The folder must be on a local disk.";
    usable = false;
  }
  if (!usable) {
    ShowErrorMessage(FillPattern("The folder {0} cannot be used for the {1} plugins.\n\n{2}",
                                 {newFolder, formatName, message}));
    return false;
  }
  // With nothing to move there is nothing to ask, and the new folder is accepted at once.
  if (!IsFormatInUse(formatName)) return true;
  ZString question = FillPattern(
      "Do you want to move the installed {0} plugins from {1} to {2}?\n\nPlease close your hosts first, and rescan "
      "the plugins in them afterwards.",
      {formatName, oldFolder, newFolder});
  if (formatName == "VST3")
    question.Append("\n\nSome hosts only scan the standard VST3 folders, please make sure yours lets you add this one.");
  else if (formatName == "CLAP")
    question.Append("\n\nSome hosts only scan the standard CLAP folders, please make sure yours lets you add this one.");
  if (model.offlineMode) question.Append("\n\nIn offline mode, this needs the offline installation data.");
  // The caller stores the folder on true and shows the old one again on false.
  return AskQuestion(question);
}

bool ZPluginFormats::IsFormatInUse(const ZString& formatName) const {
  bool marked = false;
  // A finished run turns the install mark into installed: both count, or a folder
  // change after an installation would leave the installed plug-ins behind.
  for (const ZPluginRecord* record : model.pluginRecords)
    if (record->installRequested || record->installed) marked = true;
  // A ticked box alone is not enough: without a requested or installed plug-in there is nothing to
  // move. Other names, such as "AAX", end in false below, as that format has no folder setting
  // here.
  if (!marked) return false;
  if (formatName == "VST") return checked.vst;
  if (formatName == "VST3") return checked.vst3;
  if (formatName == "CLAP") return checked.clap && !IsVersionWithoutClap(model.currentPluginVersion);
  return false;
}

// ---- folder changes ---------------------------------------------------------------------

void ZPluginFormats::StoreSetting(const char* key, const ZString& value) {
  {
    // The inner block ends the guard before the documents are saved, so SaveStateDocuments is not
    // called with stateLock held.
    ZLockGuard guard(model.stateLock);
    model.packageSettings.SetAttribute(ZHashedKey(key), ZVariant(value));
  }
  model.SaveStateDocuments();
}

void ZPluginFormats::SetVstFolder(const ZString& folderText) {
  const ZString folder = MakeAbsolutePath(folderText);
  // Compares with the last accepted folder rather than with vstFolder, as that is the value a
  // refusal goes back to.
  if (PathsEqual(folder, lastAcceptedVstFolder)) return;
  if (!ConfirmPluginFolderChange(ZString("VST"), lastAcceptedVstFolder, folder)) {
    vstFolder = lastAcceptedVstFolder;
    ShowFolder(ZString("VST"), vstFolder);
    return;
  }
  // Must come before the run is prepared, because CheckVst64Folder reads vstFolder.
  lastAcceptedVstFolder = vstFolder = folder;
  ShowFolder(ZString("VST"), folder);
  StoreSetting("VST64PluginsPath", folder);
  model.Log(Concat({ZString("VST folder set to "), folder}));
  // The result is not used: the new folder stays stored even if no run can start, for example
  // while another one is out.
  if (IsFormatInUse(ZString("VST"))) ApplyPluginFormatChange(true);
}

ZString ZPluginFormats::DefaultVst3Folder() const {
  // A brace left in the result means that a placeholder had no value, and the platform's folder is
  // taken instead. Any "{" in the expanded path has the same effect.
  const ZString folder = ExpandPlaceholders(model, ZString("{vst3plugins64}"));
  if (folder.Find(ZString("{")) < 0) return folder;
  return ZString::FromUtf8(kvplatform::PluginFolder("VST3"));
}

ZString ZPluginFormats::ResolveClapFolder() const {
  const ZString folder = ExpandPlaceholders(model, ZString("{clapplugins64}"));
  if (folder.Find(ZString("{")) < 0) return folder;
  return ZString::FromUtf8(kvplatform::PluginFolder("CLAP"));
}

void ZPluginFormats::SetVst3Folder(const ZString& folderText) {
  // The two folder members are passed by reference, so the shared method updates them in place.
  SetPluginFolder(ZString("VST3"), folderText, DefaultVst3Folder(), vst3CustomFolder, shownVst3Folder,
                  "VST3CustomPath");
}

void ZPluginFormats::SetClapFolder(const ZString& folderText) {
  SetPluginFolder(ZString("CLAP"), folderText, ResolveClapFolder(), clapCustomFolder, shownClapFolder,
                  "CLAPCustomPath");
}

void ZPluginFormats::SetPluginFolder(const ZString& formatName, const ZString& folderText,
                                     const ZString& defaultFolder, ZString& customFolder, ZString& shownFolder,
                                     const char* settingsKey) {
  // The folder in effect up to now. It has to be worked out before customFolder is overwritten,
  // for both the comparison and the question.
  const ZString oldFolder = customFolder.IsEmpty() ? defaultFolder : customFolder;
  const ZString folder = MakeAbsolutePath(folderText);
  if (PathsEqual(folder, oldFolder)) return;
  if (!ConfirmPluginFolderChange(formatName, oldFolder, folder)) {
    shownFolder = oldFolder;
    ShowFolder(formatName, oldFolder);
    return;
  }
  // Storing the default as empty lets the setting follow the default if the placeholder table
  // gives another one later.
  customFolder = PathsEqual(folder, defaultFolder) ? ZString() : folder;
  shownFolder = folder;
  ShowFolder(formatName, folder);
  // Writes customFolder and not folder, so a return to the default stores the empty text.
  StoreSetting(settingsKey, customFolder);
  model.Log(Concat({formatName, ZString(" folder set to "), folder}));
  if (IsFormatInUse(formatName)) ApplyPluginFormatChange(true);
}

// ---- runs -----------------------------------------------------------------------------------

void ZPluginFormats::SetRunFormats(bool vstUsable) {
  // An interactive run follows the check boxes, with VST also needing a usable folder. A silent
  // run ignores them: installing with a usable folder gives VST, VST3 and AAX, uninstalling gives
  // VST3 alone.
  if (!model.runContext.silentMode) {
    run.formats = checked;
    run.formats.vst = checked.vst && vstUsable;
  } else {
    run.formats.vst = vstUsable && !model.runContext.uninstallMode;
    run.formats.vst3 = true;
    run.formats.aax = !model.runContext.uninstallMode;
    run.formats.clap = false;
  }
}

bool ZPluginFormats::StartRun(ZRunKind kind) {
  ZPackageRunEngine* engine = g_packageRunEngineSlot.Get();
  // Leaves before the run state is touched, so a refused start keeps the window idle.
  if (engine == nullptr) {
    model.Log(ZString("The installation engine is not available, no run is started."));
    return false;
  }
  ZEngineRequest request;
  request.runKind = kind;
  request.formats = run.formats;
  request.applyFormatChanges = run.applyFormatChanges;
  run.kind = kind;
  run.progressCounter = 0;
  // Has to be cleared before Start: the callback may come from the worker at once, and a later
  // reset would wipe out its signal.
  run.ended = false;
  // The callback holds a pointer to the run state and not to this object, so that state must live
  // until the engine has reported the end. It sets the flag and nothing else; kind stays set until
  // FinishRun.
  ZPackageRun* state = &run;
  engine->Start(request, [state] { state->ended = true; });
  if (enableControls) enableControls(false);
  return true;
}

// Leaves offlineDataRequested alone, so IsIdle can still be false afterwards while such a request
// exists.
void ZPluginFormats::FinishRun() {
  run.kind = ZRunKind::kNone;
  run.busy = false;
  if (enableControls) enableControls(true);
}

// Call it with the package-list lock held and before any RequestInstallation. Marks left by an
// earlier run, such as requestOnly on a carrier package, would otherwise act on this one.
void ZPluginFormats::PrepareInstallRun() {
  SetRunFormats(true);
  run.applyFormatChanges = !model.runContext.silentMode;
  for (ZPackage* package : model.packages) {
    package->workList1.Free();
    package->changeRequested = false;
    package->requestOnly = false;
  }
}

// The order matters: the checks that can open a message box come before the lock and before any
// package is marked, so a refusal there leaves the packages as they were.
bool ZPluginFormats::ApplyPluginFormatChange(bool folderChanged) {
  if (!run.IsIdle()) return false;
  if (checked.vst && !CheckVst64Folder()) return false;
  if (checked.vst3 && !CheckFolderUsable(vst3CustomFolder, ZString("VST3"))) return false;
  if (checked.clap && !IsVersionWithoutClap(model.currentPluginVersion) &&
      !CheckFolderUsable(clapCustomFolder, ZString("CLAP")))
    return false;
  if (model.offlineMode) {
    // One missing package refuses the whole change, even for a folder change that might not have
    // touched that package.
    for (ZPackage* package : model.packages) {
      if (!IsBinariesCandidate(*package) || package->IsDownloaded()) continue;
      model.Log(Concat({ZString("Plugin format change: the package "), package->name,
                        ZString(" is not in the offline installation data.")}));
      ShowErrorMessage(ZString("The installed plugins cannot be changed, their installation packages are not in the "
                               "loaded offline installation data."));
      return false;
    }
  }
  ZLockGuard listGuard(model.packageListLock);
  PrepareInstallRun();
  // False means that no package needs installing again, and no run is started for it.
  if (!ReinstallPackagesWithChangedFolders(folderChanged)) return false;
  model.Log(ZString(folderChanged ? "Plugin folder change: moving the installed plugins."
                                  : "Plugin format change: installing the installed plugins again."));
  return StartRun(ZRunKind::kInstall);
}

// The caller holds the package-list lock. A format change (false) takes each candidate without
// looking at its folders.
bool ZPluginFormats::ReinstallPackagesWithChangedFolders(bool checkFolders) {
  bool requested = false;
  for (ZPackage* package : model.packages) {
    if (!IsBinariesCandidate(*package)) continue;
    if (checkFolders) {
      if (!HavePluginFoldersChanged(*package)) continue;
      model.Log(Concat({ZString("Install/change: the plugin folders of "), package->name,
                        ZString(" have changed, installing it again.")}));
    }
    package->RequestInstallation();
    requested = true;
  }
  return requested;
}

// A doubt counts as unchanged: a missing, unreadable or foreign definition gives false, and the
// package is not installed again for it.
bool ZPluginFormats::HavePluginFoldersChanged(ZPackage& package) {
  try {
    ZPluginFolderComparison* comparison = g_pluginFolderComparisonSlot.Get();
    // Caught by the handler below, so a missing comparison is logged like a failed one.
    if (comparison == nullptr) ZException::Throw("The installation engine is not available.");
    const ZString path = comparison->UninstallDefinitionPath(package.name);
    if (!ZFile::Exists(path)) return false;
    ZDataItem installed;
    LoadXmlFromFile(installed, path);
    // Only definitions whose name contains "Plugins" are compared: "TorvanePlugins" goes on,
    // "Presets" stops here.
    if (installed.GetAttributeText(ZHashedKey("name"), ZString()).Find(ZString("Plugins")) < 0)
      return false;
    return comparison->CountChangedPluginFolders(installed) > 0;
  } catch (const ZException& e) {
    model.Log(Concat({ZString("Cannot check the plugin folders of "), package.name, ZString(": "), e.message}));
    return false;
  }
}

// ---- factory instruments and pending operations ------------------------------------------------

ZPackage* ZPluginFormats::FindQuenvarOptionalPackage() const {
  for (ZPackage* package : model.packages) {
    if (ZDataItem::OrEmpty(package->definition).GetAttributeInt(ZHashedKey("mac"), 0) != 0) continue;
    // The whole flags text must match, in any case: "QNVoptional" does. The first such package is
    // returned.
    if (package->flags.EqualsNoCase(ZString("qnvoptional"))) return package;
  }
  return nullptr;
}

bool ZPluginFormats::SetQuenvarFactoryInstruments(ZPackage* optionalPackage, bool install) {
  if (optionalPackage == nullptr || !run.IsIdle()) return false;
  ZPackage* carrier = nullptr;
  for (ZPackage* package : model.packages) {
    // The operation needs an installed binaries package to finish with, and the first suitable one
    // is taken.
    if (package->IsPluginBinariesPackage() && package->installed && package->IsArchitectureEnabled(true)) {
      carrier = package;
      break;
    }
  }
  if (carrier == nullptr) {
    model.Log(ZString("Quenvar instruments: no installed plugin package to finish the operation with."));
    return false;
  }
  // The carrier's data is needed both ways, the optional package's data just for installing it.
  if (model.offlineMode && (!carrier->IsDownloaded() || (install && !optionalPackage->IsDownloaded()))) {
    ShowErrorMessage(ZString("The Quenvar factory instruments cannot be changed, the installation packages are not "
                             "in the loaded offline installation data."));
    return false;
  }
  ZLockGuard listGuard(model.packageListLock);
  PrepareInstallRun();
  if (install) {
    optionalPackage->RequestInstallation();
  } else {
    optionalPackage->SetUninstall(true);
    model.uninstallProgressSum = 0.0f;
  }
  // The carrier is requested in both directions, which is why an uninstallation also starts as a
  // kInstall run. Its requestOnly mark must follow PrepareInstallRun, which clears it.
  carrier->RequestInstallation();
  carrier->requestOnly = true;
  model.Log(ZString(install ? "Quenvar instruments: installing them." : "Quenvar instruments: uninstalling them."));
  return StartRun(ZRunKind::kInstall);
}

// Takes the package-list lock itself, after the run state has been asked without it.
bool ZPluginFormats::IsPackageOperationPending() {
  if (!run.IsIdle()) return true;
  ZLockGuard listGuard(model.packageListLock);
  for (ZPackage* package : model.packages)
    if (package->requested || package->NeedsDownload() || package->IsUninstallRequested()) return true;
  return false;
}

void ZPluginFormats::UpdateTileVisibility() {
  if (!setTileVisible) return;
  for (ZPluginRecord* record : model.pluginRecords) {
    // The callback is not called for an exempt record, so its tile keeps the state it has.
    if (record->filterExempt) continue;
    setTileVisible(*record, PassesCategoryFilter(*record));
  }
}

bool ZPluginFormats::PassesCategoryFilter(const ZPluginRecord& record) const {
  bool visible = true;
  // A category missing from the filter stays visible; if one is listed twice, the last entry
  // decides. Inside the loop "checked" is the entry's flag and hides the member with the format
  // check boxes.
  for (const auto& [category, checked] : categoryFilter)
    if (category == record.category) visible = checked;
  return visible;
}
