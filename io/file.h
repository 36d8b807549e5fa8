// ZFile: the file-system operations, all static and stateless.
//
// Queries that answer yes or no never throw; every other failure throws a
// ZException whose message names the operation and the path, followed by the
// system's error text.
//
// Linux meanings: a name beginning with "." is hidden; "read-only" is the
// missing write permission; drives and volumes are the mount points of the
// mount table; the tree deletion removes links and never follows them, nor
// enters a file system mounted inside the tree.
#pragma once

#include <time.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/string.h"

class ZDateTime;
class ZFileList;
class ZFileListEntry;
class ZFileNameFilter;
class ZFileStream;
class ZStream;
class ZStringArray;
struct stat;

// A failed system call of the file layer: its message holds the system's words, error
// its number, for a caller whose answer depends on it (a file that is busy).
class ZSystemError : public ZException {
 public:
  ZSystemError(const ZString& message, int error) : ZException(ZString(), message, 0), error(error) {}
  int error;
};

// Drive types of ZVolumeInfo.
enum : int32_t {
  kDriveFixed = 0,
  kDriveRemovable = 1,
  kDriveRemote = 2,
  kDriveOptical = 3,
  kDriveRamDisk = 4,
  kDriveUnknown = 5,
};

struct ZVolumeInfo {
  ZString path;  // as queried, ending in a separator unless empty
  ZString label;
  ZString fileSystem;
  int32_t driveType = kDriveUnknown;
  uint64_t totalBytes = 0;
  uint64_t freeBytes = 0;  // available to the calling user
};

class ZFile {
 public:
  // ---- Queries ----
  static bool Exists(const ZString& path);
  static bool IsDirectory(const ZString& path);
  static bool IsRemovableOrRemoteDrive(const ZString& path);
  static bool IsHiddenEntry(const ZString& folder, const ZString& name);
  static bool PathExists(const ZString& path);
  static bool DirectoryExists(const ZString& path);
  // Whether the plain file at the path (not behind a final link) holds exactly these
  // bytes: a save of what is there already is left out. False when it cannot be read.
  static bool HoldsBytes(const ZString& path, const void* bytes, int64_t size);
  // The size of a plain file, never opened; -1 for anything else at the path (nothing,
  // a folder, a FIFO, a device, a link).
  static int64_t GetFileSize(const ZString& path);
  // Times in UTC; absent (null) outputs are skipped.
  // A file time of stat's (UTC, whole seconds), as GetFileTime gives it.
  static ZDateTime TimeOf(const struct timespec& ts);
  static void GetFileTime(const ZString& path, ZDateTime* creation, ZDateTime* lastWrite,
                          ZDateTime* lastAccess);
  // Absent (null) times stay unchanged. Linux keeps no settable creation time.
  static void SetFileTime(const ZString& path, const ZDateTime* creation, const ZDateTime* lastWrite,
                          const ZDateTime* lastAccess);
  static void GetDriveList(ZStringArray& drives);
  static ZVolumeInfo GetVolumeInfo(const ZString& path);
  static void SetCurrentDirectory(const ZString& path);
  static ZString ToWindowsSeparators(const ZString& path);

  // ---- Listings (io/file_list.h) ----
  // Throws when a non-empty path is no folder; a folder that cannot be read
  // lists nothing.
  static void GetFileList(ZFileList& list, const ZString& path, bool includeFolders, bool includeFiles,
                          const ZFileNameFilter* filter);
  static bool NextFileListEntry(ZFileList& list, ZFileListEntry& entry);
  static void CloseFileList(ZFileList& list);
  // Appends the entries below folder as paths relative to it (prefix joined in
  // front). Never throws: a failure ends the walk with what was found.
  static void GetFileListRecursed(bool includeFolders, bool includeFiles, const ZString& folder,
                                  const ZString& prefix, bool recurse, ZStringArray& result,
                                  const ZFileNameFilter* filter, const ZFileNameFilter* folderFilter);
  // The picture for a path from the registered source (io/file_list.h); null
  // without one.
  static void* GetFileTypeIcon(const ZString& path);

  // ---- Installed software (io/installed_software.h) ----
  static bool HasSetupState(const ZString& folder);
  // The folder of an installed program of the maker; throws when none is found.
  static ZString GetSoftwareInstallationPath(const ZString& programName);

  // ---- Changes ----
  static void DeleteFile(const ZString& path);
  // False when the folder already exists.
  static bool CreatePath(const ZString& path);
  static bool CreatePathRecursive(const ZString& path);
  // Never replaces an existing target.
  static void RenameFile(const ZString& from, const ZString& to, bool skipWhenSame);
  static void RemoveDirectory(const ZString& path);
  static void CopyFile(const ZString& source, const ZString& target);
  static void CopyFileToFolder(const ZString& source, const ZString& folder);
  // Replaces the file with the rest of the stream; a crash or failure at any
  // point leaves either the old or the new file whole at the path. Under a
  // ZReplaceRun::Gather it joins that run and is in place once the run finishes; under
  // ZUnsyncedSaves it is not synced (folder_place.h).
  static void SaveStreamSafely(const ZString& path, ZStream& stream);
  // The same for data that is written rather than read: write fills the new file (and
  // throws to keep the old one); only when it returns does the new file replace the old.
  static void WriteFileSafely(const ZString& path, const std::function<void(ZFileStream& out)>& write);
  // The temporary those two write beside the file: its name with kTemporaryEnding
  // appended. The ending carries the program's mark, so that a clean-up can tell the
  // program's own leftovers from a user's "notes.~tmp".
  static constexpr char kTemporaryEnding[] = ".kiverno.~tmp";
  // Whether a bare name is such a temporary (a name before the ending, and the ending),
  // or one of ReplaceInsideFolder's (TemporaryName).
  static bool IsOwnTemporaryName(const std::string& name);
  // Opens the file for reading with a shared lock (flock), so that a writer holding
  // the exclusive lock keeps it from being read half written and the lock keeps such
  // writers out while the descriptor is open. Up to attempts tries, delayMs apart on
  // the clock (core/clock.h); the descriptor (the caller closes it), or -1 when no try
  // opened and locked the file.
  static int OpenSharedLocked(const ZString& path, int32_t attempts, int32_t delayMs);

  // ---- Tree deletion ----
  static void DeleteDirectoryTree(const ZString& path);
  static void DeleteTreeRecursive(const ZString& path);

  // ---- Operations confined to a folder ----
  // For names that come from data. The relative path is refused by its text
  // when it could leave the folder ("..", a leading separator, a colon); then
  // every component is opened relative to the folder without following a link
  // or crossing into another mount, and the last component is acted on itself.
  // "/" and "\" both separate components.

  // False when the folder does not exist.
  static bool ResolveInsideFolder(const ZString& folder, const ZString& relativePath, ZString* joinedPath,
                                  ZString* expectedFinalPath);
  // The path the system reports for an open descriptor; empty when unknown.
  static ZString GetFinalPath(int fd);
  static bool FinalPathsEqual(const ZString& a, const ZString& b);
  // An open descriptor on the target (the caller closes it), opened with
  // openFlags and never through a link; -1 when the folder or the target does
  // not exist. info, when given, receives the target's status.
  static int OpenInsideFolder(const ZString& folder, const ZString& relativePath, int openFlags,
                              struct stat* info);
  // Deletes a file, a link or an empty folder; nothing when it is not there.
  static void DeleteInsideFolder(const ZString& folder, const ZString& relativePath);
  // newName is a bare name; an existing entry of that name is never replaced.
  static void RenameInsideFolder(const ZString& folder, const ZString& relativePath, const ZString& newName);
  // Opens the stream on an empty file at the place, reusing a plain file with
  // no other hard links and deleting anything else that is there.
  static void CreateInsideFolder(ZFileStream& stream, const ZString& folder, const ZString& relativePath);
  // Creates the missing folders of the relative path, each in the one before it;
  // the folder itself must exist. A link or a mount on the way is refused, as is
  // anything other than a folder where one is wanted.
  static void CreatePathInsideFolder(const ZString& folder, const ZString& relativePath);
  // Replaces the entry leaf of the open folder folderFd (io/folder_place.h finds one)
  // with a new plain file, so that a crash at any point leaves the old entry or the new
  // file whole: write fills a temporary beside it under the first free name of
  // TemporaryName's (an entry already there is never touched; throw to keep the old
  // entry); then the file gets lastWrite as its modification time, goes to the disk, is
  // renamed over the leaf, and the folder goes to the disk. leaf is a bare name; a link
  // in its place is replaced, never followed. Failures throw "Could not create file" or
  // "Could not write file" naming nameForMessages; write's own exceptions pass through.
  // A caller that replaces many entries of one folder may pass syncFolder false and
  // sync the folder once after the last (SyncFolder): until then a crash may still show
  // an entry's old file, never a part of the new one.
  static void ReplaceInsideFolder(int folderFd, const ZString& leaf, const std::function<void(ZStream& out)>& write,
                                  const ZDateTime& lastWrite, const ZString& nameForMessages,
                                  bool syncFolder = true);
  // The names of the open folder's entries ("." and ".." left out), read through a
  // descriptor of its own (folderFd may be an O_PATH one). False, errno set, when the
  // folder cannot be listed or its listing broke off; names then holds what was read.
  static bool EntryNamesAt(int folderFd, std::vector<std::string>* names);
  // Puts the entries of the open folder folderFd (renames and new names) on the disk;
  // a file system that cannot sync is left. False (errno set) when the sync failed.
  static bool SyncFolder(int folderFd);
  // Puts the changes in the open folders (renames, new names, removals) on the disk with
  // one sync per file system: a folder alone on its file system is synced itself,
  // several by one sync of their file system (each for its own where the file system
  // cannot sync whole); a file system that cannot sync is left. The descriptors may be
  // O_PATH ones. 0, or the error of a sync that failed, *failed then the descriptor of a
  // folder whose changes it was to put on the disk.
  static int SyncFolders(const std::vector<int>& folderFds, int* failed = nullptr);
  // The names a replace may give its temporary beside leaf: n from 1 to
  // kTemporaryNames, "<leaf>.kiverno.kvnnew", "<leaf>.kiverno.kvnnew2", ...; the first
  // free one is taken, and when all are taken one with a random part after the leaf
  // ("<leaf>.<16 hex digits>.kiverno.kvnnew"). The mark is the program's, so that the start-up's sweep can tell
  // a save's leftover from a user's "x.kvnnew".
  static constexpr int32_t kTemporaryNames = 32;
  static constexpr char kReplaceMark[] = ".kiverno.kvnnew";
  static std::string TemporaryName(const std::string& leaf, int32_t n);

  // ---- Starting programs, web addresses and mail ----
  // Starts target as a program with one argument per element (no shell, no
  // PATH search), in workingFolder when it is not empty (the child's folder
  // only). Anything that cannot be started that way -- a document, a folder, an
  // http, https or mailto address -- goes to the desktop's opener (xdg-open,
  // xdg-email); other address schemes are refused. With wait, returns the exit
  // code (128 + the signal for a killed program).
  static int32_t Execute(ZString target, const ZStringArray* arguments, const ZString& workingFolder,
                         bool wait, bool shellOnly);
  // Opens an http or https address without waiting for the browser. False, with
  // the reason in error (may be null), when the address is refused or the opener
  // could not be started; what the browser does later is not seen.
  static bool ExecuteWWW(const ZString& address, ZString* error = nullptr);
  // Opens a new mail; the subject is percent-encoded. Never reports a failure.
  static void ExecuteMail(const ZString& address, const ZString& subject);
};

// The folder of path joined with fileName: a file lying beside another.
ZString PathInSameFolder(const ZString& path, const ZString& fileName);

// The date-time as a system time (seconds and nanoseconds since 1970, UTC); a
// day past the end of its month becomes the month's last day. False when the
// value is no date at all.
bool DateTimeToFileTime(const ZDateTime& dateTime, int64_t* seconds, int64_t* nanoseconds);

void SleepMilliseconds(int32_t milliseconds);
