#include "manager/packages/version_mode.h"

#include <cmath>
#include <initializer_list>

#include "app/questions.h"
#include "core/lock.h"
#include "data/data_item.h"
#include "data/xml_entities.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "manager/packages/plugin_formats.h"
#include "manager/packages/tree_access_p.h"

using namespace kv::packages_internal;

namespace {

const char kLatest[] = "Latest";
const char kLatestBeta[] = "Latest + beta";

}  // namespace

ZVersionModes::ZVersionModes(ZManagerModel& owner, ZPluginFormats& pluginFormats)
    : model(owner), formats(pluginFormats) {
  list.Add(ZString(kLatestBeta));
}

void ZVersionModes::RefreshSelector() {
  if (refreshSelector) refreshSelector();
}

void ZVersionModes::UpdatePlatformText() {
  if (updatePlatformText) updatePlatformText();
}

// ---- the list and the stored choice ------------------------------------------------------

void ZVersionModes::FillVersionModeList() {
  list.Free();
  const ZDataItem& database = model.installerDatabase;
  if (ZManagerModel::CountsAsLoaded(database)) {
    if (const ZDataItem* versions = database.FindSubItem(ZString("versions"))) {
      for (const ZDataItem* entry = versions->FirstSubItem(); entry != nullptr; entry = entry->Next()) {
        if (entry->GetAttributeInt(ZHashedKey("beta"), 0) != 0) continue;
        const ZString name = entry->GetAttributeText(ZHashedKey("name"), ZString());
        if (!name.IsEmpty()) list.Add(name);
      }
    }
    list.Add(ZString(kLatest));
  }
  list.Add(ZString(kLatestBeta));
  const int32_t last = list.Count() - 1;
  if (selectedIndex > last) selectedIndex = last;
  if (committedIndex > last) committedIndex = last;
}

int32_t ZVersionModes::IndexOfMode(const ZString& mode) const {
  return list.IndexOfNoCase(mode);
}

void ZVersionModes::ReadStoredMode(ZDataItem& settings) {
  ZString stored;
  {
    ZLockGuard guard(model.stateLock);
    ZString fallback(kLatestBeta);
    if (const ZVariant* checkBeta = settings.FindAttribute(ZHashedKey("CheckBeta"))) {
      if (checkBeta->AsInt() == 0) fallback = kLatest;
      settings.RemoveAttribute(ZHashedKey("CheckBeta"));
    }
    stored = settings.GetAttributeText(ZHashedKey("TorvanePluginVersion"), fallback);
  }
  int32_t index = IndexOfMode(stored);
  if (index < 0) index = list.Count() - 1;
  selectedIndex = committedIndex = index;
}

ZString ZVersionModes::StoredModeText() const {
  if (selectedIndex < 0 || selectedIndex >= list.Count()) return ZString();
  return list[selectedIndex];
}

// ---- the change ---------------------------------------------------------------------------------

void ZVersionModes::ChangePluginVersionMode() {
  const bool offline = model.offlineMode;
  ZString modeName;
  int32_t target;
  bool automatic;
  bool beta;
  if (!offline) {
    if (selectedIndex == committedIndex || selectedIndex < 0 || selectedIndex >= list.Count()) return;
    target = selectedIndex;
    modeName = list[target];
    automatic = IsAutomaticIndex(target);
    beta = IsBetaIndex(target);
  } else {
    const ZString targetVersion =
        model.installerDatabase.GetAttributeText(ZHashedKey("TargetVersion"), ZString());
    if (!targetVersion.IsEmpty()) {
      target = IndexOfMode(targetVersion);
      modeName = targetVersion;
    } else {
      // The newest named version; without one, the first automatic mode.
      target = list.Count() >= 3 ? list.Count() - 3 : 0;
      modeName = list[target];
    }
    // A version that names no entry is applied as a manual version of that name;
    // the selector keeps its position.
    automatic = target >= 0 && IsAutomaticIndex(target);
    beta = target >= 0 && IsBetaIndex(target);
  }

  const bool vst3Before = formats.checked.vst3;
  if (!ConfirmClapForVersion(modeName, !automatic, beta)) {
    // Also offline: going on would leave the run without any format.
    selectedIndex = committedIndex;
    RefreshSelector();
    return;
  }

  ZString candidatePrevious;
  if (!offline) {
    const ZString question =
        Concat({ZString("You are about to change the plugin version to "), modeName, ZString(".\n\n"),
                ZString(!automatic ? "This is a manual version. It will remain fixed until you change it again."
                        : !beta    ? "This is automatic mode. Kiverno will use the most recent stable packages "
                                     "only. Beta packages will not be used."
                                   : "This is automatic mode with beta enabled. Kiverno will use the latest stable "
                                     "packages, and if newer beta packages are available, they will also be used."),
                ZString("\n\n"),
                ZString("This will download any missing packages and re-install all installed packages."),
                ZString(" Are you sure you want to proceed?")});
    if (!AskQuestion(question)) {
      selectedIndex = committedIndex;
      RefreshSelector();
      formats.checked.vst3 = vst3Before;
      UpdatePlatformText();
      return;
    }
    candidatePrevious = list[committedIndex];
  }

  if (target >= 0) selectedIndex = committedIndex = target;

  bool vstUsable = true;
  if (formats.checked.vst) {
    vstUsable = formats.CheckVst64Folder();
    model.Log(ZString(vstUsable ? "Update: VST64 folder OK" : "Update: VST64 folder not set, disabling VST."));
  }

  {
    ZLockGuard listGuard(model.packageListLock);
    bool anyInstalled = false;
    for (ZPackage* package : model.packages) {
      package->ReadUpdateVersion(beta);
      if (package->installed) anyInstalled = true;
    }
    if (anyInstalled) {
      for (ZPluginRecord* record : model.pluginRecords)
        if (!record->installRequested && showTileUnselected) showTileUnselected(*record);
      formats.SetRunFormats(vstUsable);
      formats.run.applyFormatChanges = !model.runContext.silentMode && vstUsable;
      model.AssignSelectedPluginsToPackages();
    }
    for (ZPackage* package : model.packages) {
      if (!automatic)
        package->ApplyManualVersion(modeName);
      else
        package->ApplyAutomaticVersion(beta);
    }
    clapMemory = formats.checked.clap;
    if (formats.checked.clap && IsVersionWithoutClap(model.currentPluginVersion)) {
      formats.checked.clap = false;
      model.Log(Concat({ZString("Version "), modeName, ZString(" has no CLAP, CLAP unchecked.")}));
    }
    if (anyInstalled) {
      model.RemoveUnusedArmPackages();
      pendingPreviousMode = candidatePrevious;
      if (!formats.StartRun(ZRunKind::kUpdate)) pendingPreviousMode.Clear();
    }
  }
  UpdatePlatformText();
}

bool ZVersionModes::ConfirmClapForVersion(const ZString& modeName, bool manual, bool beta) {
  if (!formats.checked.clap || formats.checked.vst || formats.checked.vst3 || formats.checked.aax)
    return true;
  ZString target;
  for (const ZPackage* package : model.packages)
    if (package->IsUsedByKernel()) target = package->GetVersionForMode(manual ? modeName : ZString(), beta);
  if (target.IsEmpty() || !IsVersionWithoutClap(target)) return true;
  model.Log(Concat({ZString("Version change to "), modeName, ZString(": CLAP is the only plugin format checked, kernel "),
                    target, ZString(" does not support it.")}));
  const ZString message =
      Concat({ZString("CLAP is the only plugin format checked, but CLAP plugins require version "),
              ZString(kClapVersionLimit).Mid(0, 5), ZString(" or newer. Version "), target,
              ZString(" cannot use them, so the installed CLAP plugins would be removed and the plugins would be "
                      "left without any format.")});
  if (!model.offlineMode) {
    if (!AskQuestion(Concat({message, ZString("\n\nDo you want to check VST3 as well? Otherwise the version is not "
                                              "changed.")}))) {
      model.Log(ZString("  Declined, the version is not changed."));
      return false;
    }
  } else {
    ShowInformationOk(Concat({message, ZString("\n\nVST3 has been checked, so the plugins are installed as VST3.")}));
  }
  formats.checked.vst3 = true;
  if (!formats.CheckFolderUsable(formats.vst3CustomFolder, ZString("VST3"))) {
    formats.checked.vst3 = false;
    return false;
  }
  model.Log(ZString("  VST3 checked."));
  return true;
}

void ZVersionModes::RevertUnfinishedVersionChange() {
  if (pendingPreviousMode.IsEmpty()) return;
  const int32_t index = IndexOfMode(pendingPreviousMode);
  model.Log(Concat({ZString("Version change not finished, the plugin version mode goes back to "),
                    pendingPreviousMode}));
  pendingPreviousMode.Clear();
  if (index < 0) return;
  selectedIndex = committedIndex = index;
  RefreshSelector();
  {
    ZLockGuard listGuard(model.packageListLock);
    for (const ZPackage* package : model.packages)
      if (package->IsUsedByKernel()) model.currentPluginVersion = package->version;
  }
  if (clapMemory && !IsVersionWithoutClap(model.currentPluginVersion)) formats.checked.clap = true;
}

void ZVersionModes::OnPackageOperationsFinished() {
  pendingPreviousMode.Clear();
  formats.FinishRun();
}

void ZVersionModes::OnVersionModeChosen(int32_t tag) {
  if (tag < 0 || tag >= list.Count()) return;
  selectedIndex = tag;
  RefreshSelector();
  ChangePluginVersionMode();
}

// ---- the popup's content ---------------------------------------------------------------------------

bool IsManualVersionMode(const ZString& mode) {
  if (mode.Length() < 2 || mode[0] < '0' || mode[0] > '9') return false;
  return mode.Find(ZString("."), 1) >= 1;
}

ZString VersionModeGroupName(const ZString& mode) {
  if (!IsManualVersionMode(mode)) return ZString("Automatic");
  return Concat({ZString("Manual"), ZString(" v"), mode.Mid(0, mode.Find(ZString(".")))});
}

int32_t VersionModePositionOfValue(double value, int32_t count) {
  if (count <= 1) return 0;
  if (!(value >= 0.0)) value = 0.0;
  if (value > 1.0) value = 1.0;
  return static_cast<int32_t>(std::lround(value * (count - 1)));
}

ZVersionModePopup BuildVersionModePopup(const ZStringArray& list, int32_t currentIndex,
                                        const ZString& installedVersion) {
  ZVersionModePopup popup;
  const ZString current = currentIndex >= 0 && currentIndex < list.Count() ? list[currentIndex] : ZString();
  const ZString currentGroup = VersionModeGroupName(current);
  // Mode texts come from the server: they are escaped wherever they meet markup.
  popup.current = Concat({ZString("<l1>"), ZString("Current mode:"), ZString(" <cgreen>"), EscapeMarkup(current),
                          ZString("</cgreen> "), ZString(IsManualVersionMode(current) ? "(manual)" : "(automatic)")});
  popup.installed = Concat({ZString("<l1>"), ZString("Installed version:"), ZString(" "),
                            installedVersion.IsEmpty()
                                ? ZString("none")
                                : Concat({ZString("<cgreen>v"), EscapeMarkup(installedVersion), ZString("</cgreen>")})});
  popup.help =
      "<i><b>Manual versions</b> stay installed until you change them, with no updates.<p><b>Automatic modes</b> "
      "keep the plugins updated to the latest version.";
  bool haveGroup = false;
  ZString previousGroup;
  const int32_t last = list.Count() - 1;
  for (int32_t i = 0; i <= last; ++i) {
    const ZString& text = list[i];
    if (text.IsEmpty()) continue;
    const bool automatic = !IsManualVersionMode(text);
    const ZString group = VersionModeGroupName(text);
    if (!haveGroup || !previousGroup.EqualsNoCase(group)) {
      if (automatic && haveGroup) popup.rows.push_back({ZVersionModeRow::kSeparator, ZString(), ZString(), 0, -1, false});
      const ZString markup = group.EqualsNoCase(currentGroup)
                                 ? Concat({ZString("<b><cgreen>"), EscapeMarkup(group), ZString("</cgreen></b>")})
                                 : Concat({ZString("<b>"), EscapeMarkup(group), ZString("</b>")});
      popup.rows.push_back({ZVersionModeRow::kHeader, markup, ZString(), 0, -1, false});
      previousGroup = group;
      haveGroup = true;
    }
    const char* description =
        !automatic  ? "The plugins stay at this version until you change it again. No updates are installed."
        : i == last ? "Uses the latest stable packages, and newer beta packages if available. Updates are installed."
                    : "Uses the latest stable packages only. Updates are installed.";
    const int32_t icon = i == currentIndex ? ZVersionModePopup::kIconOk
                         : automatic       ? ZVersionModePopup::kIconDownload
                                           : ZVersionModePopup::kIconClock;
    popup.rows.push_back({ZVersionModeRow::kChoice, text, ZString(description), icon, i, i == currentIndex});
  }
  return popup;
}
