// One package operation on the worker: install a downloaded package file through
// its component definition, or uninstall a package through its uninstall definition,
// and the comparison of the previous uninstall definition with the new one that
// moves plug-ins out of folders they no longer belong in.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "app/questions.h"
#include "core/clock.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/lock.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/large_library.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/folder_place.h"
#include "io/memory_stream.h"
#include "io/unique_fd.h"
#include "manager/engine/install_transaction.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/format_text.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "platform/folders.h"
#include "text/formatter.h"

namespace {

bool IsCopyItem(const ZDataItem& item) {
  return item.Name().EqualsNoCase(ZString("copy"));
}

void SetInt8(ZDataItem& item, const char* key, bool value) {
  ZVariant v;
  v.SetInt8(value ? 1 : 0);
  item.SetAttribute(ZHashedKey(key), v);
}

void SetInt32(ZDataItem& item, const char* key, int32_t value) {
  item.SetAttribute(ZHashedKey(key), ZVariant(value));
}

// The records' name of the transaction that last changed the package.
constexpr char kTransactionKey[] = "Transaction";

ZString TransactionOf(ZManagerModel& model, ZPackage& package) {
  ZLockGuard state(model.stateLock);
  return ZDataItem::OrEmpty(package.state).GetAttributeText(ZHashedKey(kTransactionKey), ZString());
}

void SetTransactionOf(ZManagerModel& model, ZPackage& package, const ZString& id) {
  ZLockGuard state(model.stateLock);
  if (package.state == nullptr) return;
  if (id.IsEmpty())
    package.state->RemoveAttribute(ZHashedKey(kTransactionKey));
  else
    package.state->SetAttribute(ZHashedKey(kTransactionKey), ZVariant(id));
}

// A package's transaction and its runs of replaces hooked into the file operations for
// the package's run, and unhooked however the run ends. Each temporary a run makes is
// noted with its identity before it is written: undo removes only those.
struct TransactionHooks {
  FileOperationContext& c;
  TransactionHooks(FileOperationContext& context, ZInstallTransaction& transaction, ZReplaceRun& files,
                   ZReplaceRun& documents)
      : c(context) {
    files.made = documents.made = [&transaction](int folderFd, const std::string& leaf, const struct stat& st,
                                                 ZReplaceRun::Stage stage, int fd) {
      transaction.Made(folderFd, leaf, st, stage, fd);
    };
    c.transaction = &transaction;
    c.commit = &files;
  }
  ~TransactionHooks() {
    c.transaction = nullptr;
    c.commit = nullptr;
    c.committing.clear();
  }
};

// What the records said of a package before its run, and its request: a run taken back
// says it again (a commit that fails after the package was marked installed asks again).
struct PackageStateBefore {
  bool installed, install, download, uninstall;
  ZString version, installedPackageVersion, transaction;

  PackageStateBefore(ZManagerModel& model, ZPackage& package)
      : installed(package.installed),
        install(package.install),
        download(package.download),
        uninstall(package.uninstall),
        version(package.version),
        installedPackageVersion(package.installedPackageVersion),
        transaction(TransactionOf(model, package)) {}

  void PutBack(ZManagerModel& model, ZPackage& package) const {
    {
      ZLockGuard guard(model.stateLock);
      package.installed = installed;
      package.install = install;
      package.download = download;
      package.uninstall = uninstall;
      package.version = version;
      package.installedPackageVersion = installedPackageVersion;
    }
    SetTransactionOf(model, package, transaction);
  }
};

bool SameNameNoCase(const ZString& a, const ZString& b) {
  return a.CompareRangeNoCase(0, b, 0) == 0;
}

void ReadXmlFile(const ZString& path, ZDataItem& tree) {
  LoadXmlFromFile(tree, path);
}

// The package and the current-item marks of one operation's steps; they end with them,
// on success and on failure.
class OperationScope {
 public:
  OperationScope(ZPackageEngine& engine, ZPackage& package) : model_(engine.model), engine_(engine) {
    engine_.SetCurrentItem(&package);
    model_.itemBeingInstalled = &package;
    model_.installing.exchange(true);
  }
  ~OperationScope() {
    model_.itemBeingInstalled = nullptr;
    model_.installing.exchange(false);
    engine_.SetCurrentItem(nullptr);
  }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

 private:
  ZManagerModel& model_;
  ZPackageEngine& engine_;
};

// Whether path lies in folder or below it.
bool LiesIn(const ZString& path, const ZString& folder) {
  for (ZString at = ExtractFilePath(path); !at.IsEmpty();) {
    if (PathsEqual(at, folder)) return true;
    ZString up = ExtractFilePath(at);
    if (up == at) break;
    at = up;
  }
  return false;
}

}  // namespace

int OpenPackageFile(int handle, const ZString& path) {
  if (handle >= 0) ::close(handle);
  // A writer that holds the file's exclusive lock keeps it from being installed half
  // written; our shared lock keeps such writers out while it is used.
  const int fd = ZFile::OpenSharedLocked(path, 10, 200);
  if (fd < 0) ZException::Throw(ZString("Cannot open ").Append(path).Append(" for installation."));
  return fd;
}

ZComponentSelection ZPackageEngine::RunSelection() const {
  ZComponentSelection run = selection;
  run.userUninstallFolder = JoinPath(runContext.userDataFolder, ZString("Uninstall"));
  return run;
}

void ZPackageEngine::InstallFileItems(ZDataItem& definition, ZLargeResourceLibrary* library, bool uninstall) {
  ::InstallFileItems(fileOperations, definition, library, fileOperations.presetManager,
                     fileOperations.statusLabel, uninstall);
}

void ZPackageEngine::SavePackageSettings() {
  try {
    model.SaveStateDocuments();
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Cannot save SettingsPackage.xml: ").Append(e.message));
  }
}

void ZPackageEngine::InstallOrUninstallPackage(bool uninstall, ZPackage& package, bool keepInstalledMark,
                                               float progressStart) {
  if (uninstall)
    UninstallPackage(package, keepInstalledMark, progressStart);
  else
    InstallPackage(package, progressStart);
}

// One package's installation or uninstallation from its first step to its commit: its
// transaction, its runs of replaces, what the records said of it before, and for an
// installation its package file and what its commit finishes. Held in heldOperations_
// until the commit of the run's others.
struct ZPackageEngine::PackageOperation {
  PackageOperation(ZPackageEngine& engine, ZPackage& p, bool uninstalling)
      : package(p),
        P(p.localFilePath),
        N(p.GetName()),
        uninstall(uninstalling),
        stateBefore(engine.model, p),
        transaction(&engine.runContext.log),
        presetsLeftBefore(engine.fileOperations.presetsLeftInOldFolders.Count()) {}
  ~PackageOperation() {
    if (fd >= 0) ::close(fd);
  }
  PackageOperation(const PackageOperation&) = delete;
  PackageOperation& operator=(const PackageOperation&) = delete;

  ZPackage& package;
  const ZString P, N;
  const bool uninstall;
  const PackageStateBefore stateBefore;
  ZInstallTransaction transaction;
  // The package's files and documents (its definition, presets, records, and the
  // records' saves the run held back) are written beside their places and put there
  // together at its commit.
  ZReplaceRun files, documents;
  std::vector<FileOperationContext::PendingWrite> committing;
  // The presets files its move left in old folders, for a take-back to forget.
  const int32_t presetsLeftBefore;
  ZStringArray presetsLeft;

  // An installation's package file (held with a shared lock), its MD5 list, its check and
  // its library.
  int fd = -1;
  ZStringArray digests;
  std::unique_ptr<ZCheckedPackageStream> checked;
  std::unique_ptr<ZLargeResourceLibrary> library;
  // The definitions the walk went through: the commit may write a file of theirs again.
  ZDataItem previous, plan, merged;
  bool leased = false, refused = false, checkLogged = false;
  int64_t listedSize = 0;
  std::chrono::steady_clock::time_point checkStart;
  // What its walk did: the counts before it, whether it took none of the files, whether
  // it saved a new definition, and the files it put in place or found there.
  int32_t filesNotInstalledBefore = 0, filesTakenBefore = 0;
  bool tookNothing = false, savedDefinition = false;
  ZStringArray placed;
  // What its commit finishes: a take-back of a run that took nothing (or an update that
  // could not replace every file), and the note of a whole new definition.
  bool takeBack = false, incompleteUpdate = false, noteFiles = false;
};

void ZPackageEngine::BeginOperation(ZPackage& package, bool uninstall) {
  runContext.log.Write(ZString(uninstall ? "  UNINSTALLING package " : "  INSTALLING package ")
                           .Append(package.localFilePath));
  // A run of this package that a kill left half done is finished or undone first; one
  // that cannot be is not built upon.
  const ZString N = package.GetName();
  if (!RecoverJournals(N))
    ZException::Throw(ZString("The interrupted installation of ").Append(N).Append(" could not be taken back."));
}

void ZPackageEngine::CommitHeldOfSameJournal(const ZString& packageName) {
  // A held package whose journal goes by the same name is committed first: this one's
  // recovery would take that live journal for a killed run's.
  for (const auto& held : heldOperations_)
    if (ZInstallTransaction::JournalStem(held->N) == ZInstallTransaction::JournalStem(packageName)) {
      std::vector<std::shared_ptr<PackageOperation>> earlier;
      earlier.swap(heldOperations_);
      CommitOperations(earlier);
      break;
    }
}

void ZPackageEngine::HoldOrCommit(std::shared_ptr<PackageOperation> op) {
  // A silent run commits its packages together: their journals and temporaries go to
  // the disk in one sync, their renames in another.
  if (holdCommits_ && runContext.silentMode) {
    heldOperations_.push_back(std::move(op));
    if (heldOperations_.size() >= HeldOperationsLimit()) {
      std::vector<std::shared_ptr<PackageOperation>> held;
      held.swap(heldOperations_);
      CommitOperations(held);
    }
    return;
  }
  CommitOperations({op});
}

void ZPackageEngine::InstallPackage(ZPackage& package, float progressStart) {
  CommitHeldOfSameJournal(package.GetName());
  OperationScope scope(*this, package);
  BeginOperation(package, false);
  if (InstalledAsNoted(package)) {
    // Everything it would put in place is there as its last commit left it.
    const ZString N = package.GetName();
    runContext.log.Write(ZString("  ").Append(N).Append(" ").Append(package.version).Append(
        " is installed and its files are as its installation left them, nothing to write."));
    package.MarkInstalled();
    NoteKernelVersion(package);
    SetStatusInfo(Format1("Package {0} installed successfully.", N), false, 0.0);
    runContext.log.Write(ZString("  success"));
    SetStatusInfo(Format1("Installation of {0} package finished successfully.", package.localFilePath), false, 0.0);
    SetCurrentItem(nullptr);
    return;
  }
  auto op = std::make_shared<PackageOperation>(*this, package, false);
  {
    ZStringArray* const placedBefore = fileOperations.placedFiles;
    struct Placed {
      FileOperationContext& c;
      ZStringArray* before;
      ~Placed() { c.placedFiles = before; }
    } placing{fileOperations, placedBefore};
    fileOperations.placedFiles = &op->placed;
    const TransactionHooks hooks(fileOperations, op->transaction, op->files, op->documents);
    try {
      StartOperation(*op, progressStart);
      OpenCheckedPackage(*op);
      WriteInstallation(*op);
      SettleInstalledVersion(*op);
    } catch (const ZException& e) {
      FailOperation(*op, e, std::current_exception());
    }
    op->committing.swap(fileOperations.committing);
  }
  HoldOrCommit(std::move(op));
}

size_t ZPackageEngine::HeldOperationsLimit() {
  // A held installation keeps a few descriptors open (its package, journal and folders).
  struct rlimit files;
  const size_t open = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                          ? size_t(files.rlim_cur) : 1024;
  return std::clamp<size_t>(open / 32, 1, 64);
}

void ZPackageEngine::HoldCommits() {
  holdCommits_ = true;
  installsFailed.clear();
}

void ZPackageEngine::CommitHeldOperations() {
  holdCommits_ = false;
  std::vector<std::shared_ptr<PackageOperation>> held;
  held.swap(heldOperations_);
  if (!held.empty()) CommitOperations(held);
}

void ZPackageEngine::StartOperation(PackageOperation& op, float progressStart) {
  op.package.SaveState();
  SetStatusInfo(Format1(op.uninstall ? "Uninstalling package {0}..." : "Installing package {0}...", op.P), false,
                0.0);
  fileOperations.enabledItems = op.package.workList1;
  fileOperations.progressStart = progressStart;
}

void ZPackageEngine::OpenCheckedPackage(PackageOperation& op) {
  ZPackage& package = op.package;
  const ZString& P = op.P;
  op.fd = OpenPackageFile(op.fd, P);

  ZStringArray& digests = op.digests;
  digests = package.md5List;
  int64_t size = package.md5ListSize;
  if (digests.IsEmpty()) {
    const ZString listPath = GetMd5ListPath(
        runContext, true, JoinPath(package.GetLocalFolder(false), ZString(package.fileName).Append(".md5")));
    if (!LoadMd5ListFile(listPath, digests, size)) {
      runContext.log.Write(ZString("  No MD5 list for ").Append(P).Append("."));
      digests.Free();
      size = 0;
    }
  }
  // Only checked bytes are installed: the extraction reads the package through its MD5
  // list, each block hashed from the very read that hands its bytes on. A download of
  // this run that a lease proves untouched since its blocks were checked as they arrived
  // is read without hashing while the lease holds; a lease broken meanwhile (an indexer's
  // open, a touch) only turns the hashing on for the blocks read from then on.
  struct stat held;
  if (size <= 0 || !CoversSize(digests, size) || ::fstat(op.fd, &held) != 0 || !S_ISREG(held.st_mode) ||
      held.st_size != size) {
    op.refused = true;
    RefusePackage(runContext, P);
  }
  op.listedSize = size;
  op.leased = SameDigests(digests, package.leaseDigests) && package.downloadLease.Covers(op.fd, size);
  if (!op.leased) package.downloadLease.Release();
  if (op.leased)
    runContext.log.Write(
        ZString("  ").Append(P).Append(" is unchanged since its blocks were checked as they arrived, not read again."));
  std::function<bool()> proof;
  if (op.leased) proof = [&package, fd = op.fd, size] { return package.downloadLease.Covers(fd, size); };
  op.checked = std::make_unique<ZCheckedPackageStream>(op.fd, digests, size, P, std::move(proof));
  op.checkStart = std::chrono::steady_clock::now();
  if (packageOpened) packageOpened(P);
}

void ZPackageEngine::WriteInstallation(PackageOperation& op) {
  ZPackage& package = op.package;
  const ZString& P = op.P;
  const ZString& N = op.N;
  const ZString path = GetUninstallDefinitionPath(RunSelection(), N, true);
  op.library = std::make_unique<ZLargeResourceLibrary>();
  ZLargeResourceLibrary& library = *op.library;
  library.ReadHeader(*op.checked);
  ZDataItem& D = library;
  UpdateSelectedComponentsAndPaths(RunSelection(), D, false);
  ZDataItem& previous = op.previous;
  const bool hasPrevious = ReadPreviousUninstallDefinition(N, D, previous);
  ZDataItem& plan = op.plan;
  const bool hasPlan = PlanFormatChangeReinstall(previous, D, plan);
  if (SameNameNoCase(N, ZString("USER_PRESETS_BYPLUGIN"))) {
    if (!package.workList1.IsEmpty()) {
      SetInt32(D, "detectitems", 1);
      SetInt32(D, "detectitemsnoMBpostfix", 1);
    } else {
      SetInt32(D, "detectitems", 0);
    }
  }
  ZDataItem& merged = op.merged;
  const bool keeps = KeepUncheckedFormats(previous, D, merged);
  const ZDataItem& U = keeps ? merged : D;

  // The head names the package file that the start's recovery checks against its list.
  const ZString packageFile = JoinPath(package.GetLocalFolder(false), package.GetPackageFileName(package.version));
  op.transaction.Begin(runContext.userDataFolder, N, package.version,
                       PathsEqual(JoinPath(runContext.userDataFolder, packageFile), P) ? packageFile : ZString());
  ZReplaceRun::Gather gather(&op.documents);
  const int32_t before = op.filesNotInstalledBefore = fileOperations.filesNotInstalled.Count();
  const int32_t takenBefore = op.filesTakenBefore = fileOperations.filesTaken;
  InstallFileItems(D, &library, false);
  if (hasPlan) InstallChangedFormatsForInstalledPlugins(plan, package, &library);
  // The uninstall definition names only files in place. The old copies of moved
  // plug-ins are kept aside, not removed, until the records are saved.
  // A run that took none of an installed package's files (every plug-in left out)
  // changes none of its files or records: the plug-ins stay where the previous
  // definition says.
  const bool tookNothing = op.tookNothing = package.installed && fileOperations.filesTaken == takenBefore;
  bool saveDefinition = !hasPrevious && !tookNothing;
  if (hasPrevious) {
    if (fileOperations.filesNotInstalled.Count() == before && !tookNothing &&
        RemovePluginsFromOldFolders(previous, D, package, &library))
      saveDefinition = true;
    else
      runContext.log.Write(
          ZString("  The plugins are not removed from all their old folders yet, the previous uninstall "
                  "definition is kept."));
  }
  for (int32_t i = op.presetsLeftBefore; i < fileOperations.presetsLeftInOldFolders.Count(); ++i)
    op.presetsLeft.Add(fileOperations.presetsLeftInOldFolders[i]);
  // Nothing is committed unless every block of the package matched its list, or was read
  // while the lease proved it. Under a lease the blocks the extraction never needed are
  // not read.
  const bool whole = op.leased ? !op.checked->Damaged() : op.checked->CheckRest();
  LogCheck(op);
  if (!whole) {
    op.refused = true;
    RefusePackage(runContext, P);
  }
  // A file the commit writes again alone reads the package after this check.
  if (op.leased) op.checked->HashEveryRead();
  if (saveDefinition) {
    op.transaction.KeepAside(path);
    U.SaveXmlToFile(path, false);
  }
  op.savedDefinition = saveDefinition;
}

void ZPackageEngine::LogCheck(PackageOperation& op) {
  // Once per check, refused or not; a read proven whole by its lease hashed nothing.
  if (std::exchange(op.checkLogged, true) || !op.checked->Hashing()) return;
  LogMd5Check(runContext, op.P, op.checked->checkedBytes,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - op.checkStart).count(),
              op.checked->readNs, op.checked->md5Ns);
}

void ZPackageEngine::SettleInstalledVersion(PackageOperation& op) {
  ZPackage& package = op.package;
  const ZString& N = op.N;
  const int32_t before = op.filesNotInstalledBefore;
  // Another version counts as installed only when all of it is in place: after a file
  // that could not be replaced the installed version stays recorded (and the update
  // is offered again); after a run that took none of its files (every plug-in left
  // out) it stays recorded until a run installs them.
  const bool otherVersionInstalled = package.installed && !package.installedPackageVersion.IsEmpty() &&
                                     package.installedPackageVersion != package.version;
  const bool failedFiles = fileOperations.filesNotInstalled.Count() != before;
  const bool incompleteUpdate =
      otherVersionInstalled && (failedFiles || fileOperations.filesTaken == op.filesTakenBefore);
  if (incompleteUpdate) {
    runContext.log.Write(ZString("  ")
                             .Append(N)
                             .Append(" ")
                             .Append(package.version)
                             .Append(failedFiles ? " is not installed completely" : " installed none of its files")
                             .Append(", the installed version stays ")
                             .Append(package.installedPackageVersion)
                             .Append("."));
    if (failedFiles) {
      // Not files skipped but the whole update taken back: the report says so, and
      // which version stays.
      updatesNotInstalled.Add(ZString(N)
                                  .Append(" ")
                                  .Append(package.version)
                                  .Append(": the installed version ")
                                  .Append(package.installedPackageVersion)
                                  .Append(" stays."));
      for (int32_t i = before; i < fileOperations.filesNotInstalled.Count(); ++i)
        filesOfUpdatesNotInstalled.Add(fileOperations.filesNotInstalled[i]);
      while (fileOperations.filesNotInstalled.Count() > before)
        fileOperations.filesNotInstalled.RemoveAt(fileOperations.filesNotInstalled.Count() - 1);
      package.FallBackToInstalledVersion();
    }
    package.CancelRequest();
  } else {
    package.MarkInstalled();
  }
  NoteKernelVersion(package);
  // A package that took none of its files keeps none of the folders made for them; an
  // update that could not replace them all leaves the installed version whole.
  op.takeBack = op.tookNothing || (incompleteUpdate && failedFiles);
  op.incompleteUpdate = incompleteUpdate;
  // A definition kept back (plug-ins still in an old folder) is worked on again next time.
  op.noteFiles = !op.takeBack && !incompleteUpdate && !failedFiles && op.savedDefinition;
  // The records commit the transaction by naming it: recovery completes it then, and
  // undoes it otherwise.
  SetTransactionOf(model, package,
                   op.takeBack ? op.stateBefore.transaction : ZString::FromUtf8(op.transaction.Id()));
}

void ZPackageEngine::FinishOperation(PackageOperation& op, const ZTransactionOutcome* dropped) {
  SetCurrentItem(&op.package);
  model.itemBeingInstalled = nullptr;
  model.installing.exchange(false);
  if (op.uninstall) {
    if (dropped != nullptr)
      SayKeptFilesLeft(*dropped, op.N);
    else
      DropKeptFiles(op.transaction, op.N);
    SetStatusInfo(Format1("Package {0} uninstalled successfully.", op.N), false, 0.0);
    runContext.log.Write(ZString("  success"));
    SetStatusInfo(Format1("Uninstallation of {0} package finished successfully.", op.P), false, 0.0);
  } else {
    op.package.downloadLease.Release();
    if (op.takeBack)
      TakeBackFailedInstallation(op.transaction, op.N);
    else
      DropKeptFiles(op.transaction, op.N);
    if (op.noteFiles) NoteInstalledFiles(op.package, op.placed);
    if (!op.incompleteUpdate) {
      SetStatusInfo(Format1("Package {0} installed successfully.", op.N), false, 0.0);
      runContext.log.Write(ZString("  success"));
      SetStatusInfo(Format1("Installation of {0} package finished successfully.", op.P), false, 0.0);
    }
  }
  SetCurrentItem(nullptr);
  op.package.SaveState();
}

void ZPackageEngine::FailOperation(PackageOperation& op, const ZException& e, std::exception_ptr thrown) {
  fileOperations.transaction = nullptr;
  fileOperations.commit = nullptr;
  fileOperations.committing.clear();
  op.files.Discard();
  op.documents.Discard();
  // Records the commit dropped are written again by the next save.
  model.ForgetSavedStateDocuments();
  // A package that changed under the extraction fails as one that does not match its
  // list, whatever the read that met the change made of it.
  const bool changed = !op.uninstall && !op.refused && op.checked != nullptr && op.checked->Damaged();
  if (!op.uninstall && op.checked != nullptr) LogCheck(op);
  if (changed) runContext.log.Write(ZString("  ").Append(op.P).Append(" does not match its MD5 list, not installed."));
  if (!op.uninstall) op.package.downloadLease.Release();
  runContext.log.Write(ZString("  Exception ").Append(e.message));
  const bool takenBack = TakeBackFailedInstallation(op.transaction, op.N);
  // The move was taken back too: nothing of it stays to be named.
  ZStringArray& left = fileOperations.presetsLeftInOldFolders;
  for (const ZString& mine : op.presetsLeft)
    for (int32_t i = left.Count(); i-- > 0;)
      if (left[i] == mine) {
        left.RemoveAt(i);
        break;
      }
  op.stateBefore.PutBack(model, op.package);
  op.package.SaveState();
  if (!op.uninstall) installsFailed.push_back(&op.package);
  const ZString message = changed ? SecurityInfoMessage(op.P) : e.message;
  if (!takenBack)
    ZException::Throw(ZString(message).Append(" ").Append(op.N).Append(
        op.uninstall ? " could not be put back whole; this is tried again at the next start."
                     : " could not be taken back whole; this is tried again at the next start."));
  if (changed) ZException::Throw(message);
  std::rethrow_exception(thrown);
}

void ZPackageEngine::CommitOperations(const std::vector<std::shared_ptr<PackageOperation>>& ops) {
  std::vector<PackageCommit> commits(ops.size());
  {
    // The journals are on the disk with the run's temporaries, before any rename.
    ZUniqueFd records(::open(runContext.userDataFolder.ToUtf8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (size_t i = 0; i < ops.size(); ++i) {
      PackageOperation& op = *ops[i];
      if (records.get() >= 0) op.files.Touch(records.get());
      commits[i].transaction = &op.transaction;
      commits[i].files = &op.files;
      commits[i].committing = std::move(op.committing);
      commits[i].documents = &op.documents;
      commits[i].library = op.library.get();
      commits[i].placedFiles = op.uninstall ? nullptr : &op.placed;
    }
  }
  const bool recorded = PutCommitsInPlace(*ops.front(), commits);
  // A package that could not be put in place is put back alone; then the records are
  // saved again without it for the others, whose files are in place.
  std::vector<char> failed(ops.size(), 0);
  bool someFailed = false;
  for (size_t i = 0; i < ops.size(); ++i) {
    failed[i] = !commits[i].whole || commits[i].failure != nullptr;
    someFailed = someFailed || failed[i];
  }
  if (!recorded && !someFailed) std::fill(failed.begin(), failed.end(), 1);
  std::exception_ptr first;
  for (size_t i = 0; i < ops.size(); ++i)
    if (failed[i]) FailCommit(*ops[i], commits[i].failure, &first);
  if (!recorded && someFailed && !SaveRecordsAgain(ops, failed))
    for (size_t i = 0; i < ops.size(); ++i)
      if (!failed[i]) {
        failed[i] = 1;
        FailCommit(*ops[i], nullptr, &first);
      }
  // What the uninstallations kept aside goes side by side (each removal only the file
  // its own journal proves its own); each package is finished and said in its turn.
  std::vector<ZInstallTransaction*> dropping;
  std::vector<ZTransactionOutcome> dropped(ops.size());
  std::vector<ZTransactionOutcome*> outcomes;
  for (size_t i = 0; i < ops.size(); ++i)
    if (!failed[i] && ops[i]->uninstall) {
      dropping.push_back(&ops[i]->transaction);
      outcomes.push_back(&dropped[i]);
    }
  ZInstallTransaction::CommitTogether(dropping, outcomes);
  for (size_t i = 0; i < ops.size(); ++i)
    if (!failed[i]) FinishOperation(*ops[i], ops[i]->uninstall ? &dropped[i] : nullptr);
  if (first != nullptr) std::rethrow_exception(first);
}

bool ZPackageEngine::PutCommitsInPlace(PackageOperation& first, std::vector<PackageCommit>& commits) {
  if (runContext.silentMode) return SaveRecordsAtCommit(first, commits);
  // The window's threads save the records too, and a file the commit writes again may
  // ask the user: the records are saved by themselves once the files are in place.
  CommitPackagesTogether(fileOperations, commits, nullptr);
  bool whole = true;
  for (const PackageCommit& c : commits) whole = whole && c.whole && c.failure == nullptr;
  ZReplaceRun::Gather direct(nullptr);
  return whole && model.SaveStateDocuments();
}

// The records (with the runs' saves held back) go in place after the files, with their
// syncs, and no save of another thread between; their temporaries are noted in the
// journal of a package whose files go in, for its recovery to remove after a kill.
bool ZPackageEngine::SaveRecordsAtCommit(PackageOperation& noting, std::vector<PackageCommit>& together) {
  ZLockGuard state(model.stateLock);
  struct Noted {
    ZReplaceRun& saves;
    decltype(ZReplaceRun::made) before;
    ~Noted() { saves.made = std::move(before); }
  } noted{model.stateSaves, model.stateSaves.made};
  model.stateSaves.made = noting.documents.made;
  if (!model.SaveStateDocumentsAtCommit()) {
    // Part of a set of records never goes in place, not even until the run's end saves
    // them again: the packages are put back, and the next save writes all of them.
    model.stateSaves.Discard();
    return false;
  }
  return CommitPackagesTogether(fileOperations, together, &model.stateSaves);
}

bool ZPackageEngine::SaveRecordsAgain(const std::vector<std::shared_ptr<PackageOperation>>& ops,
                                      const std::vector<char>& failed) {
  const auto survivor = std::find(failed.begin(), failed.end(), 0);
  if (survivor == failed.end()) return true;
  if (runContext.silentMode) {
    std::vector<PackageCommit> none;
    return SaveRecordsAtCommit(*ops[size_t(survivor - failed.begin())], none);
  }
  ZReplaceRun::Gather direct(nullptr);
  return model.SaveStateDocuments();
}

void ZPackageEngine::FailCommit(PackageOperation& op, std::exception_ptr thrown, std::exception_ptr* first) {
  if (thrown == nullptr)
    thrown = std::make_exception_ptr(
        ZException(ZString(), ZString("Cannot save the records of ").Append(op.N).Append("."), 0));
  try {
    try {
      std::rethrow_exception(thrown);
    } catch (const ZException& e) {
      FailOperation(op, e, std::current_exception());
    }
  } catch (...) {
    if (*first == nullptr) *first = std::current_exception();
  }
}

void ZPackageEngine::DropKeptFiles(ZInstallTransaction& transaction, const ZString& packageName) {
  ZTransactionOutcome outcome;
  transaction.Commit(&outcome);
  SayKeptFilesLeft(outcome, packageName);
}

void ZPackageEngine::SayKeptFilesLeft(const ZTransactionOutcome& outcome, const ZString& packageName) {
  if (outcome.Ok()) return;
  ZString text = ZString("The change of ").Append(packageName).Append(" is recorded, but its kept-aside files "
                                                                      "could not all be removed:");
  for (const ZString& f : outcome.failed) text.Append(" ").Append(f);
  SayTransactionFailure(text.Append(" This is tried again at the next start."));
}

// A failed installation is taken back whole: every file it replaced or removed is put
// back, every file and folder it made is removed, and so is a definition it saved.
bool ZPackageEngine::TakeBackFailedInstallation(ZInstallTransaction& transaction, const ZString& packageName) {
  const ZTransactionOutcome outcome = transaction.Rollback();
  for (const ZString& left : outcome.left)
    runContext.log.Write(ZString("  ").Append(left).Append(" is not what the installation made, left as it is."));
  if (!outcome.Ok()) {
    ZString text = ZString(packageName).Append(" could not be put back as it was: ");
    for (int32_t i = 0; i < outcome.failed.Count(); ++i) text.Append(i > 0 ? ZString(" ") : ZString()).Append(outcome.failed[i]);
    SayTransactionFailure(text.Append(" This is tried again at the next start."));
    return false;
  }
  if (!outcome.undecided.IsEmpty()) {
    ZString text = ZString(packageName).Append(" could not be put back whole:");
    for (const ZString& place : outcome.undecided) text.Append(" \"").Append(place).Append("\"");
    SayTransactionFailure(text.Append(outcome.undecided.Count() > 1 ? " are" : " is")
                              .Append(" neither the installation's file nor the one it replaced; both are left as "
                                      "they are (the old one under its kept name). The next start marks it for a "
                                      "repair."));
  }
  if (outcome.restored > 0 || outcome.removed > 0)
    runContext.log.Write(ZString("  ")
                             .Append(packageName)
                             .Append(" is not installed, its files were put back as they were: ")
                             .Append(ZString::FromUtf8(std::to_string(outcome.restored)))
                             .Append(" restored, ")
                             .Append(ZString::FromUtf8(std::to_string(outcome.removed)))
                             .Append(" new ones removed"));
  return true;
}

void ZPackageEngine::SayTransactionFailure(const ZString& text) {
  runContext.log.Write(ZString("  ").Append(text));
  NoteRunFailure(runContext, text);
  if (!runContext.silentMode) ShowErrorMessage(MarkLabelText(text));
}

bool ZPackageEngine::RecordedTransaction(const ZString& packageName, const std::string& id) {
  try {
    ZDataItem records;
    LoadDataTreeFromFile(records, JoinPath(runContext.userDataFolder, ZString("SettingsPackage.xml")));
    for (ZDataItem* item = records.FirstSubItem(); item != nullptr; item = item->Next()) {
      if (item->GetAttributeText(ZHashedKey("name"), ZString()) != packageName) continue;
      return item->GetAttributeText(ZHashedKey(kTransactionKey), ZString()).ToUtf8() == id;
    }
  } catch (const ZException&) {
  }
  return false;
}

bool ZPackageEngine::MarkForRepair(const ZString& packageName, ZString* why) {
  // Installed, but in no version: an installation of any version writes it again, and a
  // repair takes it; the old version's name would let a request for it be left out.
  const auto mark = [](ZDataItem& item) {
    item.SetAttribute(ZHashedKey("InstalledPackageVersion"), ZVariant(ZString()));
    item.RemoveAttribute(ZHashedKey(kTransactionKey));
  };
  {
    // Loaded records are saved later over the file: they must not claim a version again.
    ZLockGuard list(model.packageListLock);
    ZLockGuard hold(model.stateLock);
    for (ZPackage* package : model.packages) {
      if (package->GetName() != packageName) continue;
      package->installedPackageVersion.Clear();
      if (package->state != nullptr) mark(*package->state);
    }
  }
  const ZString path = JoinPath(runContext.userDataFolder, ZString("SettingsPackage.xml"));
  try {
    // No records: none claims a version of it.
    if (!ZFile::Exists(path)) return true;
    ZDataItem records;
    LoadDataTreeFromFile(records, path);
    bool named = false;
    for (ZDataItem* item = records.FirstSubItem(); item != nullptr; item = item->Next()) {
      if (item->GetAttributeText(ZHashedKey("name"), ZString()) != packageName) continue;
      mark(*item);
      named = true;
    }
    if (!named) return true;
    ZMemoryStream memory;
    records.WriteXml(memory, false, false);
    memory.Seek(0, ZStream::kFromStart);
    // Durable before the journal that says it otherwise goes.
    ZReplaceRun::Gather direct(nullptr);
    ZFile::SaveStreamSafely(path, memory);
  } catch (const ZException& e) {
    *why = e.message;
    return false;
  }
  return true;
}

namespace {

bool IsPluginPlaceholder(const ZString& name) {
  for (const char* p : {"{vstplugins64}", "{vst3plugins64}", "{aaxplugins64}", "{clapplugins64}"})
    if (name.EqualsNoCase(ZString(p))) return true;
  return false;
}

}  // namespace

ZStringArray ZPackageEngine::PluginFolders() {
  ZStringArray folders;
  const int32_t count = std::min(model.placeholderNames.Count(), model.placeholderValues.Count());
  for (int32_t i = 0; i < count; ++i)
    if (IsPluginPlaceholder(model.placeholderNames[i]) && !model.placeholderValues[i].IsEmpty())
      folders.Add(model.placeholderValues[i]);
  for (const char* key : {"VST64PluginsPath", "VST3CustomPath", "CLAPCustomPath"}) {
    const ZString folder = model.packageSettings.GetAttributeText(ZHashedKey(key), ZString());
    if (!folder.IsEmpty()) folders.Add(folder);
  }
  for (const char* format : {"VST", "VST3", "CLAP", "AAX"})
    folders.Add(ZString::FromUtf8(kvplatform::PluginFolder(format)));
  for (const ZString* f : {&selection.vstFolder, &selection.vst3CustomFolder, &selection.clapCustomFolder})
    if (!f->IsEmpty()) folders.Add(*f);
  return folders;
}

namespace {

// The file at path when it is a plain one (no link on its last name) of a size the
// program writes, read as XML; false for anything else.
bool ReadStrictDefinition(const ZString& path, ZDataItem& definition) {
  ZUniqueFd fd(::open(path.ToUtf8().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (16 << 20)) return false;
  try {
    LoadXmlFromFile(definition, path);
    return true;
  } catch (const ZException&) {
    definition.Clear();
    return false;
  }
}

}  // namespace

bool ZPackageEngine::VerifiedPackageFile(const ZJournalHead& head, ZDataItem& definition) {
  const ZString& rel = head.packageFile;
  if (rel.IsEmpty() || head.version.IsEmpty() || !IsSafeRelativePath(rel)) return false;
  const ZString expected = ZString(head.package).Append("_").Append(head.version).Append(".pkgm");
  if (ExtractFileName(rel) != expected) return false;
  const ZString path = JoinPath(runContext.userDataFolder, rel);
  ZUniqueFd fd(::open(path.ToUtf8().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  try {
    ZStringArray digests;
    int64_t size = 0;
    if (!LoadMd5ListFile(GetMd5ListPath(runContext, true, ZString(rel).Append(".md5")), digests, size) ||
        !CoversSize(digests, size) || st.st_size != size)
      return false;
    // Every block its definition is read from matches the list.
    ZCheckedPackageStream checked(fd.get(), digests, size, path);
    ZLargeResourceLibrary library;
    library.ReadHeader(checked);
    if (checked.Damaged()) return false;
    definition.Assign(library);
    return true;
  } catch (const ZException&) {
    return false;
  }
}

ZJournalScope ZPackageEngine::JournalScopeOf(const ZJournalHead& head) {
  ZJournalScopeFacts facts;
  facts.package = head.package;
  facts.binaries = IsPluginBinariesName(head.package);
  try {
    ZDataItem records;
    LoadDataTreeFromFile(records, JoinPath(runContext.userDataFolder, ZString("SettingsPackage.xml")));
    for (ZDataItem* item = records.FirstSubItem(); item != nullptr && !facts.recorded; item = item->Next())
      facts.recorded = item->GetAttributeText(ZHashedKey("name"), ZString()) == head.package;
  } catch (const ZException&) {
  }
  ZDataItem fromFile;
  facts.packageFileVerified = VerifiedPackageFile(head, fromFile);
  if (!facts.recorded && !facts.packageFileVerified) return ZJournalScope();
  if (facts.packageFileVerified) facts.definitions.push_back(&fromFile);
  const ZString userUninstall = JoinPath(runContext.userDataFolder, ZString("Uninstall"));
  const ZString sharedUninstall = JoinPath(runContext.productDataFolder, ZString("Uninstall"));
  // Its definition where the program writes it, and the copy this journal's run kept
  // aside (the previous one, naming the folders a move left).
  std::vector<std::unique_ptr<ZDataItem>> definitions;
  const ZString state = ZString(head.package).Append(".state");
  for (const ZString& folder : {userUninstall, sharedUninstall}) {
    std::vector<ZString> names = {state};
    for (int n = 1; n <= 16; ++n)
      names.push_back(ZString(state).Append(".").Append(ZString::FromUtf8(head.id)).Append(
          n > 1 ? ZString("-").Append(ZString::FromUtf8(std::to_string(n))) : ZString()).Append(".kvnkeep"));
    for (const ZString& name : names) {
      auto definition = std::make_unique<ZDataItem>();
      if (!ReadStrictDefinition(JoinPath(folder, name), *definition)) continue;
      facts.definitions.push_back(definition.get());
      definitions.push_back(std::move(definition));
    }
  }
  for (const ZDataItem* d : facts.definitions) facts.binaries = facts.binaries || IsPluginsItem(*d);

  // Before the package lists are read (a start's recovery) only the system's folders
  // expand; the table is the model's again afterwards.
  const bool built = !model.placeholderNames.IsEmpty();
  if (!built) BuildPathPlaceholders(model);
  struct Unbuild {
    ZManagerModel& model;
    bool built;
    ~Unbuild() {
      if (built) return;
      model.placeholderNames = ZStringArray();
      model.placeholderValues = ZStringArray();
    }
  } unbuild{model, built};
  facts.expandDestination = [&](const ZString& destination) {
    try {
      return ExpandDestinationPlaceholders(model, destination);
    } catch (const ZException&) {
      return ZString();
    }
  };
  const auto placeholder = [&](const char* name) {
    const int32_t at = model.placeholderNames.IndexOfNoCase(ZString(name));
    return at >= 0 && at < model.placeholderValues.Count() ? model.placeholderValues[at] : ZString();
  };
  const auto orSystem = [](const ZString& folder, const char* format) {
    return folder.IsEmpty() ? ZString::FromUtf8(kvplatform::PluginFolder(format)) : folder;
  };
  if (const char* home = std::getenv("HOME")) facts.home = ZString::FromUtf8(home);
  const auto first = [](std::initializer_list<ZString> folders) {
    for (const ZString& f : folders)
      if (!f.IsEmpty()) return f;
    return ZString();
  };
  facts.formatFolders.Add(orSystem(
      first({selection.vstFolder, model.packageSettings.GetAttributeText(ZHashedKey("VST64PluginsPath"), ZString()),
             placeholder("{vstplugins64}")}),
      "VST"));
  facts.formatFolders.Add(orSystem(first({selection.vst3CustomFolder, placeholder("{vst3plugins64}")}), "VST3"));
  facts.formatFolders.Add(orSystem(placeholder("{aaxplugins64}"), "AAX"));
  if (checked.clap || selection.formats.clap)
    facts.formatFolders.Add(orSystem(first({selection.clapCustomFolder, placeholder("{clapplugins64}")}), "CLAP"));
  facts.pluginFolders = PluginFolders();
  facts.dataFolders.Add(ExtractFilePath(runContext.userDataFolder));
  facts.dataFolders.Add(runContext.productDataFolder);
  for (const char* name : {"{userdata}", "{data}"})
    if (!placeholder(name).IsEmpty()) facts.dataFolders.Add(placeholder(name));
  facts.programFolders.Add(runContext.userDataFolder);
  facts.programFolders.Add(userUninstall);
  facts.programFolders.Add(sharedUninstall);
  return DecideJournalScope(facts);
}

bool ZPackageEngine::RecoverJournals(const ZString& packageName) {
  ZStringArray left;
  // The recovery asks for a journal's scope first, then for its folders.
  const ZStringArray failures = RecoverInstallJournals(
      runContext.userDataFolder, [&](const ZString&) { return journalScope_.folders; },
      [&](const ZString& name, const std::string& id) { return RecordedTransaction(name, id); },
      &runContext.log, packageName,
      [&](const ZJournalHead& head) {
        journalScope_ = JournalScopeOf(head);
        return journalScope_.known;
      },
      &left, [&](const ZString&) { return journalScope_.barred; },
      [&](const ZString& name, ZString* why) { return MarkForRepair(name, why); },
      [&](const ZString& name, int dirFd, const std::string& leaf, const kv::io::FileIdentity& identity) {
        return NotedByLastCommit(name, dirFd, leaf, identity);
      });
  journalScope_ = ZJournalScope();
  for (const ZString& f : failures) {
    NoteRunFailure(runContext, f);
    if (!runContext.silentMode) ShowErrorMessage(MarkLabelText(f));
  }
  for (const ZString& l : left) {
    // A journal left as it is stays so for the run: said once, not at each package.
    if (!journalsNamed_.insert(l.ToUtf8()).second) continue;
    runContext.log.Write(l);
    if (runContext.silentMode) {
      std::fprintf(stdout, "%s\n", WithoutLabelMarks(l).ToUtf8().c_str());
      std::fflush(stdout);
    } else {
      ShowErrorMessage(MarkLabelText(l));
    }
  }
  return failures.IsEmpty();
}

void ZPackageEngine::RecoverInterruptedInstallations() {
  RecoverJournals(ZString());
}

void ZPackageEngine::UninstallPackage(ZPackage& package, bool keepInstalledMark, float progressStart) {
  CommitHeldOfSameJournal(package.GetName());
  OperationScope scope(*this, package);
  BeginOperation(package, true);
  // What it removes is kept aside until the records say it is uninstalled.
  auto op = std::make_shared<PackageOperation>(*this, package, true);
  {
    const TransactionHooks hooks(fileOperations, op->transaction, op->files, op->documents);
    try {
      StartOperation(*op, progressStart);
      ZDataItem D;
      ReadXmlFile(GetUninstallDefinitionPath(RunSelection(), op->N, false), D);
      ZDataItem asRead;
      asRead.Assign(D);
      UpdateSelectedComponentsAndPaths(RunSelection(), D, true);
      op->transaction.Begin(runContext.userDataFolder, op->N, package.installedPackageVersion);
      // What an uninstallation cannot remove is only said: its bundles go aside with the
      // commit, one sync of the journal for all.
      op->transaction.RenameAsideAtCommit();
      {
        ZReplaceRun::Gather gather(&op->documents);
        InstallFileItems(D, nullptr, true);
        if (IsPluginsItem(asRead) && CollectFolderChanges(asRead, D, true, false) > 0)
          InstallFileItems(asRead, nullptr, true);
      }
      if (keepInstalledMark)
        package.MarkInstalled();
      else
        package.MarkNotInstalled();
      SetTransactionOf(model, package, ZString::FromUtf8(op->transaction.Id()));
    } catch (const ZException& e) {
      FailOperation(*op, e, std::current_exception());
    }
    op->committing.swap(fileOperations.committing);
  }
  HoldOrCommit(std::move(op));
}

// ---- the previous and the new uninstall definition ---------------------------------------

int32_t ZPackageEngine::CollectFolderChanges(ZDataItem& previous, const ZDataItem& next, bool removeWhenGone,
                                             bool sameFolderTest, ZStringArray* movedFrom) {
  auto& nextRoot = const_cast<ZDataItem&>(next);
  int32_t count = 0;
  const ZString rootFolder = RecordCurrentPaths(previous, &nextRoot, false);
  RecordOldPluginFolders(previous, &nextRoot, rootFolder, removeWhenGone, sameFolderTest, count, movedFrom);
  for (ZDataItem* child = previous.FirstSubItem(); child != nullptr; child = child->Next()) {
    if (!IsCopyItem(*child)) continue;
    const bool d = removeWhenGone || IsUnsupportedClapItem(model.currentPluginVersion, *child);
    ZDataItem* namesake =
        FindCopyItemByName(nextRoot, child->GetAttributeText(ZHashedKey("name"), ZString()));
    const ZString folder = RecordCurrentPaths(*child, namesake, d);
    RecordOldPluginFolders(*child, namesake, folder, d, sameFolderTest, count, movedFrom);
  }
  return count;
}

ZString ZPackageEngine::RecordCurrentPaths(ZDataItem& component, ZDataItem* namesake, bool removeWhenGone) {
  // A copy counts only as a VST3 or CLAP component; the root as the VST one.
  ZString folder = GetInstalledFormatFolder(component, IsCopyItem(component) ? &component : nullptr);
  if (removeWhenGone && folder.IsEmpty() && component.GetAttributeInt(ZHashedKey("enabled"), 0) != 0 &&
      namesake != nullptr && namesake->GetAttributeInt(ZHashedKey("enabled"), 0) == 0) {
    if (IsCopyItem(*namesake)) folder = GetAaxDestination(model, namesake);
    if (!folder.IsEmpty()) component.SetAttribute(ZHashedKey("currentpath"), ZVariant(folder));
  }
  return folder;
}

void ZPackageEngine::RecordOldPluginFolders(ZDataItem& component, ZDataItem* namesake, const ZString& folder,
                                            bool removeWhenGone, bool sameFolderTest, int32_t& count,
                                            ZStringArray* movedFrom) {
  bool remove = false;
  if (folder.IsEmpty()) {
    remove = false;
  } else if (namesake == nullptr) {
    remove = removeWhenGone;
  } else if (namesake->GetAttributeInt(ZHashedKey("enabled"), 0) != 0 ||
             namesake->GetAttributeInt(ZHashedKey("arm64x"), 0) != 0) {
    const ZString now = namesake->GetAttributeText(ZHashedKey("currentpath"), ZString());
    const bool same = sameFolderTest ? AreSameFolders(runContext, now, folder) : PathsEqual(now, folder);
    remove = !same;
    if (remove && movedFrom != nullptr) movedFrom->Add(folder);
  } else {
    remove = removeWhenGone;
  }
  SetInt8(component, "enabled", remove);
  if (remove) {
    runContext.log.Write(ZString("  Plugins to remove from the old folder ").Append(folder));
    ++count;
  }
}

bool ZPackageEngine::ReadPreviousUninstallDefinition(const ZString& packageName, const ZDataItem& next,
                                                     ZDataItem& previous) {
  try {
    if (!IsPluginsItem(next)) return false;
    const ZString path = GetUninstallDefinitionPath(RunSelection(), packageName, false);
    if (!ZFile::Exists(path)) return false;
    ReadXmlFile(path, previous);
    ZDataItem copy;
    copy.Assign(previous);
    return CollectFolderChanges(copy, next, selection.applyFormatChanges, false) > 0;
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Cannot read the previous uninstall definition of ")
                             .Append(packageName)
                             .Append(": ")
                             .Append(e.message));
    previous.Clear();
    return false;
  }
}

bool ZPackageEngine::PlanFormatChangeReinstall(const ZDataItem& previous, const ZDataItem& next,
                                               ZDataItem& plan) {
  try {
    if (!IsPluginsItem(previous) || !IsPluginsItem(next) ||
        next.GetAttributeInt(ZHashedKey("detectitems"), 0) == 0)
      return false;
    plan.Assign(next);
    const ZComponentSelection run = RunSelection();
    auto& previousRoot = const_cast<ZDataItem&>(previous);
    int32_t count = 0;
    auto select = [&](ZDataItem& component, ZDataItem* namesake, bool namesakeIsCopy) {
      ZFormatChangeContext context{run, namesake, nullptr, 0};
      SelectItemForFolderChange(context, component, namesake, namesakeIsCopy);
      if (context.counter == 0) return;
      runContext.log.Write(
          ZString(
              "  The plugin formats or their folders have changed, installing all installed plugins into ")
              .Append(component.GetAttributeText(ZHashedKey("currentpath"), ZString())));
      ++count;
    };
    select(plan, &previousRoot, false);
    for (ZDataItem* child = plan.FirstSubItem(); child != nullptr; child = child->Next())
      if (IsCopyItem(*child))
        select(*child,
               FindCopyItemByName(previousRoot, child->GetAttributeText(ZHashedKey("name"), ZString())),
               true);
    return count > 0;
  } catch (const ZException& e) {
    runContext.log.Write(
        ZString("  Cannot compare the plugin formats with the previous uninstall definition: ")
            .Append(e.message));
    return false;
  }
}

bool ZPackageEngine::KeepUncheckedFormats(const ZDataItem& previous, const ZDataItem& next,
                                          ZDataItem& merged) {
  try {
    if (selection.applyFormatChanges || !IsPluginsItem(previous) || !IsPluginsItem(next)) return false;
    merged.Assign(next);
    const ZComponentSelection run = RunSelection();
    auto& previousRoot = const_cast<ZDataItem&>(previous);
    int32_t count = 0;
    auto keep = [&](ZDataItem& component, ZDataItem* namesake, ZDataItem* copyItem) {
      ZFormatChangeContext context{run, namesake, nullptr, 0};
      KeepUncheckedFormatItem(context, component, namesake, copyItem);
      if (context.counter == 0) return;
      const ZString folder = component.GetAttributeText(ZHashedKey("currentpath"), ZString());
      runContext.log.Write(
          ZString("  The plugins stay in ").Append(folder).Append(", the uninstall definition keeps it."));
      ++count;
    };
    keep(merged, &previousRoot, nullptr);
    for (ZDataItem* child = merged.FirstSubItem(); child != nullptr; child = child->Next())
      if (IsCopyItem(*child))
        keep(*child,
             FindCopyItemByName(previousRoot, child->GetAttributeText(ZHashedKey("name"), ZString())),
             child);
    return count > 0;
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Cannot keep the unchecked plugin formats in the uninstall definition: ")
                             .Append(e.message));
    return false;
  }
}

void ZPackageEngine::InstallChangedFormatsForInstalledPlugins(ZDataItem& plan, ZPackage& package,
                                                              ZLargeResourceLibrary* library) {
  fileOperations.enabledItems.Free();
  for (const ZPluginRecord* record : model.pluginRecords)
    if (record->installed && !record->uninstallRequested)
      fileOperations.enabledItems.AppendAll(record->Plugins());
  for (int32_t i = fileOperations.enabledItems.Count() - 1; i >= 0; --i) {
    for (const ZString& requested : package.workList1) {
      if (SameNameNoCase(fileOperations.enabledItems[i], requested)) {
        fileOperations.enabledItems.RemoveAt(i);
        break;
      }
    }
  }
  if (!fileOperations.enabledItems.IsEmpty()) InstallFileItems(plan, library, false);
}

bool ZPackageEngine::RemovePluginsFromOldFolders(ZDataItem& previous, const ZDataItem& next,
                                                 ZPackage& package, ZLargeResourceLibrary* library) {
  ZStringArray movedFrom;
  if (CollectFolderChanges(previous, next, selection.applyFormatChanges, true, &movedFrom) == 0) return true;
  bool clapMustGo = false;
  for (ZDataItem* child = previous.FirstSubItem(); child != nullptr; child = child->Next()) {
    if (!IsCopyItem(*child) || child->GetAttributeInt(ZHashedKey("enabled"), 0) == 0 ||
        !IsUnsupportedClapItem(model.currentPluginVersion, *child))
      continue;
    SetInt32(*child, "enabled", 0);
    clapMustGo = true;
  }
  std::unique_ptr<ZDataItem> clapTree;
  if (clapMustGo) {
    clapTree = std::make_unique<ZDataItem>();
    clapTree->Assign(previous);
    SetInt32(*clapTree, "enabled", 0);
    SetInt32(*clapTree, "detectitems", 0);
    for (ZDataItem* child = clapTree->FirstSubItem(); child != nullptr; child = child->Next())
      if (IsCopyItem(*child))
        SetInt8(*child, "enabled", IsUnsupportedClapItem(model.currentPluginVersion, *child));
  }

  // Files that the new package no longer has stay where they are.
  ZPtrArray<ZDataItem> nextFiles;
  next.CollectSubItemsRecursive(ZString("file"), nextFiles);
  ZStringArray names;
  for (ZDataItem* file : nextFiles) names.Add(file->GetAttributeText(ZHashedKey("name"), ZString()));
  nextFiles.Clear(true, true);
  names.SortWith([](const ZString& a, const ZString& b) { return a.CompareRangeNoCase(0, b, 0); });
  ZPtrArray<ZDataItem> previousFiles;
  previous.CollectSubItemsRecursive(ZString("file"), previousFiles);
  for (ZDataItem* file : previousFiles) {
    const ZString name = file->GetAttributeText(ZHashedKey("name"), ZString());
    const bool found = std::binary_search(
        names.begin(), names.end(), name,
        [](const ZString& a, const ZString& b) { return a.CompareRangeNoCase(0, b, 0) < 0; });
    if (!found) file->SetName(ZString("skipped"));
  }
  previousFiles.Clear(true, true);

  fileOperations.enabledItems = package.workList1;
  for (const ZPluginRecord* record : model.pluginRecords)
    if (record->installed) fileOperations.enabledItems.AppendAll(record->Plugins());
  fileOperations.moveAsideLockedFiles = true;
  const int32_t before = fileOperations.filesNotRemoved.Count();
  const int32_t presetsBefore = fileOperations.presetsLeftInOldFolders.Count();
  bool result = true;
  try {
    InstallFileItems(previous, library, true);
    if (clapTree) {
      runContext.log.Write(ZString("  The kernel does not support CLAP, removing all CLAP plugins."));
      InstallFileItems(*clapTree, library, true);
    }
    result = fileOperations.filesNotRemoved.Count() == before;
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Cannot remove the plugins from their old folders: ").Append(e.message));
    result = false;
  }
  fileOperations.moveAsideLockedFiles = false;
  // Presets that stay where a format was switched off or CLAP removed have no new folder
  // to go to: only those of a move are named.
  ZStringArray& presets = fileOperations.presetsLeftInOldFolders;
  for (int32_t i = presets.Count() - 1; i >= presetsBefore; --i) {
    bool moved = false;
    for (const ZString& folder : movedFrom) moved = moved || LiesIn(presets[i], folder);
    if (!moved) presets.RemoveAt(i);
  }
  return result;
}

// ---- the window's folder-change check ---------------------------------------------------

ZString ZPackageFolderComparison::UninstallDefinitionPath(const ZString& packageName) {
  return GetUninstallDefinitionPath(engine_.RunSelection(), packageName, false);
}

int32_t ZPackageFolderComparison::CountChangedPluginFolders(const ZDataItem& installed) {
  if (!IsPluginsItem(installed)) return 0;
  ZDataItem asRead;
  asRead.Assign(installed);
  ZDataItem current;
  current.Assign(installed);
  UpdateSelectedComponentsAndPaths(engine_.RunSelection(), current, false);
  return engine_.CollectFolderChanges(asRead, current, false, false);
}
