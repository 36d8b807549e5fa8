// Installing and removing the files of a component definition: InstallFileItems
// carries out one definition (its root target and its "copy" targets, the programs it
// runs, the once-only record); PerformFileOperations walks the "file" and "dir"
// entries of one target folder; the recoveries decide what happens to a file that
// cannot be written, merged or deleted.
//
//   FileOperationContext context;
//   context.enabledItems = ...;
//   context.showMessage = [&](auto&&... a) { return engine.ShowDialogFromWorker(...); };
//   InstallFileItems(context, definition, &library, nullptr, &statusLabel, false);
//   report context.filesNotInstalled / filesNotRemoved at the end of the run
//
// Pitfalls:
//  - Entry names come from packages and ".state" files: every one is checked, and all
//    writes and deletions act inside the target folder without following links. A
//    link or a mount on the way is refused for that entry (logged, skipped).
//  - A file is written beside its target and renamed over it (ZFile::ReplaceInsideFolder):
//    a failed write keeps the old file and puts the path into filesNotInstalled; a
//    damaged package ends the run. With a transaction, every file replaced, merged into
//    or removed is kept aside first and every file and folder made is noted, so that a
//    package that fails is taken back whole.
//  - "execute" runs only a program that the definition's own file tree installed, by
//    argument vector.
//  - With context.commit (an installation), the walks' files wait in that run until
//    CommitPackagesTogether puts them in place with the package's documents; a program
//    to run is put in place before it runs.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "core/array.h"
#include "core/datetime.h"
#include "core/exception.h"
#include "core/string.h"

class ZDataItem;
class ZInstallTransaction;
class ZLabelUpdater;
class ZLargeResourceLibrary;
class ZReplaceRun;
struct ZRunContext;

struct FileOperationContext {
  // Not zeroed: an installation touches only as much of it as its largest file takes.
  FileOperationContext() : copyBuffer(std::make_unique_for_overwrite<uint8_t[]>(1048576)) {}

  ZLargeResourceLibrary* library = nullptr;
  std::unique_ptr<uint8_t[]> copyBuffer;
  int64_t totalBytes = 0;
  int64_t doneBytes = 0;
  int32_t totalFiles = 0;
  int32_t doneFiles = 0;
  // Handed to the presets merge as the window its questions belong to.
  void* presetManager = nullptr;
  ZLabelUpdater* statusLabel = nullptr;
  // The run: its log and whether it is silent (null: no log, not silent).
  ZRunContext* run = nullptr;
  float progressStart = 0.0f;
  // Text, rich text, three captions, default answer -> 1, 2 or 3.
  std::function<int32_t(const ZString&, bool, const ZString&, const ZString&, const ZString&, int32_t)> showMessage;
  ZStringArray enabledItems;
  // Every file not removed (an old uninstall definition naming one is kept). Each is
  // taken to be in use unless removalErrors holds the system's other words for it.
  ZStringArray filesNotRemoved;
  struct RemovalError {
    ZString path, text;  // the text names the file
  };
  std::vector<RemovalError> removalErrors;
  ZStringArray filesNotInstalled;
  // Why each file of filesNotInstalled was not: the words naming it (the system's where
  // it said any), and whether the system called it busy (EBUSY, ETXTBSY).
  struct InstallError {
    ZString path, text;
    bool busy;
  };
  std::vector<InstallError> installErrors;
  // Files of an installation that were not left out as disabled (installed, found
  // identical, or failed): none means the package put nothing of its own in place.
  int32_t filesTaken = 0;
  // With a list here, each file an installation puts in place or finds there already.
  ZStringArray* placedFiles = nullptr;
  bool moveAsideLockedFiles = false;
  // Presets files a plug-in's move left in its old folder: they may hold the user's own
  // presets, so they stay, and the end of the run names them.
  ZStringArray presetsLeftInOldFolders;
  // The installation's transaction (null: files change for good, as an uninstallation does).
  ZInstallTransaction* transaction = nullptr;
  // An installation's files written and waiting for their renames: with a run here, the
  // walks leave them pending in it, for CommitPackagesTogether to put in place together
  // with the package's records.
  struct PendingWrite {
    ZDataItem* entry;
    ZString base, rel;
    ZDateTime time;
    bool exists;
    int64_t bytes;
  };
  ZReplaceRun* commit = nullptr;
  std::vector<PendingWrite> committing;
};

struct FileOperationOptions {
  uint8_t uninstall = 0;
  uint8_t ignoreSubdirs = 0;
  uint8_t detectItems = 0;
  uint8_t mergePresets = 1;
  ZStringArray extensionSources;
  ZStringArray extensionTargets;
  ZString detectItemsPostfix;
  uint8_t detectItemsNoMBPostfix = 0;
};

extern const char RewriteFileDialogText[];
extern const char CorruptPresetDialogText[];

void InstallFileItems(FileOperationContext& context, ZDataItem& component, ZLargeResourceLibrary* library,
                      void* presetManager, ZLabelUpdater* statusLabel, bool uninstall);
void PerformFileOperations(FileOperationContext& context, ZString targetFolder, ZDataItem& item, bool rewritable,
                           FileOperationOptions& options);
bool IsValidItemName(ZString name);
// One package's part of a commit: its transaction, its pending files (and the walk's
// notes of them) and its documents; after the commit, whether all of it is in place or
// the failure that ended its step.
struct PackageCommit {
  ZInstallTransaction* transaction = nullptr;
  ZReplaceRun* files = nullptr;
  std::vector<FileOperationContext::PendingWrite> committing;
  ZReplaceRun* documents = nullptr;
  ZLargeResourceLibrary* library = nullptr;
  ZStringArray* placedFiles = nullptr;
  bool whole = false;
  std::exception_ptr failure;
};
// Puts the packages' pending files in place, each package's followed by its documents,
// and then the records (null: none), with the syncs of one run: the journals and every
// temporary go to the disk together before the first rename. A file that failed there is
// written again alone; a package with a file still not in place has its documents
// dropped and is not whole, and then the records are dropped too (for the caller to put
// that package back and save them again). Whether the records are in place.
bool CommitPackagesTogether(FileOperationContext& context, std::vector<PackageCommit>& packages, ZReplaceRun* records);
// Puts the pending files of context.commit in place now (syncs of their own).
void FlushPendingFiles(FileOperationContext& context);

// ---- Recoveries ---------------------------------------------------------------------
bool MoveLockedFileAside(const FileOperationContext& c, const ZString& path);
void HandleDeleteFailure(FileOperationContext& context, const ZString& path, const ZException& e);
// Puts path into filesNotRemoved; the text of a failure the system did not call busy
// (EBUSY, ETXTBSY: err) goes into removalErrors.
void NoteFileNotRemoved(FileOperationContext& context, const ZString& path, int err, const ZString& text);
// Puts path into filesNotInstalled and its words (text, the system's error err or 0)
// into installErrors.
void NoteFileNotInstalled(FileOperationContext& context, const ZString& path, int err, const ZString& text);
// A file that could not be written or merged. True: try again. May throw "Installation
// has been cancelled". attempt counts the tries of a silent run, which gives up after 20;
// null for a presets merge, which a silent run does not try again.
bool HandleOpenForWriteFailure(FileOperationContext& context, const ZString& path, bool existing,
                               int32_t* attempt, const ZException& e);
// True: merge into the existing file.
bool CheckExistingPresetFile(FileOperationContext& context, const ZString& path);

// The once-only record, "InstallerComponents.xml" in the user data folder.
ZString InstalledComponentsPath();
