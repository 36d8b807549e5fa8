// ZPackage: one installable package of the installation definition (plug-in
// binaries, a kernel build, presets, data), a ZInstallItem whose state carries the
// package keys, whose address is built from its path, name and version, and which
// takes a share of the overall progress. ZPluginRecord: one plug-in of the model's
// plug-in list, as far as the package rules read it.
//
//   package.ReadUpdateVersion(beta);            // newest stable and beta versions
//   package.ApplyAutomaticVersion(beta);        // version for "Latest" / "Latest + beta"
//   package.GetUrl();  // "/download/PKG/BINEffects/binx64/BINEffects_binx64_17.01.pkgm"
//
// Pitfalls:
//  - The version texts come from the server: a version with characters outside
//    [0-9A-Za-z._-] is never taken, and the parts of the address are
//    percent-encoded, so no version or path can change the address or the file.
//  - Which of stable and beta is newer is decided from the database every time a
//    choice is made; nothing of an earlier database survives in it.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "manager/packages/install_item.h"

class ZDataItem;
class ZPluginRecord;

// True when every character of the version is one of [0-9A-Za-z._-].
bool IsValidPackageVersion(const ZString& version);
// Whether the package of that name holds the plug-ins' binaries (x64, Mac or ARM64X):
// the one kind that installs into the plug-in folders.
bool IsPluginBinariesName(const ZString& packageName);

class ZPackage : public ZInstallItem {
 public:
  ZPackage(ZManagerModel* window, ZDataItem* definition, ZDataItem* state, ZDataItem* databaseNode,
           const ZString& name, const ZString& path, const ZString& flags);
  ~ZPackage() override;

  ZString GetName() const override { return name; }
  bool IsPluginBinariesPackage() const override;
  bool IsPackage() const override { return true; }
  bool IsSpecialPackage() const override { return specialPackage; }
  bool NeedsDownload() override;
  void RequestDownload() override;
  bool IsDownloaded() override;
  ZString GetUrl() const override;
  ZString GetLocalFolder(bool withMaker) const override;
  ZString GetMd5ListUrl() const override;
  void CancelRequest() override;
  void MarkNotInstalled() override;
  void MarkInstalled() override;
  // After an update that failed: the version is the installed one again, so the update
  // is offered again.
  void FallBackToInstalledVersion();
  void SetUninstall(bool flag) override;
  bool IsUninstallRequested() const override { return uninstall; }
  void SaveState() override;
  double MapProgress(double done, double total) const override;
  double GetProgressStart() const override { return progressStart; }
  double GetProgressEnd() const override { return progressEnd; }

  // name + "_" + version + ".pkgm": the file on the server and in the download folder.
  ZString GetPackageFileName(const ZString& packageVersion) const;
  bool IsArmBinariesPackage() const;

  // --- kernel and architecture ---------------------------------------------------------
  // Whether this is the chosen x64 kernel's package.
  bool IsUsedByKernel() const;
  // Whether the package is meant for this machine; a package the kernel choice
  // disabled is marked installed (no requests) and refused.
  bool IsArchitectureEnabled(bool checkArm);
  bool IsArmMarked() const;
  bool IsRequiredForArm();

  // --- versions --------------------------------------------------------------------------
  void ReadUpdateVersion(bool betaMode);
  ZString GetVersionForMode(const ZString& manualVersion, bool betaMode) const;
  void SelectUpdateVersion(const ZString& manualVersion);
  void ApplyManualVersion(const ZString& manualVersion);
  void ApplyAutomaticVersion(bool betaMode);
  void RequestAfterVersionChange(bool changed);
  // Download set, failed attempts 0, install failed cleared, Install set, saved.
  void RequestInstallation();

  // The version to fetch and install (state key "Version").
  ZString version;
  ZString installedPackageVersion;
  ZString newestVersion;
  ZString newestBetaVersion;
  // "n.a." when the package has no database node.
  ZString updateVersionText;
  bool betaIsNewer = false;
  ZDataItem* databaseNode;
  ZString name;
  ZString path;
  ZString flags;
  float progressStart = 0.0f;
  float progressEnd = 1.0f;
  float weight = 0.0f;
  std::atomic<bool> uninstall{false};
  // Requested only so that the run has a request: the run does not install it and
  // cancels the request at its end.
  std::atomic<bool> requestOnly{false};
  bool specialPackage = false;
  // Cleared on every package before a run starts; read by the download step.
  std::atomic<bool> refreshRequested{false};

 private:
  struct VersionScan;
  VersionScan ScanVersions() const;
  void StoreScan(const VersionScan& scan);
  int32_t ArchValue(const char* key, int32_t fallback) const;
};

class ZPluginRecord {
 public:
  explicit ZPluginRecord(ZDataItem* definition);
  virtual ~ZPluginRecord() = default;

  // The "minkernel" attribute, "17.00.00" when absent.
  ZString GetMinKernel() const;
  // The sub-plugin names when there are any, else the record's own name.
  ZStringArray Plugins() const;
  void AddPluginsToPackage(ZPackage& package, bool allSelected) const;

  ZDataItem* definition;
  ZString name;
  // The definition item's own value split at ";": the parts the record installs.
  ZStringArray subPlugins;
  // "bundles": the ids of the bundles the plug-in belongs to, separated by ";".
  ZString bundles;
  bool beta = false;
  // Whether the bundles text names the bundle id as a whole entry.
  bool IsInBundle(int32_t id) const;
  // Whether the plug-in may be chosen at the plug-in version (an empty one reads as
  // "17.00.00"): not below its minimum kernel, and a beta only in the beta mode.
  // Reads only, so the worker may ask too.
  bool IsSupportedByKernel(const ZString& pluginVersion, bool betaMode) const;
  // "flags" and "needspkg" of the definition.
  ZString flags;
  ZString needsPackage;
  bool all = false;
  bool installed = false;
  bool installRequested = false;
  bool uninstallRequested = false;
  // Whether the plug-in has a tile, and the tile's selected state.
  bool hasTile = true;
  bool selected = false;
  // The tile filter's category; an exempt tile is never hidden by it.
  ZString category;
  bool filterExempt = false;

  // ---- the window's side, set when its page is built ----
  // The plug-in's item in "SettingsPlugins.xml".
  ZDataItem* stateItem = nullptr;
  ZString displayName;
  ZString webPage;
  int32_t categoryIndex = -1;
  int32_t pluginIndex = -1;
  bool instrument = false;
  bool customGui = false;
};
