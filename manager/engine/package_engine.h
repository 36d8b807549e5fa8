// ZPackageEngine: the installation engine. Its worker (worker.h, worker.cpp) runs one
// unit of work a step: addon files, addon removals, package downloads (download_loop.cpp)
// and installations, offline data. The GUI side marks packages for a run
// (requests.cpp), starts its progress and ends it (package_run.cpp); the worker
// installs or uninstalls each package through its component definition and uninstall
// definition (package_operations.cpp).
//
//   ZPackageEngine engine(run, model, &host);   // host: the GUI side's ZEngineObserver
//   engine.selection.formats.vst3 = true;
//   { ZLockGuard hold(model.packageListLock); if (engine.RequestPackageChanges(false)) ... }
//   engine.StartWorker();
//   ... the host calls engine.ApplyWorkerPosts() regularly on its GUI thread ...
//   engine.StopWorker();                   // also done by the destructor
//
// Pitfalls:
//  - RequestPackageChanges and MarkPackagesForUninstall expect packageListLock to be
//    held by the caller; neither asks a question: what must be shown is collected and
//    shown by the caller after the lock (TakeRequestNotices).
//  - The end of a run (OnPackageOperationsFinished) is called once: on the GUI side
//    from the worker's post, in silent runs by the worker directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/array.h"
#include "core/string.h"
#include "io/download.h"
#include "io/file_identity.h"
#include "io/file_lease.h"
#include "manager/engine/ahead_checks.h"
#include "manager/engine/components.h"
#include "manager/engine/file_operations.h"
#include "manager/engine/journal_scope.h"
#include "manager/engine/worker.h"
#include "manager/packages/plugin_formats.h"

class ZDataItem;
class ZInstallItem;
class ZInstallTransaction;
struct ZTransactionOutcome;
class ZReplaceRun;
class ZLargeResourceLibrary;
struct ZJournalHead;
class ZManagerModel;
class ZPackage;
class ZPluginRecord;
struct ZOfflineData;
struct ZRunContext;

class ZPackageEngine {
 public:
  // observer: what the posts do on the GUI side (null: nothing).
  ZPackageEngine(ZRunContext& run, ZManagerModel& model, ZEngineObserver* observer = nullptr);
  ~ZPackageEngine();
  ZPackageEngine(const ZPackageEngine&) = delete;
  ZPackageEngine& operator=(const ZPackageEngine&) = delete;

  // Logs and starts the worker; its first step follows at once when work was
  // announced (WakeWorker), else after one poll interval.
  void StartWorker();
  // Ends the worker's wait: work was queued. Either thread.
  void WakeWorker() { queue.wake.Wake(); }
  // Sets the status record's abortRequested, raises the terminate counter and waits
  // (kInfinite: no limit). True when the worker has ended.
  bool StopWorker(uint32_t timeoutMs = ZThread::kInfinite);

  // ---- worker side --------------------------------------------------------------------
  void WorkerStep();
  void UninstallItem(ZPackage& package);
  // Either thread: logs "  info : " + text and posts it.
  void SetStatusInfo(const ZString& text, bool setProgress, double progress);
  // Either thread; returns 1, 2 or 3 for the button, or defaultAnswer when silent or
  // stopped.
  int32_t ShowDialogFromWorker(const ZString& text, bool richText, const ZString& button1, const ZString& button2,
                               const ZString& button3, int32_t defaultAnswer, bool asTextWindow,
                               const ZString& caption);
  // The leading bytes of the file that the digests confirm (expectedSize: verified);
  // throws only when stopped ("Download manager is being closed." /
  // "Download has been stopped.").
  // readFd: a descriptor of path to read instead of whatever path names now.
  int64_t VerifyFileMd5(const ZString& path, const ZStringArray& digests, int64_t expectedSize,
                        const ZString& displayName, bool postProgress, int readFd = -1);

  // ---- GUI side -------------------------------------------------------------------------
  // Shows the dialog through the question interface; GUI thread only.
  int32_t RunPendingDialog(const ZString& text, bool richText, const ZString& button1, const ZString& button2,
                           const ZString& button3, bool asTextWindow, const ZString& caption,
                           int32_t defaultAnswer);
  // Takes the worker's posts: the dialog request, the one-shot flags, the busy state;
  // reports them to the observer. Without showDialogs the dialog request and the
  // reports that show boxes (run finished, offline data created, installation
  // failed) stay posted for a later call.
  void ApplyWorkerPosts(bool showDialogs = true);
  ZEngineObserver& Observer() { return *observer_; }

  // ---- the operations of a unit of work ------------------------------------------------
  void InstallAddon(ZInstallItem* item, const ZString& path, bool verified);
  void UninstallAddons(ZPtrArray<ZDataItem>& items, ZStringArray& names);
  void DownloadItem(ZInstallItem& item);
  bool CreateOfflineData();
  void SetStopOfflineDataDownload(bool stop);
  // The addon request file of a plug-in (addon_requests.h): read, deleted, its addons
  // marked. The idle step calls it, and the window once at its start on the GUI thread.
  void ProcessAddonsInstallFile();
  // Set when the request file could not be deleted: it is reported once, not read again
  // at every idle step.
  bool addonRequestStuck = false;
  // GUI thread: brings the addons page to the front (null: no window).
  std::function<void()> showAddonsPage;
  void SaveSettingsFiles(int32_t which);

  ZRunContext& runContext;
  ZManagerModel& model;
  DownloadThread downloadThread;
  // The GUI side's thread; a dialog asked there is shown at once.
  std::thread::id guiThread = std::this_thread::get_id();

  ZWorkerQueue queue;
  ZWorkerPosts posts;
  ZDialogHandOver dialog;

  // The worker's own state.
  ZString addonUninstallErrors;
  float runPackageCount = 0.0f;
  float runProgress = 0.0f;
  std::atomic<bool> md5CheckRunning{false};
  // The checks of the packages after the one being checked, made while the worker takes
  // the earlier ones' turns. A lease, where one could be taken, proves the file unchanged
  // since; else its identity, the same before and after the check and now.
  ZAheadChecks aheadChecks{Md5CheckThreads()};
  // The item whose download, installation or removal runs (null: none). Only the worker
  // changes it, through SetCurrentItem under transfer.lock, so that the GUI thread may use
  // the item while it holds that lock (lock order: packageListLock, transfer.lock, the
  // model's stateLock).
  ZInstallItem* currentDownloadItem = nullptr;
  void SetCurrentItem(ZInstallItem* item);

  // The download loop (download_loop.cpp).
  std::atomic<int32_t> packageRetryCount{0};  // consecutive failed package transfers
  std::atomic<bool> transferRunning{false};
  ZStringArray offlineAddonNames;    // the offline-data run's addons, in fetch order
  ZStringArray offlineLeftOutFiles;  // file names given up in an offline-data run
  DownloadProgress transfer;         // the running transfer's record
  // What an offline-data run writes (offline_data.h); null: no such run in this build.
  ZOfflineData* offlineData = nullptr;

  // ---- requests (GUI thread, packageListLock held) --------------------------------------
  // redownload: the requested packages' files and MD5 lists are fetched again.
  bool RequestPackageChanges(bool repair, bool redownload = false);
  // Starts the marked run (packageListLock held): the progress, the run kind, no
  // retries counted, the running transfer interrupted, the controls disabled.
  void BeginPackageRun(ZRunKind kind);
  bool NeedsPackage(ZPluginRecord& record, ZPackage& package, bool anyAllWanted, bool factoryInstruments);
  bool IsClapOnlyUnsupported() const;
  bool IsPackageToUninstall(ZPackage& package) const;
  bool MarkPackagesForUninstall();
  void ShowNothingToUninstall();
  // Starts the package part of an offline-data run once its addons are done.
  void RequestOfflineDataDownload();
  void SetUninstallPhase(ZRunKind kind);
  // Whether the record takes part in this run: its tile selected (outside silent
  // mode) or named on the command line.
  bool IsWanted(const ZPluginRecord& record) const;
  // The run of "/silent [plug-ins] [/uninstall]": marks the packages of the named
  // plug-ins (or those to remove) and starts the run; with nothing to do the run ends
  // at once. Takes packageListLock.
  void StartSilentRequest(bool uninstall);
  // The information texts the requests collected; the caller shows them once the
  // package-list lock is released.
  ZStringArray TakeRequestNotices();
  // The version a package's next run installs: with apply the update version (and the
  // request that follows from it), without it the manual version or, for a package
  // not installed, the update version. Needs ReadUpdateVersion first.
  void SetCurrentPackageVersion(ZPackage& package, bool apply, const ZString& manualVersion);
  // The start-up update check of a silent run: with an update of an installed package
  // available and no manual version, starts the update run (kind 4, after which the
  // install/change of the named plug-ins follows) and returns true; otherwise sets
  // every package's version and returns false. Takes packageListLock.
  bool CheckForUpdatesSilently(const ZString& manualVersion, bool beta);
  // The parts of an update check both the window and silent runs take. Reads the
  // versions the server offers and logs which installed package has an update;
  // true when any has. Takes packageListLock.
  bool FindPackageUpdates(bool beta);
  // Every package's version without an update (the manual one, or none).
  void KeepPackageVersions(const ZString& manualVersion);
  // The update run of the installed plug-ins in the formats given (packageListLock
  // held); kind kUpdate, or kUpdateThenInstall for a silent run.
  void StartUpdateRun(const ZFormatSet& formats, bool formatsAreUserChoice, const ZString& manualVersion,
                      ZRunKind kind);

  // ---- progress and end of a run ---------------------------------------------------
  void InitializePkgsProgress(bool allPackages);
  void AbortPackageOperation(const ZString& text);
  void OnPackageOperationsFinished();
  void ReportFilesNotRemoved();
  void ReportFilesNotInstalled();
  // The presets an earlier, committed move of plug-ins left in their old folders; also
  // after a later package's failure.
  void ReportPresetsLeftInOldFolders();
  // Updates taken back whole because a file of theirs could not be installed: a line
  // each naming the version that stays, and those files (reported with the run's end).
  ZStringArray updatesNotInstalled, filesOfUpdatesNotInstalled;

  // ---- package operations (worker) --------------------------------------------------
  // Finishes or undoes the installations a killed run left (their journals beside the
  // records), before anything reads the package's folders.
  void RecoverInterruptedInstallations();
  void InstallOrUninstallPackage(bool uninstall, ZPackage& package, bool keepInstalledMark,
                                 float progressStart);
  // From here a silent run's installations and uninstallations wait, written, for
  // CommitHeldOperations,
  // which commits them together (and at a bound of descriptors before it) and throws the
  // first failure of one, after the others are committed and it is put back alone.
  void HoldCommits();
  void CommitHeldOperations();
  // The packages whose installation failed and was put back since HoldCommits: the run
  // says the others are installed, whatever became of these.
  std::vector<const ZPackage*> installsFailed;

  // ---- the comparison of the previous and the new uninstall definition -------------------
  // movedFrom, when given, gets the folders whose plug-ins go to a new folder (not those
  // of a format switched off).
  int32_t CollectFolderChanges(ZDataItem& previous, const ZDataItem& next, bool removeWhenGone,
                               bool sameFolderTest, ZStringArray* movedFrom = nullptr);
  ZString RecordCurrentPaths(ZDataItem& component, ZDataItem* namesake, bool removeWhenGone);
  void RecordOldPluginFolders(ZDataItem& component, ZDataItem* namesake, const ZString& folder,
                              bool removeWhenGone, bool sameFolderTest, int32_t& count,
                              ZStringArray* movedFrom = nullptr);
  bool ReadPreviousUninstallDefinition(const ZString& packageName, const ZDataItem& next,
                                       ZDataItem& previous);
  bool PlanFormatChangeReinstall(const ZDataItem& previous, const ZDataItem& next, ZDataItem& plan);
  bool KeepUncheckedFormats(const ZDataItem& previous, const ZDataItem& next, ZDataItem& merged);
  void InstallChangedFormatsForInstalledPlugins(ZDataItem& plan, ZPackage& package,
                                                ZLargeResourceLibrary* library);
  bool RemovePluginsFromOldFolders(ZDataItem& previous, const ZDataItem& next, ZPackage& package,
                                   ZLargeResourceLibrary* library);

  // The run's formats and folders (the VST folder empty: no VST installation; the
  // VST3 and CLAP folders empty: the default), and whether the run moves or removes
  // plug-ins whose format or folder changed (interactive runs).
  ZComponentSelection selection;
  // The selection with the user's "Uninstall" folder as it is now.
  ZComponentSelection RunSelection() const;
  // The window's check boxes and what they were at the end of the last run.
  ZFormatSet checked{false, true, false, false};
  bool factoryInstruments = false;
  ZFormatSet lastChecked{false, true, false, false};
  // The window's reinstallation after changed formats or folders (null: none).
  std::function<bool(bool checkFolders)> reinstallPackagesWithChangedFolders;
  // The window's tile refresh after a record's marks changed (null: none).
  std::function<void(ZPluginRecord&)> updateTile;
  // Called with the package's path once it is held and before its extraction reads it
  // (tests change the file there; null: none).
  std::function<void(const ZString& path)> packageOpened;

  // The last request was a repair: every package is installed again, whatever is in place.
  bool repairRequested = false;
  // The plug-ins named on the command line ("/silent" runs), and "/rorizar".
  ZStringArray commandLinePlugins;
  bool roRizarMode = false;

  FileOperationContext fileOperations;
  // Under runContext.status.lock.
  ZString failureMessage;
  ZString installedVersion;
  // The offline-data run's folder and the number of addons chosen for it.
  ZString offlineTargetFolder;
  int32_t offlineAddonCount = 0;
  ZString selectedMajorVersion;
  // A message of the end of a run, for the GUI side to show (interactive runs).
  std::function<void(const ZString& text, bool error)> showMessage;

 private:
  // Runs one unit; a failure is logged, marks the item failed and the run's exit code.
  template <typename Work>
  void RunUnit(ZInstallItem* item, const char* what, Work work);
  ZInstallItem* FindPackageWork(bool& uninstall);
  bool UninstallRequestsLeft();
  void UpdateTile(ZPluginRecord& record);
  void Notice(const ZString& text);
  void InstallPackage(ZPackage& package, float progressStart);
  // False when a step of it failed (said, and its journal kept for the next start).
  bool TakeBackFailedInstallation(ZInstallTransaction& transaction, const ZString& packageName);
  // Whether SettingsPackage.xml on disk names that transaction as the package's last.
  bool RecordedTransaction(const ZString& packageName, const std::string& id);
  // The package's records, on the disk and loaded, say no version of it is installed
  // whole (nor its last transaction); false with why when SettingsPackage.xml could not
  // be read or written.
  bool MarkForRepair(const ZString& packageName, ZString* why);
  // The plug-in folders: the placeholders', the settings', the system's and the run's.
  ZStringArray PluginFolders();
  // Whether a journal with that head is of a package the program knows, and the folders
  // it may act in: what the program wrote and the settings now, decided by
  // DecideJournalScope.
  ZJournalScope JournalScopeOf(const ZJournalHead& head);
  // Whether the package file the head names is there, named for its package and version,
  // and its trusted MD5 list parses and covers it; its definition, read through the list,
  // into definition.
  bool VerifiedPackageFile(const ZJournalHead& head, ZDataItem& definition);
  // Finishes or undoes the journals of one package (all when empty); false when one
  // could not be, which is said.
  bool RecoverJournals(const ZString& packageName);
  struct PackageOperation;
  // The steps of an operation: the log's line and the recovery of its journals; the
  // package's state and status; an installation's package opened through its MD5 list,
  // its files and documents written beside their places, and the version its records
  // name settled; after its commit, the kept files dropped and its lines; on a failure,
  // the package put back and the failure thrown (as the package's own words say it).
  void BeginOperation(ZPackage& package, bool uninstall);
  void StartOperation(PackageOperation& op, float progressStart);
  void OpenCheckedPackage(PackageOperation& op);
  void WriteInstallation(PackageOperation& op);
  void SettleInstalledVersion(PackageOperation& op);
  // The "MD5 check of" line of the operation's package, written once.
  void LogCheck(PackageOperation& op);
  // dropped: an uninstallation's commit already made beside the others' (what it could
  // not remove, said here in its turn).
  void FinishOperation(PackageOperation& op, const ZTransactionOutcome* dropped = nullptr);
  [[noreturn]] void FailOperation(PackageOperation& op, const ZException& e, std::exception_ptr thrown);
  // The files the walks left to the commit, then the records, in place with the syncs
  // of one commit; each operation finished, or failed and put back alone. Throws the
  // first failure.
  void CommitOperations(const std::vector<std::shared_ptr<PackageOperation>>& ops);
  // CommitOperations' steps: the files in place and the records saved (true) with them;
  // the records saved again for the packages not failed (true: saved, or none left);
  // a package's failed commit put back, the first failure kept for the caller.
  bool PutCommitsInPlace(PackageOperation& first, std::vector<PackageCommit>& commits);
  bool SaveRecordsAtCommit(PackageOperation& noting, std::vector<PackageCommit>& together);
  bool SaveRecordsAgain(const std::vector<std::shared_ptr<PackageOperation>>& ops, const std::vector<char>& failed);
  void FailCommit(PackageOperation& op, std::exception_ptr thrown, std::exception_ptr* first);
  static size_t HeldOperationsLimit();
  // Held in a silent run that holds commits, else committed now.
  void HoldOrCommit(std::shared_ptr<PackageOperation> op);
  void CommitHeldOfSameJournal(const ZString& packageName);
  // The committed transaction's kept files go; a step that fails is said.
  void DropKeptFiles(ZInstallTransaction& transaction, const ZString& packageName);
  void SayKeptFilesLeft(const ZTransactionOutcome& outcome, const ZString& packageName);
  // A transaction's failed step: in the log, on the console, in the window's box.
  void SayTransactionFailure(const ZString& text);
  void UninstallPackage(ZPackage& package, bool keepInstalledMark, float progressStart);
  // Whether the package's installation would change nothing: the version asked is the
  // one installed, for the same request, and every file its last commit put in place is
  // still that file (file system, inode, size, change time), as is its definition. Any
  // doubt (a file gone or changed, a note missing or unreadable, a repair) says no.
  bool InstalledAsNoted(ZPackage& package);
  // After a commit, beside the records: the identities of the files it put in place,
  // for InstalledAsNoted. Not synced: a note lost with a power cut means a reinstall.
  void NoteInstalledFiles(ZPackage& package, const ZStringArray& placed);
  // Whether the package's note names the entry leaf of the open folder dirFd with the
  // identity: a file its last commit put there, as it put it.
  bool NotedByLastCommit(const ZString& packageName, int dirFd, const std::string& leaf,
                         const kv::io::FileIdentity& identity);
  // The request's text that a note holds: what a reinstall of the same version depends on.
  ZString InstallationRequestText(ZPackage& package);
  // The window's version of the kernel, from the package's state.
  void NoteKernelVersion(ZPackage& package);
  void SavePackageSettings();
  // The file items of the definition's enabled components, through fileOperations.
  void InstallFileItems(ZDataItem& definition, ZLargeResourceLibrary* library, bool uninstall);

  ZStringArray notices_;
  ZEngineObserver* observer_;
  // The scope of the journal the recovery asked about last, for its folders.
  ZJournalScope journalScope_;
  // The journals left as they were that this run has named already.
  std::unordered_set<std::string> journalsNamed_;
  bool holdCommits_ = false;
  std::vector<std::shared_ptr<PackageOperation>> heldOperations_;
  // A silent run's uninstallations done but held for their commit: what the run says
  // of each once they are committed.
  struct HeldUninstall {
    ZString name;
    double progress;
    bool binaries;
  };
  std::vector<HeldUninstall> heldUninstalls_;
};

// Whether a newer version than the package's current one is available: its newest
// release, or with includeBeta its newest beta; the dot-separated parts compare as
// numbers with an optional letter ("1.10" is newer than "1.2").
bool UpdateCurrentVersionFromFile(const ZPackage& package, bool includeBeta);

// The engine's answer to the window's folder-change check: the installed uninstall
// definition against a copy selected for the current formats and folders. The window
// registers one over its engine in g_pluginFolderComparisonSlot.
class ZPackageFolderComparison final : public ZPluginFolderComparison {
 public:
  explicit ZPackageFolderComparison(ZPackageEngine& engine) : engine_(engine) {}
  ZString UninstallDefinitionPath(const ZString& packageName) override;
  int32_t CountChangedPluginFolders(const ZDataItem& installed) override;

 private:
  ZPackageEngine& engine_;
};

// Opens the file for reading while denying other writers (an exclusive lock on the
// descriptor); 10 attempts 200 ms apart, then "Cannot open " + path + " for installation.".
// Returns the descriptor; the caller closes it.
int OpenPackageFile(int handle, const ZString& path);
