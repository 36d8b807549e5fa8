// A package's installation (or uninstallation) as one transaction over the files it
// touches, after the manner of dpkg's unpack: every file it replaces or removes is kept
// aside in its own folder under a name that carries the transaction's id (a hard link,
// or a whole copy where the file system has none), every file and folder it creates is
// noted with the identity it was made with. Commit drops the kept files once the
// package's records, which name the transaction's id, are saved; Rollback puts every
// kept file back and removes what it made. A journal beside the records lists all of it
// before it happens, so that the next run can finish or undo a run that was killed.
//
//   ZInstallTransaction t(log);
//   t.Begin(userData, name, version);
//   ... the walk calls KeepAside / MoveAside / Creating / Made / CreatingFolder ...
//   before the commit's renames: t.RemoveMoved(); save the records with t.Id();
//   t.Commit();                                  on an exception: t.Rollback(...);
//
// Pitfalls:
//  - The journal is read back as outside input: a journal that is damaged or is no
//    plain file is never acted on; it is set aside (or, when it is no journal of ours,
//    left) and said. One of a package the caller does not know, or naming a folder that
//    is none of the package's (the caller decides both, from what the program wrote),
//    is left as it is and said.
//  - Undo acts only on what the run made (inode, generation, size and change time, noted
//    once the file was in place, reached from its folder without crossing a mount) and on
//    kept names that carry its id; anything else at a place is left and named. No device
//    number or file system id decides: both change when a disk comes back.
//  - The folders the run writes into are held from its first write to the end of its
//    commit or undo, not opened again by path (only where descriptors ran out).
//  - A journal line that cannot be written or put on the disk throws ZJournalFailure:
//    the step ends there, before anything the line was to precede.
//  - A failed step keeps the journal and its kept files: the next start tries again.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/array.h"
#include "core/exception.h"
#include "core/string.h"
#include "io/file_identity.h"
#include "io/folder_place.h"
#include "io/unique_fd.h"

class ZRunLog;
struct stat;

// What recovery or a rollback did, for the log and the run's end.
struct ZTransactionOutcome {
  int32_t restored = 0;
  int32_t removed = 0;
  // Places left as they were because what is there is not what the run made.
  ZStringArray left;
  // Of those, the places of a kept file where something else stands now: neither version
  // is whole there, and no later start can tell more.
  ZStringArray undecided;
  // Steps that failed (their journal stays); empty when all went.
  ZStringArray failed;
  bool Ok() const { return failed.IsEmpty(); }
};

// The journal could not be written or put on the disk: the package's step fails whole.
class ZJournalFailure : public ZException {
 public:
  using ZException::ZException;
};

class ZInstallTransaction {
 public:
  explicit ZInstallTransaction(ZRunLog* log) : log_(log) {}
  ~ZInstallTransaction();
  ZInstallTransaction(const ZInstallTransaction&) = delete;
  ZInstallTransaction& operator=(const ZInstallTransaction&) = delete;

  // Starts a journal of its own in recordsFolder, its head naming the package, the
  // version and the package file it installs from (relative to recordsFolder; empty for an
  // uninstallation). Throws.
  void Begin(const ZString& recordsFolder, const ZString& package, const ZString& version,
             const ZString& packageFile = ZString());
  bool Active() const { return journalFd_ >= 0; }
  // The id the records name once the transaction is committed.
  const std::string& Id() const { return id_; }
  // The entry leaf of folder dirFd is about to be replaced or merged into: a link to it
  // (a whole copy where the file system has no links) is kept. Throws.
  void KeepAside(int dirFd, const std::string& leaf, const ZString& path);
  // The same for one of the program's own documents (a definition) outside a walk.
  void KeepAside(const ZString& path);
  // The entry is to go: a link to it is kept and the entry itself goes with the commit's
  // renames (RemoveMoved); a folder, or a file that cannot be linked, is renamed aside
  // now, after the journal is on the disk (with RenameAsideAtCommit, in RemoveMoved).
  // Throws.
  void MoveAside(int dirFd, const std::string& leaf, const ZString& path);
  // From here until the end, MoveAside renames at the commit, after one sync of the
  // journal for all of its entries: for a walk that decides nothing by whether an entry
  // could go (its failures are said with the commit's).
  void RenameAsideAtCommit() { renameAtCommit_ = true; }
  // A file (and its temporary) or a folder about to be made where none was.
  void Creating(const ZString& path);
  void CreatingFolder(const ZString& path);
  // Another program saved path (a file the run merges into) while the run held its
  // commit, and the run left that save in place of its own file: the undo keeps it and
  // drops what the run kept of the file before it. Throws ZJournalFailure.
  void Yield(const ZString& path);
  // The temporary of leaf in folder dirFd was opened (st names its inode only), written
  // whole, or renamed over the leaf (ZReplaceRun::made's stages); fd, when open, tells
  // its inode's generation too.
  void Made(int dirFd, const std::string& leaf, const struct stat& st, ZReplaceRun::Stage stage, int fd = -1);
  // The journal's lines so far on the disk, before a step that they must precede. Throws.
  void SyncJournal();
  // The same by a sync of the journal's whole file system, so that what was written
  // there (a run's temporaries) is on the disk with it; the file system's device. On
  // the file system synced (its device), synced after the journal's last line, it is on
  // the disk already. Throws ZJournalFailure.
  dev_t SyncWithFileSystem(std::optional<dev_t> synced = std::nullopt);
  // The entries MoveAside kept by a link go, those it left to be renamed aside are; after
  // the journal is on the disk, before the commit's renames. The paths that could not go, with the system's error (they stay at
  // the commit too); throws ZJournalFailure, with every entry still there, when the
  // journal cannot be synced.
  std::vector<std::pair<ZString, int>> RemoveMoved();
  // The records name the id now: drops the kept files and the journal. False (the journal
  // kept for the next start) when a step failed; outcome says which.
  bool Commit(ZTransactionOutcome* outcome = nullptr);
  // Commit of each transaction, whose records name it now, their kept files removed side
  // by side on up to 8 threads where there are many; each outcome as its own Commit would
  // give it, in the journal's order.
  static void CommitTogether(std::span<ZInstallTransaction* const> transactions,
                             std::span<ZTransactionOutcome* const> outcomes);
  // Puts back what was kept, removes what was made.
  ZTransactionOutcome Rollback();
  // What the names of the package's journals start with (the recovery of one package
  // takes every journal of that start).
  static std::string JournalStem(const ZString& package);

  // The kinds of the journal's records (with its reading).
  enum class Record : char;

 private:
  struct Aside;
  // A link to (or a copy of) the entry under a kept name, noted as kind first.
  void Keep(Record kind, int dirFd, const std::string& leaf, const ZString& path);
  // What Keep and MoveAside note before they act: the entry's stat, its folder, its kept
  // name and its record's fields. False when it is not there; throws `failure`.
  bool NoteAside(Record kind, int dirFd, const std::string& leaf, const ZString& path, const char* failure,
                 Aside* aside);
  // The folder's number in the journal; dirFd, the folder itself, is held from then on.
  int32_t Root(const ZString& folder, int dirFd = -1);
  void Line(const std::vector<std::string>& fields);
  // Finishes (or undoes) what the journal says, in the folders held.
  bool Apply(bool finish, ZTransactionOutcome* out);
  void End(bool removeJournal, ZTransactionOutcome* out = nullptr);

  ZRunLog* log_;
  int journalFd_ = -1;
  bool unsynced_ = false;
  bool named_ = false;  // the journal's own name is on the disk
  int lineError_ = 0;   // a line could not be written: no other may follow it
  bool unnoted_ = false;  // an entry was put in place, and its line could not be written
  std::string journal_;
  std::string id_;
  std::string text_;  // what was written, read back for commit and rollback
  std::map<std::string, int32_t> roots_;
  std::set<std::string> noted_;
  struct Moved {
    int32_t root;
    std::string leaf;
    dev_t dev;
    ino_t ino;
  };
  std::vector<Moved> moved_;
  std::vector<ZUniqueFd> rootFds_;  // by root: -1 until the run writes into it
  struct Renamed {
    Moved entry;
    std::string kept;
    ZString path;
  };
  std::vector<Renamed> renames_;  // entries to rename aside at the commit
  bool renameAtCommit_ = false;
  std::set<std::pair<int32_t, std::string>> spared_;  // moved entries that could not go
};

// Folders a journal may name: the package's plug-in folders, data and records folders.
// A journal's folder counts when it is one of them or lies below one.
using ZKnownFolders = std::function<ZStringArray(const ZString& package)>;
// Folders that barred names for a package are none of its own, also where they lie below
// one of its known folders (the plug-in folders below the maker's data folder, for a data
// package): a journal naming one is refused.
// Whether the records name transaction id as the package's last.
using ZRecordsName = std::function<bool(const ZString& package, const std::string& id)>;

// What a journal's head says its run was doing: written before its first destructive step.
struct ZJournalHead {
  std::string id;
  ZString package, version;
  // The package file it installed from, relative to the records' folder; empty in a
  // journal of an uninstallation or of an earlier version of the program.
  ZString packageFile;
};

// Whether what the manager kept before a journal was made names its package (null: any).
// Asked before known and barred, for the same journal.
using ZPackageKnown = std::function<bool(const ZJournalHead& head)>;
// Puts into the package's records, on the disk, that neither version of it is installed
// whole, so that a repair or an installation writes it again; false with why when they
// could not be written. Null: nothing can be marked.
using ZMarkForRepair = std::function<bool(const ZString& package, ZString* why)>;
// Whether the entry leaf of the open folder dirFd was, with identity, a file the package's
// last commit put there, as it put it: the package's own, none of the user's. Null: none is.
using ZPackageFileNoted = std::function<bool(const ZString& package, int dirFd, const std::string& leaf,
                                             const kv::io::FileIdentity& identity)>;

// Finishes (committed: its own record, or the records name its id) or undoes every
// journal in the records' folder (only those of packageFileName's package when it is not
// empty). Logs each; a journal that cannot be trusted is set aside and said; a step that
// fails keeps the journal. The failures for the caller to say, empty when all went. One
// of a package that ours does not know, or that names a folder which is none of the
// package's, is left as it is, its words in *left (no failure: the package's own
// operation looks at it again before it begins). Where a place holds neither the run's
// file nor the one it kept, the journal goes only once markForRepair has put that in the
// package's records; then a kept file that noted says is the package's own goes (the
// repair writes it again), and one that may be the user's stays, said in the log.
ZStringArray RecoverInstallJournals(const ZString& recordsFolder, const ZKnownFolders& known,
                                    const ZRecordsName& recorded, ZRunLog* log,
                                    const ZString& package = ZString(), const ZPackageKnown& ours = nullptr,
                                    ZStringArray* left = nullptr, const ZKnownFolders& barred = nullptr,
                                    const ZMarkForRepair& markForRepair = nullptr,
                                    const ZPackageFileNoted& noted = nullptr);
