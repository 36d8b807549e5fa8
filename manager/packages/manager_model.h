// ZManagerModel: what the manager's main window knows of what can be installed,
// without the window: the installation definition, the installer database, the
// product list and the two state documents ("SettingsPackage.xml" for packages,
// "Settings.xml" for addons); the package list with its lock, the addon items, the
// plug-in records, the state lock, the destination placeholders and the values the
// package rules read. The window owns one and calls these operations from its
// handlers; the worker reads the records under the package-list lock.
//
//   ZManagerModel model(run);
//   model.LoadInstallationDefinition(ZString("ZInstallerDefinition.zbx"));
//   model.LoadOfflineProductList(JoinPath(run.userDataFolder, ZString("PRODUCTSX.xml")));
//   model.LoadPackedInstallerDatabase(JoinPath(run.userDataFolder, ZString("ZINSTALLERDATABASE.zbx")));
//   if (ZManagerModel::CountsAsLoaded(model.installerDatabase)) model.LoadPackageDatabase();
//
// Pitfalls:
//  - Lock order: the package-list lock, then the engine's global lock. State nodes
//    are written only under the state lock, which is also held while the state
//    documents are saved.
//  - A damaged definition, list, database or state file is never read as an empty
//    one: it is moved aside (name + ".corrupt") and the load fails loudly; the
//    document in memory stays as it was.
//  - Kernel choice writes "archenabled" into the definition in memory; it is never
//    saved.
//  - Records point into the documents: replacing the definition, the database or the
//    package state deletes the package records, replacing the product list or the
//    addon state deletes the addon items. Build them again after loading.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "core/array.h"
#include "core/lock.h"
#include "core/string.h"
#include "data/data_item.h"
#include "io/folder_place.h"
#include "manager/packages/install_item.h"
#include "manager/packages/package.h"

class ZStream;
struct ZRunContext;

class ZManagerModel {
 public:
  explicit ZManagerModel(ZRunContext& run);
  ~ZManagerModel();
  ZManagerModel(const ZManagerModel&) = delete;
  ZManagerModel& operator=(const ZManagerModel&) = delete;

  // At least one attribute or one child.
  static bool CountsAsLoaded(const ZDataItem& root);

  // --- loading -----------------------------------------------------------------------
  // From the shared data folder; throws when the file is missing or damaged.
  void LoadInstallationDefinition(const ZString& fileName);
  void LoadInstallationDefinitionFile(const ZString& path);
  // Reads the product list and takes its "server" as the server address.
  void LoadOfflineProductList(const ZString& path);
  // False (logged) when the file cannot be loaded; a damaged file is also moved
  // aside and reported.
  bool LoadPackedInstallerDatabase(const ZString& path, const ZString& offlinePackageFolder = ZString("PKG"));
  // The stream forms of the three loaders (downloaded bodies, the fuzz target).
  void ReadInstallationDefinition(ZStream& stream);
  void ReadProductList(ZStream& stream);
  void ReadInstallerDatabase(ZStream& stream);
  // "Settings.xml", "SettingsPackage.xml" and "SettingsPlugins.xml" of the user
  // data folder; a missing file gives an empty document, a damaged one throws after
  // it was moved aside (the others are still loaded).
  void LoadStateDocuments();
  // Reads a state file as LoadStateDocuments does, leaving a damaged one where it is;
  // throws when it is missing or cannot be read as a tree. Whoever saves over a state
  // file reads it so first: a file the load refused is never taken for a tree.
  static void ReadStateFile(ZDataItem& built, const ZString& path);
  // What the last LoadStateDocuments found of each state file (0 "Settings.xml", 1
  // "SettingsPackage.xml", 2 "SettingsPlugins.xml"): the damage's message, or empty
  // when it was read or missing.
  ZString stateFileDamage[3];
  // Whether that damaged file could not be moved aside and still lies in its place.
  bool StateFileLeftInPlace(int32_t index) const { return stateFileInTheWay_[index]; }
  // The state file's path in the user data folder.
  ZString StateFilePath(const char* name) const;
  // The state documents as XML, under the state lock: 0 the addons', 1 the
  // packages', 2 the plug-ins', 3 all; a document unchanged since it was loaded or last
  // saved is not written again. A file that failed to load and could not be moved
  // aside is left as it is; a failed write is logged, the next still written.
  // False when one of them could not be saved (logged; its values stay in memory).
  // With deferStateSaves nothing is written here: the next commit point writes.
  bool SaveStateDocuments(int32_t which = 3);
  // A commit point: every changed document is written, into stateSaves while saves are
  // held back (the caller puts them in place), else as SaveStateDocuments does.
  bool SaveStateDocumentsAtCommit();
  // The next save writes every document again (saves that were dropped).
  void ForgetSavedStateDocuments();
  // The end of a silent run: the saves held back go in place, and later ones at once.
  void EndDeferredStateSaves();

  // --- records -------------------------------------------------------------------------
  // One addon item per product list "item"; a finished request does not survive.
  void CreateAddonItems();
  void ReadPackageList();
  // Rebuilds the package list under the package-list lock (taken here).
  void LoadPackageDatabase();
  void AddPathPlaceholder(const ZString& name, const ZString& value);

  // --- kernel choice and plug-in compatibility --------------------------------------
  void ChooseKernel(ZDataItem& entry, int32_t& counter);
  void ReportKernelChoiceProblem(int32_t count);
  bool UsesAvx2Kernel() const;
  void ReportIncompatiblePlugin(const ZString& pluginName);

  // --- update runs -----------------------------------------------------------------------
  void AssignSelectedPluginsToPackages();
  bool RemoveUnusedArmPackages();

  // The run's log (runContext.log unless replaced).
  void Log(const ZString& text) const;
  // Called by SaveState on the GUI thread; off it the rows-changed flag is raised.
  void ItemStateChanged(ZInstallItem& item);

  // The run this model belongs to.
  ZRunContext& runContext;

  // --- documents -------------------------------------------------------------------------
  ZDataItem installationDefinition;
  ZDataItem installerDatabase;
  ZDataItem productList;
  ZDataItem packageSettings;
  ZDataItem addonSettings;
  ZDataItem pluginSettings;

  ZPtrArray<ZPackage> packages;
  ZLock packageListLock;
  ZPtrArray<ZInstallItem> addonItems;
  ZPtrArray<ZPluginRecord> pluginRecords;
  ZLock stateLock;
  // The state documents' saves waiting for the next commit point (an installation's
  // end) under stateLock; with deferStateSaves (a silent run) a save only marks the time
  // for the commit point to write what changed, and the run's end (the model's) puts
  // the last ones in place.
  ZReplaceRun stateSaves;
  bool deferStateSaves = false;

  std::atomic<ZInstallItem*> itemBeingInstalled{nullptr};
  std::atomic<bool> installing{false};
  std::atomic<bool> itemRowsChanged{false};
  bool nativeArmPackagesUsed = false;
  bool picturesUnavailable = false;
  ZStringArray placeholderNames;
  ZStringArray placeholderValues;

  // --- values the rules read ---------------------------------------------------------
  // The download server, "https://..." (from the product list's "server").
  ZString serverAddress;
  bool offlineMode = false;
  bool offlinePackagesAvailable = false;
  // The package version of the chosen kernel's package.
  ZString currentPluginVersion{"17.00.00"};
  float uninstallProgressSum = 0.0f;
  // The machine: the usable instruction-set level (0 none ... 8 AVX-512) and ARM.
  int32_t instructionSetLevel;
  bool runningOnArm;
  // Named in the kernel-choice problem texts.
  ZString supportAddress{"support@vantrosk.com"};

  std::function<void(const ZString&)> logSink;
  std::function<void(ZInstallItem&)> rowRefresher;
  std::thread::id guiThread;

 private:
  ZDataItem& StateDocument(int32_t index);
  static std::string StateXml(const ZDataItem& document);
  // Under stateLock; run: where the writes gather (null: each in place at once).
  bool WriteStateDocuments(int32_t which, ZReplaceRun* run);
  void NoteSavedState(int32_t index);
  // Swaps built into the document after deleting the records that point into it.
  void ReplaceDocument(ZDataItem& document, ZDataItem& built);
  void TakeProductList(ZDataItem& built);
  // Per state file (addon, package, plug-in): it failed to load and still lies there.
  bool stateFileInTheWay_[3] = {false, false, false};
  // Per state file: a copy of the document as last loaded or saved. A save that would
  // write the same bytes again is left out, since each save syncs the file and its
  // folder; the copy is compared node by node, so an unchanged document costs no XML.
  ZDataItem savedState_[3];
  bool savedStateKnown_[3] = {false, false, false};
};
