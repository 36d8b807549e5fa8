// A package's installation as one transaction over the files it touches, after the
// manner of dpkg's unpack: every file it replaces or removes is kept aside in its own
// folder under "<name>.kvnkeep" (a hard link, or the file renamed there: no copy crosses
// a file system), every file and folder it creates is noted. Commit drops the kept
// files once the package's records are saved; Rollback puts every kept file back and
// removes what was created. A journal beside the records lists all of it before it
// happens, so that the next run can finish or undo a run that was killed.
//
//   ZInstallTransaction t(log);
//   t.Begin(InstallJournalPath(userData, name), name, version);
//   ... the walk calls KeepAside / MoveAside / Creating / CreatingFolder ...
//   save the records; t.Commit();         on an exception: t.Rollback();
//
// Pitfalls:
//  - Journal lines are written before the change they name; a line the kill cut off
//    names nothing that happened.
//  - The kept files of a kill are finished or undone by RecoverInstallJournal before
//    the package's folders are touched again (at start-up and before its next install).
#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/string.h"

class ZRunLog;

class ZInstallTransaction {
 public:
  explicit ZInstallTransaction(ZRunLog* log) : log_(log) {}
  ~ZInstallTransaction();
  ZInstallTransaction(const ZInstallTransaction&) = delete;
  ZInstallTransaction& operator=(const ZInstallTransaction&) = delete;

  void Begin(const ZString& journal, const ZString& package, const ZString& version);
  bool Active() const { return journalFd_ >= 0; }
  // The entry leaf of folder dirFd is about to be replaced or merged into: a link to it
  // (a copy beside it where the file system has no links) is kept. Throws.
  void KeepAside(int dirFd, const std::string& leaf, const ZString& path);
  // The same for a path outside a walk (a record).
  void KeepAside(const ZString& path);
  // The entry is to go: it is renamed aside instead, and goes at the commit. Throws.
  void MoveAside(int dirFd, const std::string& leaf, const ZString& path);
  // A file (and its "<name>.kvnnew" temporary) or a folder about to be made where none was.
  void Creating(const ZString& path);
  void CreatingFolder(const ZString& path);
  // Drops the kept files and the journal.
  void Commit();
  // Puts back what was kept, removes what was created; the counts for the log.
  void Rollback(int32_t* restored, int32_t* removed);

 private:
  void Note(char kind, const ZString& path);
  void End();

  ZRunLog* log_;
  int journalFd_ = -1;
  std::string journal_;
  std::set<std::string> noted_;
  std::vector<std::pair<char, std::string>> entries_;
};

// The journal of a package's installation in the records' folder.
ZString InstallJournalPath(const ZString& recordsFolder, const ZString& package);

// Finishes or undoes the installation a journal names: complete(package, version) tells
// whether the records call that version installed. Logs which, and leaves no kept or
// temporary file. False when there was no journal.
bool RecoverInstallJournal(const ZString& journal, const std::function<bool(const ZString&, const ZString&)>& complete,
                           ZRunLog* log);
// Every journal in the records' folder.
void RecoverInstallJournals(const ZString& recordsFolder,
                            const std::function<bool(const ZString&, const ZString&)>& complete, ZRunLog* log);
