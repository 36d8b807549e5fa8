/*
 * Holds the download and installation state of packages, chooses their versions from the database,
 * and lets plug-in records fill the packages' work lists. A package loads its flags and versions
 * from its state node, the version methods pick an entry, and a change sets request flags that
 * SaveState writes back under the window's stateLock. The chosen version becomes part of the
 * address and the file name, so version texts are checked before use. AddPluginsToPackage must run
 * before the version is applied, because the binaries packages decide by their work list whether
 * they are needed on ARM.
 */
#include "manager/packages/package.h"

#include "core/number_text.h"

#include <algorithm>
#include <cstdio>

#include "core/compare.h"
#include "core/datetime.h"
#include "core/exception.h"
#include "core/lock.h"
#include "core/number_text.h"
#include "core/path.h"
#include "data/data_item.h"
#include "io/file.h"
#include "io/http.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/tree_access_p.h"
#include "text/formatter.h"

using namespace kv::packages_internal;

namespace {

// Takes a single byte, so callers must rule out wider characters before they cast.
bool IsUnreserved(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

ZString PackageVersionText(const ZDataItem* entry) {
  return entry->GetAttributeText(ZHashedKey("version"), ZString());
}

bool IsBetaEntry(const ZDataItem* entry) {
  return entry->GetAttributeInt(ZHashedKey("beta"), 0) != 0;
}

// The name is compared without regard to case; children with other names are passed over by the
// version loops.
bool IsVersionEntry(const ZDataItem* entry) {
  return entry->Name().EqualsNoCase(ZString("package"));
}

}  // namespace

// Allows ASCII letters, digits, "-", "." and "_", so "18.00.01" passes and "18/1" does not. An
// empty text is valid and stands for no version.
bool IsValidPackageVersion(const ZString& version) {
  for (int32_t i = 0; i < version.Length(); ++i) {
    const char16_t c = version[i];
    // The range check must come before the cast: U+0141 cut to one byte would be 0x41, the letter
    // A, and pass.
    if (c > 127 || !(IsUnreserved(static_cast<uint8_t>(c)) && c != '~')) return false;
  }
  return true;
}

// ---- record ------------------------------------------------------------------------

ZPackage::ZPackage(ZManagerModel* owner, ZDataItem* definitionNode, ZDataItem* stateNode, ZDataItem* database,
                   const ZString& packageName, const ZString& storedPath, const ZString& packageFlags)
    : ZInstallItem(owner, definitionNode, stateNode),
      databaseNode(database),
      name(packageName),
      path(storedPath),
      flags(packageFlags) {
  // A null state node reads as an empty one, so every flag starts false and both versions empty.
  const ZDataItem& stored = ZDataItem::OrEmpty(state);
  download = stored.GetAttributeInt(ZHashedKey("Download"), 0) != 0;
  downloaded = stored.GetAttributeInt(ZHashedKey("Downloaded"), 0) != 0;
  install = stored.GetAttributeInt(ZHashedKey("Install"), 0) != 0;
  installed = stored.GetAttributeInt(ZHashedKey("Installed"), 0) != 0;
  uninstall = stored.GetAttributeInt(ZHashedKey("Uninstall"), 0) != 0;
  version = stored.GetAttributeText(ZHashedKey("Version"), ZString());
  installedPackageVersion = stored.GetAttributeText(ZHashedKey("InstalledPackageVersion"), ZString());
  // A version text that could change the address or the file name is not taken.
  for (ZString* text : {&version, &installedPackageVersion}) {
    if (IsValidPackageVersion(*text)) continue;
    ZString line("Package ");
    line.Append(name);
    line.Append(": the stored version ");
    line.Append(*text);
    line.Append(" is not valid and is ignored.");
    window->Log(line);
    text->Clear();
  }
  // For an installed package the recorded version wins over the one last wanted. With "18.10"
  // wanted but "18.00" installed, version becomes "18.00", so a later choice of "18.10" counts as
  // a change. It runs after the check above, so a rejected text cannot win.
  if (installed && !installedPackageVersion.IsEmpty()) version = installedPackageVersion;
}

ZPackage::~ZPackage() = default;

// Covers all three binaries names, ARM included, while the two methods below tell the ARM package
// from the others.
bool IsPluginBinariesName(const ZString& packageName) {
  for (const char* binaries : {"BINEffects_binx64", "BINEffectsMac_bin", "BINEffects_binarm64x"})
    if (packageName.EqualsNoCase(ZString(binaries))) return true;
  return false;
}

bool ZPackage::IsPluginBinariesPackage() const {
  return name.EqualsNoCase(ZString("BINEffects_binx64")) || name.EqualsNoCase(ZString("BINEffectsMac_bin"));
}

bool ZPackage::IsArmBinariesPackage() const {
  return name.EqualsNoCase(ZString("BINEffects_binarm64x"));
}

// A pending download waits while the window is installing; the flag itself stays set.
bool ZPackage::NeedsDownload() {
  return download && !window->installing;
}

// Only notes the request; the download flag is left as it is.
void ZPackage::RequestDownload() {
  requested = true;
  SaveState();
}

// Gives, for example, "Core_18.00.01.pkgm". GetUrl builds the same pattern in encoded form, so a
// change here must be made there too.
ZString ZPackage::GetPackageFileName(const ZString& packageVersion) const {
  ZString file = name;
  file.Append("_");
  file.Append(packageVersion);
  file.Append(".pkgm");
  return file;
}

// Counts a package as downloaded only when both the file and its checksum list are on disk. The
// result also refreshes the downloaded flag, but is not saved here. Silent mode trusts the stored
// flag and does not look at the disk.
bool ZPackage::IsDownloaded() {
  if (window->runContext.silentMode) return downloaded;
  // The file as it lies on disk: the address's name without its encoding.
  const ZString file = GetPackageFileName(version);
  const ZString local = JoinPath(JoinPath(window->runContext.userDataFolder, GetLocalFolder(false)), file);
  bool present = false;
  if (ZFile::Exists(local)) {
    // Finding the list's path can throw; the package then counts as not downloaded and the caller
    // sees no exception.
    try {
      ZString listName = JoinPath(GetLocalFolder(false), file);
      listName.Append(".md5");
      present = ZFile::Exists(GetMd5ListPath(window->runContext, true, listName));
    } catch (const ZException&) {
      present = false;
    }
  }
  downloaded = present;
  ZString line("File: ");
  line.Append(local);
  line.Append(" | downloaded: ");
  line.Append(present ? "1" : "0");
  window->Log(line);
  return present;
}

// The result is a path without a host. A "/" is kept in the package's path but encoded in its name
// and version, so these cannot add segments.
ZString ZPackage::GetUrl() const {
  ZString url("/download/");
  // The unreserved characters stay, and the "/" between the path's segments.
  url.Append(UrlEncode(path, "-._~/"));
  url.Append("/");
  url.Append(UrlEncode(name, "-._~"));
  url.Append("_");
  url.Append(UrlEncode(version, "-._~"));
  url.Append(".pkgm");
  return url;
}

ZString ZPackage::GetLocalFolder(bool withMaker) const {
  return withMaker ? JoinPath(ZString("Vantrosk"), path) : path;
}

ZString ZPackage::GetMd5ListUrl() const {
  ZString url = GetUrl();
  url.Append(".md5");
  return url;
}

// Drops what is pending but leaves installed, downloaded and the versions alone.
void ZPackage::CancelRequest() {
  download = false;
  install = false;
  uninstall = false;
  SaveState();
}

// Clears the pending requests along with the installed flag. The wanted version stays, so the
// package can be installed again.
void ZPackage::MarkNotInstalled() {
  installed = false;
  install = false;
  download = false;
  uninstall = false;
  {
    // SaveState reads it on the GUI thread too (the window's tick saves the worker's item).
    ZLockGuard guard(window->stateLock);
    installedPackageVersion.Clear();
  }
  SaveState();
}

// The version wanted at this moment becomes the installed one, so version must not change between
// installation and this call.
void ZPackage::MarkInstalled() {
  installed = true;
  install = false;
  download = false;
  uninstall = false;
  {
    ZLockGuard guard(window->stateLock);
    installedPackageVersion = version;
  }
  SaveState();
}

// Gives up a chosen update by returning to the recorded version. With none recorded, version stays
// as it is.
void ZPackage::FallBackToInstalledVersion() {
  {
    ZLockGuard guard(window->stateLock);
    if (!installedPackageVersion.IsEmpty()) version = installedPackageVersion;
  }
  SaveState();
}

// The two values are not opposites: true only sets the request and leaves installed alone, while
// false also marks the package as not installed.
void ZPackage::SetUninstall(bool flag) {
  if (!flag) MarkNotInstalled();
  uninstall = flag;
  SaveState();
}

// Writes all flags and versions under one lock, so a reader holding it never sees half of them. It
// takes stateLock itself and needs a state node that is not null.
void ZPackage::SaveState() {
  ZLockGuard guard(window->stateLock);
  state->SetAttribute(ZHashedKey("Download"), Int8(download));
  state->SetAttribute(ZHashedKey("Downloaded"), Int8(downloaded));
  state->SetAttribute(ZHashedKey("Install"), Int8(install));
  state->SetAttribute(ZHashedKey("Installed"), Int8(installed));
  state->SetAttribute(ZHashedKey("Uninstall"), Int8(uninstall));
  state->SetAttribute(ZHashedKey("Version"), ZVariant(version));
  state->SetAttribute(ZHashedKey("InstalledPackageVersion"), ZVariant(installedPackageVersion));
}

// Maps a step's progress into its part of the whole bar: from 0.2 to 0.6, 50 of 200 gives 0.2 +
// 0.4 * 0.25 = 0.3. Results stay between start and end, and never exceed 1.
double ZPackage::MapProgress(double done, double total) const {
  const double s = progressStart;
  const double e = progressEnd;
  // Nothing to measure (or nothing known yet): the share is complete.
  const double share = total > 0.0 ? s + (e - s) * done / total : e;
  return std::min(1.0, std::max(s, std::min(e, share)));
}

// ---- kernel and architecture ----------------------------------------------------------

int32_t ZPackage::ArchValue(const char* key, int32_t fallback) const {
  return ZDataItem::OrEmpty(definition).GetAttributeInt(ZHashedKey(key), fallback);
}

// Rules out Mac, disabled and Windows ARM packages first, so only one kind of "Kernel" package
// sets the window's current plug-in version.
bool ZPackage::IsUsedByKernel() const {
  if (ArchValue("mac", 0) != 0) return false;
  if (HasAttribute(definition, "archenabled") && ArchValue("archenabled", 1) == 0) return false;
  if (HasAttribute(definition, "windowsarm")) return false;
  return ZDataItem::OrEmpty(definition)
      .GetAttributeText(ZHashedKey("name"), ZString())
      .EqualsNoCase(ZString("Kernel"));
}

// More than a query: a package switched off by "archenabled" is marked installed and saved, so it
// is not requested again.
bool ZPackage::IsArchitectureEnabled(bool checkArm) {
  if (checkArm && HasAttribute(definition, "windowsarm")) {
    const ZString& current = window->currentPluginVersion;
    // ARM packages need kernel 18.00.00; a current version of "17.50.00" ends here without
    // touching the state. An unknown version sets no limit.
    if (!current.IsEmpty() && CompareVersions(ZString("18.00.00"), current)) return false;
  }
  if (!HasAttribute(definition, "archenabled")) return true;
  if (ArchValue("archenabled", 1) != 0) return true;
  MarkInstalled();
  return false;
}

bool ZPackage::IsArmMarked() const {
  return ArchValue("new", 0) != 0 || HasAttribute(definition, "windowsarm");
}

bool ZPackage::IsRequiredForArm() {
  if (!IsArmMarked() || !IsArchitectureEnabled(true)) return false;
  // Binaries packages are needed only when a plug-in has been put on their list; other marked
  // packages always are.
  if (IsPluginBinariesPackage() || IsArmBinariesPackage()) return !workList1.IsEmpty();
  return true;
}

// ---- versions ---------------------------------------------------------------------------

struct ZPackage::VersionScan {
  bool hasStable = false;
  bool hasBeta = false;
  ZString stable;
  ZString beta;
  // Both times start equal in ScanVersions, and the comparison is strict, so a beta as old as the
  // stable version does not count as newer.
  ZDateTime stableTime;
  ZDateTime betaTime;
  // Size of the last valid entry, whether stable or beta.
  float lastSize = 0.0f;
  bool BetaIsNewer() const { return hasBeta && betaTime.Compare(stableTime) > 0; }
};

// The last valid entry of each kind wins, not the highest, so the result depends on the database's
// order.
ZPackage::VersionScan ZPackage::ScanVersions() const {
  VersionScan scan;
  // An early start time lets a beta count as newer when there is no stable entry.
  scan.stableTime.Parse(ZString("1980-01-01 00:00:00"));
  scan.betaTime = scan.stableTime;
  if (databaseNode == nullptr) return scan;
  for (const ZDataItem* entry = databaseNode->FirstSubItem(); entry != nullptr; entry = entry->Next()) {
    if (!IsVersionEntry(entry)) continue;
    const ZString text = PackageVersionText(entry);
    // Skipped before the size and time are read, so a rejected entry affects neither.
    if (!IsValidPackageVersion(text)) continue;
    scan.lastSize = static_cast<float>(entry->GetAttributeInt(ZHashedKey("size"), 0));
    ZDateTime time;
    time.Parse(entry->GetRequiredAttribute(ZHashedKey("time")).AsString());
    if (IsBetaEntry(entry)) {
      scan.hasBeta = true;
      scan.beta = text;
      scan.betaTime = time;
    } else {
      scan.hasStable = true;
      scan.stable = text;
      scan.stableTime = time;
    }
  }
  return scan;
}

void ZPackage::StoreScan(const VersionScan& scan) {
  newestVersion = scan.stable;
  newestBetaVersion = scan.beta;
  betaIsNewer = scan.BetaIsNewer();
}

// Fills the text and weight for display and stores the scan, but leaves version as it is.
void ZPackage::ReadUpdateVersion(bool betaMode) {
  if (databaseNode == nullptr) {
    updateVersionText = "n.a.";
    return;
  }
  // ScanVersions skips invalid entries silently; they are logged here so that the reason can be
  // found.
  for (const ZDataItem* entry = databaseNode->FirstSubItem(); entry != nullptr; entry = entry->Next()) {
    if (!IsVersionEntry(entry) || IsValidPackageVersion(PackageVersionText(entry))) continue;
    ZString line("Package ");
    line.Append(name);
    line.Append(": the version ");
    line.Append(PackageVersionText(entry));
    line.Append(" is not valid and is ignored.");
    window->Log(line);
  }
  const VersionScan scan = ScanVersions();
  StoreScan(scan);
  weight = scan.lastSize;
  // Without a stable version the beta is shown even outside beta mode. GetVersionForMode differs:
  // it then keeps the current version.
  updateVersionText = scan.hasStable ? scan.stable : scan.beta;
  if (betaMode && scan.BetaIsNewer()) updateVersionText = scan.beta;
  ZString line;
  AssignFromFormatter(line, ZFormatter(" Package {0}, UpdateVersion: {1} ").ArgString(name).ArgString(updateVersionText));
  window->Log(line);
}

// Answers which version would be taken, without changing the package. A manual version comes first
// and ignores betas whatever the mode.
ZString ZPackage::GetVersionForMode(const ZString& manualVersion, bool betaMode) const {
  if (databaseNode == nullptr) return version;
  if (!manualVersion.IsEmpty()) {
    ZString result = version;
    for (const ZDataItem* entry = databaseNode->FirstSubItem(); entry != nullptr; entry = entry->Next()) {
      if (!IsVersionEntry(entry) || IsBetaEntry(entry)) continue;
      const ZString text = PackageVersionText(entry);
      if (!IsValidPackageVersion(text)) continue;
      // Expects entries from old to new and stops at the first one newer than the limit: with
      // 17.50, 18.00 and 18.10, a limit of 18.05 gives 18.00. If even the first is newer, the
      // current version is returned.
      if (CompareVersions(text, manualVersion)) break;
      result = text;
    }
    return result;
  }
  const VersionScan scan = ScanVersions();
  if (betaMode && scan.BetaIsNewer()) return scan.beta;
  return scan.hasStable ? scan.stable : version;
}

// The same walk as in GetVersionForMode, but it stores the version and its size; the two must stay
// in step or the announced version would not be the one taken.
void ZPackage::SelectUpdateVersion(const ZString& manualVersion) {
  if (databaseNode == nullptr) return;
  for (const ZDataItem* entry = databaseNode->FirstSubItem(); entry != nullptr; entry = entry->Next()) {
    if (!IsVersionEntry(entry) || IsBetaEntry(entry)) continue;
    const ZString text = PackageVersionText(entry);
    if (!IsValidPackageVersion(text)) continue;
    if (CompareVersions(text, manualVersion)) break;
    version = text;
    weight = static_cast<float>(entry->GetAttributeInt(ZHashedKey("size"), 0));
  }
}

void ZPackage::ApplyManualVersion(const ZString& manualVersion) {
  // Kept because SelectUpdateVersion overwrites version, and the comparison below needs the old
  // one.
  const ZString before = version;
  if (databaseNode == nullptr) {
    updateVersionText = "n.a.";
    return;
  }
  SelectUpdateVersion(manualVersion);
  RequestAfterVersionChange(!version.EqualsNoCase(before));
}

void ZPackage::ApplyAutomaticVersion(bool betaMode) {
  const VersionScan scan = ScanVersions();
  StoreScan(scan);
  const bool takeBeta = betaMode && betaIsNewer;
  const ZString target = takeBeta ? newestBetaVersion : newestVersion;
  bool changed = false;
  // With no stable version and no beta to take, the target is empty and the current version is
  // kept. The request step below still runs, unlike in ApplyManualVersion without a database.
  if (takeBeta || !target.IsEmpty()) {
    changed = !version.EqualsNoCase(target);
    version = target;
  }
  RequestAfterVersionChange(changed);
}

// Resets the failure marks too, so earlier failed attempts do not count against the new request.
void ZPackage::RequestInstallation() {
  download = true;
  failedAttempts = 0;
  installFailed = false;
  install = true;
  SaveState();
}

// An installed package is requested again when its version changed. One not installed is requested
// only if ARM needs it. Unchanged plug-in binaries are requested as well, but marked requestOnly.
void ZPackage::RequestAfterVersionChange(bool changed) {
  // Must come first, because the ARM check below compares against this version. Other packages see
  // it only if the kernel package was handled before them.
  if (IsUsedByKernel()) window->currentPluginVersion = version;
  if (installed && changed) {
    RequestInstallation();
  } else if (!installed) {
    if (IsRequiredForArm()) RequestInstallation();
  } else if (IsPluginBinariesPackage()) {
    RequestInstallation();
    requestOnly = true;
  }
}

// ---- plug-in records ----------------------------------------------------------------------

ZPluginRecord::ZPluginRecord(ZDataItem* node) : definition(node) {
  const ZDataItem& d = ZDataItem::OrEmpty(definition);
  name = d.GetAttributeText(ZHashedKey("name"), ZString());
  all = d.GetAttributeInt(ZHashedKey("all"), 0) != 0;
  flags = d.GetAttributeText(ZHashedKey("flags"), ZString());
  needsPackage = d.GetAttributeText(ZHashedKey("needspkg"), ZString());
  bundles = d.GetAttributeText(ZHashedKey("bundles"), ZString());
  beta = d.GetAttributeInt(ZHashedKey("beta"), 0) != 0;
  // The node's value lists sub-plug-ins between semicolons; empty parts are dropped, so "A;;B;"
  // gives A and B.
  const ZString parts = d.Value().AsString();
  if (!parts.IsEmpty()) {
    ZStringArray split;
    parts.Split(u';', split);
    for (const ZString& part : split)
      if (!part.IsEmpty()) subPlugins.Add(part);
  }
}

bool ZPluginRecord::IsInBundle(int32_t id) const {
  // Whole entries only: bundle 1 is not in "12".
  const ZString wanted = IntToString(id);
  ZStringArray entries;
  bundles.Split(u';', entries);
  // Each entry is a copy, so trimming it leaves the split list alone; blanks around an id do not
  // matter.
  for (ZString entry : entries) {
    entry.TrimLeft();
    entry.TrimRight();
    if (entry == wanted) return true;
  }
  return false;
}

// An unknown kernel version counts as 17.00.00. A plug-in that needs a newer kernel is refused
// even in beta mode, and a beta plug-in also needs that mode.
bool ZPluginRecord::IsSupportedByKernel(const ZString& pluginVersion, bool betaMode) const {
  const ZString version = pluginVersion.IsEmpty() ? ZString("17.00.00") : pluginVersion;
  if (GetMinKernel().CompareVersions(version)) return false;
  return !beta || betaMode;
}

ZString ZPluginRecord::GetMinKernel() const {
  return ZDataItem::OrEmpty(definition).GetAttributeText(ZHashedKey("minkernel"), ZString("17.00.00"));
}

// A record without sub-plug-ins stands for itself, so the list is never empty.
ZStringArray ZPluginRecord::Plugins() const {
  if (!subPlugins.IsEmpty()) return subPlugins;
  ZStringArray own;
  own.Add(name);
  return own;
}

// For binaries packages a requested installation is enough. Others must carry one of the two
// by-name flags, and get no names when everything is selected. Names are appended, so a second
// call would add them again.
void ZPluginRecord::AddPluginsToPackage(ZPackage& package, bool allSelected) const {
  bool add = false;
  if (package.IsPluginBinariesPackage() || package.IsArmBinariesPackage()) {
    add = installRequested;
  } else {
    const bool byName = package.flags == "gbypluginname" || package.flags == "ubypluginname";
    add = byName && !allSelected && installRequested;
  }
  if (add) package.workList1.AppendAll(Plugins());
}
